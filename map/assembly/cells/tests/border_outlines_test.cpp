#include <gtest/gtest.h>

#include <vector>

#include "map/assembly/cells/tests/chain_fixture.h"
#include "map/assembly/cells/border_outlines.h"

namespace {

using namespace chainfix;

constexpr int16_t W = 100, A = 80;
constexpr int kKind0 = 1, kKind1 = 5;  // levels of kind 0 and kind 1

class BorderOutlinesTest : public ChainChartTest {};

EntityPoint Q(int16_t x, int16_t y, int16_t u, int16_t v) { return EntityPoint{{x, y, u, v, 7, 7}}; }
std::vector<int16_t> W4(const EntityPoint& p) { return {p.w[0], p.w[1], p.w[2], p.w[3]}; }

TEST_F(BorderOutlinesTest, Classes) {
  struct Case {
    std::vector<EntityPoint> pts;
    uint8_t flags;
    int level;
    int expected;
  };
  const Case cases[] = {
      {{P(10, 10), P(20, 20)}, 0, kKind0, kBorderNone},
      {{P(0, 10), P(20, 20)}, 0, kKind0, kBorderLeaves},
      {{P(0, 10), P(20, 20)}, kRefBackwards, kKind0, kBorderReaches},
      {{P(20, 20), P(100, 10)}, 0, kKind0, kBorderReaches},
      {{P(0, 10), P(50, 40), P(0, 10)}, 0, kKind0, kBorderClosed},
      {{P(0, 10), P(0, 0), P(50, 0)}, 0, kKind0, kBorderAlong},
      {{P(0, 10), P(0, 0), P(0, 10)}, 0, kKind0, kBorderAlong},  // closed, but along the border
      {{P(0, 10), P(50, 80)}, 0, kKind0, kBorderBothEnds},
      // A diagonal across the corner: ends on the border, midpoint inside.
      {{P(0, 10), P(10, 0)}, 0, kKind0, kBorderBothEnds},
      {{P(0, 10), P(0, 10)}, 0, kKind0, kBorderDot},
      // Words 0-1 of 4 and 5 compare equal after rounding to even numbers on kind-1 levels.
      {{Q(4, 4, 0, 10), Q(5, 5, 0, 10)}, 0, kKind1, kBorderDot},
      {{Q(4, 4, 0, 10), Q(5, 5, 0, 10)}, 0, kKind0, kBorderAlong},
      {{Q(4, 4, 0, 10), Q(9, 9, 30, 30), Q(5, 5, 0, 10)}, 0, kKind1, kBorderClosed},
      {{Q(4, 4, 0, 10), Q(9, 9, 30, 30), Q(5, 5, 0, 10)}, 0, kKind0, kBorderBothEnds},
      {{}, 0, kKind0, kBorderNone},
  };
  for (const Case& c : cases) {
    Edge e;
    e.points = c.pts;
    EntityPoint s, end;
    EXPECT_EQ(ClassifyBorderEdge(c.flags, &e, W, A, c.level, s, end), c.expected) << &c - cases;
    if (!c.pts.empty()) {
      EXPECT_EQ(s.w[2], (c.flags & kRefBackwards ? c.pts.back() : c.pts.front()).w[2]);
      EXPECT_EQ(e.points.front().w[0], c.pts.front().w[0]);  // the edge itself is not rounded
    }
  }
}

TEST_F(BorderOutlinesTest, CutsPerSide) {
  struct Case {
    EntityPoint p;        // where the ring reaches the border
    EntityPoint back;     // point 0 of the cut edge that ends at P
    EntityPoint forward;  // point 1 of the cut edge after it
  };
  const Case cases[] = {
      {Q(500, 600, 0, 40), Q(500, 599, 0, 39), Q(500, 601, 0, 41)},      // west
      {Q(500, 600, 30, 0), Q(501, 600, 31, 0), Q(499, 600, 29, 0)},      // south
      {Q(500, 600, W, 40), Q(500, 601, W, 41), Q(500, 599, W, 39)},      // east
      {Q(500, 600, 30, A), Q(499, 600, 29, A), Q(501, 600, 31, A)},      // north
  };
  for (const Case& c : cases) {
    ReleaseChart();
    NewChart();
    // The reference ending at P runs along the border; so does the next.
    Edge* in = MakeEdge({Q(1, 1, c.p.w[2] == 0 || c.p.w[2] == W ? c.p.w[2] : 50, c.p.w[3] == 0 || c.p.w[3] == A ? c.p.w[3] : 20),
                         c.p});
    Edge* out = MakeEdge({c.p, in->points[0]});
    ChartObject* o = MakeObject(44, kKindArea, {{in, 0}, {out, 0}});
    EntityPoint s, e;
    ASSERT_EQ(ClassifyBorderEdge(0, in, W, A, kKind0, s, e), kBorderAlong);
    CutBorderRun(o, c.p, W, A, kKind0);
    ASSERT_EQ(in->points.size(), 2u);
    EXPECT_EQ(W4(in->points[1]), W4(c.p));
    EXPECT_EQ(W4(in->points[0]), W4(c.back));
    EXPECT_EQ(in->flags, kEdgeBorderCut);
    EXPECT_EQ(o->refs[0].flags, kRefBorderCut);
    EXPECT_EQ(o->refs[1].flags, 0);  // two handled references: P is passed once
  }
}

TEST_F(BorderOutlinesTest, GuardKeepsTheCornerUnmarked) {
  // West side at pv = 0: the cut keeps two points with point 1 = P, but
  // moves nothing and marks nothing.
  Edge* in = MakeEdge({Q(5, 5, 0, 30), Q(7, 7, 0, 10), Q(9, 9, 0, 0)});
  Edge* rest = MakeEdge({Q(9, 9, 0, 0), Q(20, 20, 50, 50), Q(5, 5, 0, 30)});
  ChartObject* o = MakeObject(44, kKindArea, {{in, 0}, {rest, 0}});
  CutBorderRun(o, Q(9, 9, 0, 0), W, A, kKind0);
  ASSERT_EQ(in->points.size(), 2u);
  EXPECT_EQ(W4(in->points[1]), W4(Q(9, 9, 0, 0)));
  EXPECT_EQ(W4(in->points[0]), W4(Q(9, 5, 0, 30)));  // only the fixed words 0 and 2 written
  EXPECT_EQ(in->points[0].w[4], 7);  // words 4-5 are never written
  EXPECT_EQ(in->flags, 0);
  EXPECT_EQ(o->refs[0].flags, 0);
  EXPECT_EQ(rest->points.size(), 3u);
}

TEST_F(BorderOutlinesTest, InnerRingsMoveOffTheBorder) {
  Edge* outer = MakeEdge({P(20, 20), P(60, 20), P(60, 60), P(20, 20)});
  Edge* hole = MakeEdge({Q(10, 10, 0, 0), Q(30, 30, 30, 30), Q(40, 40, W, A)});
  Edge* dot = MakeEdge({Q(3, 3, 0, 5)});
  ChartObject* o = MakeObject(44, kKindArea, {{outer, 0}, {hole, kRefInnerStart}, {dot, kRefInnerStart}});
  PullInnerRingsOffBorder(o, W, A);
  EXPECT_EQ(W4(hole->points[0]), W4(Q(12, 12, 2, 2)));
  EXPECT_EQ(W4(hole->points[1]), W4(Q(30, 30, 30, 30)));
  EXPECT_EQ(W4(hole->points[2]), W4(Q(38, 38, W - 2, A - 2)));
  EXPECT_EQ(W4(dot->points[0]), W4(Q(5, 3, 2, 5)));  // a one-point edge moves once
  EXPECT_EQ(W4(outer->points[0]), W4(P(20, 20)));
}

TEST_F(BorderOutlinesTest, PassOverTheChart) {
  // Nothing to do: no area, or an area away from the border.
  Edge* line = MakeEdge({P(0, 10), P(0, 0), P(50, 0)});
  MakeObject(45, kKindLine, {{line, 0}});
  Edge* inside = MakeEdge({P(20, 20), P(60, 20), P(60, 60), P(20, 20)});
  MakeObject(44, kKindArea, {{inside, 0}});
  BuildChainGraph(kKind0, ChartPtr, W, A);
  EXPECT_EQ(line->points.size(), 3u);
  EXPECT_EQ(inside->points.size(), 4u);
  EXPECT_EQ(line->flags | inside->flags, 0);

  // A ring along the west side that leaves the border at (0, 40) and comes
  // back to the same point: the border runs on either side of it are cut
  // to one-unit stubs next to it and marked.
  ReleaseChart();
  NewChart();
  Edge* along0 = MakeEdge({P(0, 70), P(0, 55), P(0, 40)});  // class 4
  Edge* leave = MakeEdge({P(0, 40), P(50, 40)});            // class 1
  Edge* reach = MakeEdge({P(50, 40), P(30, 50), P(0, 40)}); // class 2, back at (0, 40)
  Edge* along1 = MakeEdge({P(0, 40), P(0, 10)});            // class 4
  Edge* close = MakeEdge({P(0, 10), P(60, 60), P(0, 70)});  // class 5
  ChartObject* o = MakeObject(44, kKindArea, {{along0, 0}, {leave, 0}, {reach, 0}, {along1, 0}, {close, 0}});
  BuildChainGraph(kKind0, ChartPtr, W, A);
  ASSERT_EQ(along0->points.size(), 2u);
  EXPECT_EQ(W4(along0->points[0]), W4(P(0, 39)));
  EXPECT_EQ(W4(along0->points[1]), W4(P(0, 40)));
  ASSERT_EQ(along1->points.size(), 2u);
  EXPECT_EQ(W4(along1->points[0]), W4(P(0, 40)));
  EXPECT_EQ(W4(along1->points[1]), W4(P(0, 41)));
  EXPECT_EQ(along0->flags, kEdgeBorderCut);
  EXPECT_EQ(along1->flags, kEdgeBorderCut);
  std::vector<uint8_t> refFlags;
  for (const EdgeRef& r : o->refs) refFlags.push_back(r.flags);
  EXPECT_EQ(refFlags, (std::vector<uint8_t>{kRefBorderCut, 0, 0, kRefBorderCut, 0}));
  EXPECT_EQ(leave->points.size() + reach->points.size() + close->points.size(), 8u);
}

}  // namespace
