// The bit form of multi-language strings, into a caller's buffer and
// appended to the cartridge, and the library string lists written with it.
#include <gtest/gtest.h>

#include "huffman_fixture.h"
#include "map/core/tests/cartridge_so_far.h"
#include "map/core/cartridge_file.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/ml_string.h"
#include "map/chartdata/small_helpers.h"
#include "map/chartdata/upper.h"

namespace {

using hufftest::Bits;

const std::vector<hufftest::Code> kEight = {{"", "111"}, {"A", "00"}, {"B", "01"}, {"NORD", "1010"}};
const std::vector<hufftest::Code> kSixteen = {{"", "0"}, {"A", "10"}, {"NORD", "11"}};

// "nord" with the 8-bit table (13 bits), "a" with either table (14, 10).
const std::string kNord8 = "1" "01" "1010" "000111";
const std::string kA8 = "0" "01" "00" "111" "000111";
const std::string kA16 = "0" "01" "10" "0" "000" "0";

class MLStringWrite : public testing::Test {
 protected:
  void SetUp() override {
    SetUpperTable(0);
    hufftest::LoadTables(dir_, kEight, kSixteen);
    ClearLanguages();
    AddLanguage("<EN>");
  }
  void TearDown() override {
    ResetCartridgeOutput();
    ClearLanguages();
  }
  // The bytes a run of writes appends to a new cartridge, after its header.
  template <class F>
  std::string Appended(F&& write) {
    testutil::ScopedCwd cwd(dir_.path());
    ResetCartridgeOutput();
    Cartridge.fileName = "EUR12345.C04";
    CreateCartridgeFile();
    write();
    CloseCartridgeFile();
    return CartridgeSoFar().substr(271);
  }
  testutil::TempDir dir_;
};

TEST_F(MLStringWrite, OneEntryInAOneLanguageList) {
  MLString s;
  s.Add8("nord", 0);
  uint8_t buffer[16] = {};
  uint32_t position = 2;
  EXPECT_EQ(WriteUnicodeMLHFString(s, buffer, position), position);
  // B = 1 in 3 bits, N = 1, the language index in 1 bit, the flag, the
  // size 13 in one 5-bit piece, then the text.
  const std::string bits = "001" "1" "0" "0" "01101" + kNord8;
  EXPECT_EQ(position, 2 + bits.size());
  EXPECT_EQ(Bits(buffer, 2, position - 2), bits);
  // The string keeps its own text.
  EXPECT_EQ(s.Find(0)->At(0), static_cast<uint32_t>('n'));
  EXPECT_EQ(s.Entries()[0].sizeChain, (std::vector<uint8_t>{13}));
}

TEST_F(MLStringWrite, LaterEntriesUseTheSixteenBitTableAndSizesAreKept) {
  AddLanguage("<IT>");
  AddLanguage("<FR>");  // three languages: 2 bits of language index
  MLString s;
  s.Add8("a", 2, 1);
  s.Add8("nord nord nord nord", 0);  // 24 bits with the 16-bit table: pieces 17, 8
  uint8_t buffer[32] = {};
  uint32_t position = 0;
  WriteUnicodeMLHFString(s, buffer, position);
  const std::string nord16 = "1" "01" "11";
  const std::string nords = nord16 + nord16 + nord16 + nord16 + "000" "0";
  ASSERT_EQ(nords.size(), 24u);
  const std::string bits = "010" "10" "10" "1" "00" "0" "01110" + kA8 + "10001" "01000" + nords;
  EXPECT_EQ(Bits(buffer, 0, position), bits);
  // A second write reuses the size chains and gives the same bits.
  uint8_t again[32] = {};
  uint32_t position2 = 0;
  WriteUnicodeMLHFString(s, again, position2);
  EXPECT_EQ(Bits(again, 0, position2), bits);
  // An empty string writes nothing.
  MLString empty;
  uint32_t p = 9;
  EXPECT_EQ(WriteUnicodeMLHFString(empty, buffer, p), 9u);
}

TEST_F(MLStringWrite, WithoutBufferTheUsedBytesGoToTheCartridge) {
  MLString s;
  s.Add8("a", 0);
  MLString empty;
  std::string bytes = Appended([&] {
    EXPECT_EQ(WriteUnicodeMLHFString(s), 25u);
    EXPECT_EQ(WriteUnicodeMLHFString(empty), 0u);
  });
  // 001 1 0 0 01110 and the 14 text bits, padded with 0 bits.
  ASSERT_EQ(bytes.size(), 4u);
  EXPECT_EQ(Bits(reinterpret_cast<const uint8_t*>(bytes.data()), 0, 32),
            "001" "1" "0" "0" "01110" + kA8 + "0000000");
}

TEST_F(MLStringWrite, LibraryStringsListZeroFirstThenGroupsInTheirOrder) {
  ClearLibraryStrings();
  for (uint32_t g : {1u, 2u, 42u, 43u}) {
    LibraryStrings* list = LibraryStringList(g);
    list->slots[0].Add8("a", 0);
    list->lastIndex = 0;
  }
  MLString one;
  one.Add8("a", 0);
  std::string s = Appended([&] { WriteUnicodeMLHFString(one); });
  std::string bytes = Appended([] { WriteLibraryStrings(); });
  // List 0 even when empty; group 1 never; 43 before 42.
  EXPECT_EQ(bytes, std::string("\x00\x00", 2) + "\x02\x01" + s + "\x2B\x01" + s + "\x2A\x01" + s);
  ClearLibraryStrings();
}

}  // namespace
