/*
 * Keeps each level's cell size in minutes and converts between a cell's column and row and its
 * south-west corner in degrees. InitLevelGrid must run first: CellToLatLon reads LevelCellSize,
 * while CellIndexFromLatLon takes the cell size as an argument. The file also checks tile names
 * against a level's grid, searches a name tree, and gives scale denominators per level.
 */
#include "map/assembly/cells/levelgrid.h"

#include <cmath>
#include <cstdio>

#include "map/core/fatal.h"
#include "map/chartdata/chart_model.h"
#include "tilegrid/tile_grid.h"

double LevelCellSize[kLevelCount];

namespace {

// Truncates toward zero, clamped into the int range so that no input can
// make the conversion undefined.
int TruncInt(double v) {
  // NaN has no int value, so it maps to 0.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

}  // namespace

void InitLevelGrid() {
  static const double sizes[kLevelCount] = {1200.0, 600.0, 400.0, 600.0, 300.0, 100.0, 30.0,
                                            10.0,   3.3333333, 1.0, 0.3333333, 0.051813472,
                                            0.0163934, 0.0051282};
  for (int i = 0; i < kLevelCount; ++i) LevelCellSize[i] = sizes[i];
}

int LevelKind(int16_t level) {
  if (level >= 3 && level <= 13) return 1;
  return 0;
}

// Indices 0-3 give W to Z, and 4 onward give A onward, so 9 gives 'F' and 10 gives 'G'. LevelIndex
// inverts this by treating letters past 'K' as W-Z.
char LevelLetter(int index) {
  return index >= 4 ? static_cast<char>('A' + (index - 4)) : static_cast<char>('W' + index);
}

int LevelIndex(char letter) { return letter > 'K' ? letter - 'W' : letter - 'A' + 4; }

void HalveOnKind1(int16_t& a, int16_t& b, int level) {
  if (LevelKind(static_cast<int16_t>(level)) == 1) {
    // Integer division truncates toward zero, so -3 becomes -1.
    a = static_cast<int16_t>(a / 2);
    b = static_cast<int16_t>(b / 2);
  }
}

// Bytes for n two-bit values, rounded up: n = 5 needs 10 bits, which is 2 bytes.
uint16_t TwoBitBytes(uint16_t n) { return static_cast<uint16_t>((2 * n + 7) / 8); }

void CellToLatLon(int level, int column, int row, double& latitude, double& longitude) {
  double s = LevelCellSize[level];
  // At level F (size 1.0), row 7531 gives 7530/60 - 80 = 45.5, and column 11356 gives 9.25.
  latitude = (row - 1) * s / 60 - 80;
  longitude = (column - 1) * s / 60 - 180;
}

void CellIndexFromLatLon(double f, double latitude, double longitude, int& column, int& row) {
  int columns = TruncInt(21600 / f);
  int rows = TruncInt(9600 / f);
  // At f = 1 and longitude 9.25 + 1/120, 60 × 189.2583 = 11355.5 truncates to 11355, giving column
  // 11356. Points outside the grid are not clamped to it.
  column = TruncInt(1.0 + std::trunc(columns * (longitude + 180) / 360));
  row = TruncInt(1.0 + std::trunc(rows * (latitude + 80) / 160));
}

bool TileWithinGridBounds(const std::string& name, double cellMinutes) {
  TileNameParts parts;
  if (!ReadTileFileName(name, parts)) return false;
  if (!(cellMinutes > 0 && cellMinutes <= 9600)) return false;
  const TilePlace place =
      PlaceTile(parts.SouthSeconds(), parts.WestSeconds(), static_cast<int>(std::lround(cellMinutes * 60)));
  return place == TilePlace::kOnGrid || place == TilePlace::kOffGrid;
}

int FindLevelName(const LevelNameTree& tree, int start, const std::string& key) {
  if (tree.nodes.empty()) return -1;
  int node = start;
  // The loop ends at kEnd or at any index outside the node vector.
  while (node != LevelNameTree::kEnd && node >= 0 && node < static_cast<int>(tree.nodes.size())) {
    const std::string& name = tree.nodes[node].name;
    int c = key.compare(name);  // byte-wise, unsigned
    if (c == 0) return node;
    node = c < 0 ? tree.nodes[node].left : tree.nodes[node].right;
  }
  return -1;
}

namespace {
const uint32_t kWithout217[kLevelCount] = {26400000, 13200000, 8800000, 6600000, 3280923,
                                           1093564,  328066,   109355,  36452,   10935,
                                           3645,     1133,     358,     112};
}  // namespace

uint32_t LevelTableScale(int level) {
  if (level < 0 || level >= kLevelCount)
    FatalError("LevelTableScale: level " + std::to_string(level) + " out of range");
  return kWithout217[level];
}

uint32_t LevelScale(const Chart* chart, int level) {
  static const uint32_t kLowerBound[kLevelCount] = {5000000, 5000000, 5000000, 5000000, 1500000,
                                                    500000,  150000,  50000,   15000,   5000,
                                                    1500,    5000000, 20000000, 5000000};
  if (level < 0 || level >= kLevelCount) FatalError("LevelScale: level " + std::to_string(level) + " out of range");
  // Levels 5, 7 and 9 ignore the chart entirely.
  if (level == 5) return 1000000;
  if (level == 7) return 100000;
  if (level == 9) return 10000;
  bool found = false;
  uint32_t smallest = 0;
  for (const ChartObject* o = chart ? chart->objects : nullptr; o; o = o->next) {
    if (o->classCode != 217) continue;
    uint32_t value = 0;
    if (!GetAttr(o, 151, &value, sizeof value)) continue;
    if (!found || value < smallest) smallest = value;
    found = true;
  }
  if (!found) return kWithout217[level];
  // The smallest value is raised to the level's lower bound: at level 10, a smallest value of 1000
  // gives 1500.
  return smallest > kLowerBound[level] ? smallest : kLowerBound[level];
}
