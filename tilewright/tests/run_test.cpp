// Whole runs of tilewright: KMZ and ".map" input made in the test, the exit
// codes of the table, the files left behind, and doc.KML read by GDAL.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <zlib.h>

#include "fixtures.h"
#include "platform/process.h"
#include "state.h"
#include "tilenames.h"
#include "tilewright.h"

namespace fs = std::filesystem;

namespace {

// One PNG chunk: its length, type, data and CRC.
std::string PngChunk(const std::string& type, const std::string& data) {
  std::string out;
  for (int i = 3; i >= 0; --i) out += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  out += body;
  for (int i = 3; i >= 0; --i) out += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return out;
}

// A PNG whose header reads (30 x 30) but whose pixel data is garbage.
std::string BrokenPng() {
  std::string ihdr("\0\0\0\x1E\0\0\0\x1E\x08\x02\0\0\0", 13);
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", "garbage, not deflate") +
         PngChunk("IEND", "");
}

// A PNG of width x height black pixels of one bit each, deflated row by
// row: a few kilobytes however many pixels it declares.
std::string BlackPng(int width, int height) {
  auto be32 = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  const std::string ihdr = be32(width) + be32(height) + std::string("\x01\0\0\0\0", 5);  // 1-bit grey
  std::string row(1 + (width + 7) / 8, '\0');  // filter byte, then the bits
  z_stream z{};
  deflateInit(&z, 9);
  std::string idat;
  char out[1 << 16];
  for (int y = 0; y <= height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      idat.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return std::string("\x89PNG\r\n\x1A\n", 8) + PngChunk("IHDR", ihdr) + PngChunk("IDAT", idat) + PngChunk("IEND", "");
}

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (!fs::exists(folder)) return names;
  for (auto& e : fs::directory_iterator(folder))
    names.insert(e.path().filename().string() + (e.is_directory() ? "/" : ""));
  return names;
}

// A working folder (the current folder of the run) holding a KMZ of one
// colour-coded overlay of rows x cols one-minute cells at 45 30' N 9 30' E.
struct KmzRun {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd{dir.path()};
  static constexpr int rows = 4, cols = 3;
  static constexpr double north = 45.5, west = 9.5;
  std::string kmz = dir / "Area.kmz";
  std::string tiles = dir / "Area";

  void Make(std::vector<fixtures::Overlay> overlays, std::vector<fixtures::Entry> more = {}) {
    std::vector<fixtures::Entry> entries{{"doc.kml", fixtures::Kml(overlays)},
                                         {"files/map.jpg", fixtures::JpegBytes(fixtures::ColourGrid(rows, cols, 50, 60), dir)}};
    for (auto& e : more) entries.push_back(e);
    ASSERT_TRUE(fixtures::MakeZip(kmz, entries));
  }
  static fixtures::Overlay Plain() {
    return {"files/map.jpg", north, north - rows / 60.0, west + cols / 60.0, west};
  }
  int Run(const std::string& level = "F", const std::string& flavour = "stelmarpro") {
    return TilewrightMain({kmz, level, flavour});
  }
};

TEST(Run, KmzBecomesNamedTilesIndexAndProgress) {
  KmzRun run;
  run.Make({KmzRun::Plain()});
  RunTiles counted;
  ASSERT_EQ(TilewrightMain({run.kmz, "F", "stelmarpro"}, counted), 1);

  std::set<std::string> expected{"doc.KML"};
  for (int r = 0; r < KmzRun::rows; ++r)
    for (int c = 0; c < KmzRun::cols; ++c)
      expected.insert(Degree2DEGMIN(KmzRun::north - r / 60.0, KmzRun::west + c / 60.0));
  // Only the tiles and the index stay: the KML, the image and its folder go.
  EXPECT_EQ(Names(run.tiles), expected);
  EXPECT_EQ(Names(run.dir.path()), (std::set<std::string>{"Area/", "Area.kmz", "percentage_KMZ.txt", "scratch-image.jpg"}));
  // 12 tiles of (3 + 1) x (4 + 1) expected, and the finished run says 100.
  EXPECT_EQ(counted.currenttile, 12);
  EXPECT_EQ(counted.nrtiles, 20);
  EXPECT_EQ(testutil::ReadAll(run.dir / "percentage_KMZ.txt"), "100");

  // Each tile holds its cell's colour; Map finds the cell back from the name.
  for (int r = 0; r < KmzRun::rows; ++r)
    for (int c = 0; c < KmzRun::cols; ++c) {
      std::string name = Degree2DEGMIN(KmzRun::north - r / 60.0, KmzRun::west + c / 60.0);
      TileNameParts corner;
      ASSERT_TRUE(ReadTileFileName(name, corner));
      EXPECT_NEAR(corner.South(), KmzRun::north - (r + 1) / 60.0, 1e-9);
      EXPECT_NEAR(corner.West(), KmzRun::west + c / 60.0, 1e-9);
      plat::Bitmap tile;
      ASSERT_TRUE(plat::LoadImage(run.tiles + "/" + name, &tile));
      double mean[3];
      fixtures::Mean(tile, tile.width / 4, tile.height / 4, tile.width * 3 / 4, tile.height * 3 / 4, mean);
      uint8_t want[3];
      fixtures::CellColour(r, c, want);
      EXPECT_TRUE(fixtures::Near(mean, want, 8)) << name;
    }

  // doc.KML: the tiles listed, their box, one overlay per tile.
  std::string kml = testutil::ReadAll(run.tiles + "/doc.KML");
  EXPECT_NE(kml.find("<IMGName>N452600_E0093000.JPG</IMGName>"), std::string::npos);
  EXPECT_NE(kml.find("<href>N452600_E0093000.jpg</href>"), std::string::npos);
  EXPECT_NE(kml.find("<BoundsBox>\r\n<north>45.500000</north>\r\n<south>45.433333</south>\r\n"
                     "<east>9.550000</east>\r\n<west>9.500000</west>\r\n</BoundsBox>"),
            std::string::npos)
      << kml.substr(0, 2000);
  size_t overlays = 0;
  const std::string overlay = "<GroundOverlay id=\"pippo\">";
  for (size_t at = kml.find(overlay); at != std::string::npos; at = kml.find(overlay, at + 1)) ++overlays;
  EXPECT_EQ(overlays, 12u);
}

TEST(Run, GdalReadsTheIndex) {
  KmzRun run;
  run.Make({KmzRun::Plain()});
  ASSERT_EQ(run.Run(), 1);
  std::string ogrinfo = plat::FindProgram("ogrinfo");
  if (ogrinfo.empty()) GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  plat::Redirect out;
  out.output = run.dir / "ogrinfo.txt";
  auto result = plat::RunAndWait(ogrinfo, std::vector<std::string>{"-ro", "-al", run.tiles + "/doc.KML"}, out);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 0);
  std::string text = testutil::ReadAll(out.output);
  EXPECT_NE(text.find("Feature Count: 12"), std::string::npos) << text.substr(0, 1500);
  EXPECT_NE(text.find("Extent: (9.500000, 45.433333) - (9.550000, 45.500000)"), std::string::npos)
      << text.substr(0, 1500);
}

TEST(Run, KmzExitCodes) {
  struct Case {
    const char* what;
    fixtures::Overlay overlay;
    int expected;
    bool tilesWritten;
  } cases[] = {
      {"rotated overlay", {"files/map.jpg", 45.5, 45.5 - 4 / 60.0, 9.55, 9.5, -1000000, 12.5}, 7, true},
      {"quad overlay", {"files/map.jpg", 45.5, 45.5 - 4 / 60.0, 9.55, 9.5, -1000000, 0, true}, 1, true},
      {"online image", {"http://example.org/map.jpg", 45.5, 45.45, 9.55, 9.5}, 5, false},
      {"online image at https:, in capitals", {"HTTPS://example.org/map.jpg", 45.5, 45.45, 9.55, 9.5}, 5, false},
      {"image not in the archive", {"files/none.jpg", 45.5, 45.45, 9.55, 9.5}, 2, false},
      {"undecodable image", {"files/cut.png", 45.5, 45.45, 9.55, 9.5}, 3, false},
      {"no image at all", {"files/notes.jpg", 45.5, 45.45, 9.55, 9.5}, 3, false},
      {"image named with an escape", {"files/my%20map.jpg", 45.5, 45.45, 9.55, 9.5}, 1, true},
      {"href out of the folder", {"../Outside/precious.jpg", 45.5, 45.45, 9.55, 9.5}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    plat::Bitmap small;
    plat::NewBitmap(30, 30, 1, 2, 3, &small);
    testutil::WriteAll(run.dir / "Outside/precious.jpg", fixtures::JpegBytes(small, run.dir));
    run.Make({c.overlay}, {{"files/cut.png", BrokenPng()},
                           {"files/notes.jpg", "notes, no picture"},
                           {"files/my map.jpg", fixtures::JpegBytes(small, run.dir)}});
    EXPECT_EQ(run.Run(), c.expected);
    // The archive always has its own name back.
    EXPECT_TRUE(fs::exists(run.kmz));
    EXPECT_FALSE(fs::exists(run.dir / "Area.zip"));
    bool anyTile = false;
    for (const std::string& n : Names(run.tiles)) anyTile = anyTile || IsTileFileName(n);
    EXPECT_EQ(anyTile, c.tilesWritten);
    EXPECT_TRUE(fs::exists(run.dir / "Outside/precious.jpg"));
  }
}

TEST(Run, ZipSlipArchiveIsNotUnpacked) {
  KmzRun run;
  run.Make({KmzRun::Plain()}, {{"../escaped.txt", "x"}});
  EXPECT_EQ(run.Run(), 0);
  EXPECT_FALSE(fs::exists(run.dir / "escaped.txt"));
  EXPECT_TRUE(fs::exists(run.kmz));
  EXPECT_FALSE(fs::exists(run.dir / "Area.zip"));
}

TEST(Run, ARunThatCutsNoTileIsNoSuccess) {
  // At F only cells the image covers whole get tiles: an image inside one
  // cell gives none. No index is written and the run ends with 0.
  KmzRun run;
  const double n = 45.5 - 10 / 3600.0, w = 9.5 + 10 / 3600.0;
  run.Make({{"files/map.jpg", n, n - 30 / 3600.0, w + 30 / 3600.0, w}});
  EXPECT_EQ(run.Run("F"), 0);
  bool anyTile = false;
  for (const std::string& name : Names(run.tiles)) anyTile = anyTile || IsTileFileName(name);
  EXPECT_FALSE(anyTile);
  EXPECT_FALSE(fs::exists(run.tiles + "/doc.KML"));
  EXPECT_TRUE(fs::exists(run.kmz));
  // The same map at D is tiled (partly covered cells are written there).
  KmzRun d;
  d.Make({{"files/map.jpg", n, n - 30 / 3600.0, w + 30 / 3600.0, w}});
  EXPECT_EQ(d.Run("D"), 1);
  EXPECT_TRUE(fs::exists(d.tiles + "/doc.KML"));
}

TEST(Run, AtGTheHighestGroundOverlayIsTiledWhateverItsOrder) {
  // One overlay of drawOrder -1; one of 2 under a screen overlay of 5.
  struct Case {
    const char* what;
    int drawOrder;
    bool screenOverlay;
  } cases[] = {{"order -1", -1, false}, {"under a screen overlay", 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    fixtures::Overlay o = KmzRun::Plain();
    o.drawOrder = c.drawOrder;
    std::string kml = fixtures::Kml({o});
    if (c.screenOverlay)
      kml.insert(kml.find("</Document>"),
                 "<ScreenOverlay>\r\n<drawOrder>5</drawOrder>\r\n<Icon><href>logo.png</href></Icon>\r\n"
                 "</ScreenOverlay>\r\n");
    ASSERT_TRUE(fixtures::MakeZip(run.kmz, {{"doc.kml", kml},
                                            {"files/map.jpg", fixtures::JpegBytes(fixtures::ColourGrid(12, 9, 50, 50), run.dir)}}));
    ASSERT_EQ(run.Run("G"), 1);
    int tiles = 0;
    for (const std::string& name : Names(run.tiles)) tiles += IsTileFileName(name);
    EXPECT_EQ(tiles, 9 * 12);
    const std::string index = testutil::ReadAll(run.tiles + "/doc.KML");
    EXPECT_NE(index.find("<north>45.500000</north>"), std::string::npos) << index.substr(0, 600);
  }
}

// Runs tilewright.exe under /usr/bin/time; its exit code and peak memory in
// KiB.
std::pair<int, long> RunMeasured(const std::vector<std::string>& args, const std::string& scratch) {
  std::vector<std::string> timed = {"-f", "%M", "-o", scratch + "/peak.txt", std::string(NAVIMBRA_BIN) + "/tilewright.exe"};
  timed.insert(timed.end(), args.begin(), args.end());
  plat::Redirect quiet;
  quiet.output = scratch + "/stdout.txt";
  quiet.error = scratch + "/stderr.txt";
  auto r = plat::RunAndWait("/usr/bin/time", timed, quiet);
  EXPECT_TRUE(r.started);
  return {r.exitCode, std::atol(testutil::ReadAll(scratch + "/peak.txt").c_str())};
}

TEST(Run, DamagedImagesEndWithThreeWithoutTilesOrTheirDeclaredMemory) {
  if (!fs::exists("/usr/bin/time")) GTEST_SKIP() << "/usr/bin/time (package time) is not installed";
  testutil::TempDir scratch;
  const std::string jpeg = fixtures::JpegBytes(fixtures::ColourGrid(12, 9, 50, 50), scratch);
  std::string bomb = jpeg;  // the same data declaring 46000 x 46000 pixels
  const size_t sof = bomb.find("\xFF\xC0");
  for (int i : {5, 7}) {
    bomb[sof + i] = static_cast<char>(46000 >> 8);
    bomb[sof + i + 1] = static_cast<char>(46000 & 0xFF);
  }
  // A TIFF of 9482 x 32758 RGB pixels in one uncompressed strip of 10 bytes.
  std::string tiff("II*\0\x08\0\0\0", 8);
  auto put = [&](uint16_t tag, uint16_t type, uint32_t value) {
    char e[12] = {static_cast<char>(tag), static_cast<char>(tag >> 8), static_cast<char>(type), 0, 1, 0, 0, 0,
                  static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                  static_cast<char>(value >> 24)};
    tiff.append(e, 12);
  };
  tiff += std::string("\x09\0", 2);
  put(256, 4, 9482);
  put(257, 4, 32758);
  put(258, 3, 8);
  put(259, 3, 1);
  put(262, 3, 2);
  put(273, 4, 8 + 2 + 9 * 12 + 4);
  put(277, 3, 3);
  put(278, 4, 32758);
  put(279, 4, 10);
  tiff += std::string(4, '\0') + std::string(10, '\x80');
  // A tall picture cut short near its end: its first rows of tiles are cut
  // before the damage shows, and must go again.
  const std::string tall = fixtures::JpegBytes(fixtures::ColourGrid(40, 9, 50, 75), scratch);
  struct Case {
    const char* what;
    std::string image;
  } cases[] = {
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2)},
      {"tall jpeg cut short near its end", tall.substr(0, tall.size() * 9 / 10)},
      {"jpeg declaring 46000 x 46000", bomb},
      {"tiff declaring 9482 x 32758 in 10 bytes", tiff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    ASSERT_TRUE(fixtures::MakeZip(run.kmz, {{"doc.kml", fixtures::Kml({KmzRun::Plain()})}, {"files/map.jpg", c.image}}));
    auto [code, peakKiB] = RunMeasured({run.kmz, "F", "stelmarpro"}, scratch.path());
    EXPECT_EQ(code, 3);
    EXPECT_LT(peakKiB, 64 * 1024);
    bool anyTile = false;
    for (const std::string& name : Names(run.tiles)) anyTile = anyTile || IsTileFileName(name);
    EXPECT_FALSE(anyTile);
    EXPECT_TRUE(fs::exists(run.kmz));
  }
}

TEST(Run, TwoOverlaysSharingAnImageAreBothTiled) {
  KmzRun run;
  fixtures::Overlay a = KmzRun::Plain(), b = KmzRun::Plain();
  b.north -= 10 / 60.0;  // the same picture placed again, ten minutes south
  b.south -= 10 / 60.0;
  run.Make({a, b});
  ASSERT_EQ(run.Run(), 1);
  int tiles = 0;
  for (const std::string& n : Names(run.tiles)) tiles += IsTileFileName(n);
  EXPECT_EQ(tiles, 24);
  EXPECT_FALSE(fs::exists(run.tiles + "/files"));
}

TEST(Run, OverlaysRepeatingTheOneBeforeAreCutOnce) {
  // A thousand overlays placing one picture at the same bounds: the picture
  // is cut once, its tiles written once and never merged into again.
  KmzRun run;
  run.Make(std::vector<fixtures::Overlay>(1000, KmzRun::Plain()));
  RunTiles counted;
  ASSERT_EQ(TilewrightMain({run.kmz, "F", "stelmarpro"}, counted), 1);
  EXPECT_EQ(counted.currenttile, 12);
  EXPECT_EQ(counted.tilesMerged, 0);
  int tiles = 0;
  for (const std::string& n : Names(run.tiles)) tiles += IsTileFileName(n);
  EXPECT_EQ(tiles, 12);
  EXPECT_EQ(testutil::ReadAll(run.dir / "percentage_KMZ.txt"), "100");
}

TEST(Run, DecodingPicturesAgainIsBoundedBeforeAnyTile) {
  // One picture of 20000 x 20000 pixels in a few kilobytes, placed by a
  // second overlay a minute further south: decoding it again would pass the
  // limit, so the run ends with 0 before any tile is cut, and says why.
  KmzRun run;
  fixtures::Overlay a = KmzRun::Plain(), b = KmzRun::Plain();
  a.href = b.href = "files/black.png";
  b.north -= 1 / 60.0;
  b.south -= 1 / 60.0;
  run.Make({a, b}, {{"files/black.png", BlackPng(20000, 20000)}});
  ASSERT_LT(fs::file_size(run.kmz), 100000u);
  testing::internal::CaptureStderr();
  const int result = run.Run();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(said, "Attention: the overlays that use a picture again would decode it again for 400000000 pixels, "
                  "more than the limit of 268435456 a run decodes again: nothing is tiled\n");
  for (const std::string& n : Names(run.tiles)) EXPECT_FALSE(IsTileFileName(n)) << n;
  // Placed once, the same picture is cut.
  KmzRun once;
  once.Make({a}, {{"files/black.png", BlackPng(20000, 20000)}});
  EXPECT_EQ(once.Run(), 1);
}

TEST(Run, SpanningTheEquatorAndThePrimeMeridian) {
  // Quarters of four colours around 0/0 at level D, 15' each way.
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  const uint8_t quarter[4][3] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}};
  auto image = fixtures::Painted(180, 180, [&](int x, int y, uint8_t* p) {
    const uint8_t* q = quarter[(y >= 90) * 2 + (x >= 90)];
    std::copy(q, q + 3, p);
  });
  ASSERT_TRUE(fixtures::MakeZip(dir / "Zero.kmz", {{"doc.kml", fixtures::Kml({{"z.jpg", 0.25, -0.25, 0.25, -0.25}})},
                                                   {"z.jpg", fixtures::JpegBytes(image, dir)}}));
  ASSERT_EQ(TilewrightMain({dir / "Zero.kmz", "D", "stelmarpro"}), 1);
  std::set<std::string> tiles;
  for (const std::string& n : Names(dir / "Zero"))
    if (IsTileFileName(n)) tiles.insert(n);
  // Rows from 20' N to 20' S and columns from 20' W to 20' E: 16 cells,
  // each its own name (the outer ones partly covered, written at D).
  std::set<std::string> expected;
  for (const char* lat : {"N001000", "N000000", "S001000", "S002000"})
    for (const char* lon : {"W0002000", "W0001000", "E0000000", "E0001000"})
      expected.insert(std::string(lat) + "_" + lon + ".JPG");
  EXPECT_EQ(tiles, expected);
  for (const std::string& name : tiles) {
    TileNameParts corner;
    ASSERT_TRUE(ReadTileFileName(name, corner));
    const double lat = corner.South(), lon = corner.West();
    EXPECT_EQ(TileFileNameAt(lat, lon), name);
    // The tile's picture is the quarter its cell lies in.
    plat::Bitmap tile;
    ASSERT_TRUE(plat::LoadImage(dir / "Zero/" + name, &tile));
    const uint8_t* want = quarter[(lat < 0) * 2 + (lon >= 0)];
    bool found = false;
    for (int y = 2; y < tile.height - 2 && !found; y += 4)
      for (int x = 2; x < tile.width - 2 && !found; x += 4) {
        double mean[3];
        fixtures::Mean(tile, x - 2, y - 2, x + 2, y + 2, mean);
        found = fixtures::Near(mean, want, 12);
      }
    EXPECT_TRUE(found) << name;
  }
}

TEST(Run, Arguments) {
  struct Case {
    std::vector<std::string> args;
    int expected;
  } cases[] = {
      {{}, 0},
      {{"x.kmz"}, 0},
      {{"x.kmz", "g", "stelmarpro"}, 0},
      {{"x.kmz", "E", "stelmarpro"}, 0},
      {{"nodot", "F", "stelmarpro"}, 0},
      {{".kmz", "F", "stelmarpro"}, 0},
      {{"a.b/xkmz", "F", "stelmarpro"}, 0},
      {{"x.tif", "F", "stelmarpro"}, 0},
      {{"x.png", "F", "stelmarpro"}, 0},
      {{"missing.kmz", "F", "stelmarpro"}, 0},
  };
  for (const Case& c : cases) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    std::string joined;
    for (auto& a : c.args) joined += a + " ";
    EXPECT_EQ(TilewrightMain(c.args), c.expected) << joined;
    // Refused arguments touch no file.
    if (c.args.size() < 3 || c.args[1] != "F" || c.args[0] != "missing.kmz") {
      EXPECT_TRUE(Names(dir.path()).empty()) << joined;
    }
  }
}

TEST(Run, UpperCaseKmzNameThroughTheProgram) {
  KmzRun run;
  run.Make({KmzRun::Plain()});
  fs::rename(run.kmz, run.dir / "Area.KMZ");
  auto result = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/tilewright.exe",
                                 std::vector<std::string>{run.dir / "Area.KMZ", "F", "stelmarpro"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(fs::exists(run.dir / "Area.KMZ"));
  EXPECT_TRUE(fs::exists(run.tiles + "/N452600_E0093000.JPG"));
  // The progress file lands in the program's working folder.
  EXPECT_TRUE(fs::exists(run.dir / "percentage_KMZ.txt"));
}

}  // namespace

namespace {

// Every entry under root with its bytes, a folder as "<folder>", a link as
// "<link to ...>"; entries under skip (a path relative to root) left out.
std::map<std::string, std::string> Contents(const std::string& root, const std::string& skip = "") {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    if (!skip.empty() && (name == skip || name.starts_with(skip + "/"))) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_symlink()) out[name] = "<link to " + fs::read_symlink(it->path()).string() + ">";
    else if (it->is_directory()) out[name] = "<folder>";
    else out[name] = testutil::ReadAll(it->path().string());
  }
  return out;
}

// Maps whose name before the extension is "." or ".." (the tile folder
// would be the map's own folder or the one above it), and maps whose tile
// folder is a link (to a folder holding another map's tile) or a file: the
// run ends with 0 before anything is renamed, unpacked or written. The
// archive holds entries named as the user's files above the map (".bashrc",
// an overlay in "Documents/"), the ".map" a picture beside it; the folders
// above and beside hold the user's index and a file named as a tile.
TEST(Run, MapsThatWouldBeWorkedOutsideTheirTileFolderAreRefused) {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir / "");
  const std::string home = dir / "home", maps = dir / "home/maps";
  const fixtures::Overlay overlay{"Documents/map.jpg", KmzRun::north, KmzRun::north - 2 / 60.0,
                                  KmzRun::west + 2 / 60.0, KmzRun::west};
  const std::string jpeg = fixtures::JpegBytes(fixtures::ColourGrid(2, 2, 50, 50), dir);
  const std::string calibration =
      fixtures::MapFile("chart.jpg", "Latitude/Longitude", overlay.north, overlay.south, overlay.east,
                        overlay.west, 100, 100);
  fs::create_directories(maps);
  for (const char* name : {"...kmz", "..kmz", "..KMZ", ".kmz", "Linked.kmz", "Blocked.kmz"})
    ASSERT_TRUE(fixtures::MakeZip(maps + "/" + name, {{"doc.kml", fixtures::Kml({overlay})},
                                                      {".bashrc", "from the archive"},
                                                      {"Documents/map.jpg", jpeg}}));
  for (const char* name : {"...map", "..map", "Linked.map", "Blocked.map"})
    testutil::WriteAll(maps + "/" + name, calibration);
  testutil::WriteAll(maps + "/chart.jpg", jpeg);
  for (const std::string& folder : {home, maps}) {
    testutil::WriteAll(folder + "/.bashrc", "the user's");
    testutil::WriteAll(folder + "/Documents/letter.txt", "the user's");
    testutil::WriteAll(folder + "/doc.KML", "the user's index");
    testutil::WriteAll(folder + "/N452800_E0093000.JPG", "the user's picture");
  }
  testutil::WriteAll(dir / "Other/N452900_E0093000.JPG", "another map's tile");
  fs::create_directory_symlink(dir / "Other", maps + "/Linked");
  testutil::WriteAll(maps + "/Blocked", "a file");
  const auto before = Contents(dir.path());

  for (const std::string& input :
       {maps + "/...kmz", maps + "/..kmz", maps + "/..KMZ", maps + "/.kmz", home + "\\maps\\...kmz", maps + "/...map",
        maps + "/..map", maps + "/Linked.kmz", maps + "/Linked.map", maps + "/Blocked.kmz", maps + "/Blocked.map",
        std::string("home/maps/...kmz")}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(TilewrightMain({input, "F", "stelmarpro"}), 0);
    EXPECT_EQ(Contents(dir.path()), before);
  }
}

// Whatever a map is called, an archive entry never lands outside the run's
// own folder: maps of odd but proper names, each holding an entry that leads
// out of the folder (after others that land in it), end with 0, and nothing
// outside changed: the map keeps its name and bytes, and neither a tile
// folder nor the run's folder stays.
TEST(Run, ArchiveEntriesStayInTheRunsOwnFolderWhateverTheMapIsCalled) {
  const char* hostile[] = {"../.bashrc", "..\\.bashrc", "a/../../.bashrc", "a\\..\\..\\.bashrc", "C:\\.bashrc",
                           "/.bashrc-from-an-archive"};
  for (const char* name : {"....kmz", ".x.kmz", "a..kmz", " .kmz", "..\xC2\xA0.kmz"}) {
    for (const char* entry : hostile) {
      SCOPED_TRACE(std::string(name) + " " + entry);
      testutil::TempDir dir;
      testutil::ScopedCwd cwd(dir / "");
      const std::string maps = dir / "home/maps", map = maps + "/" + name;
      testutil::WriteAll(dir / "home/.bashrc", "the user's");
      testutil::WriteAll(maps + "/.bashrc", "the user's");
      ASSERT_TRUE(fixtures::MakeZip(map, {{"doc.kml", "<kml/>"}, {".bashrc", "from the archive"}, {entry, "x"}}));
      const auto before = Contents(dir.path());
      EXPECT_EQ(TilewrightMain({map, "F", "stelmarpro"}), 0);
      EXPECT_EQ(Contents(dir.path()), before);
      EXPECT_FALSE(fs::exists("/.bashrc-from-an-archive"));
    }
  }
}

}  // namespace

namespace {

std::string Program() { return std::string(NAVIMBRA_BIN) + "/tilewright.exe"; }

// Runs tilewright.exe in the current folder; its exit code, or -1 when it
// has not ended after two minutes (it is then killed): a run that would
// block for ever shows as one that never ended.
int RunProgram(const std::vector<std::string>& args) {
  const pid_t pid = plat::Start(Program(), args);
  if (pid <= 0) return -2;
  for (int waited = 0; waited < 12000; ++waited) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// The folders a run made for itself and left behind in a folder.
std::set<std::string> RunFolders(const std::string& folder) {
  std::set<std::string> found;
  for (const std::string& name : Names(folder))
    if (name.starts_with("tilewright-run-")) found.insert(name);
  return found;
}

// An archive that does not unpack (an empty file, no zip archive, an entry
// deeper than a path can name, an entry larger than a file may grow, as on a
// full disk) ends the run with 0, and nothing of it stays: the working
// folder holds what it held before (no tile folder, no run folder, no
// ".zip"), and the map keeps its name and bytes.
TEST(Run, AnArchiveThatDoesNotUnpackLeavesNothingOfIt) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "abcd/";
  struct Case {
    const char* what;
    std::function<void(KmzRun&)> make;
    rlim_t fileLimit;  // 0: none
  } cases[] = {
      {"empty file", [](KmzRun& r) { testutil::WriteAll(r.kmz, ""); }, 0},
      {"not a zip archive", [](KmzRun& r) { testutil::WriteAll(r.kmz, "PK\x03\x04 and then nothing"); }, 0},
      {"an entry deeper than a path can name", [&](KmzRun& r) { r.Make({KmzRun::Plain()}, {{deep + "x.jpg", "x", ""}}); },
       0},
      {"an entry larger than a file may grow",
       [](KmzRun& r) { r.Make({KmzRun::Plain()}, {{"files/big.bin", std::string(4 << 20, '\0')}}); }, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    c.make(run);
    const auto before = testutil::Tree(run.dir.path());
    const std::string archive = testutil::ReadAll(run.kmz);
    if (c.fileLimit == 0) EXPECT_EQ(RunProgram({run.kmz, "F", "stelmarpro"}), 0);
    else EXPECT_TRUE(testutil::InChildWithFileLimit(c.fileLimit, [&] { return RunProgram({run.kmz, "F", "stelmarpro"}) == 0; }));
    EXPECT_EQ(testutil::Tree(run.dir.path()), before);
    EXPECT_TRUE(testutil::ReadAll(run.kmz) == archive);
  }
}

// A run that fails leaves no earlier run's "percentage_KMZ.txt" saying 100
// (done): the file says how far this run came, 0 before its first tile; on
// a full disk, where not even that can be written, it is gone.
TEST(Run, AFailedRunLeavesNoEarlierRunsProgress) {
  struct Case {
    const char* what;
    bool cutShort;       // the archive cut to half its length
    bool diskFull;       // not a byte can be written
    const char* left;    // what the progress file says; nullptr: it is gone
  } cases[] = {
      {"an archive cut short", true, false, "0"},
      {"a full disk", false, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    run.Make({KmzRun::Plain()});
    if (c.cutShort) {
      const std::string archive = testutil::ReadAll(run.kmz);
      testutil::WriteAll(run.kmz, archive.substr(0, archive.size() / 2));
    }
    const std::string progress = run.dir / "percentage_KMZ.txt";
    testutil::WriteAll(progress, "100");
    if (c.diskFull)
      EXPECT_TRUE(testutil::InChildWithFileLimit(0, [&] { return RunProgram({run.kmz, "F", "stelmarpro"}) == 0; }));
    else
      EXPECT_EQ(RunProgram({run.kmz, "F", "stelmarpro"}), 0);
    if (c.left) {
      EXPECT_EQ(testutil::ReadAll(progress), c.left);
    } else {
      EXPECT_FALSE(fs::exists(progress));
    }
  }
}

// A write lease on a file (F_SETLEASE): another process's open of it waits
// until the lease is given up, and this thread is told of that open by a
// signal, read from Opened() (a signalfd) as soon as it comes. The signal is
// held back from the rest of this process and sent to this thread alone.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path) {
    sigset_t lease;
    ::sigemptyset(&lease);
    ::sigaddset(&lease, SIGIO);
    ::pthread_sigmask(SIG_BLOCK, &lease, &mask_);
    told_ = ::signalfd(-1, &lease, SFD_NONBLOCK | SFD_CLOEXEC);
    file_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const f_owner_ex thread{F_OWNER_TID, ::gettid()};
    held_ = told_ >= 0 && file_ >= 0 && ::fcntl(file_, F_SETLEASE, F_WRLCK) == 0 &&
            ::fcntl(file_, F_SETOWN_EX, &thread) == 0;
  }
  ~HeldOpen() {
    if (file_ >= 0) {
      ::fcntl(file_, F_SETLEASE, F_UNLCK);
      ::close(file_);
    }
    // The signal of an open that came is taken before it would be let through.
    signalfd_siginfo info;
    while (told_ >= 0 && ::read(told_, &info, sizeof info) == sizeof info) {
    }
    if (told_ >= 0) ::close(told_);
    ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool Held() const { return held_; }
  int Opened() const { return told_; }

 private:
  sigset_t mask_;
  int told_ = -1, file_ = -1;
  bool held_ = false;
};

// A run stopped by a signal as it opens the archive to unpack it (the test
// holds a lease on the map, so the open waits for the test) leaves the map
// under its own name with its bytes, and no ".zip" of it; the next run
// tiles it, and removes the folder the stopped run left.
TEST(Run, StoppedWhileUnpackingTheMapKeepsItsName) {
  for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal));
    KmzRun run;
    run.Make({KmzRun::Plain()});
    const std::string archive = testutil::ReadAll(run.kmz);
    {
      HeldOpen held(run.kmz);
      ASSERT_TRUE(held.Held()) << "no lease on the map: its folder's file system takes none (F_SETLEASE)";
      const pid_t pid = testutil::StartProgram({Program(), run.kmz, "F", "stelmarpro"});
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(testutil::WaitForEventOrExit(held.Opened(), pid)) << "the run ended before it opened the archive";
      ASSERT_EQ(::kill(pid, signal), 0);
      EXPECT_EQ(testutil::WaitForExit(pid), 128 + signal);
    }

    EXPECT_TRUE(testutil::ReadAll(run.kmz) == archive);
    EXPECT_FALSE(fs::exists(run.dir / "Area.zip"));
    EXPECT_EQ(RunFolders(run.dir.path()).size(), 1u);
    EXPECT_EQ(RunProgram({run.kmz, "F", "stelmarpro"}), 1);
    EXPECT_TRUE(fs::exists(run.tiles + "/N452600_E0093000.JPG"));
    EXPECT_TRUE(RunFolders(run.dir.path()).empty());
    EXPECT_TRUE(testutil::ReadAll(run.kmz) == archive);
  }
}

// A folder of the map's name that the user keeps files in: tilewright
// writes only the tiles and doc.KML there, and removes nothing of the
// user's, neither what the archive holds under the same names (doc.kml,
// files/map.jpg) nor anything else, nor a "copy.JPG" when a second run
// merges into the first run's tiles. The same for a ".map".
TEST(Run, TheLevelOfTheTilesInTheTileFolderIsTheirIndexs) {
  // A map cut at D, then again at F into the same tile folder, whose
  // doc.KML is changed first. Where it gives a tile that is there another
  // level's box, or a box of no level, the second run is refused with a
  // word and the folder stays as it was; an index of tiles no longer there,
  // or of tiles of the run's own level, lets it run.
  struct Case {
    const char* what;
    std::function<void(const std::string& tiles)> change;
    int exit;
    std::string said;  // on standard error, after "Attention: "; the tile folder stands for %s
  } cases[] = {
      {"as the D run left it", [](const std::string&) {}, 0,
       "the tile folder %s holds tiles cut at level D, as its doc.KML says: they would be mixed with the tiles of "
       "level F; nothing is tiled"},
      {"a tile given a box of no level",
       [](const std::string& tiles) {
         std::string kml = testutil::ReadAll(tiles + "/doc.KML");
         const size_t south = kml.find("<south>", kml.find("<GroundOverlay"));
         kml.replace(south, kml.find("</south>", south) - south, "<south>45.2");
         testutil::WriteAll(tiles + "/doc.KML", kml);
       },
       0,
       "the level of the tiles in %s cannot be told from its doc.KML: they would be mixed with the tiles of level F; "
       "nothing is tiled"},
      {"its tiles gone",
       [](const std::string& tiles) {
         for (const std::string& name : Names(tiles))
           if (IsTileFileName(name)) fs::remove(tiles + "/" + name);
       },
       1, ""},
      {"an index of F tiles",
       [](const std::string& tiles) {
         std::string kml = testutil::ReadAll(tiles + "/doc.KML");
         for (size_t at = kml.find("<south>"); at != std::string::npos; at = kml.find("<south>", at + 1)) {
           const size_t north = kml.rfind("<north>", at) + 7;
           const double south = std::stod(kml.substr(north)) - 1 / 60.0;
           kml.replace(at + 7, kml.find("</south>", at) - at - 7, std::to_string(south));
         }
         testutil::WriteAll(tiles + "/doc.KML", kml);
       },
       1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    run.Make({KmzRun::Plain()});
    ASSERT_EQ(run.Run("D"), 1);
    c.change(run.tiles);
    std::map<std::string, std::string> before;
    for (const std::string& name : Names(run.tiles)) before[name] = testutil::ReadAll(run.tiles + "/" + name);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run("F"), c.exit);
    std::string said = c.said;
    if (!said.empty()) said = "Attention: " + said.replace(said.find("%s"), 2, run.tiles) + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), said);
    if (c.exit != 0) continue;
    std::map<std::string, std::string> after;
    for (const std::string& name : Names(run.tiles)) after[name] = testutil::ReadAll(run.tiles + "/" + name);
    EXPECT_TRUE(after == before);
    EXPECT_TRUE(RunFolders(run.dir.path()).empty());
  }
}

TEST(Run, TheUsersFilesInTheTileFolderStay) {
  struct Case {
    const char* what;
    std::function<std::string(KmzRun&)> make;  // the map to run
  } cases[] = {
      {"kmz", [](KmzRun& r) { r.Make({KmzRun::Plain()}); return r.kmz; }},
      {"map", [](KmzRun& r) {
         testutil::WriteAll(r.dir / "Area.jpg", fixtures::JpegBytes(fixtures::ColourGrid(2, 3, 40, 60), r.dir));
         testutil::WriteAll(r.dir / "Area.map", fixtures::MapFile("Area.jpg", "Latitude/Longitude", 45.5,
                                                                  45.5 - 2 / 60.0, 9.5 + 3 / 60.0, 9.5, 120, 120));
         return r.dir / "Area.map";
       }},
  };
  const std::map<std::string, std::string> mine = {
      {"Area/doc.kml", "my own KML"}, {"Area/files/map.jpg", "my own picture"}, {"Area/files/mine.txt", "mine"},
      {"Area/copy.JPG", "my own copy"}, {"Area.zip", "my own zip"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    const std::string map = c.make(run);
    for (const auto& [name, bytes] : mine) testutil::WriteAll(run.dir / name, bytes);
    size_t tiles = 0;
    for (int pass = 1; pass <= 2; ++pass) {
      SCOPED_TRACE(pass);
      EXPECT_EQ(RunProgram({map, "F", "stelmarpro"}), 1);
      for (const auto& [name, bytes] : mine) EXPECT_EQ(testutil::ReadAll(run.dir / name), bytes) << name;
      std::set<std::string> made;
      for (const std::string& name : Names(run.tiles))
        if (!mine.count("Area/" + name) && name != "files/") made.insert(name);
      EXPECT_EQ(made.count("doc.KML"), 1u);
      if (pass == 1) tiles = made.size();
      EXPECT_EQ(made.size(), tiles);  // tiles and the index, nothing else
      for (const std::string& name : made) EXPECT_TRUE(name == "doc.KML" || IsTileFileName(name)) << name;
      EXPECT_TRUE(RunFolders(run.dir.path()).empty());
    }
    EXPECT_GT(tiles, 1u);
  }
}

// "percentage_KMZ.txt" and doc.KML are replaced whole: a symbolic or hard
// link of either name is replaced by the run's own file, and the files it
// led to keep their bytes.
TEST(Run, ProgressAndIndexAreReplacedNeverWrittenThrough) {
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic links" : "hard links");
    KmzRun run;
    run.Make({KmzRun::Plain()});
    const std::string progress = run.dir / "percentage_KMZ.txt", index = run.tiles + "/doc.KML";
    const std::string progressTarget = run.dir / "elsewhere/progress.txt", indexTarget = run.dir / "elsewhere/index.txt";
    testutil::WriteAll(progressTarget, "the user's notes");
    testutil::WriteAll(indexTarget, "the user's list");
    fs::create_directories(run.tiles);
    if (symbolic) {
      fs::create_symlink(progressTarget, progress);
      fs::create_symlink(indexTarget, index);
    } else {
      fs::create_hard_link(progressTarget, progress);
      fs::create_hard_link(indexTarget, index);
    }
    EXPECT_EQ(RunProgram({run.kmz, "F", "stelmarpro"}), 1);
    EXPECT_EQ(testutil::ReadAll(progressTarget), "the user's notes");
    EXPECT_EQ(testutil::ReadAll(indexTarget), "the user's list");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(progress)));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(index)));
    EXPECT_EQ(testutil::ReadAll(progress), "100");
    EXPECT_NE(testutil::ReadAll(index).find("<IMGName>N452600_E0093000.JPG</IMGName>"), std::string::npos);
  }
}

// A FIFO never blocks a run: one named as the map is no map (0), one named
// as a tile is no tile that can be merged into or replaced (4), one named as
// doc.KML is no index that can be replaced (0), one named as the progress
// file is left alone and the run goes on (1). Each FIFO stays as it was.
TEST(Run, FifosBlockNoRun) {
  struct Case {
    const char* what;
    std::string fifo;  // relative to the working folder
    int expected;
  } cases[] = {
      {"the map", "Area.kmz", 0},
      {"a tile", "Area/N452600_E0093000.JPG", 4},
      {"the index", "Area/doc.KML", 0},
      {"the progress file", "percentage_KMZ.txt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KmzRun run;
    if (c.fifo != "Area.kmz") run.Make({KmzRun::Plain()});
    fs::create_directories(fs::path(run.dir / c.fifo).parent_path());
    ASSERT_EQ(::mkfifo((run.dir / c.fifo).c_str(), 0644), 0);
    EXPECT_EQ(RunProgram({run.kmz, "F", "stelmarpro"}), c.expected);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(run.dir / c.fifo)));
    EXPECT_TRUE(RunFolders(run.dir.path()).empty());
  }
}

// A KML whose elements nest more than 1000 deep (Folders around the
// overlay) ends the run with 0 and says why on standard error, before the
// nesting costs memory; at 1000 the overlay is tiled. A nesting of 100,000
// fits a KMZ of a few kilobytes.
TEST(Run, KmlNestedBeyondTheDepthLimitIsRefusedByName) {
  const struct {
    size_t folders;  // the overlay's "north" then lies 5 deeper
    int expected;
  } cases[] = {{995, 1}, {996, 0}, {100000, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folders);
    KmzRun run;
    std::string kml = fixtures::Kml({KmzRun::Plain()});
    std::string open, close;
    for (size_t i = 0; i < c.folders; ++i) {
      open += "<Folder>";
      close += "</Folder>";
    }
    kml.insert(kml.find("</Document>"), close);
    kml.insert(kml.find("<GroundOverlay>"), open);
    ASSERT_TRUE(fixtures::MakeZip(run.kmz, {{"doc.kml", kml},
                                            {"files/map.jpg", fixtures::JpegBytes(fixtures::ColourGrid(4, 3, 50, 60), run.dir)}}));
    EXPECT_EQ(RunProgram({run.kmz, "F", "stelmarpro"}), c.expected);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), c.expected);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("Attention: the KML nests elements more than 1000 deep") != std::string::npos, c.expected == 0)
        << said;
    EXPECT_TRUE(RunFolders(run.dir.path()).empty());
  }
}

}  // namespace
