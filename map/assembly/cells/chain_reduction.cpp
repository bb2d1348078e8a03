/*
 * Thins an edge's points into the shared ReducedChain buffer before chain encoding.
 * ReduceChainPoints copies the points when the tolerance is 0 or there are at most two of them.
 * Otherwise it starts the window simplifier with the first point and adds the rest one by one,
 * taking a point out whenever the window returns 0, then drains the window. Each call overwrites
 * the buffer from index 0 and returns how many points it kept. SwapPointPairs exchanges coordinate
 * pairs in an edge and, optionally, in the matching buffer entries.
 */
#include "map/assembly/cells/chain_reduction.h"

#include <cstdio>
#include <utility>

#include "map/core/fatal.h"
#include "map/assembly/cells/window_simplifier.h"

std::array<EntityPoint, kReducedChainSize> ReducedChain;

namespace {

constexpr float kTolerances[11] = {0.3f, 1.5f, 1.5f, 0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 2.0f, 0.5f};
constexpr int kScaleLevel = 9;

// Writes the scale-grid position of (x, y) into words 4-5 of p; sx and sy start as x and y, so
// they keep the input wherever the converter leaves them unwritten.
void ToScale(ScaleUnitConverter toScale, int level, const Chart* chart, EntityPoint& p, int16_t x, int16_t y) {
  int16_t sx = x, sy = y;
  toScale(level, chart, x, y, sx, sy, 1);
  p.w[4] = sx;
  p.w[5] = sy;
}

[[noreturn]] void LastPointLost() {
  std::printf("\nERROR: smooth removed the last point\n");
  FatalExit();
}

}  // namespace

// Levels outside 0-10 give 0, which makes ReduceChainPoints copy instead of thin; level 9, for
// example, gives 2.0.
float ChainTolerance(int level) { return level >= 0 && level < 11 ? kTolerances[level] : 0.0f; }

int ReduceChainPoints(const Edge* edge, int level, const Chart* chart, ScaleUnitConverter toScale) {
  const int n = static_cast<int>(edge->points.size());
  // The buffer holds kReducedChainSize entries, so a longer edge cannot be copied into it.
  if (n > kReducedChainSize) {
    std::printf("\nERROR: too many point in chain to smooth\n");
    FatalExit();
  }
  const float tolerance = ChainTolerance(level);
  const std::vector<EntityPoint>& pts = edge->points;
  // A single point is copied like two, so the encoder never reads an
  // earlier chain's entry.
  if (tolerance == 0.0f || n <= 2) {
    for (int i = 0; i < n; ++i) {
      ReducedChain[i] = pts[i];
      ToScale(toScale, level, chart, ReducedChain[i], pts[i].w[4], pts[i].w[5]);
    }
    return n;
  }
  const bool scaleLevel = level == kScaleLevel;
  // Window coordinates and extras: words 4-5 twice on level 9, else words 0-1 and 2-3.
  const int coord = scaleLevel ? 4 : 0;
  const int extra = scaleLevel ? 4 : 2;
  auto add = [&](const EntityPoint& p) {
    return AddWindowPoint(p.w[coord], p.w[coord + 1], static_cast<uint16_t>(p.w[extra]),
                          static_cast<uint16_t>(p.w[extra + 1]));
  };
  int kept = 0;
  // Every entry starts cleared, so no word of an earlier chain stays behind.
  auto take = [&](bool dropRepeats) {
    int32_t x, y;
    uint16_t e1, e2;
    // TakeWindowPoint returns 0 once the window has no point left, which ends the drain loop
    // below.
    const int left = TakeWindowPoint(x, y, e1, e2);
    if (left == 0) return false;
    EntityPoint p{};
    p.w[0] = static_cast<int16_t>(x);
    p.w[1] = static_cast<int16_t>(y);
    if (scaleLevel) {
      ToScale(toScale, level, chart, p, static_cast<int16_t>(e1), static_cast<int16_t>(e2));
      // On level 9, for edges with flags 16, a point on the same scale position as the previous
      // kept point is skipped, but true is still returned so draining goes on.
      if (dropRepeats && edge->flags == 16 && kept > 0 && p.w[4] == ReducedChain[kept - 1].w[4] &&
          p.w[5] == ReducedChain[kept - 1].w[5])
        return true;
    } else {
      p.w[2] = static_cast<int16_t>(e1);
      p.w[3] = static_cast<int16_t>(e2);
    }
    ReducedChain[kept++] = p;
    return true;
  };

  const EntityPoint& p0 = pts[0];
  StartWindow(p0.w[coord], p0.w[coord + 1], static_cast<uint16_t>(p0.w[extra]), static_cast<uint16_t>(p0.w[extra + 1]),
              tolerance);
  EntityPoint first{};
  if (scaleLevel) {
    first.w[0] = p0.w[4];  // the window coordinates, as for every later kept point
    first.w[1] = p0.w[5];
    ToScale(toScale, level, chart, first, p0.w[4], p0.w[5]);
  } else {
    for (int k = 0; k < 4; ++k) first.w[k] = p0.w[k];
  }
  ReducedChain[kept++] = first;
  // When AddWindowPoint returns 0, one point is taken out at once, without dropping repeats.
  for (int i = 1; i < n; ++i)
    if (add(pts[i]) == 0) take(false);
  while (take(true)) {
  }
  if (kept < 2) {
    std::printf("\nERROR: num of points<2\n");
    FatalExit();
  }
  const EntityPoint& last = pts[n - 1];
  const EntityPoint& keptLast = ReducedChain[kept - 1];
  if (!scaleLevel) {
    if (keptLast.w[0] != last.w[0] || keptLast.w[1] != last.w[1]) LastPointLost();
  } else if ((keptLast.w[4] != last.w[2] || keptLast.w[5] != last.w[3]) && keptLast.w[5] - last.w[3] > 2) {
    std::printf("\nERROR: smooth removed the last point\n");
    std::printf("error_pixel_value is : %d\n", level);
    FatalExit();
  }
  return kept;
}

void SwapPointPairs(Edge* edge, int alsoBuffer) {
  const size_t n = edge->points.size();
  for (size_t i = 0; i < n; ++i) {
    EntityPoint& p = edge->points[i];
    std::swap(p.w[0], p.w[2]);
    std::swap(p.w[1], p.w[3]);
    // Buffer entries are indexed like the edge's points, and the size guard keeps i within the
    // buffer when the edge is longer.
    if (alsoBuffer && i < ReducedChain.size()) {
      std::swap(ReducedChain[i].w[0], ReducedChain[i].w[2]);
      std::swap(ReducedChain[i].w[1], ReducedChain[i].w[3]);
    }
  }
}
