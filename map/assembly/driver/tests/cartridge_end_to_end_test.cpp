// Map.exe, as a real process with the real Load.exe and Hueforge.exe and the
// sample dictionaries, on a few tiles of known colours: the cartridge is
// read back by the test-side readers (envelope, geometry walker, database
// reader), which share nothing with the writers, from the header through
// levels, zones, cells and elements to the database records and the
// pictures, whose palettes give back each tile's colour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "map/assembly/driver/tests/map_runs.h"
#include "map/chartdata/chart_services.h"
#include "map/core/tests/readers/cartridge_walker.h"
#include "map/core/tests/readers/database_reader.h"
#include "map/core/tests/readers/envelope_reader.h"
#include "platform/image.h"
#include "platform/tests/test_util.h"

namespace fs = std::filesystem;
using testutil::TempDir;

namespace {

struct Rgb {
  int r, g, b;
};

// Tiles of one minute at level F from 45 30' N, 9 15' E: columns east,
// rows north, named as the tiling program names them.
struct Tile {
  int column, row;  // minutes east and north of the first tile
  Rgb colour;
  std::string Name() const {
    const int lat = 30 + row, lon = 15 + column;
    char name[64];
    std::snprintf(name, sizeof name, "N45%02d00_E009%02d00.JPG", lat, lon);
    return name;
  }
};

// The grid numbers a picture's name in the cartridge carries for a
// one-minute tile: its centre, on a grid of 21600 columns and 9600 rows.
std::string PictureName(const Tile& t) {
  const double lat = 45.5 + t.row / 60.0 + 1.0 / 120, lon = 9.25 + t.column / 60.0 + 1.0 / 120;
  const long column = 1 + static_cast<long>(21600 * (lon + 180) / 360);
  const long row = 1 + static_cast<long>(9600 * (lat + 80) / 160);
  return "F__" + std::to_string(column) + "_" + std::to_string(row) + ".JPG";
}

uint32_t Bits(const std::string& data, uint32_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i, ++at) v = v << 1 | ((static_cast<uint8_t>(data[at / 8]) >> (7 - at % 8)) & 1);
  return v;
}

// The mean colour of a picture after every pixel is replaced by the
// nearest colour of the 256-colour palette.
Rgb PalettedMean(const std::string& jpeg, const std::string& palette, const std::string& scratch) {
  testutil::WriteAll(scratch, jpeg);
  plat::Bitmap bmp;
  EXPECT_TRUE(plat::LoadImage(scratch, &bmp));
  long sum[3] = {0, 0, 0};
  const size_t pixels = static_cast<size_t>(bmp.width) * bmp.height;
  for (size_t p = 0; p < pixels; ++p) {
    const uint8_t* px = &bmp.rgb[3 * p];
    long best = -1;
    size_t index = 0;
    for (size_t i = 0; i < 256; ++i) {
      long d = 0;
      for (int k = 0; k < 3; ++k) {
        long c = static_cast<uint8_t>(palette[3 * i + k]) - px[k];
        d += c * c;
      }
      if (best < 0 || d < best) best = d, index = i;
    }
    for (int k = 0; k < 3; ++k) sum[k] += static_cast<uint8_t>(palette[3 * index + k]);
  }
  if (pixels == 0) return {0, 0, 0};
  return {static_cast<int>(sum[0] / static_cast<long>(pixels)), static_cast<int>(sum[1] / static_cast<long>(pixels)),
          static_cast<int>(sum[2] / static_cast<long>(pixels))};
}

TEST(CartridgeEndToEnd, EveryOffsetLandsOnItsRecordAndEveryTileOnItsPicture) {
  TempDir dir;
  const std::string prog = dir / "prog", work = dir / "ext", tiles = dir / "Garda";
  mapruns::PrepareFolders(prog, work);
  fs::create_directories(tiles);
  const std::vector<Tile> set = {{0, 0, {200, 40, 30}}, {1, 0, {30, 160, 40}}, {0, 1, {20, 50, 190}},
                                 {1, 1, {230, 220, 60}}, {2, 1, {120, 120, 120}}};
  for (const Tile& t : set) {
    plat::Bitmap bmp;
    ASSERT_TRUE(plat::NewBitmap(64, 48, static_cast<uint8_t>(t.colour.r), static_cast<uint8_t>(t.colour.g),
                                static_cast<uint8_t>(t.colour.b), &bmp));
    ASSERT_TRUE(plat::SaveJpeg(bmp, tiles + "/" + t.Name(), 90));
  }
  const mapruns::MapRun run = mapruns::Assemble(prog, work, tiles, "F", dir / "map.out");
  ASSERT_EQ(run.code, 0) << run.out;

  // The envelope: constants, length and checksum.
  const std::string path = work + "/EUR12345.C04";
  envelope::Envelope e = envelope::Read(path);
  ASSERT_TRUE(e.problems.empty()) << e.problems.front();
  const std::string& file = e.bytes;
  EXPECT_EQ(e.levelCount, 1);
  EXPECT_EQ(e.description, "GARDA 1:25000<SCALE<1:50000");

  // Geometry: one level, its zones and cells, the elements behind them.
  walker::Walk w = walker::WalkGeometry(file, e.SectionStart("levels"), e.levelCount, e.SectionStart("chains"));
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels.size(), 1u);
  EXPECT_EQ(w.levels[0].number, 9);
  EXPECT_EQ(w.levels[0].constant, 10935u);
  EXPECT_GT(w.levels[0].bounding, 0u);
  EXPECT_LT(w.levels[0].bounding, e.SectionStart("levels"));

  // The database: slots, records, and the road graph block of a raster run.
  dbread::Problems problems;
  dbread::Database db = dbread::ReadDatabase(file, e.SectionStart("database"), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  EXPECT_TRUE(db.parts.empty());
  std::map<uint32_t, uint32_t> recordEnds;  // record start -> end, one record per slot here
  for (size_t i = 0; i < db.slots.size(); ++i) {
    EXPECT_EQ(db.slots[i].records, 1);
    const uint32_t start = db.slots[i].pointer - 1;
    const uint32_t end = i + 1 < db.slots.size() ? db.slots[i + 1].pointer - 1 : db.recordsAt + db.recordBytes;
    recordEnds[start] = end;
  }
  EXPECT_EQ(db.slots.size(), set.size());

  // The pictures, from their section up to the font table behind it.
  std::vector<dbread::Picture> pictures =
      dbread::ReadPictures(file, e.SectionStart("pictures"), e.SectionStart("fonts"), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  ASSERT_EQ(pictures.size(), set.size());
  std::map<uint32_t, const dbread::Picture*> pictureAt;
  for (const dbread::Picture& p : pictures) pictureAt[p.at] = &p;

  // Every cell with a tile holds one Multi 1D element of one point; its
  // record carries one picture reference, which lands on the tile's picture.
  std::set<std::string> named;
  size_t withElements = 0;
  for (const walker::Zone& z : w.levels[0].zones) {
    for (const walker::Cell& c : z.cells) {
      EXPECT_TRUE(c.flagged);
      EXPECT_EQ(c.chainCount, 0);
      if (c.elements.empty()) continue;
      ++withElements;
      ASSERT_EQ(c.elements.size(), 1u);
      const walker::Element& el = c.elements[0];
      EXPECT_EQ(el.kind, 5);
      EXPECT_EQ(el.classCode, 423);
      ASSERT_EQ(el.points.size(), 1u);
      // The picture point stands at the tile's centre, which the cell's
      // scale grid puts at (1, 1).
      EXPECT_EQ(el.points[0], (std::pair<uint32_t, uint32_t>{1, 1}));
      ASSERT_TRUE(recordEnds.count(el.dbPointer - 1)) << el.dbPointer;
      const uint32_t start = el.dbPointer - 1;
      const std::string record = file.substr(start, recordEnds[start] - start);
      // The record: its leading byte (anticlutter 15, doubled), then the
      // presence bits of the class's two attributes (the sample lists the
      // multimedia reference and the name), the reference count byte and the
      // reference's four bytes, lowest first.
      EXPECT_EQ(static_cast<uint8_t>(record[0]), 30);
      const std::string data = record.substr(1);
      EXPECT_EQ(Bits(data, 0, 2), 3u);
      ASSERT_EQ(Bits(data, 2, 8), 1u);
      uint32_t reference = 0;
      for (int k = 0; k < 4; ++k) reference |= Bits(data, 10 + 8 * k, 8) << (8 * k);
      const uint32_t at = e.offsets.at("pictures") + reference;
      ASSERT_TRUE(pictureAt.count(at)) << "reference " << reference;
      const dbread::Picture& picture = *pictureAt[at];
      EXPECT_EQ(picture.kind, 2);
      EXPECT_EQ(picture.palette256.size(), 768u);
      EXPECT_EQ(picture.palette16.size(), 48u);
      named.insert(picture.name);
      const Tile* tile = nullptr;
      for (const Tile& t : set)
        if (PictureName(t) == picture.name) tile = &t;
      ASSERT_NE(tile, nullptr) << picture.name;
      const Rgb mean = PalettedMean(picture.data, picture.palette256, dir / "picture.jpg");
      EXPECT_NEAR(mean.r, tile->colour.r, 12) << picture.name;
      EXPECT_NEAR(mean.g, tile->colour.g, 12) << picture.name;
      EXPECT_NEAR(mean.b, tile->colour.b, 12) << picture.name;
    }
  }
  EXPECT_EQ(withElements, set.size());
  EXPECT_EQ(named.size(), set.size());
  // The grid covers the tiles' extent, 3 x 2 cells; one has no tile.
  size_t cells = 0;
  for (const walker::Zone& z : w.levels[0].zones) cells += z.cells.size();
  EXPECT_EQ(cells, 6u);
}

}  // namespace

// Tiles far apart: one in the grid's first block, two in its second,
// diagonally. Each zone holds the rectangle of cells round its tiles (the
// gaps as empty cells), its rows and columns agree with its extent, and the
// blocks between them leave nothing in the cartridge.
TEST(CartridgeEndToEnd, TilesInFarBlocksMakeOneZoneEachOverTheirRectangle) {
  TempDir dir;
  const std::string prog = dir / "prog", work = dir / "ext", tiles = dir / "Far";
  mapruns::PrepareFolders(prog, work);
  fs::create_directories(tiles);
  // 301 columns of one minute: blocks of 151 columns.
  for (const char* name : {"N453000_E0091500.JPG", "N453000_E0141400.JPG", "N453100_E0141500.JPG"}) {
    plat::Bitmap bmp;
    ASSERT_TRUE(plat::NewBitmap(32, 32, 90, 140, 200, &bmp));
    ASSERT_TRUE(plat::SaveJpeg(bmp, tiles + "/" + name, 90));
  }
  const mapruns::MapRun run = mapruns::Assemble(prog, work, tiles, "F", dir / "map.out");
  const std::string& out = run.out;
  ASSERT_EQ(run.code, 0) << out;
  EXPECT_NE(out.find("zx 2 zy 1\n"), std::string::npos) << out;

  envelope::Envelope e = envelope::Read(work + "/EUR12345.C04");
  ASSERT_TRUE(e.problems.empty()) << e.problems.front();
  walker::Walk w = walker::WalkGeometry(e.bytes, e.SectionStart("levels"), e.levelCount, e.SectionStart("chains"));
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels.size(), 1u);
  const std::vector<walker::Zone>& zones = w.levels[0].zones;
  ASSERT_EQ(zones.size(), 2u);
  const uint32_t sizes[2][2] = {{1, 1}, {2, 2}};  // rows, columns
  const size_t tiled[2] = {1, 2};
  for (size_t z = 0; z < 2; ++z) {
    EXPECT_EQ(zones[z].rows, sizes[z][0]) << z;
    EXPECT_EQ(zones[z].columns, sizes[z][1]) << z;
    EXPECT_EQ(zones[z].count, sizes[z][0] * sizes[z][1]) << z;
    ASSERT_EQ(zones[z].cells.size(), zones[z].count) << z;
    size_t withElements = 0;
    for (const walker::Cell& c : zones[z].cells) withElements += !c.elements.empty();
    EXPECT_EQ(withElements, tiled[z]) << z;
  }
}

namespace {

struct TilesRun {
  int code = -1;
  std::string out;
  std::string work;  // the working folder
};

// Map.exe with the real Load.exe and Hueforge.exe and the sample
// dictionaries, on small JPEG tiles of the given names, at a level.
TilesRun RunMapOnTiles(const TempDir& dir, const std::vector<std::string>& names, const std::string& level) {
  const std::string prog = dir / "prog", work = dir / "ext", tiles = dir / "Tiles";
  mapruns::PrepareFolders(prog, work);
  fs::create_directories(tiles);
  plat::Bitmap bmp;
  EXPECT_TRUE(plat::NewBitmap(16, 16, 90, 140, 200, &bmp));
  for (const std::string& name : names) EXPECT_TRUE(plat::SaveJpeg(bmp, tiles + "/" + name, 90));
  const mapruns::MapRun run = mapruns::Assemble(prog, work, tiles, level, dir / "map.out");
  return {run.code, run.out, work};
}

}  // namespace

// Tiles named in lower case are north and east as their names say: the
// cartridge's zones lie north of the equator and east of Greenwich, and
// every tile is a picture.
TEST(CartridgeEndToEnd, TilesNamedInLowerCaseKeepTheirHemispheres) {
  TempDir dir;
  TilesRun r = RunMapOnTiles(dir, {"N453000_E0091500.JPG", "n453000_e0091600.jpg", "n453100_e0091500.jpg"}, "F");
  ASSERT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("zx 1 zy 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Pictures: 3 of 3 multimedia entries\n"), std::string::npos) << r.out;
  envelope::Envelope e = envelope::Read(r.work + "/EUR12345.C04");
  ASSERT_TRUE(e.problems.empty()) << e.problems.front();
  walker::Walk w = walker::WalkGeometry(e.bytes, e.SectionStart("levels"), e.levelCount, e.SectionStart("chains"));
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels.size(), 1u);
  ASSERT_EQ(w.levels[0].zones.size(), 1u);
  const walker::Zone& z = w.levels[0].zones[0];
  double south = 0, west = 0, north = 0, east = 0;
  MercatorToLatLon(z.box[0], z.box[1], south, west);
  MercatorToLatLon(z.box[2], z.box[3], north, east);
  EXPECT_NEAR(south, 45.5, 1e-4);
  EXPECT_NEAR(west, 9.25, 1e-4);
  EXPECT_NEAR(north, 45.5 + 2 / 60.0, 1e-4);
  EXPECT_NEAR(east, 9.25 + 2 / 60.0, 1e-4);
  EXPECT_EQ(z.rows * z.columns, 4u);
}

// Tiles that cannot be placed end the run before any cell is read and
// before a cartridge is started: a cell past 180 degrees, or one tile under
// two names.
TEST(CartridgeEndToEnd, TilesThatCannotBePlacedAreRefusedBeforeAnyCell) {
  const struct {
    std::vector<std::string> names;
    const char* level;
    std::string message;
  } cases[] = {
      {{"N453000_E0091500.JPG", "N453000_E1800000.JPG"}, "D", "ERROR: tile N453000_E1800000.JPG names no cell"},
      {{"N453000_E0091500.JPG", "N700000_E1795900.JPG"}, "F", "ERROR: tile N700000_E1795900.JPG names no cell"},
      {{"N452200_E0093000.JPG", "N452200_E0093100.JPG", "n452200_e0093000.jpg"}, "F", " name the same cell"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TilesRun r = RunMapOnTiles(dir, c.names, c.level);
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": Assembling not possible\nThere has been happened an irregular condition"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Reading Cell"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(r.work + "/EUR12345.C04"));
  }
}

// Two tiny tiles at opposite corners of the western hemisphere: the level's
// outline would need millions of bounding pieces. The run ends with the count and
// exit code 1 before any piece is cut: no spinner frame per piece, a few
// kilobytes of output (the cut printed 44 MB at level G and held 3.8 GB).
TEST(CartridgeEndToEnd, TilesAtOppositeCornersOfAHemisphereAreRefusedBeforeTheCut) {
  for (const char* level : {"F", "G"}) {
    TempDir dir;
    TilesRun r = RunMapOnTiles(dir, {"S800000_W1800000.JPG", "N795900_E0000000.JPG"}, level);
    EXPECT_EQ(r.code, 1) << level;
    EXPECT_NE(r.out.find("Clipping boundaries...\n\nERROR: the outline of level " + std::string(level) + " needs "),
              std::string::npos)
        << r.out.substr(0, 20000);
    EXPECT_NE(r.out.find(" bounding pieces, more than 65535: its tiles lie too far apart to be assembled\n"
                         "There has been happened an irregular condition"),
              std::string::npos)
        << level;
    EXPECT_EQ(r.out.find('\b'), std::string::npos) << level;
    EXPECT_LT(r.out.size(), 20000u) << level;
  }
}
