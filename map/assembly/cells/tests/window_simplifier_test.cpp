#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "map/assembly/cells/window_simplifier.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

// Reduces a chain as the chain reduction does: feed, take whenever the window
// asks for it, then drain.
Points Reduce(const Points& in, float tolerance) {
  Points out;
  int32_t x, y;
  uint16_t e1, e2;
  StartWindow(in[0].first, in[0].second, 0, 0, tolerance);
  for (size_t i = 1; i < in.size(); ++i) {
    if (AddWindowPoint(in[i].first, in[i].second, uint16_t(i), uint16_t(2 * i)) == 0) {
      TakeWindowPoint(x, y, e1, e2);
      out.emplace_back(x, y);
    }
  }
  while (Window.count > 1) {
    TakeWindowPoint(x, y, e1, e2);
    out.emplace_back(x, y);
  }
  return out;
}

TEST(WindowSimplifier, Distances) {
  EXPECT_FLOAT_EQ(PointDistance(0, 0, 3, 4), 5.0f);
  EXPECT_EQ(PointDistance(7, 7, 7, 7), 0.0f);
  // Far-apart points do not overflow the difference.
  EXPECT_FLOAT_EQ(PointDistance(-2000000000, 0, 2000000000, 0), 4e9f);
  struct Case {
    int32_t ax, ay, bx, by, px, py;
    float expected;
  } cases[] = {
      {0, 0, 100, 0, 50, 30, 30.0f},   // above the middle
      {0, 0, 100, 0, 50, 0, 0.0f},     // on the segment
      {0, 0, 100, 0, 130, 40, 50.0f},  // beyond B: distance to B
      {0, 0, 100, 0, 160, 0, 60.0f},   // on the line beyond B
      {0, 0, 0, 0, 3, 4, 5.0f},        // degenerate segment: distance to A
      {0, 0, 100, 0, 0, 0, 0.0f},      // P on A
      {0, 0, 100, 0, -50, 0, 50.0f},   // on the line behind A: distance to A
      {0, 0, 100, 0, -30, 40, 50.0f},  // behind A, off the line
  };
  for (const Case& c : cases)
    EXPECT_NEAR(SegmentDistance(c.ax, c.ay, c.bx, c.by, c.px, c.py), c.expected, 1e-3f)
        << c.px << "," << c.py;
  EXPECT_EQ(CompareInts(-5, 3), -1);
  EXPECT_EQ(CompareInts(3, 3), 0);
  EXPECT_EQ(CompareInts(INT32_MAX, INT32_MIN), 1);
}

TEST(WindowSimplifier, Reductions) {
  struct Case {
    const char* name;
    Points in;
    float tolerance;
    Points expected;
  } cases[] = {
      {"collinear", {{0, 0}, {5, 0}, {10, 0}}, 1.0f, {{10, 0}}},
      {"two points", {{0, 0}, {7, 9}}, 1.0f, {{7, 9}}},
      {"corner kept", {{0, 0}, {10, 0}, {10, 10}}, 1.0f, {{10, 0}, {10, 10}}},
      {"small wiggle dropped", {{0, 0}, {10, 1}, {20, 0}, {30, -1}, {40, 0}}, 2.0f, {{40, 0}}},
      // A backward spike is measured against its nearer end, not the line.
      {"backward spike", {{100, 0}, {200, 0}, {50, 0}, {300, 0}}, 5.0f, {{200, 0}, {50, 0}, {300, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reduce(c.in, c.tolerance), c.expected) << c.name;
}

TEST(WindowSimplifier, StrictAcceptanceNextToTheAnchor) {
  const float d = SegmentDistance(0, 0, 10, 0, 5, 3);
  ASSERT_GT(d, 2.9f);
  int32_t x, y;
  uint16_t e1, e2;
  // Distance equal to the tolerance: the scan does not stop, but the
  // acceptance is strict, so the middle point is kept.
  StartWindow(0, 0, 0, 0, d);
  AddWindowPoint(5, 3, 11, 12);
  AddWindowPoint(10, 0, 0, 0);
  EXPECT_EQ(TakeWindowPoint(x, y, e1, e2), 2);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(5, 3));
  EXPECT_EQ(e1, 11);
  EXPECT_EQ(e2, 12);
  // A hair more tolerance skips it.
  StartWindow(0, 0, 0, 0, std::nextafter(d, 10.0f));
  AddWindowPoint(5, 3, 0, 0);
  AddWindowPoint(10, 0, 0, 0);
  EXPECT_EQ(TakeWindowPoint(x, y, e1, e2), 1);
  EXPECT_EQ(std::make_pair(x, y), std::make_pair(10, 0));
  // Only the anchor: nothing taken.
  EXPECT_EQ(TakeWindowPoint(x, y, e1, e2), 0);
  EXPECT_EQ(Window.count, 1);
}

TEST(WindowSimplifier, WindowLimits) {
  StartWindow(0, 0, 0, 0, 0.5f);
  for (int i = 1; i <= 12; ++i) EXPECT_EQ(AddWindowPoint(i, 0, 0, 0), 1) << i;
  EXPECT_EQ(AddWindowPoint(13, 0, 0, 0), 0);  // count 14: take first
  EXPECT_EQ(AddWindowPoint(14, 0, 0, 0), 0);  // count 15
  EXPECT_EQ(AddWindowPoint(15, 0, 0, 0), 0);  // dropped
  EXPECT_EQ(Window.count, 15);
  int32_t x, y;
  uint16_t e1, e2;
  EXPECT_EQ(TakeWindowPoint(x, y, e1, e2), 1);
  EXPECT_EQ(x, 14);
}

}  // namespace
