// UTF-8 to UTF-16 decoding: well-formed text, every kind of ill-formed
// sequence, and the 16-byte ASCII step against a byte-by-byte reference.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/codepage.h"

namespace {

std::u16string Decode(const std::string& bytes, bool* malformed = nullptr) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(plat::DecodeUtf8(bytes.data(), bytes.size(), out.data(), malformed));
  return out;
}

TEST(Utf8Decode, WellFormedAndIllFormedSequences) {
  const std::u16string r = u"\uFFFD";
  const struct {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"", u""},
      {"plain ASCII text that is longer than sixteen bytes, twice over.",
       u"plain ASCII text that is longer than sixteen bytes, twice over."},
      {"Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80 end", u"Z\u00FCrich \u6771 \U0001F600 end"},
      {"\xC0\xAF \xC1\xBF", r + r + u" " + r + r},                       // overlong two-byte forms
      {"\xE0\x80\xAF \xF0\x80\x80\xAF", r + r + r + u" " + r + r + r + r},  // overlong longer forms
      {"\xED\xA0\x80 \xED\xBF\xBF", r + r + r + u" " + r + r + r},          // surrogates
      {"\xF4\x90\x80\x80 \xF5\x80", r + r + r + r + u" " + r + r},          // past U+10FFFF
      {"\x80\xBF lone", r + r + u" lone"},
      {"cut \xE2\x82", u"cut " + r + r},
      {"\xE2\x41 a lead followed by ASCII", r + u"A a lead followed by ASCII"},
      {"\xF0\x9F\x98", r + r + r},
      {"\xFF\xFE", r + r},
      {"\xF4\x8F\xBF\xBF \xEF\xBF\xBF", u"\U0010FFFF \uFFFF"},
      {"0123456789abcde\xC3\xA9 across the sixteen-byte step", u"0123456789abcde\u00E9 across the sixteen-byte step"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.out) << c.in;
  // Only ill-formed text is malformed: U+FFFF and U+FFFD are characters.
  for (const auto& c : cases) {
    bool malformed = false;
    Decode(c.in, &malformed);
    EXPECT_EQ(malformed, c.out.find(r) != std::u16string::npos) << c.in;
  }
  bool malformed = false;
  EXPECT_EQ(Decode("\xEF\xBF\xBD", &malformed), r);
  EXPECT_FALSE(malformed);
  for (const auto& c : cases) EXPECT_EQ(plat::Utf8ToUtf16(c.in), c.out) << c.in;
}

// Byte by byte from the table of well-formed sequences: a sequence whose
// bytes are each in their range is one character, anything else is one
// U+FFFD for its first byte and makes the text malformed.
std::u16string Reference(const std::string& s, bool* malformed) {
  *malformed = false;
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = p[i];
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) length = 3, low = 0xA0;
    else if (c == 0xED) length = 3, high = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) length = 3;
    else if (c == 0xF0) length = 4, low = 0x90;
    else if (c == 0xF4) length = 4, high = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    bool ok = length > 0 && i + length <= s.size();
    for (int k = 1; ok && k < length; ++k) {
      unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      ok = p[i + k] >= lo && p[i + k] <= hi;
    }
    if (!ok) {
      *malformed = true;
      out += u'\uFFFD';
      ++i;
      continue;
    }
    char32_t cp = length == 1 ? c : c & (0xFF >> (length + 1));
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return out;
}

TEST(Utf8Decode, AgreesWithAByteByByteReferenceOnRandomInput) {
  std::mt19937 random(12345);
  // Mostly ASCII, so that the 16-byte step is taken and left at every offset.
  const char pool[] = {'a', 'b', '<', ' ', 'z', '\x80', '\xBF', '\xC2', '\xC3', '\xE0', '\xE2', '\xED', '\xF0', '\xF4', '\xFF', '\x9F', '\xA0', '\x8F'};
  for (int round = 0; round < 5000; ++round) {
    std::string s(random() % 70, ' ');
    for (char& c : s) c = random() % 3 ? "abcdefgh<> 0123"[random() % 15] : pool[random() % sizeof pool];
    bool malformed = false, wantMalformed = true;
    ASSERT_EQ(Decode(s, &malformed), Reference(s, &wantMalformed)) << round;
    ASSERT_EQ(malformed, wantMalformed) << round;
  }
}

}  // namespace
