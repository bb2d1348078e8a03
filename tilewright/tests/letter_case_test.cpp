// tilewright beside files whose names differ from its own only in letter
// case: the KMZ is read under a ".zip" name and renamed back, and that
// rename must give the archive its own name back, never land on the other
// file. The real program is run.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

TEST(LetterCase, KmzRenamedBackBesideAnotherSpellingOfItsName) {
  struct Case {
    const char* what;
    std::string href;
    bool otherZip;  // a ".zip" spelt in another case is there too
    int expected;
  } cases[] = {
      {"tiled", "files/map.jpg", false, 1},
      {"online image", "http://example.org/map.jpg", false, 5},
      {"tiled beside HAND.Zip", "files/map.jpg", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    const std::string kmz = dir / "hand.kmz";
    ASSERT_TRUE(fixtures::MakeZip(
        kmz, {{"doc.kml", fixtures::Kml({{c.href, 45.5, 45.5 - 2 / 60.0, 9.5 + 2 / 60.0, 9.5}})},
              {"files/map.jpg", fixtures::JpegBytes(fixtures::ColourGrid(2, 2, 40, 40), dir)}}));
    const std::string archive = testutil::ReadAll(kmz);
    testutil::WriteAll(dir / "Hand.KMZ", "another map, not an archive");
    if (c.otherZip) testutil::WriteAll(dir / "HAND.Zip", "a zip of another name");

    auto run = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/tilewright.exe",
                                std::vector<std::string>{kmz, "F", "stelmarpro"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, c.expected);
    // (Compared as truth values: the archive's bytes make no readable message.)
    EXPECT_TRUE(testutil::ReadAll(kmz) == archive) << "hand.kmz does not hold its archive";
    EXPECT_TRUE(testutil::ReadAll(dir / "Hand.KMZ") == "another map, not an archive")
        << "Hand.KMZ was replaced";
    if (c.otherZip) { EXPECT_EQ(testutil::ReadAll(dir / "HAND.Zip"), "a zip of another name"); }
    EXPECT_FALSE(fs::exists(dir / "hand.zip"));
  }
}

// A ".zip" of exactly the archive's name is never replaced: the run ends
// with 0 and both files stay as they were.
TEST(LetterCase, ZipOfTheExactNameIsLeftAlone) {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  testutil::WriteAll(dir / "hand.kmz", "the archive");
  testutil::WriteAll(dir / "hand.zip", "somebody's zip");
  auto run = plat::RunAndWait(std::string(NAVIMBRA_BIN) + "/tilewright.exe",
                              std::vector<std::string>{dir / "hand.kmz", "F", "stelmarpro"});
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(testutil::ReadAll(dir / "hand.kmz"), "the archive");
  EXPECT_EQ(testutil::ReadAll(dir / "hand.zip"), "somebody's zip");
}

}  // namespace
