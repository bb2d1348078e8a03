#include <gtest/gtest.h>

#include <cmath>

#include "map/assembly/cells/levelgrid.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "tilegrid/tile_grid.h"

TEST(LevelGrid, LettersKindsAndSizes) {
  InitLevelGrid();
  const char letters[] = "WXYZABCDEFGHIJ";
  for (int i = 0; i < kLevelCount; ++i) {
    EXPECT_EQ(LevelLetter(i), letters[i]);
    EXPECT_EQ(LevelIndex(letters[i]), i);
    EXPECT_EQ(LevelKind(static_cast<int16_t>(i)), i < 3 ? 0 : 1);
  }
  EXPECT_EQ(LevelKind(14), 0);
  EXPECT_EQ(LevelKind(-1), 0);
  EXPECT_EQ(LevelCellSize[8], 3.3333333);
  EXPECT_EQ(LevelCellSize[10], 0.3333333);
  EXPECT_EQ(LevelCellSize[13], 0.0051282);

  int16_t a = -7, b = 9;
  HalveOnKind1(a, b, 9);
  EXPECT_EQ(a, -3);
  EXPECT_EQ(b, 4);
  HalveOnKind1(a, b, 1);
  EXPECT_EQ(a, -3);
  EXPECT_EQ(TwoBitBytes(0), 0);
  EXPECT_EQ(TwoBitBytes(1), 1);
  EXPECT_EQ(TwoBitBytes(12), 3);
  EXPECT_EQ(TwoBitBytes(13), 4);
}

TEST(LevelGrid, CellPositions) {
  InitLevelGrid();
  int column = 0, row = 0;
  CellIndexFromLatLon(1, -80, -180, column, row);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 1);
  double lat = 0, lon = 0;
  CellToLatLon(9, 1, 1, lat, lon);
  EXPECT_EQ(lat, -80);
  EXPECT_EQ(lon, -180);

  CellIndexFromLatLon(1, 45.5, 9.25, column, row);
  EXPECT_EQ(column, 11356);
  EXPECT_EQ(row, 7531);
  CellToLatLon(9, column, row, lat, lon);
  EXPECT_NEAR(lat, 45.5, 1e-9);
  EXPECT_NEAR(lon, 9.25, 1e-9);
  // Input outside the grid gives positions held at the ends of the int
  // range (0 for what is not a number), never an undefined conversion.
  struct OutOfRange {
    double factor, lat, lon;
    int column, row;
  } cases[] = {
      {0, NAN, 1e300, 2147483647, 0},
      {1, 1e300, -1e300, -2147483647 - 1, 2147483647},
      {NAN, 45.5, 9.25, 1, 1},
      {-0.0, -1e10, 1e10, -2147483647 - 1, 2147483647},
      {1e-300, 1, -179, 1 + 5965232, 1087163597},  // the cell counts held at the top
  };
  for (const OutOfRange& c : cases) {
    column = row = 12345;
    CellIndexFromLatLon(c.factor, c.lat, c.lon, column, row);
    EXPECT_EQ(column, c.column) << c.factor << " " << c.lat << " " << c.lon;
    EXPECT_EQ(row, c.row) << c.factor << " " << c.lat << " " << c.lon;
  }
}

// A tile whose cell is not in the grid of its level (latitudes -80 to 80 by
// rows of the cell size, longitudes -180 to 180 by columns) or whose minutes
// or seconds are not below 60 cannot be placed; cells up to the grid's edges
// can.
TEST(LevelGrid, TileWithinGridBounds) {
  const struct {
    const char* name;
    double cellMinutes;
    bool inGrid;
  } cases[] = {
      {"N453000_E0091500.JPG", 1, true},
      {"S800000_W1800000.JPG", 1, true},        // the grid's first row and column
      {"N595900_E1795900.JPG", 1, true},        // the last column below 60
      // Beyond 60 degrees a cell is two columns wide: the last one starts
      // two columns before 180.
      {"N795900_E1795800.JPG", 1, true},        // the grid's last row and column, at F
      {"N795900_E1795900.JPG", 1, false},
      {"N795940_E1795920.JPG", 1.0 / 3, true},  // and at G
      {"N795000_E1794000.JPG", 10, true},       // and at D
      {"N780000_E1764000.JPG", 100, true},      // and at B
      {"N780000_E1770000.JPG", 100, false},     // 177 + 200' is past 180
      {"N580000_E1780000.JPG", 100, true},
      {"N580000_E1790000.JPG", 100, false},     // 179 + 100' is past 180
      {"N784100_E0000000.JPG", 100, false},     // 78 41' + 100' is past 80
      {"N795950_E0000000.JPG", 1.0 / 3, false},
      {"N800000_E0000000.JPG", 1.0 / 3, false},
      {"N900000_E0000000.JPG", 1, false},       // the pole
      {"S900000_E0000000.JPG", 1, false},
      {"S800010_E0000000.JPG", 1.0 / 3, false},  // south of -80
      {"S000000_W0000000.JPG", 1, true},
      {"N000000_E1800000.JPG", 1, false},       // east of 180
      {"N000000_W1800010.JPG", 1.0 / 3, false},  // west of -180
      {"N000000_E9990000.JPG", 1, false},
      {"N456000_E0091500.JPG", 1, false},       // 60 minutes
      {"N453060_E0091500.JPG", 1, false},       // 60 seconds
      {"N453000_E0096000.JPG", 1, false},
      {"N453000_E0091599.JPG", 1, false},
      {"N453000_E0091559.JPG", 1, true},
      {"n453000_e0091500.jpg", 1, true},
      {"x453000_e0091500.jpg", 1, false},       // not a tile name
      {"N453000_E009150", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TileWithinGridBounds(c.name, c.cellMinutes), c.inGrid) << c.name << " " << c.cellMinutes;
  EXPECT_FALSE(TileWithinGridBounds("N453000_E0091500.JPG", 0));
  EXPECT_FALSE(TileWithinGridBounds("N453000_E0091500.JPG", std::nan("")));

  // Every cell the check lets in has a column and row of the grid.
  for (double f : {1.0 / 3, 1.0, 10.0, 100.0}) {
    const int columns = static_cast<int>(21600 / f), rows = static_cast<int>(9600 / f);
    for (const char* name : {"S800000_W1800000.JPG", "N795900_E1795800.JPG", "N795940_E1795920.JPG",
                             "N795000_E1794000.JPG", "N780000_E1764000.JPG", "N000000_E0000000.JPG"}) {
      if (!TileWithinGridBounds(name, f)) continue;
      TileNameParts corner;
      ASSERT_TRUE(ReadTileFileName(name, corner));
      int column = 0, row = 0;
      CellIndexFromLatLon(f, corner.South() + f / 120, corner.West() + f / 120, column, row);
      EXPECT_GE(column, 1) << name << " " << f;
      EXPECT_LE(column, columns) << name << " " << f;
      EXPECT_GE(row, 1) << name << " " << f;
      EXPECT_LE(row, rows) << name << " " << f;
    }
  }
}

TEST(LevelGrid, FindLevelName) {
  LevelNameTree tree;
  EXPECT_EQ(FindLevelName(tree, 0, "B"), -1);
  // M has C on its left and T on its right; a name starting with byte 0xE9
  // sorts after every ASCII name (unsigned bytes), so it belongs right of T.
  tree.nodes = {{"M", 1, 2}, {"C", -1, -1}, {"T", 3, -1}, {"\xE9t", -1, -1}};
  EXPECT_EQ(FindLevelName(tree, 0, "M"), 0);
  EXPECT_EQ(FindLevelName(tree, 0, "C"), 1);
  EXPECT_EQ(FindLevelName(tree, 0, "T"), 2);
  EXPECT_EQ(FindLevelName(tree, 0, "Z"), -1);
  EXPECT_EQ(FindLevelName(tree, 0, "\xE9t"), -1);  // stored on the wrong side
  tree.nodes[2] = {"T", -1, 3};
  EXPECT_EQ(FindLevelName(tree, 0, "\xE9t"), 3);
  EXPECT_EQ(FindLevelName(tree, 2, "M"), -1);
}

TEST(LevelGrid, LevelScaleByLevelAndCoverageObjects) {
  LoadChartDictionaries(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera\\dat2\\qv40attr.dic",
                        std::string(NAVIMBRA_SOURCE) + "/sample/Tessera\\dat2\\qv40obj.dic");
  ReleaseChart();
  NewChart();
  const uint32_t without[kLevelCount] = {26400000, 13200000, 8800000, 6600000, 3280923, 1000000, 328066,
                                         100000,   36452,    10000,   3645,    1133,    358,     112};
  const uint32_t with3000[kLevelCount] = {5000000, 5000000, 5000000, 5000000,  1500000, 1000000, 150000,
                                          100000,  15000,   10000,   3000,    5000000, 20000000, 5000000};
  for (int level = 0; level < kLevelCount; ++level) EXPECT_EQ(LevelScale(ChartPtr, level), without[level]) << level;

  // Two coverage frames: the smaller scale counts.
  for (int32_t scale : {20000, 3000}) {
    auto* frame = new ChartObject{};
    frame->classCode = 217;
    frame->flags = kKindArea;
    InsertObject(frame);
    ASSERT_EQ(SetAttr(frame, 151, &scale), 1);
  }
  auto* other = new ChartObject{};
  other->classCode = 81;
  other->flags = kKindArea;
  InsertObject(other);
  for (int level = 0; level < kLevelCount; ++level) EXPECT_EQ(LevelScale(ChartPtr, level), with3000[level]) << level;
  ReleaseChart();
}
