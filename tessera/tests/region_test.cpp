#include "tessera/region.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "platform/tests/failing_calls.h"
#include "platform/tests/test_util.h"

using testutil::TempDir;
using testutil::WriteAll;

namespace {

// A tile name as tilewright writes it, for the south-west corner given in
// whole degrees.
std::string Tile(char hemisphere, int lat, char side, int lon) {
  char name[40];
  std::snprintf(name, sizeof name, "%c%02d%02d%02d_%c%03d%02d%02d.JPG", hemisphere, lat, 0, 0, side, lon, 0, 0);
  return name;
}

struct RegionCase {
  char hemisphere;
  int lat;
  char side;
  int lon;
  const char* region;
};

// Each rule at its edges and one step past them, where the next rule (or
// none) takes over.
const RegionCase kCases[] = {
    // 1: N W, lat < 6, 30 < lon < 85
    {'N', 5, 'W', 40, "SA-R"}, {'N', 5, 'W', 31, "SA-R"}, {'N', 5, 'W', 84, "SA-R"},
    {'N', 5, 'W', 30, "CU-R"}, {'N', 5, 'W', 85, "CU-R"}, {'N', 6, 'W', 40, "CU-R"},
    {'N', 0, 'W', 19, "AF-R"},
    // 2: S W, lat < 60, 30 < lon < 85
    {'S', 59, 'W', 84, "SA-R"}, {'S', 10, 'W', 31, "SA-R"}, {'S', 60, 'W', 50, "CU-R"},
    {'S', 10, 'W', 30, "CU-R"}, {'S', 59, 'W', 85, "CU-R"},
    // 3: S E, lat <= 10, 70 <= lon <= 160 (before rules 16, 18 and 20)
    {'S', 10, 'E', 70, "AS-R"}, {'S', 10, 'E', 160, "AS-R"}, {'S', 10, 'E', 110, "AS-R"},
    {'S', 5, 'E', 160, "AS-R"}, {'S', 11, 'E', 160, "AU-R"}, {'S', 11, 'E', 70, "IN-R"},
    {'S', 10, 'E', 69, "IN-R"}, {'S', 10, 'E', 161, "AU-R"}, {'S', 9, 'E', 161, "PC-R"},
    // 4: N E, lat <= 25, 70 <= lon <= 160
    {'N', 25, 'E', 70, "AS-R"}, {'N', 25, 'E', 160, "AS-R"}, {'N', 9, 'E', 70, "AS-R"},
    {'N', 26, 'E', 70, "CU-R"}, {'N', 26, 'E', 71, "AN-R"}, {'N', 25, 'E', 69, "CU-R"},
    {'N', 25, 'E', 161, "AN-R"}, {'N', 22, 'E', 161, "PC-R"},
    // 5: N E, lat > 34, lon <= 50 (before rule 14)
    {'N', 45, 'E', 9, "EU-R"}, {'N', 35, 'E', 50, "EU-R"}, {'N', 49, 'E', 31, "EU-R"},
    {'N', 60, 'E', 50, "EU-R"}, {'N', 34, 'E', 50, "AF-R"}, {'N', 35, 'E', 51, "CU-R"},
    {'N', 45, 'E', 51, "ME-R"}, {'N', 30, 'E', 9, "AF-R"},
    // 6: N W, lat > 34, lon <= 30
    {'N', 35, 'W', 0, "EU-R"}, {'N', 35, 'W', 30, "EU-R"}, {'N', 35, 'W', 31, "CU-R"},
    {'N', 34, 'W', 30, "CU-R"}, {'N', 34, 'W', 19, "AF-R"},
    // 7: N W, 6 <= lat <= 25, 60 <= lon <= 120
    {'N', 6, 'W', 60, "CA-R"}, {'N', 25, 'W', 120, "CA-R"}, {'N', 26, 'W', 120, "NA-R"},
    {'N', 25, 'W', 121, "CU-R"}, {'N', 6, 'W', 59, "CU-R"}, {'N', 5, 'W', 60, "SA-R"},
    // 8: N W, lat >= 26, 50 <= lon <= 170
    {'N', 26, 'W', 50, "NA-R"}, {'N', 40, 'W', 170, "NA-R"}, {'N', 30, 'W', 140, "NA-R"},
    {'N', 40, 'W', 171, "CU-R"}, {'N', 26, 'W', 171, "PC-R"}, {'N', 26, 'W', 49, "CU-R"},
    // 9: N E, lat >= 51, 51 <= lon <= 180
    {'N', 51, 'E', 51, "RS-R"}, {'N', 51, 'E', 180, "RS-R"}, {'N', 51, 'E', 71, "RS-R"},
    {'N', 50, 'E', 180, "AN-R"}, {'N', 51, 'E', 181, "CU-R"},
    // 10-13: the four AF-R rules
    {'N', 34, 'E', 54, "AF-R"}, {'N', 34, 'E', 55, "CU-R"}, {'S', 34, 'E', 54, "AF-R"},
    {'S', 35, 'E', 54, "CU-R"}, {'S', 34, 'W', 19, "AF-R"}, {'S', 35, 'W', 19, "CU-R"},
    {'S', 34, 'W', 20, "CU-R"},
    // 14: N E, 43 < lat < 50, 30 < lon <= 70
    {'N', 44, 'E', 70, "ME-R"}, {'N', 49, 'E', 70, "ME-R"}, {'N', 49, 'E', 71, "AN-R"},
    {'N', 43, 'E', 60, "CU-R"}, {'N', 50, 'E', 60, "CU-R"},
    // 15, 16: IN-R
    {'N', 9, 'E', 55, "IN-R"}, {'N', 9, 'E', 69, "IN-R"}, {'N', 10, 'E', 60, "CU-R"},
    {'S', 24, 'E', 55, "IN-R"}, {'S', 24, 'E', 100, "IN-R"}, {'S', 25, 'E', 100, "CU-R"},
    {'S', 24, 'E', 101, "CU-R"},
    // 17: N E, 22 < lat <= 50, 70 < lon <= 180
    {'N', 23, 'E', 161, "AN-R"}, {'N', 50, 'E', 71, "AN-R"}, {'N', 23, 'E', 180, "AN-R"},
    {'N', 23, 'E', 181, "CU-R"},
    // 18: S E, 10 <= lat <= 50, 110 <= lon <= 180
    {'S', 33, 'E', 151, "AU-R"}, {'S', 50, 'E', 180, "AU-R"}, {'S', 30, 'E', 170, "AU-R"},
    {'S', 51, 'E', 180, "CU-R"}, {'S', 50, 'E', 109, "CU-R"},
    // 19-22: PC-R
    {'N', 22, 'E', 170, "PC-R"}, {'N', 0, 'E', 180, "PC-R"}, {'N', 0, 'E', 181, "CU-R"},
    {'S', 9, 'E', 170, "PC-R"}, {'N', 25, 'W', 140, "PC-R"}, {'N', 25, 'W', 180, "PC-R"},
    {'N', 25, 'W', 139, "CU-R"}, {'N', 31, 'W', 171, "CU-R"}, {'S', 30, 'W', 140, "PC-R"},
    {'S', 30, 'W', 180, "PC-R"}, {'S', 31, 'W', 140, "CU-R"}, {'S', 30, 'W', 139, "CU-R"},
};

}  // namespace

TEST(RegionFromTileName, RulesInOrderAtTheirEdges) {
  for (const auto& c : kCases) {
    std::string name = Tile(c.hemisphere, c.lat, c.side, c.lon);
    EXPECT_EQ(tessera::RegionFromTileName(name), c.region) << name;
  }
}

TEST(RegionFromTileName, NamesThatAreNotTiles) {
  // Only the letters and whole degrees count; anything else falls through
  // every rule.
  EXPECT_EQ(tessera::RegionFromTileName("photo_1.png"), "CU-R");
  EXPECT_EQ(tessera::RegionFromTileName("x450000_e0090000.jpg"), "CU-R");
  // Degrees are read as far as digits go: "45" and "9.j" give 45 and 9,
  // "4x" gives 4.
  EXPECT_EQ(tessera::RegionFromTileName("N45_E9.jpg"), "EU-R");
  EXPECT_EQ(tessera::RegionFromTileName("N4x_E009.jpg"), "AF-R");
}

TEST(RegionFromTileName, LettersInEitherCaseAsMapReadsThem) {
  // Each lower-case name lands where its upper-case twin does, never in the
  // other hemisphere's region.
  for (const char* name : {"N450000_E0090000.JPG", "S330000_E1510000.JPG", "N050000_W0400000.JPG",
                           "S200000_W0700000.JPG"}) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(tessera::RegionFromTileName(lower), tessera::RegionFromTileName(name)) << lower;
  }
  EXPECT_EQ(tessera::RegionFromTileName("n450000_e0090000.jpg"), "EU-R");
  EXPECT_EQ(tessera::RegionFromTileName("s330000_e1510000.jpg"), "AU-R");
  EXPECT_EQ(tessera::RegionFromTileName("n050000_w0400000.jpg"), "SA-R");
  EXPECT_EQ(tessera::RegionFromTileName("S200000_w0700000.jpg"), "SA-R");
}

TEST(RegionFromTileNames, FirstImageEntryOfTheFolder) {
  struct FolderCase {
    std::vector<std::string> files;
    int found;
    const char* region;
  };
  const FolderCase cases[] = {
      {{"doc.KML"}, 0, ""},
      {{}, 0, ""},
      {{"doc.KML", "photo_1.png"}, 1, "CU-R"},
      // Sorted ignoring case: the N tile comes before the S tile.
      {{"S330000_E1510000.JPG", "N450000_E0090000.JPG", "doc.KML"}, 1, "EU-R"},
      // An image name needs '_' and the extension past position 0.
      {{"_N45.jpg", ".jpg_N45", "N450000E0090000.JPG", "S330000_E1510000.Gif"}, 1, "AU-R"},
      // The extension may stand anywhere in the name.
      {{"N450000_E0090000.jpg.old"}, 1, "EU-R"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& f : c.files) WriteAll(dir / f, "x");
    std::string region = "";
    EXPECT_EQ(tessera::RegionFromTileNames(dir.path(), &region), c.found) << ::testing::PrintToString(c.files);
    EXPECT_EQ(region, c.region) << ::testing::PrintToString(c.files);
  }
}

TEST(RegionFromTileNames, MissingFolderFindsNothing) {
  TempDir dir;
  std::string region = "keep";
  EXPECT_EQ(tessera::RegionFromTileNames(dir / "missing", &region), 0);
  EXPECT_EQ(region, "keep");
}

// A folder that cannot be listed, at its first read or part of the way,
// finds neither a tile nor their absence.
TEST(RegionFromTileNames, AFolderThatCannotBeListedSaysSo) {
  TempDir dir;
  for (int lat : {10, 20, 30}) WriteAll(dir / Tile('N', lat, 'E', 10), "x");
  for (int failedRead : {1, 4}) {
    testutil::FailingCalls failing({{"readdir", failedRead, EIO}});
    std::string region = "keep";
    EXPECT_EQ(tessera::RegionFromTileNames(dir.path(), &region), -1) << failedRead;
    EXPECT_EQ(region, "keep");
  }
}

// Entries that were in the folder before tilewright ran are passed over: the
// first of this run's images gives the region.
TEST(RegionFromTileNames, EntriesFromBeforeArePassedOver) {
  TempDir dir;
  for (const char* name : {"beach_1.jpg", "N450000_E0090000.JPG", "S330000_E1510000.JPG"}) WriteAll(dir / name, "x");
  std::string region;
  EXPECT_EQ(tessera::RegionFromTileNames(dir.path(), &region, {"beach_1.jpg"}), 1);
  EXPECT_EQ(region, "EU-R");
  EXPECT_EQ(tessera::RegionFromTileNames(dir.path(), &region, {"beach_1.jpg", "N450000_E0090000.JPG"}), 1);
  EXPECT_EQ(region, "AU-R");
  region = "keep";
  EXPECT_EQ(tessera::RegionFromTileNames(dir.path(), &region,
                                         {"beach_1.jpg", "N450000_E0090000.JPG", "S330000_E1510000.JPG"}),
            0);
  EXPECT_EQ(region, "keep");
}
