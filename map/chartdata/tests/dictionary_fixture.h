// A dictionary folder in a scratch working folder, with the catalogue
// acronyms and the language list the KR52 loaders look up.
#pragma once
#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/small_helpers.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace dicttest {

inline const std::string kFatal =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    SetAttribute(151, "PICREP");
    SetAttribute(87, "DRVAL1");
    SetAttribute(400, "SPDLIM");
    SetAttribute(450, "___kph");
    SetObject(423, "PICPNT");
    SetObject(217, "CELLFR");
    SetObject(310, "MCOBJ1");
    AddLanguage("<EN>");
    SetLanguageInfo("<EN>", UnicodeString("English"), "ENG", 1);
  }
  void TearDown() override { ResetAll(); }

  static void ResetAll() {
    ClearLanguages();
    ClearKr52Dictionaries();
    ClearDataDictionary();
    ClearLibraryStrings();
    SetNoMultiComplex(false);
    for (auto& e : AttributeDictionary) e.acronym[0] = '\0';
    for (auto& e : ObjectDictionary) e.acronym[0] = '\0';
  }
  static void SetAttribute(uint16_t code, const char* acronym) {
    const size_t n = std::min<size_t>(std::strlen(acronym), 6);
    std::memcpy(AttributeDictionary[code].acronym, acronym, n);
    AttributeDictionary[code].acronym[n] = '\0';
  }
  static void SetObject(uint16_t code, const char* acronym) {
    const size_t n = std::min<size_t>(std::strlen(acronym), 6);
    std::memcpy(ObjectDictionary[code].acronym, acronym, n);
    ObjectDictionary[code].acronym[n] = '\0';
  }
  void Write(const std::string& name, const std::string& bytes) { testutil::WriteAll(dir / name, bytes); }
  // Runs f in the scratch folder with standard output captured.
  template <class F>
  testutil::Outcome Run(F&& f) {
    testutil::ScopedCwd cwd(dir.path());
    return testutil::CaptureRun(f);
  }
  // The dictionary folder as the driver names it.
  std::string Folder() const { return dir.path() + "\\dat1"; }

  testutil::TempDir dir;
};

// The text of a language of a multi-language string, as 8-bit text.
inline std::string Text(const MLString& s, uint8_t language = 0) {
  const UnicodeString* t = s.Find(language);
  return t ? CodePointsTo8Bit(*t) : "<none>";
}

}  // namespace dicttest
