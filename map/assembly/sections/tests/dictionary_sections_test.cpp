// The dictionary-side sections of the cartridge: display dictionary, data
// dictionary, anticlutter parameters, nearest extension, royalties and the
// object code lists, each written into a real cartridge file and read back,
// and all of them together through the envelope reader.
#include "map/core/tests/cartridge_so_far.h"
#include "map/assembly/objects/class_usage.h"
#include "map/assembly/sections/dictionary_sections.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "map/core/cartridge_file.h"
#include "map/core/run_settings.h"
#include "map/core/tests/readers/envelope_reader.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/small_helpers.h"
#include "map/chartdata/tests/huffman_fixture.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteAll;

const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// Writes the low 16 bits little-endian, e.g. 517 (0x0205) gives the bytes 05 02; Le32 puts the low
// half first, so Le32(0x80000000) gives 00 00 00 80.
std::string Le16(uint32_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }
// Reads four bytes little-endian starting at the given position, going from the highest byte down
// so each earlier shift moves it up. The bytes from there to there plus 3 must be inside the
// string.
uint32_t U32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}
uint16_t U16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// Maps an acronym to its code after upper-casing it, so "picpnt" and "PICPNT" both give 423. Any
// acronym not in the table, such as "nothing", gives 65535. The display reader gets this function,
// so the index codes checked later (81, 217, 423, 65535) come from here.
uint16_t Lookup(const std::string& acronym) {
  static const std::map<std::string, uint16_t> codes = {{"PICPNT", 423}, {"FRMARE", 81}, {"CELLFR", 217}};
  std::string up;
  for (char c : acronym) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = codes.find(up);
  return it == codes.end() ? 65535 : it->second;
}

// Each test starts from empty cartridge output, dictionaries, library strings, class usage and
// multi flags. The cartridge is named T.C04 and the dictionary folder is a fresh temporary
// directory that Write also makes current.
class Sections : public testing::Test {
 protected:
  void SetUp() override {
    ResetCartridgeOutput();
    // Finish reads back dir / "T.C04", so this name and that path must match.
    Cartridge.fileName = "T.C04";
    Cartridge.description = "TEST";
    Cartridge.contentLetters = "t";
    ClearDataDictionary();
    ClearKr52Dictionaries();
    ClearLibraryStrings();
    ClearClassUsage();
    ClearClassMultiFlags();
    Settings.DictionaryFolder = dir.path();
  }
  void TearDown() override {
    ResetCartridgeOutput();
    ClearDataDictionary();
    ClearKr52Dictionaries();
    ClearLibraryStrings();
    ClearClassUsage();
    ClearClassMultiFlags();
    // Leaves the display dictionary empty for the next test.
    WriteAll(dir / "G.tmp", "NumberOfClasses:0\n");
    // Runs through CaptureRun so that an exit or printout from the reader cannot end the test
    // binary.
    testutil::CaptureRun([&] { ReadDisplayDictionaryFile(dir / "G.tmp", dir.path(), Lookup); });
  }
  // Runs the writer in a fresh cartridge (closed, not patched); the bytes
  // after the header.
  template <class F>
  testutil::Outcome Write(F&& writer, std::string& section) {
    // The cartridge file is created in the current directory, so this keeps it, and any file the
    // writer opens, inside the temporary directory.
    testutil::ScopedCwd cwd(dir.path());
    // CaptureRun turns a run-ending error into an Outcome with exited() and exitCode. The create,
    // write and close order is needed because the writer appends to the open cartridge.
    testutil::Outcome o = testutil::CaptureRun([&] {
      CreateCartridgeFile();
      writer();
      CloseCartridgeFile();
    });
    // Offsets inside the section are counted from its first byte; absolute file offsets add
    // kCartridgeHeaderSize. The section stays untouched if the run ended.
    if (!o.exited()) section = CartridgeSoFar().substr(kCartridgeHeaderSize);
    return o;
  }
  // The whole file after the patch pass and the checksum.
  std::string Finish() {
    // This must come after Write has closed the file. WriteLeftOvers fills the placeholder slots
    // the writers left, and only then is the checksum taken over the patched bytes.
    testutil::ScopedCwd cwd(dir.path());
    testutil::Outcome o = testutil::CaptureRun([] {
      WriteLeftOvers();
      WriteChecksum();
    });
    EXPECT_FALSE(o.exited()) << o.out;
    return testutil::ReadAll(dir / "T.C04");
  }
  void ReadDisplay(const std::string& gtmp) {
    WriteAll(dir / "G.tmp", gtmp);
    testutil::Outcome o = testutil::CaptureRun([&] { ReadDisplayDictionaryFile(dir / "G.tmp", dir.path(), Lookup); });
    ASSERT_FALSE(o.exited()) << o.out;
  }
  void ReadOrder(const std::string& text) {
    WriteAll(dir / "8.tmp", text);
    testutil::Outcome o = testutil::CaptureRun([&] { ReadOrderDictionaryFile(dir / "8.tmp"); });
    ASSERT_FALSE(o.exited()) << o.out;
  }
  TempDir dir;
};

// ---- Display dictionary ----

TEST_F(Sections, DisplayDictionaryWithoutClassesIsThreeZeroSlotsAndTheOrderList) {
  // An empty class count plus an order list given as 30 then 10.
  ReadDisplay("NumberOfClasses:0\n");
  ReadOrder("NumOfEntries:2\n30\n10\n");
  std::string s;
  testutil::Outcome o = Write(WriteDisplayDictionary, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // The three 4-byte slots are all zero, then the count 2 and the codes in ascending order, 10
  // before 30, though the file listed 30 first.
  EXPECT_EQ(s, std::string(12, '\0') + Le16(2) + Le16(10) + Le16(30));

  std::string file = Finish();
  envelope::Envelope e = envelope::Read(dir / "T.C04");
  EXPECT_TRUE(e.problems.empty()) << e.problems.front();
  EXPECT_EQ(e.SectionStart("display dictionary"), kCartridgeHeaderSize);
  // The patch pass fills the index slot (none: 0) and the order list slot.
  EXPECT_EQ(U32(file, kCartridgeHeaderSize + 4), 0u);
  // The order list begins right after the three slots, at the section start plus 12.
  EXPECT_EQ(U32(file, kCartridgeHeaderSize + 8), kCartridgeHeaderSize + 12);
}

TEST_F(Sections, DisplayDictionaryClassesIconsAndSortedIndex) {
  // Font names, one per line, for the vector symbol geometry, which names "Marine Symbols".
  WriteAll(dir / "FONT_CODES.txt", "Alpha\nMarine Symbols\n");
  ReadDisplay(
      "NumberOfClasses:2\n"
      "A_VERY_LONG_CLASS_NAME_OF_29_\n"
      "\tCELLFR:FRMARE\n"
      "\tNumOfGeometries:2\n"
      "\tPOINT|dark_red|white\n"
      "\tICON|12|8|2|263|9\n"
      "\tMASK\n"
      "\t01,02,03,04,05,06,07,08,09,0A,0B,0C,0D,0E,0F,10\n"
      "\tPATTERN\n"
      "\t20|21|22|23|24|25|26|27|28|29|2A|2B|2C|2D|2E|2F\n"
      "\t30|31|32|33|34|35|36|37|38|39|3A|3B|3C|3D|3E|3F\n"
      "\tTEXT|light_gray|dark_blue|transp|transp\n"
      "B\n"
      "\tPICPNT:nothing\n"
      "\tFRMARE:CELLFR\n"
      "\tNumOfGeometries:1\n"
      "\tVECTORSYMBOLS|258|Marine Symbols|1|5|dark_red|100|200\n");
  // Both classes were read and the first geometry of the first class kept its icon.
  ASSERT_EQ(DisplayClasses().size(), 2u);
  ASSERT_TRUE(DisplayClasses()[0].geometries[0].icon.has_value());
  ReadOrder("NumOfEntries:1\n7\n");
  std::string s;
  testutil::Outcome o = Write(WriteDisplayDictionary, s);
  ASSERT_FALSE(o.exited()) << o.out;

  const uint32_t start = kCartridgeHeaderSize;
  // The first slot points just past the slots, where the class count sits. The index and order
  // slots are 0 until the patch pass.
  std::string expected = Le32(start + 12) + Le32(0) + Le32(0) + Le16(2);
  const uint32_t classA = start + static_cast<uint32_t>(expected.size());
  // The 29-character class name is cut to its first 21 bytes, then comes its geometry count 2.
  expected += std::string("A_VERY_LONG_CLASS_NAM", 21) + "\x02";
  // POINT: length 4 + (2 + 1) * 8 + 4 = 32; dimension byte 0 (12 / 8 = 1,
  // 8 / 8 = 1); colours - 1; low bytes of the two values; 8 mask bytes, 16
  // pattern bytes. The held rows are 2 bytes (12 pixels rounded up), the
  // stored ones 1: each row keeps its first byte, in the mask and in each
  // colour's plane (the first colour's rows start 20 22 ..., the second's
  // 30 32 ...).
  expected += std::string("\x00\x20\x00\x1F", 4) + std::string("\x00\x01\x07\x09", 4);
  expected += "\x01\x03\x05\x07\x09\x0B\x0D\x0F";
  expected += "\x20\x22\x24\x26\x28\x2A\x2C\x2E\x30\x32\x34\x36\x38\x3A\x3C\x3E";
  expected += std::string("\x03\x05\x00\xD4\x22", 5);
  const uint32_t classB = start + static_cast<uint32_t>(expected.size());
  // A short name is padded with zeros to the same 21 bytes, then comes the geometry count 1.
  expected += std::string("B") + std::string(20, '\0') + "\x01";
  // Vector symbols: head as held, then number before colour index.
  expected += std::string("\x06\x0D\x00\x01\x01\x02\x01", 7) + std::string("\x05\x01\x64\x00\xC8\x00", 6);
  // Each index entry is a code, the class address and the paired code. B's "FRMARE:CELLFR" gives
  // 81 / 217 and its "PICPNT:nothing" gives 423 / 65535; A's "CELLFR:FRMARE" gives 217 / 81.
  const uint32_t index = start + static_cast<uint32_t>(expected.size());
  // Index sorted by the first code: 81 (B), 217 (A), 423 (B).
  expected += Le16(3) + Le16(81) + Le32(classB) + Le16(217) + Le16(217) + Le32(classA) + Le16(81) + Le16(423) +
              Le32(classB) + Le16(65535);
  // The order list comes last, with count 1 and then code 7.
  const uint32_t order = start + static_cast<uint32_t>(expected.size());
  expected += Le16(1) + Le16(7);
  EXPECT_EQ(s, expected);

  std::string file = Finish();
  // The patch pass wrote the real index and order addresses into the slots the writer left as 0.
  EXPECT_EQ(U32(file, start + 4), index);
  EXPECT_EQ(U32(file, start + 8), order);
}

// ---- Data dictionary ----

MLString Name(const std::string& text) {
  MLString m;
  m.Add(std::make_unique<UnicodeString>(text.c_str()), 0);
  return m;
}

// Bytes a name takes in the cartridge.
uint32_t NameBytes(const std::string& text) {
  MLString m = Name(text);
  std::vector<uint8_t> buffer(kMLBufferBytes);
  uint32_t bits = 0;
  WriteUnicodeMLHFString(m, buffer.data(), bits);
  return (bits + 7) / 8;
}

// Loads two small Huffman tables, so the names used below encode in a few bits each and NameBytes
// can be worked out from the codes given.
class DataDictionarySection : public Sections {
 protected:
  void SetUp() override {
    Sections::SetUp();
    hufftest::LoadTables(dir, {{"A", "00"}, {"B", "01"}, {"C", "100"}, {"D", "101"}, {"E", "110"}, {"", "111"}},
                         {{"A", "0"}, {"", "1"}});
  }
};

TEST_F(DataDictionarySection, NothingLocalLeavesPlaceholdersStringsAndNoTables) {
  std::string s;
  testutil::Outcome o = Write(WriteDataDictionary, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // The writer's console report for an empty dictionary, compared verbatim.
  EXPECT_EQ(o.out, "\n\nLibrary Strings \n\n\n\nGreatenes List\n\nAdded greatenesses\n");
  // Five placeholders, the byte 6, the (empty) list of group 0; no quantities.
  EXPECT_EQ(s, std::string(20, '\0') + "\x06" + std::string(2, '\0'));
  std::string file = Finish();
  const uint32_t start = kCartridgeHeaderSize;
  // Only the third slot, the group 0 list just after the 20 placeholder bytes and the byte 6,
  // points somewhere; the attribute, object and quantity slots stay 0.
  const uint32_t patched[5] = {0, 0, start + 20, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(U32(file, start + 4 * i), patched[i]) << i;
  envelope::Envelope e = envelope::Read(dir / "T.C04");
  EXPECT_TRUE(e.problems.empty());
  EXPECT_EQ(e.SectionStart("data dictionary"), start);
}

// One ROM attribute (code 5) and two local ones (701, 702, quantities 1 and 2), plus two local
// objects, of which only 900 has attributes.
TEST_F(DataDictionarySection, LocalAttributesObjectsAndQuantities) {
  DataDictionaryTables& d = DataDictionary();
  d.romAttributes = 1;
  d.localAttributes = 2;
  d.attributes.resize(3);
  d.attributeTexts.resize(3);
  d.attributes[0].code = 5;
  d.attributeTexts[0].code = 5;
  d.attributeTexts[0].name = Name("E");
  for (int i = 1; i < 3; ++i) {
    d.attributes[i].code = static_cast<uint16_t>(700 + i);
    d.attributes[i].quantity = static_cast<uint8_t>(i);
    d.attributeTexts[i].code = static_cast<uint16_t>(700 + i);
  }
  d.attributeTexts[1].name = Name("AB");
  d.attributeTexts[2].name = Name("C");
  for (const char* v : {"A", "BB", "CCC"}) d.attributeTexts[1].values.push_back(AttributeValue{Name(v), 0});
  d.romObjects = 0;
  d.localObjects = 2;
  d.objects.resize(2);
  d.objectTexts.resize(2);
  d.objects[0].classCode = 900;
  d.objects[0].bitPointerKind = 1;
  d.objects[1].classCode = 901;
  d.objectTexts[0].classCode = 900;
  d.objectTexts[0].name = Name("D");
  d.objectTexts[0].attributes = {701, 702};
  d.objectTexts[1].classCode = 901;
  d.objectTexts[1].name = Name("DE");
  // Quantities used: 9 and 3 (in that order of attributes); ROM count 10.
  d.romQuantityCount = 10;
  d.localQuantityUsage[9] = 1;
  d.localQuantityUsage[3] = 2;
  // Quantity group 1 holds a name only in slot 3, so slot 9 is written as its index alone.
  LibraryStrings* quantities = LibraryStringList(1);
  ASSERT_NE(quantities, nullptr);
  quantities->slots[3] = Name("ABC");
  quantities->lastIndex = 3;

  std::string s;
  testutil::Outcome o = Write(WriteDataDictionary, s);
  ASSERT_FALSE(o.exited()) << o.out;

  const uint32_t start = kCartridgeHeaderSize;
  uint32_t at = 20 + 3;  // placeholders, 6, empty group 0
  const uint32_t quantityList = start + at;
  // The quantity list starts with the ROM count 10, then index 3 followed by the encoded "ABC".
  ASSERT_EQ(static_cast<uint8_t>(s[at]), 10);
  ASSERT_EQ(static_cast<uint8_t>(s[at + 1]), 3);
  at += 2 + NameBytes("ABC");
  // Slot 9 of the group holds no string: its index alone.
  ASSERT_EQ(static_cast<uint8_t>(s[at]), 9);
  at += 1;
  // Local attribute names come next, then the three values of attribute 701, laid out in order.
  const uint32_t nameAB = start + at;
  at += NameBytes("AB");
  const uint32_t nameC = start + at;
  at += NameBytes("C");
  const uint32_t firstValue = start + at;
  at += NameBytes("A") + NameBytes("BB") + NameBytes("CCC");
  const uint32_t attributeTable = start + at;
  // The table holds only the two local attributes, each a 22-byte packed record; the ROM attribute
  // with code 5 is not written.
  ASSERT_EQ(U16(s, at), 2);
  DataAttribute a1, a2;
  // 701 carries its name, its 3 values and the address of the first one; 702 has no values, so
  // those fields keep their defaults.
  a1.code = 701, a1.quantity = 1, a1.nameOffset = nameAB, a1.valueCount = 3, a1.firstValueOffset = firstValue;
  a2.code = 702, a2.quantity = 2, a2.nameOffset = nameC;
  auto p1 = a1.Pack(), p2 = a2.Pack();
  EXPECT_EQ(s.substr(at + 2, 22), std::string(p1.begin(), p1.end()));
  EXPECT_EQ(s.substr(at + 24, 22), std::string(p2.begin(), p2.end()));
  // The count is 2 bytes and the two records take 2 × 22.
  at += 2 + 44;
  const uint32_t nameD = start + at;
  at += NameBytes("D");
  const uint32_t nameDE = start + at;
  at += NameBytes("DE");
  const uint32_t list = start + at;
  // Object 900's attribute codes are written before the object table that points to them.
  EXPECT_EQ(s.substr(at, 4), Le16(701) + Le16(702));
  at += 4;
  const uint32_t objectTable = start + at;
  // Each object record is the class code, kind byte, name address, attribute count byte and list
  // address. Object 901 has kind 0 and no attributes, so its count and list address are 0.
  EXPECT_EQ(s.substr(at), Le16(2) + Le16(900) + "\x01" + Le32(nameD) + "\x02" + Le32(list) + Le16(901) +
                              std::string(1, '\0') + Le32(nameDE) + std::string(1, '\0') + Le32(0));

  std::string file = Finish();
  // The slot order is attribute table, object table, group 0 list, quantity list, and a last slot
  // that stays 0.
  const uint32_t patched[5] = {attributeTable, objectTable, start + 20, quantityList, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(U32(file, start + 4 * i), patched[i]) << i;
  // The tables are freed once written; the ROM quantity count was taken.
  EXPECT_TRUE(DataDictionary().attributes.empty());
  EXPECT_TRUE(DataDictionary().objectTexts.empty());
}

// ---- Anticlutter, nearest extension, royalties ----

TEST_F(Sections, AnticlutterTakesTheTokensAtTheirPositions) {
  struct Case {
    const char* file;
    std::string bytes;
  };
  // In these cases the first four bytes equal A, B and C times 50 and D as given, e.g. 1.5 → 75
  // (0x4B), 0.5 → 25, 2 → 100, 3 → 3.
  std::string full = "A=1.5,B=0.5,C=2,D=3\n";
  std::string fullBytes = "\x4B\x19\x64\x03";
  // Tokens 8 to 41 over several lines; the numbering runs on across lines.
  for (int t = 8; t <= 40; t += 2) {
    full += 'K';
    full += std::to_string(t) + "=" + std::to_string(t * 1000) + "\n";
  }
  // Tokens 23, 26, 29, 32, 35 and 38 are absent, so after each written pair one position is
  // skipped. Key tokens are written as 0.
  for (int t : {21, 22, 24, 25, 27, 28, 30, 31, 33, 34, 36, 37, 39, 40}) {
    // Token t holds: odd t the value of "K(t-1)"; even t the key "K(t)".
    fullBytes += Le32(t % 2 ? static_cast<uint32_t>((t - 1) * 1000) : 0);
  }
  const Case cases[] = {
      {"A=1.5,B=0.5,C=2,D=3\n", "\x4B\x19\x64\x03"},
      {"A=1.5\n", "\x4B"},
      {full.c_str(), fullBytes},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "AclParam.txt", c.file);
    std::string s;
    testutil::Outcome o = Write(WriteAnticlutterDictionary, s);
    ASSERT_FALSE(o.exited()) << o.out;
    EXPECT_EQ(s, c.bytes) << c.file;
    // The anticlutter section is the first after the header, so its recorded offset is the header
    // size.
    EXPECT_EQ(Cartridge.sectionOffsets[static_cast<size_t>(CartridgeSlot::Anticlutter)], kCartridgeHeaderSize);
  }
  // 4 bytes from the first line plus 14 tokens of 4 bytes each.
  EXPECT_EQ(fullBytes.size(), 60u);
}

// Values their field cannot hold end the run; those at the edges of the
// fields are written.
TEST_F(Sections, AnticlutterValuesOutsideTheirFieldsEndTheRun) {
  // The head fills tokens 0 to 19, counting each key and each value, so K20's value is token 21,
  // the first 32-bit field.
  std::string head = "A=1.5,B=0.5,C=2,D=3\n";
  for (int t = 8; t < 20; t += 2) head += "K" + std::to_string(t) + "=0\n";
  struct Case {
    std::string file;
    std::string message;  // empty: written, with the bytes below
    std::string bytes;
  } cases[] = {
      {"A=6\n", "AclParam.txt value 6 (token 1) does not fit in one byte", ""},
      {"A=-0.1\n", "AclParam.txt value -0.1 (token 1) does not fit in one byte", ""},
      {"A=1e300\n", "AclParam.txt value 1e300 (token 1) does not fit in one byte", ""},
      {"A=nan\n", "AclParam.txt value nan (token 1) does not fit in one byte", ""},
      {"A=1,B=1,C=1,D=256\n", "AclParam.txt value 256 (token 7) does not fit in one byte", ""},
      {head + "K20=99999999999\n", "AclParam.txt value 99999999999 (token 21) does not fit in 32 bits", ""},
      {head + "K20=-2147483649\n", "AclParam.txt value -2147483649 (token 21) does not fit in 32 bits", ""},
      {"A=5.11,B=-0.001,C=x,D=255.9\n", "", std::string("\xFF\x00\x00\xFF", 4)},
      {head + "K20=4294967295,-2147483648\n", "",
       std::string("\x4B\x19\x64\x03", 4) + Le32(0xFFFFFFFF) + Le32(0x80000000)},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "AclParam.txt", c.file);
    std::string s;
    testutil::Outcome o = Write(WriteAnticlutterDictionary, s);
    if (c.message.empty()) {
      ASSERT_FALSE(o.exited()) << c.file << o.out;
      EXPECT_EQ(s, c.bytes) << c.file;
    } else {
      // A rejected value prints its own error line, then kFatal, and exits with code 1.
      EXPECT_EQ(o.exitCode, 1) << c.file;
      EXPECT_EQ(o.out, "Error: " + c.message + "\n" + kFatal) << c.file;
    }
    // Clears the output so the next case writes a fresh cartridge.
    ResetCartridgeOutput();
  }
}

// No AclParam.txt exists in the directory; the expected message, with no newline before kFatal, is
// compared verbatim.
TEST_F(Sections, AnticlutterFileMissingEndsTheRun) {
  std::string s;
  testutil::Outcome o = Write(WriteAnticlutterDictionary, s);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "AclParm.txt file missing!!! Exit..." + kFatal);
}

TEST_F(Sections, NearestExtensionIsTheConstantBlock) {
  std::string s;
  testutil::Outcome o = Write(WriteNearestExtension, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // A 2-byte count of 119 followed by 119 records of 11 bytes: 2 + 119 × 11 = 1311.
  ASSERT_EQ(s.size(), 1311u);
  EXPECT_EQ(U16(s, 0), 119);
  // Records are numbered from 1; each holds two 16-bit fields, a 32-bit one, a 16-bit one and a
  // byte.
  auto record = [&](int n) { return s.substr(2 + 11 * (n - 1), 11); };
  auto expect = [](uint16_t a, uint16_t b, uint32_t c, uint16_t d, uint8_t e) {
    return Le16(a) + Le16(b) + Le32(c) + Le16(d) + std::string(1, static_cast<char>(e));
  };
  // Spot checks: the third field is 13 in record 1 and 45 in record 75, and equals the record
  // number in 76 to 118; the last record differs in every field but the byte.
  EXPECT_EQ(record(1), expect(384, 573, 13, 128, 9));
  EXPECT_EQ(record(76), expect(384, 573, 76, 128 * 76, 9));
  EXPECT_EQ(record(75), expect(384, 573, 45, 128 * 75, 9));
  EXPECT_EQ(record(77), expect(384, 573, 77, 128 * 77, 9));
  EXPECT_EQ(record(118), expect(384, 573, 118, 128 * 118, 9));
  EXPECT_EQ(record(119), expect(198, 0, 0, 20000, 9));
  EXPECT_EQ(Cartridge.sectionOffsets[static_cast<size_t>(CartridgeSlot::NearestExtension)], kCartridgeHeaderSize);
}

TEST_F(Sections, RoyaltiesArePreparedEmpty) {
  // Reading a royalty file prints a single line and leaves the count at 0.
  testutil::Outcome r = testutil::CaptureRun([] { ReadRoyaltySection("EUR12345.ROY"); });
  ASSERT_FALSE(r.exited()) << r.out;
  EXPECT_EQ(r.out, "Managing ROYALTY section\n");
  EXPECT_EQ(Royalties().count, 0);
  std::string s;
  testutil::Outcome o = Write(WriteRoyalties, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // An empty royalty section is its 2-byte zero count alone.
  EXPECT_EQ(s, std::string(2, '\0'));
  Finish();
  envelope::Envelope e = envelope::Read(dir / "T.C04");
  EXPECT_EQ(e.SectionStart("royalties"), kCartridgeHeaderSize);
}

// ---- Object code lists ----

struct LocalObject {
  uint16_t code;
  uint8_t kind;
  uint16_t value;
};

// Puts one ROM record at index 0 and the given local records at indexes 1 onward, so objects[i] in
// the checks is the i-th local record.
void SetLocalObjects(const std::vector<LocalObject>& objects) {
  DataDictionaryTables& d = DataDictionary();
  d.romObjects = 1;
  d.localObjects = static_cast<uint16_t>(objects.size());
  d.objects.assign(1, DataObject{});
  d.objects[0].classCode = 241;  // a ROM class in list B: never taken
  d.objects[0].bitPointerKind = 5;
  for (const LocalObject& o : objects) {
    DataObject r;
    r.classCode = o.code;
    r.bitPointerKind = o.kind;
    r.bitPointerValue = o.value;
    d.objects.push_back(r);
  }
}

TEST_F(Sections, MultiObjectCodesTakeListBClassesMetMoreThanOnce) {
  // Class code paired with how many times the class was met.
  ClassUsageList() = {{241, 2}, {243, 1}, {262, 5}, {244, 3}, {500, 9}, {245, 2}};
  SetLocalObjects({{241, 3, 40}, {243, 3, 1}, {262, 3, 2}, {244, 2, 40}, {500, 3, 3}, {245, 1, 4}, {244, 4, 10}});
  std::string s;
  testutil::Outcome o = Write(PrepareMultiObjectCodes, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // Flagged: 241 (kind 3, value 40), 244 (kind 2, value 40), 244 (kind 4,
  // value 10); sorted by value, then kind. 245 has kind 1: not taken.
  EXPECT_EQ(s, Le16(3) + Le16(244) + "\x03" + Le16(10) + Le16(244) + "\x01" + Le16(40) + Le16(241) + "\x02" +
                   Le16(40));
  // 2 bytes of count plus 3 entries of 5 bytes (code, kind minus one, value).
  EXPECT_EQ(Cartridge.multiObjectCodeSize, 17u);
  const auto& objects = DataDictionary().objects;
  EXPECT_EQ(objects[0].bitPointerKind, 5);  // ROM record untouched
  EXPECT_EQ(objects[1].bitPointerKind, 0);  // kind 3 becomes 0
  EXPECT_EQ(objects[1].multi, 1);
  EXPECT_EQ(objects[2].bitPointerKind, 0);  // taken (kind 3) though met once: not flagged
  EXPECT_EQ(objects[2].multi, 0);
  EXPECT_EQ(objects[4].bitPointerKind, 1);  // kind 2 becomes 1
  EXPECT_EQ(objects[5].bitPointerKind, 3);  // not in list B
  EXPECT_EQ(objects[6].bitPointerKind, 1);  // kind 1 is not taken by this list
  EXPECT_TRUE(ClassMultiFlag(241));
  EXPECT_FALSE(ClassMultiFlag(262));
  EXPECT_FALSE(ClassMultiFlag(243));
}

TEST_F(Sections, ObjectCodesTakeListAClassesMetOnce) {
  // 424 was met once; 426 was never met.
  ClassUsageList() = {{424, 1}, {426, 0}};
  SetLocalObjects({{424, 1, 7}, {426, 2, 1}, {427, 0, 2}});
  std::string s;
  testutil::Outcome o = Write(PrepareObjectCodes, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // Only 424 is written: count 1, then code, kind 1 stored as 0, and value 7.
  EXPECT_EQ(s, Le16(1) + Le16(424) + std::string(1, '\0') + Le16(7));
  // This list leaves the multi-object size at 0.
  EXPECT_EQ(Cartridge.multiObjectCodeSize, 0u);
  // The local record for 426 ends with kind 1, though it is not written.
  EXPECT_EQ(DataDictionary().objects[2].bitPointerKind, 1);
}

TEST_F(Sections, ObjectCodesWithNothingToTakeWriteTheCountZero) {
  std::string s;
  testutil::Outcome o = Write(PrepareMultiObjectCodes, s);
  ASSERT_FALSE(o.exited()) << o.out;
  // With no local objects only the zero count is written, and that gives the size 2.
  EXPECT_EQ(s, std::string(2, '\0'));
  EXPECT_EQ(Cartridge.multiObjectCodeSize, 2u);
}

// Both lists end at a zero entry, which is what the counting loops rely on; zero itself is not
// found as a member.
TEST(CodeLists, Membership) {
  EXPECT_TRUE(IsInCodeList(444, kObjectCodeListA));
  EXPECT_FALSE(IsInCodeList(425, kObjectCodeListA));
  EXPECT_FALSE(IsInCodeList(0, kObjectCodeListA));
  size_t b = 0;
  while (kObjectCodeListB[b]) ++b;
  EXPECT_EQ(b, 70u);
  size_t a = 0;
  while (kObjectCodeListA[a]) ++a;
  EXPECT_EQ(a, 17u);
  for (uint16_t code : {241, 243, 289, 294, 296, 390, 407, 409}) EXPECT_TRUE(IsInCodeList(code, kObjectCodeListB));
  for (uint16_t code : {242, 290, 293, 297, 389, 408, 410}) EXPECT_FALSE(IsInCodeList(code, kObjectCodeListB));
}

}  // namespace
