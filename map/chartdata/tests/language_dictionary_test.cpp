// The language dictionary section written through the cartridge writer.
#include <gtest/gtest.h>

#include "huffman_fixture.h"
#include "map/core/tests/cartridge_so_far.h"
#include "map/core/cartridge_file.h"
#include "map/chartdata/languages.h"

namespace {

using hufftest::Bits;
using testutil::TempDir;

// Closing text of every fatal end; expected outputs of fatal runs finish with it.
const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// Each test starts from an empty language list, 8-bit and 16-bit Huffman tables written into the
// temporary directory, and cartridge output reset and named T.C04.
class LanguageDictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The language list is shared state, so it is cleared here and in TearDown to keep tests
    // apart.
    ClearLanguages();
    // Letters of "ENGLISH" in the 8-bit table, of "ITALIANO" in the 16-bit one.
    hufftest::LoadTables(dir,
                         {{"E", "00"}, {"N", "01"}, {"G", "100"}, {"L", "101"}, {"I", "110"}, {"S", "1110"},
                          {"H", "11110"}, {"", "11111"}},
                         {{"I", "0"}, {"T", "10"}, {"A", "110"}, {"L", "1110"}, {"N", "11110"}, {"O", "111110"},
                          {"", "111111"}});
    ResetCartridgeOutput();
    Cartridge.fileName = "T.C04";
  }
  void TearDown() override {
    ClearLanguages();
    ResetCartridgeOutput();
  }
  // Writes the section into a fresh cartridge; the bytes after the header.
  testutil::Outcome Write(std::string& section) {
    // The run takes place with the temporary directory as working directory, which is given back
    // when cwd goes out of scope.
    testutil::ScopedCwd cwd(dir.path());
    // Creation, the section and closing run in this order; a fatal end inside comes back as the
    // outcome's exit code.
    testutil::Outcome o = testutil::CaptureRun([] {
      CreateCartridgeFile();
      WriteLanguageDictionary();
      CloseCartridgeFile();
    });
    // The section is filled only when the run did not exit.
    if (!o.exited()) section = CartridgeSoFar().substr(kCartridgeHeaderSize);
    return o;
  }
  TempDir dir;
};

TEST_F(LanguageDictionaryTest, OneLanguage) {
  AddLanguage("<EN>");
  SetLanguageInfo("<EN>", UnicodeString("English"), "ENG", 1);
  std::string section;
  testutil::Outcome o = Write(section);
  ASSERT_FALSE(o.exited()) << o.out;
  // Spelled word: 0, separator bits 01, the letters, the end code; then
  // 000 and the end code: 38 bits in 5 bytes, padded with 0 bits.
  const std::string bits = "0" "01" "00" "01" "100" "101" "110" "1110" "11110" "11111" "000" "11111";
  // Five bytes of name bits, then one count byte and seven bytes per language.
  ASSERT_EQ(section.size(), 5u + 8u);
  EXPECT_EQ(Bits(reinterpret_cast<const uint8_t*>(section.data()), 0, 40), bits + "00");
  const uint32_t position = kCartridgeHeaderSize * 8;
  // Table entry: the count 1, the two letters of the tag, flag 1, then the name's bit position in
  // the file in four bytes, low byte first.
  const std::string table = {1, 'E', 'N', 1, static_cast<char>(position & 0xFF), static_cast<char>(position >> 8), 0, 0};
  EXPECT_EQ(section.substr(5), table);
  // The slot offset points at the table, just past the five bytes of name bits.
  EXPECT_EQ(Cartridge.sectionOffsets[static_cast<int>(CartridgeSlot::LanguageDictionary)], kCartridgeHeaderSize + 5);
  // namePosition keeps the same bit position: the name starts right after the header.
  EXPECT_EQ(Languages()[0].namePosition, position);
}

TEST_F(LanguageDictionaryTest, NamesFollowEachOtherWithTheTreeOfTheirFlag) {
  AddLanguage("<EN>");
  AddLanguage("<IT>");
  // Lower-case "eng" still takes the upper-case codes; flag 1 picks the 8-bit tree and flag 0 the
  // 16-bit one, as the letter codes below show.
  SetLanguageInfo("<EN>", UnicodeString("eng"), "ENG", 1);
  SetLanguageInfo("<IT>", UnicodeString("Italiano"), "ITA", 0);
  std::string section;
  testutil::Outcome o = Write(section);
  ASSERT_FALSE(o.exited()) << o.out;
  const std::string en = "0" "01" "00" "01" "100" "11111" "000" "11111";           // 25 bits
  const std::string it = "0" "01" "0" "10" "110" "1110" "0" "110" "11110" "111110" "111111" "000" "111111";
  const std::string all = en + it;
  const size_t bytes = (all.size() + 7) / 8;
  // One count byte, then seven bytes for each of the two languages.
  ASSERT_EQ(section.size(), bytes + 1 + 2 * 7);
  EXPECT_EQ(Bits(reinterpret_cast<const uint8_t*>(section.data()), 0, static_cast<uint32_t>(all.size())), all);
  EXPECT_EQ(section[bytes], 2);
  // Byte bytes + 8 skips the count and the first 7-byte entry, landing on the letters IT and flag
  // 0.
  EXPECT_EQ(section.substr(bytes + 8, 3), std::string("IT\0", 3));
  // Names follow each other bit by bit with no padding, so the second starts right where the first
  // one's bits end.
  EXPECT_EQ(Languages()[1].namePosition, kCartridgeHeaderSize * 8 + en.size());
}

// 200 letters H of 5 bits each make 1000 bits, more than the 800-bit buffer, so the run exits with
// code 1.
TEST_F(LanguageDictionaryTest, NamesPastTheBufferEndTheRun) {
  AddLanguage("<EN>");
  SetLanguageInfo("<EN>", UnicodeString(std::string(200, 'H')), "ENG", 1);
  std::string section;
  testutil::Outcome o = Write(section);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "\nThe compressed text does not fit in its buffer of 800 bits\n" + kFatal);
}

}  // namespace
