/*
 * Exercises tilewright's georeferencing against real GDAL tools. It covers the exchange files the
 * code reads back (world files, transformed point lists, the rewritten ".map" copy), finding the
 * tool, converting DTED, and reprojecting a GeoTIFF or a calibrated scan to latitude/longitude.
 * Most tests run inside a temporary folder made the working folder, because the code reads and
 * writes fixed names such as "final.tif" there and looks for tools under "GDALlib". Tool runs are
 * checked through logs read back with LoggedRuns, one argument list per run. Output rasters are
 * checked by sampling each source quadrant's colour.
 */
#include "tilewright/georef.h"
#include "tilewright/state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "gdal_fixture.h"
#include "platform/image.h"
#include "platform/tests/test_util.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::ScopedCwd;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// PROJ strings. The tests compare the "-s_srs"/"-t_srs" arguments to these texts character for
// character, so the code under test must produce exactly these spellings.
const char* kUtm32 = "+proj=utm +zone=32 +datum=WGS84";
const char* kLatLong = "+proj=latlong +datum=WGS84";

// A colour-coded image georeferenced in a projected system.
struct ProjectedImage {
  // Corner coordinates, upper-left then lower-right, in the units of the image's reference system.
  // For a north-up image, uly is greater than lry.
  double ulx, uly, lrx, lry;
};

// Writes a GeoTIFF from a PPM by assigning the reference system and corners with gdal_translate.
// The ASSERT only ends this helper on failure, not the calling test. std::to_string keeps six
// decimals, which is enough for the metre and degree corners used here.
void MakeGeoTiff(const std::string& ppm, const std::string& tif, const std::string& srs, const ProjectedImage& g) {
  fs::create_directories(fs::path(tif).parent_path());
  gdaltest::RunTool("gdal_translate", {"-q", "-a_srs", srs, "-a_ullr", std::to_string(g.ulx), std::to_string(g.uly),
                                       std::to_string(g.lrx), std::to_string(g.lry), ppm, tif});
  ASSERT_TRUE(fs::exists(tif));
}

// The calibration corners of a projected image, as a ".map" reader hands them over.
MapGeodata CornersOf(const std::string& srs, const ProjectedImage& g) {
  // The order is north-west, south-east, north-east, south-west, so ll[0] through ll[3] fill the
  // fields in that order below.
  auto ll = gdaltest::Transform(srs, kLatLong, {{g.ulx, g.uly}, {g.lrx, g.lry}, {g.lrx, g.uly}, {g.ulx, g.lry}});
  MapGeodata m;
  char buf[64];
  // Every call reuses buf but returns a fresh string, so each field gets its own copy before the
  // next call overwrites the buffer.
  auto fmt = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.8f", v);
    return std::string(buf);
  };
  m.nwLon = fmt(ll[0].first), m.nwLat = fmt(ll[0].second);
  m.seLon = fmt(ll[1].first), m.seLat = fmt(ll[1].second);
  m.neLon = fmt(ll[2].first), m.neLat = fmt(ll[2].second);
  m.swLon = fmt(ll[3].first), m.swLat = fmt(ll[3].second);
  // The picture whole, as Calibrated's scan is: 300 x 200 pixels.
  m.pixels[0] = {0, 0}, m.pixels[1] = {300, 0}, m.pixels[2] = {300, 200}, m.pixels[3] = {0, 200};
  return m;
}

// std::stod throws on text that does not start with a number, which ends the test with an error
// rather than a failed expectation.
double Num(const std::string& s) { return std::stod(s); }

// Checks that each quadrant's centre of the projected source image carries
// its colour in the reprojected raster, found by GDAL's own transformation.
void ExpectQuadrantsAt(const std::string& raster, const std::string& srs, const ProjectedImage& g) {
  // h is negative for north-up images, so uly + h/4 lies in the upper half. The resulting order is
  // top-left, top-right, bottom-left, bottom-right, which matches kQuadrants.
  double w = g.lrx - g.ulx, h = g.lry - g.uly;
  std::vector<gdaltest::Point> centres = {{g.ulx + w / 4, g.uly + h / 4},
                                          {g.ulx + 3 * w / 4, g.uly + h / 4},
                                          {g.ulx + w / 4, g.uly + 3 * h / 4},
                                          {g.ulx + 3 * w / 4, g.uly + 3 * h / 4}};
  auto ll = gdaltest::Transform(srs, kLatLong, centres);
  for (size_t i = 0; i < ll.size(); ++i) {
    // The quarter points are taken to latitude/longitude first, so the sample lands where GDAL
    // places the source pixel, independent of the code's own arithmetic.
    gdaltest::Rgb c = gdaltest::ColourAt(raster, ll[i].first, ll[i].second);
    const gdaltest::Rgb& want = gdaltest::kQuadrants[i];
    // A tolerance of 40 per channel absorbs JPEG loss and bilinear blending near the samples.
    EXPECT_NEAR(c.r, want.r, 40) << "quadrant " << i;
    EXPECT_NEAR(c.g, want.g, 40) << "quadrant " << i;
    EXPECT_NEAR(c.b, want.b, 40) << "quadrant " << i;
  }
}

}  // namespace

// ---------------------------------------------------------------- exchange files

TEST(WorldFile, BoundsAreThePixelEdgesAndTheFileIsDeleted) {
  TempDir dir;
  struct Case {
    const char* text;
  } cases[] = {{"0.5\n0\n0\n-0.25\n10.25\n50.125\n"}, {"0.5\r\n0.0\r\n0.0\r\n-0.25\r\n10.25\r\n50.125"}};
  for (const auto& c : cases) {
    WriteAll(dir / "w.tfw", c.text);
    double maxlat = 0, maxlon = 0, minlat = 0, minlon = 0;
    // Traced for 4 x 8 pixels: minlon = 10.25 - 0.5/2 = 10.0 and maxlat = 50.125 + 0.25/2 = 50.25,
    // since the file gives the upper-left pixel's centre. Then maxlon = 10.0 + 4*0.5 = 12.0 and
    // minlat = 50.25 - 8*0.25 = 48.25.
    ASSERT_EQ(gettfw_coord(dir / "w.tfw", 4, 8, maxlat, maxlon, minlat, minlon), 1);
    EXPECT_DOUBLE_EQ(minlon, 10.0);
    EXPECT_DOUBLE_EQ(maxlat, 50.25);
    EXPECT_DOUBLE_EQ(maxlon, 12.0);
    EXPECT_DOUBLE_EQ(minlat, 48.25);
    // The world file is consumed. A later run cannot read this one again.
    EXPECT_FALSE(fs::exists(dir / "w.tfw"));
  }
}

TEST(WorldFile, MissingOrShortFileGivesZero) {
  TempDir dir;
  double a = 7, b = 7, c = 7, d = 7;
  // Both an absent file and one with five of its six values give 0.
  EXPECT_EQ(gettfw_coord(dir / "none.tfw", 4, 4, a, b, c, d), 0);
  WriteAll(dir / "short.tfw", "0.5\n0\n0\n-0.25\n10.25\n");
  EXPECT_EQ(gettfw_coord(dir / "short.tfw", 4, 4, a, b, c, d), 0);
  // On failure the output references keep whatever the caller put in them.
  EXPECT_EQ(a, 7);
}

TEST(OutputCoord, ReadsFourPointsAsTextsAndDeletes) {
  TempDir dir;
  // Four "x y z" lines with mixed line ends. Only the first two tokens of each line are kept, as
  // the exact texts written, e.g. "4e6" is not reformatted.
  WriteAll(dir / "o.txt", "500000 4982950.40022655 0\n507867.8 4994064.09 0\r\n1 2 0\n-3.5 4e6 0");
  std::string v[8];
  ASSERT_TRUE(getoutput_coord(dir / "o.txt", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
  std::vector<std::string> got(v, v + 8);
  EXPECT_EQ(got, (std::vector<std::string>{"500000", "4982950.40022655", "507867.8", "4994064.09", "1", "2", "-3.5",
                                           "4e6"}));
  EXPECT_FALSE(fs::exists(dir / "o.txt"));
}

TEST(OutputCoord, FailedTransformationIsRefused) {
  TempDir dir;
  std::string v[8];
  // Refused inputs are: empty, only three points, a non-finite value, and a line with a single
  // token.
  for (const char* text : {"", "1 2 0\n3 4 0\n5 6 0\n", "1 2 0\n3 4 0\ninf inf 0\n7 8 0\n", "1 2 0\n3\n5 6\n7 8\n"}) {
    WriteAll(dir / "o.txt", text);
    EXPECT_FALSE(getoutput_coord(dir / "o.txt", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7])) << text;
  }
  EXPECT_FALSE(getoutput_coord(dir / "absent.txt", v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

// The expected outputs show the rule. The first "(UTM)" (else the first "Lambert") is overwritten
// from its first character with "Mercator ", nine characters, cut short at the line end or the
// file end. An unclosed "(UTM" matches nothing, and the text is copied unchanged.
TEST(SetMapfile, OverwritesFirstUtmElseFirstLambert) {
  TempDir dir;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Map Projection,Transverse Mercator,PolyCal,No\r\nx (UTM) Universal (UTM)\r\n",
       "Map Projection,Transverse Mercator,PolyCal,No\r\nx Mercator versal (UTM)\r\n"},
      {"Lambert Conformal Conic,x\r\nLambert", "Mercator onformal Conic,x\r\nLambert"},
      {"no projection named here\n", "no projection named here\n"},
      {"ends with (UTM)", "ends with Merca"},  // keeps the file's length
      {"(UTM", "(UTM"},
      // and its lines: the line end after the name stays where it is
      {"Map Projection,(UTM)\r\nDatum,WGS 84\r\n", "Map Projection,Merca\r\nDatum,WGS 84\r\n"},
      {"Lambert\nMMPLL,1", "Mercato\nMMPLL,1"},
  };
  for (const auto& c : cases) {
    WriteAll(dir / "in.map", c.in);
    // The source is only read: after each case in.map still holds its original bytes.
    ASSERT_EQ(setMapfile(dir / "in.map", dir / "final.map"), 1);
    EXPECT_EQ(ReadAll(dir / "final.map"), c.out);
    EXPECT_EQ(ReadAll(dir / "in.map"), c.in);
  }
  // Returns 0 when the source is missing, or when the destination's folder does not exist.
  EXPECT_EQ(setMapfile(dir / "missing.map", dir / "x.map"), 0);
  EXPECT_EQ(setMapfile(dir / "in.map", dir / "no/such/folder/x.map"), 0);
}

TEST(GdalTool, GdallibUnderTheWorkingFolderComesFirst) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // With no GDALlib folder, the tool is whatever plat::FindProgram finds on the search path. The
  // next line requires GDAL to be installed there.
  EXPECT_EQ(FindGdalTool("gdalwarp"), plat::FindProgram("gdalwarp"));
  EXPECT_FALSE(FindGdalTool("gdalwarp").empty());
  gdaltest::WriteScript(dir / "GDALlib/gdalwarp.exe", "exit 0\n");
  // A GDALlib folder under the working folder wins over the search path.
  EXPECT_TRUE(fs::equivalent(FindGdalTool("gdalwarp"), dir / "GDALlib/gdalwarp.exe"));
  gdaltest::WriteScript(dir / "GDALlib/gdalwarp", "exit 0\n");
  // When both GDALlib/gdalwarp.exe and GDALlib/gdalwarp exist, the name without extension is
  // chosen.
  EXPECT_TRUE(fs::equivalent(FindGdalTool("gdalwarp"), dir / "GDALlib/gdalwarp"));
}

// ---------------------------------------------------------------- DTED

class Dted : public ::testing::Test {
 protected:
  // A level-0 DTED cell (121 x 121 posts, one degree at 9 E, 45 N).
  void MakeDted(const std::string& path) {
    // An ASCII grid whose posts sit on whole 1/120 degree steps from 9 E, 45 N. The corner is
    // shifted half a cell (1/240) because the grid gives cell edges and DTED posts are centres.
    std::string asc = "ncols 121\nnrows 121\nxllcorner " + std::to_string(9 - 1.0 / 240) + "\nyllcorner " +
                      std::to_string(45 - 1.0 / 240) + "\ncellsize " + std::to_string(1.0 / 120) + "\n";
    for (int r = 0; r < 121; ++r) {
      // Each post holds 100 + row + column, so values run from 100 to 340, within Int16.
      for (int c = 0; c < 121; ++c) asc += std::to_string(100 + r + c) + " ";
      asc += "\n";
    }
    WriteAll(dir / "dem.asc", asc);
    fs::create_directories(fs::path(path).parent_path());
    gdaltest::RunTool("gdal_translate",
                      {"-q", "-a_srs", "EPSG:4326", "-ot", "Int16", "-of", "DTED", dir / "dem.asc", path});
    ASSERT_TRUE(fs::exists(path));
  }
  TempDir dir;
};

TEST_F(Dted, ConvertsToGeoTiffWithWorldFileBesideTheInput) {
  ScopedCwd cwd(dir.path());
  std::string log = dir / "log.txt";
  gdaltest::RecordingTool(dir.path(), "gdal_translate", log);
  MakeDted(dir / "in/dem.dt0");
  // Returns 1 and writes dem.tif and dem.tfw beside the input, not in the working folder.
  EXPECT_EQ(Convert2GeoTif(dir / "in/dem.dt0"), 1);
  ASSERT_TRUE(fs::exists(dir / "in/dem.tif"));
  EXPECT_TRUE(fs::exists(dir / "in/dem.tfw"));
  auto runs = gdaltest::LoggedRuns(log);
  ASSERT_EQ(runs.size(), 1u);
  // Exactly one gdal_translate run, with these arguments only.
  EXPECT_EQ(runs[0], (std::vector<std::string>{"-of", "GTiff", "-co", "TFW=YES", dir / "in/dem.dt0",
                                               dir / "in/dem.tif"}));
  gdaltest::Box b = gdaltest::InfoBox(dir / "in/dem.tif");
  EXPECT_NEAR(b.west, 9 - 1.0 / 240, 1e-6);
  // The north edge is 45 - 1/240 + 121/120 = 46 + 1/240, the top post's cell edge.
  EXPECT_NEAR(b.north, 46 + 1.0 / 240, 1e-6);
}

TEST_F(Dted, PathOf260CharactersRunsAndOf261GivesZeroWithoutRunning) {
  ScopedCwd cwd(dir.path());
  std::string log = dir / "log.txt";
  gdaltest::RecordingTool(dir.path(), "gdal_translate", log);
  // Pad a folder name so the whole path is exactly 260 characters.
  std::string tail = "/dem.dt0";
  std::string base = dir.path() + "/";
  // The folder name's length makes base + folder + tail exactly 260 characters. Adding one "e"
  // makes it 261.
  std::string folder(260 - base.size() - tail.size(), 'd');
  std::string path260 = base + folder + tail;
  ASSERT_EQ(path260.size(), 260u);
  MakeDted(path260);
  EXPECT_EQ(Convert2GeoTif(path260), 1);
  EXPECT_TRUE(fs::exists(base + folder + "/dem.tif"));

  std::string folder261 = folder + "e";
  MakeDted(base + folder261 + tail);
  // Over 260 characters, Convert2GeoTif returns 0 and writes no dem.tif.
  EXPECT_EQ(Convert2GeoTif(base + folder261 + tail), 0);
  EXPECT_FALSE(fs::exists(base + folder261 + "/dem.tif"));
  // The log still holds only the first run, so the long path never reached gdal_translate.
  EXPECT_EQ(gdaltest::LoggedRuns(log).size(), 1u);
}

// ---------------------------------------------------------------- GeoTIFF input

class GeoTiff : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(GeoTiff, ReprojectsToLatLongWithGdalsBoundsAndColours) {
  ScopedCwd cwd(dir.path());
  std::string log = dir / "log.txt";
  gdaltest::RecordingTool(dir.path(), "gdalwarp", log);
  // 6000 m by 4000 m in UTM zone 32 from a 300 x 200 picture gives 20 m pixels on both axes.
  ProjectedImage g{500000, 5000000, 506000, 4996000};  // 300 x 200 pixels of 20 m
  gdaltest::WriteQuadrantPpm(dir / "q.ppm", 300, 200);
  MakeGeoTiff(dir / "q.ppm", dir / "in/map utm.tif", kUtm32, g);

  GeorefResult r;
  // The third argument false leaves USGS_pixel_y at 0, as checked below. The input name contains a
  // space, which the log shows passed as one argument.
  ASSERT_EQ(reproject_tif(dir / "in/map utm.tif", "", false, r), 1);
  auto runs = gdaltest::LoggedRuns(log);
  ASSERT_EQ(runs.size(), 1u);
  // The picture keeps its 20 m pixels along both axes: as many degrees of
  // latitude, and of longitude at its middle, as 20 m make there.
  const auto tr = std::find(runs[0].begin(), runs[0].end(), "-tr");
  ASSERT_LT(tr + 2, runs[0].end());
  // The expected resolution at latitude 45.1. Longitude: 20 / (111412.88 * cos 45.1°) ≈ 20 / 78650
  // ≈ 0.000254°. Latitude: 20 / ≈111135 ≈ 0.000180°. Both are checked to 0.0000025°.
  const double middle = 45.1 * M_PI / 180, metresPerDegree = 111132.95 - 559.82 * std::cos(2 * middle);
  EXPECT_NEAR(Num(tr[1]), 20 / (111412.88 * std::cos(middle)), 0.0000025);
  EXPECT_NEAR(Num(tr[2]), 20 / metresPerDegree, 0.0000025);
  runs[0].erase(tr, tr + 3);
  // Apart from "-tr" the warp's arguments are fixed. The output is always "final.tif" in the
  // working folder.
  EXPECT_EQ(runs[0], (std::vector<std::string>{"--config", "GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE", "-co", "TFW=yes",
                                               "-overwrite", "-et", "err_threshold", "-dstalpha", "-co",
                                               "PHOTOMETRIC=RGB", "-t_srs", kLatLong, dir / "in/map utm.tif",
                                               "final.tif"}));
  EXPECT_FALSE(fs::exists(dir / "final.tfw"));  // read and deleted
  EXPECT_EQ(r.USGS_pixel_y, 0);

  // The bounds are final.tif's edges as gdalinfo reports them...
  gdaltest::Box b = gdaltest::InfoBox("final.tif");
  EXPECT_NEAR(r.minlon, b.west, 1e-6);
  EXPECT_NEAR(r.maxlat, b.north, 1e-6);
  EXPECT_NEAR(r.maxlon, b.east, 1e-6);
  EXPECT_NEAR(r.minlat, b.south, 1e-6);
  // ...and enclose the source's corners as GDAL transforms them, within a pixel.
  MapGeodata c = CornersOf(kUtm32, g);
  int w = 0, h = 0;
  ASSERT_TRUE(plat::ImageSize("final.tif", &w, &h));
  // The width of one output pixel in longitude. It is also used as the latitude tolerance, which
  // is the larger of the two steps here.
  double px = (r.maxlon - r.minlon) / w;
  EXPECT_NEAR(r.minlon, std::min(Num(c.nwLon), Num(c.swLon)), px);
  EXPECT_NEAR(r.maxlon, std::max(Num(c.neLon), Num(c.seLon)), px);
  EXPECT_NEAR(r.maxlat, std::max(Num(c.nwLat), Num(c.neLat)), px);
  EXPECT_NEAR(r.minlat, std::min(Num(c.swLat), Num(c.seLat)), px);
  ExpectQuadrantsAt("final.tif", kUtm32, g);
}

TEST_F(GeoTiff, UsgsTileHeightFollowsTheLongitudeSpan) {
  ScopedCwd cwd(dir.path());
  gdaltest::WriteQuadrantPpm(dir / "q.ppm", 60, 60);
  struct Case {
    double degrees;
    int height;
  } cases[] = {{0.5, 330}, {1.2, 153}};
  for (const auto& c : cases) {
    MakeGeoTiff(dir / "q.ppm", dir / "ll.tif", "EPSG:4326", {9.0, 46.0, 9.0 + c.degrees, 45.5});
    GeorefResult r;
    ASSERT_EQ(reproject_tif(dir / "ll.tif", "", true, r), 1);
    EXPECT_EQ(r.USGS_pixel_y, c.height) << c.degrees;
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ImageSize("final.tif", &w, &h));
    // The output covers the source's longitude span to within one output pixel.
    EXPECT_NEAR(r.maxlon - r.minlon, c.degrees, (r.maxlon - r.minlon) / w);
  }
}

TEST_F(GeoTiff, StaleOutputNeverPassesForSuccess) {
  ScopedCwd cwd(dir.path());
  gdaltest::WriteQuadrantPpm(dir / "q.ppm", 60, 60);
  MakeGeoTiff(dir / "q.ppm", dir / "ll.tif", "EPSG:4326", {9.0, 46.0, 9.5, 45.5});
  GeorefResult r;
  ASSERT_EQ(reproject_tif(dir / "ll.tif", "", false, r), 1);
  // An old world file beside a real final.tif, as a successful earlier run leaves them.
  WriteAll(dir / "final.tfw", "0.1\n0\n0\n-0.1\n9\n46\n");  // as a previous run leaves them
  ASSERT_TRUE(fs::exists(dir / "final.tif"));
  // A warp that produces nothing (here a tool that does no work) fails.
  gdaltest::WriteScript(dir / "GDALlib/gdalwarp", "exit 0\n");
  // A warp that exits 0 but writes nothing returns 8. final.tif is gone afterwards, so the earlier
  // run's image was removed before the warp rather than passed off as its result.
  EXPECT_EQ(reproject_tif(dir / "ll.tif", "", false, r), 8);
  EXPECT_FALSE(fs::exists(dir / "final.tif"));
  // A warp that writes an image but no world file fails too.
  gdaltest::WriteScript(dir / "GDALlib/gdalwarp", "cp '" + (dir / "ll.tif") + "' final.tif\n");
  EXPECT_EQ(reproject_tif(dir / "ll.tif", "", false, r), 8);
}

// ---------------------------------------------------------------- ".map" input

class Calibrated : public ::testing::Test {
 protected:
  void SetUp() override {
    // The level the run cuts at: F.
    ResetTilewrightState();
    // Tw.CellSize picks the level the warped picture's pixels must fit; the later check expects a
    // cell of one minute.
    Tw.CellSize = 1;
    gdaltest::WriteQuadrantPpm(dir / "q.ppm", 300, 200);
    // The scanned map the calibration describes: a plain JPEG, no georeference.
    gdaltest::RunTool("gdal_translate", {"-q", "-of", "JPEG", "-co", "QUALITY=95", dir / "q.ppm", dir / "scan.jpg"});
    ASSERT_TRUE(fs::exists(dir / "scan.jpg"));
    // GDAL can leave this side file beside the JPEG. Removing it leaves the scan with no
    // georeference of its own.
    fs::remove(dir / "scan.jpg.aux.xml");
    // A ".map" text with no "(UTM)" or "Lambert", so its rewritten copy must equal it byte for
    // byte.
    WriteAll(dir / "scan.map", "OziExplorer Map Data File Version 2.2\r\nscan\r\nscan.jpg\r\n");
  }
  TempDir dir;
};

TEST_F(Calibrated, UtmImageIsGeoreferencedThroughGdal) {
  ScopedCwd cwd(dir.path());
  std::string log = dir / "log.txt";
  for (const char* tool : {"gdal_translate", "gdalwarp"}) gdaltest::RecordingTool(dir.path(), tool, log);
  // gdaltransform's standard input is also captured, into stdin.txt, one entry per run.
  gdaltest::RecordingTool(dir.path(), "gdaltransform", log, true, dir / "stdin.txt");
  ProjectedImage g{500000, 5000000, 506000, 4996000};
  MapGeodata geo = CornersOf(kUtm32, g);
  geo.projection = "utm";
  // The padded zone must still yield exactly "+zone=32" in the PROJ string checked below.
  geo.zoneval = "   32 ";  // as calibration files pad it

  GeorefResult r;
  ASSERT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 1);
  EXPECT_TRUE(r.isreprojected);
  EXPECT_EQ(r.intermfileimage, "final.tif");
  EXPECT_EQ(r.intermfileimap, "final.map");
  // Every working file of the run is removed on success. Only final.tif and final.map remain as
  // results.
  for (const char* gone : {"input_coord.txt", "output_coord.txt", "tempfinal.tif", "final.tfw"})
    EXPECT_FALSE(fs::exists(dir / gone)) << gone;
  EXPECT_EQ(ReadAll(dir / "final.map"), "OziExplorer Map Data File Version 2.2\r\nscan\r\nscan.jpg\r\n");

  // The corners went to gdaltransform as "%.10f %.10f" longitude latitude, in
  // the order north-west, south-east, north-east, south-west, CR LF between.
  char expect[512];
  std::snprintf(expect, sizeof expect, "%.10f %.10f\r\n%.10f %.10f\r\n%.10f %.10f\r\n%.10f %.10f", Num(geo.nwLon),
                Num(geo.nwLat), Num(geo.seLon), Num(geo.seLat), Num(geo.neLon), Num(geo.neLat), Num(geo.swLon),
                Num(geo.swLat));
  const auto inputs = gdaltest::LoggedRuns(dir / "stdin.txt");
  ASSERT_EQ(inputs.size(), 2u);
  std::string given;
  // Each logged line keeps its CR, so joining with LF rebuilds the CRLF text sent. There is no
  // line end after the last point.
  for (const std::string& line : inputs[0]) given += (given.empty() ? "" : "\n") + line;
  EXPECT_EQ(given, expect);

  // The corners projected, the neat line's points taken back to degrees,
  // the picture given its corners, the warp.
  auto runs = gdaltest::LoggedRuns(log);
  // The expected sequence is gdaltransform to UTM, gdaltransform back to degrees, gdal_translate,
  // then gdalwarp.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"-s_srs", kLatLong, "-t_srs", kUtm32}));
  EXPECT_EQ(runs[1], (std::vector<std::string>{"-s_srs", kUtm32, "-t_srs", kLatLong}));
  // A picture of 8 bits a band keeps its colours: no stretch. Each corner's
  // pixel goes with its point in the map's plane, which comes back to the
  // source's box (to GDAL's rounding), in ten decimals.
  ASSERT_EQ(runs[2].size(), 27u);
  // 27 arguments: 5 leading ones, four groups of "-gcp pixel line x y", then input and output.
  EXPECT_EQ(std::vector<std::string>(runs[2].begin(), runs[2].begin() + 5),
            (std::vector<std::string>{"--config", "GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE", "-a_srs", kUtm32}));
  const double gcps[4][4] = {{0, 0, g.ulx, g.uly}, {300, 0, g.lrx, g.uly}, {300, 200, g.lrx, g.lry},
                             {0, 200, g.ulx, g.lry}};
  for (int i = 0; i < 4; ++i) {
    // Group i starts at index 5 + 5*i, in the order top-left, top-right, bottom-right, bottom-left
    // of the 300 x 200 scan.
    const std::string* gcp = &runs[2][5 + 5 * i];
    EXPECT_EQ(gcp[0], "-gcp");
    EXPECT_EQ(Num(gcp[1]), gcps[i][0]);
    EXPECT_EQ(Num(gcp[2]), gcps[i][1]);
    for (int k = 3; k < 5; ++k) {
      EXPECT_NEAR(Num(gcp[k]), gcps[i][k - 1], 0.01);
      // Everything after the decimal point plus the point itself is 11 characters, i.e. exactly
      // ten decimals.
      EXPECT_EQ(gcp[k].size() - gcp[k].find('.'), 11u);
    }
  }
  EXPECT_EQ(runs[2][25], dir / "scan.jpg");
  EXPECT_EQ(runs[2][26], "tempfinal.tif");
  // Placed by the four (order 1), kept within the ring of their pixels,
  // over the box the neat line covers, at the picture's 20 m along both
  // axes.
  ASSERT_EQ(runs[3].size(), 27u);
  // 27 arguments: 13 up to "-te", four extent values, "-ts", width and height, then 7 fixed ones.
  // The cutline is the ring of the four GCP pixels.
  EXPECT_EQ(std::vector<std::string>(runs[3].begin(), runs[3].begin() + 13),
            (std::vector<std::string>{"--config", "GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE", "-co", "TFW=yes",
                                      "-overwrite", "-r", "bilinear", "-order", "1", "-wo",
                                      "CUTLINE=POLYGON((0 0,300 0,300 200,0 200,0 0))", "-te"}));
  // Its pixels fit the level's cells (F: a minute) a whole number of
  // times, and lie on a lattice through the grid lines: the box is that of
  // the corners, widened to the next pixel edge.
  const double box[4] = {std::min(Num(geo.nwLon), Num(geo.swLon)), std::min(Num(geo.swLat), Num(geo.seLat)),
                         std::max(Num(geo.neLon), Num(geo.seLon)), std::max(Num(geo.nwLat), Num(geo.neLat))};
  EXPECT_EQ(runs[3][17], "-ts");
  // te holds west, south, east, north. step is the extent divided by the pixel count, per axis.
  const double te[4] = {Num(runs[3][13]), Num(runs[3][14]), Num(runs[3][15]), Num(runs[3][16])};
  const double step[2] = {(te[2] - te[0]) / Num(runs[3][18]), (te[3] - te[1]) / Num(runs[3][19])};
  for (int i = 0; i < 4; ++i) {
    // perCell is the number of pixels in one minute. onLattice is the edge in pixels from 0°. Both
    // must be whole numbers.
    const double s = step[i % 2], perCell = 1 / 60.0 / s, onLattice = te[i] / s;
    EXPECT_NEAR(perCell, std::round(perCell), 1e-6) << i;
    EXPECT_NEAR(onLattice, std::round(onLattice), 1e-6) << i;
    // Each edge lies outside the corners' box by at least zero (a tiny negative slack is allowed)
    // and by less than one pixel.
    EXPECT_GE(i < 2 ? box[i] - te[i] : te[i] - box[i], -1e-6 * s) << i;
    EXPECT_LT(i < 2 ? box[i] - te[i] : te[i] - box[i], s) << i;
  }
  // ...as fine as the picture's 20 m.
  EXPECT_NEAR(step[0], 20 / (111412.88 * std::cos(45.08 * M_PI / 180)), 0.000006);
  EXPECT_NEAR(step[1], 20 / 111150.0, 0.000004);
  // After "-ts" and its two values the arguments are fixed, warping tempfinal.tif into final.tif.
  EXPECT_EQ(std::vector<std::string>(runs[3].begin() + 20, runs[3].end()),
            (std::vector<std::string>{"-dstalpha", "-co", "PHOTOMETRIC=RGB", "-t_srs", kLatLong, "tempfinal.tif",
                                      "final.tif"}));

  gdaltest::Box b = gdaltest::InfoBox("final.tif");
  EXPECT_NEAR(r.minlon, b.west, 1e-6);
  EXPECT_NEAR(r.maxlat, b.north, 1e-6);
  EXPECT_NEAR(r.maxlon, b.east, 1e-6);
  EXPECT_NEAR(r.minlat, b.south, 1e-6);
  ExpectQuadrantsAt("final.tif", kUtm32, g);
}

TEST_F(Calibrated, LambertParametersBecomeTenDecimalTexts) {
  ScopedCwd cwd(dir.path());
  std::string log = dir / "log.txt";
  gdaltest::RecordingTool(dir.path(), "gdaltransform", log);
  const char* lcc = "+proj=lcc +lat_1=44 +lat_2=46.5 +lat_0=45 +lon_0=9 +datum=WGS84";
  ProjectedImage g{-3000, 2000, 3000, -2000};
  MapGeodata geo = CornersOf(lcc, g);
  geo.projection = "lcc";
  // The projection parameters arrive as texts, " 9.0" with a leading space included. The expected
  // PROJ string shows each one rewritten with ten decimals.
  geo.lat_0 = "45", geo.lon_0 = " 9.0", geo.lat_1 = "44", geo.lat_2 = "46.5";
  WriteAll(dir / "scan.map", "x\r\nMap Projection,Lambert Conformal Conic,PolyCal,No\r\n");

  GeorefResult r;
  ASSERT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 1);
  auto runs = gdaltest::LoggedRuns(log);
  ASSERT_EQ(runs.size(), 2u);
  // Only gdaltransform is logged in this test; runs[0][3] is the "-t_srs" value of the first run.
  EXPECT_EQ(runs[0][3],
            "+proj=lcc +lat_1=44.0000000000 +lat_2=46.5000000000 +lat_0=45.0000000000 +lon_0=9.0000000000 "
            "+datum=WGS84");
  // "Lambert C" became "Mercator ": nine characters overwritten and the length unchanged.
  EXPECT_EQ(ReadAll(dir / "final.map"), "x\r\nMap Projection,Mercator onformal Conic,PolyCal,No\r\n");
  ExpectQuadrantsAt("final.tif", lcc, g);
}

TEST_F(Calibrated, MissingProjectionValueFailsBeforeAnyTool) {
  ScopedCwd cwd(dir.path());
  std::string log = dir / "log.txt";
  for (const char* tool : {"gdaltransform", "gdal_translate", "gdalwarp"})
    gdaltest::RecordingTool(dir.path(), tool, log);
  MapGeodata base = CornersOf(kUtm32, {500000, 5000000, 506000, 4996000});
  // Each copy breaks one thing. It lacks a zone, lacks lat_1, has a non-numeric lat_1, has a
  // non-numeric corner, has tmerc without a scale, or names an unhandled projection.
  MapGeodata utm = base, lcc = base, lccNoNumber = base, cornerNoNumber = base, tmerc = base, other = base;
  utm.projection = "utm", utm.zoneval = "   ";  // no zone
  lcc.projection = "lcc", lcc.lat_0 = "45", lcc.lon_0 = "9", lcc.lat_2 = "46";  // no first standard parallel
  lccNoNumber = lcc, lccNoNumber.lat_1 = "44.5.3";
  cornerNoNumber.projection = "utm", cornerNoNumber.zoneval = "32", cornerNoNumber.nwLat = "45.5.3";
  tmerc.projection = "tmerc", tmerc.lat_0 = "0", tmerc.lon_0 = "9", tmerc.x_0 = "500000", tmerc.y_0 = "0";  // no scale
  other.projection = "poly";
  for (const MapGeodata& geo : {utm, lcc, lccNoNumber, cornerNoNumber, tmerc, other}) {
    GeorefResult r;
    EXPECT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 8) << geo.projection;
  }
  // The log file was never created, so no tool ran for any of the six. The corners file was not
  // written either.
  EXPECT_FALSE(fs::exists(log));
  EXPECT_FALSE(fs::exists(dir / "input_coord.txt"));
}

TEST_F(Calibrated, ASecondTranslateTriesThreeBandsWhenTheFirstFails) {
  ScopedCwd cwd(dir.path());
  std::string log = dir / "log.txt";
  // The real gdal_translate is located before the GDALlib script is written; once written, the
  // script would be found ahead of it.
  std::string real = plat::FindProgram("gdal_translate");
  // Fails the picture as it is (leaving a file behind), converts the
  // three-band form for real.
  gdaltest::WriteScript(dir / "GDALlib/gdal_translate",
                        "{ echo '<<'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" + log +
                            "'\n[ \"$4\" = -of ] || { echo half > tempfinal.tif; exit 1; }\nexec '" + real +
                            "' \"$@\"\n");
  // The script fails whenever its fourth argument is not "-of", leaving a partial tempfinal.tif.
  // The first attempt has "-a_srs" there, so only the second, three-band attempt reaches the real
  // tool.
  MapGeodata geo = CornersOf(kUtm32, {500000, 5000000, 506000, 4996000});
  geo.projection = "utm", geo.zoneval = "32";
  GeorefResult r;
  ASSERT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 1);
  auto runs = gdaltest::LoggedRuns(log);
  ASSERT_EQ(runs.size(), 2u);
  // The retry reads band 1 three times, forcing an RGB GeoTIFF from the single-band-capable JPEG.
  std::vector<std::string> head(runs[1].begin(), runs[1].begin() + 16);
  EXPECT_EQ(head, (std::vector<std::string>{"--config", "GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE", "-of", "GTiff", "-co",
                                            "TILED=YES", "-b", "1", "-b", "1", "-b", "1", "-a_srs", kUtm32,
                                            "-gcp"}));
  // From the first "-gcp" onward both attempts pass identical arguments, so the retry overwrites
  // the partial file with the same GCPs and output name.
  EXPECT_EQ(std::vector<std::string>(runs[0].begin() + 5, runs[0].end()),
            std::vector<std::string>(runs[1].begin() + 15, runs[1].end()));
}

TEST_F(Calibrated, EveryFailingStepGivesEightEvenOverAnEarlierRunsFiles) {
  ScopedCwd cwd(dir.path());
  MapGeodata geo = CornersOf(kUtm32, {500000, 5000000, 506000, 4996000});
  geo.projection = "utm", geo.zoneval = "32";
  GeorefResult first;
  ASSERT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, first), 1);
  // Each pass breaks one tool by making it exit 0 without producing anything.
  for (const char* broken : {"gdaltransform", "gdal_translate", "gdalwarp"}) {
    // Leave every exchange file of a successful run lying about.
    for (const char* f : {"output_coord.txt", "tempfinal.tif", "final.tfw"})
      fs::copy_file(dir / "final.tif", dir / f, fs::copy_options::overwrite_existing);
    // Readable leftovers: four valid points, a real image as tempfinal.tif, and a plausible world
    // file. A run that read them without checking its tool's work would report success.
    WriteAll(dir / "output_coord.txt", "1 2 0\n3 4 0\n5 6 0\n7 8 0\n");
    WriteAll(dir / "final.tfw", "0.1\n0\n0\n-0.1\n9\n46\n");
    gdaltest::WriteScript(dir / (std::string("GDALlib/") + broken), "exit 0\n");
    GeorefResult r;
    // A do-nothing tool at any step gives 8, and input_coord.txt is still cleaned up.
    EXPECT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 8) << broken;
    EXPECT_FALSE(fs::exists(dir / "input_coord.txt")) << broken;
    fs::remove(dir / (std::string("GDALlib/") + broken));
    // With the tool back, the same inputs succeed, so the leftovers from the failed pass do not
    // block a later run.
    ASSERT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 1) << broken;
  }
}

TEST_F(Calibrated, NamesFromTheInputReachNoCommandInterpreter) {
  ScopedCwd cwd(dir.path());
  // If this name were ever handed to a shell, the quote, "$(...)" and backquotes would create the
  // files "pwned" and "pwned2" in the working folder.
  std::string odd = dir / "we\"ird $(touch pwned) `touch pwned2`; name.jpg";
  fs::copy_file(dir / "scan.jpg", odd);
  ProjectedImage g{500000, 5000000, 506000, 4996000};
  MapGeodata geo = CornersOf(kUtm32, g);
  geo.projection = "utm", geo.zoneval = "32";
  GeorefResult r;
  // The picture is still georeferenced correctly from the odd name.
  ASSERT_EQ(ReprojectCalibratedImage(odd, dir / "scan.map", "", geo, r), 1);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
  ExpectQuadrantsAt("final.tif", kUtm32, g);
}

TEST_F(Calibrated, UnwritableMapCopyStillSucceeds) {
  ScopedCwd cwd(dir.path());
  MapGeodata geo = CornersOf(kUtm32, {500000, 5000000, 506000, 4996000});
  geo.projection = "utm", geo.zoneval = "32";
  GeorefResult r;
  testing::internal::CaptureStderr();
  // setMapfile cannot read the missing ".map", yet the result is 1. Only a warning goes to stderr,
  // and no final.map is written.
  EXPECT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "no-such.map", "", geo, r), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Attention: Unable to replace map file\n");
  EXPECT_FALSE(fs::exists(dir / "final.map"));
}

TEST_F(Calibrated, TheCornersFileIsWrittenWholeNeverThroughALink) {
  // "input_coord.txt" is replaced whole, as every file tilewright writes:
  // a link standing at its name is replaced, and the file it leads to
  // keeps its bytes (written in place, it was truncated through the link).
  ScopedCwd cwd(dir.path());
  WriteAll(dir / "precious.txt", "the user's own");
  // A symbolic link at the corners file's name, leading to a file that must keep its content.
  fs::create_symlink(dir / "precious.txt", dir / "input_coord.txt");
  MapGeodata geo = CornersOf(kUtm32, {500000, 5000000, 506000, 4996000});
  geo.projection = "utm", geo.zoneval = "32";
  GeorefResult r;
  ASSERT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 1);
  EXPECT_EQ(ReadAll(dir / "precious.txt"), "the user's own");
  // symlink_status also sees a dangling link, so this checks that neither the file nor any link is
  // left at that name.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "input_coord.txt")));
}

TEST_F(Calibrated, AMapRoundAPoleIsRefusedByName) {
  // A Lambert sheet 600 km across centred on the north pole: its neat line
  // goes round the pole, and no box of latitudes and longitudes holds it.
  ScopedCwd cwd(dir.path());
  // Projected at the pole, the four corners fall at longitudes around the whole circle. The box of
  // their latitudes and longitudes then does not contain the sheet.
  const char* lcc = "+proj=lcc +lat_1=80 +lat_2=85 +lat_0=90 +lon_0=0 +datum=WGS84";
  MapGeodata geo = CornersOf(lcc, {-300000, 300000, 300000, -300000});
  geo.projection = "lcc", geo.lat_0 = "90", geo.lon_0 = "0", geo.lat_1 = "80", geo.lat_2 = "85";
  GeorefResult r;
  testing::internal::CaptureStderr();
  // Refused with 8 and a message naming the ".map" file. No final.tif is produced.
  EXPECT_EQ(ReprojectCalibratedImage(dir / "scan.jpg", dir / "scan.map", "", geo, r), 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Attention: the picture of " + (dir / "scan.map") +
                " goes round a pole, which a map of its corners cannot place: nothing is tiled\n");
  EXPECT_FALSE(fs::exists(dir / "final.tif"));
}
