/*
 * Checks the locate-index text helpers by their outputs: decoding of four-digit hex code units,
 * widening and language-aware upper-casing, blank collapsing, word counting with its cap of seven
 * and printed warning, and the fixed-width line formats. The checks that end the run, on name
 * length and zone id, are observed through testutil::CaptureRun, which returns the printed text
 * and the exit code.
 */
#include "map/assembly/locate_index.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/tests/capture.h"

namespace {

std::string U8(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

TEST(LocateIndexTest, HexDecoding) {
  EXPECT_EQ(HexToUnicode("0041002D0042"), u"A-B");
  EXPECT_EQ(HexToUnicode("000000410020042F"), u"A \u042F");  // leading 0000 dropped
  // Decoding keeps what came before the first group that is not four hex digits, and a trailing
  // group shorter than four digits gives nothing.
  EXPECT_EQ(HexToUnicode("0041zz0042"), u"A");
  EXPECT_EQ(HexToUnicode("004"), u"");
}

TEST(LocateIndexTest, WideTextUpperCaseAndBlanks) {
  EXPECT_EQ(ToWide("Stra\xDF" "e \x80"), u"Stra\u00DFe \u20AC");
  struct Case {
    std::u16string in;
    const char* language;
    std::u16string out;
  } cases[] = {
      {u"via roma \u00e8", "[it]", u"VIA ROMA \u00c8"},
      {u"\u0443\u043b\u0438\u0446\u0430 \u0451 lenin", "[ru]", u"\u0423\u041b\u0418\u0426\u0410 \u0401 LENIN"},
      {u"\u03bf\u03b4\u03cc\u03c2", "[el]", u"\u039f\u0394\u038c\u03a3"},
      {u"\u0443\u043b", "[el]", u"\u0443\u043b"},  // Cyrillic only in Russian texts
  };
  for (auto& c : cases) {
    std::u16string t = c.in;
    UpperCaseForLanguage(t, c.language);
    EXPECT_EQ(U8(t), U8(c.out)) << c.language;
  }
  std::u16string b = u"  A  B   C ";
  CollapseBlanks(b);
  EXPECT_EQ(b, u" A B C ");
}

TEST(LocateIndexTest, WordIndexCappedAtSeven) {
  EXPECT_EQ(CountWords("VIA  DEI MILLE"), 3);
  // An eighth word is not counted: the result stays at 7 and the warning is printed instead.
  auto eight = testutil::CaptureRun([] { EXPECT_EQ(CountWords("A B C D E F G H"), 7); });
  EXPECT_EQ(eight.out, "\n Warning: MultiWord Index exceeds (7) in string :A B C D E F G H");
  EXPECT_EQ(CountCodedWords("00000041002D0042", false), 1);
  EXPECT_EQ(CountCodedWords("00000041002D0042", true), 2);
  std::string many = "0041";
  for (int i = 0; i < 8; ++i) many += "00200041";
  auto coded = testutil::CaptureRun([&] { EXPECT_EQ(CountCodedWords(many, false), 7); });
  EXPECT_EQ(coded.out, "\n Warning: MultiWord Index exceeds (7) in multilanguage string");
}

TEST(LocateIndexTest, LinesAndLimits) {
  // Names are padded with blanks to 150 characters ("ROMA" plus 146 blanks) before the
  // comma-separated, zero-padded number fields.
  std::u16string pad(146, u' ');
  EXPECT_EQ(U8(LocateIndexLine(u"ROMA", 12, 345, 6, std::nullopt, 42, 1)),
            "ROMA" + U8(pad) + ", 000012, 000345, 000006, 0000000042, 1\n");
  EXPECT_EQ(U8(LocateIndexLine(u"ROMA", 1, 2, 3, 4, 5, 0, 4000000000u)),
            "ROMA" + U8(pad) + ", 000001, 000002, 000003, 04, 0000000005, 0, 4000000000\n");
  EXPECT_EQ(U8(FirstPassLine(u"X", 77)), "X" + std::string(149, ' ') + ",         77\n");
  std::u16string exact(150, u'A');
  // A name of exactly 150 characters takes no padding; the 13 characters after it are the comma,
  // the 11-wide count field and the line end.
  EXPECT_EQ(FirstPassLine(exact, 1).size(), 150u + 13u);

  // One character over the limit ends the run with exit code 1 after the message and the name are
  // printed.
  auto tooLong = testutil::CaptureRun([] { LocateIndexLine(std::u16string(151, u'B'), 0, 0, 0, std::nullopt, 0, 0); });
  EXPECT_EQ(tooLong.exitCode, 1);
  EXPECT_EQ(tooLong.out.rfind("Error: Street name longer than the MAX_STR_LEN in creating location index.\n"
                              "The street name is: " + std::string(151, 'B') + "\n",
                              0),
            0u);
  // 0x80000000 is the first id above 0x7fffffff and ends the run, while 0x7fffffff itself passes
  // without exiting.
  auto zone = testutil::CaptureRun([] { CheckZoneId(0x80000000u); });
  EXPECT_EQ(zone.exitCode, 1);
  EXPECT_EQ(zone.out.rfind("Warning: Zone ID for locate index > 0x7fffffff...\n", 0), 0u);
  EXPECT_FALSE(testutil::CaptureRun([] { CheckZoneId(0x7fffffffu); }).exited());
}

}  // namespace
