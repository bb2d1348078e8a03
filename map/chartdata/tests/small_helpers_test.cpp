// Folded comparison, the bounding rectangle buffer and the library string
// lists.
#include "map/chartdata/small_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(FoldedCompare, FoldsAccentsAndOrdersByTheCollationTable) {
  struct Case {
    std::string a, b;
    int result;
  } cases[] = {
      {"\xC9", "E", 0},           // E acute is E
      {"caf\xE9", "cafe", 0},     // e acute is e
      {"\xD7", "x", -1},          // the multiplication sign is no letter
      {"1", "!", 1},              // digits after punctuation
      {"A", "a", -1},             // upper before lower
      {"a", "B", -1},             // then the next letter
      {",", " ", -1},             // the comma weighs least
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"", "a", -1},
      {"\x01", " ", -1},          // control bytes keep their own value
      {"Zurich", "\xDC" "ber", 1},
      {"\xFF", "y", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FoldedCompare(c.a, c.b), c.result) << c.a << " / " << c.b;
}

TEST(FoldedCompare, WeightsOfEveryPrintableByteAreATotalOrderAfterFolding) {
  // Sorting with the comparison is stable under swapping: a < b iff b > a.
  for (int a = 32; a < 256; ++a)
    for (int b = 32; b < 256; ++b) {
      std::string sa(1, static_cast<char>(a)), sb(1, static_cast<char>(b));
      EXPECT_EQ(FoldedCompare(sa, sb), -FoldedCompare(sb, sa));
    }
  EXPECT_EQ(CollationWeight(0x2C), 0x20);
  EXPECT_EQ(CollationWeight(0x7F), 0xBF);
  EXPECT_EQ(CollationWeight(0xF8), 0x35);
  EXPECT_EQ(FoldedBaseLetter(0xD8), 'O');
  EXPECT_EQ(FoldedBaseLetter(0xF7), 0xF7);
  EXPECT_EQ(FoldedBaseLetter(0xDF), 'S');
}

TEST(BoundPoints, KeepsEveryRectangleClosedAndGrowsByBlocks) {
  InitBoundPoints();
  EXPECT_EQ(BoundPoints().size(), 0u);
  EXPECT_GE(BoundPointCapacity(), 5000u);
  for (int i = 0; i < 10001; ++i) ASSERT_TRUE(AddBoundPoint(i, -i, i + 10, 7));
  ASSERT_EQ(BoundPoints().size(), 10001u);
  const BoundRecord& r = BoundPoints()[10000];
  EXPECT_EQ(r.count, 5u);
  const double expected[5][2] = {{10000, -10000}, {10000, 7}, {10010, 7}, {10010, -10000}, {10000, -10000}};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(r.xy[k][0], expected[k][0]);
    EXPECT_EQ(r.xy[k][1], expected[k][1]);
  }
  EXPECT_EQ(BoundPoints()[0].xy[2][0], 10.0);
  FreeBoundPoints();
  EXPECT_EQ(BoundPoints().size(), 0u);
  EXPECT_GE(BoundPointCapacity(), 5000u);
  EXPECT_LT(BoundPointCapacity(), 10000u);
}

TEST(LibraryStrings, SevenGroupsWithTheirIds) {
  ClearLibraryStrings();
  for (uint32_t g : {0u, 1u, 2u, 39u, 41u, 42u, 43u}) {
    LibraryStrings* list = LibraryStringList(g);
    ASSERT_NE(list, nullptr) << g;
    EXPECT_EQ(list->groupId, g);
    EXPECT_EQ(list->lastIndex, -1);
  }
  for (uint32_t g : {3u, 40u, 44u, 256u}) EXPECT_EQ(LibraryStringList(g), nullptr) << g;
  LibraryStringList(41)->slots[3].Add8("Lights", 0);
  LibraryStringList(41)->lastIndex = 3;
  EXPECT_EQ(LibraryStringList(41)->slots[3].Count(), 1);
  ClearLibraryStrings();
  EXPECT_TRUE(LibraryStringList(41)->slots[3].Empty());
  EXPECT_EQ(LibraryStringList(41)->lastIndex, -1);
}

}  // namespace
