/*
 * Loads the QV40 catalogues written by the fixture, with CR LF lines, and reads them through paths
 * with backslashes and another letter case. It checks the parsed attribute and object entries and
 * the agency, s-code and country tables. It checks that each faulty or missing catalogue ends the
 * run with exit code 1 and a message at the very start of the output, and it covers unit
 * conversion and the string checkers. CaptureRun runs a call and returns its exit code and output,
 * so a call that ends the run can still be checked.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "chart_fixture.h"
#include "platform/tests/capture.h"

using chartfix::ChartTest;
using testutil::CaptureRun;
using testutil::TempDir;
using testutil::WriteAll;

namespace {
// Adds nothing to ChartTest, so each test starts from the same reset state.
class ChartCatalogues : public ChartTest {};
}  // namespace

TEST_F(ChartCatalogues, LoadsCrLfCataloguesThroughAWindowsStylePath) {
  chartfix::LoadFixture();
  struct Row {
    uint16_t code;
    const char* acronym;
    uint32_t type;
    double min, max;
    uint32_t unitClass, store, disp;
    uint16_t checker;
  } rows[] = {
      {10, "BYTEAT", aBYTE, 1, 20, 0, 0, 0, 0},  // "aBYTES" contains "aBYTE"
      {11, "WORDAT", aWORD10, -100, 5000, 2, 2, 2, 0},
      {12, "LONGAT", aLONG, -5, 99999999, 0, 0, 0, 0},  // "aLIST" tested first, not contained
      {14, "TONSAT", aFLOAT, 0, 10000, 5, 6, 5, 0},
      {15, "STRING", aSTRING, 0, 0, 0, 0, 0, 0},
      {16, "CMPLXA", aCMPLX, 0, 0, 0, 0, 0, 0},
      {17, "LISTAT", aLIST, 1, 5, 0, 0, 0, 0},
      {18, "MILESA", aWORD10, 0, 100, 4, 2, 4, 0},
      {19, "DATEAT", aSTRING, 0, 0, 0, 0, 0, 3},
      {21, "NOTUSE", aNotUsed, 0, 0, 0, 0, 0, 0},
  };
  // Numbers missing from a line are read as 0: string, complex and unused attributes have min and
  // max 0, and a string's third field becomes its checker.
  for (const Row& r : rows) {
    const AttributeEntry& e = AttrDictEntry(r.code);
    EXPECT_STREQ(e.acronym, r.acronym) << r.code;
    EXPECT_EQ(e.type, r.type) << r.code;
    EXPECT_EQ(e.min, r.min) << r.code;
    EXPECT_EQ(e.max, r.max) << r.code;
    EXPECT_EQ(e.unitClass, r.unitClass) << r.code;
    EXPECT_EQ(e.storeUnit, r.store) << r.code;
    EXPECT_EQ(e.dispUnit, r.disp) << r.code;
    EXPECT_EQ(e.checker, r.checker) << r.code;
  }
  // Code 20 is not in the catalogue; its lookup gives a blank entry instead of ending the run.
  EXPECT_STREQ(AttrDictEntry(20).acronym, "");

  const ObjectEntry& area = ObjectDictEntry(100);
  EXPECT_STREQ(area.acronym, "AREAOB");
  EXPECT_EQ(area.geometry, 4);
  EXPECT_EQ(area.priority, 5);
  EXPECT_STREQ(area.name, "Area object");
  // The count covers all 11 listed acronyms, NOTUSE included.
  EXPECT_EQ(area.numAttrs, 11);
  const ObjectEntry& point = ObjectDictEntry(102);
  ASSERT_EQ(point.numAttrs, 3);
  EXPECT_EQ(point.attrs[1], 12);  // "LONG": the first acronym holding it
  EXPECT_EQ(point.attrs[2], 19);
  // Geometry letters map to A → 4, C → 16 and, as the sample set's point class shows, P → 1.
  EXPECT_EQ(ObjectDictEntry(104).geometry, 16);
  EXPECT_EQ(ObjectDictEntry(105).geometry, 0);  // no geometry: not defined
  EXPECT_STREQ(ObjectDictEntry(105).acronym, "NOGEOM");
  // The highest class loaded is PICPNT's 423.
  EXPECT_EQ(MaxObjectClass, 423);

  // The codes are taken after the comma of each agency line, and the repeated NV line adds
  // nothing. Trailing spaces are stripped from "S01   ". Countries keep file order.
  EXPECT_EQ(AgencyTable, (std::vector<std::string>{"NV", "ABCDE"}));
  EXPECT_EQ(SCodeTable, (std::vector<std::string>{"S01", "S02"}));
  EXPECT_EQ(CountryTable, (std::vector<std::string>{"IT", "FR"}));
}

TEST_F(ChartCatalogues, LastLineWithoutLineEndKeepsItsLastCharacter) {
  TempDir dir;
  chartfix::WriteCatalogues(dir, "PICREP|87|aSTRING|7", "PICPNT|423|P|10|Picture|PICREP");
  LoadChartDictionaries(chartfix::AttrPath(dir), chartfix::ObjPath(dir));
  EXPECT_EQ(AttrDictEntry(87).checker, 7);
  EXPECT_EQ(ObjectDictEntry(423).numAttrs, 1);
}

TEST_F(ChartCatalogues, SampleDataSetHoldsTheRasterClasses) {
  // The sample data set is read through paths that mix both kinds of separator.
  LoadChartDictionaries(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera\\dat2\\qv40attr.dic",
                        std::string(NAVIMBRA_SOURCE) + "/sample/Tessera\\dat2\\qv40obj.dic");
  EXPECT_EQ(AttrDictEntry(151).type, aLONG);
  EXPECT_TRUE(ObjectAllowsAttr(217, 151));
  EXPECT_TRUE(ObjectAllowsAttr(423, 87));
  EXPECT_TRUE(ObjectAllowsAttr(423, 78));
  EXPECT_EQ(ObjectDictEntry(81).geometry, 4);
  EXPECT_EQ(ObjectDictEntry(423).geometry, 1);
}

TEST_F(ChartCatalogues, FaultyCataloguesEndTheRunWithTheirMessage) {
  // Builds one object line with 101 attributes, one past the limit, and a country file of 401
  // lines.
  std::string tooMany = "MANYAT|200|A|1|Many";
  for (int i = 0; i < 101; ++i) tooMany += "|BYTEAT";
  std::string countries;
  for (int i = 0; i < 401; ++i) countries += "AA|x\n";
  struct Case {
    std::string file, content, message;
  } cases[] = {
      {"qv40attr.dic", "BYTEA|10|aBYTE|1|2\n", "ERROR: Invalid Attribute Name.\n"},
      {"qv40attr.dic", "\n", "ERROR: Invalid Attribute Name.\n"},
      {"qv40attr.dic", "BYTEAT|3000|aBYTE|1|2\n", "ERROR: Invalid Attribute ID. 3000 in BYTEAT|3000|aBYTE|1|2\n"},
      {"qv40attr.dic", "BYTEAT|10|aBIT|1|2\n", "ERROR: Unknown Qv40 attribute format specifier aBIT.\n"},
      {"qv40attr.dic", "BYTEAT|10|aBYTE|1\n", "ERROR: Max value to attribute (10) missing.\n"},
      {"qv40attr.dic", "STRING|15|aSTRING\n", "ERROR: Function value to string attr (15) missing.\n"},
      {"qv40attr.dic", "FLOATA|13|aFLOAT|0|1|Height|Meters\n", "ERROR: DispUnit to attribute(13) missing.\n"},
      {"qv40attr.dic", "LONGAT|12|aLONG|0|1|" + std::string(70, 'x') + "\n", "ERROR: Attribute line too long in "},
      {"qv40obj.dic", "AREAOB|100|X|5|Area\n", "ERROR: Invalid Object(100) geometric(X).\n"},
      {"qv40obj.dic", "AREAOB|3000|A|5|Area\n", "ERROR: Invalid Object ID 3000\n"},
      {"qv40obj.dic", "AREAOB|100|A\n", "ERROR: Object(100) Primitive Missing.\n"},
      {"qv40obj.dic", "AREAOB|100|A|256|Area\n", "ERROR: Object(100) Illegal Display Priority.\n"},
      {"qv40obj.dic", "AREAOB|100|A|5|" + std::string(37, 'n') + "\n",
       "ERROR: Object(100) class name is of illegal length.\n"},
      {"qv40obj.dic", "AREAOB|100|A|5|Area|NOSUCH\n", "ERROR: Unknown attribute(NOSUCH) in object(AREAOB).\n"},
      {"qv40obj.dic", tooMany + "\n", "ERROR: Object(200) has more than 100 attributes.\n"},
      {"hosource.dic", "NV|Navimbra\n", "ERROR: No HoCode in dic entry.\n"},
      {"hosource.dic", "NV|Navimbra|IT,N\n", "ERROR: Illegal agency code in dic file.\n"},
      {"hosource.dic", "NV|Navimbra|IT,ABCDEF\n", "ERROR: Illegal agency code in dic file.\n"},
      {"$scode.dic", "", "ERROR: No SCodes found in "},
      {"COUNTRY.DIC", "IT|ITALY\nITALY\n", "ERROR: Illegal Country Code in "},
      {"COUNTRY.DIC", countries, "ERROR: Increase MaxNation\n\a"},
  };
  // Each case writes the full fixture and then replaces one file. Messages ending in "in " are
  // matched as prefixes, because the file path follows them.
  for (const Case& c : cases) {
    TempDir dir;
    chartfix::WriteCatalogues(dir);
    WriteAll(dir / ("Dat2/" + c.file), chartfix::CrLf(c.content));
    auto o = CaptureRun([&] { LoadChartDictionaries(chartfix::AttrPath(dir), chartfix::ObjPath(dir)); });
    EXPECT_EQ(o.exitCode, 1) << c.content;
    EXPECT_EQ(o.out.find(c.message), 0u) << c.content << "\n" << o.out;
  }
  // The 400th country is still accepted.
  TempDir dir;
  chartfix::WriteCatalogues(dir);
  // Drops the last "AA|x\n" so 400 lines remain; the file is written without CrLf, so plain LF
  // lines are read too.
  countries.resize(countries.size() - 5);
  WriteAll(dir / "Dat2/COUNTRY.DIC", countries);
  auto ok = CaptureRun([&] { LoadChartDictionaries(chartfix::AttrPath(dir), chartfix::ObjPath(dir)); });
  EXPECT_FALSE(ok.exited()) << ok.out;
  EXPECT_EQ(CountryTable.size(), 400u);
}

TEST_F(ChartCatalogues, MissingFilesEndTheRun) {
  for (const char* gone : {"qv40attr.dic", "qv40obj.dic", "hosource.dic", "$scode.dic", "COUNTRY.DIC"}) {
    TempDir dir;
    chartfix::WriteCatalogues(dir);
    // Each catalogue is removed in turn, and any of the five missing ends the run.
    std::remove((dir / ("Dat2/" + std::string(gone))).c_str());
    auto o = CaptureRun([&] { LoadChartDictionaries(chartfix::AttrPath(dir), chartfix::ObjPath(dir)); });
    EXPECT_EQ(o.exitCode, 1) << gone;
    EXPECT_EQ(o.out.rfind("ERROR: Cannot open ", 0), 0u) << o.out;
  }
}

TEST_F(ChartCatalogues, UnitConversion) {
  chartfix::LoadFixture();
  // Attribute 13 is stored and shown in meters, so the value does not change. For 14, tons are
  // stored as kilonewtons by multiplying by 9.8, and Store2Disp divides.
  EXPECT_EQ(Disp2Store(13, 12.5f), 12.5f);
  EXPECT_EQ(Disp2Store(14, 10.0f), 10.0f * 9.8f);
  EXPECT_EQ(Store2Disp(14, 98.0f), 98.0f / 9.8f);
  EXPECT_EQ(UnitName("Millimeter"), 9u);
  // Unit names match without regard to letter case.
  EXPECT_EQ(UnitName("meters"), 1u);
  EXPECT_EQ(UnitClassName("SmallLength"), 9u);
  // Attribute 18 shows miles and stores meters, a pair with no conversion, so the run ends with
  // the message and a bell.
  auto o = CaptureRun([] { Disp2Store(18, 1.0f); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "ERROR: Disp2Store Unknown unit conversion.\n\a");
  o = CaptureRun([] { Store2Disp(18, 1.0f); });
  EXPECT_EQ(o.out, "ERROR: Store2Disp Unknown unit conversion.\n\a");
}

TEST_F(ChartCatalogues, StringCheckers) {
  chartfix::LoadFixture();
  struct Row {
    int checker;
    const char* text;
    bool ok;
  } rows[] = {
      {0, "Lake Garda", true},   {0, "", false},           {0, "tab\there", false},
      {1, "NV", true},           {1, "ABCDE", true},       {1, "XY", false},
      {2, "12", true},           {2, "12AB;34C", true},    {2, "1A", false},        {2, "12ABC", false},
      {3, "20000229", true},     {3, "19000229", false},   {3, "20210101", false},  {3, "17991231", false},
      {3, "20200431", false},    {3, "2020013", false},
      {4, "IT", true},           {4, "DE", false},
      {5, "x", true},            {5, "\x01", false},
      {6, "1.23-A", true},       {6, "1.23-a", false},     {6, "1.2-AB", false},
      {7, "IT,NV,scan", true},   {7, "IT,NV,scans", false}, {7, "DE,NV,digi", false},
      {8, "()", true},           {8, "(12)(A)(AB)(A1)", true}, {8, "(1+2+3)", true}, {8, "(ABCD)", true},
      {8, "(1+)", false},        {8, "A12)", false},       {8, "(ABCDE)", false},
      {9, "12.3", true},         {9, "12.3+(45.6)", true}, {9, "12.34", false},
      {10, "IT,NV,AB", true}, {10, "IT,NV", false},       {10, "IT,NV,ABCDE", true}, {10, "IT,NV,ABCDEF", false},
      {11, "2080", true},        {11, "1799", false},      {11, "20a0", false},
      {12, "45.30 E", true},     {12, "45.60 E", false},   {12, "45.30 N", false},
      {13, "12.5 W", true},      {13, "125 W", false},     {13, "1a.5 E", false},
      {14, "U4123", true},       {14, "T7123", false},     {14, "U4523", false},
      {15, "a|b|c|d|e|f", true}, {15, "a|b|c|d|e", false}, {15, "abcdefghijklm|b|c|d|e|f", false},
      {16, "AB-CDEFG", true},    {16, "AB-CD", false},     {16, "ABCD", true},      {16, "ABCDEFGHI", false},
      {17, "S02", true},         {17, "S0", false},
      {18, "123", true},         {18, "ABC", true},        {18, "12A", false},      {18, "aBC", false},
  };
  for (const Row& r : rows) EXPECT_EQ(RunStringChecker(r.checker, r.text), r.ok) << r.checker << " " << r.text;
  // Check mode 16 lets checker 0 accept a tab, but it still refuses an empty text.
  SetCheckMode(16);
  EXPECT_TRUE(RunStringChecker(0, "tab\there"));
  EXPECT_FALSE(RunStringChecker(0, ""));
  // CheckString takes attribute 19's checker, 3, which accepts the leap day 20200229.
  EXPECT_TRUE(CheckString(19, "20200229"));
  // A checker number past the last one ends the run with this message.
  auto o = CaptureRun([] { RunStringChecker(19, "x"); });
  EXPECT_EQ(o.out, "ERROR: Illegal string checker number 19.\n\a");
}
