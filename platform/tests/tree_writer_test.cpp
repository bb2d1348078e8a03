// Writing a tree below one folder: folders found ignoring case, file names
// exact, links and paths the system cannot name refused, and work that grows
// with the names written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/paths.h"
#include "platform/tree_writer.h"
#include "test_util.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;
using testutil::Tree;
using testutil::WriteAll;

namespace {

// "d/d/.../d" with the given number of folders.
std::string Deep(size_t levels) {
  std::string path;
  for (size_t i = 0; i < levels; ++i) path += i ? "/d" : "d";
  return path;
}

bool Write(plat::TreeWriter& tree, const std::string& relative, const std::string& bytes,
           std::string* onDisk = nullptr) {
  std::string disk;
  plat::UniqueFile file = tree.CreateFile(relative, &disk);
  if (!file) return false;
  if (onDisk) *onDisk = disk;
  return std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

TEST(TreeWriter, FindsFoldersIgnoringCaseAndKeepsFileNamesExact) {
  TempDir dir;
  WriteAll(dir / "root/Files/old.txt", "old");
  WriteAll(dir / "root/plain", "a file");
  fs::create_directories(dir / "root/two/aB");
  fs::create_directories(dir / "root/two/Ab");
  plat::TreeWriter tree(dir / "ROOT");
  ASSERT_TRUE(tree.Ready());

  std::string onDisk;
  EXPECT_TRUE(Write(tree, "FILES/a.txt", "a", &onDisk));
  EXPECT_EQ(onDisk, dir / "root/Files/a.txt");
  EXPECT_TRUE(Write(tree, "files/sub/b.txt", "b"));
  // The folder just made, asked for in another case.
  EXPECT_TRUE(Write(tree, "Files/SUB/c.txt", "c"));
  // A file keeps its own name beside one that differs in case.
  EXPECT_TRUE(Write(tree, "files/OLD.TXT", "new"));
  EXPECT_TRUE(tree.MakeFolders("Empty/inner"));
  EXPECT_TRUE(tree.MakeFolders("empty/INNER"));
  // Of two spellings on disk, the first in byte order.
  EXPECT_TRUE(Write(tree, "TWO/ab/x.txt", "x", &onDisk));
  EXPECT_EQ(onDisk, dir / "root/two/Ab/x.txt");
  // A file in the way of a folder.
  EXPECT_FALSE(tree.MakeFolders("PLAIN/below"));
  EXPECT_FALSE(Write(tree, "plain/below.txt", "x"));
  // Only plain relative names.
  for (const char* name : {"", "/abs", "a//b", "./a", "a/./b", "a/../b", "..", "a\\b", "a/"}) {
    EXPECT_FALSE(tree.MakeFolders(name)) << name;
    EXPECT_FALSE(Write(tree, name, "x")) << name;
  }

  EXPECT_EQ(Tree(dir / "root"),
            (std::vector<std::string>{"Empty/", "Empty/inner/", "Files/", "Files/OLD.TXT", "Files/a.txt",
                                      "Files/old.txt", "Files/sub/", "Files/sub/b.txt", "Files/sub/c.txt",
                                      "plain", "two/", "two/Ab/", "two/Ab/x.txt", "two/aB/"}));
  EXPECT_EQ(ReadAll(dir / "root/Files/old.txt"), "old");
  EXPECT_EQ(ReadAll(dir / "root/Files/OLD.TXT"), "new");
  EXPECT_FALSE(plat::TreeWriter(dir / "missing").Ready());
  EXPECT_FALSE(plat::TreeWriter(dir / "root/plain").Ready());
}

TEST(TreeWriter, NeverGoesThroughOrWritesOntoALink) {
  TempDir dir;
  WriteAll(dir / "outside/target.txt", "keep");
  fs::create_directories(dir / "root");
  fs::create_directory_symlink(dir / "outside", dir / "root/linked");
  fs::create_symlink(dir / "outside/target.txt", dir / "root/file.txt");
  plat::TreeWriter tree(dir / "root");
  EXPECT_FALSE(tree.MakeFolders("linked"));
  EXPECT_FALSE(tree.MakeFolders("LINKED/below"));
  EXPECT_FALSE(Write(tree, "linked/new.txt", "x"));
  EXPECT_FALSE(Write(tree, "file.txt", "x"));
  EXPECT_EQ(Tree(dir / "outside"), std::vector<std::string>{"target.txt"});
  EXPECT_EQ(ReadAll(dir / "outside/target.txt"), "keep");
  // The root itself is the caller's: reached through a link, it is used.
  plat::TreeWriter throughLink(dir / "root/linked");
  ASSERT_TRUE(throughLink.Ready());
  EXPECT_TRUE(Write(throughLink, "z.txt", "z"));
  EXPECT_EQ(ReadAll(dir / "outside/z.txt"), "z");
}

// The deepest file a path can still name is written and can be opened by
// that path; one byte more is refused before any folder is made.
TEST(TreeWriter, PathsTheSystemCannotNameAreRefusedBeforeAnythingIsMade) {
  TempDir dir;
  plat::TreeWriter tree(dir.path());
  const size_t room = plat::kPathLimit - 2 - dir.path().size();  // "/" and the NUL
  const size_t last = room % 2 ? 1 : 2;
  const std::string longest = Deep((room - last) / 2) + "/" + std::string(last, 'f');
  ASSERT_EQ(longest.size(), room);

  EXPECT_FALSE(Write(tree, longest + "x", "x"));
  EXPECT_FALSE(tree.MakeFolders(longest + "x"));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  std::string onDisk;
  ASSERT_TRUE(Write(tree, longest, "deepest", &onDisk));
  EXPECT_EQ(onDisk.size(), plat::kPathLimit - 1);
  EXPECT_EQ(ReadAll(onDisk), "deepest");
}

// A new folder costs a lookup, its creation and its opening; one reached
// before costs its opening; a folder's listing (for names in another case)
// is read once. A walk from the root for every folder of a name would cost
// the square of its depth, a listing per new name the square of a folder's
// size.
TEST(TreeWriter, WorkGrowsWithTheNamesWritten) {
  TempDir dir;
  plat::TreeWriter tree(dir.path());
  constexpr size_t kLevels = 1000;
  const std::string deep = Deep(kLevels);
  size_t before = tree.Calls();
  ASSERT_TRUE(Write(tree, deep + "/a.txt", "a"));
  EXPECT_LE(tree.Calls() - before, 3 * kLevels + 3);
  before = tree.Calls();
  ASSERT_TRUE(Write(tree, deep + "/b.txt", "b"));
  EXPECT_LE(tree.Calls() - before, kLevels + 2);
  // Found ignoring case at every level, through the path layer too.
  std::string upper = deep;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  EXPECT_EQ(plat::Resolve(dir.path() + "/" + upper + "/A.TXT"), dir / deep + "/a.txt");

  constexpr size_t kWide = 2000;
  before = tree.Calls();
  for (size_t i = 0; i < kWide; ++i) {
    const std::string n = std::to_string(i);
    ASSERT_TRUE(Write(tree, "wide/f" + n + "/x", n));
    ASSERT_TRUE(Write(tree, "WIDE/F" + n + "/y", n));
  }
  EXPECT_LE(tree.Calls() - before, 2 * 6 * kWide + 2);
  const std::vector<std::string> wide = Tree(dir / "wide");
  EXPECT_EQ(wide.size(), 3 * kWide);
  EXPECT_EQ(ReadAll(dir / "wide/f1234/y"), "1234");
}

}  // namespace
