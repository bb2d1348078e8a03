// The production filter: entries, objects and attribute blocks of one
// production type copied into a UTF-16LE working file.
#include <gtest/gtest.h>

#include "map/chartdata/reverters.h"
#include "platform/codepage.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::TempDir;
using testutil::WriteAll;

const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// The working file as UTF-8, after checking its mark.
std::string ReadUtf16(const std::string& path) {
  std::string bytes = testutil::ReadAll(path);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  return plat::Utf16ToUtf8(units);
}

std::string Utf16BE(const std::u16string& text) {
  std::string out = "\xFE\xFF";
  for (char16_t c : text) out += std::string{static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  return out;
}

struct FilterCase {
  const char* name;
  std::string file;
  ProductFilter kind;
  std::string source;
  std::string expected;
};

TEST(ProductFilter, KeepsTheEntriesOfTheProduct) {
  const FilterCase cases[] = {
      {"hints", "kr52hins.ROM", ProductFilter::Entries,
       "PLENA|K1|Text one\nMARE|K2|other\n/PROD:PLENA /PROD:MARE|K3|Three\nPLEN|K4|short\n\nPLENA\n",
       "NumOfEntries:2\r\nK1|Text one\r\nK3|Three\r\n"},
      {"language hints keep field 0 as specifier", "kr52hins.ENG.dic", ProductFilter::Entries,
       "PLENA|K1|One\r\nMARE|K2|x\r\n", "NumOfEntries:1\r\nK1|One\r\n"},
      {"objects of a ROM file", "kr52obj.rom", ProductFilter::Objects,
       "NumOfObjects:2\nPLENA|PICPNT|FALSE|Picture|PICREP\nMARE|CELLFR|TRUE|Frame\n",
       "NumOfObjects:1\r\nPICPNT|FALSE|Picture|PICREP\r\n"},
      {"objects of a language file, any prefix width", "kr52obj.ENG.dic", ProductFilter::Objects,
       "EN|0|PLENA|PICPNT|FALSE|Picture\nENG|12|/PROD:PLENA|CELLFR|2|5|Frame\nEN|0|MARE|X|FALSE|x\n",
       "NumOfObjects:2\r\nEN|0|PICPNT|FALSE|Picture\r\nENG|12|CELLFR|2|5|Frame\r\n"},
      {"attribute blocks", "kr52attr.rom", ProductFilter::Attributes,
       "NumOfAttributes:3\n"
       "PLENA|PICREP|eCSTRING|etNONE|8|AS_IS|0|0|Number|Number|Number|Picture\n\tjpeg\n\t>>>END<<<\n"
       "MARE|DEPTH|eINT|etNONE|12|DIV_10|0|0|Depths|Meters|Meters|Depth\n\tPLENA|a|b\n\t>>>END<<<\n"
       "PLENA|___kph|eLIST|etNONE|8|AS_IS|4|0|Speed|Knots|Knots|Speed\n\t>>>END<<<",
       "NumOfAttributes:2\r\n"
       "PICREP|eCSTRING|etNONE|8|AS_IS|0|0|Number|Number|Number|Picture\r\n\tjpeg\r\n\t>>>END<<<\r\n"
       "___kph|eLIST|etNONE|8|AS_IS|4|0|Speed|Knots|Knots|Speed\r\n\t>>>END<<<\r\n"},
      {"no entry of the product", "Kr52attr.ENG.Dic", ProductFilter::Attributes,
       "EN|0|MARE|DEPTH|eINT|etNONE|12|DIV_10|0|0|Depths|Meters|Meters|Depth\n\t>>>END<<<\n",
       "NumOfAttributes:0\r\n"},
  };
  for (const FilterCase& c : cases) {
    TempDir dir;
    WriteAll(dir / c.file, c.source);
    testutil::Outcome o = testutil::CaptureRun(
        [&] { DicReverter().FilterDictionaryByProduct(dir / c.file, dir / "A.tmp", "PLENA", c.kind, "no"); });
    EXPECT_FALSE(o.exited()) << c.name;
    EXPECT_EQ(o.out, "ASCII Reader\nASCII Reader\n") << c.name;
    EXPECT_EQ(ReadUtf16(dir / "A.tmp"), c.expected) << c.name;
  }
}

TEST(ProductFilter, Utf16SourceKeepsItsCharacters) {
  TempDir dir;
  WriteAll(dir / "kr52hins.ELL.dic", Utf16BE(u"PLENA|K1|\u0391\u03b8\u03ae\u03bd\u03b1\r\nMARE|K2|x\r\n"));
  testutil::Outcome o = testutil::CaptureRun([&] {
    DicReverter().FilterDictionaryByProduct(dir / "kr52hins.ELL.dic", dir / "9.tmp", "PLENA", ProductFilter::Entries,
                                            "no");
  });
  EXPECT_EQ(o.out, "UTF-16 Big Endian Reader\nUTF-16 Big Endian Reader\n");
  EXPECT_EQ(ReadUtf16(dir / "9.tmp"), "NumOfEntries:1\r\nK1|\u0391\u03b8\u03ae\u03bd\u03b1\r\n");
}

// A kept entry that would start with "*" once its specifier is cut cannot be
// written: the readers would skip it as a comment (and read the value lines
// of an attribute as entries). Such an entry ends the run; one whose
// specifier is kept in front, or a comment line of the source, does not.
TEST(ProductFilter, EntryThatWouldReadAsACommentEndsTheRun) {
  struct Case {
    const char* file;
    ProductFilter kind;
    std::string source;
    std::string message;  // empty: filtered, giving expected
    std::string expected;
  } cases[] = {
      {"kr52hins.ROM", ProductFilter::Entries, "PLENA|K1|one\nPLENA|*STAR|two\n",
       "Error: Entry of {} would start with \"*\" without its specifier: PLENA|*STAR|two\n", ""},
      {"kr52attr.rom", ProductFilter::Attributes, "PLENA|*ACRON|eINT|etNONE|8|AS_IS|0|0|N|N|N|Name\n\tv\n\t>>>END<<<\n",
       "Error: Entry of {} would start with \"*\" without its specifier: PLENA|*ACRON|eINT|etNONE|8|AS_IS|0|0|N|N|N|Name\n",
       ""},
      // Not kept: nothing is written, nothing ends.
      {"kr52hins.ROM", ProductFilter::Entries, "MARE|*STAR|two\nPLENA|K1|one\n", "",
       "NumOfEntries:1\r\nK1|one\r\n"},
      // Language files keep their first two fields in front.
      {"kr52obj.ENG.dic", ProductFilter::Objects, "EN|0|PLENA|*OBJ|FALSE|x\n", "",
       "NumOfObjects:1\r\nEN|0|*OBJ|FALSE|x\r\n"},
      // A comment line of the source is skipped as it is read.
      {"kr52hins.ROM", ProductFilter::Entries, "*PLENA|K0|comment\nPLENA|K1|one\n", "",
       "NumOfEntries:1\r\nK1|one\r\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteAll(dir / c.file, c.source);
    testutil::Outcome o = testutil::CaptureRun(
        [&] { DicReverter().FilterDictionaryByProduct(dir / c.file, dir / "A.tmp", "PLENA", c.kind, "no"); });
    if (c.message.empty()) {
      ASSERT_FALSE(o.exited()) << c.source << o.out;
      EXPECT_EQ(ReadUtf16(dir / "A.tmp"), c.expected) << c.source;
    } else {
      std::string message = c.message;
      message.replace(message.find("{}"), 2, dir / c.file);
      EXPECT_EQ(o.exitCode, 1) << c.source;
      EXPECT_EQ(o.out, "ASCII Reader\n" + message + kFatal) << c.source;
    }
  }
}

// A working copy that cannot be written in full (a full disk, here the file
// size limit below its size, in a child process the limit binds) ends the
// run, and leaves no short copy: an earlier one of that name stays.
TEST(ProductFilter, WorkingCopyThatCannotBeWrittenEndsTheRun) {
  TempDir dir;
  std::string source;
  for (int i = 0; i < 100; ++i) source += "PLENA|K" + std::to_string(i) + "|one\n";
  WriteAll(dir / "kr52hins.ROM", source);
  WriteAll(dir / "A.tmp", "an earlier copy");
  EXPECT_TRUE(testutil::InChildWithFileLimit(1000, [&] {
    testutil::Outcome o = testutil::CaptureRun([&] {
      DicReverter().FilterDictionaryByProduct(dir / "kr52hins.ROM", dir / "A.tmp", "PLENA", ProductFilter::Entries,
                                              "no");
    });
    return o.exitCode == 1 && o.out == "ASCII Reader\nASCII Reader\nCan not write " + dir / "A.tmp" + "\n" + kFatal;
  }));
  EXPECT_EQ(testutil::ReadAll(dir / "A.tmp"), "an earlier copy");
}

TEST(ProductFilter, MissingSourceEndsTheRunWithTheLoadersMessage) {
  TempDir dir;
  testutil::Outcome o = testutil::CaptureRun([&] {
    DicReverter().FilterDictionaryByProduct(dir / "kr52hins.ROM", dir / "A.tmp", "PLENA", ProductFilter::Entries,
                                            "Can not open kr52hins.ROM file");
  });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Error: Can not open kr52hins.ROM file\n" + kFatal);
}

TEST(ProductFilter, OverlongLineEndsTheRun) {
  TempDir dir;
  std::string fits = "PLENA|K1|" + std::string(4999 - 9, 'x') + "\n";
  WriteAll(dir / "kr52hins.ROM", fits + "PLENA|K2|" + std::string(4991, 'y') + "\n");
  testutil::Outcome o = testutil::CaptureRun([&] {
    DicReverter().FilterDictionaryByProduct(dir / "kr52hins.ROM", dir / "A.tmp", "PLENA", ProductFilter::Entries,
                                            "no");
  });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "ASCII Reader\nError: Line longer than 4999 characters in " + dir / "kr52hins.ROM" + "\n" + kFatal);

  WriteAll(dir / "kr52hins.ROM", fits + "PLENA|K2|last line without its line feed");
  o = testutil::CaptureRun([&] {
    DicReverter().FilterDictionaryByProduct(dir / "kr52hins.ROM", dir / "A.tmp", "PLENA", ProductFilter::Entries,
                                            "no");
  });
  EXPECT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(ReadUtf16(dir / "A.tmp"),
            "NumOfEntries:2\r\nK1|" + std::string(4999 - 9, 'x') + "\r\nK2|last line without its line feed\r\n");
}

}  // namespace
