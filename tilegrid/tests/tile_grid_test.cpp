/*
 * Checks the rules of tile_grid.h against hand-worked positions. These cover how corners are
 * rounded into tile names and read back, how the date line wraps, which rows are double width
 * beyond 60 degrees, where an edge falls inside a cell, and where PlaceTile puts a cell. The cases
 * sit where each rule changes its answer: seconds of 5 against 6, 59'56", exactly 60 and 80
 * degrees, and 180 E.
 */
#include "tilegrid/tile_grid.h"

#include <gtest/gtest.h>

namespace {

// Seconds of arc from unsigned parts; a southern or western value negates the whole, so -S(60, 0,
// 20) is -216020.
constexpr int64_t S(int degrees, int minutes = 0, int seconds = 0) {
  return int64_t{degrees} * 3600 + minutes * 60 + seconds;
}

// Corners in degrees pass through TileNameSeconds, so the hemisphere letter follows the rounded
// seconds, not the sign of the input.
TEST(TileGrid, NamesRoundToTensOfSecondsAndCarry) {
  struct Case {
    double south, west;
    const char* name;
  } cases[] = {
      {45.5, 9.25, "N453000_E0091500.JPG"},
      // 59'56.4" carries into the degree; 59'54.96" stays in its minute.
      {45.5, 9.999, "N453000_E0100000.JPG"},
      {45.5, 9.9986, "N453000_E0095950.JPG"},
      // 3.6 seconds south rounds to 0: "N"; 10.8 seconds south keeps its "S".
      {-0.001, -0.001, "N000000_E0000000.JPG"},
      {-0.003, -0.003, "S000010_W0000010.JPG"},
      {-(10 + 10 / 60.0 + 20 / 3600.0), -(5 + 5 / 60.0 + 30 / 3600.0), "S101020_W0050530.JPG"},
  };
  for (const Case& c : cases) EXPECT_EQ(TileFileNameAt(c.south, c.west), c.name) << c.south << " " << c.west;
}

// -179.99 is 179 degrees and 59.4 minutes, that is 59 minutes and 24 seconds, which (24 + 4) / 10
// * 10 turns into 20: "W1795920".
TEST(TileGrid, NamesOfCornersInDegrees) {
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
  for (const auto& c : cases) EXPECT_EQ(TileFileNameAt(c.lat, c.lon), c.name) << c.lat << " " << c.lon;
}

// Reads names back into degrees, and checks that a refused name leaves the parts as they were.
TEST(TileGrid, CornersInDegreesReadBack) {
  TileNameParts p;
  ASSERT_TRUE(ReadTileFileName("N453000_E0091500.JPG", p));
  EXPECT_DOUBLE_EQ(p.South(), 45.5);
  EXPECT_DOUBLE_EQ(p.West(), 9.25);
  // Round trip through the name.
  ASSERT_TRUE(ReadTileFileName(TileFileNameAt(12.25, -33.75), p));
  EXPECT_DOUBLE_EQ(p.South(), 12.25);
  EXPECT_DOUBLE_EQ(p.West(), -33.75);

  // A marker: any refused name below that wrote into p would change it.
  p.latDegrees = 99;
  // Each is refused for its length, for a non-digit where a digit must stand, for a first letter
  // other than N or S, or for something other than E or W after the underscore.
  for (const char* bad : {"", "N45.jpg", "N453000_E009150", "N45x000_E0091500.JPG", "map_overview.jpg",
                          "X453000_E0091500.JPG", "N453000_X0091500.JPG", "E453000_N0091500.JPG",
                          "1453000_E0091500.JPG", "N453000_ 0091500.JPG"})
    EXPECT_FALSE(ReadTileFileName(bad, p)) << bad;
  EXPECT_EQ(p.latDegrees, 99);  // nothing set
}

// The hemisphere letters read in either case: a lower-case name stands for
// the same corner as its upper-case twin, never for the other hemisphere.
TEST(TileGrid, HemisphereLettersReadInEitherCase) {
  const struct {
    const char* name;
    double lat, lon;
  } cases[] = {
      {"n452200_e0093000.jpg", 45 + 22 / 60.0, 9.5},
      {"s452200_w0093000.jpg", -(45 + 22 / 60.0), -9.5},
      {"n452200_W0093000.JPG", 45 + 22 / 60.0, -9.5},
      {"S452200_e0093000.JPG", -(45 + 22 / 60.0), 9.5},
  };
  // A fresh TileNameParts per name, so each check sees only that name's read.
  for (const auto& c : cases) {
    TileNameParts p;
    ASSERT_TRUE(ReadTileFileName(c.name, p)) << c.name;
    EXPECT_DOUBLE_EQ(p.South(), c.lat) << c.name;
    EXPECT_DOUBLE_EQ(p.West(), c.lon) << c.name;
  }
}

// TileFileName wraps once. 180 E itself becomes 180 W. S(181, 40) is 654000 seconds; less 1296000
// that gives -642000, which is 178 20' W. -S(180) is exactly 180 W and keeps its "W".
TEST(TileGrid, LongitudesBeyondTheDateLineAreNamedOnTheirOwnSide) {
  EXPECT_EQ(TileFileName(S(50), S(180)), "N500000_W1800000.JPG");
  EXPECT_EQ(TileFileName(S(50), S(180, 1)), "N500000_W1795900.JPG");
  EXPECT_EQ(TileFileName(S(50), S(181, 40)), "N500000_W1782000.JPG");
  EXPECT_EQ(TileFileName(S(50), -S(180, 1)), "N500000_E1795900.JPG");
  EXPECT_EQ(TileFileName(S(50), S(179, 59)), "N500000_E1795900.JPG");
  EXPECT_EQ(TileFileName(S(50), -S(180)), "N500000_W1800000.JPG");
  // A value a hair below 180 that rounds to it lies beyond the line too.
  EXPECT_EQ(TileFileNameAt(50, 179.99999999), "N500000_W1800000.JPG");
}

TEST(TileGrid, ReadsOnlyTheTileForm) {
  TileNameParts p;
  ASSERT_TRUE(ReadTileFileName("S101020_W0050530.JPG", p));
  EXPECT_EQ(p.SouthSeconds(), -S(10, 10, 20));
  EXPECT_EQ(p.WestSeconds(), -S(5, 5, 30));
  EXPECT_DOUBLE_EQ(p.South(), -(10 + 10 / 60.0 + 20 / 3600.0));
  EXPECT_DOUBLE_EQ(p.West(), -(5 + 5 / 60.0 + 30 / 3600.0));
  ASSERT_TRUE(ReadTileFileName("n450000_e0090000.jpg", p));
  EXPECT_EQ(p.SouthSeconds(), S(45));
  EXPECT_EQ(p.WestSeconds(), S(9));
  // Minutes or seconds of 60 are refused even though they are two digits, and every separator has
  // a fixed place: "N45300_E00915000.JPG" has 20 characters but an "E" where the "_" must be.
  for (const char* bad : {"N453000_E0091500.JPEG", "N453000_E0091500.JPG.bak", "N453000_E0091500_x.jpg",
                          "X453000_E0091500.JPG", "N453000-E0091500.JPG", "N453000_X0091500.JPG",
                          "N45300_E00915000.JPG", "N4530a0_E0091500.JPG", "N453000_E009150a.JPG",
                          "N453000_E0091500.PNG", "N456000_E0091500.JPG", "N453060_E0091500.JPG",
                          "N453000_E0096000.JPG", "N453000_E0091560.JPG", "N453000_E0091500JPG.",
                          "N453000_E0091500_JPG", "doc.KML", ""})
    EXPECT_FALSE(IsTileFileName(bad)) << bad;
}

// A row is double width when its south edge is at or beyond 60 N, or its north edge at or beyond
// 60 S. S(59, 59) with 60-second cells ends exactly at 60 N and stays single; -S(60, 0, 20) with
// 20-second cells ends at -216000 and doubles.
TEST(TileGrid, RowsBeyondSixtyAreTwiceAsWide) {
  struct Case {
    int64_t south;
    int cell;
    int factor;
  } cases[] = {
      {S(59, 59), 60, 1}, {S(60), 60, 2},        {S(59), 6000, 1},   {S(60), 6000, 2},
      {-S(60), 60, 1},    {-S(60, 1), 60, 2},    {-S(61, 40), 6000, 2}, {-S(60, 0, 20), 20, 2},
      {-S(60, 0, 10), 20, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(RowWidthFactor(c.south, c.cell), c.factor) << c.south << " " << c.cell;
  // 59.99999999999 degrees is 215999.99999996 seconds, which llround makes 216000, so that row
  // counts as starting at 60 N; 59.99 gives 215964 and does not.
  EXPECT_TRUE(DoubleWidthCells(59.99999999999, 61));
  EXPECT_FALSE(DoubleWidthCells(59.99, 61));
}

TEST(TileGrid, AnEdgeIsOffsetFromTheGridCountedFromTheDegree) {
  // 10 deg 00' 50": 10 seconds into a 20-second cell, 10 into a 40-second one.
  EXPECT_DOUBLE_EQ(SecondsIntoCell(10, 0, 50, 40), 10);
  // An odd minute: 16 deg 01' 08" lies 28 seconds into its 40-second cell
  // (the cell starts at 00' 40"), not 8.
  EXPECT_DOUBLE_EQ(SecondsIntoCell(16, 1, 8, 40), 28);
  EXPECT_DOUBLE_EQ(SecondsIntoCell(16, 1, 8, 20), 8);
  // 45 15' is 162900 seconds, which is 300 past a multiple of 600 and 900 past a multiple of 1200;
  // the 12.5 seconds are then added to that.
  EXPECT_DOUBLE_EQ(SecondsIntoCell(45, 15, 12.5, 600), 312.5);   // D
  EXPECT_DOUBLE_EQ(SecondsIntoCell(45, 15, 12.5, 1200), 912.5);  // D doubled
  EXPECT_DOUBLE_EQ(SecondsIntoCell(45, 15, 0, 6000), 900);       // B: 2715 minutes, 15 past 2700
  EXPECT_DOUBLE_EQ(SecondsIntoCell(45, 15, 0, 12000), 6900);     // B doubled: 115 past 2600
  EXPECT_DOUBLE_EQ(SecondsIntoCell(9, 0, 59.5, 60), 59.5);       // F
  EXPECT_DOUBLE_EQ(SecondsIntoCell(9, 1, 30, 120), 90);          // F doubled
}

// Latitude is judged before longitude, so a cell beyond 80 is kBeyond80 whatever its longitude.
// S(79, 59) with 60-second cells ends exactly at 80 N and is still on the grid.
TEST(TileGrid, PlacesTilesOnTheGridLinesOfTheirRow) {
  struct Case {
    int64_t south, west;
    int cell;
    TilePlace place;
  } cases[] = {
      {S(45, 21), S(9, 29), 60, TilePlace::kOnGrid},
      {S(45, 21, 30), S(9, 29, 30), 60, TilePlace::kOffGrid},
      {S(45, 21), S(9, 29, 30), 60, TilePlace::kOffGrid},
      {S(45, 21, 30), S(9, 29), 60, TilePlace::kOffGrid},
      {-S(45, 21, 50), S(9, 29), 20, TilePlace::kOffGrid},
      // Beyond 60 every second column: from 180 W, so from every degree.
      {S(70), S(16, 1, 20), 20, TilePlace::kOnGrid},
      {S(70), S(16, 1, 0), 20, TilePlace::kOffGrid},
      {S(70), S(16, 1), 60, TilePlace::kOffGrid},
      {S(70), S(16, 2), 60, TilePlace::kOnGrid},
      {-S(61), -S(19, 2), 60, TilePlace::kOnGrid},
      {-S(61), -S(19, 1), 60, TilePlace::kOffGrid},
      // The grid's edges: 80 S to 80 N, 180 W to 180 E.
      {S(79, 59), S(10), 60, TilePlace::kOnGrid},
      {S(80), S(10), 60, TilePlace::kBeyond80},
      {-S(80), S(10), 60, TilePlace::kOnGrid},
      {-S(80, 1), S(10), 60, TilePlace::kBeyond80},
      {S(78, 20), S(0), 6000, TilePlace::kOnGrid},
      {S(80), S(0), 6000, TilePlace::kBeyond80},
      {S(45), -S(180), 60, TilePlace::kOnGrid},
      {S(45), S(179, 59), 60, TilePlace::kOnGrid},
      {S(70), S(179, 59), 60, TilePlace::kOutside},
      {S(45), S(180), 60, TilePlace::kOutside},
  };
  // At 70 N, S(16, 1) lies 705660 seconds east of 180 W, which is 60 past a multiple of the
  // doubled width 120, so it is off the grid; S(16, 2) is 705720, a multiple. S(179, 59) fits a
  // 60-second cell at 45 N, but a 120-second cell at 70 N would pass 180 E.
  for (const Case& c : cases)
    EXPECT_EQ(PlaceTile(c.south, c.west, c.cell), c.place) << c.south << " " << c.west << " " << c.cell;
}

}  // namespace
