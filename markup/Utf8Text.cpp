#include "Utf8Text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace markup {

namespace {

// How many bytes the sequence led by c takes; 0 for a byte that cannot
// lead one.
inline int SequenceLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c < 0xE0) return 2;
  if (c >= 0xE0 && c < 0xF0) return 3;
  if (c >= 0xF0 && c < 0xF5) return 4;
  return 0;
}

}  // namespace

size_t DecodeUtf8(const char* in, size_t n, char16_t* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(in);
  char16_t* o = out;
  size_t i = 0;
  while (i < n) {
    // ASCII runs: 16 bytes at a time while none has its top bit set.
    while (n - i >= 16) {
#ifdef __SSE2__
      __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      if (_mm_movemask_epi8(bytes) != 0) break;
      const __m128i zero = _mm_setzero_si128();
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
    int length = SequenceLength(c);
    if (length == 0 || n - i < static_cast<size_t>(length)) {
      // A byte that leads nothing, or a sequence cut by the end: each byte
      // on its own. The bytes after a cut lead are continuation bytes and
      // lead nothing either.
      *o++ = u'\xFFFD';
      ++i;
      continue;
    }
    char32_t cp = c & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
    bool ok = true;
    for (int k = 1; k < length; ++k) {
      unsigned char t = p[i + k];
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
      *o++ = u'\xFFFD';
      ++i;
      continue;
    }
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

bool Utf8FileReader::Open(const std::string& path, size_t pieceBytes) {
  // Only a file has a size to read up to (a folder opens, but its "size"
  // means nothing).
  file_.reset();
  if (!plat::FileExists(path)) return false;
  file_ = plat::OpenFile(path, "rb");
  if (!file_) return false;
  size_ = 0;
  if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(file_.get());
    if (size > 0) size_ = static_cast<size_t>(size);
    std::fseek(file_.get(), 0, SEEK_SET);
  }
  // A piece holds at least a whole sequence.
  pieceBytes_ = pieceBytes < 4 ? 4 : pieceBytes;
  piece_.resize(pieceBytes_);
  units_.resize(pieceBytes_);
  carried_ = 0;
  end_ = false;
  return true;
}

bool Utf8FileReader::ReadPiece(std::u16string* text) {
  while (!end_) {
    size_t got = std::fread(piece_.data() + carried_, 1, pieceBytes_ - carried_, file_.get());
    size_t have = carried_ + got;
    // At the end of the file nothing is kept back: a cut sequence there is
    // decoded as it is.
    if (got == 0) end_ = true;
    if (have == 0) break;
    // A sequence that the next piece completes waits for it: keep the bytes
    // from the last lead byte that still needs more.
    size_t cut = have;
    if (got > 0) {
      for (size_t back = 1; back <= 3 && back <= have; ++back) {
        int length = SequenceLength(static_cast<unsigned char>(piece_[have - back]));
        if (length > 1) {
          if (static_cast<size_t>(length) > back) cut = have - back;
          break;
        }
        if (length == 1) break;
      }
    }
    text->append(units_.data(), DecodeUtf8(piece_.data(), cut, units_.data()));
    carried_ = have - cut;
    std::memmove(piece_.data(), piece_.data() + cut, carried_);
    if (cut > 0 || end_) return true;
  }
  return false;
}

bool Utf8FileReader::Failed() const { return !file_ || std::ferror(file_.get()); }

}  // namespace markup
