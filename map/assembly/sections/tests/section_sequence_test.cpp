// The section sequence: level table, font table and Huffman tables on their
// own, and the whole sequence read back through the envelope reader.
#include "map/core/tests/cartridge_so_far.h"
#include "map/assembly/sections/section_sequence.h"

#include <gtest/gtest.h>

#include "map/core/cartridge_file.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/core/run_settings.h"
#include "map/core/tests/readers/envelope_reader.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/small_helpers.h"
#include "map/chartdata/tests/huffman_fixture.h"
#include "map/assembly/objects/object_conversion.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteAll;

// The trailer that every failure case here expects after its own message, so each expected output
// is written as message + kFatal.
const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// Spells v as four little-endian bytes, lowest first: Le32(10) gives 0x0A 0x00 0x00 0x00. It is
// used to build the length prefixes the font table writes.
std::string Le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// The class lookup handed to the display dictionary reader. It answers 65535 for every name.
uint16_t NoClass(const std::string&) { return 65535; }

// PortLine puts each port number at this column of its line.
constexpr size_t kPortTestNumberAt = 152;

// Every test starts and ends with cleared cartridge output, conversion state, dictionaries and
// languages, and with an empty display dictionary loaded. This keeps one test's global state from
// reaching the next. The base name EUR12345 gives the names the writers open and produce:
// EUR12345.HFT, EUR12345.16HFT and EUR12345.C04.
class Sequence : public testing::Test {
 protected:
  void SetUp() override {
    ResetCartridgeOutput();
    Cartridge.fileName = "EUR12345.C04";
    Cartridge.description = "TEST";
    Cartridge.contentLetters = "t";
    Settings.BaseName = "EUR12345";
    Settings.DictionaryFolder = dir.path();
    ResetConversion();
    ClearDataDictionary();
    ClearKr52Dictionaries();
    ClearLibraryStrings();
    ClearLanguages();
    // Loading a display dictionary with no classes drops any fonts an earlier test listed.
    Display("NumberOfClasses:0\n");
  }
  void TearDown() override {
    ResetCartridgeOutput();
    ClearDataDictionary();
    ClearKr52Dictionaries();
    ClearLibraryStrings();
    ClearLanguages();
    ResetConversion();
    Display("NumberOfClasses:0\n");
  }
  // Writes the text as G.tmp and loads it through the display dictionary reader under capture. If
  // the reader exits, the test fails and shows the reader's output.
  void Display(const std::string& gtmp) {
    WriteAll(dir / "G.tmp", gtmp);
    testutil::Outcome o = testutil::CaptureRun([&] { ReadDisplayDictionaryFile(dir / "G.tmp", dir.path(), NoClass); });
    ASSERT_FALSE(o.exited()) << o.out;
  }
  // A display dictionary whose vector symbols name these fonts.
  void DisplayFonts(const std::vector<std::string>& fonts) {
    WriteAll(dir / "FONT_CODES.txt", "");
    // Builds one class C with one VECTORSYMBOLS geometry per font. For example, {"Marine",
    // "Roads"} gives NumOfGeometries:2 and two symbol lines.
    std::string g = "NumberOfClasses:1\nC\n\tNumOfGeometries:" + std::to_string(fonts.size()) + "\n";
    for (const std::string& f : fonts) g += "\tVECTORSYMBOLS|1|" + f + "|0\n";
    Display(g);
  }
  template <class F>
  testutil::Outcome Write(F&& writer, std::string& section) {
    testutil::ScopedCwd cwd(dir.path());
    testutil::Outcome o = testutil::CaptureRun([&] {
      CreateCartridgeFile();
      writer();
      CloseCartridgeFile();
    });
    // Only a run that did not exit fills section, with everything after the header. After a fatal
    // exit, section keeps its old value.
    if (!o.exited()) section = CartridgeSoFar().substr(kCartridgeHeaderSize);
    return o;
  }
  TempDir dir;
};

TEST_F(Sequence, LevelTableIsAnEmptyCount) {
  std::string s;
  testutil::Outcome o = Write(WriteLevelTable, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // With no levels met, the level table is just its two-byte count of zero.
  EXPECT_EQ(s, std::string(2, '\0'));
}

TEST_F(Sequence, FontTableStoresEachListedFont) {
  DisplayFonts({"Marine", "Roads"});
  WriteAll(dir / "f/one.ttf", "ONE");
  WriteAll(dir / "f/two.ttf", std::string("T\0O", 3));
  // The backslash paths in the list open f/one.ttf and f/two.ttf. Each name is matched to the
  // display dictionary's font without regard to case, but it is stored as the list spells it
  // ("marine", "ROADS").
  WriteAll(dir / "fonts.txt", "NumOfFonts:2\nf\\one.ttf|marine\nf\\two.ttf|ROADS\n");
  std::string s;
  testutil::Outcome o = Write(WriteFontTable, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // Layout: a count byte, then for each font a 32-bit length, the name, a NUL and the file bytes.
  // "marine" gives 6 + 1 + 3 = 10 = Le32(7 + 3).
  EXPECT_EQ(s, std::string("\x02") + Le32(7 + 3) + std::string("marine\0ONE", 10) + Le32(6 + 3) +
                   std::string("ROADS\0T\0O", 9));
  // The font table is the first section written here, so it starts right after the header.
  EXPECT_EQ(Cartridge.sectionOffsets[static_cast<size_t>(CartridgeSlot::Fonts)], kCartridgeHeaderSize);
}

TEST_F(Sequence, FontTableEndsEarlyAtABlankLineKeepingTheDeclaredCount) {
  DisplayFonts({"Marine"});
  WriteAll(dir / "one.ttf", "1");
  WriteAll(dir / "fonts.txt", "NumOfFonts:3\r\none.ttf|Marine\r\n\r\nnever.ttf|Never\r\n");
  std::string s;
  testutil::Outcome o = Write(WriteFontTable, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // The blank line stops the list after one entry, yet the count byte keeps the declared 3. The
  // length 8 is 6 for "Marine", 1 for the NUL and 1 for the file's byte.
  EXPECT_EQ(s, std::string("\x03") + Le32(8) + std::string("Marine\0" "1", 8));
}

TEST_F(Sequence, FontTableFailures) {
  struct Case {
    const char* name;
    const char* fontsTxt;  // nullptr: no fonts.txt
    std::string message;
  };
  // Each case exits with code 1. The last case lists a font the display dictionary does not name,
  // leaving Marine unstored.
  const Case cases[] = {
      {"no list", nullptr, "Error: Can not open fonts.txt file\n"},
      {"wrong keyword", "NumFonts:1\none.ttf|Marine\n", "Error: Expected KeyWord NumOfFont\n"},
      {"missing file", "NumOfFonts:1\nnone.ttf|Marine\n", "Error: Can not open none.ttf file\n"},
      {"font not stored", "NumOfFonts:1\none.ttf|Other\n",
       "Error: WARNING: Marine font, found in dispdic file, not stored in the cartridge\n"},
  };
  DisplayFonts({"Marine"});
  WriteAll(dir / "one.ttf", "1");
  for (const Case& c : cases) {
    // The "no list" case needs fonts.txt gone. Each later case writes its own.
    std::filesystem::remove(dir / "fonts.txt");
    if (c.fontsTxt) WriteAll(dir / "fonts.txt", c.fontsTxt);
    std::string s;
    testutil::Outcome o = Write(WriteFontTable, s);
    EXPECT_EQ(o.exitCode, 1) << c.name;
    EXPECT_EQ(o.out, c.message + kFatal) << c.name;
    // Clears the output of the run that exited, so the next CreateCartridgeFile starts afresh.
    ResetCartridgeOutput();
  }
}

TEST_F(Sequence, HuffmanTablesAreCopiedWhole) {
  // 70001 bytes (byte i is i * 7 modulo 256), more than 16 bits can count. The Huffman16 offset at
  // header + 70001 shows the first table's length was not cut short.
  std::string eight(70001, '\0');
  for (size_t i = 0; i < eight.size(); ++i) eight[i] = static_cast<char>(i * 7);
  WriteAll(dir / "EUR12345.HFT", eight);
  WriteAll(dir / "EUR12345.16HFT", "sixteen");
  std::string s;
  testutil::Outcome o = Write(WriteHuffmanTables, s);
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(s, eight + "sixteen");
  EXPECT_EQ(Cartridge.sectionOffsets[static_cast<size_t>(CartridgeSlot::Huffman8)], kCartridgeHeaderSize);
  EXPECT_EQ(Cartridge.sectionOffsets[static_cast<size_t>(CartridgeSlot::Huffman16)], kCartridgeHeaderSize + 70001);
}

TEST_F(Sequence, HuffmanTableMissing) {
  std::string s;
  testutil::Outcome o = Write(WriteHuffmanTables, s);
  EXPECT_EQ(o.exitCode, 1);
  // The two missing-file messages differ in wording. The first comes from the absent .HFT, the
  // second from the absent .16HFT once .HFT exists.
  EXPECT_EQ(o.out, "ERROR: can not open HUFFMAN dictionary file\n" + kFatal);
  ResetCartridgeOutput();
  WriteAll(dir / "EUR12345.HFT", "8");
  o = Write(WriteHuffmanTables, s);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Can not open HUFFMAN dictionary file\n" + kFatal);
}

// A table that opens but cannot be read (here a folder of its name) ends the
// run instead of leaving the section short.
TEST_F(Sequence, HuffmanTableThatCannotBeReadEndsTheRun) {
  WriteAll(dir / "EUR12345.HFT", "eight");
  std::filesystem::create_directories(dir / "EUR12345.16HFT");
  std::string s;
  testutil::Outcome o = Write(WriteHuffmanTables, s);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "ERROR: can not read EUR12345.16HFT: a read failed or ended before the end of the file\n" + kFatal);
}

TEST_F(Sequence, WholeSequenceGivesACartridgeTheEnvelopeReaderAccepts) {
  // Loads an 8-bit Huffman table with the codes below and a 16-bit table with a single code. The
  // language dictionary section is written through these tables.
  hufftest::LoadTables(dir,
                       {{"E", "00"}, {"N", "01"}, {"G", "100"}, {"L", "101"}, {"I", "110"}, {"S", "1110"},
                        {"H", "11110"}, {"", "11111"}},
                       {{"", "1"}});
  AddLanguage("<EN>");
  SetLanguageInfo("<EN>", UnicodeString("English"), "ENG", 1);
  DisplayFonts({"Marine"});
  WriteAll(dir / "one.ttf", "1");
  WriteAll(dir / "fonts.txt", "NumOfFonts:1\none.ttf|Marine\n");
  WriteAll(dir / "EUR12345.HFT", "eight");
  WriteAll(dir / "EUR12345.16HFT", "sixteen");
  WriteAll(dir / "AclParam.txt", "A=1,B=1,C=1,D=1\n");
  WriteAll(dir / "msors.txt", "");  // the chart loop met no level
  // Loads the royalty section under capture; its output is not checked.
  testutil::CaptureRun([] { ReadRoyaltySection("EUR12345.ROY"); });

  // Anticlutter changes only one progress line and whether the anticlutter section exists (4
  // bytes, or a start of 0).
  for (bool anticlutter : {false, true}) {
    ResetCartridgeOutput();
    Conversion().anticlutterPresent = anticlutter;
    testutil::ScopedCwd cwd(dir.path());
    // The global cartridge writer, not the testutil::WriteAll brought in by the using declaration.
    testutil::Outcome o = testutil::CaptureRun([] { ::WriteAll(); });
    ASSERT_FALSE(o.exited()) << o.out;
    std::string file = testutil::ReadAll(dir / "EUR12345.C04");
    EXPECT_EQ(o.out, std::string("Writing Language dictionary...\n"
                                 "Writing database...\n"
                                 "Preparing graph elements...\n"
                                 "Moving chains in correct cells...\n"
                                 "Writing chains...\n"
                                 "Calculating pointers...\n"
                                 "Setting start index...End...\n"
                                 "Processing cells size...\n\nEnd...\n"
                                 "Processing graph struct...\n\nEnd...\n"
                                 "Writing graph nodes...\n\nEnd...\n"
                                 "Freeing graph structure...\n"
                                 "Freeing Cell F Vect Element...\n"
                                 "Generating all bounding polygons...\n"
                                 "Writing levels...\n"
                                 "Preparing multi elements ...\n"
                                 "Writing zones...\n"
                                 "Writing cells...\n"
                                 "Writing elements...\n"
                                 "Writing display dictionary...\n"
                                 "Writing data dictionary...\n"
                                 "\n\nLibrary Strings \n\n\n\nGreatenes List\n\nAdded greatenesses\n") +
                         (anticlutter ? "Writing anticlutter dictionary...\n" : "") +
                         "Writing royalties...\n"
                         "Writing generic nearest extension...\n"
                         "Writing extensions...\n"
                         "Writing left overs...\n"
                         "Writing checksum...\n"
                         "WriteChecksum: len is " +
                         std::to_string(file.size()) + "\n");

    envelope::Envelope e = envelope::Read(dir / "EUR12345.C04");
    EXPECT_TRUE(e.problems.empty()) << e.problems.front();
    // The sections in their order, each starting where the one before it ends.
    const std::vector<std::pair<std::string, uint32_t>> order = {
        {"level table", 2},
        {"fonts", 1 + 4 + 7 + 1},
        {"huffman 8", 5},
        {"huffman 16", 7},
        // No cell slots: the slot count, the record bytes and the road
        // graph block's three counts.
        {"database", 2 + 4 + 12},
        {"chains", 4},  // the byte count 0: no cell
        // u32 0, the start value, an empty area table and its length.
        {"start index", 4 + 2 + 4 + 4},
        {"levels", 0},
        // Slots, one class (name, count, an empty vector-symbol record), an
        // empty index and an empty order list.
        {"display dictionary", 12 + 2 + 21 + 1 + 7 + 2 + 2},
        {"data dictionary", 20 + 3},
        {"anticlutter", anticlutter ? 4u : 0u},
        {"royalties", 2},
        {"nearest extension", 1311},
    };
    // The walk starts at the level table and adds each section's size in turn.
    uint32_t at = e.SectionStart("level table");
    // The language dictionary's names come first; its table is recorded.
    EXPECT_GT(at, e.SectionStart("language dictionary"));
    // The language dictionary takes 1 + 7 bytes before the level table.
    EXPECT_EQ(e.SectionStart("language dictionary") + 1 + 7, at);
    for (const auto& [name, size] : order) {
      // An absent anticlutter section reports a start of 0 and adds no bytes, so the royalties
      // follow the data dictionary directly.
      if (name == "anticlutter" && !anticlutter) {
        EXPECT_EQ(e.SectionStart(name), 0u);
        continue;
      }
      EXPECT_EQ(e.SectionStart(name), at) << name;
      at += size;
    }
    // The summed sizes reach the end of the file, so in this run nothing is written after the
    // nearest extension.
    EXPECT_EQ(at, file.size());
    // Sections these inputs do not produce report a start of 0.
    for (const char* absent : {"pictures", "code table", "port index", "tide-port index", "code table 2"})
      EXPECT_EQ(e.SectionStart(absent), 0u) << absent;
  }
}

}  // namespace

namespace {

// Builds 152 'x' bytes, then the number and ",tail", padded with spaces to 164 bytes. For example,
// "123456,tail" ends at byte 163.
std::string PortLine(const std::string& number) {
  std::string line(kPortTestNumberAt, 'x');
  line += number + ",tail";
  line.resize(164, ' ');
  return line + "\r\n";  // 166 bytes with the line end
}

TEST_F(Sequence, PortIndexesTakeTheNumberOfEachLine) {
  // The trailing "short tail" is not a whole line and yields no entry, so the count is 2.
  WriteAll(dir / "PPortIndexSortedFiltered.txt", PortLine("123456") + PortLine("7") + "short tail");
  WriteAll(dir / "ORearIndexSortedFiltered.txt", "");
  std::string s;
  testutil::Outcome o = Write(WritePortIndexes, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // Two whole lines: count 2, 123456 (0x01E240) and 7; then the empty index.
  EXPECT_EQ(s, std::string("\x02\x00\x00\x40\xE2\x01\x07\x00\x00", 9) + std::string(3, '\0'));
  // The two low bytes at these header positions give each index's start. The rear index follows
  // the port index's 9 bytes: a 3-byte count and two 3-byte numbers.
  EXPECT_EQ(Cartridge.header[0x103] | Cartridge.header[0x104] << 8, kCartridgeHeaderSize);
  EXPECT_EQ(Cartridge.header[0x107] | Cartridge.header[0x108] << 8, kCartridgeHeaderSize + 9);
  ResetCartridgeOutput();
  // A missing rear index file ends the run even though the port file is present.
  std::filesystem::remove(dir / "ORearIndexSortedFiltered.txt");
  o = Write(WritePortIndexes, s);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Error: Can not open ORearIndexSortedFiltered.txt file\n" + kFatal);
}

}  // namespace
