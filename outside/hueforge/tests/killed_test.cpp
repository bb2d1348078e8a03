// The palette tool killed (SIGKILL) at an exact call while it replaces an
// earlier run's outputs, through the failing-calls seam, and the next run in
// that folder. The tool is linked statically, so nothing can be preloaded
// into Hueforge.exe: its own code runs in a child process of the test,
// which the seam kills, as the program would be.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "palette.h"
#include "platform/image.h"
#include "platform/tests/failing_calls.h"
#include "platform/tests/test_util.h"

namespace {

// The tool's three outputs in dir (the picture and its palettes), from the
// JPEG picture src, made in a child process killed at the nth call named
// when n is not 0. Its exit code, 128 + SIGKILL when it was killed.
int RunKilled(const std::string& src, const testutil::TempDir& dir, const std::string& stem, const char* call, int n) {
  const std::vector<std::string> args = {"1", src, dir / (stem + ".jpg"), dir / (stem + ".pal"), dir / (stem + "16.pal")};
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<testutil::CallFailure> failures;
    if (n > 0) failures.push_back({call, n, 0, "", [](const std::string&) { ::raise(SIGKILL); }});
    testutil::FailingCalls failing(failures);
    ::_exit(hueforge::RunPaletteTool(args));
  }
  return testutil::WaitForExit(child);
}

// Killed at any step (each rename, link and removal it makes, one at a
// time), the tool leaves its outputs for the next run in that folder, which
// puts them back whole: the picture and both palettes are all the earlier
// run's, or (killed once they were all in place) all the new ones, and
// nothing else is left beside them.
TEST(Hueforge, AKilledRunsOutputsArePutBackWholeByTheNextRun) {
  testutil::TempDir dir;
  plat::Bitmap picture;
  plat::NewBitmap(32, 32, 200, 60, 30, &picture);
  const std::string src = dir / "N453000_E0091500.JPG";
  ASSERT_TRUE(plat::SaveJpeg(picture, src, 90));
  const std::string srcBytes = testutil::ReadAll(src);
  int kills = 0;
  for (const char* call : {"renameat2", "linkat", "unlinkat"}) {
    for (int n = 1;; ++n) {
      SCOPED_TRACE(std::string(call) + " " + std::to_string(n));
      for (const char* name : {"d.jpg", "d.pal", "d16.pal"}) testutil::WriteAll(dir / name, std::string("earlier ") + name);
      const int end = RunKilled(src, dir, "d", call, n);
      ASSERT_TRUE(end == 0 || end == 128 + SIGKILL) << end;
      ASSERT_EQ(RunKilled(src, dir, "e", "", 0), 0);
      for (const char* name : {"e.jpg", "e.pal", "e16.pal"}) std::remove((dir / name).c_str());
      const std::string jpg = testutil::ReadAll(dir / "d.jpg"), pal = testutil::ReadAll(dir / "d.pal"),
                        pal16 = testutil::ReadAll(dir / "d16.pal");
      const bool earlier = jpg == "earlier d.jpg" && pal == "earlier d.pal" && pal16 == "earlier d16.pal";
      const bool made = jpg == srcBytes && pal.size() == 768 && pal16.size() == 48;
      EXPECT_TRUE(end == 0 ? made : earlier || made);
      EXPECT_EQ(testutil::Tree(dir.path()),
                (std::vector<std::string>{"N453000_E0091500.JPG", "d.jpg", "d.pal", "d16.pal"}));
      if (end == 0) break;
      ++kills;
    }
  }
  EXPECT_GE(kills, 6);
}

}  // namespace
