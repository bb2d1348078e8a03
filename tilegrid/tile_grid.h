// The grid of cells of the raster levels and the names of its tiles: the
// rules that tilewright (which cuts and names the tiles), Map (which places
// them in a cartridge) and Tessera (which cleans them up) must agree on.
//
// Positions are counted in whole seconds of arc. The grid runs from 80 S to
// 80 N and from 180 W to 180 E; its lines lie at whole multiples of a cell
// counted from 0 degrees (the same lines as counted from 80 S and 180 W, as
// every cell divides both). Rows of cells wholly north of 60 N or wholly
// south of 60 S are twice as wide as high; their columns are every second
// column of the grid.
#pragma once
#include <cstdint>
#include <string>

inline constexpr int64_t kSecondsPerDegree = 3600;
inline constexpr int64_t kGridSouth = -80 * kSecondsPerDegree;
inline constexpr int64_t kGridNorth = 80 * kSecondsPerDegree;
inline constexpr int64_t kGridWest = -180 * kSecondsPerDegree;
inline constexpr int64_t kGridEast = 180 * kSecondsPerDegree;
inline constexpr int64_t kFullCircle = 360 * kSecondsPerDegree;
// The latitude beyond which cells are twice as wide.
inline constexpr int64_t kDoubleWidthLatitude = 60 * kSecondsPerDegree;

// The side of a raster level's cell in seconds: B 6000 (100 minutes), D 600,
// F 60, G 20; 0 for any other letter.
int RasterCellSeconds(char level);

// Whether a row of cells between two latitudes (seconds) lies wholly north
// of 60 N or wholly south of 60 S, where its cells are twice as wide as high.
bool DoubleWidthRow(int64_t southSeconds, int64_t northSeconds);
// The same for latitudes in degrees, taken to whole seconds (the grid's
// lines are whole seconds; repeated additions reach them only nearly).
bool DoubleWidthCells(double south, double north);
// How many cells of the grid wide the cells of the row whose south edge is
// southSeconds are: 2 beyond 60 degrees, 1 elsewhere.
int RowWidthFactor(int64_t southSeconds, int cellSeconds);

// How far, in seconds, an edge lies inside its cell of cellSeconds, from
// the degrees (without sign), whole minutes and seconds of the edge's
// absolute value: its distance from 0 degrees modulo the cell.
double SecondsIntoCell(int degrees, int minutes, double seconds, int cellSeconds);

// A tile's name: "%c%02d%02d%02d_%c%03d%02d%02d.JPG", the south-west corner
// of its cell in degrees, minutes and seconds.
struct TileNameParts {
  int latSign = 1, latDegrees = 0, latMinutes = 0, latSeconds = 0;
  int lonSign = 1, lonDegrees = 0, lonMinutes = 0, lonSeconds = 0;
  int64_t SouthSeconds() const;
  int64_t WestSeconds() const;
  // In degrees: degrees + minutes / 60 + seconds / 3600, signed.
  double South() const;
  double West() const;
};

// Reads a tile name: exactly 20 characters, "N" or "S", six digits, "_",
// "E" or "W", seven digits, ".JPG"; letters and extension in either case;
// minutes and seconds below 60. False for any other name (nothing is set).
bool ReadTileFileName(const std::string& name, TileNameParts& parts);
bool IsTileFileName(const std::string& name);

// A value in degrees as a tile name counts it, in signed seconds: whole
// degrees, whole minutes and truncated seconds of its absolute value, the
// seconds brought to a multiple of ten (0-5 give 0, 6-15 give 10, ...,
// 56-59 give 60, which carries into the minutes and degrees).
int64_t TileNameSeconds(double degrees);

// The name of the tile whose cell's south-west corner lies at these
// seconds. A longitude at or beyond 180 E is named in the western
// hemisphere (181 E is 179 W), one beyond 180 W in the eastern: the tiles
// of a map across the date line are named as the grid places them. A value
// of 0 takes "N" and "E".
std::string TileFileName(int64_t southSeconds, int64_t westSeconds);
// The same for a corner in degrees, each taken to the name's seconds.
std::string TileFileNameAt(double south, double west);

// Where a tile's cell lies on the grid of cells cellSeconds high.
enum class TilePlace {
  kOnGrid,     // a cell of the grid
  kBeyond80,   // north of 80 N or south of 80 S: outside the grid
  kOutside,    // a longitude outside 180 W to 180 E
  kOffGrid,    // a corner between the grid's lines (in its row's width)
};
TilePlace PlaceTile(int64_t southSeconds, int64_t westSeconds, int cellSeconds);
