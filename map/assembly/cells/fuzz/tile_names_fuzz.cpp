// Fuzz target: tile names as the chart loop and the picture code read them,
// placed on the grid of a level. An input is one byte choosing the level
// (the letter G, F, D or B, or any other byte modulo 4), then names
// separated by line ends. No name may take the
// reading outside the grid or into undefined arithmetic: a name is either
// refused or its cell has a column and row of the grid, a picture name in
// DI, a corner that its own tile name reads back to; the extent of the
// accepted names converts to Mercator metres and counts its bounding pieces
// without overflow.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/digital_images.h"
#include "map/assembly/sections/bounding_polygons.h"
#include "map/chartdata/chart_services.h"
#include "map/core/run_settings.h"
#include "tilegrid/tile_grid.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "tile_names_fuzz: %s: \"%s\"\n", what, name.c_str());
  std::abort();
}

struct Level {
  const char* letter;
  int index;
  double factor;
};
const Level kLevels[4] = {{"G", 10, 1.0 / 3.0}, {"F", 9, 1.0}, {"D", 7, 10.0}, {"B", 5, 100.0}};

std::vector<std::string> Lines(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') out.emplace_back();
    else out.back() += static_cast<char>(data[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitLevelGrid();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 1 << 14) return 0;
  const char* const letters = "GFDB";
  const char* chosen = std::strchr(letters, data[0]);
  const Level& level = kLevels[chosen && data[0] ? chosen - letters : data[0] % 4];
  Settings.LevelLetter = level.letter;
  Settings.CellFactor = level.factor;
  Settings.FineGrid = level.index == 10;
  const double f = level.factor;
  const int columns = static_cast<int>(21600 / f), rows = static_cast<int>(9600 / f);

  double minLat = 80, maxLat = -80, minLon = 180, maxLon = -180;
  bool any = false;
  for (const std::string& name : Lines(data + 1, size - 1)) {
    TileNameParts corner;
    const bool parsed = ReadTileFileName(name, corner);
    const double lat = parsed ? corner.South() : 0, lon = parsed ? corner.West() : 0;
    const bool inGrid = TileWithinGridBounds(name, f);
    if (inGrid && !parsed) Fail("in the grid but not a tile name", name);
    std::string picture;
    const bool named = JpegImageName(name, picture);
    if (name.find_first_of("\\/") == std::string::npos && named != inGrid)
      Fail("a picture name for a cell outside the grid, or none for one in it", name);
    if (!parsed) continue;
    if (std::isnan(lat) || std::isnan(lon)) Fail("no number", name);
    if (!inGrid) continue;
    // Made back into a name, the corner reads back within the rounding of
    // the seconds to tens (after their truncation: a second that reads as
    // 5.999 goes to 0).
    TileNameParts made;
    if (!ReadTileFileName(TileFileNameAt(lat, lon), made)) Fail("a made name that does not read", name);
    if (std::fabs(made.South() - lat) > 7.0 / 3600 || std::fabs(made.West() - lon) > 7.0 / 3600)
      Fail("a made name elsewhere", name);
    int column = 0, row = 0;
    CellIndexFromLatLon(f, lat + f / 120, lon + f / 120, column, row);
    if (column < 1 || column > columns || row < 1 || row > rows) Fail("a cell in the grid without grid numbers", name);
    double south = 0, west = 0;
    CellToLatLon(level.index, column, row, south, west);
    // (A name off the level's grid lines has its centre on one, and the
    // level table's cell size of G, 0.3333333, drifts from a third by a
    // tenth of a second across the world: allow for both.)
    const double centreLat = lat + f / 120, centreLon = lon + f / 120, slack = 1e-4;
    if (south > centreLat + slack || centreLat > south + f / 60 + slack || west > centreLon + slack ||
        centreLon > west + f / 60 + slack)
      Fail("the grid cell does not hold the tile's centre", name);
    any = true;
    minLat = std::fmin(minLat, lat), maxLat = std::fmax(maxLat, lat);
    minLon = std::fmin(minLon, lon), maxLon = std::fmax(maxLon, lon);
  }
  if (!any) return 0;
  // The extent as the chart loop widens and converts it, and the pieces its
  // rectangle would be cut into at the level.
  double sy = 0, wx = 0, ny = 0, ex = 0;
  LatLonToMercator(minLat, minLon, sy, wx);
  LatLonToMercator(maxLat + f / 60, maxLon + 2 * f / 60, ny, ex);
  const double limit = 2147483647.0;
  if (!(std::fabs(sy) < limit && std::fabs(wx) < limit && std::fabs(ny) < limit && std::fabs(ex) < limit))
    Fail("an extent past 32 bits", "");
  GpcPolygon outline;
  GpcContour rectangle;
  const double west = std::trunc(wx), south = std::trunc(sy), east = std::trunc(ex), north = std::trunc(ny);
  rectangle.vertices = {{east, south}, {west, south}, {west, north}, {east, north}, {east, south}};
  AddContour(outline, rectangle, 0);
  if (BoundingPieceCount(outline, level.index) < 1) Fail("an outline without pieces", "");
  return 0;
}
