// KMZ unpacking and folder removal on real zip archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "fixtures.h"
#include "kmzarchive.h"
#include "platform/tests/test_util.h"

namespace fs = std::filesystem;
using testutil::Tree;

namespace {

// Seconds since the epoch of the file's last change, or -1 when stat fails, so a missing file
// never matches an expected time.
long long MTime(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

TEST(Unzip, ExtractsNestedEntriesWithTheirTimes) {
  testutil::TempDir dir;
  std::string big(100000, '\0');
  // Bytes that vary with their place, so a block written out of order or cut short shows in the
  // comparison below.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  // "UT" extra field: flags 1, modification time 1600000000.
  std::string ut("\x55\x54\x05\x00\x01", 5);
  uint32_t t = 1600000000;
  // The four bytes of t are appended low byte first, the order the extra field's time is read in.
  for (int i = 0; i < 4; ++i) ut += static_cast<char>((t >> (8 * i)) & 0xFF);
  fixtures::Entry doc{"doc.kml", "<kml/>", ut};
  fixtures::Entry nested{"files/deep/a.bin", big};
  nested.dosYear = 2019;
  nested.month = 7;
  nested.day = 14;
  nested.hour = 10;
  nested.minute = 30;
  nested.second = 20;
  // A backslash in an entry name is taken as a folder step, so this entry comes out as
  // files/b.txt.
  fixtures::Entry backslash{"files\\b.txt", "bee"};
  fixtures::Entry folder{"empty/", ""};
  ASSERT_TRUE(fixtures::MakeZip(dir / "m.zip", {doc, nested, backslash, folder}));

  ASSERT_EQ(UnzipFile(dir / "m.zip", dir / "out"), 1);
  EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"doc.kml", "empty/", "files/", "files/b.txt",
                                                          "files/deep/", "files/deep/a.bin"}));
  EXPECT_EQ(testutil::ReadAll(dir / "out/files/deep/a.bin"), big);
  EXPECT_EQ(testutil::ReadAll(dir / "out/files/b.txt"), "bee");
  // doc.kml takes its time exactly from the "UT" field, not from the entry's own time fields.
  EXPECT_EQ(MTime(dir / "out/doc.kml"), 1600000000);
  std::tm tm{};
  // The tm fields count years from 1900 and months from zero, so these match the entry's dosYear
  // and month; tm_isdst -1 lets mktime choose, so the entry's time is expected to be read as local
  // time.
  tm.tm_year = 119;
  tm.tm_mon = 6;
  tm.tm_mday = 14;
  tm.tm_hour = 10;
  tm.tm_min = 30;
  tm.tm_sec = 20;
  tm.tm_isdst = -1;
  EXPECT_EQ(MTime(dir / "out/files/deep/a.bin"), static_cast<long long>(std::mktime(&tm)));
}

TEST(Unzip, BrokenOrEmptyArchivesFail) {
  testutil::TempDir dir;
  ASSERT_TRUE(fixtures::MakeZip(dir / "empty.zip", {}));
  // An archive with no entries fails like a missing file or one that is no archive at all.
  EXPECT_EQ(UnzipFile(dir / "empty.zip", dir / "o1"), 0);
  EXPECT_EQ(UnzipFile(dir / "missing.zip", dir / "o2"), 0);
  testutil::WriteAll(dir / "text.zip", "this is not an archive");
  EXPECT_EQ(UnzipFile(dir / "text.zip", dir / "o3"), 0);
  // A damaged entry: the stored bytes no longer match their checksum.
  ASSERT_TRUE(fixtures::MakeZip(dir / "bad.zip", {{"a.txt", std::string(5000, 'a')}}));
  std::string bytes = testutil::ReadAll(dir / "bad.zip");
  size_t data = bytes.find("a.txt") + 5;  // the compressed data follows the local name
  for (size_t i = data + 2; i < data + 8; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  testutil::WriteAll(dir / "bad.zip", bytes);
  EXPECT_EQ(UnzipFile(dir / "bad.zip", dir / "o4"), 0);
}

TEST(Unzip, EntriesLeadingOutOfTheFolderAreRefused) {
  // Parent steps with either separator, absolute names, drive letters and a name that is the
  // folder itself; "ok/../inside.txt" is refused too, although it would stay inside.
  const char* names[] = {"../evil.txt", "..\\evil.txt", "/tmp/abs-evil.txt", "\\abs-evil.txt",
                         "a/../../evil.txt", "a\\..\\..\\evil.txt", "C:\\evil.txt", "c:evil.txt",
                         "files/..", "ok/../inside.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // A fresh folder for each name, and a destination two levels down, so that a name escaping by
    // "../.." would land inside dir and show in its tree.
    testutil::TempDir dir;
    fs::create_directories(dir / "deep/er");
    const std::string dest = dir / "deep/er/out";
    ASSERT_TRUE(fixtures::MakeZip(dir / "slip.zip", {{"first.txt", "1"}, {name, "evil"}}));
    // The run fails, but first.txt, unpacked before the refused entry, stays in place.
    EXPECT_EQ(UnzipFile(dir / "slip.zip", dest), 0);
    // Nothing but the first entry was written anywhere.
    EXPECT_EQ(Tree(dir.path()), (std::vector<std::string>{"deep/", "deep/er/", "deep/er/out/",
                                                           "deep/er/out/first.txt", "slip.zip"}));
    // An absolute name must not be written at the system root either.
    EXPECT_FALSE(fs::exists("/tmp/abs-evil.txt"));
  }
  std::string relative;
  // SafeEntryPath turns backslashes into slashes and drops "." steps.
  EXPECT_TRUE(SafeEntryPath("files\\sub/./x.jpg", relative));
  EXPECT_EQ(relative, "files/sub/x.jpg");
}

// The 23 KB archive whose one entry lies 2,000 folders deep: refused before
// any of its folders is made, as a path could not name it. An entry that a
// path can still name is unpacked, however deep.
TEST(Unzip, EntriesDeeperThanAPathCanNameAreRefusedWhole) {
  testutil::TempDir dir;
  auto folders = [](int levels) {
    std::string path;
    for (int i = 0; i < levels; ++i) path += "abcd/";
    return path;
  };
  // 2,000 levels of "abcd/" make a path of 10,000 characters.
  const std::string tooDeep = folders(2000);
  ASSERT_TRUE(fixtures::MakeZip(dir / "deep.zip", {{"doc.kml", "<kml/>", ""}, {tooDeep + "x.jpg", "x", ""}}));
  EXPECT_EQ(UnzipFile(dir / "deep.zip", dir / "out"), 0);
  // doc.kml comes before the refused entry, so it is the only thing unpacked.
  EXPECT_EQ(Tree(dir / "out"), std::vector<std::string>{"doc.kml"});

  // 600 levels make 3,000 characters; the second entry spells its last folder "ABCD", and y.jpg is
  // read back under the lower-case path, so that folder is shared.
  const std::string deep = folders(600);
  ASSERT_TRUE(fixtures::MakeZip(dir / "ok.zip", {{deep + "x.jpg", "x", ""}, {deep.substr(0, deep.size() - 5) + "ABCD/y.jpg", "y", ""}}));
  EXPECT_EQ(UnzipFile(dir / "ok.zip", dir / "ok"), 1);
  EXPECT_EQ(testutil::ReadAll(dir / "ok/" + deep + "x.jpg"), "x");
  EXPECT_EQ(testutil::ReadAll(dir / "ok/" + deep + "y.jpg"), "y");
}

// Entries whose folders differ only in letter case share one folder, as on
// the system the archives come from.
TEST(Unzip, FoldersDifferingInCaseAreOne) {
  testutil::TempDir dir;
  ASSERT_TRUE(fixtures::MakeZip(dir / "m.zip", {{"Files/a.jpg", "a", ""},
                                                {"FILES/b.jpg", "b", ""},
                                                {"files/Sub/c.jpg", "c", ""},
                                                {"files/SUB/", "", ""}}));
  ASSERT_EQ(UnzipFile(dir / "m.zip", dir / "out"), 1);
  // The first spelling met names each folder on disk: "Files", then "Sub".
  EXPECT_EQ(Tree(dir / "out"),
            (std::vector<std::string>{"Files/", "Files/Sub/", "Files/Sub/c.jpg", "Files/a.jpg", "Files/b.jpg"}));
}

// A link inside the destination, or given as the destination itself, is
// never written through.
TEST(Unzip, NeverWritesThroughALinkInTheFolder) {
  testutil::TempDir dir;
  fs::create_directories(dir / "outside");
  fs::create_directories(dir / "out");
  // out/files leads out of the destination; linked is a link given as the destination itself.
  fs::create_directory_symlink(dir / "outside", dir / "out/files");
  fs::create_directory_symlink(dir / "outside", dir / "linked");
  ASSERT_TRUE(fixtures::MakeZip(dir / "m.zip", {{"files/a.txt", "x"}}));
  EXPECT_EQ(UnzipFile(dir / "m.zip", dir / "out"), 0);
  EXPECT_EQ(UnzipFile(dir / "m.zip", dir / "linked"), 0);
  EXPECT_EQ(UnzipFile(dir / "m.zip", dir / "LINKED/"), 0);
  // None of the three runs wrote anything through either link.
  EXPECT_TRUE(fs::is_empty(dir / "outside"));
}

TEST(DeleteDirectoryTest, RemovesTheTreeButNotWhatLinksPointAt) {
  testutil::TempDir dir;
  testutil::WriteAll(dir / "keep/precious.txt", "keep");
  testutil::WriteAll(dir / "tree/a/b.txt", "b");
  testutil::WriteAll(dir / "tree/ro.txt", "ro");
  // A read-only file must still be removed with the tree.
  fs::permissions(dir / "tree/ro.txt", fs::perms::owner_read);
  // The link is removed without being followed, so keep/precious.txt survives.
  fs::create_directory_symlink(dir / "keep", dir / "tree/a/link");
  EXPECT_EQ(DeleteDirectory(dir / "tree"), 1);
  EXPECT_FALSE(fs::exists(dir / "tree"));
  EXPECT_EQ(testutil::ReadAll(dir / "keep/precious.txt"), "keep");
  // Deleting a folder that no longer exists returns 0.
  EXPECT_EQ(DeleteDirectory(dir / "tree"), 0);
}

}  // namespace
