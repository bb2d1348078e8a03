// Code-point strings: codecs, counting, comparison, splitting, upper-casing
// and tagged entries.
#include "map/chartdata/unicode_string.h"

#include <gtest/gtest.h>

#include "map/chartdata/upper.h"
#include "platform/tests/capture.h"

namespace {

// Two upper-case hex digits per byte (buf fits both and the NUL snprintf adds), to match the hex
// strings of the case tables.
std::string Hex(const std::string& bytes) {
  std::string s;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    s += buf;
  }
  return s;
}

// Keeps every element, the terminating 0 included, which is why the expected values append U'\0'.
std::u32string Codes(const UnicodeString& s) {
  return std::u32string(s.Elements().begin(), s.Elements().end());
}

// The cases run past 0x10FFFF up to 0x7FFFFFFF in five- and six-byte forms; a negative code point
// gives -1 and leaves the output empty.
TEST(Utf8Codec, BoundariesEncodeAndDecodeBack) {
  struct Case {
    int32_t cp;
    const char* hex;
  } cases[] = {
      {0x7F, "7F"},         {0x80, "C280"},         {0x7FF, "DFBF"},
      {0x800, "E0A080"},    {0xFFFF, "EFBFBF"},      {0x10000, "F0908080"},
      {0x1F600, "F09F9880"}, {0x1FFFFF, "F7BFBFBF"}, {0x200000, "F888808080"},
      {0x3FFFFFF, "FBBFBFBFBF"}, {0x4000000, "FC8480808080"}, {0x7FFFFFFF, "FDBFBFBFBFBF"},
  };
  for (const auto& c : cases) {
    std::string out;
    long end = Utf8EncoderInstance().Encode(c.cp, out);
    EXPECT_EQ(end, static_cast<long>(out.size()));
    EXPECT_EQ(Hex(out), c.hex) << std::hex << c.cp;
    uint32_t back = 0;
    auto* b = reinterpret_cast<const uint8_t*>(out.data());
    EXPECT_EQ(Utf8DecoderInstance().Decode(b, out.size(), 0, back), static_cast<long>(out.size()));
    EXPECT_EQ(back, static_cast<uint32_t>(c.cp));
  }
  std::string out;
  EXPECT_EQ(Utf8EncoderInstance().Encode(-1, out), -1);
  EXPECT_TRUE(out.empty());
}

TEST(Utf8Codec, InvalidAndTruncatedSequencesGiveMinusOne) {
  uint32_t cp;
  const uint8_t lone[] = {0x80};
  EXPECT_EQ(Utf8DecoderInstance().Decode(lone, 1, 0, cp), -1);
  const uint8_t fe[] = {0xFE, 0x80};
  EXPECT_EQ(Utf8DecoderInstance().Decode(fe, 2, 0, cp), -1);
  // A three-byte lead with one continuation byte left is not read past the end.
  const uint8_t cut[] = {'a', 0xE2, 0x82};
  EXPECT_EQ(Utf8DecoderInstance().Decode(cut, 3, 1, cp), -1);
  // Decoding stops at the bad sequence; the text so far is kept and terminated.
  UnicodeString s(cut, &Utf8DecoderInstance(), 3);
  EXPECT_EQ(Codes(s), std::u32string(U"a") + U'\0');
  EXPECT_EQ(s.Count(), 2u);
}

TEST(UnicodeString, RoundTripThroughUtf8KeepsCharactersOutsideTheBmp) {
  std::string utf8 = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, e-acute, euro, emoji
  UnicodeString s(utf8, &Utf8DecoderInstance(), &Utf8EncoderInstance());
  // Ten bytes (1 + 2 + 3 + 4) give four code points; Length leaves out the terminator, and ToBytes
  // encodes it, hence the NUL byte below.
  EXPECT_EQ(s.Length(), 4u);
  EXPECT_EQ(s.At(3), 0x1F600u);
  EXPECT_EQ(s.ToBytes(), utf8 + std::string(1, '\0'));
  // The 8-bit codecs keep one byte per code point.
  UnicodeString latin("\xE9t\xE9");
  EXPECT_EQ(latin.Length(), 3u);
  EXPECT_EQ(latin.At(0), 0xE9u);
}

TEST(UnicodeString, CountLengthAppendAndConstruction) {
  UnicodeString abc("abc");
  EXPECT_EQ(abc.Length(), 3u);
  EXPECT_EQ(abc.Count(), 4u);
  abc.Append('d');
  EXPECT_EQ(Codes(abc), std::u32string(U"abcd") + U'\0');
  UnicodeString none;
  // A default-constructed string has no array: it reports length 0 and encodes to no bytes.
  EXPECT_FALSE(none.HasArray());
  EXPECT_EQ(none.Length(), 0u);
  EXPECT_EQ(none.ToBytes(), "");
  none.Append('x');  // an unterminated array just grows
  EXPECT_EQ(Codes(none), U"x");
  const uint32_t two[] = {'h', 'i'};
  UnicodeString hi(two, 2);
  // Construction from an array adds a terminator, so two codes give Count 3 and zero codes give 1.
  EXPECT_EQ(hi.Count(), 3u);
  UnicodeString empty(two, 0);
  EXPECT_EQ(empty.Count(), 1u);
  // The end index is exclusive: (1, 1) is an empty range and gives nullptr, while (1, 3) gives
  // "bc".
  EXPECT_EQ(abc.Substring(1, 1), nullptr);
  EXPECT_EQ(Codes(*abc.Substring(1, 3)), std::u32string(U"bc") + U'\0');
  EXPECT_EQ(abc.Clone()->Compare(abc), 0);
}

TEST(UnicodeString, CompareOrdersArraylessFirstThenCodesThenLength) {
  struct Case {
    const char *a, *b;
    int expected;
  } cases[] = {{"ab", "abc", -1}, {"abc", "ab", 1}, {"", "", 0}, {"b", "a", 1}, {"a\xE9", "a\x7F", 1}};
  // Code points are compared first, as unsigned values (0xE9 sorts above 0x7F), and a proper
  // prefix sorts before the longer string.
  for (const auto& c : cases) EXPECT_EQ(UnicodeString(c.a).Compare(UnicodeString(c.b)), c.expected) << c.a;
  UnicodeString none, other;
  // A string with no array sorts before even the empty string.
  EXPECT_EQ(none.Compare(UnicodeString("")), -1);
  EXPECT_EQ(UnicodeString("").Compare(none), 1);
  EXPECT_EQ(none.Compare(other), 0);
  // Unsigned: a code point above 0x7FFFFFFF sorts last.
  const uint32_t big[] = {0x80000000u};
  EXPECT_EQ(UnicodeString(big, 1).Compare(UnicodeString("z")), 1);
}

TEST(UnicodeString, SplitKeepsTrailingSeparatorsInTheLastPiece) {
  struct Case {
    const char* text;
    const char* set;
    std::vector<std::u32string> pieces;
  } cases[] = {
      {"  a  b ", " ", {std::u32string(U"a") + U'\0', std::u32string(U"b ") + U'\0'}},
      {"x|y|z\n", "|\n", {std::u32string(U"x") + U'\0', std::u32string(U"y") + U'\0', std::u32string(U"z\n") + U'\0'}},
      {"one", " ", {std::u32string(U"one") + U'\0'}},
      {"   ", " ", {}},
      {"", " ", {}},
  };
  for (const auto& c : cases) {
    // Runs of separators are skipped. Each piece but the last ends at a separator, while the last
    // keeps the rest of the text: "  a  b " gives "a" and "b ".
    PieceList p = UnicodeString(c.text).Split(c.set);
    ASSERT_EQ(p.size(), c.pieces.size()) << c.text;
    for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(Codes(*p[i]), c.pieces[i]) << c.text << " " << i;
  }
  EXPECT_EQ(PieceAt(UnicodeString("a b").Split(" "), 2), nullptr);
}

TEST(UnicodeString, SplitReturnsAtMost999Pieces) {
  std::string many;
  for (int i = 0; i < 1200; ++i) many += "w ";
  EXPECT_EQ(UnicodeString(many).Split(" ").size(), 999u);
}

TEST(UnicodeString, FindAndSeparatorsAfterWords) {
  UnicodeString s("ab-cd ef");
  // In "ab-cd ef" the '-' is at 2 and the space at 5; a start past the end of the eight code
  // points gives -1.
  EXPECT_EQ(s.FindFirstOf(0, " -"), 2);
  EXPECT_EQ(s.FindFirstOf(3, " -"), 5);
  EXPECT_EQ(s.FindFirstNotOf(2, "-"), 3);
  EXPECT_EQ(s.FindFirstOf(9, " "), -1);
  EXPECT_EQ(s.FindFirstOf(100, " "), -1);
  // One separator for each word that is followed by one, ended by a NUL: "ab" by '-', "cd" by ' ',
  // "ef" by none; a text without words gives nullopt.
  EXPECT_EQ(s.SeparatorsAfterWords(" -"), std::string("- ") + std::string(1, '\0'));
  EXPECT_EQ(UnicodeString("  ").SeparatorsAfterWords(" "), std::nullopt);
  // A set of thirteen separators ends the process with exit code 1, which CaptureRun records.
  auto o = testutil::CaptureRun([] { UnicodeString("x").FindFirstOf(0, "abcdefghijklm"); });
  EXPECT_EQ(o.exitCode, 1);
}

TEST(UnicodeString, DropTrailingSeparatorUsesTheFlagTable) {
  // The separator flags are one shared table, so it is cleared here and again before the last
  // check.
  ClearSeparators();
  EXPECT_EQ(AddSeparators("\"'`~"), 4u);
  UnicodeString q("name'");
  EXPECT_TRUE(q.DropTrailingSeparator());
  EXPECT_EQ(Codes(q), std::u32string(U"name") + U'\0');
  EXPECT_FALSE(q.DropTrailingSeparator());
  const uint32_t unterminated[] = {'a', '~'};
  UnicodeString u(unterminated, 2);
  u.SetAt(2, '~');  // overwrite the terminator: the string is no longer terminated
  // With the terminator overwritten, the last element itself is checked and dropped, leaving
  // Length 2.
  EXPECT_TRUE(u.DropTrailingSeparator());
  EXPECT_EQ(u.Length(), 2u);
  ClearSeparators();
  UnicodeString r("name'");
  EXPECT_FALSE(r.DropTrailingSeparator());
}

TEST(UpperCasing, Latin1RuleCodePageTableAndCodes) {
  // Mode 0 is the Latin-1 rule: 0xE9 becomes 0xC9, while 0xF7 and 0xFF stay.
  SetUpperTable(0);
  EXPECT_EQ(UpperChar(0xE9), 0xC9);
  EXPECT_EQ(UpperChar(0xF7), 0xF7);
  EXPECT_EQ(UpperChar(0xFF), 0xFF);
  UnicodeString s("caf\xE9");
  s.Append(0x3B1);  // Greek alpha stays
  UpperCaseCodes(s);
  EXPECT_EQ(Codes(s), std::u32string(U"CAF\u00C9\u03B1") + U'\0');
  bool ascii = true;
  // 8-bit text is upper-cased and written as UTF-8; the flag is set on each call, and it is false
  // when a byte is above 0x7F.
  EXPECT_EQ(EncodeUpperUtf8("\xE9t\xE9", ascii), "\xC3\x89T\xC3\x89");
  EXPECT_FALSE(ascii);
  EXPECT_EQ(EncodeUpperUtf8("ab", ascii), "AB");
  EXPECT_TRUE(ascii);
  // Mode 1 upper-cases 8-bit strings through a table (0x81 becomes 0x9A, 0xE9 is kept); the mode
  // is global, so the test restores mode 0.
  SetUpperTable(1);
  std::string t = "a\x81\xE9";
  UpperCaseString(t);
  EXPECT_EQ(t, "A\x9A\xE9");
  UnicodeString u("abc");
  UpperCaseCodes(u);  // no change in table mode
  EXPECT_EQ(Codes(u), std::u32string(U"abc") + U'\0');
  SetUpperTable(0);
}

TEST(CodeEntries, ParseCodeEntryAndHexCodes) {
  SetUpperTable(0);
  bool flag = false, ascii = false;
  std::string lang, text;
  // The 15 is the whole entry: "[1]" sets the flag, "[en]" gives "EN", and each four-digit group
  // is one code point, so 0041 0042 gives "AB".
  EXPECT_EQ(ParseCodeEntry("[1][en]00410042", 0, flag, lang, text, ascii), 15);
  EXPECT_TRUE(flag);
  EXPECT_EQ(lang, "EN");
  EXPECT_EQ(text, "AB");
  EXPECT_TRUE(ascii);
  // Stops before the next entry; lower-case Latin-1 is upper-cased.
  EXPECT_EQ(ParseCodeEntry("[0][it]00E903B1[1][en]0041", 0, flag, lang, text, ascii), 15);
  EXPECT_FALSE(flag);
  // 0xC9 is written as C3 89 and 0x3B1 as CE B1.
  EXPECT_EQ(text, "\xC3\x89\xCE\xB1");
  EXPECT_FALSE(ascii);
  EXPECT_EQ(ParseCodeEntry("[1][<A]0041", 0, flag, lang, text, ascii), -1);
  EXPECT_EQ(ParseCodeEntry("(1)[en]0041", 0, flag, lang, text, ascii), -1);
  testutil::Outcome o = testutil::CaptureRun([&] {
    // The lower-case group "0a42" gives -1 and the message, and the "A" decoded before it stays in
    // text.
    EXPECT_EQ(ParseHexCodes("00410a42", 0, text, ascii), -1);
  });
  EXPECT_EQ(o.out, "Error wrong unicode norva encoding\n");
  EXPECT_EQ(text, "A");
  EXPECT_EQ(ParseHexCodes("004", 0, text, ascii), -1);
  EXPECT_EQ(HexValue4("00FF"), 255);
  EXPECT_EQ(HexValue4("00fF"), -1);
}

}  // namespace
