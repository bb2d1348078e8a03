// Chain attributes from the areas next to a contour: before a cell's edges
// are encoded, every depth contour or land elevation edge that a depth or
// elevation area shares is marked with whether the area's lower (edge flag
// 8) or upper (16) bound equals the contour's value, the contour gives up
// that reference, and the cell's depth labels become the node table that
// the chain encoder searches.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "map/chartdata/chart_model.h"

// Contour references one cell can hold (the 5000th ends the run); the node
// table holds as many entries.
constexpr int kMaxContourRefs = 4999;
constexpr int kMaxNodeEntries = 4999;

struct ContourEdge {
  const Edge* edge = nullptr;  // identity only, never dereferenced
  int32_t value = -1;
  uint8_t matched = 0;
};

// The contour edges of the last call, sorted by edge (equal edges in the
// order they were met).
extern std::vector<ContourEdge> DecArray;

// The land elevation per level whose LNDELV references leave the contour
// objects; all 0.
extern std::array<int32_t, 14> LandElevationByLevel;

// Orders contour entries by their edge: -1, 0 or 1.
int CompareEdgeKeys(const ContourEdge& a, const ContourEdge& b);

void DeriveChainAttributes(Chart* chart, int8_t level);

// Deletes every object of the class, starting again at the head of the
// object list after each deletion.
void DeleteObjectsOfClass(Chart* chart, uint16_t classCode);
