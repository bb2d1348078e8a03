/*
 * Builds the byte form of one level's quadtree zone index. Each boundary piece is clamped into the
 * level box, placed in the deepest quarter that wholly holds it, and stored relative to that
 * node's corner; outer pieces also list the file offsets of the cells their outline meets.
 * InitZoneIndex must come before BuildZoneIndex, which sizes the tree in two passes: the first
 * fixes each child offset field's width from a padded bound, the second computes the exact offsets
 * and index.total. ZoneIndexBytes writes nodes depth-first, children in quarter order, so each
 * child offset counts from its field to its subtree's start.
 */
#include "map/assembly/sections/zone_index.h"

#include <cstdio>
#include <string>

#include "map/core/fatal.h"

namespace {

// Returns the byte width of a slot's offset field; 0 means the slot has no child.
int ChildWidth(const ZoneIndexNode& node, int slot) { return (node.childMask >> (2 * slot)) & 3; }

// Writes the low width bytes, lowest first; higher bits are dropped.
void PutLittle(std::vector<uint8_t>& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The piece's box over its vertices, each vertex first clamped into the
// level's box.
void ClampAndBox(const ZoneIndex& index, BoundaryRecord& piece) {
  bool first = true;
  for (BoundaryPoint& p : piece.points) {
    if (p.kind != 0) continue;
    if (p.x < index.x0) p.x = static_cast<int32_t>(index.x0);
    if (p.x > index.x1) p.x = static_cast<int32_t>(index.x1);
    if (p.y < index.y0) p.y = static_cast<int32_t>(index.y0);
    if (p.y > index.y1) p.y = static_cast<int32_t>(index.y1);
    if (first) {
      piece.minX = piece.maxX = p.x;
      piece.minY = piece.maxY = p.y;
      first = false;
    } else {
      if (p.x < piece.minX) piece.minX = p.x;
      if (p.x > piece.maxX) piece.maxX = p.x;
      if (p.y < piece.minY) piece.minY = p.y;
      if (p.y > piece.maxY) piece.maxY = p.y;
    }
  }
}

// Descends from the root while the piece lies wholly inside one quarter.
// A quarter narrower than one metre is not entered: a piece of no extent
// would otherwise descend without end.
ZoneIndexNode* PlacePiece(ZoneIndex& index, const BoundaryRecord& piece) {
  ZoneIndexNode* node = index.root.get();
  double x0 = index.x0, y0 = index.y0, x1 = index.x1, y1 = index.y1;
  for (;;) {
    double xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    const double quarters[4][4] = {{x0, ym, xm, y1}, {xm, ym, x1, y1}, {x0, y0, xm, ym}, {xm, y0, x1, ym}};
    int slot = -1;
    for (int q = 0; q < 4; ++q) {
      const double* b = quarters[q];
      if (b[2] - b[0] < 1.0 || b[3] - b[1] < 1.0) continue;
      if (piece.minX >= b[0] && piece.maxX <= b[2] && piece.minY >= b[1] && piece.maxY <= b[3]) {
        slot = q;
        break;
      }
    }
    if (slot < 0) break;
    if (!node->children[slot]) {
      node->children[slot] = std::make_unique<ZoneIndexNode>();
      node->children[slot]->parent = node;
      // Creating a child sets both bits of its slot.
      node->presence |= static_cast<uint8_t>(3 << (2 * slot));
    }
    node = node->children[slot].get();
    x0 = quarters[slot][0], y0 = quarters[slot][1], x1 = quarters[slot][2], y1 = quarters[slot][3];
  }
  // The node's box as truncated ints. For example, a root of 0..601 splits at 300.5, and its west
  // quarters record 300. CoordinateWidth and the relative points use these values.
  node->x0 = static_cast<int32_t>(x0);
  node->y0 = static_cast<int32_t>(y0);
  node->x1 = static_cast<int32_t>(x1);
  node->y1 = static_cast<int32_t>(y1);
  return node;
}

void AddItem(const ZoneIndex& index, ZoneIndexNode& node, BoundaryRecord& piece) {
  // Capped because the node's item count is written in 2 bytes.
  if (node.items.size() >= 65535)
    FatalError("zone index: more than 65535 bounding pieces in one node\n");
  ZoneIndexItem item;
  item.pointCount = piece.Count();
  // Runs before the points are made relative, because the cell boxes are in absolute coordinates.
  if (!piece.hole) SetZonePointers(index, piece, item);
  int w = CoordinateWidth(node.x0, node.y0, node.x1, node.y1);
  // Relative to the node's corner, in 64 bits: the difference of two
  // 32-bit values may not fit 32 signed bits (it is stored modulo 2^32).
  for (BoundaryPoint& p : piece.points) {
    if (p.kind != 0) continue;
    p.x = static_cast<int32_t>(int64_t{p.x} - node.x0);
    p.y = static_cast<int32_t>(int64_t{p.y} - node.y0);
  }
  for (const BoundaryPoint& p : piece.points) {
    int32_t x = p.x, y = p.y;
    if (p.kind == 0 && x == 0 && y == 0) x = 1;  // never read as a separator
    // Stored modulo 2^32 in w bytes, so a 4-byte relative value above 2^31 reads back exactly as
    // unsigned.
    PutLittle(item.data, static_cast<uint32_t>(x), w);
    PutLittle(item.data, static_cast<uint32_t>(y), w);
  }
  item.dataSize = static_cast<uint32_t>(item.data.size());
  // The sizes of what is written: a piece without points writes no count.
  item.encodedSize = 2 + 4 * static_cast<uint32_t>(item.NodePtr.size());
  // For example, a 3-point hole with w = 1 takes 2 + 0 + 2 + 6 = 10 bytes.
  if (item.pointCount != 0) item.encodedSize += 2 + item.dataSize;
  node.items.push_back(std::move(item));
}

// Adds 12 bytes per node, room for four 3-byte offset fields, because Size() does not yet count
// this node's fields (childMask is still 0). The resulting offset is never below the exact one, so
// the width chosen fits. The -1 skips the mask byte.
void FirstPass(ZoneIndexNode& node, uint32_t& total) {
  uint32_t start = total;
  total += node.Size() + 12;
  for (int q = 0; q < 4; ++q) {
    if (!node.children[q]) continue;
    uint32_t offset = total - start - 1;
    int width = offset < 256 ? 1 : offset < 65536 ? 2 : 3;
    node.childMask = static_cast<uint8_t>(node.childMask | (width << (2 * q)));
    FirstPass(*node.children[q], total);
  }
}

// Sizes are exact now that childMask is set. before sums the widths of this node's earlier fields.
// With a single 1-byte child, its field sits at start + 1 and the child at start + Size(), so the
// offset is Size() - 1.
void SecondPass(ZoneIndexNode& node, uint32_t& total) {
  uint32_t start = total;
  total += node.Size();
  uint32_t before = 0;
  for (int q = 0; q < 4; ++q) {
    if (!node.children[q]) continue;
    uint32_t offset = total - start - 1 - before;
    // The field's width was fixed from the larger first-pass offset.
    if (offset >= (1u << (8 * ChildWidth(node, q))))
      FatalError("zone index: a child offset does not fit its field\n");
    node.childOffsets[q] = offset;
    before += ChildWidth(node, q);
    SecondPass(*node.children[q], total);
  }
}

// Writes in the same order SecondPass counts, so the offsets land on their nodes.
void WriteNode(const ZoneIndexNode& node, std::vector<uint8_t>& out) {
  out.push_back(node.childMask);
  for (int q = 0; q < 4; ++q)
    if (node.children[q]) PutLittle(out, node.childOffsets[q], ChildWidth(node, q));
  PutLittle(out, node.items.size(), 2);
  for (const ZoneIndexItem& item : node.items) {
    if (item.pointCount != 0) {
      PutLittle(out, item.pointCount, 2);
      out.insert(out.end(), item.data.begin(), item.data.end());
    }
    PutLittle(out, item.NodePtr.size(), 2);
    for (uint32_t p : item.NodePtr) PutLittle(out, p, 4);
  }
  for (int q = 0; q < 4; ++q)
    if (node.children[q]) WriteNode(*node.children[q], out);
}

}  // namespace

// Counts the mask byte, the 2-byte item count, the offset fields and the items, but not the
// children.
uint32_t ZoneIndexNode::Size() const {
  uint32_t size = 1 + 2;
  for (int q = 0; q < 4; ++q) size += (childMask >> (2 * q)) & 3;
  for (const ZoneIndexItem& item : items) size += item.encodedSize;
  return size;
}

// Uses the wider side, in 64 bits: 255 needs 1 byte, 256 needs 2, and a 600 x 400 box needs 2.
int CoordinateWidth(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int64_t w = static_cast<int64_t>(x1) - x0, h = static_cast<int64_t>(y1) - y0;
  int64_t m = w > h ? w : h;
  if (m < 256) return 1;
  if (m < 65536) return 2;
  if (m < 16777216) return 3;
  return 4;
}

void InitZoneIndex(ZoneIndex& index, const BoundingLevel& level) {
  // Keeps a pointer to level for the cell lookups, so the level must outlive the index.
  index.level = &level;
  index.root = std::make_unique<ZoneIndexNode>();
  index.x0 = level.west;
  index.y0 = level.south;
  index.x1 = level.east;
  index.y1 = level.north;
  index.total = 0;
}

// Each piece is clamped and made relative in place, so after the build the table holds the index's
// relative coordinates.
void BuildZoneIndex(ZoneIndex& index, WrkBoundaries& boundaries) {
  for (BoundaryRecord& piece : boundaries.records) {
    ClampAndBox(index, piece);
    ZoneIndexNode* node = PlacePiece(index, piece);
    AddItem(index, *node, piece);
  }
  uint32_t total = 0;
  FirstPass(*index.root, total);
  total = 0;
  SecondPass(*index.root, total);
  index.total = total;
}

std::vector<uint8_t> ZoneIndexBytes(const ZoneIndex& index) {
  std::vector<uint8_t> out;
  WriteNode(*index.root, out);
  return out;
}

// Returns the number of bytes written, which equals index.total after BuildZoneIndex.
uint32_t WriteZoneIndex(ZoneIndex& index, FILE* file) {
  std::vector<uint8_t> bytes = ZoneIndexBytes(index);
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())
    FatalError("zone index: the bounding section could not be written\n");
  return static_cast<uint32_t>(bytes.size());
}

// Builds an outline from the piece's vertices and intersects it with each cell's rectangle. Every
// cell whose intersection has any contour adds its file offset, in cell order.
void SetZonePointers(const ZoneIndex& index, const BoundaryRecord& piece, ZoneIndexItem& item) {
  GpcPolygon outline;
  GpcContour contour;
  for (const BoundaryPoint& p : piece.points)
    if (p.kind == 0) contour.vertices.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  AddContour(outline, contour, 0);
  item.NodePtr.clear();
  item.NodePtr.reserve(index.level->cells.size());
  for (const BoundingCell& cell : index.level->cells) {
    GpcPolygon rect, result;
    GpcContour r;
    r.vertices = {{double(cell.west), double(cell.south)},
                  {double(cell.west), double(cell.north)},
                  {double(cell.east), double(cell.north)},
                  {double(cell.east), double(cell.south)}};
    AddContour(rect, r, 0);
    ClipPolygon(GpcIntersection, outline, rect, result);
    if (result.Count() > 0) item.NodePtr.push_back(cell.fileOffset);
  }
  // Capped because the pointer count is written in 2 bytes.
  if (item.NodePtr.size() > 65535) FatalError("zone index: a bounding piece meets more than 65535 cells\n");
  item.NodePtr.shrink_to_fit();
}
