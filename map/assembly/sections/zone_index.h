// The zone index: a level's bounding pieces placed in a quadtree over the
// level's box, each piece's outline stored relative to its node in as few
// bytes as the node allows, with the cells each outer piece meets; written
// depth first with self-relative child offsets.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "map/assembly/sections/bounding_polygons.h"

struct ZoneIndexItem {
  uint32_t encodedSize = 0;
  uint32_t dataSize = 0;
  uint16_t pointCount = 0;
  std::vector<uint8_t> data;
  std::vector<uint32_t> NodePtr;  // offsets of the cells the piece meets
};

struct ZoneIndexNode {
  uint8_t presence = 0;
  uint8_t childMask = 0;  // bits 2q, 2q+1: width of child q's offset field
  ZoneIndexNode* parent = nullptr;
  std::array<std::unique_ptr<ZoneIndexNode>, 4> children;
  std::array<uint32_t, 4> childOffsets{};
  std::vector<ZoneIndexItem> items;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t Size() const;
};

// The tree of one level.
struct ZoneIndex {
  const BoundingLevel* level = nullptr;
  std::unique_ptr<ZoneIndexNode> root;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t total = 0;
};

// Coordinate width in bytes for a node's integer box.
int CoordinateWidth(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

void InitZoneIndex(ZoneIndex& index, const BoundingLevel& level);
void BuildZoneIndex(ZoneIndex& index, WrkBoundaries& boundaries);
// Writes the tree at the stream's position; returns the bytes written.
uint32_t WriteZoneIndex(ZoneIndex& index, FILE* file);
// The tree as bytes (what WriteZoneIndex writes).
std::vector<uint8_t> ZoneIndexBytes(const ZoneIndex& index);
void SetZonePointers(const ZoneIndex& index, const BoundaryRecord& piece, ZoneIndexItem& item);
