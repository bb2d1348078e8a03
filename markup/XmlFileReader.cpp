#include "XmlFileReader.h"

#include "platform/codepage.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstring>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace markup {

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

size_t SkipSpace(std::string_view s, size_t at) {
  while (at < s.size() && IsXmlSpace(s[at])) ++at;
  return at;
}

}  // namespace

EncodingName FindEncodingName(std::string_view start, size_t* at, size_t* length) {
  if (!start.starts_with("<?xml") || start.size() < 6 || !IsXmlSpace(start[5])) return EncodingName::kNone;
  const size_t end = start.find("?>");
  if (end == std::string_view::npos) return EncodingName::kMalformed;
  const std::string_view declaration = start.substr(0, end);
  size_t n = declaration.find("encoding");
  if (n == std::string_view::npos) return EncodingName::kNone;
  n = SkipSpace(declaration, n + 8);
  if (n >= declaration.size() || declaration[n] != '=') return EncodingName::kMalformed;
  n = SkipSpace(declaration, n + 1);
  if (n >= declaration.size() || (declaration[n] != '"' && declaration[n] != '\'')) return EncodingName::kMalformed;
  const size_t close = declaration.find(declaration[n], n + 1);
  if (close == std::string_view::npos) return EncodingName::kMalformed;
  *at = n + 1;
  *length = close - n - 1;
  return EncodingName::kNamed;
}

XmlEncoding DeclaredEncoding(std::string_view start) {
  if (start.starts_with("\xEF\xBB\xBF")) return XmlEncoding::kUtf8;
  // UTF-16, by its byte-order mark or by "<?" in 16-bit units.
  for (std::string_view utf16 : {std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF"),
                                 std::string_view("<\0?\0", 4), std::string_view("\0<\0?", 4)})
    if (start.starts_with(utf16)) return XmlEncoding::kOther;
  size_t at = 0, length = 0;
  switch (FindEncodingName(start, &at, &length)) {
    case EncodingName::kNone: return XmlEncoding::kUtf8;
    case EncodingName::kMalformed: return XmlEncoding::kOther;
    case EncodingName::kNamed: break;
  }
  return EncodingNamed(start.substr(at, length));
}

XmlEncoding EncodingNamed(std::string_view encoding) {
  const std::string name(encoding);
  for (const char* utf8 : {"UTF-8", "UTF8", "US-ASCII", "ASCII"})
    if (plat::EqualNoCase(name, utf8)) return XmlEncoding::kUtf8;
  // ISO-8859-1 by its registered names (and the usual ISO8859-1).
  for (const char* latin : {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987", "ISO8859-1", "LATIN1", "L1", "ISO-IR-100",
                            "IBM819", "CP819", "CSISOLATIN1"})
    if (plat::EqualNoCase(name, latin)) return XmlEncoding::kLatin1;
  for (const char* windows : {"WINDOWS-1252", "CP1252"})
    if (plat::EqualNoCase(name, windows)) return XmlEncoding::kWindows1252;
  return XmlEncoding::kOther;
}

bool XmlFileReader::Open(const std::string& path, size_t pieceBytes) {
  // Only a file has a size to read up to (a folder opens, but its "size"
  // means nothing).
  file_.reset();
  encoding_ = XmlEncoding::kUtf8;
  if (!plat::FileExists(path)) return false;
  file_ = plat::OpenFile(path, "rb");
  if (!file_) return false;
  size_ = 0;
  if (std::fseek(file_.get(), 0, SEEK_END) == 0) {
    long size = std::ftell(file_.get());
    if (size > 0) size_ = static_cast<size_t>(size);
    std::fseek(file_.get(), 0, SEEK_SET);
  }
  // The encoding is settled from the file's first bytes before any piece
  // is decoded, whatever the piece size.
  char start[kDeclarationBytes];
  const size_t got = std::fread(start, 1, sizeof start, file_.get());
  if (std::ferror(file_.get()) || std::fseek(file_.get(), 0, SEEK_SET) != 0) {
    file_.reset();
    return false;
  }
  encoding_ = DeclaredEncoding(std::string_view(start, got));
  if (encoding_ == XmlEncoding::kOther) {
    file_.reset();
    return false;
  }
  // A piece holds at least a whole sequence.
  pieceBytes_ = pieceBytes < 4 ? 4 : pieceBytes;
  piece_.resize(pieceBytes_);
  units_.resize(pieceBytes_);
  carried_ = 0;
  end_ = false;
  malformed_ = false;
  outsideXml_ = false;
  afterCr_ = false;
  return true;
}

size_t XmlFileReader::Normalize(char16_t* u, size_t n) {
  size_t r = 0, w = 0;
  // The line feed of a CR LF whose CR ended the last piece.
  if (afterCr_ && n > 0 && u[0] == u'\n') r = 1;
  afterCr_ = false;
  while (r < n) {
#ifdef __SSE2__
    // Eight units at a time while none is below U+0020 or above U+FFFD:
    // those are the only ones this pass changes or notes.
    const __m128i kBelow = _mm_set1_epi16(0x1F);
    const __m128i kOne = _mm_set1_epi16(1);
    const __m128i kAll = _mm_set1_epi16(-1);
    while (n - r >= 8) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + r));
      const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(units, kBelow), _mm_setzero_si128());
      const __m128i high = _mm_cmpeq_epi16(_mm_adds_epu16(units, kOne), kAll);
      if (const int mask = _mm_movemask_epi8(_mm_or_si128(low, high))) {
        // The units before the first one to look at stand as they are.
        const size_t k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)) >> 1);
        // Units already read may be overwritten: those from r on may not
        // unless they have been moved at least a block back.
        if (r - w >= 8)
          _mm_storeu_si128(reinterpret_cast<__m128i*>(u + w), units);
        else if (w != r)
          std::memmove(u + w, u + r, k * sizeof(char16_t));
        r += k;
        w += k;
        break;
      }
      if (w != r) _mm_storeu_si128(reinterpret_cast<__m128i*>(u + w), units);
      r += 8;
      w += 8;
    }
    if (r >= n) break;
#endif
    char16_t c = u[r++];
    if (c < 0x20 || c >= 0xFFFE) {
      if (c == u'\r') {
        c = u'\n';
        if (r == n)
          afterCr_ = true;
        else if (u[r] == u'\n')
          ++r;
      } else if (c != u'\t' && c != u'\n') {
        outsideXml_ = true;
      }
    }
    u[w++] = c;
  }
  return w;
}

bool XmlFileReader::ReadPiece(std::u16string* text) {
  if (encoding_ != XmlEncoding::kUtf8) {
    // One character a byte: nothing waits for the next piece.
    if (end_) return false;
    const size_t got = std::fread(piece_.data(), 1, pieceBytes_, file_.get());
    if (got == 0) {
      end_ = true;
      return false;
    }
    if (encoding_ == XmlEncoding::kLatin1) {
      plat::DecodeLatin1(piece_.data(), got, units_.data());
    } else {
      for (size_t i = 0; i < got; ++i)
        units_[i] = static_cast<char16_t>(plat::AnsiCodePoint(static_cast<unsigned char>(piece_[i])));
    }
    text->append(units_.data(), Normalize(units_.data(), got));
    return true;
  }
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
        int length = plat::Utf8SequenceLength(static_cast<unsigned char>(piece_[have - back]));
        if (length > 1) {
          if (static_cast<size_t>(length) > back) cut = have - back;
          break;
        }
        if (length == 1) break;
      }
    }
    text->append(units_.data(), Normalize(units_.data(), plat::DecodeUtf8(piece_.data(), cut, units_.data(), &malformed_)));
    carried_ = have - cut;
    std::memmove(piece_.data(), piece_.data() + cut, carried_);
    if (cut > 0 || end_) return true;
  }
  return false;
}

bool XmlFileReader::Failed() const { return !file_ || std::ferror(file_.get()); }

}  // namespace markup
