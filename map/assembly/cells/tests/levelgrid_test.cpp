#include <gtest/gtest.h>

#include <cmath>

#include "map/assembly/cells/levelgrid.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"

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

TEST(LevelGrid, MakeTileName) {
  struct Case {
    double lat, lon;
    const char* name;
  } cases[] = {
      {45.5, 9.25, "N453000_E0091500.JPG"},
      {45.5, 9.999, "N453000_E0100000.JPG"},    // 56.4 s carries into minutes and degrees
      {45.5, 9.9986, "N453000_E0095950.JPG"},   // 54.96 s: truncated, then 50
      {-0.001, -0.001, "N000000_E0000000.JPG"},  // 0 degrees 0 minutes: N and E
      {-10.5, -5.5, "S103000_W0053000.JPG"},
      {0.0, 0.0, "N000000_E0000000.JPG"},
      {-20.0 / 3600, -20.0 / 3600, "S000020_W0000020.JPG"},  // 20-second cells by the equator
      {1 + 5.5 / 3600, 2 + 6.5 / 3600, "N010000_E0020010.JPG"},    // 5 -> 0, 6 -> 10
      {1, 2 + 6.0 / 3600, "N010000_E0020000.JPG"},  // 5.99999... s truncates to 5
      {1 + 15.5 / 3600, 2 + 16.5 / 3600, "N010010_E0020020.JPG"},  // 15 -> 10, 16 -> 20
      {1 + 55.5 / 3600, 2 + 59.5 / 3600, "N010050_E0020100.JPG"},  // 55 -> 50, 59 -> 60
      {-45.0, -179.99, "S450000_W1795920.JPG"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeTileName(c.lat, c.lon), c.name) << c.lat << " " << c.lon;
}

TEST(LevelGrid, ParseCellName) {
  double lat = 0, lon = 0;
  ASSERT_TRUE(ParseCellName("S101020_W0050530.JPG", lat, lon));
  EXPECT_DOUBLE_EQ(lat, -(10 + 10 / 60.0 + 20 / 3600.0));
  EXPECT_DOUBLE_EQ(lon, -(5 + 5 / 60.0 + 30 / 3600.0));
  ASSERT_TRUE(ParseCellName("N453000_E0091500.JPG", lat, lon));
  EXPECT_DOUBLE_EQ(lat, 45.5);
  EXPECT_DOUBLE_EQ(lon, 9.25);
  // Round trip through the name.
  ASSERT_TRUE(ParseCellName(MakeTileName(12.25, -33.75), lat, lon));
  EXPECT_DOUBLE_EQ(lat, 12.25);
  EXPECT_DOUBLE_EQ(lon, -33.75);

  lat = lon = 99;
  for (const char* bad : {"", "N45.jpg", "N453000_E009150", "N45x000_E0091500.JPG", "map_overview.jpg",
                          "X453000_E0091500.JPG", "N453000_X0091500.JPG", "E453000_N0091500.JPG",
                          "1453000_E0091500.JPG", "N453000_ 0091500.JPG"})
    EXPECT_FALSE(ParseCellName(bad, lat, lon)) << bad;
  EXPECT_EQ(lat, 99);
  EXPECT_EQ(lon, 99);
}

// The hemisphere letters read in either case: a lower-case name stands for
// the same corner as its upper-case twin, never for the other hemisphere.
TEST(LevelGrid, ParseCellNameReadsLettersInEitherCase) {
  const struct {
    const char* name;
    double lat, lon;
  } cases[] = {
      {"n452200_e0093000.jpg", 45 + 22 / 60.0, 9.5},
      {"s452200_w0093000.jpg", -(45 + 22 / 60.0), -9.5},
      {"n452200_W0093000.JPG", 45 + 22 / 60.0, -9.5},
      {"S452200_e0093000.JPG", -(45 + 22 / 60.0), 9.5},
  };
  for (const auto& c : cases) {
    double lat = 0, lon = 0;
    ASSERT_TRUE(ParseCellName(c.name, lat, lon)) << c.name;
    EXPECT_DOUBLE_EQ(lat, c.lat) << c.name;
    EXPECT_DOUBLE_EQ(lon, c.lon) << c.name;
  }
}

// A tile whose cell is not in the grid of its level (latitudes -80 to 80 by
// rows of the cell size, longitudes -180 to 180 by columns) or whose minutes
// or seconds are not below 60 cannot be placed; cells up to the grid's edges
// can.
TEST(LevelGrid, TileCellInGrid) {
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
  for (const auto& c : cases) EXPECT_EQ(TileCellInGrid(c.name, c.cellMinutes), c.inGrid) << c.name << " " << c.cellMinutes;
  EXPECT_FALSE(TileCellInGrid("N453000_E0091500.JPG", 0));
  EXPECT_FALSE(TileCellInGrid("N453000_E0091500.JPG", std::nan("")));

  // Every cell the check lets in has a column and row of the grid.
  for (double f : {1.0 / 3, 1.0, 10.0, 100.0}) {
    const int columns = static_cast<int>(21600 / f), rows = static_cast<int>(9600 / f);
    for (const char* name : {"S800000_W1800000.JPG", "N795900_E1795800.JPG", "N795940_E1795920.JPG",
                             "N795000_E1794000.JPG", "N780000_E1764000.JPG", "N000000_E0000000.JPG"}) {
      if (!TileCellInGrid(name, f)) continue;
      double lat = 0, lon = 0;
      ASSERT_TRUE(ParseCellName(name, lat, lon));
      int column = 0, row = 0;
      CellIndexFromLatLon(f, lat + f / 120, lon + f / 120, column, row);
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
