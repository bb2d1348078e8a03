// The zone index: placement in the quadtree, coordinate widths, the
// separator-proof vertex, cells met by a piece, and child offsets that land
// on their nodes, read back by a reader that rebuilds each node's box.
#include "map/assembly/sections/zone_index.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds a level box with level 9, letter 'F' and no cells unless the test sets them.
BoundingLevel Level(int32_t west, int32_t south, int32_t east, int32_t north) {
  BoundingLevel level;
  level.level = 9;
  level.letter = 'F';
  level.west = west, level.south = south, level.east = east, level.north = north;
  return level;
}

// Every point is a vertex (kind 0). Hole 0 marks an outer piece, which gets zone pointers.
BoundaryRecord Piece(std::initializer_list<std::pair<int32_t, int32_t>> pts, uint16_t hole = 0) {
  BoundaryRecord r;
  r.hole = hole;
  for (auto [x, y] : pts) r.points.push_back(BoundaryPoint{0, x, y});
  return r;
}

// A piece of n points alternating between two corners.
BoundaryRecord Zigzag(int n, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  // A hole gets no zone pointers, so with one-byte coordinates an item is 2 + 2n + 2 = 4 + 2n
  // bytes.
  BoundaryRecord r;
  r.hole = 1;
  for (int i = 0; i < n; ++i) r.points.push_back(BoundaryPoint{0, i % 2 ? bx : ax, i % 2 ? by : ay});
  return r;
}

struct ReadItem {
  int depth = 0;      // 0 = root
  int width = 0;      // coordinate width of the node
  // The node's minimum corner, added back to the stored relative points.
  int32_t nodeX0 = 0, nodeY0 = 0;
  std::vector<std::pair<int64_t, int64_t>> points;  // relative, as stored
  std::vector<uint32_t> zonePointers;
};

struct ReadTree {
  std::vector<ReadItem> items;
  std::vector<uint8_t> masks;  // in depth-first order
  size_t end = 0;              // bytes read
};

// Reads width bytes little-endian; b.at throws if the read runs past the end.
uint64_t Le(const std::vector<uint8_t>& b, size_t at, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= uint64_t(b.at(at + i)) << (8 * i);
  return v;
}

// Reads a node at 'at' whose box is given; follows the child offsets.
size_t ReadNode(const std::vector<uint8_t>& b, size_t at, double x0, double y0, double x1, double y1, int depth,
                ReadTree& tree) {
  uint8_t mask = b.at(at);
  tree.masks.push_back(mask);
  size_t p = at + 1;
  std::vector<std::pair<int, size_t>> children;
  for (int q = 0; q < 4; ++q) {
    int w = (mask >> (2 * q)) & 3;
    if (!w) continue;
    children.push_back({q, p + Le(b, p, w)});
    p += w;
  }
  int32_t ix0 = int32_t(x0), iy0 = int32_t(y0), ix1 = int32_t(x1), iy1 = int32_t(y1);
  // The width comes from the node's box truncated to int, as the writer truncates it.
  int w = CoordinateWidth(ix0, iy0, ix1, iy1);
  uint16_t items = uint16_t(Le(b, p, 2));
  p += 2;
  for (int i = 0; i < items; ++i) {
    ReadItem item{depth, w, ix0, iy0, {}, {}};
    uint16_t n = uint16_t(Le(b, p, 2));
    p += 2;
    for (int k = 0; k < n; ++k) {
      item.points.push_back({int64_t(Le(b, p, w)), int64_t(Le(b, p + w, w))});
      p += 2 * w;
    }
    uint16_t z = uint16_t(Le(b, p, 2));
    p += 2;
    for (int k = 0; k < z; ++k, p += 4) item.zonePointers.push_back(uint32_t(Le(b, p, 4)));
    tree.items.push_back(item);
  }
  size_t end = p;
  double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
  // Quarter order is north-west, north-east, south-west, south-east, with y growing north.
  const double quarters[4][4] = {{x0, ym, xm, y1}, {xm, ym, x1, y1}, {x0, y0, xm, ym}, {xm, y0, x1, ym}};
  for (auto [q, childAt] : children) {
    // Each child must begin where the previous subtree ended, so the tree is laid out depth-first
    // with no gaps.
    EXPECT_EQ(childAt, end) << "child " << q << " does not start where the tree continues";
    const double* c = quarters[q];
    end = ReadNode(b, childAt, c[0], c[1], c[2], c[3], depth + 1, tree);
  }
  return end;
}

ReadTree Build(const BoundingLevel& level, std::vector<BoundaryRecord> pieces) {
  WrkBoundaries table;
  for (auto& p : pieces) table.records.push_back(std::move(p));
  ZoneIndex index;
  InitZoneIndex(index, level);
  BuildZoneIndex(index, table);
  std::vector<uint8_t> bytes = ZoneIndexBytes(index);
  // index.total, set by the second pass, must match the bytes produced, and the reader must
  // consume all of them.
  EXPECT_EQ(bytes.size(), index.total);
  ReadTree tree;
  tree.end = ReadNode(bytes, 0, level.west, level.south, level.east, level.north, 0, tree);
  EXPECT_EQ(tree.end, bytes.size());
  return tree;
}

TEST(ZoneIndex, LevelWithoutPiecesIsTheRootAlone) {
  BoundingLevel level = Level(0, 0, 1000, 1000);
  WrkBoundaries table;
  ZoneIndex index;
  InitZoneIndex(index, level);
  BuildZoneIndex(index, table);
  // With no pieces there is a mask of 0 and a zero item count: three bytes.
  EXPECT_EQ(ZoneIndexBytes(index), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(ZoneIndex, PlacementAndCoordinateWidth) {
  struct Case {
    const char* what;
    BoundingLevel level;
    BoundaryRecord piece;
    int depth, width;
  };
  // 250..350 crosses the midline at 300 and stays at the root. 10..200 fits the south-west quarter
  // of 300 x 200, and 300 needs 2 bytes. 10..60 by 10..40 fits 0..200 by 0..100, then 0..100 by
  // 0..50. The 4e9-wide root needs 4 bytes.
  const Case cases[] = {
      {"straddles the root's midpoint", Level(0, 0, 600, 400), Piece({{250, 150}, {350, 150}, {350, 250}}), 0, 2},
      {"300 x 200 node", Level(0, 0, 600, 400), Piece({{10, 10}, {200, 10}, {200, 150}, {10, 10}}), 1, 2},
      {"200 x 100 node", Level(0, 0, 400, 200), Piece({{10, 10}, {150, 10}, {150, 80}, {10, 10}}), 1, 1},
      {"descends two levels", Level(0, 0, 400, 200), Piece({{10, 10}, {60, 10}, {60, 40}, {10, 10}}), 2, 1},
      // Relative coordinates beyond the 32-bit signed range, in 4 bytes.
      {"spans more than 2^31", Level(-2000000000, -2000000000, 2000000000, 2000000000),
       Piece({{-1999999000, -1999999000}, {2000000000, -1999999000}, {2000000000, 2000000000},
              {-1999999000, -1999999000}}),
       0, 4},
  };
  for (const Case& c : cases) {
    ReadTree tree = Build(c.level, {c.piece});
    ASSERT_EQ(tree.items.size(), 1u) << c.what;
    EXPECT_EQ(tree.items[0].depth, c.depth) << c.what;
    EXPECT_EQ(tree.items[0].width, c.width) << c.what;
    // Points come back relative to the node's minimum corner.
    for (size_t k = 0; k < c.piece.points.size(); ++k) {
      EXPECT_EQ(tree.items[0].points[k].first + tree.items[0].nodeX0, int32_t(c.piece.points[k].x)) << c.what;
      EXPECT_EQ(tree.items[0].points[k].second + tree.items[0].nodeY0, int32_t(c.piece.points[k].y)) << c.what;
    }
  }
}

TEST(ZoneIndex, VerticesClampedSeparatorsKeptAndMinimumCornerNudged) {
  BoundingLevel level = Level(1000, 2000, 1600, 2400);
  // The level spans 1000..1600 by 2000..2400. The box covers the whole level, so the piece stays
  // at the root.
  BoundaryRecord piece = Piece({{1000, 2000}, {1700, 2000}, {1700, 2500}, {1000, 2000}});
  piece.points.insert(piece.points.begin() + 2, BoundaryPoint{1, 0, 0});
  ReadTree tree = Build(level, {piece});
  ASSERT_EQ(tree.items.size(), 1u);
  const auto& pts = tree.items[0].points;
  ASSERT_EQ(pts.size(), 5u);
  // (1000, 2000) becomes (0, 0) relative to the corner and is written with x 1. (1700, 2500)
  // clamps to (1600, 2400), giving (600, 400).
  EXPECT_EQ(pts[0], (std::pair<int64_t, int64_t>{1, 0}));   // min corner written with x 1
  EXPECT_EQ(pts[1], (std::pair<int64_t, int64_t>{600, 0}));  // x clamped to the east edge
  EXPECT_EQ(pts[2], (std::pair<int64_t, int64_t>{0, 0}));    // separator
  EXPECT_EQ(pts[3], (std::pair<int64_t, int64_t>{600, 400}));
}

TEST(ZoneIndex, OuterPiecesListTheCellsTheyMeetHolesNone) {
  BoundingLevel level = Level(0, 0, 1000, 1000);
  level.cells = {{0, 0, 500, 500, 0}, {0, 500, 500, 1000, 41}, {600, 600, 1000, 1000, 82}};
  BoundaryRecord outer = Piece({{100, 100}, {900, 100}, {900, 400}, {100, 400}, {100, 100}});
  BoundaryRecord hole = Piece({{100, 100}, {100, 400}, {900, 400}, {900, 100}, {100, 100}}, 1);
  // The outer piece lists the offsets of the cells its outline meets, in cell order. The hole
  // lists none, whatever it covers.
  ReadTree tree = Build(level, {outer, hole});
  ASSERT_EQ(tree.items.size(), 2u);
  EXPECT_EQ(tree.items[0].zonePointers, (std::vector<uint32_t>{0, 41}));
  EXPECT_TRUE(tree.items[1].zonePointers.empty());
}

TEST(ZoneIndex, ChildOffsetWidthFollowsTheFirstPass) {
  // Root box 200 x 200: one-byte coordinates everywhere. A root item of n
  // points is 4 + 2n bytes; so is an item of a child.
  BoundingLevel level = Level(0, 0, 200, 200);
  auto rootPiece = [](int n) { return Zigzag(n, 90, 90, 110, 110); };
  auto nw = [](int n) { return Zigzag(n, 40, 140, 60, 160); };
  auto ne = [](int n) { return Zigzag(n, 140, 140, 160, 160); };
  auto sw = [](int n) { return Zigzag(n, 40, 40, 60, 60); };
  // Second child's first-pass offset: (3 + 12 + root items) + (3 + 12 +
  // first child's items) - 1 = 29 + 126 + 100 = 255.
  ReadTree a = Build(level, {rootPiece(61), nw(48), ne(2)});
  // 255 fits one byte, so slot 1 gets width 1 (0x04).
  EXPECT_EQ(a.masks[0], 0x01 | 0x04);
  // Third child's: (3 + 12 + 102) + (3 + 12 + 100) + (3 + 12 + 10) - 1 = 256.
  ReadTree b = Build(level, {rootPiece(49), nw(48), ne(3), sw(2)});
  // 256 needs two bytes: 2 << 4 for slot 2 is 0x20. This width holds even though the second pass
  // writes a smaller offset.
  EXPECT_EQ(b.masks[0], 0x01 | 0x04 | 0x20);
}

}  // namespace
