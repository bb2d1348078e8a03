// The language list: Languages.Dic in its three encodings, the "<XX>"
// placeholder, language lookup by code and the loaders' choice of language.
#include "map/chartdata/languages.h"

#include <gtest/gtest.h>

#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteAll;

// Closing text of every fatal end; expected outputs of fatal runs finish with it.
const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// Builds a UTF-16 file image: byte order mark FE FF for big-endian or FF FE for little-endian,
// then each 16-bit unit in that order; U+0395 becomes 03 95 big-endian and 95 03 little-endian.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

class LanguagesTest : public ::testing::Test {
 protected:
  // The list is shared state, so it is cleared before and after each test.
  void SetUp() override { ClearLanguages(); }
  void TearDown() override { ClearLanguages(); }

  // Writes the bytes as Languages.Dic in the temporary directory and loads them for EUR12345,
  // expecting a return of 1; output and any exit are captured.
  testutil::Outcome Load(const std::string& bytes) {
    WriteAll(dir / "Languages.Dic", bytes);
    return testutil::CaptureRun([&] { EXPECT_EQ(LoadLanguages("EUR12345", dir.path()), 1); });
  }
  TempDir dir;
};

TEST_F(LanguagesTest, OnlyLanguagesInTheListReceiveTheirData) {
  // IT comes first in the file, yet only EN ends up in the list, and at index 0.
  testutil::Outcome o = Load("<IT>|Italiano|ITA|1\n<EN>|English|ENG|1\n");
  EXPECT_FALSE(o.exited());
  // A file without a byte order mark goes to the ASCII reader.
  EXPECT_EQ(o.out, "ASCII Reader\nReading Languages.Dic\n");
  ASSERT_EQ(LanguageCount(), 1u);
  const Language& en = Languages()[0];
  EXPECT_EQ(en.index, 0);
  EXPECT_EQ(en.tag, "<EN>");
  EXPECT_EQ(CodePointsTo8Bit(en.name), "English");
  EXPECT_EQ(en.code, "ENG");
  EXPECT_EQ(en.flag, 1);
  EXPECT_EQ(FirstSelectedLanguage(), 0u);
}

TEST_F(LanguagesTest, Utf16FilesInBothByteOrdersKeepNonLatinNames) {
  for (bool big : {false, true}) {
    // Each pass loads the same language, so the list is cleared first.
    ClearLanguages();
    testutil::Outcome o = Load(Utf16(u"<EN>|\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac|ENG|2\r\n", big));
    EXPECT_EQ(o.out, std::string(big ? "UTF-16 Big Endian Reader" : "UTF-16 Litte Endian Reader") +
                         "\nReading Languages.Dic\n");
    ASSERT_EQ(LanguageCount(), 1u);
    const Language& en = Languages()[0];
    // All eight Greek code points survive in both byte orders, and the CRLF line end is accepted.
    ASSERT_EQ(en.name.Length(), 8u) << big;
    EXPECT_EQ(en.name.At(0), 0x395u);
    EXPECT_EQ(en.name.At(7), 0x3acu);
    EXPECT_EQ(en.code, "ENG");
    EXPECT_EQ(en.flag, 2);
  }
}

TEST_F(LanguagesTest, ReadingStopsAtTheFirstEmptyLine) {
  // Reading stops at the empty line, so the EN line after it is never used and the kept language
  // gets no name and flag 0.
  Load("<DE>|Deutsch|DEU|1\n\n<EN>|English|ENG|1\n");
  ASSERT_EQ(LanguageCount(), 1u);
  EXPECT_FALSE(Languages()[0].hasName);
  EXPECT_EQ(Languages()[0].flag, 0);
  // With every flag 0 no language is selected, so FirstSelectedLanguage ends the run.
  testutil::Outcome o = testutil::CaptureRun([] { FirstSelectedLanguage(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Error: No selected languages\n" + kFatal);
}

TEST_F(LanguagesTest, BrokenFilesEndTheRun) {
  // A missing directory fails before any reader is announced.
  testutil::Outcome o = testutil::CaptureRun([&] { LoadLanguages("", dir / "nowhere"); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Error: Can not open Languages.Dic file\n" + kFatal);

  ClearLanguages();
  // The second line has three fields instead of four, which makes the file invalid after reading
  // has begun.
  o = Load("<EN>|English|ENG|1\n<IT>|Italiano|ITA\n");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "ASCII Reader\nReading Languages.Dic\nError: Invalid Languages.Dic file\n" + kFatal);
}

TEST_F(LanguagesTest, PlaceholderGivesUpIndexZero) {
  // A real language added while the placeholder sits at index 0 takes index 0, and the placeholder
  // moves to 1.
  AddLanguage("<XX>");
  AddLanguage("<IT>");
  // The placeholder is no longer first: the next language is appended.
  AddLanguage("<DE>");
  ASSERT_EQ(LanguageCount(), 3u);
  EXPECT_EQ(Languages()[0].tag, "<IT>");
  EXPECT_EQ(Languages()[0].index, 0);
  EXPECT_EQ(Languages()[1].tag, "<XX>");
  EXPECT_EQ(Languages()[1].index, 1);
  EXPECT_EQ(Languages()[2].tag, "<DE>");
  EXPECT_EQ(Languages()[2].index, 2);
  // Square brackets match as angle brackets do.
  EXPECT_EQ(FindLanguageIndex("[XX]"), 1);
  EXPECT_EQ(FindLanguageIndex("<IT>"), 0);
}

TEST_F(LanguagesTest, FindLanguageIndexComparesTheTwoCodeLetters) {
  // An empty list gives kNoLanguage rather than ending the run.
  EXPECT_EQ(FindLanguageIndex("<EN>"), kNoLanguage);  // empty list
  AddLanguage("<EN>");
  AddLanguage("<IT>");
  struct Case {
    const char* tag;
    uint16_t index;
  } cases[] = {{"<EN>", 0}, {"[EN]", 0}, {"[IT]", 1}, {"<FR>", kNoLanguage}, {"<en>", kNoLanguage},
               {"EN", kNoLanguage}, {"", kNoLanguage}};
  // Lookup is case-sensitive and needs the brackets: "<en>", "EN" and "" all miss.
  for (const Case& c : cases) EXPECT_EQ(FindLanguageIndex(c.tag), c.index) << c.tag;
}

TEST_F(LanguagesTest, LoadersWalkSelectedLanguages) {
  for (const char* t : {"<EN>", "<IT>", "<DE>", "<FR>"}) AddLanguage(t);
  SetLanguageInfo("<IT>", UnicodeString("Italiano"), "ITA", 1);
  SetLanguageInfo("<FR>", UnicodeString("Francais"), "FRA", 2);
  // A tag not in the list is ignored; the count stays 4.
  SetLanguageInfo("<ES>", UnicodeString("Espanol"), "ESP", 1);  // not in the list
  // Selected means a nonzero flag: IT at 1 and FR at 3; past the last one NextSelectedLanguage
  // returns the count, 4.
  EXPECT_EQ(FirstSelectedLanguage(), 1u);
  EXPECT_EQ(NextSelectedLanguage(1), 3u);
  EXPECT_EQ(NextSelectedLanguage(3), 4u);
  EXPECT_EQ(LanguageCount(), 4u);
}

}  // namespace
