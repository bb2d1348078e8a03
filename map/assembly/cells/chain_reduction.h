// Chain point reduction: before an edge is encoded as a chain, its points
// are thinned with the window simplifier and a tolerance per level; the kept
// points land in the reduced chain buffer, which the chain encoder reads.
#pragma once
#include <array>
#include <cstdint>

#include "map/chartdata/chart_model.h"

constexpr int kReducedChainSize = 10000;

// The kept points of the last reduction (six words each, as the edge's).
extern std::array<EntityPoint, kReducedChainSize> ReducedChain;

// Converts a point in chart units into the cell's scale grid (the scale
// units of the cell record); with convert 0 the point is returned as given.
using ScaleUnitConverter = void (*)(int level, const Chart* chart, int16_t x, int16_t y, int16_t& sx, int16_t& sy,
                                    int convert);

// The thinning tolerance of a level (0: the points are copied).
float ChainTolerance(int level);

// Thins the edge's points into ReducedChain and returns how many were kept.
// On level 9 the window measures words 4-5 and the kept points carry their
// scale-grid position in words 4-5; on other levels it measures words 0-1
// and carries words 2-3. Too many points, fewer than two kept or a lost last
// point end the run.
int ReduceChainPoints(const Edge* edge, int level, const Chart* chart, ScaleUnitConverter toScale);

// Exchanges words 0-1 with words 2-3 in every point of the edge, and, when
// alsoBuffer is set, in as many entries of ReducedChain.
void SwapPointPairs(Edge* edge, int alsoBuffer);
