// The multi-complex pass over a port and tide index generated here: the
// search by halving, the window and the cell, the class filter, the level
// bits, the geometry rule, the anticlutter levels and the port index lines.
#include "map/assembly/objects/multi_complex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "map/assembly/objects/attribute_values.h"
#include "map/assembly/cells/cell_records.h"
#include "map/core/run_settings.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/tests/index_fixture.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

struct Attribute {
  uint16_t code;
  std::string value;  // chart-model bytes, a text without its NUL
};

struct Entry {
  uint16_t classCode;
  uint8_t geometry;  // low four bits of the flags
  bool positioned;
  double lat, lon;
  uint8_t levels;
  std::vector<Attribute> attributes;
};

void Put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>(v >> 8 & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// Writes the data file and the offset file sorted by position (an entry
// without a position sorts at 85, 0). The entries are stored in the data
// file in the order given, so the offset file is what orders them.
void WriteIndex(const std::string& folder, const std::vector<Entry>& entries) {
  std::string data, offsets;
  struct Keyed {
    int32_t lat, lon;
    uint32_t offset;
  };
  std::vector<Keyed> keys;
  for (const Entry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(data.size());
    const int32_t lat = PackCoordinate(e.lat), lon = PackCoordinate(e.lon);
    Put16(data, e.classCode);
    data += static_cast<char>(e.geometry | (e.positioned ? kEntryHasPosition : 0));
    Put32(data, static_cast<uint32_t>(lat));
    Put32(data, static_cast<uint32_t>(lon));
    data += static_cast<char>(e.levels);
    for (const Attribute& a : e.attributes) {
      Put16(data, a.code);
      data += '\0';
      data += std::string(9, '\x5A');  // not read
      Put16(data, static_cast<uint32_t>(a.value.size()));
      data += a.value;
    }
    data += std::string(3, '\0');
    keys.push_back({e.positioned ? lat : PackCoordinate(85), e.positioned ? lon : 0, offset});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& a, const Keyed& b) {
    return a.lat != b.lat ? a.lat < b.lat : a.lon < b.lon;
  });
  for (const Keyed& k : keys) {
    Put32(offsets, 0xDEADBEEF);  // not read
    Put32(offsets, k.offset);
  }
  testutil::WriteAll(folder + "/" + kPortTideDataFile, data);
  testutil::WriteAll(folder + "/" + kPortTideOffsetFile, offsets);
}

Attribute Name(const std::string& text) { return {78, text}; }
Attribute Olac(uint8_t v) { return {597, std::string(1, static_cast<char>(v))}; }

constexpr uint8_t kLevel5 = 1 << 1;  // bit n: level n + 4

class MultiComplexTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetConversion();
    ResetPortTideIndex();
    ReleaseChart();
    SetMessageHook(nullptr);
    SetCheckMode(0);
    indexfix::Load(dir, {"OBJNAM|78|aSTRING|0", "OLACAT|597|aBYTE|1|30", "DEPTHS|116|aLONG|0|99999"},
                   {"PORTAR|261|P|5|Port", "TIDEST|424|P|5|Tide station", "HARBFC|300|P|5|Harbour facility",
                    "BERTHA|301|A|5|Berth area", "ROUTEL|309|L|5|Route line", "HIDDEN|350|P|5|Filtered class"},
                   {{261, {78, 597}}, {424, {78, 597}}, {300, {78, 597, 116}}, {301, {78}}, {309, {78, 597}},
                    {350, {78}}});
    saved = Settings;
    Settings.CommonDictionaryFolder = index.path();
    // The cell: 44 to 45 north, 9 to 10 east.
    ChartPtr->southLat = 44, ChartPtr->northLat = 45, ChartPtr->westLon = 9, ChartPtr->eastLon = 10;
  }
  void TearDown() override {
    Settings = saved;
    ResetPortTideIndex();
    indexfix::Unload();
  }

  testutil::Outcome Run(int level = 5) {
    testutil::ScopedCwd cwd(work.path());
    return testutil::CaptureRun([&] { BuildMultiComplex(level, *ChartPtr, cell); });
  }

  testutil::TempDir dir, index, work;
  DriverSettings saved;
  CellRecord cell;
};

std::string PortLine(const std::string& name, long dbIndex, int level) {
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, ", %08ld, %02d\r\n", dbIndex, level);
  return name + std::string(150 - name.size(), ' ') + numbers;
}

TEST_F(MultiComplexTest, EntriesOfTheCellBecomeElementsAndPortIndexLines) {
  WriteIndex(index.path(), {
                               {261, 1, true, 44.5, 9.5, kLevel5, {Name("GENOA"), Olac(3)}},
                               {424, 1, true, 44.2, 9.2, 0xFF, {Name("TIDE ONE")}},
                               {300, 1, true, 44.9, 9.9, kLevel5, {Name("QUAY"), Olac(1), {116, std::string("\x07\0\0\0", 4)}}},
                               {309, 2, true, 44.7, 9.1, kLevel5, {Name("ROUTE"), Olac(5)}},
                               // In the window's northern margin, outside the cell.
                               {261, 1, true, 45.005, 9.5, kLevel5, {Name("NORTH")}},
                               // Between the first and last entry, east of the window.
                               {261, 1, true, 44.6, 11.0, kLevel5, {Name("EAST")}},
                               // On the cell's east border: the next cell's.
                               {261, 1, true, 44.65, 10.0, kLevel5, {Name("BORDER")}},
                               // South of the cell.
                               {261, 1, true, 43.9, 9.5, kLevel5, {Name("SOUTH")}},
                               // Another level only.
                               {261, 1, true, 44.3, 9.3, 1 << 3, {Name("LEVEL7")}},
                               // An area of a class that must be a point.
                               {301, 4, true, 44.4, 9.4, kLevel5, {Name("BERTH")}},
                               // Not positioned: stands at 85, 0.
                               {300, 1, false, 44.45, 9.45, kLevel5, {Name("NOWHERE")}},
                           });
  testutil::Outcome o = Run();
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(o.out,
            "\nWarning: MC object TIDE ONE without anticlutter attribute at coord (lat,lon): 44.200000,9.200000, set "
            "to 15 by default.\n");

  ASSERT_EQ(cell.multiComplex.size(), 4u);
  struct Expected {
    uint16_t classCode;
    uint8_t anticlutter;
  } expected[] = {{424, 15}, {261, 1}, {309, 3}, {300, 0}};
  for (size_t i = 0; i < 4; ++i) {
    const MultiComplexElement& e = cell.multiComplex[i];
    EXPECT_EQ(e.classCode, expected[i].classCode) << i;
    EXPECT_EQ(e.dbIndex, i) << i;
    EXPECT_EQ(e.newRecord, 1) << i;
    for (uint8_t a : e.anticlutter) EXPECT_EQ(a, expected[i].anticlutter) << i;
  }
  EXPECT_EQ(cell.Kind(kElemMultiComplex).count, 4);
  EXPECT_EQ(cell.Kind(kElemMultiComplex).size, 4 * 13u);
  EXPECT_EQ(Conversion().dbListCount, 4u);

  // Each object's record holds its converted attributes: the quay's list
  // (78, 597, 116) carries its name and depth (597 is never encoded).
  const ElementRecord* quay = nullptr;
  for (const ElementRecord* r = cell.records; r; r = r->next)
    if (r->dbIndex == cell.multiComplex[3].dbIndex) quay = r;
  ASSERT_NE(quay, nullptr);
  EXPECT_EQ(quay->codes, (std::vector<uint16_t>{78, 116}));
  EXPECT_EQ(quay->anticlutter, 0);

  // The entry numbers are those of the sorted offset file.
  std::vector<uint32_t> entries;
  for (const MultiComplexElement& e : cell.multiComplex) entries.push_back(e.entry);
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));

  EXPECT_EQ(testutil::ReadAll(work / kPortIndexFile), PortLine("GENOA", 1, 5));
  EXPECT_EQ(testutil::ReadAll(work / kTidePortIndexFile), PortLine("TIDE ONE", 0, 5));
  EXPECT_EQ(PortLine("GENOA", 1, 5).size(), 166u);
}

TEST_F(MultiComplexTest, AnEntryWithoutPositionBelongsToTheCellAtEightyFiveNorth) {
  WriteIndex(index.path(), {
                               {300, 1, false, 10, 10, kLevel5, {Name("NOWHERE"), Olac(4)}},
                               {300, 1, true, 85.0, 0.0, kLevel5, {Name("ON THE BORDER"), Olac(4)}},
                               {300, 1, true, 84.9, -0.1, kLevel5, {Name("INSIDE"), Olac(4)}},
                           });
  // The cell ends just short of 85, 0: only the window, a hundredth of the
  // cell larger to the north and the east, reaches it.
  ChartPtr->southLat = 83.5, ChartPtr->northLat = 84.995, ChartPtr->westLon = -1, ChartPtr->eastLon = -0.001;
  testutil::Outcome o = Run();
  ASSERT_FALSE(o.exited()) << o.out;
  // Sorted: INSIDE, then NOWHERE and ON THE BORDER, both at 85, 0. The
  // positioned one lies outside the cell; the one without position needs
  // only the window.
  ASSERT_EQ(cell.multiComplex.size(), 2u);
  EXPECT_EQ(cell.multiComplex[0].entry, 0u);
  EXPECT_EQ(cell.multiComplex[1].entry, 1u);
  const std::unique_ptr<ChartObject> first = ReadMultiComplexAttributes(cell.multiComplex[0].entry);
  const std::unique_ptr<ChartObject> second = ReadMultiComplexAttributes(cell.multiComplex[1].entry);
  EXPECT_EQ(attrval::GetText(first.get(), 78), "INSIDE");
  EXPECT_EQ(attrval::GetText(second.get(), 78), "NOWHERE");
}

TEST_F(MultiComplexTest, EqualAttributesShareOneRecord) {
  WriteIndex(index.path(), {
                               {300, 1, true, 44.1, 9.1, kLevel5, {Name("TWIN"), Olac(2)}},
                               {300, 1, true, 44.2, 9.2, kLevel5, {Name("TWIN"), Olac(2)}},
                           });
  ASSERT_FALSE(Run().exited());
  ASSERT_EQ(cell.multiComplex.size(), 2u);
  EXPECT_EQ(cell.multiComplex[0].dbIndex, 0u);
  EXPECT_EQ(cell.multiComplex[1].dbIndex, 0u);
  EXPECT_EQ(cell.recordCount, 1u);
  EXPECT_EQ(cell.records->shareCount, 1);
}

TEST_F(MultiComplexTest, SearchByHalvingFindsTheFirstEntryNotBelowThePosition) {
  std::vector<Entry> entries;
  for (int i = 0; i < 9; ++i) entries.push_back({300, 1, true, 40.0 + i / 3, 8.0 + i % 3, kLevel5, {}});
  entries.push_back({300, 1, false, 0, 0, kLevel5, {}});
  std::reverse(entries.begin(), entries.end());
  WriteIndex(index.path(), entries);
  LoadPortTideIndex(index.path());
  ASSERT_EQ(IndexEntryCount(), 10u);
  struct Case {
    double lat, lon;
    uint32_t entry;
  } cases[] = {{0, 0, 0},   {40, 8, 0},  {40, 8.5, 1}, {40, 10, 2}, {40, 10.1, 3},
               {41, 9, 4},  {42, 10, 8}, {42, 11, 9},  {85, 0, 9},  {85, 0.001, 10}};
  for (const Case& c : cases)
    EXPECT_EQ(FindIndexEntry(PackCoordinate(c.lat), PackCoordinate(c.lon)), c.entry) << c.lat << " " << c.lon;
  int32_t lat = 0, lon = 0;
  ReadIndexPosition(9, lat, lon);
  EXPECT_EQ(lat, 850000000);
  EXPECT_EQ(lon, 0);
  ReadIndexPosition(5, lat, lon);
  EXPECT_EQ(lat, 410000000);
  EXPECT_EQ(lon, 100000000);
}

TEST_F(MultiComplexTest, PackedCoordinates) {
  struct Case {
    double degrees;
    int32_t packed;
  } cases[] = {{0, 0},
               {44.5, 443000000},
               {-9.25, -91500000},
               {45 + 1.0 / 60 + 2.345 / 3600, 450102345},
               {179.9999999, 1800000000},  // the seconds round up through the minutes
               {-0.0002, -720}};
  for (const Case& c : cases) {
    EXPECT_EQ(PackCoordinate(c.degrees), c.packed) << c.degrees;
    EXPECT_NEAR(UnpackCoordinate(c.packed), c.degrees, 1e-6) << c.degrees;
  }
}

TEST_F(MultiComplexTest, ClassFilterLevelsAndOtherLevels) {
  WriteIndex(index.path(), {
                               {350, 1, true, 44.5, 9.5, kLevel5, {Name("HIDDEN")}},
                               {300, 1, true, 44.6, 9.6, kLevel5, {Name("SHOWN"), Olac(2)}},
                           });
  testutil::WriteAll(index / kPortTideClassFile, "\n 350 \n999\n");
  ASSERT_FALSE(Run().exited());
  ASSERT_EQ(cell.multiComplex.size(), 1u);
  EXPECT_EQ(cell.multiComplex[0].classCode, 300);

  // Only level 5 gets multi-complex objects, whatever the level bits say.
  CellRecord other;
  testutil::ScopedCwd cwd(work.path());
  EXPECT_FALSE(testutil::CaptureRun([&] { BuildMultiComplex(7, *ChartPtr, other); }).exited());
  EXPECT_TRUE(other.multiComplex.empty());
}

TEST_F(MultiComplexTest, ClassListLineThatIsNoClassEndsTheRun) {
  WriteIndex(index.path(), {});
  testutil::WriteAll(index / kPortTideClassFile, "261\nport\n");
  testutil::Outcome o = Run();
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("PortTideClasses.txt line 2 is not an object class\n"), std::string::npos) << o.out;
}

TEST_F(MultiComplexTest, WithoutTheIndexThereAreNoObjectsAndThePortIndexesAreEmpty) {
  // A port index file of an earlier run is emptied.
  testutil::WriteAll(work / kPortIndexFile, "stale");
  testutil::Outcome o = Run();
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(cell.multiComplex.empty());
  EXPECT_EQ(testutil::ReadAll(work / kPortIndexFile), "");
  EXPECT_EQ(testutil::ReadAll(work / kTidePortIndexFile), "");

  // One of the two index files alone is a broken installation.
  ResetPortTideIndex();
  testutil::WriteAll(index / kPortTideDataFile, "");
  o = Run();
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("\nERROR: the port and tide index needs both "), std::string::npos) << o.out;
}

TEST_F(MultiComplexTest, AnAttributeLargerThanTheBufferEndsTheRun) {
  const std::string huge(65535, 'A');
  WriteIndex(index.path(), {{300, 1, true, 44.5, 9.5, kLevel5, {Name(huge)}}});
  testutil::Outcome o = Run();
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("\nERROR: attribute buffer for Multi Complex too small\n", 0), 0u) << o.out.substr(0, 200);

  // One byte less, with its NUL, fits.
  ResetPortTideIndex();
  WriteIndex(index.path(), {{300, 1, false, 44.5, 9.5, kLevel5, {Name(huge.substr(1))}}});
  LoadPortTideIndex(index.path());
  const std::unique_ptr<ChartObject> object = ReadMultiComplexAttributes(0);
  EXPECT_EQ(attrval::GetText(object.get(), 78).size(), 65534u);
}

TEST_F(MultiComplexTest, AnticlutterAboveSeventeenEndsTheRun) {
  WriteIndex(index.path(), {{300, 1, true, 44.5, 9.5, kLevel5, {Name("HIGH"), Olac(18)}}});
  testutil::Outcome o = Run();
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("Olac > 17 !!!"), std::string::npos) << o.out;
}

TEST_F(MultiComplexTest, DamagedIndexEndsTheRunInsteadOfReadingPastIt) {
  struct Case {
    const char* what;
    std::string data, offsets;
  } cases[] = {
      {"offset past the data", std::string(12, '\0'), std::string("\0\0\0\0\x10\0\0\0", 8)},
      {"head cut short", std::string(11, '\0'), std::string(8, '\0')},
      {"attribute records cut short", std::string("\x2C\x01\x11\0\0\0\0\0\0\0\0\x02\x4E\0", 14),
       std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    ResetPortTideIndex();
    testutil::WriteAll(index / kPortTideDataFile, c.data);
    testutil::WriteAll(index / kPortTideOffsetFile, c.offsets);
    LoadPortTideIndex(index.path());
    testutil::Outcome o = testutil::CaptureRun([] { ReadMultiComplexAttributes(0); });
    EXPECT_EQ(o.exitCode, 1) << c.what;
    EXPECT_EQ(o.out.rfind("\nERROR: the port and tide index is damaged at entry 0\n", 0), 0u) << c.what << o.out;
  }
}

}  // namespace
