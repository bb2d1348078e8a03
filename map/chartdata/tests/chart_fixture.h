// A small QV40 catalogue set written as the original platform wrote it (CR LF
// lines, comment headers) and loaded through a path with backslashes and the
// wrong letter case; plus a message hook that records the library's texts.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart_catalogues.h"
#include "chart_model.h"
#include "chart_services.h"
#include "platform/tests/test_util.h"

namespace chartfix {

inline std::string CrLf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

inline const char* kAttrs =
    "* test attribute catalogue\n"
    "* ACRONM|code|format|...\n"
    "BYTEAT|10|aBYTES|1|20\n"
    "WORDAT|11|aWORD10|-100|5000|Height|Meters|Meters\n"
    "LONGAT|12|aLONG|-5|99999999\n"
    "FLOATA|13|aFLOAT|0|1000|Height|Meters|Meters\n"
    "TONSAT|14|aFLOAT|0|10000|Force|KiloNewton|Tons\n"
    "STRING|15|aSTRING|0\n"
    "CMPLXA|16|aCMPLX\n"
    "LISTAT|17|aLIST|1|5\n"
    "MILESA|18|aWORD10|0|100|Nautical|Meters|Miles\n"
    "DATEAT|19|aSTRING|3\n"
    "NOTUSE|21|aNotUsed\n"
    "ATTR75|75|aBYTE|1|9\n"
    "PICREP|87|aSTRING|0\n"
    "CSCALE|151|aLONG|1|99999999\n";

inline const char* kObjects =
    "* test object catalogue\n"
    "AREAOB|100|A|5|Area object|BYTEAT|WORDAT|LONGAT|FLOATA|TONSAT|STRING|CMPLXA|LISTAT|MILESA|ATTR75|NOTUSE\n"
    "LINEOB|101|L|5|Line object|BYTEAT\n"
    "PNTOBJ|102|P|5|Point object|BYTEAT|LONG|DATEAT\n"
    "PNTLOW|103|P|1|Low priority point|BYTEAT\n"
    "GROUPO|104|C|5|Group object\n"
    "NOGEOM|105\n"
    "AREAHI|106|A|9|Area of priority 9\n"
    "CELLFR|217|A|0|Cell coverage frame|CSCALE\n"
    "PICPNT|423|P|10|Raster tile picture|PICREP\n";

inline const char* kAgencies = "* agencies\nNV|Navimbra|IT,NV\nXX|Other|FR,ABCDE\nNV|Again|IT,NV\n";
inline const char* kSCodes = "S01   \nS02\n";
inline const char* kCountries = "IT|ITALY\nFR|FRANCE\n";

// Writes the five catalogues into <dir>/Dat2 (overriding any given here).
inline void WriteCatalogues(const testutil::TempDir& dir, const std::string& attrs = kAttrs,
                            const std::string& objects = kObjects) {
  testutil::WriteAll(dir / "Dat2/qv40attr.dic", CrLf(attrs));
  testutil::WriteAll(dir / "Dat2/qv40obj.dic", CrLf(objects));
  testutil::WriteAll(dir / "Dat2/hosource.dic", CrLf(kAgencies));
  testutil::WriteAll(dir / "Dat2/$scode.dic", CrLf(kSCodes));
  testutil::WriteAll(dir / "Dat2/COUNTRY.DIC", CrLf(kCountries));
}

// The attribute path as Map builds it: backslashes, another letter case.
inline std::string AttrPath(const testutil::TempDir& dir) { return dir.path() + "\\DAT2\\QV40ATTR.DIC"; }
inline std::string ObjPath(const testutil::TempDir& dir) { return dir.path() + "\\dat2\\Qv40Obj.dic"; }

inline void LoadFixture() {
  testutil::TempDir dir;
  WriteCatalogues(dir);
  LoadChartDictionaries(AttrPath(dir), ObjPath(dir));
}

// Records every text the library passes to its hook.
inline std::vector<std::string>& Texts() {
  static std::vector<std::string> texts;
  return texts;
}
inline void Record(const char* text) { Texts().push_back(text); }

// Each test starts without chart, hook or check mode.
class ChartTest : public testing::Test {
 protected:
  void SetUp() override {
    ReleaseChart();
    SetMessageHook(nullptr);
    SetCheckMode(0);
    Texts().clear();
  }
  void TearDown() override {
    ReleaseChart();
    SetMessageHook(nullptr);
    SetCheckMode(0);
  }
};

}  // namespace chartfix
