// Tile names, and Map's reading of them.
#include <gtest/gtest.h>

#include <set>

#include "state.h"
#include "tilenames.h"

namespace {

void SetLevel(char level) {
  ResetTilewrightState();
  if (level == 'G') Tw.CellSizeG = 1.0 / 3;
  else Tw.CellSize = level == 'F' ? 1 : level == 'D' ? 10 : 100;
}

TEST(TileNames, Degree2DEGMINNamesTheSouthWestCorner) {
  struct Case {
    char level;
    double lat, lon;
    const char* name;
  } cases[] = {
      {'F', 45, 9, "N445900_E0090000.JPG"},
      {'D', 45 + 20.0 / 60, 9 + 10.0 / 60, "N451000_E0091000.JPG"},
      {'B', 46 + 40.0 / 60, 8 + 20.0 / 60, "N450000_E0082000.JPG"},
      {'G', 10.5, 10 + 40.0 / 3600, "N102940_E0100040.JPG"},
      {'F', 45 + 1.0 / 60, 9 + 55.0 / 3600, "N450000_E0090050.JPG"},   // 55 s -> 50
      {'F', 45 + 1.0 / 60, 9 + 56.5 / 3600, "N450000_E0090100.JPG"},   // 56 s -> 60 carries
      {'F', -10.5, -5.5, "S103100_W0053000.JPG"},
      // Around the equator and the prime meridian: the row whose north edge
      // is the equator (or a hair above it) lies south of it.
      {'F', 0.0, 0.0, "S000100_E0000000.JPG"},
      {'F', 1e-17, -1e-17, "S000100_E0000000.JPG"},
      {'F', 1.0 / 60, 0.0, "N000000_E0000000.JPG"},
      {'F', 1.0 / 60 - 1e-17, -1.0 / 60, "N000000_W0000100.JPG"},
      {'G', 0.0, -20.0 / 3600, "S000020_W0000020.JPG"},
      {'G', 20.0 / 3600, 20.0 / 3600, "N000000_E0000020.JPG"},
  };
  for (const Case& c : cases) {
    SetLevel(c.level);
    EXPECT_EQ(Degree2DEGMIN(c.lat, c.lon), c.name) << c.level << " " << c.lat << " " << c.lon;
  }
}

TEST(TileNames, MapReadsBackEveryNameAroundTheZeroLines) {
  // Every cell within a few cells of 0/0 at each level: names are distinct,
  // and the grid's reader and writer, which Map uses, agree with what is
  // written.
  for (char level : {'G', 'F', 'D', 'B'}) {
    SetLevel(level);
    const double cell = CellDegrees();
    std::set<std::string> names;
    for (int r = -3; r <= 3; ++r)
      for (int c = -3; c <= 3; ++c) {
        // The north-west corner as the cutter reaches it: by repeated steps.
        double north = 3 * cell, west = -3 * cell;
        for (int i = -3; i < r; ++i) north -= cell;
        for (int i = -3; i < c; ++i) west += cell;
        std::string name = Degree2DEGMIN(north, west);
        EXPECT_TRUE(names.insert(name).second) << level << " twice: " << name;
        TileNameParts corner;
        ASSERT_TRUE(ReadTileFileName(name, corner));
        const double lat = corner.South(), lon = corner.West();
        EXPECT_NEAR(lat, north - cell, 1.0 / 3600) << name;
        EXPECT_NEAR(lon, west, 1.0 / 3600) << name;
        EXPECT_EQ(TileFileNameAt(lat, lon), name);
        double s, w, n, e;
        ASSERT_TRUE(Name2LatLon(name, s, w, n, e));
        EXPECT_DOUBLE_EQ(s, lat);
        EXPECT_DOUBLE_EQ(w, lon);
        EXPECT_DOUBLE_EQ(n, lat + cell);
        EXPECT_DOUBLE_EQ(e, lon + cell);
      }
  }
}

// The index's box of a tile is its cell: twice as wide as high where the
// cell lies wholly north of 60 N or south of 60 S, as wide as high up to
// them.
TEST(TileNames, Name2LatLonDoublesTheCellsBeyondSixty) {
  struct Case {
    char level;
    const char* name;
    double south, west, cells;  // the east edge lies `cells` cells east
  } cases[] = {
      {'F', "N700000_E0100000.JPG", 70, 10, 2},
      {'F', "N600000_W0200200.JPG", 60, -(20 + 2 / 60.0), 2},
      {'F', "N595900_W0200200.JPG", 59 + 59 / 60.0, -(20 + 2 / 60.0), 1},
      {'F', "S600100_W0200200.JPG", -(60 + 1 / 60.0), -(20 + 2 / 60.0), 2},
      {'F', "S600000_E0100000.JPG", -60, 10, 1},
      {'G', "N600000_E0100040.JPG", 60, 10 + 40 / 3600.0, 2},
      {'G', "S600020_E0100040.JPG", -(60 + 20 / 3600.0), 10 + 40 / 3600.0, 2},
      {'G', "S600000_E0100020.JPG", -60, 10 + 20 / 3600.0, 1},
      {'D', "N783000_E0154000.JPG", 78.5, 15 + 40 / 60.0, 2},
      {'D', "S701000_W0602000.JPG", -(70 + 10 / 60.0), -(60 + 20 / 60.0), 2},
      {'B', "N600000_E0000000.JPG", 60, 0, 2},
      {'B', "S614000_W0100000.JPG", -(61 + 40 / 60.0), -10, 2},
      {'B', "S600000_W0100000.JPG", -60, -10, 1},
  };
  for (const Case& c : cases) {
    SetLevel(c.level);
    double s = 0, w = 0, n = 0, e = 0;
    ASSERT_TRUE(Name2LatLon(c.name, s, w, n, e)) << c.name;
    EXPECT_NEAR(s, c.south, 1e-9) << c.name;
    EXPECT_NEAR(w, c.west, 1e-9) << c.name;
    EXPECT_NEAR(n, c.south + CellDegrees(), 1e-9) << c.name;
    EXPECT_NEAR(e, c.west + c.cells * CellDegrees(), 1e-9) << c.name;
  }
}

TEST(TileNames, Name2LatLonRefusesOtherNames) {
  SetLevel('F');
  double s = 7, w = 7, n = 7, e = 7;
  for (const char* bad : {"", "copy.JPG", "N45300_E0091500.JPG", "N453000-E0091500.JPG", "X453000_E0091500.JPG",
                          "N453000_E0091500.PNG", "N4530a0_E0091500.JPG"})
    EXPECT_FALSE(Name2LatLon(bad, s, w, n, e)) << bad;
  EXPECT_EQ(s, 7);
  EXPECT_TRUE(IsTileFileName("S101020_W0050530.jpg"));
  ASSERT_TRUE(Name2LatLon("S101020_W0050530.JPG", s, w, n, e));
  EXPECT_DOUBLE_EQ(s, -(10 + 10 / 60.0 + 20 / 3600.0));
  EXPECT_DOUBLE_EQ(w, -(5 + 5 / 60.0 + 30 / 3600.0));
}

TEST(TileNames, DegreesMinutesSecondsAndTileWidth) {
  double d, m, s, total;
  CalcFromDecDegToDegMinSec(-10.5, d, m, s, total);
  EXPECT_EQ(d, -10);
  EXPECT_EQ(m, 30);
  EXPECT_NEAR(s, 0, 1e-9);
  EXPECT_NEAR(total, -37800, 1e-6);
  CalcFromDecDegToDegMinSec(45.25 + 10.0 / 3600, d, m, s, total);
  EXPECT_EQ(d, 45);
  EXPECT_EQ(m, 15);
  EXPECT_NEAR(s, 10, 1e-6);
  CalcFromDecDegToDegMinSec(0, d, m, s, total);
  EXPECT_EQ(d, 0);
  EXPECT_EQ(total, 0);

  double width = 0;
  CalcXRezolution(59, 61, 300, width);
  EXPECT_NEAR(width, 150, 1e-9);
  CalcXRezolution(-61, -59, 300, width);
  EXPECT_NEAR(width, 150, 1e-9);
}

TEST(TileNames, ExpectedTilesAddUpPerImage) {
  SetLevel('F');
  RunTiles tiles;
  AddExpectedTiles(tiles, 45.5, 45.5 - 4 / 60.0, 9.5 + 3 / 60.0, 9.5);
  EXPECT_EQ(tiles.nrtiles, 20);  // (3 + 1) x (4 + 1)
  AddExpectedTiles(tiles, 45.5, 45.5, 9.5, 9.5);
  EXPECT_EQ(tiles.nrtiles, 21);
  AddExpectedTiles(tiles, 1e300, -1e300, 1e300, -1e300);  // nonsense stays defined
  EXPECT_GT(tiles.nrtiles, 21);
}

}  // namespace
