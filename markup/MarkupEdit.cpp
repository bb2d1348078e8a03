// Navigation, reading, editing and saving of a parsed CMarkup document.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Markup.h"
#include "MarkupScan.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

bool IsSpaceChar(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

void AppendCodePoint(std::u16string& out, uint32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

// Value of a numeric character reference body ("65" or "x42"); 0 when the
// body is not all digits.
uint32_t ReferenceValue(std::u16string_view body) {
  bool bHex = !body.empty() && body[0] == u'x';
  if (bHex) body.remove_prefix(1);
  if (body.empty()) return 0;
  uint32_t value = 0;
  for (char16_t c : body) {
    uint32_t digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (bHex && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (bHex && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      return 0;
    value = value * (bHex ? 16 : 10) + digit;
  }
  return value;
}

}  // namespace

__attribute__((always_inline)) inline int32_t CMarkup::x_FindElemNamed(int32_t iPosParent, int32_t iPos,
                                                                        std::u16string_view name) const {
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

bool CMarkup::FindChild(std::u16string_view name) {
  if (!m_iPos && !FindNextElem()) return false;
  int32_t iPosChild = x_FindElemNamed(m_iPos, m_iPosChild, name);
  if (!iPosChild) return false;
  x_SetCurrent(m_aPos.Parent(m_iPos), m_iPos, iPosChild);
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

// True when an attribute-name token matches name (TokenPos::Match).
__attribute__((always_inline)) inline bool CMarkup::x_AttribNameMatches(const AttribToken& t,
                                                                         std::u16string_view name) const {
  const size_t nTokenLen = static_cast<size_t>(t.nR - t.nL + 1);
  if (nTokenLen > name.size() || !markup_scan::SameUnits(m_strDoc.data() + t.nL, name.data(), nTokenLen))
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
    if (x_AttribNameMatches(t, name)) nFound = nTokens;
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

__attribute__((always_inline)) inline std::u16string_view CMarkup::x_UnescapeView(std::u16string_view text, std::u16string& scratch) {
  // Most texts hold no reference at all: they are read where they stand.
  if (!markup_scan::FindUnit(text.data(), text.data() + text.size(), u'&')) return text;
  x_UnescapeText(text, scratch);
  return scratch;
}

std::u16string CMarkup::GetElemAttrib(std::u16string_view name) const {
  std::u16string value;
  std::u16string_view view = GetElemAttribView(name, value);
  if (view.data() != value.data()) value.assign(view);
  return value;
}

std::u16string_view CMarkup::GetElemAttribView(std::u16string_view name, std::u16string& scratch) const {
  if (!m_iPos || m_nNodeType != MNT_ELEMENT || name.empty()) return std::u16string_view();
  // The search of x_SeekAttrib over the tokens of the start tag, which are
  // kept as they are scanned: reading a second attribute of the same
  // element goes over the tokens already read without scanning them again.
  AttribScan& a = m_attribScan;
  if (a.iPos != m_iPos) {
    TokenPos token(m_strDoc, m_aPos.Start(m_iPos) + 1);
    x_FindToken(token);  // the element's name
    a.iPos = m_iPos;
    a.nNext = token.nNext;
    a.nTokens = 0;
    a.bEnded = false;
  }
  int nTokens = 0;
  int nFound = -1;
  for (int k = 0;; ++k) {
    AttribToken t;
    if (k < a.nTokens) {
      t = a.aTokens[k];
    } else {
      if (a.bEnded) return std::u16string_view();
      if (k == AttribScan::kMaxTokens) {
        // A start tag of many attributes: scanned from its start, beyond
        // the tokens kept.
        TokenPos token(m_strDoc, m_aPos.Start(m_iPos) + 1);
        x_FindToken(token);
        if (!x_SeekAttrib(token, name)) return std::u16string_view();
        return x_UnescapeView(std::u16string_view(m_strDoc).substr(token.nL, token.Length()), scratch);
      }
      t = x_NextAttribToken(a.nNext);
      if (t.kind == AttribToken::kEnd || t.kind == AttribToken::kStop) {
        a.bEnded = true;
        return std::u16string_view();
      }
      a.aTokens[a.nTokens++] = t;
    }
    ++nTokens;
    if (t.kind == AttribToken::kValue) {
      if (nFound > 0 && nTokens == nFound + 2)
        return x_UnescapeView(std::u16string_view(m_strDoc).substr(t.nL, t.nR - t.nL + 1), scratch);
      continue;
    }
    if (t.kind == AttribToken::kEquals) continue;
    if (x_AttribNameMatches(t, name)) nFound = nTokens;
  }
}

std::u16string CMarkup::GetChildName() const { return std::u16string(GetChildNameView()); }

std::u16string_view CMarkup::GetChildNameView() const {
  if (!m_iPosChild || m_nNodeType != MNT_ELEMENT) return std::u16string_view();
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
  const std::u16string_view doc(m_strDoc);
  int32_t nContent = elem.nStartTagEnd + 1;
  int32_t nEnd = elem.nEndTagStart;
  int32_t n = nContent;
  while (n < nEnd && IsSpaceChar(doc[n])) ++n;
  if (nEnd - n >= 11 && doc[n] == u'<' && doc.substr(n, 9) == u"<![CDATA[") {
    size_t nClose = doc.find(u"]]>", n + 9);
    if (nClose != std::u16string_view::npos && nClose + 3 <= static_cast<size_t>(nEnd))
      return doc.substr(n + 9, nClose - (n + 9));
  }
  return x_UnescapeView(doc.substr(nContent, nEnd - nContent), scratch);
}

std::u16string CMarkup::GetChildText() const {
  std::u16string text;
  std::u16string_view view = GetChildTextView(text);
  if (view.data() != text.data()) text.assign(view);
  return text;
}

std::u16string_view CMarkup::GetChildTextView(std::u16string& scratch) const {
  if (!m_iPosChild || m_nNodeType != MNT_ELEMENT) return std::u16string_view();
  return x_ElemText(m_iPosChild, scratch);
}



void CMarkup::x_UnescapeText(std::u16string_view text, std::u16string& out) {
  static const struct {
    std::u16string_view entity;
    char16_t c;
  } kEntities[] = {{u"&lt;", u'<'}, {u"&amp;", u'&'}, {u"&gt;", u'>'}, {u"&apos;", u'\''}, {u"&quot;", u'"'}};
  const char16_t* pAmp = markup_scan::FindUnit(text.data(), text.data() + text.size(), u'&');
  out.clear();
  if (!pAmp) {
    out.append(text.data(), text.size());
    return;
  }
  const size_t nFirst = static_cast<size_t>(pAmp - text.data());
  out.reserve(text.size());
  out.append(text.substr(0, nFirst));
  for (size_t i = nFirst; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c != u'&') {
      out += c;
      continue;
    }
    std::u16string_view rest = text.substr(i);
    bool bDone = false;
    for (const auto& e : kEntities) {
      if (rest.substr(0, e.entity.size()) == e.entity) {
        out += e.c;
        i += e.entity.size() - 1;
        bDone = true;
        break;
      }
    }
    if (bDone) continue;
    // A numeric reference: "&#" with its ";" among the 7 characters after
    // the "&". Values that are no character (0, surrogates, past U+10FFFF)
    // stay as text; values past U+FFFF become a surrogate pair.
    if (rest.size() > 1 && rest[1] == u'#') {
      size_t nSemi = rest.substr(0, 8).find(u';');
      if (nSemi != std::u16string_view::npos && nSemi > 2) {
        uint32_t value = ReferenceValue(rest.substr(2, nSemi - 2));
        if (value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          AppendCodePoint(out, value);
          i += nSemi;
          continue;
        }
      }
    }
    out += c;
  }
}

std::u16string CMarkup::x_EscapeText(std::u16string_view text, bool bAttrib) {
  std::u16string out;
  out.reserve(text.size() + text.size() / 10 + 7);
  for (char16_t c : text) {
    switch (c) {
      case u'<': out += u"&lt;"; break;
      case u'&': out += u"&amp;"; break;
      case u'>': out += u"&gt;"; break;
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

  // A start tag that the parse closed at a ">" inside a quoted value cannot
  // take an attribute without breaking that value.
  for (TokenPos scan = token; x_FindToken(scan) && scan.nL <= elem.nStartTagEnd;) {
    if (scan.bIsQuoted && scan.nR >= elem.nStartTagEnd) return false;
    if (scan.nL == elem.nStartTagEnd) break;
  }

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
  FILE* file = plat::Fopen(path, "wb");
  if (!file) return false;
  if (m_strDoc.empty()) return std::fclose(file) == 0;
  std::string bytes = plat::Utf16ToUtf8(m_strDoc);
  bool bOk = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  char szResult[64];
  std::snprintf(szResult, sizeof szResult, "%d wide chars to %d bytes", static_cast<int>(m_strDoc.size()),
                static_cast<int>(bytes.size()));
  m_strResult.assign(szResult, szResult + std::strlen(szResult));
  if (std::fclose(file) != 0) bOk = false;
  return bOk;
}
