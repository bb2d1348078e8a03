// The map input rule tilewright and Tessera share, and the whole-file copy.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "platform/map_input.h"
#include "test_util.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

TEST(MapInput, NameBeforeTheExtensionAndTheTileFolder) {
  struct Case {
    const char* path;
    const char* tileFolder;  // nullptr: refused
    const char* extension;
  };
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
    plat::MapInput input{"untouched", "untouched"};
    ASSERT_EQ(plat::SplitMapInput(c.path, &input), c.tileFolder != nullptr) << c.path;
    EXPECT_EQ(input.tileFolder, c.tileFolder ? c.tileFolder : "untouched") << c.path;
    EXPECT_EQ(input.extension, c.extension ? c.extension : "untouched") << c.path;
  }
}

TEST(MapInput, TileFolderIsAbsentOrARealFolder) {
  TempDir dir;
  WriteAll(dir / "Real/N450000_E0090000.JPG", "x");
  WriteAll(dir / "Other/N450000_E0090000.JPG", "another map's tile");
  WriteAll(dir / "File", "x");
  fs::create_directory_symlink(dir / "Other", dir / "Linked");
  fs::create_directory_symlink(dir / "Gone", dir / "Dangling");
  for (const std::string& usable : {dir / "Missing", dir / "Real", dir / "REAL", dir / "Real/"})
    EXPECT_TRUE(plat::TileFolderUsable(usable)) << usable;
  for (const std::string& refused :
       {dir / "Linked", dir / "linked", dir / "Linked/", dir / "Dangling", dir / "File", dir / "File/Area"})
    EXPECT_FALSE(plat::TileFolderUsable(refused)) << refused;
}

// A copy replaces its destination only once whole. One that the system stops
// half-way (the file size limit, in a child process, stands for a full disk)
// fails and leaves the earlier file as it was, with nothing beside it; a link
// in the destination's place is replaced, never written through.
TEST(Files, CopyReplacesTheDestinationOnlyWhole) {
  TempDir dir;
  const std::string big(200000, 'n');
  WriteAll(dir / "new.bin", big);
  WriteAll(dir / "out/cartridge.bin", "the earlier file");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = 65536;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(plat::CopyFile(dir / "new.bin", dir / "out/cartridge.bin") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(testutil::Tree(dir / "out"), std::vector<std::string>{"cartridge.bin"});
  EXPECT_EQ(ReadAll(dir / "out/cartridge.bin"), "the earlier file");

  ASSERT_TRUE(plat::CopyFile(dir / "new.bin", dir / "out/cartridge.bin"));
  EXPECT_TRUE(ReadAll(dir / "out/cartridge.bin") == big);
  WriteAll(dir / "elsewhere.bin", "not the copy's");
  fs::create_symlink(dir / "elsewhere.bin", dir / "out/linked.bin");
  ASSERT_TRUE(plat::CopyFile(dir / "new.bin", dir / "out/linked.bin"));
  EXPECT_FALSE(fs::is_symlink(dir / "out/linked.bin"));
  EXPECT_EQ(ReadAll(dir / "elsewhere.bin"), "not the copy's");
  EXPECT_EQ(testutil::Tree(dir / "out"), (std::vector<std::string>{"cartridge.bin", "linked.bin"}));
}

TEST(Files, InsideAFolderOnceLinksAreFollowed) {
  TempDir dir;
  WriteAll(dir / "work/sub/map.kmz", "x");
  WriteAll(dir / "workshop/map.kmz", "x");
  fs::create_directory_symlink(dir / "work/sub", dir / "alias");
  for (const std::string& inside :
       {dir / "work/sub/map.kmz", dir / "WORK/Sub/map.kmz", dir / "alias/map.kmz", dir / "work",
        dir / "work/sub/../sub"})
    EXPECT_TRUE(plat::IsInsideFolder(inside, dir / "work")) << inside;
  for (const std::string& outside : {dir / "workshop/map.kmz", dir / "work/missing.kmz", dir.path()})
    EXPECT_FALSE(plat::IsInsideFolder(outside, dir / "work")) << outside;
  EXPECT_FALSE(plat::IsInsideFolder(dir / "work/sub/map.kmz", dir / "missing"));
}

}  // namespace
