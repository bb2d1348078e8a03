/*
 * Converts text between UTF-8, UTF-16, Latin-1 and two 8-bit code pages, a byte at a time or a
 * code point at a time. DecodeUtf8 and DecodeLatin1 write into caller buffers sized at one unit
 * per input byte, and the string wrappers allocate that size once and trim. The "Ansi" functions
 * map bytes 0x80-0x9F through kHigh and every other byte to the code point of equal value, while
 * Cp1251CodePoint uses kCp1251High plus a linear Cyrillic range.
 */
#include "codepage.h"

#include <cstdint>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace plat {

namespace {
// Code points of bytes 0x80-0x9F in Windows-1252.
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Picks 1 to 4 bytes by range; U+00E9 gives 0xC0|(0xE9>>6)=0xC3 then 0x80|0x29=0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Returns 0 for continuation bytes, for 0xC0 and 0xC1 (which could only lead overlong two-byte
// forms) and for 0xF5 and above; DecodeUtf8 takes 0 as malformed.
int Utf8SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c < 0xE0) return 2;
  if (c >= 0xE0 && c < 0xF0) return 3;
  if (c >= 0xF0 && c < 0xF5) return 4;
  return 0;
}

char32_t AnsiCodePoint(unsigned char b) {
  if (b >= 0x80 && b < 0xA0) return kHigh[b - 0x80];
  return b;
}

// Inverse of AnsiCodePoint by a scan of the 32 kHigh entries; -1 when no byte maps to cp.
int AnsiByteOf(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return 0x80 + i;
  return -1;
}

// out needs room for n units, since each byte yields at most one unit and a four-byte sequence
// yields two. *malformed is only ever set to true, so the caller clears it first; the result is
// the count of units written.
size_t DecodeUtf8(const char* in, size_t n, char16_t* out, bool* malformed) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  char16_t* o = out;
  size_t i = 0;
  while (i < n) {
    // ASCII runs: 16 bytes at a time while none has its top bit set.
    while (n - i >= 16) {
#ifdef __SSE2__
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // A nonzero mask means some byte has its top bit set, so the byte-wise path takes over from
      // i.
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
      // Unpacking against zero widens each byte to a 16-bit unit: the low eight bytes, then the
      // high eight.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
#else
      uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, p + i + 8, 8);
      if ((a | b) & 0x8080808080808080ull) break;
      for (int k = 0; k < 16; ++k) o[k] = p[i + k];
#endif
      o += 16;
      i += 16;
    }
    if (i >= n) break;
    unsigned char c = p[i];
    if (c < 0x80) {
      *o++ = c;
      ++i;
      continue;
    }
    int length = Utf8SequenceLength(c);
    if (length == 0 || n - i < static_cast<size_t>(length)) {
      // A byte that leads nothing, or a sequence cut by the end: each byte
      // on its own. The bytes after a cut lead are continuation bytes and
      // lead nothing either.
      if (malformed) *malformed = true;
      *o++ = u'\xFFFD';
      ++i;
      continue;
    }
    // Keeps the payload bits of the lead byte: 0xE2 & 0x0F gives 2.
    char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      unsigned char t = p[i + k];
      // Only the lead byte is replaced and i moves by one, so the byte that broke the sequence is
      // decoded again as a lead.
      if ((t & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are refused.
    if (ok && ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      if (malformed) *malformed = true;
      *o++ = u'\xFFFD';
      ++i;
      continue;
    }
    // Writes a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD800+0x3D=0xD83D and
    // 0xDC00+0x200=0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(cp);
    }
    i += length;
  }
  return static_cast<size_t>(o - out);
}

std::u16string Utf8ToUtf16(const std::string& s) {
  // Never more UTF-16 units than UTF-8 bytes: size once, write in place.
  std::u16string out(s.size(), u'\0');
  out.resize(DecodeUtf8(s.data(), s.size(), out.data()));
  return out;
}

// A high surrogate followed by a low one is joined into one code point; any other surrogate unit
// becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Each byte becomes exactly one unit, since every kHigh entry is below 0x10000.
std::u16string AnsiToUtf16(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char c : s) out += static_cast<char16_t>(AnsiCodePoint(c));
  return out;
}

// Each byte is its own code point; out needs n units, and the result is always n.
size_t DecodeLatin1(const char* in, size_t n, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  for (; n - i >= 16; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(bytes, zero));
  }
#endif
  for (; i < n; ++i) out[i] = p[i];
  return n;
}

std::u16string Latin1ToUtf16(const std::string& s) {
  std::u16string out(s.size(), u'\0');
  DecodeLatin1(s.data(), s.size(), out.data());
  return out;
}

// Units with no byte, surrogates among them, become '?'.
std::string Utf16ToAnsi(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    int b = AnsiByteOf(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

namespace {
// Code points of bytes 0x80-0xBF in Windows-1251; 0xC0-0xFF are U+0410-U+044F.
const char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
}  // namespace

char32_t Cp1251CodePoint(unsigned char b) {
  if (b < 0x80) return b;
  if (b < 0xC0) return kCp1251High[b - 0x80];
  // Bytes 0xC0-0xFF map in order: 0xC0 gives U+0410, 0xFF gives U+044F.
  return 0x0410 + (b - 0xC0);
}

// Each byte becomes one code point of one to three UTF-8 bytes.
std::string Cp1251ToUtf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) AppendUtf8(out, Cp1251CodePoint(c));
  return out;
}

}  // namespace plat
