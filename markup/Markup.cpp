// Parsing side of CMarkup: the document text, the element index and the
// token scanner.
#include "Markup.h"

#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Token delimiters: NUL, white space and the markup characters.
struct DelimiterTable {
  bool delim[128] = {};
  bool space[128] = {};
  DelimiterTable() {
    for (char c : std::string_view("\0 \t\n\r<>=\\/?!", 12)) delim[static_cast<unsigned char>(c)] = true;
    for (char c : std::string_view(" \t\n\r")) space[static_cast<unsigned char>(c)] = true;
  }
};
const DelimiterTable kTable;

// The first c in [p, end), or null. Eight units at a time where the
// processor allows.
inline const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) {
#ifdef __SSE2__
  const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
  while (end - p >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
    if (mask) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
    p += 8;
  }
#endif
  for (; p < end; ++p)
    if (*p == c) return p;
  return nullptr;
}

inline bool IsDelimiter(char16_t c) { return c < 128 && kTable.delim[c]; }
inline bool IsSpace(char16_t c) { return c < 128 && kTable.space[c]; }

}  // namespace

CMarkup::CMarkup() { x_ParseDoc(); }

CMarkup::~CMarkup() { m_aPos.Release(); }

void CMarkup::PosArray::Release() {
  pSegs.clear();
  nSize = 0;
  nSegs = 0;
}

bool CMarkup::SetDocText(std::u16string text) {
  m_strDoc = std::move(text);
  return x_ParseDoc();
}

bool CMarkup::TokenPos::Match(std::u16string_view name) const {
  int32_t nLen = Length();
  if (nLen < 0 || name.size() < static_cast<size_t>(nLen)) return false;
  if (nLen > 0 && std::memcmp(szDoc + nL, name.data(), nLen * sizeof(char16_t)) != 0) return false;
  if (name.size() == static_cast<size_t>(nLen)) return true;
  char16_t c = name[nLen];
  return c == u' ' || c == u'=' || c == u'/' || c == u'[';
}

bool CMarkup::x_ParseDoc() {
  std::u16string strKept;
  strKept.swap(m_strResult);
  x_SetCurrent(0, 0, 0);

  int32_t nDocLength = m_strDoc.size() > kMaxDocLength ? 0 : static_cast<int32_t>(m_strDoc.size());
  x_AllocPosArray(nDocLength / 64 + 8);
  m_iPosFree = 1;
  Elem(0) = ElemPos{};

  int32_t iPos = 0;
  if (m_strDoc.size() > kMaxDocLength) {
    // Positions are signed 32-bit: a longer text cannot be indexed.
    x_ParseError("Document too large");
  } else if (!m_strDoc.empty()) {
    iPos = x_ParseElem(0);
  }
  if (iPos < 1) {
    Elem(0) = ElemPos{};
    m_iPosFree = 1;
  } else {
    Elem(0).iElemChild = iPos;
  }
  x_SetCurrent(0, 0, 0);

  // Messages are never empty, so a non-empty result text here is the error.
  if (!m_strResult.empty())
    m_strResult = strKept + u", " + m_strResult;
  else
    m_strResult.swap(strKept);
  return iPos > 0;
}

int32_t CMarkup::x_ParseError(const char* szError, const std::u16string* pName) {
  std::u16string strMessage;
  for (const char* p = szError; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && pName) {
      strMessage += *pName;
      ++p;
    } else {
      strMessage += static_cast<char16_t>(static_cast<unsigned char>(*p));
    }
  }
  m_strResult = strMessage;
  --m_iPosFree;
  return -1;
}

// Parses the element that starts at the parent's scan position, with all of
// its content. Open elements are kept on an explicit stack, so the depth of
// nesting is limited by memory only, never by the call stack.
int32_t CMarkup::x_ParseElem(int32_t iPosParent) {
  bool bOpen = false;
  int32_t iPosTop = x_ParseElemStart(iPosParent, &bOpen);
  if (iPosTop <= 0 || !bOpen) return iPosTop;

  struct Open {
    int32_t iPos;
    int32_t iPosLastChild;
  };
  std::vector<Open> stack;
  stack.push_back({iPosTop, 0});
  while (!stack.empty()) {
    int32_t iPos = stack.back().iPos;
    int32_t iPosChild = x_ParseElemStart(iPos, &bOpen);
    if (iPosChild < 0) return -1;
    if (iPosChild > 0) {
      int32_t iPosPrev = stack.back().iPosLastChild;
      if (iPosPrev)
        Elem(iPosPrev).iElemNext = iPosChild;
      else
        Elem(iPos).iElemChild = iPosChild;
      stack.back().iPosLastChild = iPosChild;
      if (bOpen)
        stack.push_back({iPosChild, 0});
      else
        Elem(iPos).nEndTagStart = Elem(iPosChild).nEndTagEnd + 1;
      continue;
    }
    // The child search met an end tag: it must be this element's.
    if (!x_ParseEndTag(iPos)) return -1;
    stack.pop_back();
    if (!stack.empty()) Elem(stack.back().iPos).nEndTagStart = Elem(iPos).nEndTagEnd + 1;
  }
  return iPosTop;
}

// Takes a position and finds the next element's start tag from the parent's
// scan position, passing over declarations, comments, processing
// instructions and CDATA sections. Returns the new position, 0 when an end
// tag came first, or -1 on an error. *bOpen tells whether the element has
// content still to parse (it was not written as an empty element).
int32_t CMarkup::x_ParseElemStart(int32_t iPosParent, bool* bOpen) {
  *bOpen = false;
  if (m_iPosFree == m_aPos.GetSize()) x_AllocPosArray();
  int32_t iPos = m_iPosFree++;
  {
    ElemPos& elem = Elem(iPos);
    elem.nStartTagStart = Elem(iPosParent).nEndTagStart;
    elem.iElemParent = iPosParent;
    elem.iElemChild = 0;
    elem.iElemNext = 0;
  }
  const char16_t* szDoc = m_strDoc.data();
  TokenPos token(m_strDoc);
  int32_t nTag;
  while (true) {
    nTag = Elem(iPos).nStartTagStart;
    if (!x_FindChar(nTag, u'<')) return x_ParseError("Element tag not found");
    Elem(iPosParent).nEndTagStart = nTag;
    token.nNext = nTag + 1;
    if (!x_FindToken(token)) return x_ParseError("Abrupt end within tag");
    if (token.bIsQuoted) return x_ParseError("Tag starts with quote");
    char16_t c = szDoc[token.nL];
    if (c == u'!' || c == u'?') {
      token.nNext = nTag;
      int nType = x_ParseNode(token);
      // Only a node that starts with "<!" or "<?" itself can be passed
      // over; "< !" or "< ?" would leave the scan where it is.
      if (nType == 0 || nType == MNT_ELEMENT) return x_ParseError("Invalid node");
      Elem(iPos).nStartTagStart = token.nNext;
      continue;
    }
    if (c == u'/') {
      --m_iPosFree;
      return 0;
    }
    break;
  }
  // The token is the element's name; the first ">" after it closes the tag.
  int32_t nEnd = token.nNext;
  if (!x_FindChar(nEnd, u'>')) return x_ParseError("End of tag not found");
  ElemPos& elem = Elem(iPos);
  elem.nStartTagStart = nTag;
  elem.nStartTagEnd = nEnd;
  if (szDoc[nEnd - 1] == u'/') {
    elem.nEndTagStart = nEnd - 1;
    elem.nEndTagEnd = nEnd;
  } else {
    elem.nEndTagStart = nEnd + 1;
    *bOpen = true;
  }
  return iPos;
}

// Checks the end tag of an element whose content has been parsed; its scan
// position is where the search starts.
bool CMarkup::x_ParseEndTag(int32_t iPos) {
  TokenPos name(m_strDoc, Elem(iPos).nStartTagStart + 1);
  x_FindToken(name);
  std::u16string_view strName(m_strDoc.data() + name.nL, name.Length());

  int32_t nTag = Elem(iPos).nEndTagStart;
  if (!x_FindChar(nTag, u'<')) {
    std::u16string s(strName);
    x_ParseError("End tag of %s element not found", &s);
    return false;
  }
  // The usual form, "</" the name ">", is taken at once; it reads as the
  // token scan below would read it.
  const int32_t nNameEnd = nTag + 2 + static_cast<int32_t>(strName.size());
  if (nNameEnd < static_cast<int32_t>(m_strDoc.size()) && m_strDoc[nTag + 1] == u'/' &&
      m_strDoc[nNameEnd] == u'>' &&
      std::memcmp(m_strDoc.data() + nTag + 2, strName.data(), strName.size() * sizeof(char16_t)) == 0) {
    ElemPos& elem = Elem(iPos);
    elem.nEndTagStart = nTag;
    elem.nEndTagEnd = nNameEnd;
    return true;
  }
  TokenPos token(m_strDoc, nTag + 1);
  int nTokens = 0;
  while (x_FindToken(token)) {
    if (token.bIsQuoted) continue;
    bool bSingle = token.Length() == 1;
    char16_t c = m_strDoc[token.nL];
    if (nTokens == 0 && !(bSingle && c == u'/')) {
      std::u16string s(strName);
      x_ParseError("Expecting end tag of element %s", &s);
      return false;
    }
    if (nTokens == 1 && !token.Match(strName)) {
      std::u16string s(strName);
      x_ParseError("End tag does not correspond to %s", &s);
      return false;
    }
    if (nTokens > 0 && bSingle && c == u'>') {
      ElemPos& elem = Elem(iPos);
      elem.nEndTagStart = nTag;
      elem.nEndTagEnd = token.nL;
      return true;
    }
    ++nTokens;
  }
  std::u16string s(strName);
  x_ParseError("End tag not completed for element %s", &s);
  return false;
}

bool CMarkup::x_FindChar(int32_t& n, char16_t c) const {
  const char16_t* szDoc = m_strDoc.data();
  int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  if (n < nLen) {
    const char16_t* p = FindUnit(szDoc + n, szDoc + nLen, c);
    if (p) {
      n = static_cast<int32_t>(p - szDoc);
      return true;
    }
  }
  n = nLen;
  return false;
}

bool CMarkup::x_FindAny(int32_t& n) const {
  const char16_t* szDoc = m_strDoc.data();
  int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  while (n < nLen && IsSpace(szDoc[n])) ++n;
  return n < nLen;
}

bool CMarkup::x_FindToken(TokenPos& token) const {
  const char16_t* szDoc = token.szDoc;
  int32_t nLen = token.nDocLen;
  int32_t n = token.nNext;
  while (n < nLen && IsSpace(szDoc[n])) ++n;
  if (n >= nLen) {
    token.nL = token.nR = token.nNext = nLen;
    token.bIsQuoted = false;
    return false;
  }
  char16_t c = szDoc[n];
  if (c == u'"' || c == u'\'') {
    token.bIsQuoted = true;
    token.nL = n + 1;
    const char16_t* p = FindUnit(szDoc + n + 1, szDoc + nLen, c);
    if (p) {
      token.nR = static_cast<int32_t>(p - szDoc) - 1;
      token.nNext = token.nR + 2;
    } else {
      token.nR = nLen - 1;
      token.nNext = nLen;
    }
    return true;
  }
  token.bIsQuoted = false;
  token.nL = n;
  if (IsDelimiter(c)) {
    token.nR = n;
  } else {
    while (n + 1 < nLen && !IsDelimiter(szDoc[n + 1])) ++n;
    token.nR = n;
  }
  token.nNext = token.nR + 1;
  return true;
}

std::u16string CMarkup::x_GetToken(const TokenPos& token) const {
  int32_t nR = token.nR;
  if (nR >= static_cast<int32_t>(m_strDoc.size())) nR = static_cast<int32_t>(m_strDoc.size()) - 1;
  if (nR < token.nL) return std::u16string();
  return m_strDoc.substr(token.nL, nR - token.nL + 1);
}

int CMarkup::x_ParseNode(TokenPos& token) const {
  const std::u16string_view doc(m_strDoc);
  const int32_t nLen = static_cast<int32_t>(doc.size());
  int32_t n = token.nNext;
  if (n >= nLen) return 0;
  char16_t c = doc[n];
  if (c == u'<') {
    if (nLen - n < 3) return 0;
    auto closeAfter = [&](std::u16string_view marker, int nType) {
      size_t nFound = doc.find(marker, n);
      if (nFound == std::u16string_view::npos) return 0;
      token.nNext = static_cast<int32_t>(nFound + marker.size());
      return nType;
    };
    char16_t c1 = doc[n + 1];
    if (c1 == u'?') return closeAfter(u"?>", MNT_PROCESSING_INSTRUCTION);
    if (c1 == u'!') {
      char16_t c2 = doc[n + 2];
      if (c2 == u'[') return closeAfter(u"]]>", MNT_CDATA_SECTION);
      if (c2 == u'-') return closeAfter(u"-->", MNT_COMMENT);
      // A declaration ends at the first ">" outside its internal subset.
      TokenPos scan(m_strDoc, n + 2);
      int nDepth = 0;
      while (x_FindToken(scan)) {
        if (scan.bIsQuoted) continue;
        for (int32_t i = scan.nL; i <= scan.nR; ++i) {
          if (doc[i] == u'[') ++nDepth;
          if (doc[i] == u']') --nDepth;
        }
        if (scan.Length() == 1 && doc[scan.nL] == u'>' && nDepth <= 0) {
          token.nNext = scan.nNext;
          return MNT_DOCUMENT_TYPE;
        }
      }
      return 0;
    }
    return c1 == u'/' ? 0 : MNT_ELEMENT;
  }
  if (IsSpace(c)) {
    int32_t m = n;
    while (m < nLen && IsSpace(doc[m])) ++m;
    if (m == nLen || doc[m] == u'<') {
      token.nNext = m;
      return MNT_WHITESPACE;
    }
  }
  int32_t m = n;
  x_FindChar(m, u'<');
  token.nNext = m;
  return MNT_TEXT;
}

bool CMarkup::x_AllocPosArray(int32_t nNewSize) {
  constexpr int32_t kSeg = PosArray::PA_SEGSIZE;
  constexpr int kBits = PosArray::PA_SEGBITS;
  if (nNewSize == 0) nNewSize = m_iPosFree + (m_iPosFree >> 1);
  PosArray& a = m_aPos;
  if (a.nSize >= nNewSize) return true;

  // Growth reaches at most one page beyond the page of the last entry.
  int32_t nLastSeg = (a.nSize - 1) >> kBits;  // -1 while nothing is allocated
  int32_t nNewLastSeg = (nNewSize - 1) >> kBits;
  if (nNewLastSeg > nLastSeg + 1) {
    nNewLastSeg = nLastSeg + 1;
    nNewSize = (nNewLastSeg + 1) * kSeg;
  }
  if (nNewLastSeg >= a.nSegs) {
    a.nSegs = 2 * nNewLastSeg + 4;
    a.pSegs.resize(a.nSegs);
  }
  auto newPage = [](int32_t nEntries) { return std::unique_ptr<ElemPos[]>(new ElemPos[nEntries]()); };
  int32_t nNewInLast = nNewSize - nNewLastSeg * kSeg;
  if (nLastSeg >= 0 && nNewLastSeg > nLastSeg) {
    // The old last page becomes a full page; a new last page follows.
    int32_t nOldInLast = a.nSize - nLastSeg * kSeg;
    if (nOldInLast < kSeg) {
      auto full = newPage(kSeg);
      std::memcpy(full.get(), a.pSegs[nLastSeg].get(), nOldInLast * sizeof(ElemPos));
      a.pSegs[nLastSeg] = std::move(full);
    }
    a.pSegs[nNewLastSeg] = newPage(nNewInLast);
  } else {
    auto last = newPage(nNewInLast);
    if (nLastSeg == nNewLastSeg)
      std::memcpy(last.get(), a.pSegs[nLastSeg].get(), (a.nSize - nLastSeg * kSeg) * sizeof(ElemPos));
    a.pSegs[nNewLastSeg] = std::move(last);
  }
  a.nSize = nNewSize;
  return true;
}
