// Linear-tree files: the HFX name rule, reading, sorting, lookup, the end
// record, and the 5,000,000-node limit on a real file.
#include "map/chartdata/linear_tree.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteAll;

// Closing text of every fatal end; expected outputs of fatal runs finish with it.
const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// Builds one record: text length in two bytes, low first, the UTF-8 text, the code in four bytes,
// low first, and the bit count in one byte; Record("A", 1, 1) is the 8 bytes 01 00 41 01 00 00 00
// 01.
std::string Record(const std::string& utf8, uint32_t code, uint8_t bits) {
  std::string r;
  r += static_cast<char>(utf8.size() & 0xFF);
  r += static_cast<char>(utf8.size() >> 8);
  r += utf8;
  for (int i = 0; i < 4; ++i) r += static_cast<char>((code >> (8 * i)) & 0xFF);
  r += static_cast<char>(bits);
  return r;
}

// Decodes UTF-8 into the code points that lookups compare.
UnicodeString Key(const std::string& utf8) {
  return UnicodeString(reinterpret_cast<const uint8_t*>(utf8.data()), &Utf8DecoderInstance(), utf8.size());
}

TEST(LinearTree, NameRule) {
  // Only the final T becomes X; the 16 in the extension stays.
  EXPECT_EQ(LinearTreeFileName("EUR12345.HFT"), "EUR12345.HFX");
  EXPECT_EQ(LinearTreeFileName("EUR12345.16HFT"), "EUR12345.16HFX");
}

TEST(LinearTree, ReadsSortsAndFindsEveryText) {
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  // Unsorted, with a two-byte character, the end character 0 and a word.
  std::string file = Record("Z", 0x3, 2) + Record("\xC3\x89", 0x5, 3) + Record(std::string(1, '\0'), 0x0, 2) +
                     Record("NORD", 0x4, 3) + Record("A", 0x2, 2);
  // T.HFX feeds table 0 through ReadLinearTree3, and T.16HFX feeds table 1 through ReadLinearTree.
  WriteAll(dir / "T.HFX", file);
  WriteAll(dir / "T.16HFX", Record("A", 1, 1));
  testutil::Outcome o = testutil::CaptureRun([] {
    ReadLinearTree("T.16HFT");
    ReadLinearTree3("T.HFT");
  });
  ASSERT_FALSE(o.exited()) << o.out;
  const HuffmanLinearTree& t = LinearTreeTable(0);
  ASSERT_EQ(t.nodes.size(), 5u);
  // Each neighbour must compare strictly less, so the table is sorted by text with no equal keys.
  for (size_t i = 1; i < t.nodes.size(); ++i)
    EXPECT_LT(TreeNodeText(0, t.nodes[i - 1]).Compare(TreeNodeText(0, t.nodes[i])), 0);
  struct Case {
    std::string key;
    uint32_t code;
    uint8_t bits;
  } cases[] = {{"Z", 3, 2}, {"\xC3\x89", 5, 3}, {std::string(1, '\0'), 0, 2}, {"NORD", 4, 3}, {"A", 2, 2}};
  for (const auto& c : cases) {
    const HuffmanLinearTreeNode* n = FindTreeNode(0, Key(c.key));
    ASSERT_NE(n, nullptr) << c.key;
    EXPECT_EQ(n->code, c.code);
    EXPECT_EQ(n->bitCount, c.bits);
  }
  // The character 0 key is the single element 0.
  const uint32_t zero[] = {0};
  // The single NUL byte of the file decodes to the single code point 0, so this key finds it.
  EXPECT_NE(FindTreeNode(0, UnicodeString(zero, 1)), nullptr);
  // Only whole texts match: a prefix of NORD is not found.
  EXPECT_EQ(FindTreeNode(0, Key("NOR")), nullptr);
  EXPECT_EQ(FindTreeNode(0, Key("B")), nullptr);
  // The empty string matches nothing.
  EXPECT_EQ(FindTreeNode(0, UnicodeString()), nullptr);
  // Kind 1 is the other table.
  EXPECT_EQ(FindTreeNode(1, Key("A"))->code, 1u);
  // An unknown kind gives null rather than ending the run.
  EXPECT_EQ(FindTreeNode(7, Key("Z")), nullptr);
}

TEST(LinearTree, EndRecordCutRecordDuplicatesAndEmptyFile) {
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  // A record of length 0 ends the data; what follows is not read.
  WriteAll(dir / "E.HFX", Record("A", 1, 1) + std::string(2, '\0') + Record("B", 2, 2));
  // A record cut by the end of the file is dropped.
  WriteAll(dir / "C.HFX", Record("A", 1, 1) + Record("BC", 2, 2).substr(0, 5));
  // Both records with text A are kept, so which of the two a lookup returns is not fixed.
  WriteAll(dir / "D.HFX", Record("A", 1, 1) + Record("A", 2, 2));
  // An empty file gives an empty table 1, not an error.
  WriteAll(dir / "N.16HFX", "");
  testutil::Outcome o = testutil::CaptureRun([] {
    ReadLinearTree3("E.HFT");
    EXPECT_EQ(LinearTreeTable(0).nodes.size(), 1u);
    EXPECT_EQ(FindTreeNode(0, Key("B")), nullptr);
    ReadLinearTree3("C.HFT");
    // Record BC is 9 bytes and cut to 5 is dropped; the count of 1 also shows each read replaces
    // table 0 rather than adding to it.
    EXPECT_EQ(LinearTreeTable(0).nodes.size(), 1u);
    ReadLinearTree3("D.HFT");
    EXPECT_EQ(LinearTreeTable(0).nodes.size(), 2u);
    uint32_t code = FindTreeNode(0, Key("A"))->code;
    EXPECT_TRUE(code == 1 || code == 2);
    ReadLinearTree("N.16HFT");
    EXPECT_TRUE(LinearTreeTable(1).nodes.empty());
    EXPECT_EQ(FindTreeNode(1, Key("A")), nullptr);
  });
  EXPECT_FALSE(o.exited()) << o.out;
}

// A code is copied from its 32-bit value: 32 bits are the most a record may
// give, in either table; a longer code ends the run as the file is read.
TEST(LinearTree, CodesLongerThan32BitsEndTheRun) {
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  struct Case {
    uint8_t bits;
    bool accepted;
  } cases[] = {{32, true}, {1, true}, {33, false}, {64, false}, {255, false}};
  // 32 bits passes in both tables; 33 and above end the run with a message naming the .HFX file.
  for (const Case& c : cases) {
    // Code 0xFFFFFFFF fills all 32 bits of the four-byte field.
    WriteAll(dir / "K.HFX", Record("A", 0x80000001u, 1) + Record("B", 0xFFFFFFFFu, c.bits));
    WriteAll(dir / "K.16HFX", Record("B", 0x1u, c.bits));
    // Kind 0 is read by ReadLinearTree3, kind 1 by ReadLinearTree.
    for (int kind : {0, 1}) {
      testutil::Outcome o =
          testutil::CaptureRun([kind] { kind == 0 ? ReadLinearTree3("K.HFT") : ReadLinearTree("K.16HFT"); });
      const std::string file = kind == 0 ? "K.HFX" : "K.16HFX";
      if (c.accepted) {
        ASSERT_FALSE(o.exited()) << o.out;
        // The bit count is stored as read.
        EXPECT_EQ(FindTreeNode(kind, Key("B"))->bitCount, c.bits);
      } else {
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_EQ(o.out, "Error, code of " + std::to_string(c.bits) + " bits in " + file +
                             ": a code has at most 32 bits.\n" + kFatal);
      }
    }
  }
}

TEST(LinearTree, MissingFileEndsTheRun) {
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  testutil::Outcome o = testutil::CaptureRun([] { ReadLinearTree("X.16HFT"); });
  EXPECT_EQ(o.exitCode, 1);
  // The message names the .HFX file derived from the .16HFT name.
  EXPECT_EQ(o.out, "Cannot open X.16HFX\n" + kFatal);
}

// 4,999,999 records are accepted; 5,000,000 are fatal, because the pass that
// meets the end of the file is counted before the count is reduced.
TEST(LinearTree, FiveMillionLimitOnAGeneratedFile) {
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  // Each record is 8 bytes, so the full file reaches about 40 MB.
  const std::string rec = Record("A", 1, 1);
  {
    std::string block;
    for (int i = 0; i < 100000; ++i) block += rec;
    FILE* f = std::fopen((dir / "L.HFX").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 49 blocks of 100,000 records plus 99,999 single ones give 4,999,999 records.
    for (int i = 0; i < 49; ++i) std::fwrite(block.data(), 1, block.size(), f);
    for (int i = 0; i < 99999; ++i) std::fwrite(rec.data(), 1, rec.size(), f);
    std::fclose(f);
  }
  testutil::Outcome ok = testutil::CaptureRun([] { ReadLinearTree3("L.HFT"); });
  EXPECT_FALSE(ok.exited()) << ok.out;
  EXPECT_EQ(LinearTreeTable(0).nodes.size(), 4999999u);
  {
    FILE* f = std::fopen((dir / "L.HFX").c_str(), "ab");
    // One more record makes 5,000,000, the first count that is refused.
    std::fwrite(rec.data(), 1, rec.size(), f);
    std::fclose(f);
  }
  // Renaming lets the same file test ReadLinearTree without writing it again.
  std::rename((dir / "L.HFX").c_str(), (dir / "L.16HFX").c_str());
  testutil::Outcome sixteen = testutil::CaptureRun([] { ReadLinearTree("L.16HFT"); });
  EXPECT_EQ(sixteen.exitCode, 1);
  // ReadLinearTree ends with only the closing text and no message of its own.
  EXPECT_EQ(sixteen.out, kFatal);
  std::rename((dir / "L.16HFX").c_str(), (dir / "L.HFX").c_str());
  testutil::Outcome eight = testutil::CaptureRun([] { ReadLinearTree3("L.HFT"); });
  EXPECT_EQ(eight.exitCode, 1);
  // ReadLinearTree3 prints its own message before the closing text.
  EXPECT_EQ(eight.out, "Error, exceeded internal buffer in 'ReadLinearTree3'.\n" + kFatal);
}

}  // namespace
