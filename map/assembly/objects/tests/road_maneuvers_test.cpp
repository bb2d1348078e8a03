/*
 * Tests AddManeuvers and AddSignposts. These read identifier text, sequence and category lists and
 * a clip step from a road-part chart object, append one entry per usable identifier to the global
 * ManeuverTable or SignpostTable, and count the entries on the graph part. The fixture gives every
 * call the same cell and part end points, so warnings that print them can be matched exactly.
 * CaptureRun collects what each call prints. The last test goes through AddNewElementGraphPart to
 * show that attribute 646 stops both steps for a part.
 */
#include "map/assembly/objects/road_maneuvers.h"

#include "map/assembly/cells/chain_import.h"
#include "platform/tests/capture.h"
#include "map/assembly/objects/tests/roads_fixture.h"

using namespace roadfix;

namespace {

// Every helper passes place_ and part_, so a test reads its results from part_ and the global
// tables, and the printed text comes back as the return value.
class ManeuverTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    // These numbers reappear verbatim in the missing-attribute warning checked in
    // MissingOrUnequalListsAddNothing.
    place_.cellX = 3;
    place_.cellY = 4;
    part_.startX = 11;
    part_.startY = 12;
    part_.endX = 13;
    part_.endY = 14;
  }
  std::string Maneuvers(ChartObject& o) {
    // Only the printed output is returned; any exit code or other outcome field is dropped here.
    return testutil::CaptureRun([&] { AddManeuvers(place_, &o, &part_); }).out;
  }
  std::string Signposts(ChartObject& o) {
    return testutil::CaptureRun([&] { AddSignposts(place_, &o, &part_); }).out;
  }
  RoadPartPlace place_;
  ElementGraphPart part_;
};

// Lists the ids of the global table in insertion order, so a test can compare exactly what was
// stored.
std::vector<std::string> Ids() {
  std::vector<std::string> ids;
  for (const auto& e : ManeuverTable) ids.push_back(e.id);
  return ids;
}

// "M1 M2,M3" splits on both space and comma into three identifiers, paired by position with
// sequences {1,2,3} and categories {4,5,6}. The entry with sequence 2 is skipped with a message,
// so M3 ends at index 1 with sequence 3 and category 6. The clip step 7 and the cell 3/4 are
// copied into each entry.
TEST_F(ManeuverTest, EntriesSkipsAndCounts) {
  ChartObject o = Object(132, kKindLine);
  Text(o, 587, "M1 M2,M3");
  List(o, 588, {1, 2, 3});
  List(o, 589, {4, 5, 6});
  Byte(o, 593, 7);
  EXPECT_EQ(Maneuvers(o), "Sequence number 2 for maneuver will be skipped...\n");
  EXPECT_EQ(part_.numManeuvers, 2);
  ASSERT_EQ(Ids(), (std::vector<std::string>{"M1", "M3"}));
  const ManeuverEntry& e = ManeuverTable[1];
  EXPECT_EQ(e.part, &part_);
  EXPECT_EQ(e.sequence, 3);
  EXPECT_EQ(e.category, 6);
  EXPECT_EQ(e.clipStep, 7);
  EXPECT_EQ(e.cellX, 3);
  EXPECT_EQ(e.cellY, 4);
  EXPECT_EQ(e.one, 1);
}

// "AB.12" stores "AB", so text from '.' on is dropped. Surplus identifiers beyond the single list
// element print the count message. A text with no identifiers adds nothing and stays silent. A
// 60-character id is cut to kManeuverIdLength.
TEST_F(ManeuverTest, IdentifiersAgainstListLength) {
  struct Case {
    const char* ids;
    std::vector<std::string> stored;
    bool surplusMessage;
  } cases[] = {
      {"AB.12", {"AB"}, false},
      {"A,B", {"A"}, true},   // more identifiers than list elements
      {"", {}, false},        // fewer: only what exists is added
      {"A B C D", {"A"}, true},
  };
  std::string longId(60, 'X');
  for (const Case& c : cases) {
    ManeuverTable.clear();
    ChartObject o = Object(132, kKindLine);
    // The empty case is stored as a lone comma, which yields no identifier.
    if (*c.ids) Text(o, 587, c.ids);
    else Text(o, 587, ",");
    List(o, 588, {1});
    List(o, 589, {1});
    Byte(o, 593, 1);
    std::string out = Maneuvers(o);
    EXPECT_EQ(Ids(), c.stored) << c.ids;
    // numManeuvers must track exactly what reached the table in each case.
    EXPECT_EQ(part_.numManeuvers, c.stored.size()) << c.ids;
    EXPECT_EQ(out.find("Number of maneuver identifiers not corresponding to the number of categs present for road "
                       "part.\n") != std::string::npos,
              c.surplusMessage)
        << c.ids;
  }
  ManeuverTable.clear();
  ChartObject o = Object(132, kKindLine);
  Text(o, 587, longId);
  List(o, 588, {1});
  List(o, 589, {1});
  Byte(o, 593, 1);
  Maneuvers(o);
  ASSERT_EQ(ManeuverTable.size(), 1u);
  EXPECT_EQ(ManeuverTable[0].id, std::string(kManeuverIdLength, 'X'));
}

TEST_F(ManeuverTest, MissingOrUnequalListsAddNothing) {
  // Without attribute 593 the warning block prints the cell and both part end points from the
  // fixture.
  ChartObject noClip = Object(132, kKindLine);
  Text(noClip, 587, "A B");
  List(noClip, 588, {1, 3});
  List(noClip, 589, {1, 1});
  EXPECT_EQ(Maneuvers(noClip),
            "\nWarning: Found maneuver without essential attribute. Missing manseq or mancat or clpstp.\n"
            "CellX: 3, CellY: 4\nStartPointX: 11, StartPointY: 12\nEndPointX: 13, EndPointY: 14\n");
  ChartObject unequal = Object(132, kKindLine);
  Text(unequal, 587, "A B");
  // Three sequences against two categories is refused with a message and nothing added.
  List(unequal, 588, {1, 3, 4});
  List(unequal, 589, {1, 1});
  Byte(unequal, 593, 1);
  EXPECT_EQ(Maneuvers(unequal), "manseq and mancat do not have the same number of elements.\n");
  ChartObject badSeq = Object(132, kKindLine);
  Text(badSeq, 587, "A");
  // RawList bypasses the catalogue check, so 12 (outside 1..9) reaches the routine and is rejected
  // there.
  RawList(badSeq, 588, {12});
  List(badSeq, 589, {1});
  Byte(badSeq, 593, 1);
  EXPECT_NE(Maneuvers(badSeq).find("AttrValue not valid for manseq of road part.\n"), std::string::npos);
  // None of the faulty objects above added an entry.
  EXPECT_EQ(part_.numManeuvers, 0);
  EXPECT_TRUE(ManeuverTable.empty());
  ChartObject none = Object(132, kKindLine);
  // An object with no maneuver attributes at all prints nothing.
  EXPECT_EQ(Maneuvers(none), "");
}

TEST_F(ManeuverTest, Signposts) {
  ChartObject o = Object(132, kKindLine);
  // "S1.x,S2 S3" against sequences {2,1}: S1 carries sequence 2 and is skipped, S2 is stored with
  // sequence 1, and S3 has no sequence left, which prints the count message.
  Text(o, 590, "S1.x,S2 S3");
  List(o, 591, {2, 1});
  Byte(o, 593, 5);
  EXPECT_EQ(Signposts(o),
            "Sequence number 2 for signpost will be skipped...\n"
            "Number of signpost identifiers not corresponding to the number of seqnums present for road part.\n");
  EXPECT_EQ(part_.numSignposts, 1);
  ASSERT_EQ(SignpostTable.size(), 1u);
  EXPECT_EQ(SignpostTable[0].id, "S2");
  EXPECT_EQ(SignpostTable[0].sequence, 1);
  EXPECT_EQ(SignpostTable[0].clipStep, 5);
  EXPECT_EQ(SignpostTable[0].part, &part_);

  ChartObject missing = Object(132, kKindLine);
  Text(missing, 590, "S1");
  List(missing, 591, {1});
  // rfind at position 0 is a starts-with test; the rest of the warning (the end points) is not
  // checked.
  EXPECT_EQ(Signposts(missing).rfind("\nWarning: Found signpost without essential attribute. Missing sgnseq.\n"
                                     "CellX: 3, CellY: 4\n",
                                     0),
            0u);
  EXPECT_EQ(part_.numSignposts, 0);
}

// A part with attribute 646 gets neither maneuvers nor signposts.
TEST_F(ManeuverTest, GraphPartWithNoManeuverFlagSkipsBoth) {
  ChainRecord chain;
  CellRoads roads;
  // The bounds, one chain and the cell road list let AddNewElementGraphPart accept the part rather
  // than skip it or end the run.
  place_.maxX = place_.maxY = 100;
  place_.chains = {&chain};
  place_.roads = &roads;
  ChartObject o = Object(132, kKindLine);
  Text(o, 587, "A");
  List(o, 588, {1});
  List(o, 589, {1});
  Byte(o, 593, 1);
  Text(o, 590, "B");
  List(o, 591, {1});
  ElementGraphPart* with = nullptr;
  testutil::CaptureRun([&] { with = AddNewElementGraphPart(9, &o, place_, false, 0); });
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(with->numManeuvers, 1);
  EXPECT_EQ(with->numSignposts, 1);
  // The same object gains attribute 646, so the second part is built from identical data apart
  // from that flag.
  Byte(o, 646, 1);
  ElementGraphPart* without = nullptr;
  testutil::CaptureRun([&] { without = AddNewElementGraphPart(9, &o, place_, false, 0); });
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->flags & kPartNoManeuvers, kPartNoManeuvers);
  EXPECT_EQ(without->numManeuvers + without->numSignposts, 0);
  // Only the first part's maneuver is in the table; the flagged part added none.
  EXPECT_EQ(ManeuverTable.size(), 1u);
}

}  // namespace
