// The bounding sections of the cartridge's levels: each level's outline (for
// a raster map the rectangle of the tiles' extent) smoothed, cut into pieces
// of bounded size, the cut edges marked, and handed to the zone index, which
// appends the level's section to the cartridge.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "map/assembly/geometry/polygon_clipper.h"

// Size and file offset of one level's bounding section, indexed by level
// number (0-13; the 15th entry is never used by the 14 levels).
struct LevelBoundingEntry {
  uint32_t size = 0xFFFFFFFF;  // 0xFFFFFFFF = the level has no section
  uint32_t offset = 0;         // 0 when the level got no section
};
inline constexpr int kLevelBoundingCount = 15;
extern std::array<LevelBoundingEntry, kLevelBoundingCount> LevelBoundings;

// The tiles' extent in Mercator metres, truncated toward zero, as the chart
// loop records it.
struct BoundingExtent {
  int32_t west = 2147483647;
  int32_t south = 2147483647;
  int32_t east = -2147483647 - 1;
  int32_t north = -2147483647 - 1;
};

// What the bounding step reads of a level record: its number and letter, its
// box and its cell nodes (box and offset inside the level's cell table).
struct BoundingCell {
  int32_t south = 0, west = 0, north = 0, east = 0;
  uint32_t fileOffset = 0;
};
struct BoundingLevel {
  int level = 0;     // 0-13
  char letter = 0;   // LevelLetter(level)
  int32_t south = 0, west = 0, north = 0, east = 0;
  std::vector<BoundingCell> cells;
};

#pragma pack(push, 1)
// One point of a bounding piece: kind 0 a vertex, 1 a separator (x = y = 0)
// between edges of the uncut outline and edges made by the cut.
struct BoundaryPoint {
  uint8_t kind = 0;
  int32_t x = 0;
  int32_t y = 0;
};
#pragma pack(pop)
static_assert(sizeof(BoundaryPoint) == 9);

// One piece of a level outline.
struct BoundaryRecord {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // filled by the zone index
  uint16_t hole = 0;                               // 1 = the piece is a hole
  std::vector<BoundaryPoint> points;
  uint16_t Count() const { return static_cast<uint16_t>(points.size()); }
};

// The pieces of one level. The table is grown by growStep records when its
// count reaches the capacity.
struct WrkBoundaries {
  uint32_t count() const { return static_cast<uint32_t>(records.size()); }
  uint32_t capacity = 0;
  uint32_t growStep = 25000;
  std::vector<BoundaryRecord> records;
};

// The level constants (index = level number 0-13).
uint32_t LevelConstant(int level);

// Reads "msors.txt" and runs BuildLevelBounding for each of its level
// sections, pairing them in order with the levels given.
void GenerateBoundingPolygons(const std::vector<BoundingLevel>& levels, const BoundingExtent& extent);
// Builds, indexes and appends one level's bounding section; sets the level's
// LevelBoundingEntry and advances the cartridge's running offset.
void BuildLevelBounding(const BoundingLevel& level, const BoundingExtent& extent);

// Outer contours and holes of non-zero area, in input order.
GpcPolygon CleanBoundHoles(const GpcPolygon& polygon);
// Absolute area by the shoelace rule, the closing pair included.
double PolygonArea(const GpcContour& contour);
// Integer box of all vertices but the last (which repeats the first).
struct IntBox {
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
};
IntBox ContourBox(const GpcContour& contour);
// The rectangle of tile number n of a grid of tileWidth x tileHeight tiles
// anchored at the box's minimum corner, clamped to the box; false when n is
// past the last tile.
bool GridTileRect(const IntBox& box, int64_t n, int64_t tileWidth, int64_t tileHeight, IntBox& tile);
// Sets off, by separators, the runs of a cut piece's points that lie along
// tile borders and not on the uncut outline.
void MarkCutEdges(const GpcContour& uncut, BoundaryRecord& piece);
// The largest piece side for a contour of that box at that level.
int32_t MaxPieceSize(const IntBox& box, int level);
// Appends a record and grows the table when its count reaches the capacity,
// printing "Realloc space for Boundaries (Current Num of Bounds %u)".
void AddBoundaryRecord(WrkBoundaries& table, BoundaryRecord&& record);
// The most pieces a level's outline may be cut into. A zone-index node
// counts its pieces in 16 bits, and all the pieces of a level can fall into
// one node (they are clamped into the level's box, which can be smaller than
// the outline); up to this count the section fits whatever the arrangement.
inline constexpr int64_t kMaxBoundingPieces = 65535;
// The pieces CutIntoPieces makes of the polygon at the level, counted
// without cutting: per contour of more than 3 vertices, one when its box is
// within the piece size, else the grid tiles of non-zero area over its box
// (exact for a rectangle, which a raster map's outline is). Saturates at the
// largest int64_t.
int64_t BoundingPieceCount(const GpcPolygon& polygon, int level);
// The pieces of one polygon, as step 6 of a level run makes them. An outline
// that needs more than kMaxBoundingPieces ends the run before any is cut.
void CutIntoPieces(const GpcPolygon& polygon, int level, WrkBoundaries& table);
