#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "map/assembly/geometry/polygon_clipper.h"
#include "platform/exit.h"
#include "platform/tests/test_util.h"

namespace {

using XY = std::pair<double, double>;

GpcContour Contour(const std::vector<XY>& points) {
  GpcContour c;
  for (const XY& p : points) c.vertices.push_back({p.first, p.second});
  return c;
}

GpcPolygon Polygon(const std::vector<std::vector<XY>>& contours, std::vector<int> holes = {}) {
  GpcPolygon p;
  for (size_t i = 0; i < contours.size(); ++i) AddContour(p, Contour(contours[i]), i < holes.size() ? holes[i] : 0);
  return p;
}

GpcPolygon Rect(double x0, double y0, double x1, double y1) {
  return Polygon({{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}});
}

double ContourArea(const GpcContour& c) {
  double a = 0;
  const size_t n = c.vertices.size();
  for (size_t i = 0; i < n; ++i) {
    const GpcVertex& p = c.vertices[i];
    const GpcVertex& q = c.vertices[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return std::fabs(a) / 2;
}

// Area of a result by its hole flags: outer contours less holes.
double FlaggedArea(const GpcPolygon& p) {
  double a = 0;
  for (int i = 0; i < p.Count(); ++i) a += p.holes[i] ? -ContourArea(p.contours[i]) : ContourArea(p.contours[i]);
  return a;
}

std::vector<XY> SortedVertices(const GpcContour& c) {
  std::vector<XY> v;
  for (const GpcVertex& p : c.vertices) v.emplace_back(p.x, p.y);
  std::sort(v.begin(), v.end());
  return v;
}

GpcPolygon Clip(GpcOperation op, GpcPolygon a, GpcPolygon b) {
  GpcPolygon r;
  ClipPolygon(op, a, b, r);
  EXPECT_EQ(r.holes.size(), r.contours.size());
  return r;
}

TEST(PolygonClipper, RectangleAgainstRectangle) {
  struct Case {
    const char* name;
    GpcPolygon clip;
    int contours;
    std::vector<XY> vertices;  // of the one contour, sorted
  } cases[] = {
      {"overlap", Rect(5, 5, 20, 20), 1, {{5, 5}, {5, 10}, {10, 5}, {10, 10}}},
      {"inside", Rect(2, 3, 4, 6), 1, {{2, 3}, {2, 6}, {4, 3}, {4, 6}}},
      {"disjoint", Rect(30, 30, 40, 40), 0, {}},
      {"touching along an edge", Rect(10, 0, 20, 10), 0, {}},
      {"touching at a corner", Rect(10, 10, 20, 20), 0, {}},
      {"empty clip", GpcPolygon{}, 0, {}},
  };
  for (Case& c : cases) {
    const GpcPolygon r = Clip(GpcIntersection, Rect(0, 0, 10, 10), c.clip);
    ASSERT_EQ(r.Count(), c.contours) << c.name;
    if (c.contours == 1) {
      EXPECT_EQ(SortedVertices(r.contours[0]), c.vertices) << c.name;
      EXPECT_EQ(r.holes[0], 0) << c.name;
    }
  }
}

TEST(PolygonClipper, TrivialAndDegenerateInputs) {
  // An empty subject gives nothing for intersection and difference; union
  // and exclusive-or with an empty polygon give the other polygon's cleaned
  // outline: the extra vertex inside the horizontal bottom edge goes.
  const GpcPolygon square = Polygon({{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}});
  for (GpcOperation op : {GpcIntersection, GpcDifference}) EXPECT_EQ(Clip(op, GpcPolygon{}, square).Count(), 0);
  EXPECT_EQ(Clip(GpcIntersection, square, GpcPolygon{}).Count(), 0);
  EXPECT_EQ(Clip(GpcUnion, GpcPolygon{}, GpcPolygon{}).Count(), 0);
  for (GpcOperation op : {GpcUnion, GpcExclusiveOr, GpcDifference}) {
    const GpcPolygon r = Clip(op, square, GpcPolygon{});
    ASSERT_EQ(r.Count(), 1) << op;
    EXPECT_EQ(SortedVertices(r.contours[0]), (std::vector<XY>{{0, 0}, {0, 10}, {10, 0}, {10, 10}})) << op;
  }
  // Contours of fewer than three distinct vertices contribute nothing.
  const GpcPolygon thin = Polygon({{{0, 0}, {8, 8}}, {{1, 1}, {9, 1}, {1, 1}}, {{2, 2}}});
  EXPECT_EQ(Clip(GpcUnion, thin, GpcPolygon{}).Count(), 0);
  EXPECT_EQ(Clip(GpcIntersection, thin, Rect(-5, -5, 20, 20)).Count(), 0);
  // A clip contour far from every subject contour does not disturb a
  // difference, and a subject contour far from the clip stays whole in it.
  const GpcPolygon two = Polygon({{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{100, 100}, {104, 100}, {104, 104}, {100, 104}}});
  const GpcPolygon diff = Clip(GpcDifference, two, Polygon({{{2, 2}, {6, 2}, {6, 6}, {2, 6}}, {{50, 50}, {51, 50}, {51, 51}}}));
  EXPECT_DOUBLE_EQ(FlaggedArea(diff), 12 + 16);
  EXPECT_DOUBLE_EQ(FlaggedArea(Clip(GpcIntersection, two, Rect(1, 1, 102, 102))), 9 + 4);
}

TEST(PolygonClipper, UnionWithItselfMergesOverlappingContours) {
  // Two overlapping squares in one polygon count by parity: their overlap
  // is outside. United with the same polygon the area stays that of the
  // parity region, and the square hole in the middle comes out flagged.
  const GpcPolygon ring = Polygon({{{0, 0}, {30, 0}, {30, 30}, {0, 30}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}, {0, 1});
  GpcPolygon a = ring;
  ClipPolygon(GpcUnion, a, a, a);  // the result may be the inputs themselves
  ASSERT_EQ(a.Count(), 2);
  EXPECT_EQ(a.holes[0] + a.holes[1], 1);
  EXPECT_DOUBLE_EQ(FlaggedArea(a), 900 - 100);
  const int holeIndex = a.holes[0] ? 0 : 1;
  EXPECT_EQ(SortedVertices(a.contours[holeIndex]), (std::vector<XY>{{10, 10}, {10, 20}, {20, 10}, {20, 20}}));

  const GpcPolygon overlapping = Polygon({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{5, 5}, {15, 5}, {15, 15}, {5, 15}}});
  const GpcPolygon u = Clip(GpcUnion, overlapping, overlapping);
  EXPECT_DOUBLE_EQ(FlaggedArea(u), 100 + 100 - 2 * 25);
  EXPECT_EQ(u.Count(), 2);  // two L shapes meeting at corners
}

TEST(PolygonClipper, InPlaceIntersectionCutsSeparatePieces) {
  // A U shape cut by a rectangle across its two arms: one contour per arm.
  GpcPolygon u = Polygon({{{0, 0}, {30, 0}, {30, 30}, {20, 30}, {20, 10}, {10, 10}, {10, 30}, {0, 30}}});
  GpcPolygon band = Rect(-5, 15, 35, 25);
  ClipPolygon(GpcIntersection, u, band, u);
  ASSERT_EQ(u.Count(), 2);
  std::vector<std::vector<XY>> pieces = {SortedVertices(u.contours[0]), SortedVertices(u.contours[1])};
  std::sort(pieces.begin(), pieces.end());
  EXPECT_EQ(pieces[0], (std::vector<XY>{{0, 15}, {0, 25}, {10, 15}, {10, 25}}));
  EXPECT_EQ(pieces[1], (std::vector<XY>{{20, 15}, {20, 25}, {30, 15}, {30, 25}}));
  EXPECT_EQ(u.holes, (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(band.Count(), 1);  // the clip record is left alone

  // A polygon with a hole cut by a rectangle holding the hole whole.
  GpcPolygon framed = Polygon({{{0, 0}, {40, 0}, {40, 40}, {0, 40}}, {{10, 10}, {20, 10}, {20, 20}, {10, 20}}}, {0, 1});
  GpcPolygon window = Rect(5, 5, 25, 25);
  ClipPolygon(GpcIntersection, framed, window, window);
  ASSERT_EQ(window.Count(), 2);
  EXPECT_EQ(window.holes[0] + window.holes[1], 1);
  EXPECT_DOUBLE_EQ(FlaggedArea(window), 400 - 100);
}

TEST(PolygonClipper, EdgesWithinTheToleranceAreOne) {
  // Exclusive-or of two rectangles whose left edges lie one double step
  // apart: the edges coincide and cancel, leaving the right-hand strip. A
  // wider gap leaves a sliver as a second contour.
  const double step = 2.220446049250313e-16;
  ASSERT_EQ(std::nextafter(1.0, 2.0) - 1.0, step);
  EXPECT_EQ(Clip(GpcExclusiveOr, Rect(1, 0, 3, 2), Rect(1 + step, 0, 4, 2)).Count(), 1);
  EXPECT_EQ(Clip(GpcExclusiveOr, Rect(1, 0, 3, 2), Rect(1 + 1e-9, 0, 4, 2)).Count(), 2);
}

// The part of a convex polygon inside a convex triangle (Sutherland and
// Hodgman, one half-plane per side), for the expected areas below.
std::vector<XY> ConvexCut(std::vector<XY> poly, const std::vector<XY>& triangle) {
  const double orientation = (triangle[1].first - triangle[0].first) * (triangle[2].second - triangle[0].second) -
                             (triangle[2].first - triangle[0].first) * (triangle[1].second - triangle[0].second);
  for (size_t k = 0; k < 3 && !poly.empty(); ++k) {
    const XY a = triangle[k], b = triangle[(k + 1) % 3];
    auto side = [&](const XY& p) {
      return ((b.first - a.first) * (p.second - a.second) - (b.second - a.second) * (p.first - a.first)) * orientation;
    };
    std::vector<XY> kept;
    for (size_t i = 0; i < poly.size(); ++i) {
      const XY p = poly[i], q = poly[(i + 1) % poly.size()];
      const double sp = side(p), sq = side(q);
      if (sp >= 0) kept.push_back(p);
      if ((sp >= 0) != (sq >= 0)) {
        const double t = sp / (sp - sq);
        kept.push_back({p.first + t * (q.first - p.first), p.second + t * (q.second - p.second)});
      }
    }
    poly = kept;
  }
  return poly;
}

TEST(PolygonClipper, EdgeThroughTheCrossingOfTheOtherPolygon) {
  // A triangle one of whose edges passes exactly through the point where
  // the other polygon, a crossed quadrilateral, crosses itself. The three
  // crossings there come out of the crossing table in an order that would
  // swap edges that are not neighbours; they must be taken neighbour by
  // neighbour. The crossed quadrilateral is its two lobes, each a triangle.
  struct Case {
    std::vector<XY> triangle;
    std::vector<XY> crossed;
    std::vector<std::vector<XY>> lobes;
  };
  const XY x1{56.0 / 11, 36.0 / 11}, x2{2, 5.0 / 3};
  const Case cases[] = {
      // Its second and fourth sides cross at x1, on the triangle's side from
      // (4, 6) to (6, 1).
      {{{3, 2}, {4, 6}, {6, 1}}, {{1, 0}, {6, 6}, {4, 0}, {6, 4}}, {{{1, 0}, {6, 6}, x1}, {x1, {4, 0}, {6, 4}}}},
      // Its first and third sides cross at x2, on the side from (0, 5) to
      // (3, 0).
      {{{6, 6}, {0, 5}, {3, 0}}, {{0, 1}, {6, 3}, {0, 2}, {6, 1}}, {{x2, {6, 3}, {0, 2}}, {x2, {6, 1}, {0, 1}}}},
  };
  for (const Case& c : cases) {
    const GpcPolygon triangle = Polygon({c.triangle});
    const GpcPolygon crossed = Polygon({c.crossed});
    double lobeArea = 0, common = 0;
    for (const std::vector<XY>& lobe : c.lobes) {
      lobeArea += ContourArea(Contour(lobe));
      common += ContourArea(Contour(ConvexCut(c.triangle, lobe)));
    }
    const double triangleArea = ContourArea(Contour(c.triangle));
    ASSERT_GT(common, 0.5);
    const std::pair<GpcOperation, double> expected[] = {
        {GpcIntersection, common},
        {GpcDifference, triangleArea - common},
        {GpcUnion, triangleArea + lobeArea - common},
        {GpcExclusiveOr, triangleArea + lobeArea - 2 * common},
    };
    for (auto [op, area] : expected) EXPECT_NEAR(FlaggedArea(Clip(op, triangle, crossed)), area, 1e-9) << op;
    // The other way round, the difference takes the triangle out of the lobes.
    EXPECT_NEAR(FlaggedArea(Clip(GpcDifference, crossed, triangle)), lobeArea - common, 1e-9);
  }
}

TEST(PolygonClipper, ReadPolygonAndContours) {
  testutil::TempDir dir;
  struct Case {
    const char* name;
    const char* text;
    int holes;
    std::vector<int> counts;
    std::vector<int32_t> flags;
    bool whole;
  } cases[] = {
      {"with hole flags", "2\n4 0\n0 0 10 0\n10 10 0 10\n3\t1 1.5 1\n2 1 1.5 2\n", 1, {4, 3}, {0, 1}, true},
      {"five vertices over several lines", "1\n5\n 3  4\n1 2 3 4\n5 6 7 8\n", 0, {5}, {0}, true},
      {"no flags read", "2\n3\n0 0 1 0 1 1\n3\n5 5 6 5 6 6\n", 0, {3, 3}, {0, 0}, true},
      {"short file", "2\n3 0\n0 0 1 0\n", 1, {2}, {0}, false},
      {"second contour missing", "2\n1 0\n0 0\n", 1, {1}, {0}, false},
      {"negative count", "-3\n", 1, {}, {}, true},
      {"empty file", "", 1, {}, {}, false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/poly.txt";
    testutil::WriteAll(path, c.text);
    std::FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr);
    GpcPolygon p = Rect(0, 0, 1, 1);  // old contents are replaced
    EXPECT_EQ(ReadPolygon(f, c.holes, p), c.whole) << c.name;
    std::fclose(f);
    std::vector<int> counts;
    for (const GpcContour& k : p.contours) counts.push_back(k.Count());
    EXPECT_EQ(counts, c.counts) << c.name;
    EXPECT_EQ(p.holes, c.flags) << c.name;
  }
  const std::string path = dir.path() + "/poly.txt";
  testutil::WriteAll(path, "1\n3 1\n-1.25 2.5\n3e2 4\n5 -6\n");
  std::FILE* f = std::fopen(path.c_str(), "r");
  GpcPolygon p;
  EXPECT_TRUE(ReadPolygon(f, 1, p));
  std::fclose(f);
  ASSERT_EQ(p.Count(), 1);
  EXPECT_EQ(SortedVertices(p.contours[0]), (std::vector<XY>{{-1.25, 2.5}, {5, -6}, {300, 4}}));

  // AddContour copies; FreePolygon empties.
  GpcContour c = Contour({{0, 0}, {1, 0}, {1, 1}});
  GpcPolygon q;
  AddContour(q, c, 1);
  c.vertices[0].x = 99;
  EXPECT_EQ(q.contours[0].vertices[0].x, 0);
  EXPECT_EQ(q.holes, std::vector<int32_t>{1});
  FreePolygon(q);
  EXPECT_EQ(q.Count(), 0);
  EXPECT_TRUE(q.holes.empty());
}

// The run ends as a failure (exit code 1), not with the 0 of a finished run.
TEST(PolygonClipper, AllocationFailurePrintsItsStageAndEndsWithCodeOne) {
  int code = -1;
  testing::internal::CaptureStderr();
  {
    plat::ExitTrap trap;
    try {
      GpcAllocFailure("vertex creation", 48);
    } catch (const plat::ExitTrapped& e) {
      code = e.code;
    }
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "gpc malloc failure: vertex creation, 48\n");
  EXPECT_EQ(code, 1);
}

}  // namespace
