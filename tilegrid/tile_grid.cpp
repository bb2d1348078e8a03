/*
 * Computes the grid's rules in whole seconds of arc: the cell side of each level, which rows are
 * double width, how far an edge lies into its cell, and the conversion between tile names and
 * south-west corners. Degrees become seconds through TileNameSeconds, or through llround in
 * DoubleWidthCells for row tests. ReadTileFileName parses a name into TileNameParts, whose methods
 * give the corner back as signed seconds or degrees. TileFileName writes a name from seconds after
 * wrapping the longitude once. PlaceTile combines the grid bounds with RowWidthFactor to classify
 * a cell.
 */
#include "tilegrid/tile_grid.h"

#include <cmath>
#include <cstdio>

// Letters are matched exactly, so a lower-case 'b' gets 0 like any unknown level.
int RasterCellSeconds(char level) {
  switch (level) {
    case 'B': return 6000;
    case 'D': return 600;
    case 'F': return 60;
    case 'G': return 20;
    default: return 0;
  }
}

// Both bounds are inclusive: a row whose south edge is exactly 60 N, or whose north edge is
// exactly 60 S, is already double width.
bool DoubleWidthRow(int64_t southSeconds, int64_t northSeconds) {
  return southSeconds >= kDoubleWidthLatitude || northSeconds <= -kDoubleWidthLatitude;
}

bool DoubleWidthCells(double south, double north) {
  return DoubleWidthRow(std::llround(south * kSecondsPerDegree), std::llround(north * kSecondsPerDegree));
}

// The row's north edge is its south edge plus one cell height.
int RowWidthFactor(int64_t southSeconds, int cellSeconds) {
  return DoubleWidthRow(southSeconds, southSeconds + cellSeconds) ? 2 : 1;
}

double SecondsIntoCell(int degrees, int minutes, double seconds, int cellSeconds) {
  // The whole minutes' share first, in integers; then the seconds, which may
  // pass a cell narrower than a minute.
  const int64_t whole = (int64_t{degrees} * kSecondsPerDegree + int64_t{minutes} * 60) % cellSeconds;
  const double x = static_cast<double>(whole) + seconds;
  // Removing whole cells through trunc: 10 0' 50" in a 20-second cell gives whole 0, x 50 and
  // trunc(2.5) 2, so 10.
  return x - cellSeconds * std::trunc(x / cellSeconds);
}

// The sign multiplies the whole total: "S101020" gives -(36000 + 600 + 20) = -36620.
int64_t TileNameParts::SouthSeconds() const {
  return latSign * (int64_t{latDegrees} * kSecondsPerDegree + latMinutes * 60 + latSeconds);
}

int64_t TileNameParts::WestSeconds() const {
  return lonSign * (int64_t{lonDegrees} * kSecondsPerDegree + lonMinutes * 60 + lonSeconds);
}

// Computed in doubles from the parts, not from SouthSeconds.
double TileNameParts::South() const {
  const double v = latDegrees + latMinutes / 60.0 + latSeconds / 3600.0;
  return latSign > 0 ? v : -v;
}

double TileNameParts::West() const {
  const double v = lonDegrees + lonMinutes / 60.0 + lonSeconds / 3600.0;
  return lonSign > 0 ? v : -v;
}

namespace {

// Only ASCII a to z are mapped; every other byte comes back as it is.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool ReadTileFileName(const std::string& name, TileNameParts& parts) {
  // Fixed layout: a hemisphere letter at 0, digits 1 to 6, "_" at 7, a letter at 8, digits 9 to
  // 15, "." at 16 and "JPG" at 17 to 19.
  if (name.size() != 20 || name[7] != '_' || name[16] != '.' || Upper(name[17]) != 'J' || Upper(name[18]) != 'P' ||
      Upper(name[19]) != 'G')
    return false;
  for (int pos : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15})
    if (name[pos] < '0' || name[pos] > '9') return false;
  const char ns = Upper(name[0]), ew = Upper(name[8]);
  if ((ns != 'N' && ns != 'S') || (ew != 'E' && ew != 'W')) return false;
  auto num = [&](int pos, int len) {
    int v = 0;
    for (int i = 0; i < len; ++i) v = v * 10 + (name[pos + i] - '0');
    return v;
  };
  // Filled in a local copy and assigned only after every check, so a refused name leaves parts
  // unchanged.
  TileNameParts p;
  p.latSign = ns == 'N' ? 1 : -1;
  p.lonSign = ew == 'E' ? 1 : -1;
  p.latDegrees = num(1, 2), p.latMinutes = num(3, 2), p.latSeconds = num(5, 2);
  p.lonDegrees = num(9, 3), p.lonMinutes = num(12, 2), p.lonSeconds = num(14, 2);
  // Degrees are not bounded here: two digits of latitude read up to 99, and three of longitude up
  // to 999.
  if (p.latMinutes >= 60 || p.latSeconds >= 60 || p.lonMinutes >= 60 || p.lonSeconds >= 60) return false;
  parts = p;
  return true;
}

bool IsTileFileName(const std::string& name) {
  TileNameParts parts;
  return ReadTileFileName(name, parts);
}

int64_t TileNameSeconds(double degrees) {
  double a = std::fabs(degrees);
  if (!(a <= 999)) a = 0;  // NaN or nonsense: keeps the conversions defined
  const int d = static_cast<int>(a);
  const double m = (a - d) * 60;
  const int minutes = static_cast<int>(m);
  int seconds = static_cast<int>((m - minutes) * 60);
  seconds = (seconds + 4) / 10 * 10;  // ties downward: 5 gives 0, 6 gives 10
  const int64_t total = int64_t{d} * kSecondsPerDegree + minutes * 60 + seconds;
  // The sign comes from the input, so a value that rounds to 0 yields 0 and is named "N" or "E".
  return degrees < 0 ? -total : total;
}

std::string TileFileName(int64_t southSeconds, int64_t westSeconds) {
  // One turn of the circle at most brings a longitude into 180 W to 180 E.
  if (westSeconds >= kGridEast) westSeconds -= kFullCircle;
  else if (westSeconds < kGridWest) westSeconds += kFullCircle;
  const char lat = southSeconds >= 0 ? 'N' : 'S', lon = westSeconds >= 0 ? 'E' : 'W';
  const int64_t a = southSeconds < 0 ? -southSeconds : southSeconds;
  const int64_t o = westSeconds < 0 ? -westSeconds : westSeconds;
  char buf[64];
  // The totals are split by integer division: 36620 seconds give 10, 10 and 20.
  std::snprintf(buf, sizeof buf, "%c%02d%02d%02d_%c%03d%02d%02d.JPG", lat, static_cast<int>(a / 3600),
                static_cast<int>(a / 60 % 60), static_cast<int>(a % 60), lon, static_cast<int>(o / 3600),
                static_cast<int>(o / 60 % 60), static_cast<int>(o % 60));
  return buf;
}

std::string TileFileNameAt(double south, double west) {
  return TileFileName(TileNameSeconds(south), TileNameSeconds(west));
}

TilePlace PlaceTile(int64_t southSeconds, int64_t westSeconds, int cellSeconds) {
  // A non-positive cell returns before any %, which would otherwise divide by zero.
  if (cellSeconds <= 0) return TilePlace::kOffGrid;
  // Latitude is judged first, so a cell both beyond 80 and outside the longitudes is kBeyond80.
  if (southSeconds < kGridSouth || southSeconds + cellSeconds > kGridNorth) return TilePlace::kBeyond80;
  const int64_t width = int64_t{cellSeconds} * RowWidthFactor(southSeconds, cellSeconds);
  if (westSeconds < kGridWest || westSeconds + width > kGridEast) return TilePlace::kOutside;
  // Both offsets are non-negative after the checks above, so each % is 0 exactly on a grid line of
  // the row's width.
  if ((southSeconds - kGridSouth) % cellSeconds != 0 || (westSeconds - kGridWest) % width != 0)
    return TilePlace::kOffGrid;
  return TilePlace::kOnGrid;
}
