// Text descriptions: parsing into tagged entries and the bit layout.
#include "map/chartdata/text_description.h"

#include <gtest/gtest.h>

#include "huffman_fixture.h"
#include "map/chartdata/upper.h"

namespace {

using hufftest::Bits;

class TextDescriptionTest : public testing::Test {
 protected:
  void SetUp() override {
    SetUpperTable(0);
    // Tiny table: the two texts are words of their own.
    hufftest::LoadTables(dir_,
                         {{"", "11"}, {"NORTH", "00"}, {"LIGHT", "010"}, {"SOUTH", "011"}, {"X", "100"}},
                         {{"", "1"}});
  }
  testutil::TempDir dir_;
};

TEST_F(TextDescriptionTest, TwoGroupsParseAndEncode) {
  TextDescription d;
  ParseTextDescription(d, "(L) P1,F:North light|(R) M:South");
  ASSERT_EQ(d.used, 3u);
  EXPECT_EQ(d.groups, 2);
  struct {
    uint32_t kind;
    const char* text;
    int32_t group;
    uint32_t side;
  } expected[] = {{1, "North light", 0, 1}, {4, "North light", 0, 1}, {5, "South", 1, 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(d.entries[i].kind, expected[i].kind);
    EXPECT_EQ(d.entries[i].text, expected[i].text);
    EXPECT_EQ(d.entries[i].group, expected[i].group);
    EXPECT_EQ(d.entries[i].side, expected[i].side);
  }
  EXPECT_EQ(d.entries[3].group, -1);

  uint8_t buffer[32] = {};
  uint32_t n = EncodeTextDescription(d, buffer, 4);
  const std::string northLight = "1" "01" "00" "1" "01" "010" "000" "11";
  const std::string south = "1" "01" "011" "000" "11";
  const std::string bits = "00000010" "00" "000" "011" "101" + northLight + "01" "100" "101" + south;
  EXPECT_EQ(n, bits.size());
  EXPECT_EQ(d.bits, n);
  EXPECT_EQ(Bits(buffer, 4, n), bits);
}

TEST_F(TextDescriptionTest, UnknownTagsOtherMarkersAndGroupsWithoutColon) {
  TextDescription d;
  // Group 0 has no ":" and takes a number only; group 1 an unknown tag and
  // the explicit "UNK"; group 2 a marker that is neither (L) nor (R).
  ParseTextDescription(d, "(L) no tags|(R) Q7,UNK:x|(C) PP,P2:x");
  ASSERT_EQ(d.used, 4u);
  EXPECT_EQ(d.groups, 3);
  EXPECT_EQ(d.entries[0].group, 1);
  EXPECT_EQ(d.entries[0].kind, 0u);
  EXPECT_EQ(d.entries[2].side, 2u);
  uint8_t buffer[32] = {};
  uint32_t n = EncodeTextDescription(d, buffer, 0);
  const std::string x = "0" "01" "100" "11" "000" "11";
  EXPECT_EQ(Bits(buffer, 0, n), "00000011" "01" "111" "111" "101" + x + "1" "010" "001" "101" + x);
}

TEST_F(TextDescriptionTest, BoundsOfEntriesTextsAndGroups) {
  TextDescription d;
  // 51 tags: the 51st is dropped with a message.
  std::string tags = "P1";
  for (int i = 1; i < 51; ++i) tags += ",M";
  testing::internal::CaptureStdout();
  ParseTextDescription(d, "(L) " + tags + ":" + std::string(400, 'x'));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("more than 50 tags"), std::string::npos);
  EXPECT_EQ(d.used, 50u);
  EXPECT_EQ(d.entries[49].text.size(), 300u);
  // A new parse starts from nothing.
  ParseTextDescription(d, "");
  EXPECT_EQ(d.used, 0u);
  EXPECT_EQ(d.groups, 0);
  EXPECT_EQ(d.entries[0].group, -1);
  // 255 groups fit the 8-bit count; one more ends the run.
  std::string many;
  for (int i = 0; i < 255; ++i) many += "(L) F:x|";
  many.pop_back();
  ParseTextDescription(d, many);
  EXPECT_EQ(d.groups, 255);
  testutil::Outcome o = testutil::CaptureRun([&] { ParseTextDescription(d, many + "|(R) M:x"); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("Error: A text description holds at most 255 groups"), std::string::npos) << o.out;
}

}  // namespace
