/*
 * Tests that the POI subcategory patch sets attribute 666 on class 384 points from their category
 * (attribute 573) and name (attribute 80), leaves other classes untouched, and ends the run with
 * exit code 1 and a message when a class 384 point has no category.
 */
#include "map/assembly/objects/poi_subcat_patch.h"

#include "platform/tests/capture.h"
#include "map/assembly/objects/tests/roads_fixture.h"

using namespace roadfix;

namespace {

class PoiPatchTest : public RoadTest {};

// The table shows that the name must match a brand of that category as a whole name, in any letter
// case; a longer name, a name under another category or no name sets nothing, and a value already
// present is kept.
TEST_F(PoiPatchTest, BrandSubCategoryByCategoryAndName) {
  struct Case {
    uint8_t category;
    const char* name;  // nullptr: no name
    uint8_t before;    // 0: no attribute 666
    uint8_t expected;  // 0: none
  } cases[] = {
      {13, "Shell", 0, 25},
      {13, "sHeLl", 0, 25},
      {13, "Shell Express", 0, 0},
      {13, nullptr, 0, 0},
      {13, "Shell", 7, 7},
      {13, "total", 0, 28},
      {13, "agip", 0, 1},
      {3, "Mercedes-Benz", 0, 16},
      {3, "mercedes-benz", 0, 16},
      {3, "CITRO\xCBN", 0, 5},
      {3, "citro\xEBn", 0, 5},
      {3, "bmw motorcycles", 0, 3},
      {3, "volvo", 0, 30},
      {3, "Shell", 0, 0},
      {5, "Shell", 0, 0},
      {13, "SHELLSHELLSHELLSHELLSHELL", 0, 0},
  };
  for (const Case& c : cases) {
    ChartObject o = Object(384, kKindPoint);
    Byte(o, 573, c.category);
    if (c.name) Text(o, 80, c.name);
    if (c.before) Byte(o, 666, c.before);
    ApplyPoiSubcatPatch(&o);
    uint8_t subcat = 0;
    EXPECT_EQ(GetAttr(&o, 666, &subcat, 1), c.expected) << int(c.category) << " " << (c.name ? c.name : "-");
  }
}

TEST_F(PoiPatchTest, OtherClassesAreLeftAlone) {
  ChartObject o = Object(385, kKindPoint);
  Text(o, 80, "Shell");  // no category: not a POI of class 384, so no stop either
  // Running under CaptureRun lets the test check that no stop of the run happened.
  auto outcome = testutil::CaptureRun([&] { ApplyPoiSubcatPatch(&o); });
  EXPECT_FALSE(outcome.exited());
  EXPECT_EQ(FindAttr(&o, 666), nullptr);
}

// A POI without its category stops the run as a failure (exit code 1),
// not as a success.
TEST_F(PoiPatchTest, MissingCategoryEndsTheRunWithFailure) {
  ChartObject o = Object(384, kKindPoint);
  Text(o, 80, "Shell");
  auto outcome = testutil::CaptureRun([&] { ApplyPoiSubcatPatch(&o); });
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.out.rfind("Applying patch to add subcat to _tapoi: catpoi not present!!!", 0), 0u);
}

}  // namespace
