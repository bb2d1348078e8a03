/*
 * These tests check DeriveChainAttributes on small hand-built charts at level 5. They cover how
 * depth contours and land elevations mark the edges they share with depth or elevation areas,
 * using flags 8 and 16, and which references and objects are dropped. They also check what
 * DecArray records, and how depth-label points become the sorted DecPointArray. Runs that end the
 * process go through CaptureRun, so the exit code and the printed text can be checked.
 */
#include <gtest/gtest.h>

#include <string>

#include "map/assembly/cells/tests/chain_fixture.h"
#include "map/assembly/cells/chain_attributes.h"
#include "map/assembly/cells/chain_encoder.h"
#include "platform/tests/capture.h"

namespace {

using namespace chainfix;

class ChainAttributesTest : public ChainChartTest {};

// Builds a class-45 line that carries its value in attribute 113, VALDCO in the fixture catalogue.
ChartObject* Contour(float value, std::initializer_list<EdgeRef> refs) {
  ChartObject* o = MakeObject(45, kKindLine, refs);
  SetFloat(o, 113, value);
  return o;
}

// Builds a class-44 area with its lower bound in attribute 66 and its upper bound in attribute 67.
ChartObject* DepthArea(float d1, float d2, std::initializer_list<EdgeRef> refs) {
  ChartObject* o = MakeObject(44, kKindArea, refs);
  SetFloat(o, 66, d1);
  SetFloat(o, 67, d2);
  return o;
}

TEST_F(ChainAttributesTest, ContourAlongDepthAreaLowerBound) {
  Edge* shared = MakeEdge({P(0, 0), P(10, 0)});
  Edge* other = MakeEdge({P(10, 0), P(0, 0)});
  DepthArea(10, 20, {{shared, 0}, {other, 0}});
  // 10.7 truncates to 10, which equals the area's lower bound of 10, so the shared edge counts as
  // a match.
  Contour(10.7f, {{shared, 0}});
  DeriveChainAttributes(ChartPtr, 5);
  EXPECT_EQ(shared->flags, 8 | 16);  // 8 from the area, 16 from the contour line
  EXPECT_EQ(other->flags, 0);
  EXPECT_EQ(CountClass(45), 0);  // its only reference went to the area
  ASSERT_EQ(DecArray.size(), 1u);
  // DecArray holds the truncated contour value and one matched reference.
  EXPECT_EQ(DecArray[0].value, 10);
  EXPECT_EQ(DecArray[0].matched, 1);
}

TEST_F(ChainAttributesTest, UpperBoundBackwardsAndMismatch) {
  Edge* up = MakeEdge({P(0, 0), P(10, 0)});
  Edge* back = MakeEdge({P(10, 0), P(10, 10)});
  Edge* differ = MakeEdge({P(10, 10), P(0, 0)});
  // The 30 to 40 area does not match the contour value of 10. The expected result shows that it
  // clears bits 8 and 16 but keeps bit 1.
  differ->flags = 8 | 16 | 1;
  // The area refers to back in the backwards direction, so the area adds no flag to that edge.
  DepthArea(5, 10, {{up, 0}, {back, kRefBackwards}});
  DepthArea(30, 40, {{differ, 0}});
  ChartObject* c = Contour(10, {{up, 0}, {back, 0}, {differ, 0}});
  DeriveChainAttributes(ChartPtr, 5);
  EXPECT_EQ(up->flags, 16);        // DRVAL2 matches
  EXPECT_EQ(back->flags, 16);      // walked backwards: only the contour's 16
  EXPECT_EQ(differ->flags, 1 | 16);  // cleared by the area, 16 again from the contour
  ASSERT_EQ(CountClass(45), 1);
  // Of the contour's three references, only the one to back survives.
  ASSERT_EQ(c->refs.size(), 1u);
  EXPECT_EQ(c->refs[0].edge, back);
}

TEST_F(ChainAttributesTest, ElevationAreasAndLandElevationZero) {
  Edge* a = MakeEdge({P(0, 0), P(10, 0)});
  Edge* b = MakeEdge({P(10, 0), P(10, 10)});
  Edge* c = MakeEdge({P(10, 10), P(0, 10)});
  // A class-410 area with bounds 100 and 200 in attributes 641 and 642, shared by a class-82 line
  // of elevation 100. They behave like a depth area and its contour.
  ChartObject* area = MakeObject(410, kKindArea, {{a, 0}});
  SetFloat(area, 641, 100);
  SetFloat(area, 642, 200);
  ChartObject* line = MakeObject(82, kKindLine, {{a, 0}});
  SetFloat(line, 643, 100);
  // Elevation 0.9 truncates to 0: every reference goes, the object with the last one.
  ChartObject* zero = MakeObject(82, kKindLine, {{b, 0}, {c, 0}});
  SetFloat(zero, 643, 0.9f);
  DeriveChainAttributes(ChartPtr, 5);
  EXPECT_EQ(a->flags, 8 | 16);
  EXPECT_EQ(CountClass(82), 0);
}

TEST_F(ChainAttributesTest, MissingValuesWarnAndCountAsMinusOne) {
  Edge* e = MakeEdge({P(0, 0), P(10, 0)});
  MakeObject(44, kKindArea, {{e, 0}});  // no DRVAL1, no DRVAL2
  MakeObject(45, kKindLine, {{e, 0}});  // no VALDCO
  // The hook collects each warning so its text can be searched below.
  SetMessageHook(chartfix::Record);
  DeriveChainAttributes(ChartPtr, 5);
  EXPECT_EQ(e->flags, 8 | 16);  // -1 equals -1
  std::string all;
  for (const std::string& t : chartfix::Texts()) all += t;
  EXPECT_NE(all.find("/n DEPCNT without VALDCO !/n"), std::string::npos) << all;
  EXPECT_NE(all.find("/n DEPARE without DRVAL1 Attribute\n"), std::string::npos);
}

TEST_F(ChainAttributesTest, DepthLabelsBecomeTheSortedNodeTable) {
  MakeEdge({P(0, 0), P(1, 1)});
  struct Label {
    int16_t x, y;
    int catdec, entacl;  // -1: absent
  };
  // Two labels share the position (50, 7), one lacks catdec, one lacks entacl, and one has entacl
  // 1.
  const Label labels[] = {{50, 7, 2, 17}, {-3, 9, 1, 5}, {50, 2, -1, 3}, {8, 8, 3, 1}, {50, 7, 4, -1}};
  for (const Label& l : labels) {
    EntityPoint* p = AddEntityPoint(EntityPoint{{0, 0, l.x, l.y, 0, 0}});
    ChartObject* o = NewPointObject(408, p);
    if (l.catdec >= 0) SetByte(o, 644, static_cast<uint8_t>(l.catdec));
    if (l.entacl >= 0) SetByte(o, 597, static_cast<uint8_t>(l.entacl));
  }
  const testutil::Outcome out = testutil::CaptureRun([] { DeriveChainAttributes(ChartPtr, 5); });
  EXPECT_FALSE(out.exited());
  EXPECT_NE(out.out.find("\nWARNING: catdec attribute not found in declab object, assign default value !!!\n"),
            std::string::npos);
  EXPECT_NE(out.out.find("\nWARNING: entacl attribute not found in declab object, assign default value 15 !!!\n"),
            std::string::npos);
  ASSERT_EQ(DecPointArray.size(), 4u);  // entacl 1 leaves no entry
  auto key = [](const NodeEntry& n) { return std::vector<int>{n.x, n.y, n.type, n.value, n.visits}; };
  // Entries are sorted by x, then y. A missing catdec gives type 1. Value is not entacl as given:
  // 5 gives 3, 3 gives 1, 17 gives 15, and a missing entacl also ends at 15.
  EXPECT_EQ(key(DecPointArray[0]), (std::vector<int>{-3, 9, 1, 3, 0}));
  EXPECT_EQ(key(DecPointArray[1]), (std::vector<int>{50, 2, 1, 1, 0}));
  EXPECT_EQ(key(DecPointArray[2]), (std::vector<int>{50, 7, 2, 15, 0}));  // same position: kept, in order
  EXPECT_EQ(key(DecPointArray[3]), (std::vector<int>{50, 7, 4, 15, 0}));
  // The label objects leave the chart once they are in the table.
  EXPECT_EQ(CountClass(408), 0);
}

TEST_F(ChainAttributesTest, Limits) {
  // entacl above 17 ends the run.
  EntityPoint* p = AddEntityPoint(EntityPoint{{0, 0, 1, 1, 0, 0}});
  SetByte(NewPointObject(408, p), 597, 18);
  MakeEdge({P(0, 0), P(1, 1)});
  testutil::Outcome o = testutil::CaptureRun([] { DeriveChainAttributes(ChartPtr, 5); });
  // The run ends with exit code 1 and prints the Olac error.
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("Error: \n\nOlac > 17 !!!"), std::string::npos);
  ReleaseChart();
  // 4999 contour references are accepted, the 5000th ends the run.
  for (int n : {4999, 5000}) {
    // Each count gets a fresh chart, because the previous one was released.
    NewChart();
    Edge* e = MakeEdge({P(0, 0), P(1, 1)});
    ChartObject* c = MakeObject(45, kKindLine, {});
    // Giving each reference its own position i keeps all n references on the same edge.
    for (int i = 0; i < n; ++i) InsertEdgeRef(c, {e, 0}, static_cast<uint16_t>(i));
    SetFloat(c, 113, 5);
    o = testutil::CaptureRun([] { DeriveChainAttributes(ChartPtr, 5); });
    EXPECT_EQ(o.exitCode, n == 5000 ? 1 : -1) << n;
    if (n == 5000) { EXPECT_NE(o.out.find("Array DecArray must be increased"), std::string::npos); }
    ReleaseChart();
  }
}

}  // namespace
