// ".map" calibration files, the image lookup and whole ".map" runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "fixtures.h"
#include "mapfile.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "state.h"
#include "tilenames.h"
#include "tilewright.h"

namespace fs = std::filesystem;

namespace {

TEST(MapFile, ReadMapDataAcceptsTheSupportedProjections) {
  struct Case {
    const char* projection;
    int expected;
  } cases[] = {{"Mercator", 1},
               {"Transverse Mercator", 1},
               {"(UTM) Universal Transverse Mercator", 1},
               {"Latitude/Longitude", 1},
               {"Lambert Conformal Conic", 1},
               {"Geographic", 1},
               {"Polyconic (American)", 2},
               {"Sinusoidal", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projection);
    testutil::TempDir dir;
    testutil::WriteAll(dir / "m.map", fixtures::MapFile("maps/sub/m.png", c.projection, 46.25, 46, 9.75, 9.5, 300, 200));
    std::string image;
    double n = 0, s = 0, w = 0, e = 0;
    EXPECT_EQ(ReadMAP_data(dir / "m.map", image, n, s, w, e), c.expected);
    EXPECT_EQ(image, "maps\\sub\\m.png");
    EXPECT_DOUBLE_EQ(n, 46.25);
    EXPECT_DOUBLE_EQ(s, 46);
    EXPECT_DOUBLE_EQ(w, 9.5);
    EXPECT_DOUBLE_EQ(e, 9.75);
  }
}

TEST(MapFile, GetMapDataByLineNumbers) {
  testutil::TempDir dir;
  std::string projection, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat, neLon;
  MapData details;
  auto get = [&](const std::string& text) {
    testutil::WriteAll(dir / "m.map", text);
    return GetMapData_fromExtension(dir / "m.map", projection, nwLat, nwLon, seLat, seLon, swLat, swLon,
                                    neLat, neLon, details);
  };
  // UTM without a zone at 9 degrees east: zone 32.
  EXPECT_EQ(get(fixtures::MapFile("m.png", "(UTM) Universal Transverse Mercator", 46.25, 46, 9.75, 9.5, 300, 200)), 1);
  EXPECT_EQ(projection, "utm");
  EXPECT_EQ(details.zoneval, "32");
  EXPECT_EQ(nwLat, "46.25000000");
  EXPECT_EQ(nwLon, "9.50000000");
  EXPECT_EQ(seLon, "9.75000000");
  // The corners' pixels, MMPXY,1 to 4.
  EXPECT_DOUBLE_EQ(details.pixels[1].x, 299);
  EXPECT_DOUBLE_EQ(details.pixels[2].x, 299);
  EXPECT_DOUBLE_EQ(details.pixels[2].y, 199);
  EXPECT_DOUBLE_EQ(details.pixels[3].y, 199);
  EXPECT_DOUBLE_EQ(details.maxlat, 46.25);
  EXPECT_DOUBLE_EQ(details.minlon, 9.5);
  // A zone on line 10 after "grid".
  EXPECT_EQ(get(fixtures::MapFile("m.png", "(UTM) Universal Transverse Mercator", 46.25, 46, 9.75, 9.5, 300, 200,
                                  "Point01,xy,  10,  10,in, deg,    ,        ,N,    ,        ,E, grid,   33,  500000,  5100000,N")),
            1);
  EXPECT_EQ(details.zoneval, "33");
  // Lambert: the parameters of line 40.
  EXPECT_EQ(get(fixtures::MapFile("m.png", "Lambert Conformal Conic", 46.25, 46, 9.75, 9.5, 300, 200, "Point01",
                                  "Projection Setup,  45.0,  10.5,1,0,0,  44.0,  47.5,,,")),
            1);
  EXPECT_EQ(projection, "lcc");
  EXPECT_EQ(details.lat_0, "45.0");
  EXPECT_EQ(details.lon_0, "10.5");
  EXPECT_EQ(details.lat_1, "44.0");
  EXPECT_EQ(details.lat_2, "47.5");
  // Transverse Mercator: origin, central meridian, scale, false easting and
  // northing of line 40; all five must be numbers.
  EXPECT_EQ(get(fixtures::MapFile("m.png", "Transverse Mercator", 46.25, 46, 9.75, 9.5, 300, 200, "Point01",
                                  "Projection Setup,  10.0,  9.0,  0.9996,  200000,  -1000000,,,,,")),
            1);
  EXPECT_EQ(projection, "tmerc");
  EXPECT_EQ(details.lat_0, "10.0");
  EXPECT_EQ(details.lon_0, "9.0");
  EXPECT_EQ(details.k, "0.9996");
  EXPECT_EQ(details.x_0, "200000");
  EXPECT_EQ(details.y_0, "-1000000");
  // Mercator itself needs none of them.
  EXPECT_EQ(get(fixtures::MapFile("m.png", "Mercator", 46.25, 46, 9.75, 9.5, 300, 200)), 1);
  EXPECT_EQ(projection, "merc");
  // Parameters that cannot be read, and a Mercator of another kind.
  struct Unreadable {
    const char* projection;
    const char* setup;
  } unreadable[] = {{"Transverse Mercator", "Projection Setup,  10.0,  9.0,  ,  200000,  0,,,,,"},
                    {"Transverse Mercator", "Projection Setup,  10.0,  9.0,  1,  2e5x,  0,,,,,"},
                    {"Transverse Mercator", "Projection Setup,,,,,,,,,,"},
                    {"Oblique Mercator", "Projection Setup,  10.0,  9.0,  1,  0,  0,,,,,"}};
  for (const Unreadable& u : unreadable)
    EXPECT_EQ(get(fixtures::MapFile("m.png", u.projection, 46.25, 46, 9.75, 9.5, 300, 200, "Point01", u.setup)), 3)
        << u.projection << " " << u.setup;
  // Neither: no reprojection, bounds from the extremes of the corners.
  EXPECT_EQ(get(fixtures::MapFile("m.png", "Latitude/Longitude", -10, -10.5, -20.25, -20.75, 30, 20)), 2);
  EXPECT_DOUBLE_EQ(details.maxlat, -10);
  EXPECT_DOUBLE_EQ(details.minlat, -10.5);
  EXPECT_DOUBLE_EQ(details.maxlon, -20.25);
  EXPECT_DOUBLE_EQ(details.minlon, -20.75);
  // Corner lines missing, or no file.
  std::string cut = fixtures::MapFile("m.png", "Latitude/Longitude", 46.25, 46, 9.75, 9.5, 300, 200);
  EXPECT_EQ(get(cut.substr(0, cut.find("MMPLL,1"))), 0);
  EXPECT_EQ(GetMapData_fromExtension(dir / "none.map", projection, nwLat, nwLon, seLat, seLon, swLat, swLon,
                                     neLat, neLon, details),
            0);
}

TEST(MapFile, CornersAreReadAsThePictureCoversTheGround) {
  // The corners NW, NE, SE, SW as calibration files write them (longitudes
  // from -180 to 180): the box the picture covers, its east edge above 180
  // when it lies across the date line; the east of MMPLL,3 likewise.
  struct Case {
    const char* what;
    double corners[4][2];  // lon, lat of NW, NE, SE, SW
    double north, south, east, west;
    double mmpllEast;  // MMPLL,3 (south-east) as east of MMPLL,1 (north-west)
  } cases[] = {
      {"across 180", {{179.5, 50.5}, {-179.5, 50.5}, {-179.5, 49.5}, {179.5, 49.5}}, 50.5, 49.5, 180.5, 179.5, 180.5},
      {"up to 180", {{179.5, 50.5}, {180, 50.5}, {180, 49.5}, {179.5, 49.5}}, 50.5, 49.5, 180, 179.5, 180},
      {"from 180 W", {{-180, 50.5}, {-179.5, 50.5}, {-179.5, 49.5}, {-180, 49.5}}, 50.5, 49.5, -179.5, -180, -179.5},
      {"wider than half the earth", {{-100, 10}, {100, 10}, {100, -10}, {-100, -10}}, 10, -10, 100, -100, 100},
      {"tilted across 180", {{179.8, 50.5}, {-179.6, 50.6}, {179.9, 49.5}, {179.4, 49.4}}, 50.6, 49.4, 180.4, 179.4,
       179.9},
      {"west side across 180", {{-179.9, 50.5}, {-179.5, 50.5}, {-179.55, 49.5}, {179.95, 49.5}}, 50.5, 49.5,
       -179.5, -180.05, -179.55},
      {"west side across 180 the other way", {{179.95, 50.5}, {-179.5, 50.5}, {-179.55, 49.5}, {-179.9, 49.5}}, 50.5,
       49.5, 180.5, 179.95, 180.45},
  };
  auto withCorners = [](const double corners[4][2]) {
    std::string text = fixtures::MapFile("m.png", "Latitude/Longitude", 0, 0, 0, 0, 300, 200);
    for (int i = 0; i < 4; ++i) {
      const std::string key = "MMPLL," + std::to_string(i + 1) + ",";
      const size_t at = text.find(key), end = text.find("\r\n", at);
      char line[128];
      std::snprintf(line, sizeof line, "%s %12.8f, %12.8f", key.c_str(), corners[i][0], corners[i][1]);
      text.replace(at, end - at, line);
    }
    return text;
  };
  std::string projection, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat, neLon;
  MapData details;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    testutil::WriteAll(dir / "m.map", withCorners(c.corners));
    ASSERT_EQ(GetMapData_fromExtension(dir / "m.map", projection, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat,
                                       neLon, details),
              2);
    EXPECT_NEAR(details.maxlat, c.north, 1e-9);
    EXPECT_NEAR(details.minlat, c.south, 1e-9);
    EXPECT_NEAR(details.maxlon, c.east, 1e-9);
    EXPECT_NEAR(details.minlon, c.west, 1e-9);
    std::string image;
    double n = 0, s = 0, w = 0, e = 0;
    ASSERT_EQ(ReadMAP_data(dir / "m.map", image, n, s, w, e), 1);
    EXPECT_NEAR(w, c.corners[0][0], 1e-9);
    EXPECT_NEAR(e, c.mmpllEast, 1e-9);
  }
  // Corners that cross each other, a mirrored picture (its east corners a
  // little west of its west corners, not across the date line) and a
  // picture whose box would reach further than round the earth are no
  // place.
  const double crossed[4][2] = {{0, 50}, {-0.1, 50}, {179.9, 49}, {-180, 49}};
  const double mirrored[4][2] = {{11, 50}, {9, 50}, {9, 49}, {11, 49}};
  const double pastARound[4][2] = {{-180, 50}, {180, 50}, {-170, 49}, {179, 49}};
  for (const auto* corners : {crossed, mirrored, pastARound}) {
    testutil::TempDir dir;
    testutil::WriteAll(dir / "m.map", withCorners(corners));
    EXPECT_EQ(GetMapData_fromExtension(dir / "m.map", projection, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat,
                                       neLon, details),
              0);
  }
}

TEST(MapFile, CornersPastAPoleOrTheDateLineAreNoPlace) {
  // A picture whose north edge lies half a degree past the pole, or whose
  // east or west edge half a degree past 180 degrees, is no place; one up
  // to the pole or to 180 degrees is.
  struct Case {
    double north, south, east, west;
    int expected;  // 2: read, 0: no place, said on line 50 or 51
    const char* line;
  } cases[] = {{90.5, 89.5, 10, 9, 0, "line 50"}, {90, 89.5, 10, 9, 2, ""},          {-89.5, -90.5, 10, 9, 0, "line 52"},
               {-89.5, -90, 10, 9, 2, ""},       {50, 49, 180.5, 179.5, 0, "line 51"}, {50, 49, 180, 179.5, 2, ""},
               {50, 49, -179.5, -180.5, 0, "line 50"}, {50, 49, -179.5, -180, 2, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.north) + " " + std::to_string(c.south) + " " + std::to_string(c.east) + " " +
                 std::to_string(c.west));
    testutil::TempDir dir;
    testutil::WriteAll(dir / "m.map",
                       fixtures::MapFile("m.png", "Latitude/Longitude", c.north, c.south, c.east, c.west, 300, 200));
    std::string projection, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat, neLon;
    MapData details;
    EXPECT_EQ(GetMapData_fromExtension(dir / "m.map", projection, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat,
                                       neLon, details),
              c.expected);
    if (c.expected == 0) {
      EXPECT_EQ(details.fault, std::string(c.line) + " of " + (dir / "m.map") +
                                   " gives a corner that is no place on the earth: nothing is tiled");
    }
  }
}

TEST(MapFile, ImageLookup) {
  testutil::TempDir dir;
  testutil::WriteAll(dir / "maps/chart.png", "png");
  testutil::WriteAll(dir / "maps/my.chart.v2.png", "dotted");
  testutil::WriteAll(dir / "maps/my_chart_v2.png", "the user's own picture");
  testutil::WriteAll(dir / "maps/sub/inner.png", "inner");
  fs::create_directories(dir / "work");
  const std::string map = dir / "maps/m.map", work = dir / "work";
  EXPECT_EQ(FindMapImage(map, "chart.png", work), dir / "maps/chart.png");
  // A Windows path elsewhere falls back to the bare name beside the ".map".
  EXPECT_EQ(FindMapImage(map, "C:\\Maps\\chart.png", work), dir / "maps/chart.png");
  EXPECT_EQ(testutil::ReadAll(plat::Resolve(FindMapImage(map, "sub\\inner.png", work))), "inner");
  // A full path from the root names a picture elsewhere, as it stands.
  testutil::WriteAll(dir / "elsewhere/far.png", "far");
  EXPECT_EQ(FindMapImage(map, dir.path() + "/elsewhere/far.png", work), dir.path() + "/elsewhere/far.png");
  EXPECT_EQ(FindMapImage(map, "none.png", work), "");
  EXPECT_EQ(FindMapImage(map, "", work), "");
  // Inner points: a copy with "_" in their place is used, made in the run's
  // own folder; the user's picture of that name beside the image stays.
  std::string copy = FindMapImage(map, "my.chart.v2.png", work);
  EXPECT_EQ(copy, work + "/my_chart_v2.png");
  EXPECT_EQ(testutil::ReadAll(copy), "dotted");
  EXPECT_EQ(testutil::ReadAll(dir / "maps/my_chart_v2.png"), "the user's own picture");
  EXPECT_EQ(testutil::ReadAll(dir / "maps/my.chart.v2.png"), "dotted");
}

struct MapRun {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd{dir.path()};
  int Run(const std::string& projection, const std::string& imageName = "chart.jpg", bool writeImage = true) {
    if (writeImage)
      testutil::WriteAll(dir / "in/chart.jpg", fixtures::JpegBytes(fixtures::ColourGrid(2, 3, 40, 60), dir));
    testutil::WriteAll(dir / "in/chart.map",
                       fixtures::MapFile(imageName, projection, 45.5, 45.5 - 2 / 60.0, 9.5 + 3 / 60.0, 9.5, 120, 120));
    return TilewrightMain({dir / "in/chart.map", "F", "stelmarpro"}, counted);
  }
  RunTiles counted;
};

TEST(MapRun, LatitudeLongitudeMapIsTiledWithinItsCorners) {
  MapRun run;
  ASSERT_EQ(run.Run("Latitude/Longitude"), 1);
  std::set<std::string> tiles;
  for (auto& e : fs::directory_iterator(run.dir / "in/chart")) tiles.insert(e.path().filename().string());
  EXPECT_EQ(tiles, (std::set<std::string>{"N452800_E0093000.JPG", "N452800_E0093100.JPG", "N452800_E0093200.JPG",
                                          "N452900_E0093000.JPG", "N452900_E0093100.JPG", "N452900_E0093200.JPG",
                                          "doc.KML"}));
  plat::Bitmap tile;
  ASSERT_TRUE(plat::LoadImage(run.dir / "in/chart/N452800_E0093200.JPG", &tile));
  double mean[3];
  fixtures::Mean(tile, tile.width / 4, tile.height / 4, tile.width * 3 / 4, tile.height * 3 / 4, mean);
  uint8_t want[3];
  fixtures::CellColour(1, 2, want);
  EXPECT_TRUE(fixtures::Near(mean, want, 8));
  // About (3 + 1) x (2 + 1) expected (the corners are written to eight
  // decimals, so the count truncates to 11), 6 written: the finished run
  // says 100 all the same.
  EXPECT_EQ(run.counted.nrtiles, 11);
  EXPECT_EQ(testutil::ReadAll(run.dir / "percentage_KMZ.txt"), "100");
}

TEST(MapRun, ExitCodes) {
  {
    MapRun run;
    EXPECT_EQ(run.Run("Polyconic (American)"), 6);
  }
  {
    MapRun run;
    EXPECT_EQ(run.Run("Latitude/Longitude", "gone.jpg"), 2);
  }
  {
    MapRun run;
    testutil::WriteAll(run.dir / "in/chart.jpg", "not a picture");
    EXPECT_EQ(run.Run("Latitude/Longitude", "chart.jpg", false), 3);
  }
  {
    // A UTM map goes through the GDAL reprojection; a gdalwarp that leaves
    // no output fails it.
    MapRun run;
    testutil::WriteAll(run.dir / "GDALlib/gdalwarp", "#!/bin/sh\nexit 0\n");
    fs::permissions(run.dir / "GDALlib/gdalwarp", fs::perms::owner_all);
    EXPECT_EQ(run.Run("(UTM) Universal Transverse Mercator"), 8);
  }
}

TEST(MapRun, CornersThatAreNoPlaceEndWithEightBeforeAnyTool) {
  // A corner line (MMPLL, lines 50-53) holding a value no latitude or
  // longitude can have, or no number: the calibration cannot be used; no
  // GDAL tool runs, no tile is cut.
  struct Case {
    int line;  // 1-4: MMPLL,1 to MMPLL,4
    const char* lon;
    const char* lat;
  } cases[] = {{1, "-1e300", "45.5"}, {3, "9.55", "inf"}, {2, "nan", "45.5"}, {4, "9.5", "-95"},
               {1, "200", "45.5"},    {3, "9.55", "1e300"}, {2, "-inf", "45.5"}, {1, "9.5", "45.5.3"},
               {4, "9.5 E", "45.4"}};
  for (const char* projection : {"Latitude/Longitude", "(UTM) Universal Transverse Mercator"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(projection) + " MMPLL," + std::to_string(c.line) + " " + c.lon + " " + c.lat);
      MapRun run;
      for (const char* tool : {"gdaltransform", "gdal_translate", "gdalwarp"}) {
        const std::string path = run.dir / ("GDALlib/" + std::string(tool));
        testutil::WriteAll(path, "#!/bin/sh\ntouch '" + (run.dir / "a-tool-ran") + "'\n");
        fs::permissions(path, fs::perms::owner_all);
      }
      testutil::WriteAll(run.dir / "in/chart.jpg", fixtures::JpegBytes(fixtures::ColourGrid(2, 3, 40, 60), run.dir));
      std::string text = fixtures::MapFile("chart.jpg", projection, 45.5, 45.5 - 2 / 60.0, 9.5 + 3 / 60.0, 9.5, 120, 120);
      const std::string key = "MMPLL," + std::to_string(c.line) + ",";
      const size_t at = text.find(key), end = text.find("\r\n", at);
      text.replace(at, end - at, key + " " + c.lon + ", " + c.lat);
      testutil::WriteAll(run.dir / "in/chart.map", text);
      EXPECT_EQ(TilewrightMain({run.dir / "in/chart.map", "F", "stelmarpro"}), 8);
      EXPECT_FALSE(fs::exists(run.dir / "a-tool-ran"));
      EXPECT_EQ(plat::ListNames(run.dir / "in/chart/*.JPG"), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// A ".map" text with the line starting with key replaced.
std::string WithLine(std::string text, const std::string& key, const std::string& line) {
  const size_t at = text.find(key), end = text.find("\r\n", at);
  return text.replace(at, end - at, line);
}

}  // namespace

TEST(MapRun, CalibrationsThatPlaceNoPictureAreRefusedByName) {
  // The corners' pixels (MMPXY) and places (MMPLL) must be there and fit
  // one placement of the picture within 2 pixels: with one corner's pixel d
  // pixels off, the placement that fits all four best misses each by d / 4.
  // A calibration by points only, without them, places nothing.
  const char* kMisfit = " \\(MMPXY and MMPLL\\) do not place one picture: the placement that fits them best misses one "
                        "by 2.[5-7] pixels, more than 2 \\(is the map in the projection it names\\?\\): nothing is "
                        "tiled\n";
  const std::string latLong = "Latitude/Longitude", utm = "(UTM) Universal Transverse Mercator";
  struct Case {
    const char* what;
    const std::string& projection;
    const char* key;   // the line replaced
    const char* line;  // by this
    int exit;
    const char* said;  // after "Attention: " and the ".map"'s path
  } cases[] = {
      {"a corner 6 pixels off", latLong, "MMPXY,3", "MMPXY,3,125,119", 1, ""},
      {"a corner 6 pixels off in UTM", utm, "MMPXY,3", "MMPXY,3,125,119", 1, ""},
      {"a corner 10 pixels off", latLong, "MMPXY,2", "MMPXY,2,119,10", 8, kMisfit},
      {"a corner 10 pixels off in UTM", utm, "MMPXY,4", "MMPXY,4,-10,119", 8, kMisfit},
      {"points only", latLong, "MMPLL,3", "IWH,Map Image Width/Height,120,120", 8,
       " are not its four corners (MMPLL,1 to MMPLL,4): tilewright places a picture by the four corners of its "
       "map: nothing is tiled\n"},
      {"no corner pixels", utm, "MMPXY,1", "MM1B,20.000000", 8,
       " are not the pixels of its four corners (MMPXY,1 to MMPXY,4): nothing is tiled\n"},
      {"a pixel that is no number", latLong, "MMPXY,2", "MMPXY,2,119.5.3,0", 8,
       " gives a pixel that is no number: nothing is tiled\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapRun run;
    testutil::WriteAll(run.dir / "in/chart.jpg", fixtures::JpegBytes(fixtures::ColourGrid(2, 3, 40, 60), run.dir));
    const std::string map = run.dir / "in/chart.map";
    testutil::WriteAll(map, WithLine(fixtures::MapFile("chart.jpg", c.projection, 45.5, 45.5 - 2 / 60.0,
                                                       9.5 + 3 / 60.0, 9.5, 120, 120),
                                     c.key, c.line));
    testing::internal::CaptureStderr();
    EXPECT_EQ(TilewrightMain({map, "F", "stelmarpro"}), c.exit);
    const std::string said = testing::internal::GetCapturedStderr();
    if (c.exit == 1) {
      EXPECT_EQ(said, "");
      EXPECT_GE(plat::ListNames(run.dir / "in/chart/*.JPG").value().size(), 2u);
      continue;
    }
    const std::string where = std::string(c.key).starts_with("MMPLL") ? "lines 50 to 53 of " + map
                              : std::string(c.key) == "MMPXY,1"       ? "lines 46 to 49 of " + map
                              : std::string(c.said).starts_with(" gives") ? "line 47 of " + map
                                                                           : "the four corners of " + map;
    if (std::string(c.said) == kMisfit)
      EXPECT_THAT(said, ::testing::MatchesRegex("Attention: " + where + c.said));
    else
      EXPECT_EQ(said, "Attention: " + where + c.said);
    EXPECT_FALSE(fs::exists(run.dir / "in/chart"));
  }
}

TEST(MapRun, APictureNamedInAWindowsCodePageIsFoundByItsName) {
  // Windows programs write the picture's name in their 8-bit code page;
  // the picture beside the ".map" has it in UTF-8. Its bytes first, then
  // Windows-1251 and Windows-1252.
  struct Case {
    const char* what;
    const char* line3;  // as written
    const char* onDisk;
  } cases[] = {{"Windows-1251", "\xCA\xE0\xF0\xF2\xE0.jpg", "Карта.jpg"},
               {"Windows-1252", "Caf\xE9 M\xFCller.jpg", "Café Müller.jpg"},
               {"UTF-8", "Café Müller.jpg", "Café Müller.jpg"},
               {"in a folder", "maps\\\xCA\xE0\xF0\xF2\xE0.jpg", "maps/Карта.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MapRun run;
    testutil::WriteAll(run.dir / ("in/" + std::string(c.onDisk)),
                       fixtures::JpegBytes(fixtures::ColourGrid(2, 3, 40, 60), run.dir));
    EXPECT_EQ(run.Run("Latitude/Longitude", c.line3, false), 1);
    EXPECT_EQ(plat::ListNames(run.dir / "in/chart/*.JPG").value().size(), 6u);
  }
  // None there: the names looked for are said.
  MapRun run;
  testing::internal::CaptureStderr();
  EXPECT_EQ(run.Run("Latitude/Longitude", "\xCA\xE0\xF0\xF2\xE0.jpg", false), 2);
  const std::string in = run.dir / "in";
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Attention: the picture that line 3 of " + in + "/chart.map names is not there (looked for " + in +
                "/\xCA\xE0\xF0\xF2\xE0.jpg, " + in + "/Карта.jpg, " + in + "/Êàðòà.jpg): nothing is tiled\n");
}
