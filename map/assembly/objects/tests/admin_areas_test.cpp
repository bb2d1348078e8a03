/*
 * Tests how "staten" texts split at '@' into state, region and municipality, with default names
 * and a limited number of error messages for bad texts. They build class-132 road lines and check
 * that CollectAdminAreas turns their area lists and place texts into upper-case, cut tree entries.
 * They also check the repeat cache, the counters and the state-first ordering of
 * CompareAdminAreas.
 */
#include "map/assembly/objects/admin_areas.h"

#include "platform/tests/capture.h"
#include "map/assembly/objects/tests/roads_fixture.h"

using namespace roadfix;

namespace {

class AdminAreaTest : public RoadTest {};

// Text after the second '@' goes whole into the municipality. The no-'@' case expects the
// default-value line printed twice.
TEST_F(AdminAreaTest, SplitStatenTexts) {
  struct Case {
    const char* text;
    const char* state;
    const char* region;
    const char* municipality;
    const char* message;
  } cases[] = {
      {"S@R@M", "S", "R", "M", ""},
      {"S@R@M@X", "S", "R", "M@X", ""},
      {"@@", "", "", "", ""},
      {"", "UNK_STATE", "UNK_REGION", "UNK_MUN",
       "\n!!!State is null!!!\nAssigned default value to state,region and municipality.\n"},
      {"SRM", "UNK_STATE", "UNK_REGION", "UNK_MUN",
       "\n!!!No @ found in staten!!!Please Check!!!\nAssigned default value to state,region and municipality.\n"
       "Assigned default value to state,region and municipality.\n"},
      {"S@R", "UNK_STATE", "UNK_REGION", "UNK_MUN",
       "\n!!!Only one @ found in staten!!!Please Check!!!\nAssigned default value to state,region and "
       "municipality.\n"},
  };
  for (const Case& c : cases) {
    std::string s, r, m;
    auto out = testutil::CaptureRun([&] { SplitStaten(c.text, s, r, m); });
    EXPECT_EQ(s, c.state) << c.text;
    EXPECT_EQ(r, c.region) << c.text;
    EXPECT_EQ(m, c.municipality) << c.text;
    EXPECT_EQ(out.out, c.message) << c.text;
  }
}

// The first nine bad texts lack an '@' and the tenth is empty. So the message limit is counted
// over both kinds, and the eleventh call still assigns the defaults silently.
TEST_F(AdminAreaTest, BadStatenMessagesStopAfterTen) {
  std::string s, r, m;
  for (int i = 1; i <= 9; ++i) testutil::CaptureRun([&] { SplitStaten("x", s, r, m); });
  auto tenth = testutil::CaptureRun([&] { SplitStaten("", s, r, m); });
  EXPECT_NE(tenth.out.find("!!!State is null!!!"), std::string::npos);
  EXPECT_NE(tenth.out.find("Message For this error will not be given anymore!!!\n"
                           "But it could be that it will happen again!!!\n"
                           "Default value will be assigned but no message will be shown!!!\n"),
            std::string::npos);
  auto eleventh = testutil::CaptureRun([&] { SplitStaten("", s, r, m); });
  EXPECT_EQ(eleventh.out, "");
  EXPECT_EQ(s, "UNK_STATE");
}

// A class-132 line with staten (650), area list (653) and places (665); nullptr leaves that
// attribute out.
ChartObject Road(const char* staten, const char* list, const char* places = nullptr) {
  ChartObject o = Object(132, kKindLine);
  if (staten) Text(o, 650, staten);
  if (list) Text(o, 653, list);
  if (places) Text(o, 665, places);
  return o;
}

// One "state/name/region/municipality" string per tree entry, in tree order.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const AdminArea& a : AdminAreas.tree) names.push_back(a.state + "/" + a.name + "/" + a.region + "/" + a.municipality);
  return names;
}

// Names are upper-cased. The '+' and '-' markers, and '@' or blanks in places, separate names, and
// each name is cut to ten characters. The twelve-letter case is only checked afterwards, through
// the tree size.
TEST_F(AdminAreaTest, AreaListMarkersAndPlaces) {
  struct Case {
    const char* list;
    const char* places;
    std::vector<std::string> names;
  } cases[] = {
      {"Rome", nullptr, {"LAZIO/ROME/RM/ROMA"}},
      {"+ Left side - Right side", nullptr, {"LAZIO/LEFT SIDE/RM/ROMA", "LAZIO/RIGHT SIDE/RM/ROMA"}},
      {"- Right only", nullptr, {"LAZIO/RIGHT ONLY/RM/ROMA"}},
      {nullptr, "+ Alpha @ - Beta Gamma", {"LAZIO/ALPHA/RM/ROMA", "LAZIO/BETA/RM/ROMA", "LAZIO/GAMMA/RM/ROMA"}},
      {nullptr, "Verylongplacename", {"LAZIO/VERYLONGPL/RM/ROMA"}},
      {nullptr, "a b c d e f g h i j k l", {}},
  };
  for (const Case& c : cases) {
    ResetAdminAreas();
    ChartObject o = Road("Lazio@Rm@Roma", c.list, c.places);
    EXPECT_TRUE(CollectAdminAreas(&o, 5)) << (c.list ? c.list : c.places);
    if (!c.names.empty()) { EXPECT_EQ(Names(), c.names); }
  }
  // The tree was reset for each case, so these ten entries come from the twelve single letters.
  EXPECT_EQ(AdminAreas.tree.size(), 10u);  // at most ten places
  ChartObject nothing = Road("A@B@C", nullptr);
  EXPECT_FALSE(CollectAdminAreas(&nothing, 1));
  ChartObject other = Object(385, kKindPoint);
  EXPECT_FALSE(CollectAdminAreas(&other, 1));
}

// The entry for A keeps index 1 from its first collection, while roadParts counts all six calls.
TEST_F(AdminAreaTest, TreeCacheAndRepeats) {
  ChartObject a = Road("S@R@M", "A"), b = Road("S@R@M", "B"), c = Road("S@R@M", "C");
  ChartObject aLower = Road("s@r@m", "a");
  CollectAdminAreas(&a, 1);
  CollectAdminAreas(&aLower, 2);  // the same area in another letter case: a cache hit
  EXPECT_EQ(AdminAreas.tree.size(), 1u);
  CollectAdminAreas(&b, 3);
  CollectAdminAreas(&a, 4);  // still cached
  CollectAdminAreas(&c, 5);
  CollectAdminAreas(&a, 6);  // left the cache: met again in the tree
  EXPECT_EQ(AdminAreas.tree.size(), 3u);
  EXPECT_EQ(AdminAreas.repeats, 1u);
  EXPECT_EQ(AdminAreas.tree.begin()->dbIndex, 1u);
  EXPECT_EQ(AdminAreas.roadParts, 6u);

  // The state orders first; an empty state sorts before any other.
  AdminArea x, y;
  x.state = "";
  x.name = "Z";
  y.state = "A";
  y.name = "A";
  // The state is compared before the name, so x sorts low despite its name "Z".
  EXPECT_LT(CompareAdminAreas(x, y), 0);
  x.state = "b";
  EXPECT_GT(CompareAdminAreas(x, y), 0);
}

// Each text is cut to its field size less one, yet longNames gains only one entry although both
// texts were cut.
TEST_F(AdminAreaTest, LongTextsAreCutToTheirFields) {
  std::string name(80, 'n'), state(500, 's');
  ChartObject o = Road((state + "@r@m").c_str(), name.c_str());
  CollectAdminAreas(&o, 1);
  ASSERT_EQ(AdminAreas.tree.size(), 1u);
  EXPECT_EQ(AdminAreas.tree.begin()->name.size(), kAdminNameField - 1);
  EXPECT_EQ(AdminAreas.tree.begin()->state.size(), kAdminStateField - 1);
  EXPECT_EQ(AdminAreas.longNames.size(), 1u);
}

}  // namespace
