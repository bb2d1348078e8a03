/*
 * Converts dictionary text between bytes and arrays of 32-bit code points, and searches, splits
 * and trims those arrays. A Decoder reads one code point per call and returns the next position,
 * and an Encoder appends one code point's bytes. The shared codec instances are built once, and
 * strings hold plain pointers to them. A string's array normally ends in a 0 terminator:
 * constructors, Append and DecodeBytes add one when it is missing, and Length, Split and
 * DropTrailingSeparator depend on it. Separator searches decode their set through the string's own
 * decoder, while DropTrailingSeparator consults the process-wide separator table.
 */
#include "unicode_string.h"

#include <algorithm>
#include <cstdio>

#include "map/core/fatal.h"
#include "upper.h"

// ---- codecs ----

long AsciiEncoder::Encode(int32_t codePoint, std::string& out) const {
  // Only the low byte is kept, so 0x20AC is written as 0xAC; this encoder never returns -1.
  out += static_cast<char>(codePoint & 0xFF);
  return static_cast<long>(out.size());
}

long AsciiDecoder::Decode(const uint8_t* bytes, size_t n, size_t position, uint32_t& codePoint) const {
  if (position >= n) return -1;
  codePoint = bytes[position];
  return static_cast<long>(position + 1);
}

long Utf8Encoder::Encode(int32_t codePoint, std::string& out) const {
  // Only negative input is refused, so any value up to 0x7FFFFFFF is written, including values
  // above the Unicode range.
  if (codePoint < 0) return -1;
  uint32_t c = static_cast<uint32_t>(codePoint);
  int more;
  uint8_t lead;
  if (c <= 0x7F) {
    out += static_cast<char>(c);
    return static_cast<long>(out.size());
  } else if (c <= 0x7FF) {
    // The lead byte carries the high bits: 0xE9 gives 0xC0 + 3 = 0xC3, then the loop adds 0x80 +
    // 0x29 = 0xA9.
    more = 1, lead = static_cast<uint8_t>(0xC0 + (c >> 6));
  } else if (c <= 0xFFFF) {
    more = 2, lead = static_cast<uint8_t>(0xE0 + (c >> 12));
  } else if (c <= 0x1FFFFF) {
    more = 3, lead = static_cast<uint8_t>(0xF0 + (c >> 18));
  } else if (c <= 0x3FFFFFF) {
    more = 4, lead = static_cast<uint8_t>(0xF8 + (c >> 24));
  } else {
    more = 5, lead = static_cast<uint8_t>(0xFC + ((c >> 30) & 3));
  }
  out += static_cast<char>(lead);
  // Continuation bytes take six bits each from the top down: 0x20AC gives lead 0xE0 + 2, then 0x80
  // + 0x02 and 0x80 + 0x2C, that is E2 82 AC.
  for (int i = more - 1; i >= 0; --i) out += static_cast<char>(0x80 + ((c >> (6 * i)) & 0x3F));
  return static_cast<long>(out.size());
}

long Utf8Decoder::Decode(const uint8_t* bytes, size_t n, size_t position, uint32_t& codePoint) const {
  if (position >= n) return -1;
  uint8_t b = bytes[position];
  int more;
  uint32_t value;
  if (b < 0x80) {
    codePoint = b;
    return static_cast<long>(position + 1);
  } else if (b >= 0xC0 && b <= 0xDF) {
    more = 1, value = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    more = 2, value = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF7) {
    more = 3, value = b & 0x07;
  } else if (b >= 0xF8 && b <= 0xFB) {
    more = 4, value = b & 0x03;
  } else if (b >= 0xFC && b <= 0xFD) {
    more = 5, value = b & 0x01;
  } else {
    return -1;
  }
  // A sequence cut off by the end of the bytes is not read past it.
  if (position + more >= n) return -1;
  // Following bytes are not checked for the 10xxxxxx form; only their low six bits are used.
  for (int i = 1; i <= more; ++i) value = (value << 6) | ((bytes[position + i] - 0x80u) & 0x3F);
  codePoint = value;
  return static_cast<long>(position + 1 + more);
}

const Encoder& DefaultEncoder() {
  static const AsciiEncoder e;
  return e;
}
const Decoder& DefaultDecoder() {
  static const AsciiDecoder d;
  return d;
}
const Encoder& Utf8EncoderInstance() {
  static const Utf8Encoder e;
  return e;
}
const Decoder& Utf8DecoderInstance() {
  static const Utf8Decoder d;
  return d;
}

// ---- construction ----

UnicodeString::UnicodeString(const Decoder* decoder, const Encoder* encoder)
    : encoder_(encoder ? encoder : &DefaultEncoder()), decoder_(decoder ? decoder : &DefaultDecoder()) {}

UnicodeString::UnicodeString() : UnicodeString(nullptr, nullptr) {}

UnicodeString::UnicodeString(const std::string& text) : UnicodeString() { AssignText(text); }

UnicodeString::UnicodeString(const std::string& text, const Decoder* decoder, const Encoder* encoder)
    : UnicodeString(decoder, encoder) {
  AssignText(text);
}

// A null decoder falls back to ASCII, and the given one is not stored.
UnicodeString::UnicodeString(const uint8_t* bytes, const Decoder* decoder, size_t n) : UnicodeString() {
  DecodeBytes(decoder ? *decoder : DefaultDecoder(), bytes, n);
}

UnicodeString::UnicodeString(const uint32_t* codePoints, size_t n) : UnicodeString() {
  elements_.assign(codePoints, codePoints + n);
  // n is tested first so codePoints[n - 1] is never read for n = 0, which yields just {0}.
  if (n == 0 || codePoints[n - 1] != 0) elements_.push_back(0);
  hasArray_ = true;
}

// The copy comes from the default constructor, so it carries the ASCII codecs whatever this string
// uses.
std::unique_ptr<UnicodeString> UnicodeString::Clone() const {
  auto s = std::make_unique<UnicodeString>();
  s->elements_ = elements_;
  s->hasArray_ = hasArray_;
  return s;
}

std::unique_ptr<UnicodeString> UnicodeString::Substring(size_t from, size_t to) const {
  // to may equal Count, so the terminator can be taken: from {a,b,0}, Substring(1, 3) is {b,0},
  // and Substring(0, 2) is {a,b} with a 0 added.
  if (to <= from || to > elements_.size()) return nullptr;
  return std::make_unique<UnicodeString>(elements_.data() + from, to - from);
}

size_t UnicodeString::Length() const {
  if (elements_.empty()) return 0;
  // Only a trailing 0 is discounted: {a,b,0} and {a,b} both give 2, and an embedded 0 counts.
  return elements_.back() == 0 ? elements_.size() - 1 : elements_.size();
}

// ---- change ----

void UnicodeString::Append(uint32_t codePoint) {
  if (elements_.size() == elements_.capacity()) elements_.reserve(elements_.size() + 200);
  hasArray_ = true;
  // {a,0} with b becomes {a,b,0}, while an unterminated {a} becomes {a,b}.
  if (!elements_.empty() && elements_.back() == 0) {
    elements_.back() = codePoint;
    elements_.push_back(0);
  } else {
    elements_.push_back(codePoint);
  }
}

// c_str guarantees a NUL at index size, so reading size + 1 bytes lets the decoder produce the
// terminator itself.
void UnicodeString::AssignText(const std::string& text) {
  // The text's NUL is part of the conversion.
  DecodeBytes(*decoder_, reinterpret_cast<const uint8_t*>(text.c_str()), text.size() + 1);
}

void UnicodeString::DecodeBytes(const Decoder& decoder, const uint8_t* bytes, size_t n) {
  std::vector<uint32_t> out;
  size_t pos = 0;
  // Decoding stops at the first position the decoder refuses and keeps what came before, so UTF-8
  // text is cut at a bad byte and then terminated.
  while (pos < n) {
    uint32_t cp = 0;
    long next = decoder.Decode(bytes, n, pos, cp);
    if (next < 0) break;
    // The check precedes the push, so at most kMaxConversion values are stored.
    if (out.size() >= kMaxConversion) FatalError("Text of more than 51200 characters");
    out.push_back(cp);
    pos = static_cast<size_t>(next);
  }
  if (out.empty() || out.back() != 0) out.push_back(0);
  // The array is replaced only after the whole input is read; empty input leaves {0} with
  // hasArray_ true.
  elements_ = std::move(out);
  hasArray_ = true;
}

std::string UnicodeString::ToBytes() const {
  std::string out;
  // Encode results are not checked: values above 0x7FFFFFFF turn negative in the cast, and the
  // UTF-8 encoder writes nothing for them. The terminator is encoded too.
  for (uint32_t cp : elements_) encoder_->Encode(static_cast<int32_t>(cp), out);
  return out;
}

int UnicodeString::Compare(const UnicodeString& other) const {
  // Terminators take part in the element comparison, so {a,0} is greater than {a}, and {a,b,0} is
  // less than {b,0} at index 0.
  if (!hasArray_ && other.hasArray_) return -1;
  if (hasArray_ && !other.hasArray_) return 1;
  size_t n = std::min(elements_.size(), other.elements_.size());
  for (size_t i = 0; i < n; ++i) {
    if (elements_[i] < other.elements_[i]) return -1;
    if (elements_[i] > other.elements_[i]) return 1;
  }
  if (elements_.size() < other.elements_.size()) return -1;
  if (elements_.size() > other.elements_.size()) return 1;
  return 0;
}

// ---- search and split ----

std::vector<uint32_t> UnicodeString::DecodeSet(const std::string& set, size_t limit) const {
  // The set goes through this string's codecs, so under UTF-8 a multibyte separator is one element
  // and counts once toward the limit.
  UnicodeString s(set, decoder_, encoder_);
  std::vector<uint32_t> seps(s.elements_.begin(), s.elements_.begin() + static_cast<long>(s.Length()));
  if (seps.size() > limit) FatalError("Separator set " + set + " is too long");
  return seps;
}

namespace {
bool InSet(const std::vector<uint32_t>& seps, uint32_t c) {
  return std::find(seps.begin(), seps.end(), c) != seps.end();
}
}  // namespace

long UnicodeString::FindFirstOf(size_t start, const std::string& set) const {
  std::vector<uint32_t> seps = DecodeSet(set, 12);
  for (size_t i = start; i < elements_.size(); ++i)
    if (InSet(seps, elements_[i])) return static_cast<long>(i);
  return -1;
}

long UnicodeString::FindFirstNotOf(size_t start, const std::string& set) const {
  std::vector<uint32_t> seps = DecodeSet(set, 12);
  for (size_t i = start; i < elements_.size(); ++i)
    if (!InSet(seps, elements_[i])) return static_cast<long>(i);
  return -1;
}

std::vector<UnicodeString::Word> UnicodeString::Words(const std::vector<uint32_t>& seps) const {
  std::vector<Word> words;
  size_t n = elements_.size();
  auto firstNotOf = [&](size_t from) {
    for (size_t i = from; i < n; ++i)
      if (!InSet(seps, elements_[i])) return i;
    return n;
  };
  auto firstOf = [&](size_t from) {
    for (size_t i = from; i < n; ++i)
      if (InSet(seps, elements_[i])) return i;
    return n;
  };
  size_t pos = 0;
  // Trace over "ab, cd" plus 0 with separators comma and space. The first word is {0,2,','}. From
  // 4 the separator search reaches n, so the last word is {4,7,0}, terminator included. Over "ab,"
  // plus 0 the only word is {0,4,','}, so trailing separators stay in the last word.
  while (true) {
    size_t s = firstNotOf(pos);
    // Reaching n or the terminator means no word starts here, so empty and all-separator strings
    // give no words.
    if (s >= n || elements_[s] == 0) break;
    size_t e = firstOf(s);
    size_t next = e < n ? firstNotOf(e) : n;
    if (e >= n || next >= n || elements_[next] == 0) {
      // No word follows: this one runs to the end of the array.
      words.push_back({s, n, e < n ? elements_[e] : 0});
      break;
    }
    words.push_back({s, e, elements_[e]});
    pos = e;
  }
  return words;
}

PieceList UnicodeString::Split(const std::string& set) const {
  PieceList pieces;
  for (const Word& w : Words(DecodeSet(set, 12))) {
    if (pieces.size() >= kMaxPieces) break;  // the working space holds 999 pieces
    // Each piece is a fresh copy terminated by the array constructor, so a middle word {a,b}
    // becomes {a,b,0}; pieces carry the ASCII codecs.
    pieces.push_back(std::make_unique<UnicodeString>(elements_.data() + w.start, w.end - w.start));
  }
  return pieces;
}

std::optional<std::string> UnicodeString::SeparatorsAfterWords(const std::string& set) const {
  // Only ten separators are allowed here, against twelve for the other searches.
  std::vector<Word> words = Words(DecodeSet(set, 10));
  if (words.empty()) return std::nullopt;
  std::string out;
  // The separator's low byte is stored, and the last word contributes 0, so "ab, cd" gives a comma
  // followed by a NUL.
  for (const Word& w : words) out += static_cast<char>(w.separator & 0xFF);
  return out;
}

bool UnicodeString::DropTrailingSeparator() {
  size_t len = Length();
  if (len == 0) return false;
  uint32_t c = elements_[len - 1];
  // Slot c - 1 holds code c, so 0 and code points from 256 up are never treated as separators.
  if (c < 1 || c > 255 || !GetSeparatorTable()[c - 1]) return false;
  // A terminated array drops its old terminator: {a,',',0} becomes {a,0}. Otherwise the last
  // character is overwritten by 0, which becomes the terminator, so Count stays the same and
  // Length drops by one.
  if (len < elements_.size()) {
    elements_[len - 1] = 0;
    elements_.pop_back();
  } else {
    elements_[len - 1] = 0;
  }
  return true;
}

const UnicodeString* PieceAt(const PieceList& pieces, size_t i) {
  return i < pieces.size() ? pieces[i].get() : nullptr;
}

// ---- separator table ----

namespace {
std::vector<uint8_t>& SeparatorTable() {
  static std::vector<uint8_t> table(255, 0);
  return table;
}
}  // namespace

const std::vector<uint8_t>& GetSeparatorTable() { return SeparatorTable(); }

void ClearSeparators() { std::fill(SeparatorTable().begin(), SeparatorTable().end(), 0); }

size_t AddSeparators(const std::string& text) {
  size_t n = 0;
  for (char ch : text) {
    // Stopping at NUL keeps index code - 1 from going below 0; the count is the bytes before it,
    // duplicates included.
    if (ch == '\0') break;
    SeparatorTable()[static_cast<unsigned char>(ch) - 1] = 1;
    ++n;
  }
  return n;
}

// ---- upper-casing and tagged entries ----

void UpperCaseCodes(UnicodeString& s) {
  // In mode 0 the terminator also passes through UpperChar and stays 0.
  if (UpperTableMode() != 0) return;
  for (size_t i = 0; i < s.Count(); ++i)
    if (s.At(i) < 256) s.SetAt(i, UpperChar(static_cast<unsigned char>(s.At(i))));
}

long HexValue4(const char* text) {
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    // Only upper-case hex is read, so "00e9" gives -1 while "00E9" gives 233.
    char c = text[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return -1;
    v = v * 16 + d;
  }
  return v;
}

long ParseHexCodes(const std::string& text, size_t position, std::string& utf8, bool& ascii) {
  utf8.clear();
  ascii = true;
  size_t pos = position;
  while (pos < text.size() && text[pos] != '[') {
    // A group needs four characters left; a shorter tail counts as a bad encoding.
    long v = pos + 4 <= text.size() ? HexValue4(text.c_str() + pos) : -1;
    if (v < 0) {
      std::printf("Error wrong unicode norva encoding\n");
      return -1;
    }
    uint32_t cp = static_cast<uint32_t>(v);
    // Upper-casing follows the current mode of upper.h: in mode 0, 00E9 becomes 0xC9 and is
    // written as C3 89 with ascii false.
    if (cp < 256) {
      std::string one(1, static_cast<char>(cp));
      UpperCaseString(one);
      cp = static_cast<unsigned char>(one[0]);
    }
    if (cp >= 128) ascii = false;
    Utf8EncoderInstance().Encode(static_cast<int32_t>(cp), utf8);
    pos += 4;
  }
  // Returns the position of the next '[' or the text's end; with no groups, utf8 stays empty and
  // ascii stays true.
  return static_cast<long>(pos);
}

long ParseCodeEntry(const std::string& text, size_t position, bool& flag, std::string& language,
                    std::string& utf8, bool& ascii) {
  size_t p = position;
  if (p + 7 > text.size()) return -1;
  if (text[p] != '[' || text[p + 2] != ']' || text[p + 3] != '[' || text[p + 6] != ']') return -1;
  flag = text[p + 1] == '1';
  language.assign(text, p + 4, 2);
  UpperCaseString(language);
  // The comparison comes after upper-casing, so "<a" is refused as well.
  if (language == "<A") return -1;
  // "[1][en]00410042" gives flag true, language "EN", utf8 "AB" and position + 15.
  return ParseHexCodes(text, p + 7, utf8, ascii);
}
