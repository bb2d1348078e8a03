// The map input rule tilewright and Tessera share.
#include <gtest/gtest.h>

#include <filesystem>

#include "tilegrid/map_input.h"
#include "platform/tests/test_util.h"

namespace fs = std::filesystem;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// Each path either splits into the listed folder and extension, or is refused with both fields
// left untouched.
TEST(MapInput, NameBeforeTheExtensionAndTheTileFolder) {
  struct Case {
    const char* path;
    const char* tileFolder;  // nullptr: refused
    const char* extension;
  };
  // The name lies between the last separator and the last point: "/m/....kmz" gives "...", which
  // is taken, while "/m/...kmz" gives "..", which is refused.
  const Case cases[] = {
      {"/m/Area.kmz", "/m/Area", "kmz"},
      {"C:\\m\\Area.MAP", "C:\\m\\Area", "map"},
      {"scan.Tif", "scan", "tif"},
      {"/m/.x.kmz", "/m/.x", "kmz"},
      {"/m/....kmz", "/m/...", "kmz"},
      {"/m/a..map", "/m/a.", "map"},
      {"/m/../Area.kmz", "/m/../Area", "kmz"},
      {"/m.kmz/Area.map", "/m.kmz/Area", "map"},
      // The name is empty, "." or ".." (the map's folder or the one above).
      {"/m/.kmz", nullptr, nullptr},
      {".map", nullptr, nullptr},
      {"C:\\m\\.map", nullptr, nullptr},
      {"/m/..kmz", nullptr, nullptr},
      {"..map", nullptr, nullptr},
      {"/m/...kmz", nullptr, nullptr},
      {"...MAP", nullptr, nullptr},
      {"C:\\m\\...kmz", nullptr, nullptr},
      // No extension of three characters after a last point in the name.
      {"", nullptr, nullptr},
      {"nodot", nullptr, nullptr},
      {"/m/Area.kmz/", nullptr, nullptr},
      {"/m/Area.kmzx", nullptr, nullptr},
      {"/m/Area.km", nullptr, nullptr},
      {"a.b/xkmz", nullptr, nullptr},
      {"a.b\\xmap", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Both fields start as "untouched", so a refused path that still wrote into them fails the
    // checks below.
    MapInput input{"untouched", "untouched"};
    // ASSERT ends the whole test at the first wrong verdict, before that path's fields are
    // compared.
    ASSERT_EQ(SplitMapInput(c.path, &input), c.tileFolder != nullptr) << c.path;
    EXPECT_EQ(input.tileFolder, c.tileFolder ? c.tileFolder : "untouched") << c.path;
    EXPECT_EQ(input.extension, c.extension ? c.extension : "untouched") << c.path;
  }
}

// Builds real folders, a file and two symbolic links in a temporary folder, then asks which names
// may take tiles.
TEST(MapInput, TileFolderIsAbsentOrARealFolder) {
  TempDir dir;
  WriteAll(dir / "Real/N450000_E0090000.JPG", "x");
  // Other holds another map's tile, which this map's name reaches only through Linked.
  WriteAll(dir / "Other/N450000_E0090000.JPG", "another map's tile");
  WriteAll(dir / "File", "x");
  fs::create_directory_symlink(dir / "Other", dir / "Linked");
  fs::create_directory_symlink(dir / "Gone", dir / "Dangling");
  // Expected usable: a missing name, the real folder, and that folder spelt in another case or
  // with a trailing separator.
  for (const std::string& usable : {dir / "Missing", dir / "Real", dir / "REAL", dir / "Real/"})
    EXPECT_TRUE(TileFolderUsable(usable)) << usable;
  // Expected refused: the link in any spelling, a dangling link, a file, and a path beneath a
  // file.
  for (const std::string& refused :
       {dir / "Linked", dir / "linked", dir / "Linked/", dir / "Dangling", dir / "File", dir / "File/Area"})
    EXPECT_FALSE(TileFolderUsable(refused)) << refused;
}

}  // namespace
