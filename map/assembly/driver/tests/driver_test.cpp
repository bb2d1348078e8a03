/*
 * Runs the driver's helpers in the test process itself, with fatal paths caught by CaptureRun,
 * which gives the exit code and the printed text. The helpers read and write the process-wide
 * Settings, so values set by one test are seen by the tests that run after it in the same process.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "map/assembly/driver/driver.h"
#include "map/core/fatal.h"
#include "platform/process.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

using testutil::CaptureRun;
using testutil::TempDir;
using testutil::WriteAll;

namespace {
// Printed after every fatal message, so the expected outputs append it to get the exact text.
const std::string kFatalText =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";
}

// Either separator ends the folder part, which is kept with its trailing separator. An empty
// folder part, as in "Map.exe" or "\Map.exe", gives ".\".
TEST(Driver, ProgramFolder) {
  EXPECT_EQ(GetProgramFolder("C:\\a\\Map.exe"), "C:\\a\\");
  EXPECT_EQ(GetProgramFolder("/opt/nav/bin/Map.exe"), "/opt/nav/bin/");
  EXPECT_EQ(GetProgramFolder("Map.exe"), ".\\");
  EXPECT_EQ(GetProgramFolder("\\Map.exe"), ".\\");
}

// "30" gives the same two flags as "3". Text that is not a valid value is fatal.
TEST(Driver, TidesPortsAndContentFlags) {
  struct Case {
    const char* text;
    int tides, ports;
  } cases[] = {{"0", 0, 0}, {"1", 1, 0}, {"2", 0, 1}, {"3", 1, 1}, {"30", 1, 1}};
  for (const auto& c : cases) {
    UseTidesPorts(c.text);
    EXPECT_EQ(Settings.TidesFlag, c.tides) << c.text;
    EXPECT_EQ(Settings.PortsFlag, c.ports) << c.text;
  }
  auto o = CaptureRun([] { UseTidesPorts("x"); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "ERROR: invalid value for UseTidesPorts parameter\n" + kFatalText);

  // Only the string holding an "a" ("xaA") sets ContentLacksA to 0; "t" and the empty string leave
  // it at 1.
  SetContentFlags("t");
  EXPECT_EQ(Settings.ContentLacksA, 1);
  SetContentFlags("xaA");
  EXPECT_EQ(Settings.ContentLacksA, 0);
  SetContentFlags("");
  EXPECT_EQ(Settings.ContentLacksA, 1);
  // Back to the driver's settings, for the tests that run after this one in
  // the same process.
  UseTidesPorts("0");
}

// Runs of separators collapse to one blank, and leading or trailing runs are dropped.
TEST(Driver, JoinTokensAndKeywords) {
  EXPECT_EQ(JoinTokens("  AB   CD  ", " "), "AB CD");
  EXPECT_EQ(JoinTokens("one", " "), "one");
  EXPECT_EQ(JoinTokens("", " "), "");

  // The table ends at nullptr. "beta" finds index 2, not "Beta" at 1, so the match is
  // case-sensitive; a word with no match is fatal.
  const char* const table[] = {"Alpha", "Beta", "beta", nullptr};
  EXPECT_EQ(LookupKeyword(table, "beta"), 2);
  auto o = CaptureRun([&] { LookupKeyword(table, "BETA"); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out, "Error: Variabile not found: BETA\n\n" + kFatalText);
}

// A forward slash in front of the language name cuts as well as a backslash. Without any language
// name, "\dat1" is appended.
TEST(Driver, DictionaryFolderCut) {
  EXPECT_EQ(MakeDictionaryFolder("C:\\Data"), "C:\\Data\\dat1");
  EXPECT_EQ(MakeDictionaryFolder("C:\\Data\\ENGLISH"), "C:\\Data");
  EXPECT_EQ(MakeDictionaryFolder("/x/italian/y"), "/x");
  EXPECT_EQ(MakeDictionaryFolder("/x/italian/ENGLISH"), "/x/italian");  // ENGLISH is searched first
  // A language name at the very start leaves the text whole.
  EXPECT_EQ(MakeDictionaryFolder("english"), "english\\dat1");
}

// A name too long to fit is cut so that name, blank and scale text make 39 characters. For
// example, level B keeps 23 characters, and 23 + 1 + 15 ("SCALE>1:300 000") = 39. A pattern with
// no folder name, or an empty one, gives "CUSTOM RASTER MAP" with no scale text.
TEST(Driver, CartridgeDescription) {
  struct Case {
    const char* pattern;
    const char* letter;
    const char* description;
  } cases[] = {
      // 15 characters counted before the blanks are joined.
      {"C:\\maps\\  Lake  Garda\\*.jpg", "D", "LAKE GARDA 1:50000<SCALE<1:300 000"},
      {"C:\\maps\\Valle d'Aosta north sheet\\*.jpg", "B", "VALLE D'AOSTA NORTH SHE SCALE>1:300 000"},
      {"/home/u/maps/Monte Bianco massif/*.jpg", "F", "MONTE BIANCO MASS 1:25000<SCALE<1:50000"},
      {"/m/abcdefghijklmnopqrstuvwxyz/*.jpg", "G", "ABCDEFGHIJKLMNOPQRSTUVWXY SCALE<1:10000"},
      {"tiles\\*.jpg", "F", "CUSTOM RASTER MAP"},
      {"C:\\maps\\\\*.jpg", "F", "CUSTOM RASTER MAP"},
      {"*.jpg", "F", "CUSTOM RASTER MAP"},
      // UTF-8 folder names are taken as 8-bit text, then upper-cased.
      {"/m/caf\xC3\xA9/*.jpg", "F", "CAF\xC9 1:25000<SCALE<1:50000"},
  };
  for (const auto& c : cases) EXPECT_EQ(CartridgeDescription(c.pattern, c.letter), c.description) << c.pattern;
}

TEST(Driver, LoadParameters) {
  // These assignments stay in Settings for the rest of the process.
  Settings.BlobName = "blob";
  Settings.TxtdscPath = ".\\";
  Settings.DictionaryFolder = "C:\\Ext\\dat1";
  Settings.CommonDictionaryFolder = "C:\\Ext\\dat2";
  EXPECT_EQ(LoadParameters("EUR12345", "C:\\T\\*.jpg", "F"),
            "EUR12345.LST blob \"C:\\Ext\\dat1\" 2 1 /NoML /NoMC /PROD:PLENA  "
            "/qv40dicpath:\"C:\\Ext\\dat2\" /REL:233 /txtdscPath:.\\ \"C:\\T\\*.jpg\" F");

  // Folders holding quotes, blanks, tabs, '>', '<' and '%', backslashes in
  // front of quotes and at the end, and a level letter of the same kind,
  // still give Load.exe exactly thirteen arguments, each as it was.
  struct Case {
    std::string dictionaries, catalogues, pattern, level;
  };
  const Case cases[] = {
      {"/d/my \"maps\"\\dat1", "/d/my \"maps\"\\dat2\\", "/t/\"x\" y\\", "F"},
      {"/d/x\" >victim.txt \"y\\dat1", "/d/x\" <in.txt \"y\\dat2", "/t/x\" >/home/u/precious.txt \"y\\*.jpg", "F"},
      {">victim.txt", "<in.txt", ">victim.txt\\", ">victim.txt"},
      {"C:\\a b\\\"q\\", "C:\\%PATH%\t\\", "C:\\t\\\\", "F \"G\\"},
  };
  for (const auto& c : cases) {
    Settings.DictionaryFolder = c.dictionaries;
    Settings.CommonDictionaryFolder = c.catalogues;
    const std::string params = LoadParameters("EUR12345", c.pattern, c.level);
    // Splitting the text back with plat::SplitCommandLine proves the quoting. Every folder,
    // pattern and level comes back as one unchanged argument, so blanks, quotes and redirection
    // characters neither split an argument nor start a new one.
    EXPECT_EQ(plat::SplitCommandLine(params),
              (std::vector<std::string>{"EUR12345.LST", "blob", c.dictionaries, "2", "1", "/NoML", "/NoMC",
                                        "/PROD:PLENA", "/qv40dicpath:" + c.catalogues, "/REL:233", "/txtdscPath:.\\",
                                        c.pattern, c.level}))
        << params;
  }
}

