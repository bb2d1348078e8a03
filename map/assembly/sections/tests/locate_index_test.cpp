/*
 * Tests the locate index step, from its text helpers to the files it writes. The first tests cover
 * hex and byte decoding, upper-casing by language, collapsing blanks, the cap of seven words and
 * the fixed-width line formats with their length and zone limits. IndexedRowsTest loads a small
 * data dictionary and checks how the object conversion keeps address texts and writes bit pointer
 * files for the indexed-attribute rows in use. LocateLinesTest builds cell records by hand and
 * checks the index and word lines per element kind, road-part grouping, one-way detection and the
 * fault exits. Code that writes files runs inside a temporary working folder, and CaptureRun lets
 * a test assert on printed output and exit codes.
 */
#include "map/assembly/sections/locate_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "map/assembly/objects/attribute_values.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/sections/database_sections.h"
#include "map/assembly/sections/multi_elements.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/road_network.h"
#include "map/assembly/objects/tests/index_fixture.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

// Compares through UTF-8 so that a failed expectation prints readable text instead of char16_t
// codes.
std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

// Each group of four hex digits becomes one UTF-16 unit, and decoding stops at the first group
// that is not hex. A trailing group shorter than four digits adds nothing, so "004" decodes to an
// empty string.
TEST(LocateIndexTest, HexDecoding) {
  EXPECT_EQ(HexToUnicode("0041002D0042"), u"A-B");
  EXPECT_EQ(HexToUnicode("000000410020042F"), u"A \u042F");  // leading 0000 dropped
  // The valid "0042" after the bad group is not decoded, so only "A" comes out.
  EXPECT_EQ(HexToUnicode("0041zz0042"), u"A");
  EXPECT_EQ(HexToUnicode("004"), u"");
}

TEST(LocateIndexTest, WideTextUpperCaseAndBlanks) {
  // Single bytes map as in Windows-1252, not Latin-1: 0xDF becomes ß, but 0x80 becomes the euro
  // sign.
  EXPECT_EQ(ToWide("Stra\xDF" "e \x80"), u"Stra\u00DFe \u20AC");
  // The language tag is passed with its brackets, in the form the code compares against.
  struct Case {
    std::u16string in;
    const char* language;
    std::u16string out;
  } cases[] = {
      {u"via roma \u00e8", "[it]", u"VIA ROMA \u00c8"},
      {u"\u0443\u043b\u0438\u0446\u0430 \u0451 lenin", "[ru]", u"\u0423\u041b\u0418\u0426\u0410 \u0401 LENIN"},
      {u"\u03bf\u03b4\u03cc\u03c2", "[el]", u"\u039f\u0394\u038c\u03a3"},
      {u"\u0443\u043b", "[el]", u"\u0443\u043b"},  // Cyrillic only in Russian texts
  };
  // Each case upper-cases a copy of its input. The Greek case shows that accented omicron keeps
  // its accent as a capital and that final sigma becomes Σ.
  for (auto& c : cases) {
    std::u16string t = c.in;
    UpperCaseForLanguage(t, c.language);
    EXPECT_EQ(U8(t), U8(c.out)) << c.language;
  }
  // Each run of spaces shrinks to a single space, but leading and trailing runs keep one space
  // rather than vanishing.
  std::u16string b = u"  A  B   C ";
  CollapseBlanks(b);
  EXPECT_EQ(b, u" A B C ");
}

// Words are runs separated by spaces, so the double space in "VIA  DEI MILLE" still gives 3. Eight
// words are capped at 7, and the warning is printed with the whole string.
TEST(LocateIndexTest, WordIndexCappedAtSeven) {
  EXPECT_EQ(CountWords("VIA  DEI MILLE"), 3);
  // The warning is captured so that its exact text can be compared.
  auto eight = testutil::CaptureRun([] { EXPECT_EQ(CountWords("A B C D E F G H"), 7); });
  EXPECT_EQ(eight.out, "\n Warning: MultiWord Index exceeds (7) in string :A B C D E F G H");
  // The coded text "A-B" counts as one word when the flag is false. With true the hyphen unit 002D
  // also separates words, so it counts as two.
  EXPECT_EQ(CountCodedWords("00000041002D0042", false), 1);
  EXPECT_EQ(CountCodedWords("00000041002D0042", true), 2);
  std::string many = "0041";
  // Builds "A" followed by eight " A" pairs, nine words in all, which the coded counter caps at 7
  // with the multilanguage warning.
  for (int i = 0; i < 8; ++i) many += "00200041";
  auto coded = testutil::CaptureRun([&] { EXPECT_EQ(CountCodedWords(many, false), 7); });
  EXPECT_EQ(coded.out, "\n Warning: MultiWord Index exceeds (7) in multilanguage string");
}

TEST(LocateIndexTest, LinesAndLimits) {
  // Names are left-justified in a 150-unit field, so "ROMA" needs 146 blanks.
  std::u16string pad(146, u' ');
  // Column, row and number are six-digit fields and the DB index is ten digits, followed by the
  // word count. The optional fifth value is added as two digits ("04") only when given.
  EXPECT_EQ(U8(LocateIndexLine(u"ROMA", 12, 345, 6, std::nullopt, 42, 1)),
            "ROMA" + U8(pad) + ", 000012, 000345, 000006, 0000000042, 1\n");
  // The optional last value is appended unpadded after the word count.
  EXPECT_EQ(U8(LocateIndexLine(u"ROMA", 1, 2, 3, 4, 5, 0, 4000000000u)),
            "ROMA" + U8(pad) + ", 000001, 000002, 000003, 04, 0000000005, 0, 4000000000\n");
  // The number is right-aligned in ten places after ", ", so a line is 150 + 2 + 10 + newline =
  // 163 units, as the next check asserts.
  EXPECT_EQ(U8(FirstPassLine(u"X", 77)), std::string("X").append(149, ' ') + ",         77\n");
  std::u16string exact(150, u'A');
  // Exactly 150 units are accepted, and the next case shows that 151 are not.
  EXPECT_EQ(FirstPassLine(exact, 1).size(), 150u + 13u);

  // A 151-unit name exits with code 1, and the message names the street. rfind with position 0
  // checks that the output starts with the message.
  auto tooLong = testutil::CaptureRun([] { LocateIndexLine(std::u16string(151, u'B'), 0, 0, 0, std::nullopt, 0, 0); });
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_EQ(tooLong.out.rfind("Error: Street name longer than the MAX_STR_LEN in creating location index.\n"
                              "The street name is: " + std::string(151, 'B') + "\n",
                              0),
            0u);
  // Zone IDs must fit in 31 bits: 0x80000000 ends the run, while 0x7fffffff passes without
  // exiting.
  auto zone = testutil::CaptureRun([] { CheckZoneId(0x80000000u); });
  EXPECT_EQ(zone.exitCode, 1);
  EXPECT_EQ(zone.out.rfind("Warning: Zone ID for locate index > 0x7fffffff...\n", 0), 0u);
  EXPECT_FALSE(testutil::CaptureRun([] { CheckZoneId(0x7fffffffu); }).exited());
}

// ---------------------------------------------------------------------------
// The indexed-attribute rows in the object conversion.

// A 16-bit index file of the working folder as UTF-8, CR LF kept.
std::string Utf16File(const std::string& path) {
  // Bytes are paired little-endian, low byte first, into UTF-16 units. An odd trailing byte is
  // dropped.
  std::string bytes = testutil::ReadAll(path);
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  return U8(text);
}

// Pads to 150 UTF-16 units, not bytes, so a Cyrillic name gets the same field width as an ASCII
// one. Callers pass texts of at most 150 units.
std::string Padded150(const std::string& utf8) {
  return utf8 + std::string(150 - plat::Utf8ToUtf16(utf8).size(), ' ');
}

class IndexedRowsTest : public testing::Test {
 protected:
  // The code under test keeps global conversion, chart and attribute state between tests, so all
  // of it is reset before the dictionary is loaded. Each class's attribute list order matters
  // later: class 448 lists 80 then 597, and class 198 lists 650, 139, 677 and 181.
  void SetUp() override {
    ResetConversion();
    ResetIndexedAttributes();
    ReleaseChart();
    SetMessageHook(nullptr);
    SetCheckMode(0);
    indexfix::Load(dir,
                   {"OBJNAM|80|aSTRING|0", "STREET|650|aSTRING|0", "PLACEA|651|aSTRING|0", "BRANDN|676|aSTRING|0",
                    "NATNAM|139|aSTRING|0", "SECOND|677|aSTRING|0", "OLACAT|597|aBYTE|1|30", "NUMBER|181|aLONG|0|999"},
                   {"PLACES|448|P|5|Place", "POINTS|198|P|5|Point of interest", "OTHERS|300|P|5|Other"},
                   {{448, {80, 597}}, {198, {650, 139, 677, 181}}, {300, {80}}});
    // The dispatch takes the cell's place from the chart loop's current cell.
    CurrentCell.column = 12;
    // These values appear in the index lines as 000012 and 000345.
    CurrentCell.row = 345;
  }
  void TearDown() override {
    // Clears the rows again so that a test that set its own rows leaves none behind.
    ResetIndexedAttributes();
    indexfix::Unload();
  }
  // Gives all four entity coordinates the value x, so points differ only by position. SetText must
  // return 1 for each text.
  ChartObject* Point(uint16_t cls, int16_t x, std::vector<std::pair<uint16_t, std::string>> texts) {
    EntityPoint p{{x, x, x, x, 0, 0}};
    ChartObject* o = NewPointObject(cls, AddEntityPoint(p));
    for (const auto& [code, text] : texts) EXPECT_EQ(attrval::SetText(o, code, text), 1) << code;
    return o;
  }
  // Replaces the rows in use and keeps count equal to the vector's size.
  void Rows(std::vector<IndexedAttributeRow> rows) {
    IndexedAttributes().rows = std::move(rows);
    IndexedAttributes().count = IndexedAttributes().rows.size();
  }
  // Walks the cell's linked list of records by DB index. On a miss it records a failure and
  // returns the head so the test can go on, which needs at least one record.
  const ElementRecord& RecordOf(uint32_t dbIndex) {
    for (const ElementRecord* r = cell.records; r; r = r->next)
      if (r->dbIndex == dbIndex) return *r;
    ADD_FAILURE() << dbIndex;
    return *cell.records;
  }

  // dir holds the dictionary files, and work is the folder the index and bit pointer files go to.
  testutil::TempDir dir, work;
  CellRecord cell;
};

// The loaded map has five rows, all on level 9, with bit width 5 for classes 448 and 198 and width
// 15 for class 132. IndexedRows() is still empty, meaning no row is in use.
TEST_F(IndexedRowsTest, MapCarriesFiveRowsAndUsesNone) {
  const std::vector<IndexedAttributeRow>& rows = IndexedAttributes().rows;
  ASSERT_EQ(rows.size(), 5u);
  const uint16_t expected[5][5] = {
      {9, 5, 448, 80, 0}, {9, 5, 198, 650, 139}, {9, 15, 132, 650, 80}, {9, 15, 132, 657, 0}, {9, 15, 132, 656, 0}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].level, expected[i][0]);
    EXPECT_EQ(rows[i].bitWidth, expected[i][1]);
    EXPECT_EQ(rows[i].classCode, expected[i][2]);
    EXPECT_EQ(rows[i].attribute, expected[i][3]);
    EXPECT_EQ(rows[i].second, expected[i][4]);
  }
  EXPECT_TRUE(IndexedRows().empty());

  // A place on the road level: nothing is kept, nothing is written.
  testutil::ScopedCwd cwd(work.path());
  // The 448/80 row exists in the map, but with no row in use the dispatch keeps no address and
  // opens no bit pointer file.
  Point(448, 10, {{80, "PIAZZA"}});
  testutil::Outcome o = testutil::CaptureRun([&] { DispatchObject(9, *ChartPtr, cell); });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(cell.records->address, nullptr);
  EXPECT_TRUE(BitPointerFiles().empty());
  // Even a Multi 1D element added by hand and passed to both writers yields no .txt file.
  cell.multi1D.push_back({448, 1, cell.points[0].dbIndex, {{1, 1}}});
  WriteIndexRecord(9, cell, kElemMulti1D);
  BuildLocateIndex(9, cell, kElemMulti1D);
  EXPECT_EQ(plat::ListNames(work / "*.txt"), std::vector<std::string>{});
}

TEST_F(IndexedRowsTest, RowsInUseKeepAddressTextsAndWriteBitPositions) {
  // Three rows on level 9: the place name, the street with 139 as its second attribute, and 677 of
  // the same class.
  Rows({{9, 5, 448, 80, 0}, {9, 5, 198, 650, 139}, {9, 5, 198, 677, 0}});
  testutil::ScopedCwd cwd(work.path());
  Point(448, 10, {{80, "PIAZZA DUOMO"}, {676, "BRAND"}});
  Point(198, 11, {{650, "VIA ROMA"}, {139, "ROME STREET"}});
  Point(448, 12, {{676, "ONLY A BRAND"}});  // without the indexed attribute
  Point(300, 13, {{80, "NOT INDEXED"}});
  // The dispatch may place points in a different order from their creation, so the checks below
  // match points by class and address rather than by position.
  testutil::Outcome o = testutil::CaptureRun([&] { DispatchObject(9, *ChartPtr, cell); });
  ASSERT_FALSE(o.exited()) << o.out;
  ASSERT_EQ(cell.points.size(), 4u);
  std::vector<uint32_t> index(4);
  std::vector<uint16_t> classes(4);
  for (size_t i = 0; i < 4; ++i) index[i] = cell.points[i].dbIndex, classes[i] = cell.points[i].classCode;

  // The records keep the captured texts in the order of kAddressAttributes.
  for (size_t i = 0; i < 4; ++i) {
    const ElementRecord& r = RecordOf(index[i]);
    if (classes[i] == 300) {
      EXPECT_EQ(r.address, nullptr) << "class 300 has no row";
    } else if (classes[i] == 198) {
      ASSERT_NE(r.address, nullptr);
      EXPECT_EQ(r.address->codes[0], 650);
      EXPECT_EQ(r.address->texts[0], "VIA ROMA");
      EXPECT_EQ(r.address->codes[1], 139);
      EXPECT_EQ(r.address->texts[1], "ROME STREET");
      EXPECT_EQ(r.address->codes[2], 0);
    } else if (r.address && r.address->codes[0] == 80) {
      EXPECT_EQ(r.address->texts[0], "PIAZZA DUOMO");
      EXPECT_EQ(r.address->codes[1], 676);
      EXPECT_EQ(r.address->texts[1], "BRAND");
    } else {
      ASSERT_NE(r.address, nullptr);
      EXPECT_EQ(r.address->codes[0], 676);
      EXPECT_EQ(r.address->texts[0], "ONLY A BRAND");
    }
  }

  // One line per row whose attribute was encoded: DB index and the bit
  // position of its value, behind the class's presence bits.
  ASSERT_EQ(BitPointerFiles().size(), 3u);
  // The files follow the row order, so file 1 belongs to the 198/650 row.
  EXPECT_EQ(BitPointerFiles()[1].attribute, 650);
  // Closed before reading so that their contents are on disk.
  CloseBitPointerFiles();
  std::string place, street, second;
  for (size_t i = 0; i < 4; ++i) {
    char line[32];
    if (classes[i] == 448 && RecordOf(index[i]).address && RecordOf(index[i]).address->codes[0] == 80) {
      // The position 2 for class 448, and 4 below for class 198, match one presence bit for each
      // attribute in the class list: two for 448 and four for 198.
      std::snprintf(line, sizeof line, "%08u,2\r\n", index[i]);
      place += line;
    }
    if (classes[i] == 198) {
      std::snprintf(line, sizeof line, "%08u,4\r\n", index[i]);
      street += line;
    }
  }
  EXPECT_EQ(testutil::ReadAll(work / "BitPtrFile_0.txt"), place);
  EXPECT_EQ(testutil::ReadAll(work / "BitPtrFile_1.txt"), street);
  EXPECT_EQ(testutil::ReadAll(work / "BitPtrFile_2.txt"), "");  // no object carried 677
}

TEST_F(IndexedRowsTest, BitPointerLinesAreWhatTheDatabaseStepRebuilds) {
  // One row only, so file 0 is the only bit pointer file.
  Rows({{9, 5, 448, 80, 0}});
  testutil::ScopedCwd cwd(work.path());
  // Records 0-4: the places with a name get a line (two share a record,
  // so its line comes twice), the one without gets none.
  Point(448, 10, {{80, "B"}});
  Point(198, 11, {{650, "X"}});
  Point(448, 12, {{80, "B"}});
  Point(448, 13, {{676, "NO NAME"}});
  Point(448, 14, {{80, "A"}});
  ASSERT_FALSE(testutil::CaptureRun([&] { DispatchObject(9, *ChartPtr, cell); }).exited());
  ASSERT_EQ(Conversion().nextDbIndex, 4u);
  // Sorting rewrites the file as one line per DB index, in index order, with a ten-digit value and
  // " 0".
  testutil::Outcome o = testutil::CaptureRun([] { SortBitPointerFiles(); });
  ASSERT_FALSE(o.exited()) << o.out;
  CloseBitPointerFiles();
  std::string expected;
  // An index counts as named when some class-448 point with that index has a record whose first
  // address code is 80. Named indexes expect 2 and the rest 0.
  for (uint32_t k = 0; k <= 4; ++k) {
    bool named = false;
    for (const PointElement& p : cell.points)
      if (p.dbIndex == k && p.classCode == 448 && RecordOf(k).address && RecordOf(k).address->codes[0] == 80) named = true;
    expected += named ? "0000000002 0\n" : "0000000000 0\n";
  }
  EXPECT_EQ(testutil::ReadAll(work / "BitPtrFile_0.txt"), expected);
}

// From the chart to the index lines: the multi-element step indexes the
// Multi 1D elements it makes from the converted points.
TEST_F(IndexedRowsTest, MultiElementStepWritesTheLinesOfItsElements) {
  Rows({{9, 5, 448, 80, 0}});
  testutil::ScopedCwd cwd(work.path());
  Point(448, 10, {{80, "VIA ALTA"}});
  Point(448, 11, {{80, "VIA ALTA"}});
  Point(300, 12, {{80, "OTHER"}});
  ASSERT_FALSE(testutil::CaptureRun([&] { DispatchObject(9, *ChartPtr, cell); }).exited());
  // Builds the DB pointer list before the multi-element step runs on the dispatched cell.
  BuildWrkDBList(100);
  testutil::Outcome o = testutil::CaptureRun([&] { BuildMultiElements1D(9, cell); });
  ASSERT_FALSE(o.exited()) << o.out;
  // The two places share a record and are consecutive in the list: one
  // Multi 1D element, indexed once.
  size_t place = cell.multi1D.size();
  for (size_t i = 0; i < cell.multi1D.size(); ++i)
    if (cell.multi1D[i].classCode == 448) place = i;
  ASSERT_LT(place, cell.multi1D.size());
  EXPECT_EQ(cell.multi1D[place].points.size(), 2u);
  char numbers[64];
  // The number field is the element's position in multi1D, followed by its DB index. The word
  // count is 2 for "VIA ALTA".
  std::snprintf(numbers, sizeof numbers, ", 000012, 000345, %06zu, %010u, 2\r\n", place, cell.multi1D[place].dbIndex);
  EXPECT_EQ(Utf16File(work / LocateIndexFileName(0)), Padded150("VIA ALTA") + numbers);
  std::snprintf(numbers, sizeof numbers, ", %10u\r\n", cell.multi1D[place].dbIndex);
  // One word line for each word start: "VIA ALTA" and then "ALTA", both carrying the element's DB
  // index.
  EXPECT_EQ(Utf16File(work / LocateWordsFileName(0)), Padded150("VIA ALTA") + numbers + Padded150("ALTA") + numbers);
}

TEST_F(IndexedRowsTest, ObjectsWithOtherAddressesDoNotShareARecord) {
  // 676 is kept as an address text but is not in class 448's list: the two
  // places encode alike, and only their addresses tell them apart.
  Point(448, 10, {{80, "SAME"}, {676, "NORTH"}});
  Point(448, 11, {{80, "SAME"}, {676, "SOUTH"}});
  Rows({{9, 5, 448, 80, 0}});
  testutil::ScopedCwd cwd(work.path());
  ASSERT_FALSE(testutil::CaptureRun([&] { DispatchObject(9, *ChartPtr, cell); }).exited());
  // The differing 676 texts keep the two places in separate records.
  EXPECT_EQ(cell.recordCount, 2u);
  EXPECT_NE(cell.points[0].dbIndex, cell.points[1].dbIndex);
  // On a level without rows nothing is kept and the two share.
  CellRecord level7;
  ASSERT_FALSE(testutil::CaptureRun([&] { DispatchObject(7, *ChartPtr, level7); }).exited());
  EXPECT_EQ(level7.recordCount, 1u);
  EXPECT_EQ(level7.points[0].dbIndex, level7.points[1].dbIndex);
}

TEST_F(IndexedRowsTest, IndexedAttributesMustKeepTheirOrderInTheClassList) {
  // Class 198 becomes a LOCAL class whose list puts 677 between 650 and 139.
  DataDictionaryTables& d = DataDictionary();
  for (ObjectText& o : d.objectTexts)
    if (o.classCode == 198) o.attributes = {650, 677, 139};
  std::stable_partition(d.objectTexts.begin(), d.objectTexts.end(), [](const ObjectText& o) { return o.classCode != 198; });
  d.romObjects = static_cast<uint16_t>(d.objectTexts.size() - 1);
  d.localObjects = 1;
  // The row indexes 650 with 139 as its second attribute, but 677 now sits between them in the
  // class list.
  Rows({{9, 5, 198, 650, 139}});
  testutil::ScopedCwd cwd(work.path());
  Point(198, 11, {{650, "VIA ROMA"}});
  // Rows of another level are not checked.
  EXPECT_FALSE(testutil::CaptureRun([&] { DispatchObject(7, *ChartPtr, cell); }).exited());
  // On level 9 the order check fails and the run exits with code 1 and the dictionary message.
  testutil::Outcome o = testutil::CaptureRun([&] { DispatchObject(9, *ChartPtr, cell); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("\nDics Problem: Obj 198 must has attribute 139 after 650 because indexed by a bit pointer\n"),
            std::string::npos)
      << o.out;
}

// ---------------------------------------------------------------------------
// Index lines of the cells' elements.

class LocateLinesTest : public testing::Test {
 protected:
  // No dictionary is loaded. blockNumber is the zone that appears as 0000000077 in road lines.
  void SetUp() override {
    ResetConversion();
    ResetIndexedAttributes();
    cell.column = 12;
    cell.row = 345;
    cell.blockNumber = 77;
  }
  void TearDown() override {
    ResetIndexedAttributes();
    ResetConversion();
  }
  // A record of the cell with address texts (code, text).
  uint32_t Record(std::vector<std::pair<uint16_t, std::string>> texts) {
    // A deque keeps each record's address fixed while more are added, which the linked list
    // through next relies on. Records are prepended and numbered from 0, and a record with no
    // texts keeps a null address.
    records.emplace_back();
    ElementRecord& r = records.back();
    r.dbIndex = next++;
    if (!texts.empty()) r.address = std::make_unique<AddressTexts>();
    for (size_t i = 0; i < texts.size(); ++i) r.address->codes[i] = texts[i].first, r.address->texts[i] = texts[i].second;
    r.next = cell.records;
    cell.records = &r;
    return r.dbIndex;
  }
  void Rows(std::vector<IndexedAttributeRow> rows) {
    IndexedAttributes().rows = std::move(rows);
    IndexedAttributes().count = IndexedAttributes().rows.size();
  }
  std::deque<ElementRecord> records;
  uint32_t next = 0;
  CellRecord cell;
  testutil::TempDir work;
};

TEST_F(LocateLinesTest, ElementLinesOfEveryKind) {
  // Three rows on level 5 plus one on level 7, which this level's writer ignores.
  Rows({{5, 5, 448, 80, 0}, {5, 5, 198, 650, 139}, {5, 5, 384, 80, 0}, {7, 5, 448, 80, 0}});
  const uint32_t place = Record({{80, "piazza  del duomo"}});
  const uint32_t poi = Record({{650, "VIA ROMA"}, {677, "SECONDO"}});
  const uint32_t brand = Record({{80, "IGNORED"}, {676, "BRAND X"}});
  const uint32_t empty = Record({});
  const uint32_t coded = Record({{80, "0000004100200042"}});
  const uint32_t russian = Record({{80, "[ML:00][0][RU]0443043B0438044604300020043B0435043D0438043D0430[0][EN]0041"}});
  cell.lines.push_back(LineElement{});
  // skip marks a merged line, and merged lines produce no index line.
  cell.lines.back().classCode = 448, cell.lines.back().dbIndex = place, cell.lines.back().skip = 1;
  cell.lines.push_back(LineElement{});
  cell.lines.back().classCode = 448, cell.lines.back().dbIndex = coded;
  // The number field is the element's position in its own list: place is multi1D[1], poi [2],
  // brand [3] and empty [4]. The class-300 element at [0] has no row and writes nothing.
  cell.multi1D.push_back({300, 1, empty, {}});
  cell.multi1D.push_back({448, 1, place, {}});
  cell.multi1D.push_back({198, 1, poi, {}});
  cell.multi1D.push_back({384, 1, brand, {}});
  cell.multi1D.push_back({448, 1, empty, {}});
  // For multilanguage text only the Russian part is used, upper-cased, giving a line with two
  // words.
  cell.multi2DC.push_back({448, 1, russian, {}});
  cell.multiBase2DC.push_back({198, 1, poi, {}});
  cell.multiComplex.push_back({448, 0, 1, place, {}});

  testutil::ScopedCwd cwd(work.path());
  testutil::Outcome o = testutil::CaptureRun([&] {
    // Each call appends to the row files in the order of the kinds in this loop.
    for (int kind : {1, 5, 6, 10, 12}) WriteIndexRecord(5, cell, kind);
  });
  ASSERT_FALSE(o.exited()) << o.out;
  auto line = [](const std::string& address, long number, uint32_t db, int words) {
    char numbers[80];
    std::snprintf(numbers, sizeof numbers, ", 000012, 000345, %06ld, %010u, %01d\r\n", number, db, words);
    return Padded150(address) + numbers;
  };
  // Row 0 (class 448): the merged line is not counted; the line, the points,
  // the area and the multi-complex object in call order.
  EXPECT_EQ(Utf16File(work / LocateIndexFileName(0)),
            line("A B", 0, coded, 2) + line("PIAZZA DEL DUOMO", 1, place, 3) + line("    DB RECORD EMPTY", 4, empty, 1) +
                line("\u0423\u041b\u0418\u0426\u0410 \u041b\u0415\u041d\u0418\u041d\u0410", 0, russian, 2) +
                line("PIAZZA DEL DUOMO", 0, place, 3));
  // Row 1 (class 198): attributes 650 and 677.
  EXPECT_EQ(Utf16File(work / LocateIndexFileName(1)), line("VIA ROMA, SECONDO", 2, poi, 2) + line("VIA ROMA, SECONDO", 0, poi, 2));
  // Row 2 (class 384): attribute 676 whatever the row's attribute.
  EXPECT_EQ(Utf16File(work / LocateIndexFileName(2)), line("BRAND X", 3, brand, 2));
  // Row 3 is of another level.
  EXPECT_FALSE(plat::FileExists(work / LocateIndexFileName(3)));

  // The word lines of the points: the address from each of its words on.
  o = testutil::CaptureRun([&] { BuildLocateIndex(5, cell, 5); });
  ASSERT_FALSE(o.exited()) << o.out;
  // Word lines use ", " and a ten-place right-aligned DB index, without the column and row fields.
  auto word = [](const std::string& text, uint32_t db) {
    char number[32];
    std::snprintf(number, sizeof number, ", %10u\r\n", db);
    return Padded150(text) + number;
  };
  // The empty record's word line stays lower case, unlike its index line. Each address gives as
  // many word lines as its word count.
  EXPECT_EQ(Utf16File(work / LocateWordsFileName(0)), word("PIAZZA DEL DUOMO", place) + word("DEL DUOMO", place) +
                                                          word("DUOMO", place) + word("    db record empty", empty));
  EXPECT_EQ(Utf16File(work / LocateWordsFileName(1)), word("VIA ROMA, SECONDO", poi) + word("ROMA, SECONDO", poi));
}

TEST_F(LocateLinesTest, RoadPartsGroupedInGraphOrderWithHouseNumbersAndZone) {
  // One road row on level 9: street 650, with 80 as its second attribute and bit width 15.
  Rows({{9, 15, 132, 650, 80}});
  const uint32_t street = Record({{650, "Via Dante"}, {682, "MILANO"}, {683, "LOMBARDIA"}});
  const uint32_t noPlace = Record({{650, "CORSO COMO"}});
  std::deque<ElementGraphPart> parts(6);
  // Links each part to the one before it. A house-number string sets flags 3, which the line
  // writes as ", 03".
  auto part = [&](size_t i, uint32_t db, int16_t sx, int32_t ex, uint8_t oneWay, const char* numbers) {
    ElementGraphPart& p = parts[i];
    p.dbIndex = db;
    p.startX = sx;
    p.endX = ex;
    p.fastDb = FastDbValue(0, oneWay);
    p.houseNumbers = numbers;
    p.houseNumberFlags = numbers ? 3 : 0;
    if (i > 0) parts[i - 1].next = &p;
  };
  part(0, street, 1, 5, 1, nullptr);      // one-way; its group has a two-way part
  part(1, street, 1, 5, 0, "1 3 5 7");    // chosen for the group of 0-1
  part(2, street, 1, 6, 2, nullptr);      // another end: a group of its own
  part(3, noPlace, 6, 9, 1, nullptr);     // an all one-way group: its first part
  part(4, noPlace, 6, 9, 3, nullptr);
  part(5, noPlace, 6, 9, 0, nullptr);     // same nodes, but the other direction
  parts[5].flags = kPartDirection;
  cell.roads.first = &parts[0];
  cell.roads.last = &parts[5];
  cell.roads.count = 6;

  std::vector<long> numbers;
  // The numbers are the 0-based positions of each group's chosen part: part 1 for the group of 0
  // and 1, then 2, 3 and 5.
  for (const auto& [p, n] : IndexedRoadParts(cell)) numbers.push_back(n);
  EXPECT_EQ(numbers, (std::vector<long>{1, 2, 3, 5}));

  testutil::ScopedCwd cwd(work.path());
  testutil::Outcome o = testutil::CaptureRun([&] { WriteIndexRecord(9, cell, 15); });
  ASSERT_FALSE(o.exited()) << o.out;
  auto line = [](const std::string& address, long number, const char* side, uint32_t db, int words) {
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ", 000012, 000345, %06ld%s, %010u, %01d, 0000000077\r\n", number, side, db,
                  words);
    return Padded150(address) + numbers;
  };
  // Lines read street, house numbers, then the 682 text, while 683 is not used. Missing house
  // numbers or place become single blanks, and the zone is appended as ten digits.
  EXPECT_EQ(Utf16File(work / LocateIndexFileName(0)),
            line("VIA DANTE, 1 3 5 7, MILANO", 1, ", 03", street, 2) + line("VIA DANTE,  , MILANO", 2, "", street, 2) +
                line("CORSO COMO,  ,  ", 3, "", noPlace, 2) + line("CORSO COMO,  ,  ", 5, "", noPlace, 2));

  // A zone past 2147483647 ends the run.
  cell.blockNumber = 0x80000000u;
  o = testutil::CaptureRun([&] { WriteIndexRecord(9, cell, 15); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("Warning: Zone ID for locate index > 0x7fffffff...\n", 0), 0u) << o.out;
}

TEST_F(LocateLinesTest, OneWayStateComesFromTheFastDatabaseValue) {
  struct Case {
    uint32_t fstdb1;
    uint8_t fstdb2;
    bool oneWay;
  } cases[] = {{0, 0, false}, {0, 1, true}, {0, 2, true}, {0, 3, true}, {0xFFFFFFFF, 0xFC, false}, {0xFFFFFFFF, 0xFD, true}};
  for (const Case& c : cases) {
    ElementGraphPart p;
    p.fastDb = FastDbValue(c.fstdb1, c.fstdb2);
    EXPECT_EQ(IsOneWay(p), c.oneWay) << c.fstdb1 << " " << int(c.fstdb2);
  }
}

TEST_F(LocateLinesTest, LimitsAndFaults) {
  Rows({{5, 5, 448, 80, 0}});
  // 151 units is one past the name field.
  const uint32_t longName = Record({{80, std::string(151, 'N')}});
  cell.multi1D.push_back({448, 1, longName, {}});
  testutil::ScopedCwd cwd(work.path());
  testutil::Outcome o = testutil::CaptureRun([&] { WriteIndexRecord(5, cell, 5); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("Error: Street name longer than the MAX_STR_LEN in creating location index.\n", 0), 0u);

  // Asking for a kind the cell has no elements of ends the run.
  o = testutil::CaptureRun([&] { WriteIndexRecord(5, cell, 0); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("\nERROR: the location index has no elements of kind 0\n", 0), 0u) << o.out;

  // Points the element at an index the cell's record list does not hold, which ends the run with
  // the class and index.
  cell.multi1D.front().dbIndex = 99;
  o = testutil::CaptureRun([&] { WriteIndexRecord(5, cell, 5); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("\nERROR: an element of class 448 refers to database index 99, which its cell does not hold\n", 0), 0u)
      << o.out;
}

TEST_F(LocateLinesTest, IndexFilesOfEarlierRunsAreReplaced) {
  Rows({{5, 5, 448, 80, 0}});
  cell.multi1D.push_back({448, 1, Record({{80, "UNO"}}), {}});
  testutil::ScopedCwd cwd(work.path());
  // The stale file is replaced on the first write. The second call in the same run appends, so two
  // identical lines follow.
  testutil::WriteAll(work / LocateIndexFileName(0), "stale");
  WriteIndexRecord(5, cell, 5);
  WriteIndexRecord(5, cell, 5);
  const std::string one = Padded150("UNO") + ", 000012, 000345, 000000, 0000000000, 1\r\n";
  EXPECT_EQ(Utf16File(work / LocateIndexFileName(0)), one + one);
}

}  // namespace
