#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/assembly/cells/chain_reduction.h"
#include "platform/tests/capture.h"

namespace {

// Stands in for the scale-grid conversion: halves a point, or returns it as
// given with convert 0.
void Halve(int, const Chart*, int16_t x, int16_t y, int16_t& sx, int16_t& sy, int convert) {
  sx = convert ? static_cast<int16_t>(x / 2) : x;
  sy = convert ? static_cast<int16_t>(y / 2) : y;
}

Edge MakeEdge(const std::vector<std::vector<int16_t>>& words) {
  Edge e;
  for (const auto& w : words) {
    EntityPoint p{};
    for (size_t k = 0; k < w.size(); ++k) p.w[k] = w[k];
    e.points.push_back(p);
  }
  return e;
}

std::vector<int16_t> Words(const EntityPoint& p) { return std::vector<int16_t>(p.w, p.w + 6); }

// The call pattern of the chain import on levels other than 9.
int ReduceSwapped(Edge& e, int level) {
  SwapPointPairs(&e, 0);
  const int n = ReduceChainPoints(&e, level, nullptr, Halve);
  SwapPointPairs(&e, 1);
  return n;
}

TEST(ChainReduction, TwoPointsAndSinglePointAreCopied) {
  for (int level : {1, 5, 9, 12}) {
    ReducedChain.fill(EntityPoint{{9, 9, 9, 9, 9, 9}});
    Edge e = MakeEdge({{1, 2, 3, 4, 40, 60}, {5, 6, 7, 8, 10, 20}});
    ASSERT_EQ(ReduceChainPoints(&e, level, nullptr, Halve), 2);
    EXPECT_EQ(Words(ReducedChain[0]), (std::vector<int16_t>{1, 2, 3, 4, 20, 30}));
    EXPECT_EQ(Words(ReducedChain[1]), (std::vector<int16_t>{5, 6, 7, 8, 5, 10}));
  }
  Edge one = MakeEdge({{1, 2, 3, 4, 40, 60}});
  EXPECT_EQ(ReduceChainPoints(&one, 5, nullptr, Halve), 1);
  EXPECT_EQ(Words(ReducedChain[0]), (std::vector<int16_t>{1, 2, 3, 4, 20, 30}));
  // Levels without a tolerance of their own copy every point.
  Edge three = MakeEdge({{0, 0, 0, 0}, {5, 5, 5, 5}, {10, 10, 10, 10}});
  EXPECT_EQ(ReduceChainPoints(&three, 12, nullptr, Halve), 3);
  EXPECT_EQ(ChainTolerance(12), 0.0f);
  EXPECT_EQ(ChainTolerance(9), 2.0f);
}

TEST(ChainReduction, OtherLevelsMeasureTheScalePairAndKeepWordsInPlace) {
  // Chart units (words 0-1) zigzag; the scale pair (words 2-3) is collinear,
  // so the thinning, measured on words 2-3, keeps only the ends.
  Edge e = MakeEdge({{100, 0, 0, 0}, {0, 900, 5, 5}, {300, 3, 10, 10}});
  ASSERT_EQ(ReduceSwapped(e, 5), 2);
  EXPECT_EQ(Words(ReducedChain[0]).at(0), 100);
  EXPECT_EQ(Words(ReducedChain[0]).at(2), 0);
  EXPECT_EQ(Words(ReducedChain[1]), (std::vector<int16_t>{300, 3, 10, 10, 0, 0}));
  EXPECT_EQ(Words(e.points[1]), (std::vector<int16_t>{0, 900, 5, 5, 0, 0}));  // the edge is swapped back
  // A bend larger than the tolerance stays.
  Edge bend = MakeEdge({{0, 0, 0, 0}, {0, 0, 5, 3}, {0, 0, 10, 0}});
  EXPECT_EQ(ReduceSwapped(bend, 5), 3);
  EXPECT_EQ(ReducedChain[1].w[2], 5);
  EXPECT_EQ(ReducedChain[1].w[3], 3);
}

TEST(ChainReduction, Level9MeasuresWordsFourAndFive) {
  // Words 0-3 are scrambled; words 4-5 run straight, so only the ends stay.
  Edge e = MakeEdge({{7, -3, 0, 0, 0, 0}, {99, 1, 4, 4, 8, 8}, {-50, 2, 8, 8, 16, 16}});
  ASSERT_EQ(ReduceChainPoints(&e, 9, nullptr, Halve), 2);
  EXPECT_EQ(ReducedChain[0].w[4], 0);
  EXPECT_EQ(ReducedChain[1].w[0], 16);
  EXPECT_EQ(ReducedChain[1].w[4], 8);
  EXPECT_EQ(ReducedChain[1].w[5], 8);
  EXPECT_EQ(ReducedChain[1].w[2], 0);  // no word of an earlier chain is left behind
}

TEST(ChainReduction, Faults) {
  struct Case {
    Edge edge;
    int level;
    std::string message;
  };
  std::vector<Case> cases;
  Edge big;
  big.points.assign(10001, EntityPoint{});
  cases.push_back({big, 5, "\nERROR: too many point in chain to smooth\n"});
  // Level 9: the last kept point's scale position (words 4-5 halved: 8, 8)
  // lies more than 2 above the edge's own last scale position (words 2-3).
  cases.push_back({MakeEdge({{0, 0, 0, 0, 0, 0}, {0, 0, 4, 1, 8, 8}, {0, 0, 8, 5, 16, 16}}), 9,
                   "\nERROR: smooth removed the last point\nerror_pixel_value is : 9\n"});
  for (Case& c : cases) {
    const testutil::Outcome o = testutil::CaptureRun([&] { ReduceChainPoints(&c.edge, c.level, nullptr, Halve); });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out.find(c.message), 0u) << o.out;
  }
  // Within 2 units it passes.
  Edge near = MakeEdge({{0, 0, 0, 0, 0, 0}, {0, 0, 4, 6, 8, 8}, {0, 0, 8, 6, 16, 16}});
  EXPECT_EQ(ReduceChainPoints(&near, 9, nullptr, Halve), 2);
}

TEST(ChainReduction, LongEdgeThroughTheWindow) {
  // A sine-like line of 500 points: the ends survive and the kept points
  // come in order.
  std::vector<std::vector<int16_t>> w;
  for (int i = 0; i < 500; ++i) {
    const int16_t y = static_cast<int16_t>((i / 7) % 2 ? i % 7 : 7 - i % 7);
    w.push_back({static_cast<int16_t>(i), y, static_cast<int16_t>(i), y});
  }
  Edge e = MakeEdge(w);
  const int n = ReduceSwapped(e, 5);
  ASSERT_GT(n, 2);
  ASSERT_LT(n, 500);
  EXPECT_EQ(ReducedChain[0].w[0], 0);
  EXPECT_EQ(ReducedChain[n - 1].w[0], 499);
  for (int i = 1; i < n; ++i) EXPECT_LT(ReducedChain[i - 1].w[2], ReducedChain[i].w[2]);
}

}  // namespace
