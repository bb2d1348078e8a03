/*
 * Builds the bounding polygons of each level and writes them into the cartridge.
 * GenerateBoundingPolygons scans msors.txt, running one BuildLevelBounding for each "Level" line,
 * plus a final call even when no such line was seen, each taking the next entry of the level list.
 * BuildLevelBounding writes the extent as a one-rectangle outline file, reads it back as a
 * polygon, drops zero-area holes and smooths the contours. It then cuts large contours into tiles
 * of a latitude-scaled size and marks which piece edges come from the cut. The pieces feed a zone
 * index written at the cartridge's running offset, whose offset and size are kept in
 * LevelBoundings.
 */
#include "map/assembly/sections/bounding_polygons.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "map/core/cartridge_file.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/geometry/line_simplify.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "map/chartdata/chart_services.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "map/assembly/sections/zone_index.h"

// Indexed by level number; GenerateBoundingPolygons sets every size to 0xFFFFFFFF first, so a
// level that is not built keeps that size.
std::array<LevelBoundingEntry, kLevelBoundingCount> LevelBoundings;

namespace {

// Read only through LevelConstant, which gives 0 for a level outside 0..13.
constexpr uint32_t kLevelConstants[14] = {26400000, 13200000, 8800000, 6600000, 3280923, 1093564, 328066,
                                          109355,   36452,    10935,   3645,    1133,    358,     112};

uint32_t Millis() {
  // Truncated to 32 bits; Seconds takes the unsigned difference, so a wrap between two readings
  // still gives the elapsed time.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

double Seconds(uint32_t start) { return static_cast<uint32_t>(Millis() - start) / 1000.0; }

BoundaryPoint Vertex(double x, double y) {
  BoundaryPoint p;
  p.kind = 0;
  // Coordinates are truncated toward zero, and kind 0 marks a plain point.
  p.x = static_cast<int32_t>(x);
  p.y = static_cast<int32_t>(y);
  return p;
}

// Does some edge of the uncut contour run along the segment from a to b of
// the axis 'along' (0 = x varies, 1 = y varies), within 15 of its fixed
// coordinate and spanning it with 1 to spare?
bool OnUncutOutline(const GpcContour& uncut, const BoundaryPoint& a, const BoundaryPoint& b, int along) {
  // Copies: the packed fields cannot be bound to references.
  const double ax = a.x, ay = a.y, bx = b.x, by = b.y;
  // Example: a = (10,0), b = (10,50) with along 1 gives fixed 10 and the span 0..50, so an uncut
  // edge from (12,-1) to (8,51) matches: both ends lie within 15 of x = 10 and it covers 0..50
  // with 1 to spare.
  double fixed = along == 1 ? ax : ay;
  double lo = along == 1 ? std::min(ay, by) : std::min(ax, bx);
  double hi = along == 1 ? std::max(ay, by) : std::max(ax, bx);
  const auto& v = uncut.vertices;
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    double f1 = along == 1 ? v[i].x : v[i].y, f2 = along == 1 ? v[i + 1].x : v[i + 1].y;
    double s1 = along == 1 ? v[i].y : v[i].x, s2 = along == 1 ? v[i + 1].y : v[i + 1].x;
    if (std::fabs(f1 - fixed) > 15.0 || std::fabs(f2 - fixed) > 15.0) continue;
    if (std::min(s1, s2) - 1.0 <= lo && std::max(s1, s2) + 1.0 >= hi) return true;
  }
  return false;
}

GpcPolygon RectanglePolygon(const IntBox& r) {
  GpcPolygon p;
  GpcContour c;
  // The first corner is repeated to close the contour, which is added with hole flag 0.
  c.vertices = {{double(r.minX), double(r.minY)}, {double(r.minX), double(r.maxY)},
                {double(r.maxX), double(r.maxY)}, {double(r.maxX), double(r.minY)},
                {double(r.minX), double(r.minY)}};
  AddContour(p, c, 0);
  return p;
}

void Smooth(GpcPolygon& polygon, int level) {
  // The tolerance equals the level constant / 1000; at level 9 it is 10935 / 3000 * 3 = 10.935.
  double tolerance = LevelConstant(level) / 3000.0 * 3.0;
  for (GpcContour& contour : polygon.contours) {
    std::vector<SimplifyRecord> records;
    for (const GpcVertex& v : contour.vertices) records.push_back({0, v.x, v.y});
    int32_t count = static_cast<int32_t>(records.size());
    if (count == 0) continue;
    // A failed simplification ends the run, since a half-smoothed contour cannot be used.
    if (SimplifyLine(records.data(), count, tolerance, 1, 10) != 0) {
      std::printf("\nError during smoothing of boundary polygons.\n");
      FatalExit();
    }
    contour.vertices.clear();
    // The contour is rebuilt from the first count simplified records.
    for (int32_t i = 0; i < count; ++i) contour.vertices.push_back({records[i].x, records[i].y});
  }
}

}  // namespace

uint32_t LevelConstant(int level) { return level >= 0 && level < 14 ? kLevelConstants[level] : 0; }

// Uses the trapezoid (shoelace) sum over consecutive vertices plus the closing edge. For the
// square (0,0),(0,1),(1,1),(1,0) the sum is 2, giving area 1. If the contour already repeats its
// first vertex, the closing term is 0.
double PolygonArea(const GpcContour& contour) {
  const auto& v = contour.vertices;
  if (v.empty()) return 0.0;
  double sum = 0;
  for (size_t i = 0; i + 1 < v.size(); ++i) sum += (v[i + 1].x - v[i].x) * (v[i + 1].y + v[i].y);
  sum += (v.front().x - v.back().x) * (v.front().y + v.back().y);
  return std::fabs(sum / 2.0);
}

GpcPolygon CleanBoundHoles(const GpcPolygon& polygon) {
  GpcPolygon clean;
  for (int32_t i = 0; i < polygon.Count(); ++i) {
    // Outer contours (flag 0) are always kept; holes (flag 1) only with non-zero area, and
    // contours with any other flag are dropped.
    int32_t hole = polygon.holes[i];
    if (hole == 0 || (hole == 1 && PolygonArea(polygon.contours[i]) != 0.0))
      AddContour(clean, polygon.contours[i], hole);
  }
  return clean;
}

IntBox ContourBox(const GpcContour& contour) {
  IntBox b{99999999, 99999999, -99999999, -99999999};
  const auto& v = contour.vertices;
  // The last vertex is left out, as it repeats the first in a closed contour. A contour of fewer
  // than two vertices returns the sentinel box unchanged.
  for (size_t i = 0; i + 1 < v.size(); ++i) {
    int32_t x = static_cast<int32_t>(v[i].x), y = static_cast<int32_t>(v[i].y);
    b.minX = std::min(b.minX, x);
    b.minY = std::min(b.minY, y);
    b.maxX = std::max(b.maxX, x);
    b.maxY = std::max(b.maxY, y);
  }
  return b;
}

// Tiles are numbered row by row from the box's minimum corner and clipped at its maximum. For x
// from 0 to 250 with width 100 there are 250/100 + 1 = 3 columns, and tile n = 2 spans x 200..250.
// A side of exactly 200 also gives 3 columns, the last of zero width. False ends the caller's
// loop.
bool GridTileRect(const IntBox& box, int64_t n, int64_t tileWidth, int64_t tileHeight, IntBox& tile) {
  if (tileWidth <= 0 || tileHeight <= 0 || n < 0) return false;
  int64_t columns = (int64_t(box.maxX) - box.minX) / tileWidth + 1;
  int64_t rows = (int64_t(box.maxY) - box.minY) / tileHeight + 1;
  if (n >= columns * rows) return false;
  int64_t row = n / columns, column = n % columns;
  int64_t x0 = box.minX + column * tileWidth, y0 = box.minY + row * tileHeight;
  tile.minX = static_cast<int32_t>(x0);
  tile.minY = static_cast<int32_t>(y0);
  tile.maxX = static_cast<int32_t>(std::min<int64_t>(x0 + tileWidth, box.maxX));
  tile.maxY = static_cast<int32_t>(std::min<int64_t>(y0 + tileHeight, box.maxY));
  return true;
}

void MarkCutEdges(const GpcContour& uncut, BoundaryRecord& piece) {
  auto& pts = piece.points;
  if (pts.empty()) return;
  // Every point starts as cut (kind 1) except the first.
  for (auto& p : pts) p.kind = 1;
  pts[0].kind = 0;
  for (size_t k = 0; k + 1 < pts.size(); ++k) {
    const BoundaryPoint &a = pts[k], &b = pts[k + 1];
    // A diagonal segment can only come from the original outline, so its end point is uncut. An
    // axis-parallel segment counts as uncut only when it lies along an edge of the uncut contour;
    // otherwise the tile clip made it.
    if (a.x != b.x && a.y != b.y) pts[k + 1].kind = 0;
    else if (a.x == b.x) {
      if (OnUncutOutline(uncut, a, b, 1)) pts[k + 1].kind = 0;
    } else if (OnUncutOutline(uncut, a, b, 0)) {
      pts[k + 1].kind = 0;
    }
  }
  // The marked list holds every real point with kind 0 and inserts a separator point {1,0,0}
  // before each point whose kind differs from the previous one, so each run of cut or uncut edges
  // is set off.
  std::vector<BoundaryPoint> marked;
  uint8_t last = pts[0].kind;
  for (const BoundaryPoint& p : pts) {
    if (p.kind != last) marked.push_back(BoundaryPoint{1, 0, 0});
    last = p.kind;
    marked.push_back(BoundaryPoint{0, p.x, p.y});
  }
  if (marked.size() > 65535)
    FatalError("bounding polygons: a piece has more than 65535 points\n");
  pts = std::move(marked);
}

int32_t MaxPieceSize(const IntBox& box, int level) {
  // Halving the 64-bit sum keeps the centre of a box near the int32 limits from overflowing.
  int32_t cx = static_cast<int32_t>((int64_t(box.minX) + box.maxX) / 2);
  int32_t cy = static_cast<int32_t>((int64_t(box.minY) + box.maxY) / 2);
  double lat = 0, lon = 0;
  MercatorToLatLon(cy, cx, lat, lon);
  // The size is 6144 / cos(latitude) * level constant / 3000: at the equator, level 9 gives 6144 *
  // 3.645 = 22394.88, returned as 22394.
  double size = 6144.0 / std::cos(lat / 57.295779) * LevelConstant(level) / 3000.0;
  // Near the poles the scale factor grows without bound: keep the size in
  // range (a piece is then never cut).
  if (!(size < 2147483647.0)) return 2147483647;
  if (size < 1.0) return 1;
  return static_cast<int32_t>(size);
}

// The capacity grows by growStep each time it fills, with a message; the first call sets it to one
// step.
void AddBoundaryRecord(WrkBoundaries& table, BoundaryRecord&& record) {
  if (table.capacity == 0) {
    table.capacity = table.growStep;
    table.records.reserve(table.capacity);
  }
  if (record.points.size() > 65535)
    FatalError("bounding polygons: a piece has more than 65535 points\n");
  table.records.push_back(std::move(record));
  if (table.count() >= table.capacity) {
    table.capacity += table.growStep;
    table.records.reserve(table.capacity);
    std::printf("Realloc space for Boundaries (Current Num of Bounds %u)\n", table.count());
  }
}

int64_t BoundingPieceCount(const GpcPolygon& polygon, int level) {
  constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
  int64_t total = 0;
  for (int32_t c = 0; c < polygon.Count(); ++c) {
    const GpcContour& contour = polygon.contours[c];
    // Skips the same small contours and applies the same size test as CutIntoPieces, so the count
    // matches the pieces it cuts, except that an exact multiple is counted without its empty last
    // tile. Width 250 with size 100 gives 3 columns and width 200 gives 2.
    if (contour.Count() <= 3) continue;
    const IntBox box = ContourBox(contour);
    const int64_t size = MaxPieceSize(box, level);
    const int64_t width = int64_t(box.maxX) - box.minX, height = int64_t(box.maxY) - box.minY;
    int64_t pieces = 1;
    if (width > size || height > size) {
      // Columns and rows of non-zero extent: a side that is an exact
      // multiple of the piece size leaves an empty last one.
      const int64_t columns = width > 0 ? (width + size - 1) / size : 0;
      const int64_t rows = height > 0 ? (height + size - 1) / size : 0;
      // The total saturates at the int64 maximum rather than overflowing, which still exceeds the
      // limit.
      if (columns != 0 && rows > kMost / columns) return kMost;
      pieces = columns * rows;
    }
    if (pieces > kMost - total) return kMost;
    total += pieces;
  }
  return total;
}

void CutIntoPieces(const GpcPolygon& polygon, int level, WrkBoundaries& table) {
  // Tiles far apart can make an outline of millions of pieces, which no
  // section can hold; refuse it before cutting, which would take minutes and
  // gigabytes.
  const int64_t needed = BoundingPieceCount(polygon, level);
  if (needed > kMaxBoundingPieces) {
    std::printf("\nERROR: the outline of level %c needs %lld bounding pieces, more than %lld: its tiles lie too far "
                "apart to be assembled\n",
                LevelLetter(level), static_cast<long long>(needed), static_cast<long long>(kMaxBoundingPieces));
    FatalExit();
  }
  static const char kSpinner[4] = {'-', '\\', '|', '/'};
  int frame = 0;
  for (int32_t c = 0; c < polygon.Count(); ++c) {
    const GpcContour& contour = polygon.contours[c];
    int32_t hole = polygon.holes[c];
    if (contour.Count() <= 3) continue;
    IntBox box = ContourBox(contour);
    int32_t maxPieceSize = MaxPieceSize(box, level);
    // A contour that fits in one piece is stored whole with its original hole flag.
    if (int64_t(box.maxX) - box.minX <= maxPieceSize && int64_t(box.maxY) - box.minY <= maxPieceSize) {
      BoundaryRecord record;
      record.hole = static_cast<uint16_t>(hole);
      for (const GpcVertex& v : contour.vertices) record.points.push_back(Vertex(v.x, v.y));
      AddBoundaryRecord(table, std::move(record));
      continue;
    }
    GpcPolygon subject;
    AddContour(subject, contour, hole);
    IntBox tile;
    // Each tile is intersected with the contour alone, so a tile may yield several pieces or none.
    for (int64_t n = 0; GridTileRect(box, n, maxPieceSize, maxPieceSize, tile); ++n) {
      std::printf("\b%c", kSpinner[frame]);
      frame = (frame + 1) % 4;
      GpcPolygon clip = RectanglePolygon(tile), result;
      ClipPolygon(GpcIntersection, subject, clip, result);
      for (const GpcContour& piece : result.contours) {
        if (piece.vertices.empty()) continue;
        BoundaryRecord record;
        // Any flag other than 1 becomes 0 for a cut piece.
        record.hole = hole == 1 ? 1 : 0;
        for (const GpcVertex& v : piece.vertices) record.points.push_back(Vertex(v.x, v.y));
        // The piece is closed by repeating its first point, and hole pieces are reversed. Cut
        // edges are then marked against the uncut original contour.
        record.points.push_back(record.points.front());
        if (record.hole) std::reverse(record.points.begin(), record.points.end());
        MarkCutEdges(contour, record);
        AddBoundaryRecord(table, std::move(record));
      }
    }
  }
}

void BuildLevelBounding(const BoundingLevel& level, const BoundingExtent& extent) {
  // Both are the run's own text files, made anew whole: "bound.txt" is
  // made empty, and the outline is written as one whole file or not at all.
  plat::WriteFileWhole("bound.txt", "", plat::Durability::kUnsynced);
  char name[32];
  std::snprintf(name, sizeof name, "msorsP_%c_U.txt", level.letter);
  // The text holds one contour of five vertices with hole flag 0, the extent's rectangle closed by
  // repeating its first corner, in the format ReadPolygon reads with hole flags on.
  std::string text = "1\n5\n0\n";
  const int32_t corners[5][2] = {{extent.east, extent.south},
                                 {extent.west, extent.south},
                                 {extent.west, extent.north},
                                 {extent.east, extent.north},
                                 {extent.east, extent.south}};
  for (const auto& c : corners) {
    char line[40];
    std::snprintf(line, sizeof line, "% " PRId32 "  %" PRId32 "\n", c[0], c[1]);
    text += line;
  }
  plat::WriteFileWhole(name, plat::TextModeBytes(text), plat::Durability::kUnsynced);
  std::printf("Loading boundings file %s\n", name);
  FILE* in = plat::Fopen(name, "r");
  if (!in) {
    std::printf("     \nERROR: !!!\nBounding file %s not present. Boundings of level %c will not be in the cartridge\n",
                name, level.letter);
    std::fflush(stdout);
    plat::Exit(1);
  }
  // The outline was just written whole: a read that stops before its
  // counts are met has failed, and would leave the level's bounds short.
  GpcPolygon outline;
  const bool whole = ReadPolygon(in, 1, outline) && !std::ferror(in);
  std::fclose(in);
  if (!whole) ReadFailed(name);
  // The outline file is removed once read, so only bound.txt is left behind.
  plat::RemoveFile(name);

  std::printf("Clean Bound From Holes With Area Zero...\n");
  uint32_t start = Millis();
  GpcPolygon clean = CleanBoundHoles(outline);
  std::printf("Clean Bound From Holes With Area Zero Time: %f sec\n", Seconds(start));

  std::printf("Smoothing boundaries...\n");
  start = Millis();
  Smooth(clean, level.level);
  std::printf("Smoothing boundaries time: %f sec\n", Seconds(start));

  std::printf("Clipping boundaries...\n");
  start = Millis();
  WrkBoundaries table;
  CutIntoPieces(clean, level.level, table);
  std::printf("Clipping boundaries time: %f sec\n", Seconds(start));

  // at() throws for a level number beyond the table instead of writing past it.
  LevelBoundingEntry& entry = LevelBoundings.at(static_cast<size_t>(level.level));
  ZoneIndex index;
  InitZoneIndex(index, level);
  entry.offset = 0;
  BuildZoneIndex(index, table);
  // The offset is taken before the index is written, and the running offset then moves past the
  // written size, so the next level's section follows this one.
  entry.offset = Cartridge.runningOffset;
  uint32_t size = WriteZoneIndex(index, CartridgeStream());
  AddToRunningOffset(size);
  entry.size = size;
}

void GenerateBoundingPolygons(const std::vector<BoundingLevel>& levels, const BoundingExtent& extent) {
  // Marks every level as not built before any section is read.
  for (auto& entry : LevelBoundings) entry.size = 0xFFFFFFFF;
  FILE* file = plat::Fopen("msors.txt", "r");
  if (!file) {
    std::printf("\nError: msor.txt does not exist\n");
    FatalExit();
  }
  size_t next = 0;
  bool inLevel = false;
  char line[150];
  // A level section with no level left in the list is passed over, as the
  // last one is when the list is empty.
  auto run = [&]() {
    if (next < levels.size()) BuildLevelBounding(levels[next], extent);
    ++next;
  };
  // Lines are read with their ends dropped; only those beginning with "Level" count.
  while (ReadLineDropEnd(line, 149, file)) {
    if (std::strncmp(line, "Level", 5) != 0) continue;
    if (inLevel) run();
    inLevel = true;
  }
  // A stop before the end of file is a read error, not the end of the list, and ends the run
  // through ReadFailed.
  if (!ReadReachedFileEnd(file)) {
    std::fclose(file);
    ReadFailed("msors.txt");
  }
  run();
  std::fclose(file);
}
