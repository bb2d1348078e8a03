// Navigation, reading, editing and saving of a parsed CMarkup document.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Markup.h"
#include "MarkupScan.h"
#include "XmlFileReader.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Writes a code point at out as one unit or a surrogate pair; returns the
// place after it.
char16_t* PutCodePoint(char16_t* out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    *out++ = static_cast<char16_t>(cp);
  }
  return out;
}

}  // namespace

int32_t CMarkup::x_FindElemNamed(int32_t iPosParent, int32_t iPos, std::u16string_view name) const {
  int32_t i = iPos ? m_aPos.Next(iPos) : m_aPos.Child(iPosParent);
  for (; i; i = m_aPos.Next(i)) {
    if (name.empty() || x_TagNameMatches(m_aPos.Start(i), name)) return i;
  }
  return 0;
}

bool CMarkup::FindNamed(std::u16string_view name) {
  int32_t iPos = x_FindElemNamed(m_iPosParent, m_iPos, name);
  if (!iPos) return false;
  x_SetCurrent(m_iPosParent, iPos, 0);
  return true;
}

// The next token of a start tag's attributes from n (which moves past it),
// as x_FindToken reads tokens: the end of the text, a "/", ">" or "?" that
// ends the attributes, an "=", a quoted value, or any other token (a name).
__attribute__((always_inline)) inline CMarkup::AttribToken CMarkup::x_NextAttribToken(int32_t& n) const {
  const char16_t* szDoc = m_strDoc.data();
  const int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  while (n < nLen && markup_scan::IsSpace(szDoc[n])) ++n;
  if (n >= nLen) return AttribToken{nLen, nLen, AttribToken::kEnd};
  const char16_t c = szDoc[n];
  const int32_t nL = n;
  if (c == u'"' || c == u'\'') {
    const char16_t* p = markup_scan::FindUnit(szDoc + nL + 1, szDoc + nLen, c);
    const int32_t nR = p ? static_cast<int32_t>(p - szDoc) - 1 : nLen - 1;
    n = p ? nR + 2 : nLen;
    return AttribToken{nL + 1, nR, AttribToken::kValue};
  }
  if (markup_scan::IsDelimiter(c)) {
    ++n;
    if (c == u'/' || c == u'>' || c == u'?') return AttribToken{nL, nL, AttribToken::kStop};
    if (c == u'=') return AttribToken{nL, nL, AttribToken::kEquals};
    return AttribToken{nL, nL, AttribToken::kName};
  }
  n = static_cast<int32_t>(markup_scan::SkipToDelimiter(szDoc + n + 1, szDoc + nLen) - szDoc);
  return AttribToken{nL, n - 1, AttribToken::kName};
}

// True when the name in the document at [nL, nL + nLength) matches name as
// a token does (TokenPos::Match).
__attribute__((always_inline)) inline bool CMarkup::x_NameMatches(int32_t nL, int32_t nLength,
                                                                  std::u16string_view name) const {
  const size_t nTokenLen = static_cast<size_t>(nLength);
  if (nTokenLen > name.size() || !markup_scan::SameUnits(m_strDoc.data() + nL, name.data(), nTokenLen))
    return false;
  if (nTokenLen == name.size()) return true;
  const char16_t d = name[nTokenLen];
  return d == u' ' || d == u'=' || d == u'/' || d == u'[';
}

// Scans the tokens of a start tag after its name. Without a name it stops at
// the next attribute name; with one it stops at the quoted value that comes
// two tokens (name, "=", value) after the matching name.
__attribute__((always_inline)) inline bool CMarkup::x_SeekAttrib(TokenPos& token,
                                                                 std::u16string_view name) const {
  int32_t n = token.nNext;
  int nTokens = 0;
  int nFound = -1;
  while (true) {
    const AttribToken t = x_NextAttribToken(n);
    token.nL = t.nL;
    token.nR = t.nR;
    token.nNext = n;
    token.bIsQuoted = t.kind == AttribToken::kValue;
    if (t.kind == AttribToken::kEnd || t.kind == AttribToken::kStop) return false;
    ++nTokens;
    if (t.kind == AttribToken::kValue) {
      if (nFound > 0 && nTokens == nFound + 2) return true;
      continue;
    }
    if (t.kind == AttribToken::kEquals) continue;
    if (name.empty()) return true;
    if (x_NameMatches(t.nL, t.nR - t.nL + 1, name)) nFound = nTokens;
  }
}

std::u16string CMarkup::x_ElemName(int32_t iPos) const {
  TokenPos token(m_strDoc, m_aPos.Start(iPos) + 1);
  if (!x_FindToken(token)) return std::u16string();
  return x_GetToken(token);
}

std::u16string CMarkup::GetAttribNameAt(int n) const {
  if (!m_iPos || m_nNodeType != MNT_ELEMENT || n < 0) return std::u16string();
  TokenPos token(m_strDoc, m_aPos.Start(m_iPos) + 1);
  x_FindToken(token);  // the element's name
  for (int i = 0; i <= n; ++i)
    if (!x_SeekAttrib(token, std::u16string_view())) return std::u16string();
  return x_GetToken(token);
}

// The attribute at p, when it has the usual form: its name, "=" and its
// quoted value, each token as x_NextAttribToken reads it, and p moves past
// it. kPairsEnded: the attributes end at p (the text ends, or "/", ">" or
// "?" follows). kIrregular: anything else, which x_SeekAttrib has to read.
// The text ends in a NUL (a string's terminator), which is a delimiter and
// no white space: the character loops stop there without counting.
__attribute__((always_inline)) inline CMarkup::PairScan CMarkup::x_NextAttribPair(const char16_t*& p,
                                                                                AttribPair& pair) const {
  using markup_scan::IsDelimiter;
  using markup_scan::IsSpace;
  const char16_t* const szDoc = m_strDoc.data();
  const char16_t* const pEnd = szDoc + m_strDoc.size();
  const char16_t* i = p;
  while (IsSpace(*i)) ++i;
  // Only a character up to the backslash (the last delimiter) can end the
  // attributes or start another form; most names start after it.
  const char16_t c = *i;
  if (c <= u'\\') {
    if (c == u'/' || c == u'>' || c == u'?' || i == pEnd) return kPairsEnded;
    if (IsDelimiter(c) || c == u'"' || c == u'\'') return kIrregular;
  }
  const char16_t* const pName = i;
  do ++i;
  while (!IsDelimiter(*i));
  const char16_t* const pNameEnd = i;
  while (IsSpace(*i)) ++i;
  if (*i != u'=') return kIrregular;
  ++i;
  while (IsSpace(*i)) ++i;
  const char16_t q = *i;
  if (q != u'"' && q != u'\'') return kIrregular;
  // The closing quote, and on the way whether the value holds an "&" or a
  // control character (white space other than the space among them). A
  // value without its closing quote runs to the end of the text: the token
  // scan reads that.
  const char16_t* pClose = markup_scan::FindQuoteOrSpecial(i + 1, pEnd, q);
  const bool bSpecial = pClose && *pClose != q;
  if (bSpecial) pClose = markup_scan::FindUnit(pClose + 1, pEnd, q);
  if (!pClose) return kIrregular;
  pair = AttribPair{static_cast<int32_t>(pName - szDoc), static_cast<int32_t>(pNameEnd - pName),
                    static_cast<int32_t>(i + 1 - szDoc), static_cast<int32_t>(pClose - (i + 1)), bSpecial};
  p = pClose + 1;
  return kPair;
}

// Reads the attributes of the main element's start tag that have the usual
// form into m_attribScan, in their order, as far as the tag holds only such
// attributes and there is room to keep them.
void CMarkup::x_ReadAttribPairs() const {
  AttribScan& a = m_attribScan;
  a.iPos = m_iPos;
  a.nPairs = 0;
  a.bAll = false;
  // The attributes start after the element's name.
  const char16_t* const szDoc = m_strDoc.data();
  const int32_t nTag = m_aPos.Start(m_iPos);
  const char16_t* p = szDoc + nTag + 1;
  if (const char16_t* const nameEnd = markup_scan::PlainNameEnd(p, szDoc + m_strDoc.size())) {
    p = nameEnd;
  } else {
    TokenPos token(m_strDoc, nTag + 1);
    x_FindToken(token);
    p = szDoc + token.nNext;
  }
  while (a.nPairs < AttribScan::kMaxPairs) {
    const PairScan scan = x_NextAttribPair(p, a.aPairs[a.nPairs]);
    if (scan != kPair) {
      a.bAll = scan == kPairsEnded;
      return;
    }
    ++a.nPairs;
  }
  AttribPair pair;
  a.bAll = x_NextAttribPair(p, pair) == kPairsEnded;
}

// The value of the main element's attribute name as it is written (still
// escaped, white space not yet normalised); false when there is none.
// bSpecial tells whether it holds an "&" or a control character, which
// x_UnescapeAttrib reworks. This is the search of x_SeekAttrib:
// among attributes of the usual form, the first whose name matches is the
// one it finds. The attributes of an element are read once and kept, so
// reading a second attribute of the same element scans nothing again.
__attribute__((always_inline)) inline bool CMarkup::x_ElemAttribRaw(std::u16string_view name,
                                                                   std::u16string_view& raw, bool& bSpecial) const {
  if (!m_iPos || m_nNodeType != MNT_ELEMENT || name.empty()) return false;
  const AttribScan& a = m_attribScan;
  if (a.iPos != m_iPos) x_ReadAttribPairs();
  for (int k = 0; k < a.nPairs; ++k) {
    const AttribPair& p = a.aPairs[k];
    if (x_NameMatches(p.nName, p.nNameLength, name)) {
      raw = std::u16string_view(m_strDoc.data() + p.nValue, p.nValueLength);
      bSpecial = p.bSpecial;
      return true;
    }
  }
  if (a.bAll) return false;
  // A start tag of another form, or of more attributes than are kept: the
  // token scan from its start.
  TokenPos token(m_strDoc, m_aPos.Start(m_iPos) + 1);
  x_FindToken(token);  // the element's name
  if (!x_SeekAttrib(token, name)) return false;
  raw = std::u16string_view(m_strDoc).substr(token.nL, token.Length());
  bSpecial = markup_scan::FindQuoteOrSpecial(raw.data(), raw.data() + raw.size(), u'&') != nullptr;
  return true;
}

std::u16string CMarkup::GetElemAttrib(std::u16string_view name) const {
  std::u16string_view raw;
  bool bSpecial = false;
  if (!x_ElemAttribRaw(name, raw, bSpecial)) return std::u16string();
  // A value without an "&" or a control character is copied as it stands,
  // in one piece.
  if (!bSpecial) return std::u16string(raw);
  std::u16string value;
  x_UnescapeAttrib(raw, value);
  return value;
}

std::u16string_view CMarkup::GetElemAttribView(std::u16string_view name, std::u16string& scratch) const {
  std::u16string_view raw;
  bool bSpecial = false;
  if (!x_ElemAttribRaw(name, raw, bSpecial)) return std::u16string_view();
  if (!bSpecial) return raw;
  x_UnescapeAttrib(raw, scratch);
  return scratch;
}

std::u16string CMarkup::GetChildName() const { return std::u16string(GetChildNameView()); }

std::u16string_view CMarkup::GetChildNameView() const {
  if (!m_iPosChild || m_nNodeType != MNT_ELEMENT) return std::u16string_view();
  // The usual start tag has the name right after its "<": it runs to the
  // first delimiter, at the latest the end of the text.
  const char16_t* const pName = m_strDoc.data() + m_aPos.Start(m_iPosChild) + 1;
  if (const char16_t* const nameEnd = markup_scan::PlainNameEnd(pName, m_strDoc.data() + m_strDoc.size()))
    return std::u16string_view(pName, static_cast<size_t>(nameEnd - pName));
  TokenPos token(m_strDoc, m_aPos.Start(m_iPosChild) + 1);
  if (!x_FindToken(token)) return std::u16string_view();
  int32_t nR = std::min(token.nR, static_cast<int32_t>(m_strDoc.size()) - 1);
  if (nR < token.nL) return std::u16string_view();
  return std::u16string_view(m_strDoc.data() + token.nL, nR - token.nL + 1);
}

__attribute__((always_inline)) inline std::u16string_view CMarkup::x_ElemText(int32_t iPos,
                                                                               std::u16string& scratch) const {
  const ElemPos elem = Elem(iPos);
  // Child elements, an empty element or nothing between the tags: no text.
  if (elem.iElemChild || elem.nEndTagStart <= elem.nStartTagEnd + 1) return std::u16string_view();
  const int32_t nContent = elem.nStartTagEnd + 1;
  const std::u16string_view content(m_strDoc.data() + nContent, static_cast<size_t>(elem.nEndTagStart - nContent));
  // Most texts hold neither a reference nor markup: they are read where
  // they stand.
  const char16_t* const pEnd = content.data() + content.size();
  const char16_t* p = markup_scan::FindEither(content.data(), pEnd, u'<', u'&');
  if (!p) return content;
  if (*p == u'&' && !markup_scan::FindUnit(p, pEnd, u'<')) {
    x_UnescapeText(content, scratch);
    return scratch;
  }
  // The content holds nodes, each as the parse passed over it: a CDATA
  // section gives its content as it stands, comments, processing
  // instructions and declarations give nothing.
  scratch.clear();
  size_t n = 0;
  while (true) {
    const size_t nNode = content.find(u'<', n);
    x_AppendUnescaped(content.substr(n, nNode == std::u16string_view::npos ? std::u16string_view::npos : nNode - n),
                      scratch);
    if (nNode == std::u16string_view::npos) break;
    TokenPos token(m_strDoc, nContent + static_cast<int32_t>(nNode));
    const int nType = x_ParseNode(token);
    const size_t nNodeEnd = static_cast<size_t>(token.nNext - nContent);
    if (!(nType & (MNT_CDATA_SECTION | MNT_COMMENT | MNT_PROCESSING_INSTRUCTION | MNT_DOCUMENT_TYPE)) ||
        nNodeEnd > content.size()) {
      // No node the parse passes over (which the content of a parsed
      // element never holds): the rest is text.
      x_AppendUnescaped(content.substr(nNode), scratch);
      break;
    }
    constexpr std::u16string_view kCdata = u"<![CDATA[";
    if (nType == MNT_CDATA_SECTION && content.substr(nNode, kCdata.size()) == kCdata)
      scratch.append(content.substr(nNode + kCdata.size(), nNodeEnd - 3 - (nNode + kCdata.size())));
    n = nNodeEnd;
  }
  return scratch;
}

std::u16string CMarkup::GetChildText() const {
  if (!m_iPosChild || m_nNodeType != MNT_ELEMENT) return std::u16string();
  std::u16string scratch;
  const std::u16string_view text = x_ElemText(m_iPosChild, scratch);
  // A text composed in scratch is the result as it is.
  if (!scratch.empty() && text.data() == scratch.data()) return scratch;
  return std::u16string(text);
}

std::u16string_view CMarkup::GetChildTextView(std::u16string& scratch) const {
  if (!m_iPosChild || m_nNodeType != MNT_ELEMENT) return std::u16string_view();
  return x_ElemText(m_iPosChild, scratch);
}

void CMarkup::x_UnescapeText(std::u16string_view text, std::u16string& out) const {
  out.clear();
  x_AppendUnescaped(text, out);
}

void CMarkup::x_UnescapeAttrib(std::u16string_view text, std::u16string& out) const {
  out.clear();
  x_AppendUnescaped(text, out, true);
}

// Appends text to out with its references replaced. The runs between
// references are copied whole. The replacement text of a declared entity
// is read in its place, references and all; the texts still to read after
// it wait on a stack (expat has refused every document in which an entity
// refers to itself, and bounds how far references expand). In an attribute
// value (bAttrib) a tab, line feed or carriage return written as it is,
// there or in a replacement text, is a space, as XML normalises attribute
// values; one written as a character reference stays.
void CMarkup::x_AppendUnescaped(std::u16string_view text, std::u16string& out, bool bAttrib) const {
  static const struct {
    std::u16string_view entity;
    char16_t c;
  } kEntities[] = {{u"&lt;", u'<'}, {u"&amp;", u'&'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}};
  std::vector<std::u16string_view> pending;
  std::u16string_view rest = text;
  while (true) {
    const char16_t* const p = rest.data();
    const char16_t* const pEnd = p + rest.size();
    const char16_t* const pAmp = markup_scan::FindUnit(p, pEnd, u'&');
    const size_t nRun = out.size();
    out.append(p, pAmp ? pAmp : pEnd);
    if (bAttrib)
      std::replace_if(out.begin() + static_cast<std::ptrdiff_t>(nRun), out.end(), markup_scan::IsSpace, u' ');
    if (!pAmp) {
      if (pending.empty()) return;
      rest = pending.back();
      pending.pop_back();
      continue;
    }
    rest = std::u16string_view(pAmp, static_cast<size_t>(pEnd - pAmp));
    size_t nUsed = 0;  // the characters of the reference replaced
    for (const auto& e : kEntities) {
      if (rest.starts_with(e.entity)) {
        out += e.c;
        nUsed = e.entity.size();
        break;
      }
    }
    // A numeric reference, of any number of digits. Values that are no
    // character (0, surrogates, past U+10FFFF) stay as text; values past
    // U+FFFF become a surrogate pair.
    if (!nUsed) {
      uint32_t value = 0;
      if (const size_t nRef = markup_scan::NumericReference(rest, &value)) {
        char16_t units[2];
        out.append(units, PutCodePoint(units, value));
        nUsed = nRef;
      }
    }
    // A declared entity; a chain of references longer than there are
    // entities would be one that refers to itself.
    if (!nUsed && !m_entities.empty() && pending.size() < m_entities.size()) {
      const size_t nSemi = rest.find(u';');
      if (nSemi != std::u16string_view::npos) {
        const auto it = m_entities.find(rest.substr(1, nSemi - 1));
        if (it != m_entities.end()) {
          pending.push_back(rest.substr(nSemi + 1));
          rest = it->second;
          continue;
        }
      }
    }
    // Any other "&" is copied.
    if (!nUsed) {
      out += u'&';
      nUsed = 1;
    }
    rest = rest.substr(nUsed);
  }
}

// Besides the markup characters, the white space that a reader would not
// give back as written is escaped: a carriage return anywhere (a reader
// takes CR LF and a lone CR as a line feed), and in an attribute value also
// a tab and a line feed (a reader takes them as spaces).
std::u16string CMarkup::x_EscapeText(std::u16string_view text, bool bAttrib) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 10 + 7);
  for (char16_t c : text) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'>': out += u"&gt;"; break;
      case u'\r': out += u"&#13;"; break;
      case u'\t':
        if (bAttrib) out += u"&#9;";
        else out += c;
        break;
      case u'\n':
        if (bAttrib) out += u"&#10;";
        else out += c;
        break;
      case u'\'':
        if (bAttrib) out += u"&apos;";
        else out += c;
        break;
      case u'"':
        if (bAttrib) out += u"&quot;";
        else out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

void CMarkup::x_SpliceDoc(int32_t nOffset, int32_t nLength, std::u16string_view text) {
  x_ForgetAttribScan();
  int32_t nDocLength = static_cast<int32_t>(m_strDoc.size());
  if (nOffset < 0) nOffset = 0;
  if (nOffset > nDocLength) nOffset = nDocLength;
  if (nLength < 0) nLength = 0;
  if (nLength > nDocLength - nOffset) nLength = nDocLength - nOffset;
  m_strDoc.replace(nOffset, nLength, text);
}

// Moves every element that follows iPos in document order by nDelta: its
// descendants, its following siblings with theirs, and the following
// siblings of each ancestor with theirs. Ancestors move only their end tags.
void CMarkup::x_ShiftAfter(int32_t iPos, int32_t nDelta) {
  auto shiftTree = [&](int32_t iTop) {
    int32_t i = iTop;
    while (true) {
      m_aPos.Shift(i, nDelta);
      int32_t iChild = m_aPos.Child(i);
      if (iChild) {
        i = iChild;
        continue;
      }
      while (i != iTop && !m_aPos.Next(i)) i = m_aPos.Parent(i);
      if (i == iTop) return;
      i = m_aPos.Next(i);
    }
  };
  for (int32_t i = m_aPos.Child(iPos); i; i = m_aPos.Next(i)) shiftTree(i);
  for (int32_t i = iPos; i;) {
    for (int32_t s = m_aPos.Next(i); s; s = m_aPos.Next(s)) shiftTree(s);
    int32_t iParent = m_aPos.Parent(i);
    if (!iParent) break;
    ElemPos parent = Elem(iParent);
    parent.nEndTagStart += nDelta;
    parent.nEndTagEnd += nDelta;
    m_aPos.Set(iParent, parent);
    i = iParent;
  }
}

// Where a new element goes under iPosParent: after iPosRel when it is set,
// else as the last child (iPosRel then becomes that last child), or at the
// end of the document at the top level.
int32_t CMarkup::x_PlaceNew(int32_t iPosParent, int32_t& iPosRel) const {
  int32_t nOffset;
  if (iPosRel) {
    nOffset = Elem(iPosRel).nEndTagEnd + 1;
  } else if (!iPosParent) {
    return static_cast<int32_t>(m_strDoc.size());
  } else {
    nOffset = Elem(iPosParent).nEndTagStart;
    for (int32_t i = m_aPos.Child(iPosParent); i; i = m_aPos.Next(i)) iPosRel = i;
  }
  // White space up to the next tag stays in front of the new element.
  const ElemPos parent = Elem(iPosParent);
  if (iPosParent && parent.nEndTagStart > parent.nStartTagEnd + 1) {
    TokenPos token(m_strDoc, nOffset);
    if (x_ParseNode(token) == MNT_WHITESPACE) nOffset = token.nNext;
  }
  return nOffset;
}

bool CMarkup::x_InsertElem(std::u16string_view name, std::u16string_view text, bool bChild) {
  if (name.empty()) return false;
  int32_t iPosParent, iPosRel;
  if (bChild) {
    if (!m_iPos || m_nNodeType != MNT_ELEMENT) return false;
    iPosParent = m_iPos;
    iPosRel = m_iPosChild;
  } else {
    iPosParent = m_iPosParent;
    iPosRel = m_iPos;
    if (!iPosParent && m_aPos.Child(0)) return false;  // one top element only
  }

  std::u16string strEscaped = x_EscapeText(text, false);
  std::u16string strNew;
  strNew.reserve(name.size() * 2 + strEscaped.size() + 8);
  strNew += u'<';
  strNew += name;
  if (text.empty()) {
    strNew += u"/>";
  } else {
    strNew += u'>';
    strNew += strEscaped;
    strNew += u"</";
    strNew += name;
    strNew += u'>';
  }
  strNew += u"\r\n";

  int32_t nOffset = x_PlaceNew(iPosParent, iPosRel);
  int32_t nReplace = 0;
  int32_t nStart = nOffset;
  std::u16string strInsert;
  std::u16string strParentName;
  bool bOpenParent = false;
  if (iPosParent) {
    const ElemPos parent = Elem(iPosParent);
    if (parent.nEndTagEnd == parent.nStartTagEnd) {
      // An empty parent: its "/" becomes ">", the new element and an end tag.
      // A tag closed by "//>" would still read as empty afterwards.
      if (parent.nEndTagStart > parent.nStartTagStart && m_strDoc[parent.nEndTagStart - 1] == u'/') return false;
      bOpenParent = true;
      strParentName = x_ElemName(iPosParent);
      nOffset = parent.nEndTagStart;
      nReplace = 1;
      strInsert = u">\r\n" + strNew + u"</" + strParentName;
      nStart = nOffset + 3;
    } else if (parent.nEndTagStart == parent.nStartTagEnd + 1) {
      strInsert = u"\r\n" + strNew;
      nStart = nOffset + 2;
    }
  }
  if (strInsert.empty()) strInsert = strNew;
  if (m_strDoc.size() + strInsert.size() > kMaxDocLength) return false;

  if (m_iPosFree == m_aPos.GetSize()) x_AllocPosArray();
  int32_t iPosNew = m_iPosFree++;
  {
    ElemPos elem;
    int32_t nNameLength = static_cast<int32_t>(name.size());
    elem.nStartTagStart = nStart;
    if (text.empty()) {
      elem.nStartTagEnd = nStart + nNameLength + 2;
      elem.nEndTagStart = elem.nStartTagEnd - 1;
      elem.nEndTagEnd = elem.nStartTagEnd;
    } else {
      elem.nStartTagEnd = nStart + nNameLength + 1;
      elem.nEndTagStart = elem.nStartTagEnd + 1 + static_cast<int32_t>(strEscaped.size());
      elem.nEndTagEnd = elem.nEndTagStart + nNameLength + 2;
    }
    elem.iElemParent = iPosParent;
    elem.iElemChild = 0;
    if (iPosRel) {
      elem.iElemNext = m_aPos.Next(iPosRel);
      m_aPos.SetNext(iPosRel, iPosNew);
    } else {
      elem.iElemNext = m_aPos.Child(iPosParent);
      ElemPos parent = Elem(iPosParent);
      parent.iElemChild = iPosNew;
      m_aPos.Set(iPosParent, parent);
    }
    m_aPos.Init(iPosNew, elem);
  }

  int32_t nDelta = static_cast<int32_t>(strInsert.size()) - nReplace;
  x_SpliceDoc(nOffset, nReplace, strInsert);
  x_ShiftAfter(iPosNew, nDelta);
  if (bOpenParent) {
    ElemPos parent = Elem(iPosParent);
    parent.nStartTagEnd = nOffset;
    parent.nEndTagStart = nStart + static_cast<int32_t>(strNew.size());
    parent.nEndTagEnd = parent.nEndTagStart + static_cast<int32_t>(strParentName.size()) + 2;
    m_aPos.Set(iPosParent, parent);
  }

  if (bChild)
    x_SetCurrent(m_iPosParent, m_iPos, iPosNew);
  else
    x_SetCurrent(iPosParent, iPosNew, 0);
  return true;
}

bool CMarkup::AppendElem(std::u16string_view name, std::u16string_view text) {
  return x_InsertElem(name, text, false);
}

bool CMarkup::AppendChildElem(std::u16string_view name, std::u16string_view text) {
  return x_InsertElem(name, text, true);
}

bool CMarkup::x_PutAttrib(int32_t iPos, std::u16string_view name, std::u16string_view value) {
  if (!iPos || name.empty()) return false;
  const ElemPos elem = Elem(iPos);
  TokenPos token(m_strDoc, elem.nStartTagStart + 1);
  x_FindToken(token);  // the element's name

  std::u16string strEscaped = x_EscapeText(value, true);
  int32_t nOffset, nReplace;
  std::u16string strInsert;
  if (x_SeekAttrib(token, name)) {
    nOffset = token.nL;
    nReplace = token.Length();
    strInsert = strEscaped;
  } else {
    bool bEmpty = elem.nEndTagEnd == elem.nStartTagEnd;
    nOffset = bEmpty ? elem.nStartTagEnd - 1 : elem.nStartTagEnd;
    nReplace = 0;
    strInsert.reserve(name.size() + strEscaped.size() + 4);
    strInsert += u' ';
    strInsert += name;
    strInsert += u"=\"";
    strInsert += strEscaped;
    strInsert += u'"';
  }
  int32_t nDelta = static_cast<int32_t>(strInsert.size()) - nReplace;
  if (nDelta > 0 && m_strDoc.size() + nDelta > kMaxDocLength) return false;
  x_SpliceDoc(nOffset, nReplace, strInsert);
  ElemPos changed = Elem(iPos);
  changed.nStartTagEnd += nDelta;
  changed.nEndTagStart += nDelta;
  changed.nEndTagEnd += nDelta;
  m_aPos.Set(iPos, changed);
  x_ShiftAfter(iPos, nDelta);
  return true;
}

bool CMarkup::PutAttrib(std::u16string_view name, std::u16string_view value) {
  if (m_nNodeType != MNT_ELEMENT) return false;
  return x_PutAttrib(m_iPos, name, value);
}

bool CMarkup::PutChildAttrib(std::u16string_view name, std::u16string_view value) {
  if (m_nNodeType != MNT_ELEMENT) return false;
  return x_PutAttrib(m_iPosChild, name, value);
}

bool CMarkup::SaveUtf8File(const std::string& path) {
  std::string bytes = plat::Utf16ToUtf8(m_strDoc);
  // The file is UTF-8: a declaration that names another encoding (a
  // document read from a Latin-1 file) names UTF-8 in it, so that every
  // reader takes the bytes as what they are.
  const size_t nBom = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  size_t nAt = 0, nLength = 0;
  if (markup::FindEncodingName(std::string_view(bytes).substr(nBom), &nAt, &nLength) == markup::EncodingName::kNamed &&
      !plat::EqualNoCase(bytes.substr(nBom + nAt, nLength), "UTF-8"))
    bytes.replace(nBom + nAt, nLength, "UTF-8");
  // Replaced whole, as every file this system writes: a save that fails
  // leaves the old file as it was.
  if (!plat::WriteFileWhole(path, bytes)) return false;
  if (m_strDoc.empty()) return true;
  char szResult[64];
  std::snprintf(szResult, sizeof szResult, "%d wide chars to %d bytes", static_cast<int>(m_strDoc.size()),
                static_cast<int>(bytes.size()));
  m_strResult.assign(szResult, szResult + std::strlen(szResult));
  return true;
}
