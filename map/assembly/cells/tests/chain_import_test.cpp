#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "map/assembly/cells/tests/chain_fixture.h"
#include "map/assembly/cells/chain_encoder.h"
#include "map/assembly/cells/chain_import.h"
#include "platform/tests/capture.h"

namespace {

using namespace chainfix;

// Keeps the point: the fixture's scale-grid words are set by hand.
void Same(int, const Chart*, int16_t x, int16_t y, int16_t& sx, int16_t& sy, int) {
  sx = x;
  sy = y;
}

class ChainImportTest : public ChainChartTest {
 protected:
  void SetUp() override {
    ChainChartTest::SetUp();
    ResetChainImport();
  }
};

std::vector<ChainRecord*> List(ChainRecord* first) {
  std::vector<ChainRecord*> out;
  for (ChainRecord* r = first; r; r = r->next) out.push_back(r);
  return out;
}

// The stream the encoder gives for the points with the widths.
std::vector<uint8_t> Expected(const std::vector<EntityPoint>& pts, const ChainStepWidths& widths) {
  std::vector<uint8_t> buffer(kChainBufferBytes, 0);
  ChainEncodeRequest r;
  r.points = pts.data();
  r.count = static_cast<uint16_t>(pts.size());
  r.pairWord = 2;
  ChainWidths = widths;
  const ChainEncoding e = EncodeChain(r, buffer.data(), kChainBufferBytes);
  ChainWidths = kDefaultChainWidths;
  buffer.resize(e.byteLength);
  return buffer;
}

TEST_F(ChainImportTest, ChartWithoutEdges) {
  EntityPoint* p = AddEntityPoint(P(3, 3));
  NewPointObject(408, p);
  DecPointArray = {{1, 1, 1, 1, 0}};  // the previous cell's table stays
  uint16_t count = 99;
  EXPECT_EQ(ImportQZChain(5, ChartPtr, count, 100, 100, Same), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CountClass(408), 0);
  EXPECT_EQ(DecPointArray.size(), 1u);
}

TEST_F(ChainImportTest, RecordsKindsStreamsAndWidths) {
  // A zigzag of small steps is shorter with the default widths; a two-point
  // chain has the same length in both and keeps the wide widths.
  std::vector<EntityPoint> zig;
  for (int i = 0; i < 12; ++i) zig.push_back(P(static_cast<int16_t>(10 + 3 * i), static_cast<int16_t>(i % 2 ? 10 : 14)));
  Edge* a = MakeEdge({P(1, 1), P(2, 2)});
  Edge* b = new Edge{};
  b->points = zig;
  AddEdge(b);
  uint16_t count = 0;
  std::vector<ChainRecord*> list = List(ImportQZChain(5, ChartPtr, count, 100, 100, Same));
  ASSERT_EQ(count, 2);
  ASSERT_EQ(list.size(), 2u);
  // Records follow the chart's edge list.
  std::vector<Edge*> edges;
  for (Edge* e = ChartPtr->edges; e; e = e->next) edges.push_back(e);
  for (size_t i = 0; i < 2; ++i) {
    ChainRecord* r = list[i];
    const bool two = edges[i] == a;
    EXPECT_EQ(r->kind, two ? 1 : 5);
    EXPECT_EQ(r->length, r->lengthCopy);
    EXPECT_EQ(r->flags, two ? kChainWideSteps : 0);
    EXPECT_EQ(r->border, 0);  // inside the cell, not along its border
    const std::vector<EntityPoint> pts = two ? std::vector<EntityPoint>{P(1, 1), P(2, 2)} : zig;
    const std::vector<uint8_t> expected = Expected(pts, two ? kWideChainWidths : kDefaultChainWidths);
    ASSERT_EQ(r->length, expected.size());
    EXPECT_EQ(std::vector<uint8_t>(r->data, r->data + r->length), expected);
  }
  EXPECT_EQ(ChainStats.chains, 2u);
  EXPECT_EQ(ChainStats.points, 14u);
  EXPECT_EQ(ChainWidths.shortBits, 4);  // the default widths are back
  (void)b;
}

TEST_F(ChainImportTest, FlagsFromTheEdges) {
  Edge* cut = MakeEdge({P(0, 0), P(0, 50)});
  cut->flags = 32;
  Edge* areaSide = MakeEdge({P(0, 50), P(50, 50)});
  Edge* lineSide = MakeEdge({P(50, 50), P(0, 0)});
  MakeObject(132, kKindArea, {{cut, 0}, {areaSide, 1}, {lineSide, 1}});
  MakeObject(35, kKindLine, {{lineSide, 0}});
  uint16_t count = 0;
  std::vector<ChainRecord*> list = List(ImportQZChain(9, ChartPtr, count, 100, 100, Same));
  ASSERT_EQ(list.size(), 3u);
  std::vector<Edge*> edges;
  for (Edge* e = ChartPtr->edges; e; e = e->next) edges.push_back(e);
  for (size_t i = 0; i < 3; ++i) {
    const ChainRecord* r = list[i];
    if (edges[i] == cut) {
      EXPECT_EQ(r->flags & (kChainBorderCut | kChainAreaEdge), kChainBorderCut);
      EXPECT_EQ(r->border, 0);
    } else if (edges[i] == areaSide) {
      EXPECT_EQ(r->flags & (kChainBorderCut | kChainAreaEdge), kChainAreaEdge);
    } else {
      EXPECT_EQ(r->flags & (kChainBorderCut | kChainAreaEdge), 0);  // the line's mark wins
    }
    EXPECT_EQ(edges[i]->flags, 0);
  }
  // On level 9 the first edge of a class-132 object is counted as marked.
  EXPECT_EQ(ChainStats.markedEdges, 1u);
  EXPECT_EQ(ChainStats.markedChains, 1u);
}

TEST_F(ChainImportTest, NodeRequestsFromContours) {
  // A depth contour along a depth area of the same lower bound: edge flags 8
  // and 16, so node marks in mode 2; an uncovered contour edge: mode 0.
  Edge* shared = MakeEdge({P(10, 10), P(12, 12), P(14, 10)});
  Edge* alone = MakeEdge({P(14, 10), P(16, 12), P(18, 10)});
  ChartObject* area = MakeObject(44, kKindArea, {{shared, 0}});
  SetFloat(area, 66, 10);
  SetFloat(area, 67, 20);
  ChartObject* contour = MakeObject(45, kKindLine, {{shared, 0}, {alone, 0}});
  SetFloat(contour, 113, 10);
  EntityPoint* label = AddEntityPoint(EntityPoint{{0, 0, 12, 12, 0, 0}});
  ChartObject* dec = NewPointObject(408, label);
  SetByte(dec, 644, 2);
  SetByte(dec, 597, 7);
  uint16_t count = 0;
  std::vector<ChainRecord*> list = List(ImportQZChain(5, ChartPtr, count, 100, 100, Same));
  ASSERT_EQ(list.size(), 2u);
  std::vector<Edge*> edges;
  for (Edge* e = ChartPtr->edges; e; e = e->next) edges.push_back(e);
  for (size_t i = 0; i < 2; ++i) {
    const uint8_t nodeFlags = list[i]->flags & (kChainNodeMarks | kChainNodeModeHigh);
    EXPECT_EQ(nodeFlags, edges[i] == shared ? (kChainNodeMarks | kChainNodeModeHigh) : kChainNodeMarks);
  }
  // The node at (12, 12) was met once, by the kept stream only.
  ASSERT_EQ(DecPointArray.size(), 1u);
  EXPECT_EQ(DecPointArray[0].visits, 1);
  EXPECT_EQ(DecPointArray[0].value, 5);
  EXPECT_EQ(CountClass(408), 0);
}

}  // namespace
