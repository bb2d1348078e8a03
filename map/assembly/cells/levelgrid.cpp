#include "map/assembly/cells/levelgrid.h"

#include <cmath>
#include <cstdio>

#include "map/core/fatal.h"
#include "map/chartdata/chart_model.h"

double LevelCellSize[kLevelCount];

namespace {

// Truncates toward zero, clamped into the int range so that no input can
// make the conversion undefined.
int TruncInt(double v) {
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

char LevelLetter(int index) {
  return index >= 4 ? static_cast<char>('A' + (index - 4)) : static_cast<char>('W' + index);
}

int LevelIndex(char letter) { return letter > 'K' ? letter - 'W' : letter - 'A' + 4; }

void HalveOnKind1(int16_t& a, int16_t& b, int level) {
  if (LevelKind(static_cast<int16_t>(level)) == 1) {
    a = static_cast<int16_t>(a / 2);
    b = static_cast<int16_t>(b / 2);
  }
}

uint16_t TwoBitBytes(uint16_t n) { return static_cast<uint16_t>((2 * n + 7) / 8); }

void CellToLatLon(int level, int column, int row, double& latitude, double& longitude) {
  double s = LevelCellSize[level];
  latitude = (row - 1) * s / 60 - 80;
  longitude = (column - 1) * s / 60 - 180;
}

void CellIndexFromLatLon(double f, double latitude, double longitude, int& column, int& row) {
  int columns = TruncInt(21600 / f);
  int rows = TruncInt(9600 / f);
  column = TruncInt(1.0 + std::trunc(columns * (longitude + 180) / 360));
  row = TruncInt(1.0 + std::trunc(rows * (latitude + 80) / 160));
}

namespace {

struct Dms {
  int degrees, minutes, seconds;
};

Dms ToDms(double value) {
  double a = std::fabs(value);
  if (std::isnan(a) || a > 999) a = 0;  // keeps the conversions defined
  int degrees = static_cast<int>(a);
  double minutesFull = (a - degrees) * 60;
  int minutes = std::abs(static_cast<int>(minutesFull));
  int seconds = std::abs(static_cast<int>((minutesFull - minutes) * 60));
  // Seconds to a multiple of ten, ties downward: 0-5 -> 0, 6-15 -> 10, ...
  seconds = (seconds + 4) / 10 * 10;
  if (seconds == 60) {
    seconds = 0;
    ++minutes;
  }
  if (minutes == 60) {
    minutes = 0;
    ++degrees;
  }
  return {degrees, minutes, seconds};
}

}  // namespace

std::string MakeTileName(double latitude, double longitude) {
  char latLetter = latitude > 0 ? 'N' : 'S';
  char lonLetter = longitude > 0 ? 'E' : 'W';
  Dms lat = ToDms(latitude), lon = ToDms(longitude);
  // Only a value that rounds to zero is "N" / "E": at 20-second cells the
  // cell just south of the equator (or west of the prime meridian) has 0
  // degrees and 0 minutes too, and must keep its own name.
  if (lat.degrees == 0 && lat.minutes == 0 && lat.seconds == 0) latLetter = 'N';
  if (lon.degrees == 0 && lon.minutes == 0 && lon.seconds == 0) lonLetter = 'E';
  char buf[80];  // room for any int in each field
  std::snprintf(buf, sizeof buf, "%c%02d%02d%02d_%c%03d%02d%02d.JPG", latLetter, lat.degrees,
                lat.minutes, lat.seconds, lonLetter, lon.degrees, lon.minutes, lon.seconds);
  return buf;
}

namespace {

// A tile name by its fields: hemisphere signs, degrees, minutes, seconds.
struct TileNameFields {
  int latSign, latDegrees, latMinutes, latSeconds;
  int lonSign, lonDegrees, lonMinutes, lonSeconds;
};

// +1 for the positive letter, -1 for the negative one, 0 for any other;
// either case.
int HemisphereSign(char letter, char positive, char negative) {
  const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
  return upper == positive ? 1 : upper == negative ? -1 : 0;
}

bool ReadTileNameFields(const std::string& name, TileNameFields& f) {
  if (name.size() < 16) return false;
  for (int pos : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15})
    if (name[pos] < '0' || name[pos] > '9') return false;
  auto num = [&](int pos, int len) {
    int v = 0;
    for (int i = 0; i < len; ++i) v = v * 10 + (name[pos + i] - '0');
    return v;
  };
  f.latSign = HemisphereSign(name[0], 'N', 'S');
  f.lonSign = HemisphereSign(name[8], 'E', 'W');
  if (f.latSign == 0 || f.lonSign == 0) return false;
  f.latDegrees = num(1, 2), f.latMinutes = num(3, 2), f.latSeconds = num(5, 2);
  f.lonDegrees = num(9, 3), f.lonMinutes = num(12, 2), f.lonSeconds = num(14, 2);
  return true;
}

}  // namespace

bool ParseCellName(const std::string& name, double& latitude, double& longitude) {
  TileNameFields f;
  if (!ReadTileNameFields(name, f)) return false;
  double lat = f.latDegrees + f.latMinutes / 60.0 + f.latSeconds / 3600.0;
  double lon = f.lonDegrees + f.lonMinutes / 60.0 + f.lonSeconds / 3600.0;
  latitude = f.latSign > 0 ? lat : -lat;
  longitude = f.lonSign > 0 ? lon : -lon;
  return true;
}

bool TileCellInGrid(const std::string& name, double cellMinutes) {
  TileNameFields f;
  if (!ReadTileNameFields(name, f)) return false;
  // In whole seconds, so that a cell ending exactly on the grid's edge is
  // in: a level's cell is 20, 60, 600 or 6000 seconds a side.
  if (!(cellMinutes > 0 && cellMinutes <= 9600)) return false;
  const int cell = static_cast<int>(std::lround(cellMinutes * 60));
  if (f.latMinutes >= 60 || f.latSeconds >= 60 || f.lonMinutes >= 60 || f.lonSeconds >= 60) return false;
  const int south = f.latSign * (f.latDegrees * 3600 + f.latMinutes * 60 + f.latSeconds);
  const int west = f.lonSign * (f.lonDegrees * 3600 + f.lonMinutes * 60 + f.lonSeconds);
  return south >= -80 * 3600 && south + cell <= 80 * 3600 && west >= -180 * 3600 && west + cell <= 180 * 3600;
}

int FindLevelName(const LevelNameTree& tree, int start, const std::string& key) {
  if (tree.nodes.empty()) return -1;
  int node = start;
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
  return smallest > kLowerBound[level] ? smallest : kLowerBound[level];
}
