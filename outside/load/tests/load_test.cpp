// The Load.exe stand-in: length-limited prefix codes, and its tables read
// back by Map's linear-tree reader, covering every text Map's loaders read
// from the dictionaries of a run.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "huffman_tables.h"
#include "load_texts.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/linear_tree.h"
#include "map/chartdata/small_helpers.h"
#include "map/chartdata/upper.h"
#include "map/core/tests/io_fault.h"
#include "platform/process.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

std::u32string Text(const MLString& s) {
  const UnicodeString* t = s.Entries().empty() ? nullptr : s.Entries()[0].text.get();
  std::u32string out;
  if (!t) return out;
  for (uint32_t c : t->Elements()) {
    if (c == 0) break;
    out += static_cast<char32_t>(c);
  }
  return out;
}

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

// No code is a prefix of another, and the lengths fill the code space.
void ExpectPrefixFree(const std::vector<std::pair<uint32_t, int>>& codes) {
  double kraft = 0;
  for (const auto& [code, bits] : codes) {
    ASSERT_GE(bits, 1);
    ASSERT_LE(bits, kMaxCodeBits);
    if (bits < 32) { ASSERT_LT(code, 1ull << bits); }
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

// UTF-16 files as the dictionaries may come (mark, CR LF line ends).
std::string Utf16LE(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    if (c == u'\n') out += std::string("\r\0", 2);
    out += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  }
  return out;
}
std::string Utf16BE(const std::u16string& text) {
  std::string out = "\xFE\xFF";
  for (char16_t c : text) out += std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return out;
}

// A dictionary folder whose texts hold characters above 255 in every kind of
// file Map takes texts from, fields that Map's parser reads past empty
// pieces, and a LOCAL object file in the working folder, as Map reads it.
class StandInRun : public testing::Test {
 protected:
  void SetUp() override {
    Write("dat1/Languages.Dic", "<EN>|English|ENG|1\n<IT>|Italiano|ITA|0\n");
    Write("dat1/ENG/KR52Strings.ENG.dic", "LIB|1|0|Number\nLIB|0|0|Number\nLIB|0|9|NoUnit\nLIB|0|3|KiloNewton\n");
    Write("dat1/ITA/KR52Strings.ITA.dic", Utf16LE(u"L|1|0|Num\u00e9ro\n"));
    Write("dat1/ENG/kr52hins.ENG.dic", Utf16LE(u"PLENA|TILE|Raster tile \u0394elta\nMARE|QUAY|Quay \u0398\n"));
    Write("dat1/kr52hins.ROM", Utf16BE(u"PLENA|ZOOM|Raster picture\nMARE|HNT002|Quay side\nPLENA||GAP|Gap \u0101fter\n"));
    Write("dat1/kr52attr.rom",
          "NumOfAttributes:2\n"
          "PLENA|RSTQLT|eLIST|etNONE|2|AS_IS|2|0|Number|NoUnit|NoUnit|Raster quality\n\tLow\n\tHigh\n\t>>>END<<<\n"
          "MARE|DEPTHS|eINT|etNONE|8|AS_IS|0|0|Number|Number|Number|Sounding\n\tShallow\n\t>>>END<<<\n");
    Write("dat1/ENG/kr52attr.ENG.dic",
          Utf16LE(u"EN|0|PLENA|PICREP|eLIST|etNONE|8|AS_IS|4|0|Number|NoUnit|NoUnit|Picture \u03a9\n"
                  u"EN|0|\t\u0100bove\n\tPlain \u0107\n\t>>>END<<<\n"));
    Write("dat1/kr52obj.rom",
          Utf16BE(u"PLENA|PICPNT|FALSE|Raster tile picture|PICREP\nPLENA|CELLFR|3|7|Fr\u0101me|CSCALE\n"
                  u"PLENA|FRMARE|0|Zer\u014d kind|CSCALE\nMARE|DEPARE|FALSE|Depth area\n"));
    Write("ext/RealKR52Obj.ENG.dic",
          Utf16LE(u"NumOfObjects:2\nEN|0|PICPNT|FALSE|Raster \u0416 picture|PICREP\nEN|0|CELLFR|0|Frame \u0418|CSCALE\n"));
    Write("tiles/N453000_E0091500.JPG", "x");
    Write("tiles/N453000_E0091600.JPG", "x");
    work = dir / "ext";
    params = "EUR12345.LST blob \"" + dir.path() + "/dat1\" 2 1 /NoML /NoMC /PROD:PLENA  /qv40dicpath:\"" +
             dir.path() + "/dat2\" /REL:233 /txtdscPath:.\\ \"" + dir.path() + "/tiles/*.jpg\" F";
  }
  void Write(const std::string& name, const std::string& bytes) { WriteAll(dir / name, bytes); }
  void RunStandIn() {
    testutil::ScopedCwd cwd(work);
    plat::ProcessResult r = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/Load.exe", params);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
  }
  TempDir dir;
  std::string work, params;
};

// Map's own loaders read the run's dictionaries and its coders compress every
// text they hold with the stand-in's tables, as the cartridge writer does: a
// text with a character the tables lack would end the run.
TEST_F(StandInRun, TablesCodeEveryTextMapLoads) {
  RunStandIn();
  for (const char* ext : {".HFX", ".16HFX", ".HFT", ".16HFT", ".ROY"})
    EXPECT_TRUE(std::filesystem::exists(work + "/EUR12345" + ext)) << ext;
  EXPECT_EQ(ReadAll(work + "/EUR12345.ROY"), "");

  testutil::ScopedCwd cwd(work);
  ClearLanguages();
  ClearKr52Dictionaries();
  ClearDataDictionary();
  ClearLibraryStrings();
  SetNoMultiComplex(true);
  SetUpperTable(0);
  size_t texts = 0;
  std::vector<uint8_t> buffer(kMLBufferBytes);
  auto compress = [&](MLString& s) {
    if (s.Empty()) return;
    uint32_t position = 0;
    WriteUnicodeMLHFString(s, buffer.data(), position, kMLBufferBytes * 8);
    ++texts;
  };
  testutil::Outcome o = testutil::CaptureRun([&] {
    LoadLanguages("EUR12345", dir.path() + "/dat1");
    ReadLinearTree("EUR12345.16HFT");
    ReadLinearTree3("EUR12345.HFT");
    LoadDictionaries(dir.path() + "/dat1");
    for (const Language& l : Languages()) {
      UnicodeString name = l.name;
      uint32_t position = 0;
      HuffmanCompressUnicodeSentence(l.flag == 1 ? 0 : 1, name, buffer.data(), position, kMLBufferBytes * 8);
      ++texts;
    }
    for (uint32_t group : {0u, 1u, 2u, 39u, 41u, 42u, 43u})
      for (MLString& s : LibraryStringList(group)->slots) compress(s);
    for (HintList* list : {&RomHints(), &LocalHints()})
      for (HintEntry& h : list->entries) compress(h.text);
    for (AttributeText& t : DataDictionary().attributeTexts) {
      compress(t.name);
      for (AttributeValue& v : t.values) compress(v.text);
    }
    for (ObjectText& t : DataDictionary().objectTexts) compress(t.name);
  });
  ASSERT_FALSE(o.exited()) << o.out;
  // The texts were there to be compressed: the LOCAL objects of the working
  // folder among them, named past a bit-pointer kind of "0".
  const DataDictionaryTables& d = DataDictionary();
  ASSERT_EQ(d.objectTexts.size(), 5u);
  EXPECT_EQ(Text(d.objectTexts[3].name), U"Raster \u0416 picture");
  EXPECT_EQ(Text(d.objectTexts[4].name), U"Frame \u0418");
  EXPECT_EQ(Text(d.objectTexts[2].name), U"Zer\u014d kind");
  EXPECT_EQ(Text(RomHints().entries.at(1).text), U"Gap \u0101fter");
  // The language name, four library strings, three hints, two attributes
  // with two values each, five objects.
  EXPECT_EQ(texts, 1u + 4u + 3u + 6u + 5u);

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
  }
  // A frequent word of the 8-bit texts is in the table as a word.
  const uint32_t raster[] = {'R', 'A', 'S', 'T', 'E', 'R'};
  EXPECT_NE(FindTreeNode(0, UnicodeString(raster, 6)), nullptr);
}

// The stand-in counts the texts of the production type only, sorted by
// language into the two tables.
// Under a file size limit smaller than its tables, the stand-in's writes
// fail as on a full disk: it says so and ends with 1 by itself, never by
// SIGXFSZ (left at its default action here, it would end it with 153).
TEST_F(StandInRun, AFileSizeLimitFailsItsWritesInsteadOfEndingIt) {
  testutil::ScopedCwd cwd(work);
  std::vector<std::string> argv = plat::SplitCommandLine(params);
  argv.insert(argv.begin(), std::string(NAVIMBRA_BIN) + "/Load.exe");
  EXPECT_EQ(testutil::RunWithFileLimit(8, argv), 1);
}

// A read that fails (EIO) or ends before the end of its file ends the
// stand-in with 1, naming the file, before it writes a table: it never reads
// on for ever after a failed read, nor leaves tables that lack the file's
// texts. Rows for each reader it reads through (8-bit text, UTF-16LE,
// UTF-16BE), a failed read and a file cut short for each.
TEST_F(StandInRun, AReadThatFailsEndsItWithoutTables) {
  struct Case {
    const char* file;
    const char* fault;
  } cases[] = {
      {"Languages.Dic", "eio:20"},       {"kr52attr.rom", "end:60"},   {"RealKR52Obj.ENG.dic", "eio:30"},
      {"KR52Strings.ITA.dic", "end:10"}, {"kr52hins.ROM", "eio:10"}, {"kr52obj.rom", "end:40"},
  };
  const char* const tables[] = {".HFX", ".16HFX", ".HFT", ".16HFT", ".ROY"};
  for (const Case& c : cases) {
    const std::string trace = std::string(c.file) + " " + c.fault;
    for (const char* ext : tables) std::filesystem::remove(work + "/EUR12345" + ext);
    std::string command = "cd '" + work + "' && " + iofault::kCpuBound + iofault::Words(c.file, c.fault, "Load.exe") +
                          "'" + NAVIMBRA_BIN + "/Load.exe'";
    for (const std::string& a : plat::SplitCommandLine(params)) command += " '" + a + "'";
    const iofault::Outcome o = iofault::Run(command);
    EXPECT_EQ(o.code, 1) << trace << "\n" << o.out;
    const size_t at = o.out.find("Load.exe: can not read ");
    EXPECT_NE(at, std::string::npos) << trace << "\n" << o.out;
    if (at != std::string::npos) { EXPECT_NE(o.out.find(c.file, at), std::string::npos) << trace << "\n" << o.out; }
    for (const char* ext : tables)
      EXPECT_FALSE(std::filesystem::exists(work + "/EUR12345" + ext)) << trace << ": " << ext;
  }
}

TEST_F(StandInRun, CollectsTheTextsOfTheProductionByTable) {
  LoadOptions options;
  ASSERT_TRUE(ParseLoadArguments(plat::SplitCommandLine(params), options));
  LoadTexts texts;
  {
    testutil::ScopedCwd cwd(work);
    texts = CollectTexts(options);
  }
  auto has = [](const std::vector<std::u32string>& list, const std::u32string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  };
  struct Case {
    std::u32string text;
    bool eightBit, sixteenBit;
  } cases[] = {
      {U"Raster quality", true, false},      {U"High", true, false},
      {U"Multimedia001", true, false},       {U"\u0100bove", true, false},
      {U"Raster \u0416 picture", true, false}, {U"Frame \u0418", true, false},
      {U"Gap \u0101fter", true, false},      {U"Num\u00e9ro", false, true},
      {U"Italiano", false, true},            {U"Quay side", false, false},
      {U"Shallow", false, false},            {U"Quay \u0398", false, false},
      {U"Depth area", false, false},         {U"CSCALE", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(has(texts.eightBit, c.text), c.eightBit) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(has(texts.sixteenBit, c.text), c.sixteenBit) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(LoadStandIn, MissingListNameIsRefused) {
  LoadOptions o;
  EXPECT_FALSE(ParseLoadArguments({"/PROD:PLENA"}, o));
  plat::ProcessResult r = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/Load.exe", "");
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace
