// The Load.exe stand-in: length-limited prefix codes, and its tables read
// back by Map's linear-tree reader, covering every text of the dictionaries.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "huffman_tables.h"
#include "load_texts.h"
#include "map/chartdata/linear_tree.h"
#include "platform/process.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

// No code is a prefix of another, and the lengths fill the code space.
void ExpectPrefixFree(const std::vector<std::pair<uint32_t, int>>& codes) {
  double kraft = 0;
  for (const auto& [code, bits] : codes) {
    ASSERT_GE(bits, 1);
    ASSERT_LE(bits, kMaxCodeBits);
    if (bits < 32) ASSERT_LT(code, 1ull << bits);
    kraft += 1.0 / static_cast<double>(1ull << bits);
  }
  EXPECT_LE(kraft, 1.0 + 1e-12);
  auto sorted = codes;
  // Left-aligned in 64 bits, a prefix sorts right before the codes it starts.
  std::vector<std::pair<uint64_t, int>> aligned;
  for (const auto& [code, bits] : sorted) aligned.push_back({static_cast<uint64_t>(code) << (64 - bits), bits});
  std::sort(aligned.begin(), aligned.end());
  for (size_t i = 1; i < aligned.size(); ++i) {
    uint64_t mask = ~0ull << (64 - aligned[i - 1].second);
    EXPECT_NE(aligned[i].first & mask, aligned[i - 1].first) << "code " << i - 1 << " is a prefix of " << i;
  }
}

TEST(HuffmanTables, LengthsStayWithinTheLimitOnSkewedFrequencies) {
  std::vector<uint64_t> fib = {1, 1};
  while (fib.size() < 60) fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
  std::vector<int> unlimited = CodeLengths(fib, 64);
  EXPECT_GT(*std::max_element(unlimited.begin(), unlimited.end()), 32);
  std::vector<int> limited = CodeLengths(fib, 32);
  EXPECT_LE(*std::max_element(limited.begin(), limited.end()), 32);
  std::map<TreeKey, uint64_t> freq;
  for (size_t i = 0; i < fib.size(); ++i) freq[{static_cast<uint32_t>(i + 1), 0}] = fib[i];
  std::vector<std::pair<uint32_t, int>> codes;
  for (const TreeCode& c : BuildCodes(freq)) codes.push_back({c.code, c.bits});
  ExpectPrefixFree(codes);
  EXPECT_EQ(CodeLengths({5}), std::vector<int>{1});
}

TEST(HuffmanTables, FrequentWordsGetCodesAndEveryByteHasOne) {
  TextCounts counts;
  counts.AddSentence(U"Raster picture");
  counts.AddSentence(U"raster-map x");
  counts.AddSentence(U"once");
  std::map<TreeKey, uint64_t> f = counts.Frequencies();
  EXPECT_EQ(f.count(TreeKey{'R', 'A', 'S', 'T', 'E', 'R', 0}), 1u);
  EXPECT_EQ(f.count(TreeKey{'O', 'N', 'C', 'E', 0}), 0u);  // met once: spelled
  for (uint32_t c = 1; c < 256; ++c) EXPECT_EQ(f.count(TreeKey{c, 0}), 1u) << c;
  EXPECT_EQ(f.count(TreeKey{0}), 1u);
  EXPECT_GT((f[TreeKey{'E', 0}]), (f[TreeKey{'q', 0}]));
}

std::string Sample() { return std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat1"; }

TEST(LoadStandIn, TablesReadBackCoverEveryTextOfTheRun) {
  TempDir dir;
  WriteAll(dir / "dat1/Languages.Dic", "<EN>|English|ENG|1\n<IT>|Italiano|ITA|0\n");
  WriteAll(dir / "dat1/ENG/KR52Strings.ENG.dic", "LIB|1|0|Number\nLIB|0|1|Meters\n");
  WriteAll(dir / "dat1/ITA/KR52Strings.ITA.dic",
           std::string("\xFF\xFE", 2) + std::string("L\0|\0""1\0|\0""0\0|\0N\0u\0m\0\xE9\0r\0o\0\r\0\n\0", 28));
  WriteAll(dir / "dat1/kr52hins.ROM", "PLENA|HNT001|Raster picture\nMARE|HNT002|Quay side\n");
  WriteAll(dir / "dat1/kr52attr.rom",
           "NumOfAttributes:2\n"
           "PLENA|RSTQLT|eLIST|etNONE|2|AS_IS|2|0|Number|NoUnit|NoUnit|Raster quality\n\tLow\n\tHigh\n\t>>>END<<<\n"
           "MARE|DEPTHS|eINT|etNONE|8|AS_IS|0|0|Depths|Meters|Meters|Sounding\n\tShallow\n\t>>>END<<<\n");
  WriteAll(dir / "dat1/kr52obj.rom", "NumOfObjects:1\nPLENA|PICPNT|FALSE|Raster tile picture|PICREP\n");
  WriteAll(dir / "tiles/N453000_E0091500.JPG", "x");
  WriteAll(dir / "tiles/N453000_E0091600.JPG", "x");
  std::string work = dir / "ext";
  std::filesystem::create_directories(work);
  std::string params = "EUR12345.LST blob \"" + dir.path() + "/dat1\" 2 1 /NoML /NoMC /PROD:PLENA  /qv40dicpath:\"" +
                       dir.path() + "/dat2\" /REL:233 /txtdscPath:.\\ \"" + dir.path() + "/tiles/*.jpg\" F";
  {
    testutil::ScopedCwd cwd(work);
    plat::ProcessResult r = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/Load.exe", params);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
  }
  for (const char* ext : {".HFX", ".16HFX", ".HFT", ".16HFT", ".ROY"})
    EXPECT_TRUE(std::filesystem::exists(work + "/EUR12345" + ext)) << ext;
  EXPECT_EQ(ReadAll(work + "/EUR12345.ROY"), "");

  LoadOptions options;
  ASSERT_TRUE(ParseLoadArguments(plat::SplitCommandLine(params), options));
  LoadTexts texts = CollectTexts(options);
  EXPECT_NE(std::find(texts.eightBit.begin(), texts.eightBit.end(), U"Raster quality"), texts.eightBit.end());
  EXPECT_NE(std::find(texts.eightBit.begin(), texts.eightBit.end(), U"Multimedia001"), texts.eightBit.end());
  EXPECT_NE(std::find(texts.eightBit.begin(), texts.eightBit.end(), U"High"), texts.eightBit.end());
  EXPECT_EQ(std::find(texts.eightBit.begin(), texts.eightBit.end(), U"Quay side"), texts.eightBit.end());
  EXPECT_EQ(std::find(texts.eightBit.begin(), texts.eightBit.end(), U"Shallow"), texts.eightBit.end());
  EXPECT_NE(std::find(texts.sixteenBit.begin(), texts.sixteenBit.end(), U"Num\u00E9ro"), texts.sixteenBit.end());

  testutil::ScopedCwd cwd(work);
  testutil::Outcome o = testutil::CaptureRun([] {
    ReadLinearTree("EUR12345.16HFT");
    ReadLinearTree3("EUR12345.HFT");
  });
  ASSERT_FALSE(o.exited()) << o.out;
  for (int kind : {0, 1}) {
    const HuffmanLinearTree& t = LinearTreeTable(kind);
    std::vector<std::pair<uint32_t, int>> codes;
    for (const auto& n : t.nodes) codes.push_back({n.code, n.bitCount});
    ExpectPrefixFree(codes);
    // The Huffman table holds the same records, counted, in code order.
    std::string hft = ReadAll(kind == 0 ? "EUR12345.HFT" : "EUR12345.16HFT");
    ASSERT_GE(hft.size(), 4u);
    uint32_t count = static_cast<uint8_t>(hft[0]) | static_cast<uint8_t>(hft[1]) << 8 |
                     static_cast<uint8_t>(hft[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(hft[3])) << 24;
    EXPECT_EQ(count, t.nodes.size());
    EXPECT_EQ(hft.size() - 4, ReadAll(kind == 0 ? "EUR12345.HFX" : "EUR12345.16HFX").size());
    // Every word of every text of the table: its own code, or a code for
    // each character and for the end character 0.
    const uint32_t zero[] = {0};
    ASSERT_NE(FindTreeNode(kind, UnicodeString(zero, 1)), nullptr);
    for (const auto& text : kind == 0 ? texts.eightBit : texts.sixteenBit) {
      std::vector<uint32_t> cps(text.begin(), text.end());
      UnicodeString s(cps.data(), cps.size());
      UpperCaseCodes(s);
      for (const auto& word : s.Split(" -")) {
        if (word->Length() > 1 && FindTreeNode(kind, *word)) continue;
        for (size_t i = 0; i < word->Length(); ++i) {
          const uint32_t one[] = {word->At(i)};
          EXPECT_NE(FindTreeNode(kind, UnicodeString(one, 1)), nullptr) << word->At(i);
        }
      }
    }
  }
  // A frequent word of the 8-bit texts is in the table as a word.
  const uint32_t raster[] = {'R', 'A', 'S', 'T', 'E', 'R'};
  EXPECT_NE(FindTreeNode(0, UnicodeString(raster, 6)), nullptr);
}

TEST(LoadStandIn, MissingListNameIsRefused) {
  LoadOptions o;
  EXPECT_FALSE(ParseLoadArguments({"/PROD:PLENA"}, o));
  plat::ProcessResult r = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/Load.exe", "");
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
