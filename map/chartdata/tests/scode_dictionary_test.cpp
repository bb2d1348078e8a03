// The $SCODE dictionary: entries sorted by code, and the messages that end
// the run for a missing file or a code beyond its field.
#include <gtest/gtest.h>

#include <filesystem>

#include "map/chartdata/scode_dictionary.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

using testutil::CaptureRun;
using testutil::TempDir;
using testutil::WriteAll;

namespace {
// Follows every error message on standard output before the run ends with exit code 1.
const std::string kFatalText =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";
}

// The path uses backslashes and a different case than the file on disk and still loads. The blank
// line is skipped, so five lines give four entries. They are sorted by code, and "NOBAR" is taken
// as a code.
TEST(ScodeDictionary, LoadsSortedEntriesAndEndsTheRunOnBadFiles) {
  TempDir dir;
  WriteAll(dir / "Ext/dat2/$SCODE.R52", "ZZ|last\r\nAB|first one\r\n\r\nM1|\r\nNOBAR\r\n");
  auto o = CaptureRun([&] { LoadScodeDictionary(dir.path() + "\\ext\\DAT2\\$scode.r52"); });
  EXPECT_FALSE(o.exited()) << o.out;
  const auto& t = ScodeTable();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0].code, "AB");
  EXPECT_EQ(t[0].description, "first one");
  EXPECT_EQ(t[1].code, "M1");
  EXPECT_EQ(t[1].description, "");
  EXPECT_EQ(t[2].code, "NOBAR");
  EXPECT_EQ(t[3].code, "ZZ");

  struct Bad {
    const char* content;
    const char* message;
  } bad[] = {
      {nullptr, "ERROR: can not open $SCODE.R52 dictionary file\n"},
      {"TENCHARSXX|too long\n", "ERROR: $SCODE.R52 code longer than 9 characters: TENCHARSXX\n"},
  };
  // The missing file and a 10-character code, beyond the 9-character field, each end the run with
  // exit code 1.
  for (const auto& b : bad) {
    std::string path = dir / "other.r52";
    // Removing the path first leaves the nullptr case with no file.
    std::filesystem::remove(path);
    if (b.content) WriteAll(path, b.content);
    auto r = CaptureRun([&] { LoadScodeDictionary(path); });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, std::string(b.message) + kFatalText);
  }
}
