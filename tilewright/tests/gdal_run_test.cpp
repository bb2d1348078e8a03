// tilewright.exe run end to end on real GDAL for the inputs that go through
// the GDAL utilities: ".map" calibrations (UTM, Lambert), GeoTIFFs
// ("universal_tif", "usgs_tif") and DTED conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "band_compare.h"
#include "fixtures.h"
#include "gdal_fixture.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "tilewright.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::ScopedCwd;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

const char* kUtm32 = "+proj=utm +zone=32 +datum=WGS84";
const char* kLatLong = "+proj=latlong +datum=WGS84";
const char* kLcc = "+proj=lcc +lat_1=44 +lat_2=46 +lat_0=45 +lon_0=9 +datum=WGS84";

std::string Tilewright() { return std::string(NAVIMBRA_BIN) + "/tilewright.exe"; }

// Runs tilewright.exe in the working folder; its exit code.
int RunTilewright(const std::string& workDir, const std::vector<std::string>& args) {
  ScopedCwd cwd(workDir);
  plat::ProcessResult r = plat::RunAndWait(Tilewright(), args, plat::Redirect{"", "/dev/null", ""});
  EXPECT_TRUE(r.started);
  return r.exitCode;
}

struct Projected {
  double ulx, uly, lrx, lry;
  int width, height;
};

// A colour-blocked image georeferenced in a projected system (GDAL's own
// reference for every position check), and its plain JPEG twin for ".map" input.
void MakeImages(const std::string& dir, const std::string& srs, const Projected& g, const std::string& geotiff,
                const std::string& jpeg) {
  gdaltest::WriteBlockPpm(dir + "/blocks.ppm", g.width, g.height, 40);
  fs::create_directories(fs::path(geotiff).parent_path());
  gdaltest::RunTool("gdal_translate", {"-q", "-a_srs", srs, "-a_ullr", std::to_string(g.ulx), std::to_string(g.uly),
                                       std::to_string(g.lrx), std::to_string(g.lry), dir + "/blocks.ppm", geotiff});
  ASSERT_TRUE(fs::exists(geotiff));
  if (!jpeg.empty()) {
    fs::create_directories(fs::path(jpeg).parent_path());
    gdaltest::RunTool("gdal_translate", {"-q", "-of", "JPEG", "-co", "QUALITY=95", dir + "/blocks.ppm", jpeg});
    fs::remove(jpeg + ".aux.xml");
    ASSERT_TRUE(fs::exists(jpeg));
  }
}

std::string F(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

// A ".map" calibration of a projected image: line 3 the image, line 9 the
// projection, line 10 the UTM zone after "grid", line 40 the projection
// set-up, lines 46/48 the pixel corners, lines 50-53 the corners NW, NE, SE, SW.
void WriteMap(const std::string& path, const std::string& image, const std::string& projection,
              const std::string& zone, const std::string& setup, const std::string& srs, const Projected& g) {
  auto ll = gdaltest::Transform(srs, kLatLong, {{g.ulx, g.uly}, {g.lrx, g.uly}, {g.lrx, g.lry}, {g.ulx, g.lry}});
  std::vector<std::string> l = {
      "OziExplorer Map Data File Version 2.2",
      "blocks",
      image,
      "1 ,Map Code,",
      "WGS 84,WGS 84,   0.0000,   0.0000,WGS 84",
      "Reserved 1",
      "Reserved 2",
      "Magnetic Variation,,,E",
      "Map Projection," + projection + ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No",
      "Point01,xy,    0,    0,in, deg,    ,        ,N,    ,        ,E, grid,   " + zone + ",   " + F(g.ulx) +
          ",  " + F(g.uly) + ",N",
  };
  for (int p = 2; p <= 30; ++p) {
    char b[128];
    std::snprintf(b, sizeof b, "Point%02d,xy,     ,     ,in, deg,    ,        ,N,    ,        ,E, grid,   ,         ,         ,N", p);
    l.push_back(b);
  }
  l.push_back("Projection Setup," + setup);
  l.push_back("Map Feature = MF ; Map Comment = MC     These follow if they exist");
  l.push_back("Track File = TF      These follow if they exist");
  l.push_back("Moving Map Parameters = MM?    These follow if they exist");
  l.push_back("MM0,Yes");
  l.push_back("MMPNUM,4");
  std::string w = std::to_string(g.width), h = std::to_string(g.height);
  l.push_back("MMPXY,1,0,0");
  l.push_back("MMPXY,2," + w + ",0");
  l.push_back("MMPXY,3," + w + "," + h);
  l.push_back("MMPXY,4,0," + h);
  for (int i = 0; i < 4; ++i) l.push_back("MMPLL," + std::to_string(i + 1) + ",  " + F(ll[i].first) + ",  " + F(ll[i].second));
  l.push_back("MM1B,20.000000");
  l.push_back("MOP,Map Open Position,0,0");
  l.push_back("IWH,Map Image Width/Height," + w + "," + h);
  std::string text;
  for (const auto& s : l) text += s + "\r\n";
  WriteAll(path, text);
}

// Colours of a raster at many points in one gdallocationinfo run: longitude
// and latitude with wgs84, else pixel and line.
std::vector<gdaltest::Rgb> ColoursAt(const std::string& raster, const std::vector<gdaltest::Point>& pts, bool wgs84) {
  std::string in = fs::path(raster).parent_path().string() + "/points.txt";
  std::ostringstream s;
  s.precision(12);
  for (const auto& p : pts) s << p.first << " " << p.second << "\n";
  WriteAll(in, s.str());
  std::vector<std::string> args = {"-valonly"};
  if (wgs84) args.push_back("-wgs84");
  args.push_back(raster);
  std::istringstream out(gdaltest::RunTool("gdallocationinfo", args, in));
  fs::remove(in);
  // Three lines (one per band) for a point on the raster, one empty line for
  // a point off it.
  std::vector<gdaltest::Rgb> c(pts.size(), {-1, -1, -1});
  for (auto& rgb : c) {
    std::string r, g, b;
    if (!std::getline(out, r) || r.empty()) continue;
    std::getline(out, g);
    std::getline(out, b);
    rgb = {std::stoi(r), std::stoi(g), std::stoi(b)};
  }
  return c;
}

struct Size {
  int width = 0, height = 0;
};
Size RasterSize(const std::string& raster) {
  std::istringstream out(gdaltest::RunTool("gdalinfo", {raster}));
  std::string line;
  Size s;
  while (std::getline(out, line))
    if (std::sscanf(line.c_str(), "Size is %d, %d", &s.width, &s.height) == 2) break;
  return s;
}

bool Near(const gdaltest::Rgb& a, const gdaltest::Rgb& b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

// Checks every tile against GDAL's answer: sample pixels of each tile are put
// at their longitude and latitude (from the tile's name and the level's cell)
// and must carry the colour the projected reference raster has there, as
// gdallocationinfo reads it. Points within `margin` degrees of a colour edge
// are not judged (the tolerance of resampling and of whole-pixel tile edges);
// marginLon, when given, is the margin across (far north, where tiles are
// a few pixels wide, their colours bleed further across).
void ExpectTilesMatch(const std::string& tileFolder, const std::string& reference, double cellDegrees,
                      double margin, double marginLon = 0) {
  if (marginLon == 0) marginLon = margin;
  std::vector<std::string> names = plat::ListNames(tileFolder + "/*.jpg").value();
  ASSERT_FALSE(names.empty());
  struct Sample {
    std::string tile;
    int x, y;
    gdaltest::Rgb colour;
  };
  std::vector<Sample> samples;
  std::vector<gdaltest::Point> geo;
  for (const auto& name : names) {
    int ld, lm, ls, od, om, os;
    char ns, ew;
    ASSERT_EQ(std::sscanf(name.c_str(), "%c%2d%2d%2d_%c%3d%2d%2d", &ns, &ld, &lm, &ls, &ew, &od, &om, &os), 8) << name;
    double south = (ld + lm / 60.0 + ls / 3600.0) * (ns == 'N' ? 1 : -1);
    double west = (od + om / 60.0 + os / 3600.0) * (ew == 'E' ? 1 : -1);
    // Rows wholly beyond 60 degrees have cells twice as wide.
    const double north = south + cellDegrees;
    const double east = west + cellDegrees * (south >= 60 - 1e-9 || north <= -60 + 1e-9 ? 2 : 1);
    plat::Bitmap tile;
    ASSERT_TRUE(plat::LoadImage(tileFolder + "/" + name, &tile)) << name;
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        int x = (2 * i + 1) * tile.width / 10, y = (2 * j + 1) * tile.height / 10;
        const uint8_t* p = &tile.rgb[3 * (static_cast<size_t>(y) * tile.width + x)];
        samples.push_back({name, x, y, {p[0], p[1], p[2]}});
        double lon = west + (x + 0.5) / tile.width * (east - west);
        double lat = north - (y + 0.5) / tile.height * (north - south);
        // The point and its four neighbours at the margin.
        geo.push_back({lon, lat});
        geo.push_back({lon - marginLon, lat});
        geo.push_back({lon + marginLon, lat});
        geo.push_back({lon, lat - margin});
        geo.push_back({lon, lat + margin});
      }
  }
  auto ref = ColoursAt(reference, geo, true);
  int judged = 0;
  for (size_t k = 0; k < samples.size(); ++k) {
    const gdaltest::Rgb& want = ref[5 * k];
    bool clear = want.r >= 0;
    for (int n = 1; n < 5 && clear; ++n) clear = ref[5 * k + n].r >= 0 && Near(ref[5 * k + n], want, 0);
    if (!clear) continue;
    ++judged;
    const Sample& s = samples[k];
    EXPECT_TRUE(Near(s.colour, want, 60)) << s.tile << " pixel " << s.x << "," << s.y << " is " << s.colour.r << ","
                                          << s.colour.g << "," << s.colour.b << " but GDAL has " << want.r << ","
                                          << want.g << "," << want.b;
  }
  EXPECT_GT(judged, static_cast<int>(names.size()) * 5);
}

const char* const kExchangeFiles[] = {"input_coord.txt", "output_coord.txt", "tempfinal.tif", "final.tif",
                                     "final.tfw",       "final.map",        "tifinfo.txt"};

// The exchange files of the GDAL chain and the run's own folder that holds
// them: none is left in the working folder after a run.
void ExpectNoExchangeFiles(const std::string& work) {
  for (const char* f : kExchangeFiles) EXPECT_FALSE(fs::exists(work + "/" + f)) << f;
  for (const auto& e : fs::directory_iterator(work))
    EXPECT_FALSE(e.path().filename().string().starts_with("tilewright-run-")) << e.path();
}

const Projected kUtmImage{500000, 5000000, 512000, 4992000, 600, 400};  // 20 m pixels

}  // namespace

class TilewrightGdal : public ::testing::Test {
 protected:
  TempDir dir;
  std::string work() const { return dir / "work"; }
  void SetUp() override { fs::create_directories(work()); }
};

TEST_F(TilewrightGdal, UtmMapCalibrationIsTiledWhereGdalPutsIt) {
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "ref.tif", dir / "in/blocks.jpg");
  WriteMap(dir / "in/blocks.map", "blocks.jpg", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           kUtmImage);
  // Files of the user's in the working folder named as the exchange files:
  // the run works in a folder of its own and leaves them as they are.
  for (const char* f : kExchangeFiles) WriteAll(work() + "/" + f, std::string("the user's ") + f);
  EXPECT_EQ(RunTilewright(work(), {dir / "in/blocks.map", "F", "stelmarpro"}), 1);
  ExpectTilesMatch(dir / "in/blocks", dir / "ref.tif", 1.0 / 60, 60.0 / 111000 / 0.7);
  EXPECT_GE(plat::ListNames(dir / "in/blocks/*.jpg").value().size(), 20u);
  EXPECT_TRUE(fs::exists(dir / "in/blocks/doc.KML"));
  for (const char* f : kExchangeFiles) EXPECT_EQ(ReadAll(work() + "/" + f), std::string("the user's ") + f);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(work())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names.size(), std::size(kExchangeFiles) + 1);  // and the progress file
  EXPECT_TRUE(fs::exists(dir / "in/blocks.jpg"));
}

TEST_F(TilewrightGdal, LambertMapCalibrationIsTiledWhereGdalPutsIt) {
  Projected g{-6000, 4000, 6000, -4000, 600, 400};
  MakeImages(dir.path(), kLcc, g, dir / "ref.tif", dir / "in/lcc.jpg");
  WriteMap(dir / "in/lcc.map", "lcc.jpg", "Lambert Conformal Conic", "", "45.0,9.0,,,,44.0,46.0,,,", kLcc, g);
  EXPECT_EQ(RunTilewright(work(), {dir / "in/lcc.map", "F", "stelmarpro"}), 1);
  ExpectTilesMatch(dir / "in/lcc", dir / "ref.tif", 1.0 / 60, 60.0 / 111000 / 0.7);
  ExpectNoExchangeFiles(work());
}

TEST_F(TilewrightGdal, UtmMapWithoutZoneTakesItFromTheLongitude) {
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "ref.tif", dir / "in/blocks.jpg");
  WriteMap(dir / "in/blocks.map", "blocks.jpg", "(UTM) Universal Transverse Mercator", "", ",,,,,,,,,", kUtm32,
           kUtmImage);
  EXPECT_EQ(RunTilewright(work(), {dir / "in/blocks.map", "F", "stelmarpro"}), 1);
  ExpectTilesMatch(dir / "in/blocks", dir / "ref.tif", 1.0 / 60, 60.0 / 111000 / 0.7);
}

TEST_F(TilewrightGdal, UniversalGeoTiffIsTiledWhereGdalPutsIt) {
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "in/utm.tif", "");
  fs::copy_file(dir / "in/utm.tif", dir / "ref.tif");
  EXPECT_EQ(RunTilewright(work(), {dir / "in/utm.tif", "F", "universal_tif"}), 1);
  ExpectTilesMatch(dir / "in/utm", dir / "ref.tif", 1.0 / 60, 60.0 / 111000 / 0.7);
  ExpectNoExchangeFiles(work());
}

TEST_F(TilewrightGdal, ReprojectedTilesAreThoseOfTheWholeImage) {
  // The cutter reads GDAL's "final.tif" band by band as it reads any image:
  // a UTM ".map" and a GeoTIFF, each cut band by band and whole.
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "utm.tif", dir / "blocks.jpg");
  WriteMap(dir / "blocks.map", "blocks.jpg", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           kUtmImage);
  struct Case {
    const char* input;
    const char* level;
    const char* flavour;
  } cases[] = {{"blocks.map", "F", "stelmarpro"}, {"utm.tif", "G", "universal_tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto run = [&](const std::string& folder) {
      fs::create_directories(folder + "/in");
      for (const char* f : {"blocks.jpg", "blocks.map", "utm.tif"}) fs::copy_file(dir / f, folder + "/in/" + f);
      ScopedCwd cwd(folder);
      return TilewrightMain({folder + "/in/" + c.input, c.level, c.flavour});
    };
    bandtest::ExpectSameTilesEveryWay(run, 1);
  }
}

TEST_F(TilewrightGdal, WhatTheToolsPrintStaysOffTheConsole) {
  // The real tools, made to talk first (on standard output too, but for
  // gdaltransform, whose output is its answer; and on a DTED file that is
  // none, gdal_translate complains itself); tilewright's own outputs stay
  // empty, in "DTED" mode and through the ".map" chain.
  for (std::string tool : {"gdal_translate", "gdaltransform", "gdalwarp"})
    gdaltest::WriteScript(work() + "/GDALlib/" + tool,
                          "touch '" + (dir / "ran-") + tool + "'\necho 'ERROR 4: noise on stderr' >&2\n" +
                              (tool == "gdaltransform" ? "" : "echo 'noise on stdout'\n") + "exec '" +
                              plat::FindProgram(tool) + "' \"$@\"\n");
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "ref.tif", dir / "in/blocks.jpg");
  WriteMap(dir / "in/blocks.map", "blocks.jpg", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           kUtmImage);
  WriteAll(dir / "in/dem.dt0", "elevations");
  struct Case {
    std::vector<std::string> args;
    int expected;
  } cases[] = {{{dir / "in/dem.dt0", "DTED", "x"}, 1}, {{dir / "in/blocks.map", "F", "stelmarpro"}, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ScopedCwd cwd(work());
    plat::ProcessResult r =
        plat::RunAndWait(Tilewright(), c.args, plat::Redirect{"", dir / "stdout.txt", dir / "stderr.txt"});
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, c.expected);
    EXPECT_EQ(ReadAll(dir / "stdout.txt"), "");
    EXPECT_EQ(ReadAll(dir / "stderr.txt"), "");
  }
  for (const char* tool : {"gdal_translate", "gdaltransform", "gdalwarp"})
    EXPECT_TRUE(fs::exists(dir / (std::string("ran-") + tool))) << tool;
}

TEST_F(TilewrightGdal, UsgsGeoTiffTilesAreOfTheFixedHeight) {
  struct Case {
    double degrees;
    int height;
  } cases[] = {{0.5, 330}, {1.2, 153}};
  for (const auto& c : cases) {
    std::string name = "usgs" + std::to_string(c.height);
    gdaltest::WriteBlockPpm(dir / "b.ppm", 240, 120, 40);
    fs::create_directories(dir / "in");
    gdaltest::RunTool("gdal_translate", {"-q", "-a_srs", "EPSG:4326", "-a_ullr", "9", "45.05", F(9 + c.degrees), "45",
                                         dir / "b.ppm", dir / ("in/" + name + ".tif")});
    EXPECT_EQ(RunTilewright(work(), {dir / ("in/" + name + ".tif"), "F", "usgs_tif"}), 1) << c.degrees;
    auto tiles = plat::ListNames(dir / ("in/" + name + "/*.jpg")).value();
    ASSERT_FALSE(tiles.empty()) << c.degrees;
    for (size_t i = 0; i < tiles.size(); i += 7)
      EXPECT_EQ(RasterSize(dir / ("in/" + name + "/" + tiles[i])).height, c.height) << tiles[i];
    ExpectNoExchangeFiles(work());
  }
}

TEST_F(TilewrightGdal, GeographicGeoTiffsAreCutWithinTheBoundsTheyDeclare) {
  // An EPSG:4326 GeoTIFF gives the tiles the same picture gives as a KMZ of
  // the same bounds: one reaching a pole is not widened to every longitude,
  // one of non-square pixels keeps its southern row.
  struct Case {
    const char* what;
    const char* level;
    int width, height;
    double north, south, east, west;
    size_t tiles;
  } cases[] = {
      {"to the north pole", "B", 80, 40, 90, 70, 40, 0, 144},
      {"to the south pole", "B", 80, 40, -70, -90, 40, 0, 144},
      {"non-square pixels", "G", 173, 86, 45.52, 45.50, 9.14, 9.10, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir / c.what;
    fs::create_directories(in);
    gdaltest::WriteBlockPpm(in + "/b.ppm", c.width, c.height, 10);
    gdaltest::RunTool("gdal_translate", {"-q", "-a_srs", "EPSG:4326", "-a_ullr", F(c.west), F(c.north), F(c.east),
                                         F(c.south), in + "/b.ppm", in + "/g.tif"});
    gdaltest::RunTool("gdal_translate", {"-q", "-of", "JPEG", in + "/b.ppm", in + "/map.jpg"});
    ASSERT_TRUE(fixtures::MakeZip(in + "/k.kmz", {{"doc.kml", fixtures::Kml({{"map.jpg", c.north, c.south, c.east,
                                                                                 c.west}})},
                                                    {"map.jpg", ReadAll(in + "/map.jpg")}}));
    ASSERT_EQ(RunTilewright(work(), {in + "/g.tif", c.level, "universal_tif"}), 1);
    ASSERT_EQ(RunTilewright(work(), {in + "/k.kmz", c.level, "stelmarpro"}), 1);
    const std::vector<std::string> fromTif = plat::ListNames(in + "/g/*.jpg").value();
    EXPECT_EQ(fromTif.size(), c.tiles);
    EXPECT_EQ(fromTif, plat::ListNames(in + "/k/*.jpg"));
    ExpectNoExchangeFiles(work());
  }
}

TEST_F(TilewrightGdal, DtedIsConvertedBesideItsInput) {
  std::string asc = "ncols 121\nnrows 121\nxllcorner " + std::to_string(9 - 1.0 / 240) + "\nyllcorner " +
                    std::to_string(45 - 1.0 / 240) + "\ncellsize " + std::to_string(1.0 / 120) + "\n";
  for (int r = 0; r < 121; ++r) {
    for (int c = 0; c < 121; ++c) asc += std::to_string(200 + r - c) + " ";
    asc += "\n";
  }
  WriteAll(dir / "dem.asc", asc);
  fs::create_directories(dir / "in");
  gdaltest::RunTool("gdal_translate",
                    {"-q", "-a_srs", "EPSG:4326", "-ot", "Int16", "-of", "DTED", dir / "dem.asc", dir / "in/dem.dt0"});
  ASSERT_TRUE(fs::exists(dir / "in/dem.dt0"));
  EXPECT_EQ(RunTilewright(work(), {dir / "in/dem.dt0", "DTED", "whatever"}), 1);
  EXPECT_TRUE(fs::exists(dir / "in/dem.tif"));
  EXPECT_TRUE(fs::exists(dir / "in/dem.tfw"));
  // The elevations came through: GDAL reads the same value at a post of both.
  std::istringstream a(gdaltest::RunTool("gdallocationinfo", {"-valonly", dir / "in/dem.dt0", "60", "60"}));
  std::istringstream b(gdaltest::RunTool("gdallocationinfo", {"-valonly", dir / "in/dem.tif", "60", "60"}));
  int va = -1, vb = -2;
  a >> va;
  b >> vb;
  EXPECT_EQ(va, vb);

  std::string longPath = dir.path() + "/" + std::string(261 - dir.path().size() - 1 - 8, 'x') + "/dem.dt0";
  ASSERT_EQ(longPath.size(), 261u);
  fs::create_directories(fs::path(longPath).parent_path());
  fs::copy_file(dir / "in/dem.dt0", longPath);
  EXPECT_EQ(RunTilewright(work(), {longPath, "DTED", ""}), 0);
  EXPECT_FALSE(fs::exists(fs::path(longPath).replace_extension(".tif")));
}

TEST_F(TilewrightGdal, FailedReprojectionEndsWithEightOverAnEarlierRunsFiles) {
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "in/utm.tif", dir / "in/blocks.jpg");
  WriteMap(dir / "in/blocks.map", "blocks.jpg", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           kUtmImage);
  // What a successful run had made, as if it had been stopped before its end.
  gdaltest::RunTool("gdalwarp", {"-q", "-co", "TFW=yes", "-t_srs", kLatLong, dir / "in/utm.tif", work() + "/final.tif"});
  ASSERT_TRUE(fs::exists(work() + "/final.tfw"));
  fs::copy_file(work() + "/final.tif", work() + "/tempfinal.tif");
  fs::copy_file(work() + "/final.tfw", dir / "stale.tfw");
  for (const char* broken : {"gdaltransform", "gdal_translate", "gdalwarp"}) {
    gdaltest::WriteScript(work() + "/GDALlib/" + broken, "exit 0\n");
    fs::copy_file(dir / "stale.tfw", work() + "/final.tfw", fs::copy_options::overwrite_existing);
    EXPECT_EQ(RunTilewright(work(), {dir / "in/blocks.map", "F", "stelmarpro"}), 8) << broken;
    if (std::string(broken) == "gdalwarp") {
      fs::copy_file(dir / "stale.tfw", work() + "/final.tfw", fs::copy_options::overwrite_existing);
      EXPECT_EQ(RunTilewright(work(), {dir / "in/utm.tif", "F", "universal_tif"}), 8);
    }
    fs::remove(work() + "/GDALlib/" + broken);
  }
  EXPECT_EQ(plat::ListNames(dir / "in/blocks/*.jpg"), std::vector<std::string>{});
  EXPECT_EQ(plat::ListNames(dir / "in/utm/*.jpg"), std::vector<std::string>{});
}

TEST_F(TilewrightGdal, PicturesThatCannotBeReadWholeLeaveNoTile) {
  // GDAL reads a cut GeoTIFF or PNG with errors and a cut JPEG with a
  // warning, and writes what it could not read as black: the run ends with
  // 8 instead of cutting those tiles. A "final.tif" cut short after a warp
  // that said nothing is found so by the cutter: 3.
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "whole/utm.tif", dir / "whole/blocks.jpg");
  gdaltest::RunTool("gdal_translate", {"-q", "-a_srs", "EPSG:4326", "-a_ullr", "9", "46", "9.5", "45.7",
                                       dir / "blocks.ppm", dir / "whole/ll.tif"});
  gdaltest::RunTool("gdal_translate", {"-q", "-of", "PNG", dir / "blocks.ppm", dir / "whole/blocks.png"});
  struct Case {
    const char* what;
    const char* picture;  // cut to 46 % of its bytes, unless the warp's output is cut
    const char* input;    // what tilewright is given
    const char* flavour;
    bool cutTheWarpsOutput;
    int exit;
  } cases[] = {
      {"a UTM GeoTIFF", "utm.tif", "utm.tif", "universal_tif", false, 8},
      {"a GeoTIFF in degrees", "ll.tif", "ll.tif", "universal_tif", false, 8},
      {"the JPEG of a UTM .map", "blocks.jpg", "blocks.map", "stelmarpro", false, 8},
      {"the PNG of a UTM .map", "blocks.png", "blocks.map", "stelmarpro", false, 8},
      {"final.tif of a UTM GeoTIFF", "utm.tif", "utm.tif", "universal_tif", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir / (std::string("in-") + c.what);
    fs::create_directories(in);
    const std::string whole = ReadAll(dir / (std::string("whole/") + c.picture));
    WriteAll(in + "/" + c.picture, c.cutTheWarpsOutput ? whole : whole.substr(0, whole.size() * 46 / 100));
    WriteMap(in + "/blocks.map", c.picture, "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
             kUtmImage);
    if (c.cutTheWarpsOutput)
      gdaltest::WriteScript(work() + "/GDALlib/gdalwarp",
                            "'" + plat::FindProgram("gdalwarp") + "' \"$@\" || exit\nfor last; do :; done\n" +
                                "truncate -s $(($(stat -c %s \"$last\") / 2)) \"$last\"\n");
    EXPECT_EQ(RunTilewright(work(), {in + "/" + c.input, "F", c.flavour}), c.exit);
    fs::remove_all(work() + "/GDALlib");
    const std::string tiles = fs::path(in + "/" + c.input).replace_extension().string();
    EXPECT_FALSE(fs::exists(tiles)) << tiles;
    ExpectNoExchangeFiles(work());
  }
}

TEST_F(TilewrightGdal, ProjectionsAndParametersThatCannotBeUsed) {
  MakeImages(dir.path(), kLcc, {-6000, 4000, 6000, -4000, 600, 400}, dir / "ref.tif", dir / "in/lcc.jpg");
  // A Lambert calibration with an empty standard parallel cannot be reprojected.
  WriteMap(dir / "in/lcc.map", "lcc.jpg", "Lambert Conformal Conic", "", "45.0,9.0,,,,,46.0,,,", kLcc,
           {-6000, 4000, 6000, -4000, 600, 400});
  EXPECT_EQ(RunTilewright(work(), {dir / "in/lcc.map", "F", "stelmarpro"}), 8);
  // A projection tilewright does not support, and a Transverse Mercator
  // without its scale.
  WriteMap(dir / "in/poly.map", "lcc.jpg", "Polyconic (American)", "", ",,,,,,,,,", kLcc,
           {-6000, 4000, 6000, -4000, 600, 400});
  EXPECT_EQ(RunTilewright(work(), {dir / "in/poly.map", "F", "stelmarpro"}), 6);
  WriteMap(dir / "in/tm.map", "lcc.jpg", "Transverse Mercator", "", "0,9,,500000,0,,,,,", kLcc,
           {-6000, 4000, 6000, -4000, 600, 400});
  EXPECT_EQ(RunTilewright(work(), {dir / "in/tm.map", "F", "stelmarpro"}), 6);
  // A file named ".tif" that is no GeoTIFF.
  WriteAll(dir / "in/plain.tif", "not an image");
  EXPECT_EQ(RunTilewright(work(), {dir / "in/plain.tif", "F", "universal_tif"}), 8);
  ExpectNoExchangeFiles(work());
}

namespace {

// Runs tilewright.exe in the working folder; its exit code, and what it
// said on standard error.
int RunTilewrightSaying(const std::string& workDir, const std::vector<std::string>& args, std::string& said) {
  ScopedCwd cwd(workDir);
  const std::string errors = workDir + "/../stderr.txt";
  plat::ProcessResult r = plat::RunAndWait(Tilewright(), args, plat::Redirect{"", "/dev/null", errors});
  EXPECT_TRUE(r.started);
  said = ReadAll(errors);
  return r.exitCode;
}

// PATH for a while.
struct ScopedPath {
  explicit ScopedPath(const std::string& path) : old(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old.c_str(), 1); }
  std::string old;
};

const char* const kNoGdal =
    "Attention: the GDAL tool gdalinfo was found neither in GDALlib under the working folder nor on PATH (install "
    "GDAL's tools, Debian's gdal-bin): the map cannot be georeferenced\n";

}  // namespace

TEST_F(TilewrightGdal, WithoutGdalsToolsARunThatNeedsThemSaysSo) {
  // No GDAL tool on PATH nor in GDALlib: a map that goes through GDAL ends
  // with 8 and says why; one that does not (a sheet of latitudes and
  // longitudes north up, its picture whole) is cut all the same.
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "in/utm.tif", dir / "in/blocks.jpg");
  WriteMap(dir / "in/utm.map", "blocks.jpg", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           kUtmImage);
  WriteAll(dir / "in/north-up.map", fixtures::MapFile("blocks.jpg", "Latitude/Longitude", 45.2, 45.1, 9.2, 9, 600, 400));
  std::string turned = fixtures::MapFile("blocks.jpg", "Latitude/Longitude", 45.2, 45.1, 9.2, 9, 600, 400);
  turned.replace(turned.find("MMPXY,2"), 13, "MMPXY,2,599,5");
  turned.replace(turned.find("MMPXY,3"), 15, "MMPXY,3,599,404");
  WriteAll(dir / "in/turned.map", turned);
  fs::create_directories(dir / "empty");
  struct Case {
    const char* input;
    const char* flavour;
    int exit;
    const char* said;
  } cases[] = {{"utm.map", "stelmarpro", 8, kNoGdal},
               {"utm.tif", "universal_tif", 8, kNoGdal},
               {"turned.map", "stelmarpro", 8, kNoGdal},
               {"north-up.map", "stelmarpro", 1, ""}};
  const ScopedPath path(dir / "empty");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    std::string said;
    EXPECT_EQ(RunTilewrightSaying(work(), {dir / ("in/" + std::string(c.input)), "F", c.flavour}, said), c.exit);
    EXPECT_EQ(said, c.said);
  }
  ExpectNoExchangeFiles(work());
}

TEST_F(TilewrightGdal, PicturesPastThePixelLimitAreRefusedBeforeAnyWarp) {
  // Sparse GeoTIFFs: a few hundred kilobytes declaring more pixels than a
  // picture may have (2^30), which the warp would write out whole. Whatever
  // reaches them - a GeoTIFF, a ".map", a KMZ - refuses them by name before
  // a tool works on their pixels. One of exactly 2^30 pixels is no past the
  // limit (in a KMZ its missing data then fail it as any damaged picture).
  auto sparse = [&](const std::string& path, int width, int height) {
    fs::create_directories(fs::path(path).parent_path());
    gdaltest::RunTool("gdal_create", {"-q", "-of", "GTiff", "-outsize", std::to_string(width), std::to_string(height),
                                      "-bands", "3", "-co", "TILED=YES", "-co", "SPARSE_OK=TRUE", "-co",
                                      "BLOCKXSIZE=512", "-co", "BLOCKYSIZE=512", "-a_srs", "EPSG:32632", "-a_ullr",
                                      "500000", "5000000", "600000", "4900000", path});
    ASSERT_TRUE(fs::exists(path));
  };
  sparse(dir / "in/huge.tif", 100000, 100000);
  sparse(dir / "in/over.tif", 32769, 32768);
  sparse(dir / "in/at.tif", 32768, 32768);
  WriteMap(dir / "in/huge.map", "huge.tif", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           {500000, 5000000, 600000, 4900000, 100000, 100000});
  for (const char* picture : {"over", "at"})
    ASSERT_TRUE(fixtures::MakeZip(dir / ("in/" + std::string(picture) + ".kmz"),
                                  {{"doc.kml", fixtures::Kml({{"files/map.tif", 45.2, 45.1, 9.2, 9}})},
                                   {"files/map.tif", ReadAll(dir / ("in/" + std::string(picture) + ".tif"))}}));
  // Tools that mark that they ran on a picture's pixels.
  for (const char* tool : {"gdalwarp", "gdal_translate", "gdaltransform"})
    gdaltest::WriteScript(work() + "/GDALlib/" + tool, "touch '" + (dir / "a-tool-ran") + "'\nexec '" +
                                                           plat::FindProgram(tool) + "' \"$@\"\n");
  auto over = [&](const std::string& picture, const char* size) {
    return "Attention: the picture " + picture + " has " + size +
           " pixels, more than the 1073741824 a picture may have: nothing is tiled\n";
  };
  struct Case {
    std::string input;
    const char* flavour;
    int exit;
    std::string said;
  } cases[] = {
      {dir / "in/huge.tif", "universal_tif", 3, over(dir / "in/huge.tif", "100000 x 100000")},
      {dir / "in/huge.tif", "usgs_tif", 3, over(dir / "in/huge.tif", "100000 x 100000")},
      {dir / "in/huge.map", "stelmarpro", 3, over(dir / "in/huge.tif", "100000 x 100000")},
      {dir / "in/over.kmz", "stelmarpro", 3, over(dir / "in/over.kmz: files/map.tif", "32769 x 32768")},
      {dir / "in/at.kmz", "stelmarpro", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + c.flavour);
    std::string said;
    EXPECT_EQ(RunTilewrightSaying(work(), {c.input, "F", c.flavour}, said), c.exit);
    EXPECT_EQ(said, c.said);
    EXPECT_FALSE(fs::exists(dir / "a-tool-ran"));
    EXPECT_FALSE(fs::exists(fs::path(c.input).replace_extension()));
    ExpectNoExchangeFiles(work());
  }
}

TEST_F(TilewrightGdal, WideSamplesAreStretchedByTheRangeTheyHold) {
  // The colour blocks (every band 0 or 255) as samples of 16 bits holding
  // 12 (0-4095, as many sensors write them) and as floating-point numbers:
  // stretched from the range they hold, their tiles are those of the 8-bit
  // picture; from their type's range the 12-bit ones came out black. One
  // range serves the bands together, so colours keep their balance: a red
  // band that holds half the others' range shows half as red.
  MakeImages(dir.path(), kUtm32, kUtmImage, dir / "ref.tif", "");
  auto geotiff = [&](const std::string& name, const std::vector<std::string>& samples) {
    std::vector<std::string> args = {"-q", "-a_srs", kUtm32, "-a_ullr", F(kUtmImage.ulx), F(kUtmImage.uly),
                                     F(kUtmImage.lrx), F(kUtmImage.lry)};
    args.insert(args.end(), samples.begin(), samples.end());
    args.insert(args.end(), {dir / "blocks.ppm", dir / ("in/" + name)});
    fs::create_directories(dir / "in");
    gdaltest::RunTool("gdal_translate", args);
    ASSERT_TRUE(fs::exists(dir / ("in/" + name)));
  };
  geotiff("twelve.tif", {"-ot", "UInt16", "-scale", "0", "255", "0", "4095"});
  geotiff("float.tif", {"-ot", "Float32", "-scale", "0", "255", "-3.5", "12.25"});
  geotiff("half red.tif", {"-ot", "UInt16", "-scale_1", "0", "255", "0", "2000", "-scale_2", "0", "255", "0", "4000",
                           "-scale_3", "0", "255", "0", "4000"});
  gdaltest::RunTool("gdal_translate", {"-q", "-scale_1", "0", "255", "0", "127.5", "-scale_2", "0", "255", "0", "255",
                                       "-scale_3", "0", "255", "0", "255", dir / "ref.tif", dir / "half red ref.tif"});
  // The 12-bit picture as the scan of a UTM ".map".
  gdaltest::RunTool("gdal_translate", {"-q", "-of", "GTiff", "-ot", "UInt16", "-scale", "0", "255", "0", "4095",
                                       dir / "blocks.ppm", dir / "in/scan.tif"});
  WriteMap(dir / "in/scan.map", "scan.tif", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           kUtmImage);
  struct Case {
    const char* input;
    const char* flavour;
    const char* reference;
  } cases[] = {{"twelve.tif", "universal_tif", "ref.tif"},
               {"float.tif", "universal_tif", "ref.tif"},
               {"half red.tif", "universal_tif", "half red ref.tif"},
               {"scan.map", "stelmarpro", "ref.tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ASSERT_EQ(RunTilewright(work(), {dir / ("in/" + std::string(c.input)), "F", c.flavour}), 1);
    ExpectTilesMatch(fs::path(dir / ("in/" + std::string(c.input))).replace_extension(), dir / c.reference,
                     1.0 / 60, 60.0 / 111000 / 0.7);
    ExpectNoExchangeFiles(work());
  }
}

TEST_F(TilewrightGdal, PicturesThatCannotBeShownAreRefusedByName) {
  // Samples that hold one value, that are all marked missing, or complex
  // numbers: nothing to stretch onto colours.
  fs::create_directories(dir / "in");
  gdaltest::WriteBlockPpm(dir / "blocks.ppm", 60, 40, 10);
  auto geotiff = [&](const std::string& name, const std::vector<std::string>& samples) {
    std::vector<std::string> args = {"-q", "-a_srs", kUtm32, "-a_ullr", "500000", "5000000", "501200", "4999200"};
    args.insert(args.end(), samples.begin(), samples.end());
    args.insert(args.end(), {dir / "blocks.ppm", dir / ("in/" + name)});
    gdaltest::RunTool("gdal_translate", args);
    ASSERT_TRUE(fs::exists(dir / ("in/" + name)));
  };
  geotiff("one value.tif", {"-ot", "Float32", "-scale", "0", "255", "7", "7"});
  geotiff("all missing.tif", {"-ot", "Float32", "-scale", "0", "255", "7", "7", "-a_nodata", "7"});
  geotiff("complex.tif", {"-ot", "CInt16"});
  struct Case {
    const char* input;
    const char* why;
  } cases[] = {{"one value.tif", "holds one value only (7)"},
               {"all missing.tif", "holds no sample that is not marked missing"},
               {"complex.tif", "holds complex samples (CInt16)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string input = dir / ("in/" + std::string(c.input));
    std::string said;
    EXPECT_EQ(RunTilewrightSaying(work(), {input, "F", "universal_tif"}, said), 3);
    EXPECT_EQ(said, "Attention: the picture " + input + " " + c.why + ": no tile can show it; nothing is tiled\n");
    EXPECT_FALSE(fs::exists(fs::path(input).replace_extension()));
    ExpectNoExchangeFiles(work());
  }
}

namespace {

// A TIFF of indices (one byte a pixel, index(x, y)) into a colour table,
// placed in a system when srs is given.
void PaletteTiff(const std::string& path, int width, int height, const std::function<int(int, int)>& index,
                 const std::vector<gdaltest::Rgb>& table, const char* srs = nullptr, const Projected* place = nullptr) {
  const std::string scratch = path + ".pgm", vrtPath = path + ".vrt";
  std::string pgm = "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pgm += static_cast<char>(index(x, y));
  WriteAll(scratch, pgm);
  gdaltest::RunTool("gdal_translate", {"-q", "-of", "VRT", scratch, vrtPath});
  std::string vrt = ReadAll(vrtPath), colours = "<ColorInterp>Palette</ColorInterp><ColorTable>";
  for (const gdaltest::Rgb& c : table)
    colours += "<Entry c1=\"" + std::to_string(c.r) + "\" c2=\"" + std::to_string(c.g) + "\" c3=\"" +
               std::to_string(c.b) + "\" c4=\"255\"/>";
  colours += "</ColorTable>";
  const size_t colour = vrt.find("<ColorInterp>");
  ASSERT_NE(colour, std::string::npos);
  vrt.replace(colour, vrt.find("</ColorInterp>") + 14 - colour, colours);
  WriteAll(vrtPath, vrt);
  std::vector<std::string> args = {"-q"};
  if (srs) args.insert(args.end(), {"-a_srs", srs, "-a_ullr", F(place->ulx), F(place->uly), F(place->lrx), F(place->lry)});
  args.insert(args.end(), {vrtPath, path});
  gdaltest::RunTool("gdal_translate", args);
  ASSERT_NE(gdaltest::RunTool("gdalinfo", {path}).find("ColorInterp=Palette"), std::string::npos);
  fs::remove(scratch);
  fs::remove(vrtPath);
}

}  // namespace

TEST_F(TilewrightGdal, APalettePictureIsCutAsItsColoursAre) {
  // The colour blocks as indices into a table of their eight colours, in
  // UTM 2.5 degrees east of the zone's meridian (turned in latitudes and
  // longitudes): cut as the picture in red, green and blue is, cell for
  // cell.
  const Projected picture{690000, 5100000, 702000, 5092000, 600, 400};
  MakeImages(dir.path(), kUtm32, picture, dir / "in/rgb.tif", "");
  PaletteTiff(dir / "in/palette.tif", picture.width, picture.height,
              [](int x, int y) { return (x / 40 + 3 * (y / 40)) % 8; },
              std::vector<gdaltest::Rgb>(gdaltest::kPure.begin(), gdaltest::kPure.end()), kUtm32, &picture);
  ASSERT_EQ(RunTilewright(work(), {dir / "in/rgb.tif", "F", "universal_tif"}), 1);
  ASSERT_EQ(RunTilewright(work(), {dir / "in/palette.tif", "F", "universal_tif"}), 1);
  const auto palette = plat::ListNames(dir / "in/palette/*.jpg"), rgb = plat::ListNames(dir / "in/rgb/*.jpg");
  ASSERT_TRUE(palette && rgb);
  EXPECT_EQ(*palette, *rgb);
  ExpectTilesMatch(dir / "in/palette", dir / "in/rgb.tif", 1.0 / 60, 60.0 / 111000 / 0.7);

  // A ".map"'s scan of red and blue stripes a pixel wide, indices 0 and 2
  // of a table whose index 1 is green: its colours are blended, red with
  // blue, never its indices (whose blend is 1, green).
  PaletteTiff(dir / "in/stripes.tif", kUtmImage.width, kUtmImage.height, [](int x, int) { return x % 2 * 2; },
              {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}});
  WriteMap(dir / "in/stripes.map", "stripes.tif", "(UTM) Universal Transverse Mercator", "32", ",,,,,,,,,", kUtm32,
           kUtmImage);
  ASSERT_EQ(RunTilewright(work(), {dir / "in/stripes.map", "F", "stelmarpro"}), 1);
  const auto stripes = plat::ListNames(dir / "in/stripes/*.jpg");
  ASSERT_TRUE(stripes && !stripes->empty());
  for (const std::string& name : *stripes) {
    plat::Bitmap tile;
    ASSERT_TRUE(plat::LoadImage(dir / ("in/stripes/" + name), &tile));
    double green = 0;
    for (size_t i = 1; i < tile.rgb.size(); i += 3) green += tile.rgb[i];
    EXPECT_LT(green / (tile.rgb.size() / 3), 16) << name;
  }
  ExpectNoExchangeFiles(work());
}

TEST_F(TilewrightGdal, ProjectedPicturesKeepTheirResolutionAlongBothAxes) {
  // 100 m pixels near 79 N: a GeoTIFF in the polar stereographic system of
  // the north (EPSG 32661), and a UTM ".map". A cell of ten minutes of
  // latitude (18,520 m) takes 185 of their rows; warped to square pixels of
  // latitude and longitude, it took 50.
  struct Case {
    const char* what;
    const char* srs;
    Projected picture;
    const char* input;
  } cases[] = {{"polar stereographic GeoTIFF",
                "+proj=stere +lat_0=90 +lat_ts=90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000 +datum=WGS84",
                {2000000, 875000, 2040000, 835000, 400, 400}, "polar.tif"},
               {"UTM .map", "+proj=utm +zone=33 +datum=WGS84", {450000, 8780000, 490000, 8740000, 400, 400},
                "polar.map"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir / c.what;
    MakeImages(in, c.srs, c.picture, in + "/polar.tif", in + "/polar.jpg");
    WriteMap(in + "/polar.map", "polar.jpg", "(UTM) Universal Transverse Mercator", "33", ",,,,,,,,,", c.srs,
             c.picture);
    ASSERT_EQ(RunTilewright(work(), {in + "/" + c.input, "D", std::string(c.input) == "polar.tif" ? "universal_tif"
                                                                                                 : "stelmarpro"}),
              1);
    const std::string tiles = fs::path(in + "/" + c.input).replace_extension();
    const auto names = plat::ListNames(tiles + "/*.jpg");
    ASSERT_TRUE(names && !names->empty());
    EXPECT_NEAR(RasterSize(tiles + "/" + names->front()).height, 185, 3);
    ExpectTilesMatch(tiles, in + "/polar.tif", 10.0 / 60, 0.003, 0.015);
  }
}

TEST_F(TilewrightGdal, AMercatorMapAcrossTheDateLineIsCutOnBothSidesOfIt) {
  // Corners at 179.9 E and 179.9 W: on the meridian of Greenwich they lay
  // at both ends of the world (8, no tile); on the map's own, its tiles
  // lie on both sides of 180 degrees, each showing its ground.
  const char* merc = "+proj=merc +lon_0=180 +datum=WGS84";
  const auto box = gdaltest::Transform(kLatLong, merc, {{179.9, 50.1}, {-179.9, 49.9}});
  const Projected g{box[0].first, box[0].second, box[1].first, box[1].second, 480, 480};
  MakeImages(dir.path(), merc, g, dir / "ref.tif", dir / "in/sheet.jpg");
  WriteMap(dir / "in/sheet.map", "sheet.jpg", "Mercator", "", ",,,,,,,,,", merc, g);
  EXPECT_NE(ReadAll(dir / "in/sheet.map").find("MMPLL,2,  -179.9"), std::string::npos);
  ASSERT_EQ(RunTilewright(work(), {dir / "in/sheet.map", "F", "stelmarpro"}), 1);
  size_t east = 0, west = 0;
  const auto names = plat::ListNames(dir / "in/sheet/*.jpg");
  ASSERT_TRUE(names);
  for (const std::string& name : *names) (name[8] == 'E' ? east : west) += 1;
  EXPECT_EQ(east, 6u * 12);  // 179 deg 54' to 180 in columns of a minute, 12 rows
  EXPECT_EQ(west, 6u * 12);
  ExpectTilesMatch(dir / "in/sheet", dir / "ref.tif", 1.0 / 60, 60.0 / 111000 / 0.7);
}
