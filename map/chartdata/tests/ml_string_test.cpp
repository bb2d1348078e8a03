// Multi-language strings and the Huffman sentence coders: exact bit patterns
// on small hand-made tables, the fatal ends, and a round trip through the
// tables the Load.exe stand-in makes.
#include "map/chartdata/ml_string.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "huffman_fixture.h"
#include "map/chartdata/upper.h"
#include "platform/process.h"

namespace {

using hufftest::Bits;
using testutil::TempDir;

const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// 8-bit table: single characters, the word NORD and the end character.
const std::vector<hufftest::Code> kEight = {
    {"", "111"},     {"A", "00"},     {"B", "01"},     {"\n", "110"},   {"-", "1000"},
    {" ", "11101"},  {"NORD", "1010"}, {"N", "10010"}, {"O", "10011"},  {"R", "10110"},
    {"D", "10111"},  {"\xC3\x89", "0110"}};
const std::vector<hufftest::Code> kSixteen = {{"", "0"}, {"A", "10"}, {"NORD", "11"}};

class SentenceCoder : public testing::Test {
 protected:
  void SetUp() override {
    SetUpperTable(0);
    hufftest::LoadTables(dir_, kEight, kSixteen);
  }
  TempDir dir_;
};

TEST_F(SentenceCoder, EightBitBitPatterns) {
  struct Case {
    const char* text;
    std::string bits;
  } cases[] = {
      // A word of the table: 1, separator 01, its code; then 000 and the end.
      {"nord", "1" "01" "1010" "000111"},
      // A one-letter word is spelled although the table has the letter.
      {"a", "0" "01" "00" "111" "000111"},
      // A hyphen between words: the first word carries 10.
      {"a-b", "0" "10" "00" "111" "0" "01" "01" "111" "000111"},
      {"nord-Nord", "1" "10" "1010" "1" "01" "1010" "000111"},
      // "|" is spelled as the line feed.
      {"a|b", "0" "01" "00" "110" "01" "111" "000111"},
      // A trailing separator stays with the last word, which is then spelled.
      {"a-", "0" "10" "00" "1000" "111" "000111"},
      // Runs of separators count as one.
      {"a  b", "0" "01" "00" "111" "0" "01" "01" "111" "000111"},
      // A word not in the table is spelled letter by letter.
      {"nor", "0" "01" "10010" "10011" "10110" "111" "000111"},
      // Latin-1 e acute is upper-cased to E acute before the lookup.
      {"\xE9", "0" "01" "0110" "111" "000111"},
      {"", "000111"},
  };
  for (const Case& c : cases) {
    uint8_t buffer[16] = {};
    uint32_t n = HuffmanCompressSentence(c.text, buffer, 3);
    EXPECT_EQ(n, c.bits.size()) << c.text;
    EXPECT_EQ(Bits(buffer, 3, n), c.bits) << c.text;
    EXPECT_EQ(Bits(buffer, 0, 3), "000") << c.text;
  }
}

TEST_F(SentenceCoder, EveryWordOfALongSentenceIsWritten) {
  // More words than the string library's Split keeps (999).
  std::string text;
  for (int i = 0; i < 1200; ++i) text += i % 2 ? "b-" : "a ";
  std::vector<uint8_t> buffer(2048);
  uint32_t n = HuffmanCompressSentence(text, buffer.data(), 0);
  ASSERT_EQ(n, 1199u * 8 + 12 + 6);  // the last word keeps its hyphen
  std::string bits = Bits(buffer.data(), 0, n);
  EXPECT_EQ(bits.substr(0, 16), "0" "01" "00" "111" "0" "10" "01" "111");
  EXPECT_EQ(bits.substr(1198 * 8), "0" "01" "00" "111" "0" "10" "01" "1000" "111" "000111");
}

TEST_F(SentenceCoder, CodePointCoderUsesTheTableOfItsKindAndUpperCasesInPlace) {
  const uint32_t nord[] = {'n', 'o', 'r', 'd', ' ', 'a'};
  UnicodeString s(nord, 6);
  uint8_t buffer[8] = {};
  uint32_t position = 2;
  uint32_t n = HuffmanCompressUnicodeSentence(1, s, buffer, position);
  EXPECT_EQ(Bits(buffer, 2, n), "1" "01" "11" "0" "01" "10" "0" "000" "0");
  EXPECT_EQ(position, 2 + n);
  EXPECT_EQ(s.At(0), static_cast<uint32_t>('N'));
  // The short form is kind 0.
  UnicodeString e(std::string("\xE9"));
  position = 0;
  n = HuffmanCompressUnicodeSentence(e, buffer, position);
  EXPECT_EQ(Bits(buffer, 0, n), "0" "01" "0110" "111" "000111");
}

TEST_F(SentenceCoder, FailuresEndTheRun) {
  uint8_t buffer[64] = {};
  testutil::Outcome o = testutil::CaptureRun([&] { HuffmanCompressSentence("a z", buffer, 0); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "HUFFMAN compression error, word out of both dictionaries: Z (90) of a sentence: A Z\n" + kFatal);

  const uint32_t z[] = {'z'};
  UnicodeString s(z, 1);
  uint32_t position = 0;
  o = testutil::CaptureRun([&] { HuffmanCompressUnicodeSentence(1, s, buffer, position); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "\n HUFFMAN compression error, word out of both dictionaries: Z (90) of a sentence: Z\n" + kFatal);

  // A text that would pass the end of its buffer is refused, not written.
  uint8_t small[2] = {};
  o = testutil::CaptureRun([&] { HuffmanCompressSentence("nord nord nord", small, 0, 16); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("does not fit"), std::string::npos) << o.out;
}

TEST(SentenceCoderTables, NoEndCodeEndsTheRun) {
  TempDir dir;
  hufftest::LoadTables(dir, {{"A", "0"}}, {{"A", "1"}});
  uint8_t buffer[8] = {};
  testutil::Outcome o = testutil::CaptureRun([&] { HuffmanCompressSentence("a", buffer, 0); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "HUFFMAN compression error, word out of both dictionaries\n" + kFatal);
  UnicodeString s(std::string("a"));
  uint32_t position = 0;
  o = testutil::CaptureRun([&] { HuffmanCompressUnicodeSentence(1, s, buffer, position); });
  EXPECT_EQ(o.out, "\n HUFFMAN compression error, word out of both dictionaries\n" + kFatal);
}

TEST(MLString, AddingTextsKeepsOneEntryPerLanguage) {
  MLString s;
  EXPECT_TRUE(s.Empty());
  s.Add8("North", 0);
  EXPECT_EQ(s.BitWidth(), 1);
  EXPECT_EQ(s.Count(), 1);
  s.AddUtf8("Nord\xC3\xA9", 2, 1);
  EXPECT_EQ(s.BitWidth(), 2);
  testing::internal::CaptureStdout();
  s.Add8("Norte", 2);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Error: duplicated language into MultiLanguage string, second instance is discarded\n");
  ASSERT_EQ(s.Count(), 2);
  // The UTF-8 text is decoded as UTF-8: one code point for the e acute.
  const UnicodeString* fr = s.Find(2);
  ASSERT_NE(fr, nullptr);
  EXPECT_EQ(fr->Length(), 5u);
  EXPECT_EQ(fr->At(4), 0xE9u);
  EXPECT_EQ(s.Entries()[1].flag, 1);
  s.Add(UnicodeString(std::string("Nord")), 3);
  EXPECT_EQ(s.BitWidth(), 2);
  s.Add8("x", 4);
  EXPECT_EQ(s.BitWidth(), 3);
  EXPECT_EQ(s.Find(9), nullptr);
  s.Clear();
  EXPECT_TRUE(s.Empty());
}

TEST(MLString, FindMLStringIndexReturnsTheFirstMatchUpToTheHighestSlot) {
  std::vector<MLString> table(4);
  table[0].Add8("Meters", 0);
  table[1].Add8("Feet", 0);
  table[1].Add8("Piedi", 1);
  table[2].Add8("Piedi", 1);
  table[3].Add8("Fathoms", 0);
  EXPECT_EQ(FindMLStringIndex(table, 3, UnicodeString(std::string("Feet")), 0), 1);
  EXPECT_EQ(FindMLStringIndex(table, 3, UnicodeString(std::string("Piedi")), 1), 1);
  EXPECT_EQ(FindMLStringIndex(table, 3, UnicodeString(std::string("Piedi")), 0), -1);
  EXPECT_EQ(FindMLStringIndex(table, 2, UnicodeString(std::string("Fathoms")), 0), -1);
  EXPECT_EQ(FindMLStringIndex(table, 9, UnicodeString(std::string("Fathoms")), 0), 3);
  EXPECT_EQ(FindMLStringIndex(table, -1, UnicodeString(std::string("Meters")), 0), -1);
}

TEST(MLString, SizeChainAndBitsNeeded) {
  EXPECT_EQ(SizeChain(300), (std::vector<uint8_t>{17, 18, 12}));  // 10001 10010 01100
  EXPECT_EQ(SizeChain(0), (std::vector<uint8_t>{0}));
  EXPECT_EQ(SizeChain(15), (std::vector<uint8_t>{15}));
  EXPECT_EQ(SizeChain(16), (std::vector<uint8_t>{17, 0}));
  const std::pair<uint8_t, uint8_t> bits[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {128, 8}, {255, 8}};
  for (auto [v, n] : bits) EXPECT_EQ(BitsNeeded(v), n) << int(v);
  EXPECT_EQ(CompanionAttribute(139), 677);
  EXPECT_EQ(CompanionAttribute(601), 689);
  EXPECT_EQ(CompanionAttribute(87), 0);
}

// Reads back a compressed sentence with a table: the words with the
// separator each was written with ("-" for 10, " " for 01).
std::string Decode(int kind, const uint8_t* buffer, uint32_t from, uint32_t count) {
  std::map<std::pair<int, uint32_t>, std::u32string> codes;
  for (const HuffmanLinearTreeNode& n : LinearTreeTable(kind).nodes) {
    UnicodeString t = TreeNodeText(kind, n);
    codes[{n.bitCount, n.code}] = std::u32string(t.Elements().begin(), t.Elements().begin() + t.Length());
  }
  uint32_t p = from;
  auto bit = [&]() -> uint32_t {
    EXPECT_LT(p, from + count);
    uint32_t b = (buffer[p / 8] >> (7 - p % 8)) & 1;
    ++p;
    return b;
  };
  auto code = [&]() -> std::u32string {
    uint32_t v = 0;
    for (int len = 1; len <= 32; ++len) {
      v = v << 1 | bit();
      auto it = codes.find({len, v});
      if (it != codes.end()) return it->second;
    }
    ADD_FAILURE() << "no code";
    return U"?";
  };
  std::u32string out;
  while (true) {
    uint32_t flag = bit();
    uint32_t sep = bit() << 1;
    sep |= bit();
    if (flag == 0 && sep == 0) {
      EXPECT_EQ(code(), U"");  // the end character
      break;
    }
    if (flag) {
      out += code();
    } else {
      for (std::u32string c = code(); !c.empty(); c = code()) out += c == U"\n" ? U"|" : c;
    }
    out += sep == 2 ? U"-" : U" ";
  }
  EXPECT_EQ(p, from + count);
  return std::string(out.begin(), out.end());
}

TEST(SentenceCoderLoadTables, RoundTripThroughTheStandInTables) {
  TempDir dir;
  testutil::WriteAll(dir / "dat1/Languages.Dic", "<EN>|English|ENG|1\n<IT>|Italiano|ITA|0\n");
  testutil::WriteAll(dir / "dat1/ENG/KR52Strings.ENG.dic", "LIB|1|0|Raster picture\nLIB|0|1|Raster quality\n");
  testutil::WriteAll(dir / "dat1/ITA/KR52Strings.ITA.dic", "LIB|1|0|Qualita raster\nLIB|0|1|Raster\n");
  testutil::WriteAll(dir / "tiles/N453000_E0091500.JPG", "x");
  std::filesystem::create_directories(dir / "ext");
  std::string params = "EUR12345.LST blob \"" + dir.path() + "/dat1\" 2 1 /NoML /NoMC /PROD:PLENA  /qv40dicpath:\"" +
                       dir.path() + "/dat2\" /REL:233 /txtdscPath:.\\ \"" + dir.path() + "/tiles/*.jpg\" F";
  testutil::ScopedCwd cwd(dir / "ext");
  plat::ProcessResult r = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/Load.exe", params);
  ASSERT_TRUE(r.started);
  testutil::Outcome o = testutil::CaptureRun([] {
    ReadLinearTree("EUR12345.16HFT");
    ReadLinearTree3("EUR12345.HFT");
  });
  ASSERT_FALSE(o.exited()) << o.out;
  const uint32_t raster[] = {'R', 'A', 'S', 'T', 'E', 'R'};
  ASSERT_NE(FindTreeNode(0, UnicodeString(raster, 6)), nullptr);  // a word of its own

  struct Case {
    const char* text;
    const char* words;
  } cases[] = {
      {"Raster picture", "RASTER PICTURE "},
      {"raster-Quality  x|y Zebra", "RASTER-QUALITY X|Y ZEBRA "},
      {"Multimedia001 0,0:1,1", "MULTIMEDIA001 0,0:1,1 "},
      {"\xE9t\xE9 caf\xE9", "\xC9T\xC9 CAF\xC9 "},
  };
  for (const Case& c : cases) {
    uint8_t buffer[256] = {};
    uint32_t n = HuffmanCompressSentence(c.text, buffer, 5);
    EXPECT_EQ(Decode(0, buffer, 5, n), c.words) << c.text;
    // The code-point coder with kind 1 on the same text.
    UnicodeString s{std::string(c.text)};
    uint32_t position = 7;
    n = HuffmanCompressUnicodeSentence(1, s, buffer, position);
    EXPECT_EQ(Decode(1, buffer, 7, n), c.words) << c.text;
  }
}

}  // namespace
