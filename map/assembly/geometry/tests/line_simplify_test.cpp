#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "map/assembly/geometry/line_simplify.h"
#include "platform/exit.h"

namespace {

using XY = std::pair<double, double>;

std::vector<SimplifyRecord> Records(const std::vector<XY>& points) {
  std::vector<SimplifyRecord> r;
  uint8_t flag = 0;
  for (const XY& p : points) r.push_back({flag++, p.first, p.second});
  return r;
}

std::vector<XY> Simplify(const std::vector<XY>& in, double tolerance, int relocate, int iterations) {
  std::vector<SimplifyRecord> r = Records(in);
  int32_t count = static_cast<int32_t>(r.size());
  EXPECT_EQ(SimplifyLine(r.data(), count, tolerance, relocate, iterations), 0);
  std::vector<XY> out;
  for (int i = 0; i < count; ++i) {
    const double x = r[i].x, y = r[i].y;  // packed fields: copy, never bind
    out.emplace_back(x, y);
  }
  return out;
}

TEST(LineSimplify, KeptVertices) {
  struct Case {
    const char* name;
    std::vector<XY> in;
    double tolerance;
    int relocate;
    std::vector<XY> expected;
  } cases[] = {
      {"two vertices", {{0, 0}, {5, 5}}, 1.0, 1, {{0, 0}, {5, 5}}},
      {"one vertex", {{3, 4}}, 1.0, 1, {{3, 4}}},
      {"collinear within tolerance", {{0, 0}, {1, 0.2}, {2, 0}, {3, -0.2}, {4, 0}}, 0.5, 0, {{0, 0}, {4, 0}}},
      {"a corner beyond the tolerance", {{0, 0}, {5, 0.1}, {10, 0}, {10, 10}}, 0.5, 0, {{0, 0}, {10, 0}, {10, 10}}},
      // The chord of a closed line is one point: the opposite corner goes
      // first, and no move of a corner passes, so all five stay in place.
      {"closed rectangle", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 1.0, 1,
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}},
      // Two vertices 3 away on either side of the chord: the first one wins.
      {"equal distances", {{0, 0}, {3, 3}, {6, -3}, {9, 0}}, 1.0, 0, {{0, 0}, {3, 3}, {6, -3}, {9, 0}}},
      {"projection beyond the end measures to the end",
       {{0, 0}, {12, 0}, {10, 0}}, 1.5, 0, {{0, 0}, {12, 0}, {10, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Simplify(c.in, c.tolerance, c.relocate, 10), c.expected) << c.name;
}

TEST(LineSimplify, FlagsTravelWithTheirVertices) {
  std::vector<SimplifyRecord> r = Records({{0, 0}, {5, 0.1}, {10, 0}, {10, 10}});
  int32_t count = 4;
  ASSERT_EQ(SimplifyLine(r.data(), count, 0.5, 0, 10), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(r[0].flag, 0);
  EXPECT_EQ(r[1].flag, 2);
  EXPECT_EQ(r[2].flag, 3);
}

TEST(LineSimplify, RelocationMovesACornerTowardsTheVerticesItReplaces) {
  // A quarter circle: the plain split keeps the middle vertex and then has to
  // split both halves again. Moved outwards by up to the tolerance, the
  // middle vertex serves both halves, so fewer vertices stay.
  std::vector<XY> in;
  for (int i = 0; i <= 40; ++i) {
    const double a = M_PI / 2 * i / 40;
    in.emplace_back(100 - 100 * std::cos(a), 100 * std::sin(a));
  }
  const double tolerance = 6;
  const std::vector<XY> plain = Simplify(in, tolerance, 0, 10);
  const std::vector<XY> moved = Simplify(in, tolerance, 1, 10);
  ASSERT_EQ(plain.size(), 5u);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved.front(), in.front());
  EXPECT_EQ(moved.back(), in.back());
  const XY& p = plain[2];
  const XY& m = moved[1];
  EXPECT_EQ(p, in[20]);
  const double shift = std::hypot(m.first - p.first, m.second - p.second);
  EXPECT_GT(shift, 0.0);
  EXPECT_LE(shift, tolerance + 1e-9);
  // Outwards: farther from the centre of the circle.
  EXPECT_GT(std::hypot(m.first - 100, m.second), 100.0);
  // Every input vertex lies within the tolerance of the new lines.
  auto segDist = [](XY q, XY a, XY b) {
    const double dx = b.first - a.first, dy = b.second - a.second;
    double t = ((q.first - a.first) * dx + (q.second - a.second) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(q.first - a.first - t * dx, q.second - a.second - t * dy);
  };
  for (const XY& q : in)
    EXPECT_LE(std::min(segDist(q, moved[0], m), segDist(q, m, moved[2])), tolerance + 1e-9);
}

TEST(LineSimplify, EmptyLineAndTheSubLineTableLimit) {
  int32_t count = 0;
  EXPECT_EQ(SimplifyLine(nullptr, count, 1.0, 1, 10), 0);
  EXPECT_EQ(count, 0);
  // A convex line whose every vertex is needed takes one stretch per vertex:
  // 32001 vertices overrun the table.
  std::vector<XY> in;
  for (int i = 0; i <= kSubLineLimit; ++i) in.emplace_back(i, double(i) * i);
  std::vector<SimplifyRecord> r = Records(in);
  count = static_cast<int32_t>(r.size());
  int code = -1;
  testing::internal::CaptureStderr();
  {
    plat::ExitTrap trap;
    try {
      SimplifyLine(r.data(), count, 1e-9, 0, 10);
    } catch (const plat::ExitTrapped& e) {
      code = e.code;
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Line buffer is too small. The current size is 32000.\n");
  EXPECT_EQ(code, 1);
  // One vertex fewer needs 31999 stretches and fits.
  r = Records(std::vector<XY>(in.begin(), in.end() - 1));
  count = static_cast<int32_t>(r.size());
  EXPECT_EQ(SimplifyLine(r.data(), count, 1e-9, 0, 10), 0);
  EXPECT_EQ(count, kSubLineLimit);
}

}  // namespace
