// What killed runs of tilewright.exe leave, and what the next run does with
// it: the real program, killed (SIGKILL) at an exact call through the
// preloaded failing-calls seam.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/tests/test_util.h"

namespace {

// Runs tilewright.exe on the map at F in the current folder, killed at the
// nth rename it makes when n is not 0; its exit code.
int RunKilledAtRename(const std::string& kmz, int n) {
  std::vector<std::string> argv = {"/usr/bin/env"};
  if (n > 0) {
    argv.push_back(std::string("LD_PRELOAD=") + FAILING_CALLS_PRELOAD);
    argv.push_back("NAVIMBRA_FAILING_CALLS=renameat2:" + std::to_string(n) + ":kill");
  }
  for (const char* a : {"tilewright.exe", "F", "stelmarpro"}) argv.push_back(a);
  argv[argv.size() - 3] = std::string(NAVIMBRA_BIN) + "/tilewright.exe";
  argv.insert(argv.end() - 2, kmz);
  return testutil::WaitForExit(testutil::StartProgram(argv));
}

// A run killed while it replaces an earlier run's tiles and its progress
// file (at each rename it makes, one at a time) leaves their side files:
// in the tile folder and in the working folder. The next run removes them,
// each folder read once, and nothing else: the user's files of the same
// forms, and a folder named as a run's, stay.
TEST(Leftovers, TheNextRunRemovesWhatAKilledRunLeftAndOnlyThat) {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  const std::string kmz = dir / "Area.kmz";
  ASSERT_TRUE(fixtures::MakeZip(
      kmz, {{"doc.kml", fixtures::Kml({{"files/map.jpg", 45.5, 45.5 - 2 / 60.0, 9.5 + 2 / 60.0, 9.5}})},
            {"files/map.jpg", fixtures::JpegBytes(fixtures::ColourGrid(2, 2, 200, 200), dir)}}));
  ASSERT_EQ(RunKilledAtRename(kmz, 0), 1);
  const std::vector<std::string> done = testutil::Tree(dir.path());
  const std::vector<std::string> users = {"Area/N453000_E0091500.JPG.new-edited", "Area/doc.KML.new-abcdefghijklm",
                                          "Area/notes.txt.new-Sunday", "percentage_KMZ.txt.new-backup",
                                          "percentage_KMZ.txt.part-aB3dE9", "tilewright-run-photos/photo.jpg",
                                          "tilewright-run-abcdefghijklm/photo.jpg"};
  for (const std::string& name : users) testutil::WriteAll(dir / name, "the user's");
  std::vector<std::string> expected = done;
  for (const std::string& name : users) {
    expected.push_back(name);
    if (name.rfind("tilewright-run-", 0) == 0) expected.push_back(name.substr(0, name.find('/') + 1));
  }
  std::sort(expected.begin(), expected.end());

  int kills = 0;
  size_t leftBehind = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    const int end = RunKilledAtRename(kmz, n);
    ASSERT_TRUE(end == 1 || end == 128 + SIGKILL) << end;
    if (end == 1) break;
    ++kills;
    leftBehind += testutil::Tree(dir.path()).size() - expected.size();
    ASSERT_EQ(RunKilledAtRename(kmz, 0), 1);
    EXPECT_EQ(testutil::Tree(dir.path()), expected);
    for (const std::string& name : users) EXPECT_EQ(testutil::ReadAll(dir / name), "the user's") << name;
  }
  EXPECT_GE(kills, 4);
  EXPECT_GE(leftBehind, static_cast<size_t>(kills));
}

}  // namespace
