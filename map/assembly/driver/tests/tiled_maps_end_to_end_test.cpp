// Maps in awkward places through the real programs: make_overlay writes a
// KMZ of one ground overlay, tilewright.exe cuts it at a level, Map.exe (with
// the real Load.exe and Hueforge.exe and the sample dictionaries) assembles
// the tiles, and the test-side readers, which share nothing with the
// writers, read the cartridge back: every zone a grid of cells of one width
// (twice as wide as high only wholly beyond 60 degrees), every tile's
// picture in the cell of the zone that lies where the tile's name says.
// Across 60 degrees, wholly beyond them, up to 180 E, all the way round,
// past 80 degrees, from a coarse raster, with a stray tile; a map across the
// date line, and tiles cut at another level, are refused. Besides KMZ
// overlays, the same pictures reach tilewright as ".map" calibrations,
// GeoTIFFs and KMLs of other shapes.
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <sys/wait.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "map/assembly/driver/tests/map_runs.h"
#include "map/core/tests/readers/cartridge_walker.h"
#include "map/core/tests/readers/database_reader.h"
#include "map/core/tests/readers/envelope_reader.h"
#include "platform/image.h"
#include "platform/tests/test_util.h"
#include "tilewright/tests/gdal_fixture.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;

namespace {

// How the picture reaches tilewright: make_overlay's KMZ; a KMZ whose KML
// is written on one line; a KMZ whose overlay is a LatLonQuad turned inside
// the box (its corners 0.2 degrees in from the box's corners), its corners
// with altitudes or without; a ".map" calibration of latitudes and
// longitudes, its corners written from -180 to 180; an EPSG:4326 GeoTIFF.
enum class Input { kKmz, kOneLineKml, kTurnedQuad, kTurnedQuadWithoutAltitudes, kMapFile, kGeoTiff };

// One generated map: a JPEG of width x height pixels whose north-west
// corner is at north, west, spanning the given degrees; with a stray copy
// of one of its tiles named 30 seconds off the grid when stray is set.
struct MapCase {
  const char* what;
  const char* level;
  int width, height;
  double north, west, spanLat, spanLon;
  size_t tiles = 0;  // the tiles tilewright cuts, when the case holds it to a count
  bool stray = false;
  Input input = Input::kKmz;
  int exit = 1;  // tilewright's exit code
};

// Cell size of a level letter in minutes, as the tile names count it.
double CellMinutes(const std::string& level) {
  return level == "G" ? 1.0 / 3 : level == "F" ? 1 : level == "D" ? 10 : 100;
}

// The corner a tile name stands for, in degrees.
bool TileCorner(const std::string& name, double& lat, double& lon) {
  if (name.size() != 20 || name[7] != '_') return false;
  auto part = [&](size_t at, size_t digits) { return std::stod(name.substr(at, digits)); };
  lat = part(1, 2) + part(3, 2) / 60 + part(5, 2) / 3600;
  lon = part(9, 3) + part(12, 2) / 60 + part(14, 2) / 3600;
  if (name[0] != 'N') lat = -lat;
  if (name[8] != 'E') lon = -lon;
  return true;
}

// The name a tile's picture takes in the cartridge: the level letter and
// the column and row of the cell that holds the point half a cell north-east
// of the corner, on the grid of 21600 by 9600 minutes from 180 W, 80 S.
std::string PictureName(const std::string& level, double lat, double lon) {
  const double m = CellMinutes(level);
  lat += m / 120, lon += m / 120;
  const double columns = static_cast<long long>(21600 / m), rows = static_cast<long long>(9600 / m);
  const long long column = 1 + static_cast<long long>(columns * (lon + 180) / 360);
  const long long row = 1 + static_cast<long long>(rows * (lat + 80) / 160);
  return level + "__" + std::to_string(column) + "_" + std::to_string(row) + ".JPG";
}

// Mercator metres (sphere of 6378388 m) back to degrees.
double Latitude(int32_t y) { return (2 * std::atan(std::exp(y / 6378388.0)) - M_PI / 2) * 57.295779; }
double Longitude(int32_t x) { return x / 6378388.0 * 57.295779; }

uint32_t Bits(const std::string& data, uint32_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i, ++at) v = v << 1 | ((static_cast<uint8_t>(data[at / 8]) >> (7 - at % 8)) & 1);
  return v;
}

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.what; }
void PrintTo(Input input, std::ostream* os) { *os << "input kind " << static_cast<int>(input); }

int Shell(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

std::string Degrees(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.12f", v);
  return b;
}

// A KMZ of a KML and the picture it names as "files/map.jpg", and any more
// members given.
void WriteKmz(const std::string& kmz, const std::string& kml, const std::string& jpeg,
              const std::vector<std::pair<std::string, std::string>>& more = {}) {
  zipFile z = zipOpen64(kmz.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(z, nullptr);
  std::vector<std::pair<std::string, std::string>> members{{"doc.kml", kml}, {"files/map.jpg", jpeg}};
  members.insert(members.end(), more.begin(), more.end());
  for (const auto& [name, data] : members) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1), ZIP_OK);
    ASSERT_EQ(zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size())), ZIP_OK);
    ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
  }
  ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// The KML of an overlay given in another shape than make_overlay's.
std::string OverlayKml(const MapCase& c) {
  const double north = c.north, south = c.north - c.spanLat, west = c.west, east = c.west + c.spanLon;
  std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\" "
                    "xmlns:gx=\"http://www.google.com/kml/ext/2.2\">\n<Folder>\n<GroundOverlay>\n"
                    "<Icon>\n<href>files/map.jpg</href>\n</Icon>\n";
  if (c.input == Input::kTurnedQuad || c.input == Input::kTurnedQuadWithoutAltitudes) {
    // Lower-left, lower-right, upper-right, upper-left, turned inside the box.
    const double in = 0.2;
    const std::string alt = c.input == Input::kTurnedQuad ? ",0 " : " ";
    kml += "<gx:LatLonQuad>\n<coordinates>\n" + Degrees(west + in) + "," + Degrees(south) + alt + Degrees(east) +
           "," + Degrees(south + in) + alt + Degrees(east - in) + "," + Degrees(north) + alt + Degrees(west) + "," +
           Degrees(north - in) + alt + "\n</coordinates>\n</gx:LatLonQuad>\n";
  } else {
    kml += "<LatLonBox>\n<north>" + Degrees(north) + "</north>\n<south>" + Degrees(south) + "</south>\n<east>" +
           Degrees(east) + "</east>\n<west>" + Degrees(west) + "</west>\n</LatLonBox>\n";
  }
  kml += "</GroundOverlay>\n</Folder>\n</kml>\n";
  if (c.input == Input::kOneLineKml) kml.erase(std::remove(kml.begin(), kml.end(), '\n'), kml.end());
  return kml;
}

// A ".map" calibration: line 3 the picture's name, line 9 the projection,
// line 10 a zone after "grid", line 40 the projection's setup, lines 50 to 53
// the corners NW, NE, SE, SW (longitude, latitude) as calibration files write
// them (longitudes from -180 to 180).
std::string Calibration(const std::string& image, const std::string& projection, const std::string& zone,
                        const std::string& setup, const double (&corners)[4][2], const long (&pixels)[4][2]) {
  std::vector<std::string> lines = {"OziExplorer Map Data File Version 2.2", "map", image, "1 ,Map Code,",
                                    "WGS 84,WGS 84,   0.0000,   0.0000,WGS 84", "Reserved 1", "Reserved 2",
                                    "Magnetic Variation,,,E",
                                    "Map Projection," + projection + ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No",
                                    "Point01,xy,    0,    0,in, deg,    ,        ,N,    ,        ,E, grid,   " + zone +
                                        ",         ,         ,N"};
  while (lines.size() < 39) lines.push_back("Point" + std::to_string(lines.size()) + ",xy,     ,     ,in, deg");
  lines.push_back("Projection Setup," + setup);
  while (lines.size() < 45) lines.push_back("MM0,Yes");
  for (int i = 0; i < 4; ++i)
    lines.push_back("MMPXY," + std::to_string(i + 1) + "," + std::to_string(pixels[i][0]) + "," +
                    std::to_string(pixels[i][1]));
  for (int i = 0; i < 4; ++i) {
    const double lon = corners[i][0] > 180 ? corners[i][0] - 360 : corners[i][0];
    lines.push_back("MMPLL," + std::to_string(i + 1) + ", " + Degrees(lon) + ", " + Degrees(corners[i][1]));
  }
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// A ".map" calibration of latitudes and longitudes for a picture.
std::string MapCalibration(const MapCase& c, const std::string& image) {
  const double east = c.west + c.spanLon, south = c.north - c.spanLat;
  const double corners[4][2] = {{c.west, c.north}, {east, c.north}, {east, south}, {c.west, south}};
  const long pixels[4][2] = {{0, 0}, {c.width, 0}, {c.width, c.height}, {0, c.height}};
  return Calibration(image, "Latitude/Longitude", "", ",,,,,,,,,", corners, pixels);
}

class TiledMap : public testing::Test {
 protected:
  void SetUp() override { mapruns::PrepareFolders(prog, work); }
  // Writes the overlay and cuts it with tilewright.exe; the tile names.
  std::vector<std::string> Cut(const MapCase& c) {
    char args[256];
    std::snprintf(args, sizeof args, "%d %d %.12f %.12f %.12f %.12f", c.width, c.height, c.north, c.west, c.spanLat,
                  c.spanLon);
    EXPECT_EQ(Shell(std::string("'").append(NAVIMBRA_BIN) + "/make_overlay' '" + dir.path() + "/Map.kmz' " + args), 0);
    // make_overlay leaves its picture beside the KMZ: the other inputs take it.
    std::string input = dir / "Map.kmz", flavour = "stelmarpro";
    if (c.input == Input::kOneLineKml || c.input == Input::kTurnedQuad ||
        c.input == Input::kTurnedQuadWithoutAltitudes) {
      fs::remove(input);
      WriteKmz(input, OverlayKml(c), ReadAll(dir / "Map.jpg"));
    } else if (c.input == Input::kMapFile) {
      fs::remove(input);
      input = dir / "Map.map";
      testutil::WriteAll(input, MapCalibration(c, "Map.jpg"));
    } else if (c.input == Input::kGeoTiff) {
      fs::remove(input);
      input = dir / "Map.tif";
      flavour = "universal_tif";
      EXPECT_EQ(Shell("gdal_translate -q -a_srs EPSG:4326 -a_ullr " + Degrees(c.west) + " " + Degrees(c.north) + " " +
                      Degrees(c.west + c.spanLon) + " " + Degrees(c.north - c.spanLat) + " '" + (dir / "Map.jpg") +
                      "' '" + input + "'"),
                0);
    }
    EXPECT_EQ(Shell("cd '" + work + "' && '" + NAVIMBRA_BIN + "/tilewright.exe' '" + input + "' " + c.level + " " +
                    flavour),
              c.exit);
    // A finished run's progress is whole, whatever cells it skipped.
    EXPECT_EQ(ReadAll(work + "/percentage_KMZ.txt"), "100");
    std::vector<std::string> tiles;
    if (fs::exists(dir / "Map"))
      for (const auto& e : fs::directory_iterator(dir / "Map"))
        if (e.path().extension() == ".JPG") tiles.push_back(e.path().filename().string());
    return tiles;
  }
  // Runs Map.exe on the tiles; its exit code, its output in out.
  int Assemble(const std::string& level, std::string& out) {
    mapruns::MapRun run = mapruns::Assemble(prog, work, dir / "Map", level, dir / "map.out");
    out = std::move(run.out);
    return run.code;
  }
  TempDir dir;
  const std::string prog = dir / "prog", work = dir / "ext";
};

// BuildCartridge on a map, through the host stand-in with Tessera, the
// four programs and the sample data in its extension folder, all below
// root: the files are copied into root/maps, the first the map; the
// cartridge goes to root/out. The host's answer, its last line.
std::string BuildCartridge(const std::string& root, const std::vector<std::string>& files, const std::string& level) {
  const std::string host = root + "/host", ext = root + "/host/extensions/Tessera", maps = root + "/maps";
  for (const std::string& folder : {ext, maps, root + "/out"}) fs::create_directories(folder);
  fs::copy_file(std::string(NAVIMBRA_BIN) + "/xpcomhost", host + "/xpcomhost", fs::copy_options::overwrite_existing);
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", ext,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (const char* program : {"tilewright.exe", "Map.exe", "Load.exe", "Hueforge.exe"})
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, ext + "/" + program,
                  fs::copy_options::overwrite_existing);
  for (const std::string& file : files) fs::copy_file(file, maps + "/" + fs::path(file).filename().string());
  EXPECT_EQ(Shell("NAVIMBRA_CLOCK=1789000000 '" + host + "/xpcomhost' '" + NAVIMBRA_BIN +
                  "/libtessera.so' 'STELMAR.org/Tessera;1' BuildCartridge '" + maps + "/" +
                  fs::path(files.front()).filename().string() + "' '" + root + "/out' 12345 " + level + " > '" + root +
                  "/host.out'"),
            0);
  const std::string answer = ReadAll(root + "/host.out");
  const size_t last = answer.rfind('\n', answer.size() - 2);
  return answer.substr(last == std::string::npos ? 0 : last + 1, answer.size() - (last == std::string::npos ? 1 : last + 2));
}

// The tiles of a cut that lie on the grid (south of 80 N, north of 80 S).
std::vector<std::string> OnTheGrid(const std::vector<std::string>& tiles, const std::string& level) {
  std::vector<std::string> kept;
  const double cell = CellMinutes(level) / 60;
  for (const std::string& t : tiles) {
    double lat, lon;
    if (TileCorner(t, lat, lon) && lat + cell < 80 + 1e-6 && lat > -80 - 1e-6) kept.push_back(t);
  }
  return kept;
}

// Reads the cartridge of a run back and holds it to the tiles it was
// assembled from: every zone a grid of cells of one width (twice as wide as
// high only wholly beyond 60 degrees), every place of a zone inside its
// grid and taken once, every tile's picture in the cell of the zone that
// lies where the tile's name says, and the level's extent that of the
// tiles' cells.
void ReadBack(const std::string& cartridge, const std::string& levelLetter, const std::vector<std::string>& tiles) {
  const double cell = CellMinutes(levelLetter) / 60;  // degrees
  envelope::Envelope e = envelope::Read(cartridge);
  ASSERT_TRUE(e.problems.empty()) << e.problems.front();
  const std::string& file = e.bytes;
  walker::Walk w = walker::WalkGeometry(file, e.SectionStart("levels"), e.levelCount, e.SectionStart("chains"));
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels.size(), 1u);
  dbread::Problems problems;
  dbread::Database db = dbread::ReadDatabase(file, e.SectionStart("database"), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  EXPECT_EQ(db.slots.size(), tiles.size());
  std::vector<dbread::Picture> pictures =
      dbread::ReadPictures(file, e.SectionStart("pictures"), e.SectionStart("fonts"), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  ASSERT_EQ(pictures.size(), tiles.size());
  std::map<uint32_t, std::string> pictureAt;
  for (const dbread::Picture& p : pictures) pictureAt[p.at] = p.name;

  std::set<std::string> placed;
  for (const walker::Zone& z : w.levels[0].zones) {
    const double south = Latitude(z.box[0]), west = Longitude(z.box[1]);
    const double north = Latitude(z.box[2]), east = Longitude(z.box[3]);
    SCOPED_TRACE("zone " + std::to_string(south) + " " + std::to_string(west) + " " + std::to_string(north) + " " +
                 std::to_string(east));
    // No zone reaches across 60 degrees; beyond them its cells are twice as
    // wide as high, elsewhere as wide as high, as the reader takes the width
    // from the zone's box.
    EXPECT_FALSE(south < 60 - 1e-4 && north > 60 + 1e-4);
    EXPECT_FALSE(south < -60 - 1e-4 && north > -60 + 1e-4);
    const int f = (south > 60 - 1e-4 || north < -60 + 1e-4) ? 2 : 1;
    EXPECT_EQ(z.widthFactor, f);
    EXPECT_NEAR(z.rows * cell, north - south, 1e-4);
    EXPECT_NEAR(z.columns * f * cell, east - west, 1e-4);
    // Each picture lies in the cell that the tile's name places it in: the
    // cell's place counts the zone's own cells from its corner (cells twice
    // as wide beyond 60 degrees).
    for (const walker::Cell& cl : z.cells) {
      if (cl.elements.empty()) continue;
      ASSERT_EQ(cl.elements.size(), 1u);
      const walker::Element& el = cl.elements[0];
      ASSERT_EQ(el.classCode, 423);
      // The record: its leading byte, two presence bits, the reference count
      // byte and the reference, lowest byte first.
      const std::string data = file.substr(el.dbPointer - 1 + 1, 6);
      ASSERT_EQ(Bits(data, 2, 8), 1u);
      uint32_t reference = 0;
      for (int k = 0; k < 4; ++k) reference |= Bits(data, 10 + 8 * k, 8) << (8 * k);
      const auto picture = pictureAt.find(e.offsets.at("pictures") + reference);
      ASSERT_NE(picture, pictureAt.end());
      EXPECT_EQ(picture->second, PictureName(levelLetter, south + cl.y * cell, west + cl.x * f * cell));
      placed.insert(picture->second);
    }
  }
  std::set<std::string> expected;
  // The level's extent: the tiles' cells as their names place them, each
  // twice as wide as high wholly beyond 60 degrees; as stored, exactly the
  // zones' extents taken together.
  double south = 90, west = 180, north = -90, east = -180;
  for (const std::string& t : tiles) {
    double lat, lon;
    ASSERT_TRUE(TileCorner(t, lat, lon)) << t;
    expected.insert(PictureName(levelLetter, lat, lon));
    const int f = (lat > 60 - 1e-6 || lat + cell < -60 + 1e-6) ? 2 : 1;
    south = std::min(south, lat), west = std::min(west, lon);
    north = std::max(north, lat + cell), east = std::max(east, lon + f * cell);
  }
  EXPECT_EQ(placed, expected);
  const walker::Level& level = w.levels[0];
  EXPECT_NEAR(Latitude(level.extent[0]), south, 1e-4);
  EXPECT_NEAR(Longitude(level.extent[1]), west, 1e-4);
  EXPECT_NEAR(Latitude(level.extent[2]), north, 1e-4);
  EXPECT_NEAR(Longitude(level.extent[3]), east, 1e-4);
  int32_t zones[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (const walker::Zone& z : level.zones)
    for (int k = 0; k < 4; ++k) zones[k] = k < 2 ? std::min(zones[k], z.box[k]) : std::max(zones[k], z.box[k]);
  EXPECT_EQ(std::vector<int32_t>(level.extent, level.extent + 4), std::vector<int32_t>(zones, zones + 4));
}

class TiledMaps : public TiledMap, public testing::WithParamInterface<MapCase> {};

TEST_P(TiledMaps, EveryTileOnTheGridLandsInACellOfItsWidth) {
  const MapCase& c = GetParam();
  std::vector<std::string> tiles = Cut(c);
  ASSERT_FALSE(tiles.empty());
  if (c.tiles) {
    EXPECT_EQ(tiles.size(), c.tiles);
  }
  const double cell = CellMinutes(c.level) / 60;  // degrees
  // tilewright cuts each row of cells with the width of its latitude: the
  // tiles of a row follow one another by twice the cell wholly beyond 60
  // degrees, by the cell elsewhere; and every tile lies on the level's grid
  // lines, counted from 0 degrees.
  std::map<double, std::set<double>> rows;
  for (const std::string& t : tiles) {
    double lat, lon;
    ASSERT_TRUE(TileCorner(t, lat, lon)) << t;
    rows[std::round(lat * 3600) / 3600].insert(lon);
    const int f = (lat > 60 - 1e-6 || lat + cell < -60 + 1e-6) ? 2 : 1;
    const double column = lon / (f * cell), row = lat / cell;
    EXPECT_NEAR(column, std::round(column), 1e-6) << t;
    EXPECT_NEAR(row, std::round(row), 1e-6) << t;
  }
  for (const auto& [lat, lons] : rows) {
    const int f = (lat > 60 - 1e-6 || lat + cell < -60 + 1e-6) ? 2 : 1;
    for (auto lon = lons.begin(); std::next(lon) != lons.end(); ++lon)
      EXPECT_NEAR(*std::next(lon) - *lon, f * cell, 1e-6) << "row " << lat << " at " << *lon;
  }
  if (c.stray) {
    // A copy of one tile named 30 seconds off the grid: it is named and
    // left out, and the others keep their cells.
    std::string stray = tiles.front();
    stray.replace(5, 2, "30");
    stray.replace(14, 2, "30");
    fs::copy_file(dir / ("Map/" + tiles.front()), dir / ("Map/" + stray));
  }
  std::string out;
  ASSERT_EQ(Assemble(c.level, out), 0) << out;
  const std::vector<std::string> kept = OnTheGrid(tiles, c.level);
  // What lies beyond 80 degrees is left out with a word, tile by tile.
  for (const std::string& t : tiles) {
    if (std::find(kept.begin(), kept.end(), t) == kept.end()) {
      EXPECT_NE(out.find("WARNING: tile " + t + " lies beyond 80 degrees of latitude"), std::string::npos) << t;
    }
  }
  if (c.stray) {
    EXPECT_NE(out.find("lies on no cell of the grid, skipped\n"), std::string::npos) << out;
  }
  ReadBack(work + "/EUR12345.C04", c.level, kept);
}

// Edges off the grid lines, so that D and B write partly covered tiles and
// G and F skip them.
INSTANTIATE_TEST_SUITE_P(
    Maps, TiledMaps,
    testing::Values(
        // Across 60 N and 60 S at every level.
        MapCase{"north_B", "B", 200, 200, 62.5, 14, 5, 5}, MapCase{"north_D", "D", 240, 240, 60.25, 14, 0.5, 0.5},
        MapCase{"north_F", "F", 48, 240, 60.25, 14, 0.5, 0.1},
        MapCase{"north_G", "G", 240, 240, 60.01, 14, 0.02, 0.02},
        MapCase{"south_B", "B", 200, 200, -57.5, -19, 5, 5},
        MapCase{"south_D", "D", 240, 240, -59.75, -14.5, 0.5, 0.5},
        MapCase{"south_F", "F", 240, 240, -59.95, -14.1, 0.1, 0.1},
        MapCase{"south_G", "G", 240, 240, -59.99, -14.02, 0.02, 0.02},
        // 59.4 N to 60.7 N, 19.1 E to 21.1 E at D.
        MapCase{"across_60_east_D", "D", 400, 260, 60.7, 19.1, 1.3, 2},
        // Wholly beyond 60: the far north and the far south.
        MapCase{"svalbard_B", "B", 200, 200, 79.5, 10, 4, 20}, MapCase{"svalbard_D", "D", 240, 240, 78.9, 15.1, 0.7, 2},
        MapCase{"antarctic_F", "F", 240, 240, -70.03, -60.07, 0.1, 0.3},
        MapCase{"antarctic_G", "G", 240, 240, -75.005, 100.01, 0.015, 0.05},
        // From 80 S to 80 N along 180 W, across both.
        MapCase{"pole_to_pole_B", "B", 60, 576, 80, -180, 160, 5},
        // Up to 180 E, the edge of the grid.
        MapCase{"to_180_D", "D", 240, 240, 50.5, 179, 1, 1},
        // Past 80 N: the rows beyond are left out, the rest assembled.
        MapCase{"past_80_D", "D", 240, 240, 80.38, 10, 1.31, 2},
        // A raster of 2 pixels a degree, 60 N to 80 N and 0 to 40 E at B:
        // each of its 12 x 12 cells gets a tile, at least a pixel wide.
        MapCase{"coarse_to_80_B", "B", 80, 40, 80, 0, 20, 40, 144},
        // G beyond 60 with west edges in odd minutes: the 40-second columns
        // are those of the grid counted from the degree. The map of 70 N
        // from 16 deg 01' 08" to 16 deg 02' 14" E covers one whole column
        // (01' 20" to 02' 00") in two rows.
        MapCase{"g_odd_minute_north", "G", 240, 240, 70 + 40 / 3600.0, 16 + 68 / 3600.0, 40 / 3600.0,
                66 / 3600.0, 2},
        MapCase{"g_odd_minute_south", "G", 240, 240, -60 - 20 / 3600.0, -(59 + 61 / 3600.0), 0.03, 0.05},
        // The one G row just north of 60 S, its edges on the grid's lines:
        // a zone of single cells whose box ends a G cell north of 60 S.
        MapCase{"g_row_by_60_south", "G", 360, 20, -(59 + 59 / 60.0 + 40 / 3600.0), -14, 20 / 3600.0, 0.1, 18},
        // A D row all the way round, 0 to 0 deg 10' N, and one at 65 N (cells
        // of 20'): 2,160 and 1,080 tiles, more columns than whole blocks of
        // 32 cover.
        MapCase{"round_the_world_D", "D", 4320, 2, 1 / 6.0, -180, 1 / 6.0, 360, 2160},
        MapCase{"round_the_world_65_north_D", "D", 2160, 2, 65 + 1 / 6.0, -180, 1 / 6.0, 360, 1080},
        // The sample's place at F, with a stray copy of a tile.
        MapCase{"stray_tile_F", "F", 240, 240, 45.4, 9.2, 0.08, 0.08, 0, true},
        // East edges a sliver into a column far north, where tiles are a few
        // pixels wide: 0.4 degrees (7 pixels) at B, 2 minutes (4 pixels) at
        // D; the east column keeps its tile in every row.
        MapCase{"east_sliver_B", "B", 357, 140, 78, 0, 8, 20.4, 35},
        MapCase{"east_sliver_D", "D", 124, 120, 76, 10, 1, 1 + 2 / 60.0, 24},
        // A LatLonQuad turned inside 45-46.5 N, 9-11 E: cut over its whole
        // extent, unrotated, and said so (7); its corners written with
        // altitudes or without, as KML allows.
        MapCase{"turned_quad_D", "D", 240, 180, 46.5, 9, 1.5, 2, 108, false, Input::kTurnedQuad, 7},
        MapCase{"turned_quad_without_altitudes_D", "D", 240, 180, 46.5, 9, 1.5, 2, 108, false,
                Input::kTurnedQuadWithoutAltitudes, 7},
        // The sample's place with its doc.kml on one line.
        MapCase{"one_line_kml_F", "F", 240, 240, 45.4, 9.2, 0.08, 0.08, 0, false, Input::kOneLineKml},
        // GeoTIFFs: 0-40 E up to the north pole at B (12 x 12 cells, the
        // rows beyond 80 N left out by Map), and pixels that are not square
        // at G (the 21 tiles of the same picture as a KMZ).
        MapCase{"geotiff_to_pole_B", "B", 80, 40, 90, 0, 20, 40, 144, false, Input::kGeoTiff},
        MapCase{"geotiff_not_square_G", "G", 173, 86, 45.52, 9.10, 0.02, 0.04, 21, false, Input::kGeoTiff}),
    [](const testing::TestParamInfo<MapCase>& info) { return std::string(info.param.what); });

// A map across 180 degrees (an overlay whose east edge lies past 180, a
// ".map" whose east corners are written west of its west corners): its
// tiles east of 180 are named in the western hemisphere, as the grid places
// them; a cartridge cannot hold a map on both sides of the date line, so Map
// says so and writes nothing.
class DateLineMaps : public TiledMap, public testing::WithParamInterface<Input> {};

TEST_P(DateLineMaps, AMapAcrossTheDateLineIsNamedOnBothSidesAndRefused) {
  const std::vector<std::string> tiles = Cut({"date_line", "D", 240, 240, 50.5, 179.5, 1, 1, 0, false, GetParam()});
  size_t east = 0, west = 0;
  for (const std::string& t : tiles) {
    double lat, lon;
    ASSERT_TRUE(TileCorner(t, lat, lon)) << t;
    EXPECT_GE(lon, -180) << t;
    EXPECT_LT(lon, 180) << t;
    (lon > 0 ? east : west) += 1;
  }
  EXPECT_EQ(east, 3u * 6);  // 179 deg 30' to 180 in columns of 10'
  EXPECT_EQ(west, 3u * 6);  // 180 W to 179 deg 30' W
  std::string out;
  EXPECT_EQ(Assemble("D", out), 1);
  EXPECT_NE(out.find("ERROR: the tiles lie on both sides of the date line (180 degrees of longitude), which a "
                     "cartridge cannot hold: cut the map at 180 degrees into two maps and assemble each\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Load.exe"), out.rfind("Load.exe to be called")) << out;
  EXPECT_EQ(out.find("Reading Cell"), std::string::npos);
  EXPECT_FALSE(fs::exists(work + "/msors.txt"));
  EXPECT_FALSE(fs::exists(work + "/EUR12345.C04"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, DateLineMaps, testing::Values(Input::kKmz, Input::kMapFile),
                         [](const testing::TestParamInfo<Input>& info) {
                           return std::string(info.param == Input::kKmz ? "kmz" : "map_file");
                         });

// Tiles cut at F assembled as D: 9 of the 900 lie on D's lines. Map says the
// tiles look cut at another level and writes nothing, rather than a
// cartridge of those 9.
TEST_F(TiledMap, TilesCutAtAnotherLevelAreRefusedByName) {
  const std::vector<std::string> tiles = Cut({"f_as_d", "F", 300, 300, 45.5, 9, 0.5, 0.5});
  ASSERT_EQ(tiles.size(), 900u);
  std::string out;
  EXPECT_EQ(Assemble("D", out), 1);
  EXPECT_NE(out.find("ERROR: 891 of the 900 tiles lie on no cell of the grid of level D: they look cut at another "
                     "level than D; assemble them at the level they were cut at\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("skipped"), std::string::npos) << out;
  EXPECT_EQ(out.find("Common used"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(work + "/EUR12345.HFT"));
  EXPECT_FALSE(fs::exists(work + "/msors.txt"));
  EXPECT_FALSE(fs::exists(work + "/EUR12345.C04"));
  // At their own level they make the cartridge.
  EXPECT_EQ(Assemble("F", out), 0) << out;
  ReadBack(work + "/EUR12345.C04", "F", tiles);
}

// A map cut at G, then cut again at D into the same tile folder: tilewright
// names the folder and the level its doc.KML gives the tiles there, ends
// with 0 and leaves the folder as it was, so Map assembles the G tiles
// alone.
TEST_F(TiledMap, ACutAtAnotherLevelIntoATileFolderOfTilesIsRefusedByName) {
  const std::vector<std::string> tiles = Cut({"g_then_d", "G", 240, 240, 45.82, 10.58, 0.04, 0.04});
  ASSERT_FALSE(tiles.empty());
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir / "Map")) before[e.path().filename()] = ReadAll(e.path());
  EXPECT_EQ(Shell("cd '" + work + "' && '" + NAVIMBRA_BIN + "/tilewright.exe' '" + (dir / "Map.kmz") +
                  "' D stelmarpro 2> '" + (dir / "stderr.txt") + "'"),
            0);
  EXPECT_EQ(ReadAll(dir / "stderr.txt"), "Attention: the tile folder " + (dir / "Map") +
                                             " holds tiles cut at level G, as its doc.KML says: they would be mixed "
                                             "with the tiles of level D; nothing is tiled\n");
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(dir / "Map")) after[e.path().filename()] = ReadAll(e.path());
  EXPECT_TRUE(after == before);
  std::string out;
  ASSERT_EQ(Assemble("G", out), 0) << out;
  ReadBack(work + "/EUR12345.C04", "G", tiles);
}

// A map of exactly as many cells as a cartridge holds is assembled, every
// tile in its slot; one tile more and Map names the limit.
TEST_F(TiledMap, AMapOfExactlyTheCellLimitIsAssembled) {
  // 50 rows of 60 F cells, the edges on the grid's lines.
  const std::vector<std::string> tiles = Cut({"limit", "F", 600, 500, 45 + 50 / 60.0, 9, 50 / 60.0, 1});
  ASSERT_EQ(tiles.size(), 3000u);
  std::string out;
  ASSERT_EQ(Assemble("F", out), 0) << out;
  ReadBack(work + "/EUR12345.C04", "F", tiles);
  fs::remove_all(work);
  fs::remove_all(prog);
  mapruns::PrepareFolders(prog, work);
  fs::copy_file(dir / ("Map/" + tiles.front()), dir / "Map/N455000_E0090000.JPG");
  EXPECT_EQ(Assemble("F", out), 1);
  EXPECT_NE(out.find("ERROR: the tiles fill 3001 cells of level F, more than the 3000 cells a cartridge holds: cut "
                     "the map at a coarser level (D or B) or into smaller maps\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(work + "/EUR12345.C04"));
}

// The whole world at B fills more cells than a cartridge's 3000: Map names
// the limit and what to do, before a dictionary is read or Load.exe runs.
TEST_F(TiledMap, TheWorldAtBEndsWithTheCellLimit) {
  const std::vector<std::string> tiles = Cut({"world", "B", 1296, 576, 80, -180, 160, 360});
  ASSERT_EQ(tiles.size(), 18144u);  // 72 rows of 216 cells, 2 x 12 rows of 108 beyond 60
  std::string out;
  EXPECT_EQ(Assemble("B", out), 1);
  EXPECT_NE(out.find("ERROR: the tiles fill 18144 cells of level B, more than the 3000 cells a cartridge holds: cut "
                     "the map into smaller maps\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Common used"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(work + "/EUR12345.HFT"));
  EXPECT_FALSE(fs::exists(work + "/msors.txt"));
  EXPECT_FALSE(fs::exists(work + "/EUR12345.C04"));
  EXPECT_EQ(ReadAll(work + "/ErrorAssemblingCdg.dbg"), "Assembling");
}

// Pictures truly in a projection, whose colours say where each of their
// pixels lies: red the latitude and green the longitude, each from 40 to 220
// over the picture's extent, blue 100. No band spans 0 to 255, so a stretch
// of the bands shows as well as a pixel out of place. The picture reaches
// tilewright as a ".map" calibration or a GeoTIFF; tilewright, Map and the
// cartridge readers run as for the maps above, and every block of 8 x 8
// pixels of every picture in the cartridge is held to the ground of its
// place in its cell, as GDAL projects it into the picture: where the
// picture lies, the colour of that ground; where it does not, none of the
// picture's. At G and F every cell of a tile lies on the picture, and at
// every level every cell that lies on the picture has its tile. A ".map"'s
// sheet may be scanned turned, and with a collar around its neat line
// (blue 100 too, but red and green 0, the colour of no ground): the map is
// what lies inside the neat line, whose corners the calibration gives in
// the picture's pixels and on the ground. Where the case says so, the same
// ".map" goes through BuildCartridge too, by the host stand-in with the
// four programs, and its cartridge must be Map's. A KMZ of two overlays
// shows the same ground twice: a JPEG over the whole box and, over its east
// from overlayWest on, a PNG of 4/3 its pixels a degree whose west half is
// transparent.
enum class Shape { kMap, kGeoTiff, kGeoTiffGrey, kGeoTiffSouthUp, kKmzPngOverJpeg };

struct GroundCase {
  const char* what;
  const char* level;
  const char* srs;  // the picture's own system
  Shape shape;
  double west, north, east, south;  // the picture's north-west and south-east corners in degrees
  int width, height;
  const char* projection = "";  // a ".map"'s line 9, its zone after "grid" on line 10, its line 40
  const char* zone = "";
  const char* setup = ",,,,,,,,,";
  double overlayWest = 0;  // kKmzPngOverJpeg: the PNG's west edge
  size_t tiles = 0;        // the tiles tilewright cuts, when the case holds it to a count
  double turn = 0;  // degrees a ".map"'s sheet lies turned in its picture, clockwise as seen
  int collar = 0;   // pixels of collar around its neat line
  bool host = false;  // also through BuildCartridge (a map in the zone EU)
};

void PrintTo(const GroundCase& c, std::ostream* os) { *os << c.what; }

bool ScanHasAnEdge(const GroundCase& c) { return c.turn != 0 || c.collar != 0; }
// The picture a ".map" names.
std::string Scan(const GroundCase& c) { return ScanHasAnEdge(c) ? "Map.png" : "Map.jpg"; }

constexpr double kLow = 40, kHigh = 220, kBlue = 100;

// The picture's ground, as the colours encode it.
struct Ground {
  double south = 90, north = -90, west = 180, east = -180;
  double Red(double lat) const { return kLow + (kHigh - kLow) * (lat - south) / (north - south); }
  double Green(double lon) const { return kLow + (kHigh - kLow) * (lon - west) / (east - west); }
};

class GroundMaps : public TiledMap, public testing::WithParamInterface<GroundCase> {
 protected:
  // The picture's box in its own system, x and y of its upper-left and
  // lower-right corners.
  double ulx = 0, uly = 0, lrx = 0, lry = 0;
  Ground ground;

  // Writes the picture and its ".map" or GeoTIFF; the input for tilewright.
  std::string MakeInput(const GroundCase& c) {
    const std::string latLong = "+proj=latlong +datum=WGS84";
    const auto box = gdaltest::Transform(latLong, c.srs, {{c.west, c.north}, {c.east, c.south}});
    ulx = box[0].first, uly = box[0].second, lrx = box[1].first, lry = box[1].second;
    // The ground of a grid of points every 4 pixels; the pixels' ground
    // lies between them.
    const int step = 4, nx = c.width / step + 1, ny = c.height / step + 1;
    std::vector<gdaltest::Point> grid;
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i)
        grid.push_back({ulx + (lrx - ulx) * i * step / c.width, uly + (lry - uly) * j * step / c.height});
    const std::vector<gdaltest::Point> lonLat = gdaltest::Transform(c.srs, latLong, grid);
    for (const auto& [lon, lat] : lonLat) {
      ground.south = std::min(ground.south, lat), ground.north = std::max(ground.north, lat);
      ground.west = std::min(ground.west, lon), ground.east = std::max(ground.east, lon);
    }
    // The sheet of width x height pixels (u across, v down), turned in a
    // picture that holds it and its collar: a pixel's place on the sheet.
    const double cosine = std::cos(c.turn * M_PI / 180), sine = std::sin(c.turn * M_PI / 180);
    const int width = static_cast<int>(std::ceil(c.width * std::fabs(cosine) + c.height * std::fabs(sine))) + 2 * c.collar;
    const int height = static_cast<int>(std::ceil(c.width * std::fabs(sine) + c.height * std::fabs(cosine))) + 2 * c.collar;
    auto onSheet = [&](double x, double y) {
      const double dx = x - width / 2.0, dy = y - height / 2.0;
      return gdaltest::Point{c.width / 2.0 + cosine * dx + sine * dy, c.height / 2.0 - sine * dx + cosine * dy};
    };
    auto inPicture = [&](double u, double v) {
      const double du = u - c.width / 2.0, dv = v - c.height / 2.0;
      return gdaltest::Point{width / 2.0 + cosine * du - sine * dv, height / 2.0 + sine * du + cosine * dv};
    };
    std::string ppm = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    for (int row = 0; row < height; ++row) {
      // A picture stored south up holds its southern row first.
      const int y = c.shape == Shape::kGeoTiffSouthUp ? height - 1 - row : row;
      for (int x = 0; x < width; ++x) {
        const auto [u, v] = onSheet(x + 0.5, y + 0.5);
        if (u < 0 || v < 0 || u > c.width || v > c.height) {
          ppm += std::string{0, 0, static_cast<char>(kBlue)};  // the collar
          continue;
        }
        const double gx = u / step, gy = v / step;
        const int i = std::min(static_cast<int>(gx), nx - 2), j = std::min(static_cast<int>(gy), ny - 2);
        const double fx = gx - i, fy = gy - j;
        auto at = [&](int a, int b) { return lonLat[static_cast<size_t>(b) * nx + a]; };
        const double lon = (at(i, j).first * (1 - fx) + at(i + 1, j).first * fx) * (1 - fy) +
                           (at(i, j + 1).first * (1 - fx) + at(i + 1, j + 1).first * fx) * fy;
        const double lat = (at(i, j).second * (1 - fx) + at(i + 1, j).second * fx) * (1 - fy) +
                           (at(i, j + 1).second * (1 - fx) + at(i + 1, j + 1).second * fx) * fy;
        ppm += static_cast<char>(std::lround(ground.Red(lat)));
        ppm += static_cast<char>(std::lround(ground.Green(lon)));
        ppm += static_cast<char>(kBlue);
      }
    }
    testutil::WriteAll(dir / "picture.ppm", ppm);
    auto number = [](double v) {
      char b[64];
      std::snprintf(b, sizeof b, "%.17g", v);
      return std::string(b);
    };
    if (c.shape == Shape::kKmzPngOverJpeg) return MakeKmzOfTwoOverlays(c);
    if (c.shape == Shape::kMap) {
      // A scan whose sheet has an edge inside it (turned, or within a
      // collar) is a PNG: a JPEG's coding would ring along that edge.
      EXPECT_EQ(Shell("gdal_translate -q " + std::string(ScanHasAnEdge(c) ? "-of PNG" : "-of JPEG -co QUALITY=95") +
                      " '" + (dir / "picture.ppm") + "' '" + (dir / Scan(c)) + "'"),
                0);
      // The neat line's corners on the ground, and in the picture's pixels
      // as calibration files give them, in whole pixels.
      const auto corners = gdaltest::Transform(c.srs, latLong, {{ulx, uly}, {lrx, uly}, {lrx, lry}, {ulx, lry}});
      const gdaltest::Point sheet[4] = {{0, 0}, {c.width, 0}, {c.width, c.height}, {0, c.height}};
      double ll[4][2];
      long pixels[4][2];
      for (int k = 0; k < 4; ++k) {
        ll[k][0] = corners[k].first, ll[k][1] = corners[k].second;
        const auto [x, y] = inPicture(sheet[k].first, sheet[k].second);
        pixels[k][0] = std::lround(x), pixels[k][1] = std::lround(y);
      }
      testutil::WriteAll(dir / "Map.map", Calibration(Scan(c), c.projection, c.zone, c.setup, ll, pixels));
      return dir / "Map.map";
    }
    const std::string options =
        c.shape == Shape::kGeoTiffGrey ? "-co PHOTOMETRIC=MINISBLACK -colorinterp gray,undefined,undefined " : "";
    // South up: the upper-left corner given is the south-west one.
    const bool southUp = c.shape == Shape::kGeoTiffSouthUp;
    const double top = southUp ? lry : uly, bottom = southUp ? uly : lry;
    EXPECT_EQ(Shell("gdal_translate -q " + options + "-a_srs '" + c.srs + "' -a_ullr " + number(ulx) + " " +
                    number(top) + " " + number(lrx) + " " + number(bottom) + " '" + (dir / "picture.ppm") + "' '" +
                    (dir / "Map.tif") + "'"),
              0);
    return dir / "Map.tif";
  }

  // The KMZ of kKmzPngOverJpeg, its JPEG the picture MakeInput painted.
  std::string MakeKmzOfTwoOverlays(const GroundCase& c) {
    EXPECT_EQ(Shell("gdal_translate -q -of JPEG -co QUALITY=95 '" + (dir / "picture.ppm") + "' '" +
                    (dir / "Map.jpg") + "'"),
              0);
    // The PNG, through GDAL from raw RGBA rows; its transparent pixels are
    // black.
    const int width = static_cast<int>(std::lround(c.width * (c.east - c.overlayWest) / (c.east - c.west) * 4 / 3));
    const int height = c.height * 4 / 3;
    std::string rgba;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const double lat = c.north + (c.south - c.north) * (y + 0.5) / height;
        const double lon = c.overlayWest + (c.east - c.overlayWest) * (x + 0.5) / width;
        const bool shown = x >= width / 2;
        for (double v : {ground.Red(lat), ground.Green(lon), kBlue}) rgba += static_cast<char>(shown ? std::lround(v) : 0);
        rgba += static_cast<char>(shown ? 255 : 0);
      }
    testutil::WriteAll(dir / "over.bil", rgba);
    testutil::WriteAll(dir / "over.hdr", "BYTEORDER I\nLAYOUT BIP\nNROWS " + std::to_string(height) + "\nNCOLS " +
                                             std::to_string(width) + "\nNBANDS 4\nNBITS 8\n");
    EXPECT_EQ(Shell("gdal_translate -q -of PNG -colorinterp red,green,blue,alpha '" + (dir / "over.bil") + "' '" +
                    (dir / "over.png") + "'"),
              0);
    auto overlay = [](const std::string& href, double north, double south, double east, double west) {
      return "<GroundOverlay><Icon><href>" + href + "</href></Icon><LatLonBox><north>" + Degrees(north) +
             "</north><south>" + Degrees(south) + "</south><east>" + Degrees(east) + "</east><west>" + Degrees(west) +
             "</west></LatLonBox></GroundOverlay>\n";
    };
    const std::string kml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">"
                            "<Folder>\n" +
                            overlay("files/map.jpg", c.north, c.south, c.east, c.west) +
                            overlay("files/over.png", c.north, c.south, c.east, c.overlayWest) + "</Folder></kml>\n";
    WriteKmz(dir / "Map.kmz", kml, ReadAll(dir / "Map.jpg"), {{"files/over.png", ReadAll(dir / "over.png")}});
    return dir / "Map.kmz";
  }
};

// Holds the pictures of a cartridge to the ground they show (see GroundMaps).
void ExpectTheGroundOfEveryPixel(const std::string& cartridge, const GroundCase& c, const Ground& ground,
                                 const std::vector<std::string>& tiles, double ulx, double uly, double lrx, double lry,
                                 const std::string& scratch) {
  const double cell = CellMinutes(c.level) / 60;
  envelope::Envelope e = envelope::Read(cartridge);
  ASSERT_TRUE(e.problems.empty()) << e.problems.front();
  dbread::Problems problems;
  const std::vector<dbread::Picture> pictures =
      dbread::ReadPictures(e.bytes, e.SectionStart("pictures"), e.SectionStart("fonts"), problems);
  ASSERT_TRUE(problems.empty()) << problems.First();
  std::map<std::string, std::string> tileOf;  // picture name to tile name
  for (const std::string& t : tiles) {
    double lat, lon;
    ASSERT_TRUE(TileCorner(t, lat, lon)) << t;
    tileOf[PictureName(c.level, lat, lon)] = t;
  }

  // Per block of 8 x 8 pixels (a block of the JPEG coding): its mean colour,
  // and five points - its centre and four more, 12 tile pixels off each way
  // - whose place in the picture says whether the block lies on it or off
  // it, clear of the picture's edges, where the coding of a sharp edge
  // rings. Cells are held by points along their edges: a tile's cell at G
  // and F a tile pixel inside, each cell of the grid over the picture's
  // ground 3 % of a cell outside.
  struct Block {
    std::string tile;
    int x, y;
    double lat, lon, mean[3];
  };
  std::vector<Block> blocks;
  std::vector<gdaltest::Point> points;  // five per block, then the cells' edges
  struct CellEdge {
    std::string tile;  // the tile of a cell at G or F; empty for a cell of the grid
    double south, west;
    size_t first, count;
  };
  std::vector<CellEdge> edges;
  // The points of a cell's edges, moved in by `in` degrees (out when less
  // than 0) and 17 to an edge.
  auto edgeOf = [&](const std::string& tile, double south, double west, double width, double inLat, double inLon) {
    CellEdge edge{tile, south, west, points.size(), 0};
    for (int k = 0; k <= 16; ++k) {
      const double lon = west + inLon + (width - 2 * inLon) * k / 16, lat = south + inLat + (cell - 2 * inLat) * k / 16;
      points.insert(points.end(), {{lon, south + inLat}, {lon, south + cell - inLat}, {west + inLon, lat},
                                   {west + width - inLon, lat}});
    }
    edge.count = points.size() - edge.first;
    edges.push_back(edge);
  };
  const bool whole = std::string(c.level) == "G" || std::string(c.level) == "F";
  std::set<std::pair<long, long>> tiled;  // the tiles' corners in seconds
  for (const dbread::Picture& p : pictures) {
    ASSERT_TRUE(tileOf.count(p.name)) << p.name;
    const std::string& tile = tileOf[p.name];
    testutil::WriteAll(scratch, p.data);
    plat::Bitmap bmp;
    ASSERT_TRUE(plat::LoadImage(scratch, &bmp)) << tile;
    double south, west;
    TileCorner(tile, south, west);
    tiled.insert({std::lround(south * 3600), std::lround(west * 3600)});
    const double width = (south >= 60 - 1e-6 || south + cell <= -60 + 1e-6 ? 2 : 1) * cell;
    const double dLat = cell / bmp.height, dLon = width / bmp.width;  // a tile pixel
    for (int y = 0; y + 8 <= bmp.height; y += 8)
      for (int x = 0; x + 8 <= bmp.width; x += 8) {
        Block b{tile, x, y, south + cell - (y + 4) * dLat, west + (x + 4) * dLon, {0, 0, 0}};
        for (int v = y; v < y + 8; ++v)
          for (int u = x; u < x + 8; ++u)
            for (int k = 0; k < 3; ++k) b.mean[k] += bmp.rgb[(static_cast<size_t>(v) * bmp.width + u) * 3 + k] / 64.0;
        blocks.push_back(b);
        points.insert(points.end(), {{b.lon, b.lat}, {b.lon - 12 * dLon, b.lat}, {b.lon + 12 * dLon, b.lat},
                                     {b.lon, b.lat - 12 * dLat}, {b.lon, b.lat + 12 * dLat}});
      }
    if (whole) edgeOf(tile, south, west, width, dLat, dLon);
  }
  for (long row = std::lround(std::floor(ground.south / cell)); row * cell < ground.north; ++row) {
    const double south = row * cell;
    const double width = (south >= 60 - 1e-6 || south + cell <= -60 + 1e-6 ? 2 : 1) * cell;
    for (long column = std::lround(std::floor(ground.west / width)); column * width < ground.east; ++column)
      edgeOf("", south, column * width, width, -0.03 * cell, -0.03 * width);
  }
  ASSERT_FALSE(blocks.empty());
  const std::vector<gdaltest::Point> xy = gdaltest::Transform("+proj=latlong +datum=WGS84", c.srs, points);
  ASSERT_EQ(xy.size(), points.size());
  auto onPicture = [&](size_t k) {
    const double px = (xy[k].first - ulx) / (lrx - ulx), py = (xy[k].second - uly) / (lry - uly);
    return px >= 0 && px <= 1 && py >= 0 && py <= 1;
  };

  // The faults found, the worst first when told.
  size_t faults = 0;
  double worst = -1;
  std::string worstFault;
  auto fault = [&](double badness, const std::string& what) {
    ++faults;
    if (badness > worst) worst = badness, worstFault = what;
  };
  size_t judged = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block& b = blocks[i];
    size_t on = 0;
    for (size_t k = 5 * i; k < 5 * i + 5; ++k) on += onPicture(k);
    const bool picture = std::fabs(b.mean[2] - kBlue) <= 30;
    char where[160];
    std::snprintf(where, sizeof where, "%s block at %d,%d (%.5f N %.5f E) is %.0f,%.0f,%.0f", b.tile.c_str(), b.x,
                  b.y, b.lat, b.lon, b.mean[0], b.mean[1], b.mean[2]);
    if (on == 5) {
      ++judged;
      const double red = ground.Red(b.lat), green = ground.Green(b.lon);
      // The JPEG coding of the picture and of its tiles leaves a block's
      // mean within 3 levels of its ground's colour; 6 levels are 3 % of
      // the picture's extent.
      const double off = std::max(std::fabs(b.mean[0] - red), std::fabs(b.mean[1] - green));
      if (!picture || off > 6)
        fault(picture ? off : 255, std::string(where) + ", its ground's colour " + std::to_string(std::lround(red)) +
                                       "," + std::to_string(std::lround(green)) + "," +
                                       std::to_string(std::lround(kBlue)));
    } else if (on == 0 && picture) {
      fault(255, std::string(where) + ", the picture's colour off the picture");
    }
  }
  for (const CellEdge& edge : edges) {
    size_t on = 0;
    for (size_t k = edge.first; k < edge.first + edge.count; ++k) on += onPicture(k);
    const bool hasTile = tiled.count({std::lround(edge.south * 3600), std::lround(edge.west * 3600)}) > 0;
    char cellText[96];
    std::snprintf(cellText, sizeof cellText, "the cell from %.5f N %.5f E", edge.south, edge.west);
    if (!edge.tile.empty() && on < edge.count)
      fault(255, edge.tile + ": " + cellText + " reaches off the picture, at " + c.level);
    else if (edge.tile.empty() && on == edge.count && !hasTile)
      fault(255, std::string(cellText) + " lies on the picture but has no tile");
  }
  EXPECT_GT(judged, blocks.size() / 2);
  EXPECT_EQ(faults, 0u) << "of " << blocks.size() << " blocks and " << edges.size() << " cells; the worst:\n"
                        << worstFault;
}

TEST_P(GroundMaps, EveryPixelShowsTheGroundOfItsPlace) {
  const GroundCase& c = GetParam();
  const std::string input = MakeInput(c);
  const std::string flavour =
      c.shape == Shape::kMap || c.shape == Shape::kKmzPngOverJpeg ? "stelmarpro" : "universal_tif";
  ASSERT_EQ(Shell("cd '" + work + "' && '" + NAVIMBRA_BIN + "/tilewright.exe' '" + input + "' " + c.level + " " +
                  flavour),
            1);
  std::vector<std::string> tiles;
  for (const auto& e : fs::directory_iterator(dir / "Map"))
    if (e.path().extension() == ".JPG") tiles.push_back(e.path().filename().string());
  ASSERT_FALSE(tiles.empty());
  if (c.tiles) {
    EXPECT_EQ(tiles.size(), c.tiles);
  }
  std::string out;
  ASSERT_EQ(Assemble(c.level, out), 0) << out;
  ReadBack(work + "/EUR12345.C04", c.level, tiles);
  ExpectTheGroundOfEveryPixel(work + "/EUR12345.C04", c, ground, tiles, ulx, uly, lrx, lry, dir / "picture.jpg");
  if (!c.host) return;

  // The same map through BuildCartridge, at the clock Map ran at.
  EXPECT_EQ(BuildCartridge(dir.path(), {dir / "Map.map", dir / Scan(c)}, c.level), "1");
  EXPECT_TRUE(ReadAll(dir / "out/EUR12345.TCV") == ReadAll(work + "/EUR12345.C04"));
}

// A UTM ".map" on a sparse GeoTIFF of a few hundred kilobytes declaring
// 100,000 x 100,000 pixels: through BuildCartridge, tilewright's refusal
// (3) is the answer, at once, and no cartridge is made.
TEST_F(TiledMap, APicturePastThePixelLimitIsRefusedThroughBuildCartridge) {
  ASSERT_EQ(Shell("gdal_create -q -of GTiff -outsize 100000 100000 -bands 3 -co TILED=YES -co SPARSE_OK=TRUE -co "
                  "BLOCKXSIZE=512 -co BLOCKYSIZE=512 '" + (dir / "Huge.tif") + "'"),
            0);
  const double corners[4][2] = {{9, 45.1}, {10.27, 45.1}, {10.27, 44.2}, {9, 44.2}};
  const long pixels[4][2] = {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}};
  testutil::WriteAll(dir / "Huge.map", Calibration("Huge.tif", "(UTM) Universal Transverse Mercator", "32",
                                                   ",,,,,,,,,", corners, pixels));
  EXPECT_EQ(BuildCartridge(dir.path(), {dir / "Huge.map", dir / "Huge.tif"}, "F"), "3");
  EXPECT_FALSE(fs::exists(dir / "out/EUR12345.TCV"));
  EXPECT_FALSE(fs::exists(dir / "maps/Huge"));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, GroundMaps,
    testing::Values(
        // Mercator from 30 N to 58 N: cut as evenly spaced latitudes, its
        // middle rows would lie 1.7 degrees off.
        GroundCase{"mercator_B", "B", "+proj=merc +datum=WGS84", Shape::kMap, 0, 58, 6, 30, 240, 1000, "Mercator"},
        // Transverse Mercator on its own origin, scale and false origin,
        // 5 degrees east of its central meridian.
        GroundCase{"transverse_mercator_D", "D",
                   "+proj=tmerc +lat_0=10 +lon_0=9 +k=0.9996 +x_0=200000 +y_0=-1000000 +datum=WGS84", Shape::kMap,
                   14, 47, 15.5, 46, 360, 360, "Transverse Mercator", "",
                   "10.000000,9.000000,0.999600,200000.00,-1000000.00,,,,,"},
        // UTM near the east edge of its zone, turned by 1.8 degrees: at F
        // the cells along the picture's edges, which it covers in part, get
        // no tile.
        GroundCase{"utm_F", "F", "+proj=utm +zone=32 +datum=WGS84", Shape::kMap, 11.35, 46.1, 11.5, 46, 290, 280,
                   "(UTM) Universal Transverse Mercator", "32"},
        // A GeoTIFF of three bands that declares none of them red, green or
        // blue.
        GroundCase{"geotiff_grey_declared_D", "D", "+proj=utm +zone=32 +datum=WGS84", Shape::kGeoTiffGrey, 9, 46, 10,
                   45.4, 300, 240},
        // A GeoTIFF stored south up (its rows from south to north).
        GroundCase{"geotiff_south_up_G", "G", "+proj=latlong +datum=WGS84", Shape::kGeoTiffSouthUp, 9.1, 45.52, 9.14,
                   45.5, 290, 200},
        // A GeoTIFF whose east edge, 120.01149 E, lies 0.00038 degrees (12
        // tile pixels) east of a grid line: its box to six digits would end
        // west of the line, and the cells west of it would lose their tiles.
        GroundCase{"geotiff_many_digits_G", "G", "+proj=latlong +datum=WGS84", Shape::kGeoTiff, 119.9891, 30.0112,
                   120.01149, 29.9995, 698, 421},
        // Three F cells of 100 pixels across, the picture ending at 98 % of
        // the third: in tiles 70.7 pixels wide, 1.4 tile pixels short of
        // the cell's east edge, so that cell gets no tile.
        GroundCase{"east_gap_F", "F", "+proj=latlong +datum=WGS84", Shape::kMap, 9, 45.05, 9 + 2.98 / 60, 45, 298,
                   300, "Latitude/Longitude"},
        // A GeoTIFF of exactly 20 x 20 cells at 4,000 pixels: its world
        // file's ten decimals put its south edge 0.0016 pixels north of
        // the cells' south edge, whose row of cells it still covers whole
        // (the check of the ground asks a tile only of cells the picture
        // covers with a margin: the count holds the rest).
        GroundCase{"exact_box_4000_F", "F", "+proj=latlong +datum=WGS84", Shape::kGeoTiff, 9, 45.5, 9 + 20 / 60.0,
                   45 + 10 / 60.0, 4000, 4000, "", "", ",,,,,,,,,", 0, 400},
        // A JPEG of 12 x 6 cells at 90 pixels a minute, and over its east
        // 8 columns a PNG at 120 whose west half is transparent: the 24
        // cells under that half show the JPEG's ground in 120-pixel tiles.
        GroundCase{"png_over_jpeg_F", "F", "+proj=latlong +datum=WGS84", Shape::kKmzPngOverJpeg, 9, 45.5, 9.2, 45.4,
                   1080, 540, "", "", ",,,,,,,,,", 9 + 4 / 60.0},
        // Sheets scanned turned: stretched into the box of their corners,
        // 1 degree put them 21 tile pixels off, 3 degrees 60.
        GroundCase{.what = "latlong_turned_1_F", .level = "F", .srs = "+proj=latlong +datum=WGS84",
                   .shape = Shape::kMap, .west = 9.2, .north = 45.56, .east = 9.3, .south = 45.5, .width = 300,
                   .height = 240, .projection = "Latitude/Longitude", .turn = 1, .host = true},
        GroundCase{.what = "utm_turned_3_G", .level = "G", .srs = "+proj=utm +zone=32 +datum=WGS84",
                   .shape = Shape::kMap, .west = 10.2, .north = 45.72, .east = 10.24, .south = 45.7, .width = 290,
                   .height = 200, .projection = "(UTM) Universal Transverse Mercator", .zone = "32", .turn = -3,
                   .host = true},
        // Sheets with a collar of 60 pixels around the neat line, which the
        // corners' pixels lie on: the collar is no map.
        GroundCase{.what = "latlong_collar_G", .level = "G", .srs = "+proj=latlong +datum=WGS84",
                   .shape = Shape::kMap, .west = 9.5, .north = 45.82, .east = 9.54, .south = 45.8, .width = 290,
                   .height = 200, .projection = "Latitude/Longitude", .collar = 60, .host = true},
        GroundCase{.what = "utm_turned_1_collar_F", .level = "F", .srs = "+proj=utm +zone=32 +datum=WGS84",
                   .shape = Shape::kMap, .west = 10.5, .north = 46.1, .east = 10.6, .south = 46.02, .width = 300,
                   .height = 240, .projection = "(UTM) Universal Transverse Mercator", .zone = "32", .turn = 1,
                   .collar = 60, .host = true},
        // At D, where a cell the map covers in part is cut with the
        // background around the map: none of the collar shows.
        GroundCase{.what = "latlong_turned_3_collar_D", .level = "D", .srs = "+proj=latlong +datum=WGS84",
                   .shape = Shape::kMap, .west = 9.5, .north = 46, .east = 10, .south = 45.5, .width = 300,
                   .height = 300, .projection = "Latitude/Longitude", .turn = -3, .collar = 60, .host = true}),
    [](const testing::TestParamInfo<GroundCase>& info) { return std::string(info.param.what); });

}  // namespace
