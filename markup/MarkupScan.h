// The token scanner of CMarkup: character classes, the search for one
// character and the token cursor. Included by both halves of the class (the
// parse and the navigation), which call these routines for every tag.
#pragma once
#include "Markup.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace markup_scan {

// Token delimiters: NUL, white space and the markup characters.
struct CharTable {
  bool delim[128] = {};
  bool space[128] = {};
  constexpr CharTable() {
    const char kDelims[] = {'\0', ' ', '\t', '\n', '\r', '<', '>', '=', '\\', '/', '?', '!'};
    for (char c : kDelims) delim[static_cast<unsigned char>(c)] = true;
    const char kSpaces[] = {' ', '\t', '\n', '\r'};
    for (char c : kSpaces) space[static_cast<unsigned char>(c)] = true;
  }
};
inline constexpr CharTable kTable;

// The scanner runs for every tag: its routines are always inlined.
#define MARKUP_SCAN_INLINE inline __attribute__((always_inline))

// No character after "\" is a delimiter, none after the space is white
// space: most characters of names and texts are told by one comparison.
inline bool IsDelimiter(char16_t c) { return c <= u'\\' && kTable.delim[c]; }
inline bool IsSpace(char16_t c) { return c <= u' ' && kTable.space[c]; }

// The first c in [p, end), or null. Eight units at a time where the
// processor allows.
MARKUP_SCAN_INLINE const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t c) {
  // Markup is dense: the unit wanted is often the very next one.
  if (p < end && *p == c) return p;
#ifdef __SSE2__
  if (end - p >= 8) {
    const __m128i wanted = _mm_set1_epi16(static_cast<short>(c));
    const char16_t* last = end - 8;
    while (p < last) {
      __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted));
      if (mask) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
      p += 8;
    }
    // The last eight units; those of them already searched hold no c.
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(units, wanted)));
    return mask ? last + (__builtin_ctz(mask) >> 1) : nullptr;
  }
#endif
  for (; p < end; ++p)
    if (*p == c) return p;
  return nullptr;
}

// The first a or b in [p, end), or null. Eight units at a time where the
// processor allows.
MARKUP_SCAN_INLINE const char16_t* FindEither(const char16_t* p, const char16_t* end, char16_t a, char16_t b) {
#ifdef __SSE2__
  if (end - p >= 8) {
    const __m128i wantedA = _mm_set1_epi16(static_cast<short>(a));
    const __m128i wantedB = _mm_set1_epi16(static_cast<short>(b));
    const char16_t* last = end - 8;
    while (p < last) {
      __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, wantedA), _mm_cmpeq_epi16(units, wantedB)));
      if (mask) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
      p += 8;
    }
    // The last eight units; those of them already searched hold neither.
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, wantedA), _mm_cmpeq_epi16(units, wantedB))));
    return mask ? last + (__builtin_ctz(mask) >> 1) : nullptr;
  }
#endif
  for (; p < end; ++p)
    if (*p == a || *p == b) return p;
  return nullptr;
}

// The first q, "&" or unit below U+0020 in [p, end), or null: where an
// attribute value quoted by q ends, or what in it needs reworking comes
// first. Eight units at a time where the processor allows.
MARKUP_SCAN_INLINE const char16_t* FindQuoteOrSpecial(const char16_t* p, const char16_t* end, char16_t q) {
#ifdef __SSE2__
  const __m128i quote = _mm_set1_epi16(static_cast<short>(q));
  const __m128i amp = _mm_set1_epi16(u'&');
  const __m128i below = _mm_set1_epi16(0x1F);
  for (; end - p >= 8; p += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(units, quote), _mm_cmpeq_epi16(units, amp)),
                     _mm_cmpeq_epi16(_mm_subs_epu16(units, below), _mm_setzero_si128()));
    if (const int mask = _mm_movemask_epi8(hit)) return p + (__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
  }
#endif
  for (; p < end; ++p)
    if (*p == q || *p == u'&' || *p < 0x20) return p;
  return nullptr;
}

// The first delimiter in [p, end), or end: where a token that does not
// start with a delimiter ends. Eight units at a time where the processor
// allows: units below "@" (and, compared with sign, those from U+8000) and
// "\" may be delimiters and are looked up; names rarely hold any.
MARKUP_SCAN_INLINE const char16_t* SkipToDelimiter(const char16_t* p, const char16_t* end) {
#ifdef __SSE2__
  const __m128i below = _mm_set1_epi16(0x40);
  const __m128i backslash = _mm_set1_epi16(u'\\');
  while (end - p >= 8) {
    __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmplt_epi16(units, below), _mm_cmpeq_epi16(units, backslash))));
    while (mask) {
      const int k = __builtin_ctz(mask) >> 1;
      if (IsDelimiter(p[k])) return p + k;
      mask &= ~(3u << (2 * k));
    }
    p += 8;
  }
#endif
  while (p < end && !IsDelimiter(*p)) ++p;
  return p;
}

// Where the name that starts at p ends, when it starts in the usual way (no
// delimiter, no quote): at the first delimiter after p, or at end. Null
// otherwise. *p must be readable: p lies before end, or on the NUL that ends
// the text.
MARKUP_SCAN_INLINE const char16_t* PlainNameEnd(const char16_t* p, const char16_t* end) {
  if (IsDelimiter(*p) || *p == u'"' || *p == u'\'') return nullptr;
  return SkipToDelimiter(p + 1, end);
}

// True when the n units at a and b are equal.
MARKUP_SCAN_INLINE bool SameUnits(const char16_t* a, const char16_t* b, size_t n) {
  // Four units at a time.
  for (; n >= 4; a += 4, b += 4, n -= 4) {
    uint64_t x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The length of the numeric character reference at the start of text ("&#"
// with decimal digits, or "&#x" with hexadecimal digits, then ";"; any
// number of digits, leading zeros included) and its value in *value; 0
// when the text does not start with one, or its value is no character (0,
// a surrogate, past U+10FFFF).
inline size_t NumericReference(std::u16string_view text, uint32_t* value) {
  if (text.size() < 4 || text[0] != u'&' || text[1] != u'#') return 0;
  const bool bHex = text[2] == u'x';
  size_t n = bHex ? 3 : 2;
  const size_t nDigits = n;
  uint32_t v = 0;
  for (; n < text.size(); ++n) {
    const char16_t c = text[n];
    uint32_t digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (bHex && c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else if (bHex && c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else
      break;
    // Held just past the last character, so no number of digits wraps.
    v = std::min<uint32_t>(v * (bHex ? 16 : 10) + digit, 0x110000);
  }
  if (n == nDigits || n >= text.size() || text[n] != u';') return 0;
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *value = v;
  return n + 1;
}

}  // namespace markup_scan

MARKUP_SCAN_INLINE bool CMarkup::TokenPos::Match(std::u16string_view name) const {
  int32_t nLen = Length();
  if (nLen < 0 || name.size() < static_cast<size_t>(nLen)) return false;
  if (!markup_scan::SameUnits(szDoc + nL, name.data(), static_cast<size_t>(nLen))) return false;
  if (name.size() == static_cast<size_t>(nLen)) return true;
  char16_t c = name[nLen];
  return c == u' ' || c == u'=' || c == u'/' || c == u'[';
}

MARKUP_SCAN_INLINE bool CMarkup::x_FindChar(int32_t& n, char16_t c) const {
  const char16_t* szDoc = m_strDoc.data();
  int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  if (n < nLen) {
    const char16_t* p = markup_scan::FindUnit(szDoc + n, szDoc + nLen, c);
    if (p) {
      n = static_cast<int32_t>(p - szDoc);
      return true;
    }
  }
  n = nLen;
  return false;
}

MARKUP_SCAN_INLINE bool CMarkup::x_FindToken(TokenPos& token) const {
  using markup_scan::IsDelimiter;
  const char16_t* szDoc = token.szDoc;
  int32_t nLen = token.nDocLen;
  int32_t n = token.nNext;
  while (n < nLen && markup_scan::IsSpace(szDoc[n])) ++n;
  if (n >= nLen) {
    token.nL = token.nR = token.nNext = nLen;
    token.bIsQuoted = false;
    return false;
  }
  char16_t c = szDoc[n];
  if (c == u'"' || c == u'\'') {
    token.bIsQuoted = true;
    token.nL = n + 1;
    const char16_t* p = markup_scan::FindUnit(szDoc + n + 1, szDoc + nLen, c);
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
  if (!IsDelimiter(c)) n = static_cast<int32_t>(markup_scan::SkipToDelimiter(szDoc + n + 1, szDoc + nLen) - szDoc) - 1;
  token.nR = n;
  token.nNext = n + 1;
  return true;
}

// True when the name token that follows the "<" at nTag matches name
// (TokenPos::Match). The usual case, a name right after the "<", is
// compared in place; anything else goes through the token scanner.
MARKUP_SCAN_INLINE bool CMarkup::x_TagNameMatches(int32_t nTag, std::u16string_view name) const {
  const char16_t* szDoc = m_strDoc.data();
  const int32_t nLen = static_cast<int32_t>(m_strDoc.size());
  const int32_t nName = nTag + 1;
  if (nName < nLen) {
    if (const char16_t* const nameEnd = markup_scan::PlainNameEnd(szDoc + nName, szDoc + nLen)) {
      // The token runs from nName to the first delimiter. Each of its
      // units must equal the name's; a token longer than the name does not
      // match, and a shorter one only when the name goes on with one of
      // the characters Match allows.
      const size_t k = static_cast<size_t>(nameEnd - (szDoc + nName));
      if (k > name.size() || !markup_scan::SameUnits(szDoc + nName, name.data(), k)) return false;
      if (k == name.size()) return true;
      const char16_t n = name[k];
      return n == u' ' || n == u'=' || n == u'/' || n == u'[';
    }
  }
  TokenPos token(m_strDoc, nName);
  return x_FindToken(token) && !token.bIsQuoted && token.Match(name);
}
