// The display dictionary: records of every geometry keyword byte for byte,
// icons, conditions, fonts, comments, and the failures of malformed files.
#include "map/chartdata/display_dictionary.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testutil::TempDir;
using testutil::WriteAll;

// Closing line printed after every fatal message. Each failing case expects its message
// immediately followed by this text, with exit code 1.
const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// Resolves a condition acronym by upper-casing it and searching three fixed entries. So "picpnt"
// gives 423, while "nothing" or any other unknown acronym gives 65535. The reader receives this
// function as its lookup callback.
uint16_t Lookup(const std::string& acronym) {
  static const std::map<std::string, uint16_t> codes = {{"PICPNT", 423}, {"FRMARE", 81}, {"CELLFR", 217}};
  std::string up;
  for (char c : acronym) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = codes.find(up);
  return it == codes.end() ? 65535 : it->second;
}

// Writes the display text to G.tmp in the scratch folder and reads it inside CaptureRun, so the
// printed output and any exit code come back in the Outcome. The folder argument is where
// FONT_CODES.txt is expected.
testutil::Outcome Read(const TempDir& dir, const std::string& gtmp) {
  WriteAll(dir / "G.tmp", gtmp);
  return testutil::CaptureRun([&] { ReadDisplayDictionaryFile(dir / "G.tmp", dir.path(), Lookup); });
}

TEST(DisplayDictionary, EveryGeometryKeywordGivesItsRecord) {
  TempDir dir;
  WriteAll(dir / "FONT_CODES.txt", "Alpha\nMarine Symbols\nOther\n");
  // NumOfGeometries says 8, but seven geometry keywords follow. The expected count of 7 treats the
  // comment line between LINE and AREA as one of the eight. The two condition lines, one using ':'
  // and one using '|', give the pairs checked below.
  testutil::Outcome o = Read(dir,
                             "NumberOfClasses:1\n"
                             "ALL_KINDS\n"
                             "\tpicpnt:FRMARE\n"
                             "\tCELLFR|nothing\n"
                             "\tNumOfGeometries:8\n"
                             "\tPOINT|dark_red|white\n"
                             "\tICON|10|4|2|7|9\n"
                             "\tMASK\n"
                             "\t01,02,03,04,05,06,07,08\n"
                             "\tPATTERN\n"
                             "\tA0|A1|A2|A3|A4|A5|A6|A7|A8|A9|AA|AB|AC|AD|AE|AF\n"
                             "\tLINE|3|black|light_yellow|xor|transp|PATTERN|0F\n"
                             "; a comment counts as one of the lines\n"
                             "\tAREA|2|cyan|orange|over|xor|CONPATTERN|F0F0|magenta|black|transp|over\n"
                             "\tAREAPATTERN\n"
                             "\t1,2,3,4,5,6,7,8\n"
                             "\t9,A,B,C,D,E,F,FFFF\n"
                             "\t3DPOINT|white|black|over|xor|extra_large\n"
                             "\tTEXT|light_gray|dark_blue|transp|transp\n"
                             "\tCOMPLEX|513|orange|cyan\n"
                             "\tICON|8|1|1|0|0\n"
                             "\tMASK\n"
                             "\tFF\n"
                             "\tPATTERN\n"
                             "\t81\n"
                             "\tVECTORSYMBOLS|258|Marine Symbols|2|5|dark_red|100|200|6|white|300|65535\n");
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(o.out, "Reading KR52DISP.DIC file\n");
  ASSERT_EQ(DisplayClasses().size(), 1u);
  const DisplayClass& c = DisplayClasses()[0];
  EXPECT_EQ(c.name, "ALL_KINDS");
  EXPECT_EQ(c.geometryCount, 7);
  ASSERT_EQ(c.conditions.size(), 2u);
  EXPECT_EQ(c.conditions[0].first, 423);
  EXPECT_EQ(c.conditions[0].second, 81);
  EXPECT_EQ(c.conditions[1].first, 217);
  EXPECT_EQ(c.conditions[1].second, 65535);
  ASSERT_EQ(c.geometries.size(), 7u);
  // The AREA record is ten fixed bytes followed by the sixteen AREAPATTERN words, each low byte
  // first. So "A" adds 0x0A,0x00 and "FFFF" adds 0xFF,0xFF, giving 42 bytes in all.
  Bytes area = {2, 42, 0, 2, 0xC7, 0x01, 0xF0, 0xF0, 0x80, 0x20};
  for (uint16_t w : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xFFFF}) {
    area.push_back(static_cast<uint8_t>(w & 0xFF));
    area.push_back(static_cast<uint8_t>(w >> 8));
  }
  // Expected records follow keyword order: POINT, LINE, AREA, 3DPOINT, TEXT, COMPLEX,
  // VECTORSYMBOLS. In each, the second byte equals the record's length (4, 8, 42, 6, 5, 6, 19). In
  // the last record, byte 4 is 1 because "Marine Symbols" is the second line of FONT_CODES.txt.
  const Bytes expected[] = {
      {0, 4, 0, 0x1F},
      {1, 8, 0, 3, 0x0E, 0x12, 0x0F, 0},
      area,
      {4, 6, 0, 0xF0, 0x01, 3},
      {3, 5, 0, 0xD4, 0x22},
      {5, 6, 0, 0x7C, 0x01, 0x02},
      {6, 19, 0, 2, 1, 0x02, 0x01, 1, 5, 100, 0, 200, 0, 15, 6, 0x2C, 0x01, 0xFF, 0xFF},
  };
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(c.geometries[i].record, expected[i]) << i;
  // Only POINT and COMPLEX are followed by ICON, MASK and PATTERN lines, so only they carry an
  // icon. MASK here is comma-separated and PATTERN bar-separated, and both are read as hex bytes.
  ASSERT_TRUE(c.geometries[0].icon.has_value());
  const DisplayIcon& icon = *c.geometries[0].icon;
  EXPECT_EQ(icon.width, 10);
  EXPECT_EQ(icon.height, 4);
  EXPECT_EQ(icon.colours, 2);
  EXPECT_EQ(icon.value1, 7);
  EXPECT_EQ(icon.value2, 9);
  EXPECT_EQ(icon.mask, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(icon.pattern.size(), 16u);
  EXPECT_EQ(icon.pattern[15], 0xAF);
  // With ICON|8|1, one mask byte and one pattern byte are enough. The short-mask case below shows
  // ICON|16|1 with a single FF being rejected.
  EXPECT_EQ(c.geometries[5].icon->mask, Bytes{0xFF});
  EXPECT_EQ(c.geometries[5].icon->pattern, Bytes{0x81});
  EXPECT_FALSE(c.geometries[1].icon.has_value());
  // Only the VECTORSYMBOLS line names a font, so the list holds that one name.
  EXPECT_EQ(VectorFontNames(), std::vector<std::string>{"Marine Symbols"});
}

TEST(DisplayDictionary, FontsAreKeptOnceIgnoringCaseAndIndexedByTheirLine) {
  TempDir dir;
  WriteAll(dir / "FONT_CODES.txt", "first\nSecond font\n");
  testutil::Outcome o = Read(dir,
                             "NumberOfClasses:2\n"
                             "A\n\tNumOfGeometries:1\n\tVECTORSYMBOLS|1|Second|0\n"
                             "B\n\tNumOfGeometries:2\n\tVECTORSYMBOLS|1|SECOND|0\n\tVECTORSYMBOLS|1|Absent|0\n");
  ASSERT_FALSE(o.exited()) << o.out;
  // The list keeps the first spelling and does not add "SECOND" again, so matching against the
  // list ignores case. "Absent" is appended after it.
  EXPECT_EQ(VectorFontNames(), (std::vector<std::string>{"Second", "Absent"}));
  const auto& cls = DisplayClasses();
  EXPECT_EQ(cls[0].geometries[0].record[4], 1);  // one line before "Second font"
  EXPECT_EQ(cls[1].geometries[0].record[4], 2);  // "SECOND" is in no line: the line count
  // A name missing from the file also takes the line count, here 2 for a two-line FONT_CODES.txt.
  EXPECT_EQ(cls[1].geometries[1].record[4], 2);
}

// The font index is one byte: the 256th line is the last a font may stand on
// (index 255); further down, or absent from a longer list, ends the run.
TEST(DisplayDictionary, FontIndexAbove255EndsTheRun) {
  TempDir dir;
  std::string codes;
  // Line N+1 holds FontN, so FontN's index is N. Font255 is the last that fits; Font256 and
  // Font299 are past it; "Absent" gets 300, the line count.
  for (int i = 0; i < 300; ++i) codes += "Font" + std::to_string(i) + "\n";
  WriteAll(dir / "FONT_CODES.txt", codes);
  struct Case {
    std::string font;
    int index;  // -1: the run ends
  } cases[] = {{"Font255", 255}, {"Font0", 0}, {"Font256", -1}, {"Font299", -1}, {"Absent", -1}};
  for (const Case& c : cases) {
    testutil::Outcome o =
        Read(dir, "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tVECTORSYMBOLS|1|" + c.font + "|0\n");
    if (c.index >= 0) {
      ASSERT_FALSE(o.exited()) << o.out;
      EXPECT_EQ(DisplayClasses()[0].geometries[0].record[4], c.index) << c.font;
    } else {
      // The message names the index the font would get: the number in its name, or 300 for the
      // absent one.
      const size_t index = c.font == "Absent" ? 300 : std::stoul(c.font.substr(4));
      EXPECT_EQ(o.exitCode, 1) << c.font;
      EXPECT_NE(o.out.find("Error: Font " + c.font + " has index " + std::to_string(index) +
                           " in FONT_CODES.txt, more than 255\n"),
                std::string::npos)
          << o.out;
    }
  }
}

TEST(DisplayDictionary, LoadConvertsThroughTheReverter) {
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  WriteAll(dir / "dat1/kr52disp.dic",
           "; sample\r\n"
           "OTHER_ONLY|/PROD:MARE\r\n\tNumOfGeometries:1\r\n\tTEXT|black|black|over|over\r\n"
           "RASTER_PICTURE|/PROD:PLENA\r\n\tPICPNT:PICPNT\r\n\tNumOfGeometries:1\r\n\tTEXT|black|white|over|transp\r\n");
  // The folder is named with a backslash, as the driver names it. Of the two classes, only the one
  // marked /PROD:PLENA is kept, and neither the CRLF endings nor the leading comment line causes a
  // failure.
  testutil::Outcome o = testutil::CaptureRun([&] { LoadDisplayDictionary(dir.path() + "\\dat1", Lookup); });
  ASSERT_FALSE(o.exited()) << o.out;
  ASSERT_EQ(DisplayClasses().size(), 1u);
  EXPECT_EQ(DisplayClasses()[0].name, "RASTER_PICTURE");
  EXPECT_EQ(DisplayClasses()[0].geometries[0].record, (Bytes{3, 5, 0, 0x0F, 0x02}));
}

TEST(DisplayDictionary, MalformedFilesEndTheRunWithTheirMessage) {
  TempDir dir;
  struct Case {
    const char* what;
    std::string file;
    std::string message;
  } cases[] = {
      {"header keyword", "NumOfClasses:1\n", "Error: Not valid file\n"},
      {"ends inside a class", "NumberOfClasses:2\nA\n\tNumOfGeometries:0\n", "Error: Not valid file\n"},
      {"condition without a value", "NumberOfClasses:1\nA\n\tPICPNT\n", "Error: Not valid file\n"},
      {"line pattern keyword", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tLINE|1|black|black|over|over|PATERN|1\n",
       "Error: Expected keyword PATTERN\n"},
      {"contour keyword", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tAREA|1|black|black|over|over|X|1|black|black|over|over\n",
       "Error: Expected keyword CONPATTERN\n"},
      {"area pattern keyword",
       "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tAREA|1|black|black|over|over|CONPATTERN|1|black|black|over|over\n\tICON\n",
       "Error: Expected keyword AREAPATTERN\n"},
      {"icon keyword", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tPOINT|black|black\n\tMASK\n",
       "Error: Expected keyword ICON\n"},
      {"mask keyword", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tPOINT|black|black\n\tICON|8|1|1|0|0\n\tPATTERN\n",
       "Error: Expected keyword MASK\n"},
      {"short mask line", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tPOINT|black|black\n\tICON|16|1|1|0|0\n\tMASK\n\tFF\n",
       "Error: Not valid file\n"},
      {"colour word", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tTEXT|black|purple|over|over\n",
       "Error: Variabile not found: purple\n\n"},
      {"size word", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\t3DPOINT|black|black|over|over|huge\n",
       "Error: Variabile not found: huge\n\n"},
      {"unknown keyword", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tCIRCLE|black\n",
       "Error: Unknown geometry keyword CIRCLE\n"},
      {"no font codes", "NumberOfClasses:1\nA\n\tNumOfGeometries:1\n\tVECTORSYMBOLS|1|F|0\n",
       "Error: Can not open FONT_CODES.txt file\n"},
  };
  // All cases share one folder with no FONT_CODES.txt. Each failure prints the reading line, then
  // its message, then the fatal line. Unknown colour and size words share one message ending in an
  // empty line.
  for (const auto& c : cases) {
    testutil::Outcome o = Read(dir, c.file);
    EXPECT_EQ(o.exitCode, 1) << c.what;
    EXPECT_EQ(o.out, "Reading KR52DISP.DIC file\n" + c.message + kFatal) << c.what;
  }
  // A file that cannot be opened fails before the reading line is printed, so the output is the
  // open error alone.
  testutil::Outcome none = testutil::CaptureRun([&] { ReadDisplayDictionaryFile(dir / "none", dir.path(), Lookup); });
  EXPECT_EQ(none.out, "Error: Can not open kr52disp.dic file\n" + kFatal);
}

TEST(DisplayDictionary, BoundsOnNamesGeometriesAndFonts) {
  TempDir dir;
  WriteAll(dir / "FONT_CODES.txt", "x\n");
  std::string longName(40, 'N');
  testutil::Outcome o = Read(dir, "NumberOfClasses:1\n" + longName + "\n\tNumOfGeometries:0\n");
  ASSERT_FALSE(o.exited()) << o.out;
  // Class names are cut to 29 characters, so 40 'N's come back as 29.
  EXPECT_EQ(DisplayClasses()[0].name, std::string(29, 'N'));

  // A class may hold at most 255 geometries. Declaring and giving 256 ends the run with a message
  // naming the class.
  std::string many = "NumberOfClasses:1\nA\n\tNumOfGeometries:256\n";
  for (int i = 0; i < 256; ++i) many += "\tTEXT|black|black|over|over\n";
  testutil::Outcome g = Read(dir, many);
  EXPECT_EQ(g.exitCode, 1);
  EXPECT_NE(g.out.find("Error: More than 255 geometries in display class A\n"), std::string::npos);

  // Eleven different font names exceed the limit of ten, and the error names the eleventh, F10.
  // All are missing from the one-line FONT_CODES.txt, so each gets index 1 and the index bound is
  // never reached.
  std::string fonts = "NumberOfClasses:1\nA\n\tNumOfGeometries:11\n";
  for (int i = 0; i < 11; ++i) fonts += "\tVECTORSYMBOLS|1|F" + std::to_string(i) + "|0\n";
  testutil::Outcome f = Read(dir, fonts);
  EXPECT_EQ(f.exitCode, 1);
  EXPECT_NE(f.out.find("Error: More than 10 vector symbol fonts: F10\n"), std::string::npos);
}

}  // namespace

#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/class_codes.h"

namespace {

// The sample's display dictionary with the sample's object catalogue: the
// conditions name catalogue classes by acronym.
TEST(DisplayDictionary, SampleDictionaryWithTheSampleCatalogue) {
  // The sample's catalogue is loaded first because the display load below resolves its conditions
  // through FindObjectClassCode, which answers from the loaded catalogue.
  std::string sample = std::string(NAVIMBRA_SOURCE) + "/sample/Tessera";
  testutil::Outcome load = testutil::CaptureRun(
      [&] { LoadChartDictionaries(sample + "/dat2/qv40attr.dic", sample + "/dat2/qv40obj.dic"); });
  ASSERT_FALSE(load.exited()) << load.out;
  // The catalogue lookup ignores case. An acronym it lacks and the empty string both give 65535.
  EXPECT_EQ(FindObjectClassCode("picpnt"), 423);
  EXPECT_EQ(FindObjectClassCode("FRMARE"), 81);
  EXPECT_EQ(FindObjectClassCode("DEPARE"), 65535);
  EXPECT_EQ(FindObjectClassCode(""), 65535);
  TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  testutil::Outcome o =
      testutil::CaptureRun([&] { LoadDisplayDictionary(sample + "\\dat1", FindObjectClassCode); });
  ASSERT_FALSE(o.exited()) << o.out;
  const auto& cls = DisplayClasses();
  ASSERT_EQ(cls.size(), 2u);
  EXPECT_EQ(cls[0].name, "CELL_FRAME");
  EXPECT_EQ(cls[0].geometryCount, 2);
  // In the sample, CELL_FRAME's first condition pairs FRMARE (81) with CELLFR (217).
  EXPECT_EQ(cls[0].conditions[0].first, 81);
  EXPECT_EQ(cls[0].conditions[0].second, 217);
  EXPECT_EQ(cls[1].name, "RASTER_PICTURE");
  EXPECT_EQ(cls[1].conditions[0].first, 423);
  ASSERT_EQ(cls[1].geometries.size(), 2u);
  EXPECT_EQ(cls[1].geometries[0].icon->pattern.size(), 16u);
  EXPECT_EQ(cls[1].geometries[1].record[4], 1);  // "Navimbra Symbols" is on the second line
}

}  // namespace
