// Replacing a file whole (plat::FileBeside and the writers built on it):
// the new file's mode, the disk syncs around the rename, files the user may
// not write, names as long as the file system takes, and moves across file
// systems.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/files.h"
#include "test_util.h"

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// Every fsync of this program is seen here: what was synced (its inode, and
// whether it is a folder), and which inode a watched path named at that
// moment (0 for none).
struct SyncSeen {
  ino_t inode;
  bool folder;
  ino_t watchedInode;
};
std::vector<SyncSeen>* syncsSeen = nullptr;
std::string syncWatched;

ino_t Inode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat st;
  if (syncsSeen && ::fstat(fd, &st) == 0) syncsSeen->push_back({st.st_ino, S_ISDIR(st.st_mode), Inode(syncWatched)});
  return next(fd);
}

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for the scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The ways a program replaces a file whole, each writing "new" to the path.
struct Writer {
  const char* what;
  std::function<bool(const std::string& path)> write;
};

bool WriteBeside(const std::string& path, bool unnamed) {
  plat::BesideOptions options;
  options.unnamed = unnamed;
  plat::FileBeside beside(path, options);
  return beside.file() && std::fputs("new", beside.file()) >= 0 && beside.Commit();
}

const Writer kWriters[] = {
    {"WriteFileWhole", [](const std::string& path) { return plat::WriteFileWhole(path, "new"); }},
    {"an unnamed FileBeside", [](const std::string& path) { return WriteBeside(path, true); }},
};

// A replaced file keeps its mode; a new one, and one in a link's place, gets
// a new file's usual mode, 0666 less the umask. A copy takes its source's
// mode, over an earlier file or not, and the umask plays no part in it.
TEST(FileBeside, ReplacedFilesKeepTheirModeNewOnesGetTheUsualOne) {
  ScopedUmask mask(022);
  struct Case {
    const char* what;
    mode_t before;  // 0: no file; 1: a link to another file
    mode_t after;
  } cases[] = {{"new", 0, 0644},     {"0640", 0640, 0640}, {"0604", 0604, 0604},
               {"0755", 0755, 0755}, {"0600", 0600, 0600}, {"a link", 1, 0644}};
  for (const Writer& writer : kWriters) {
    for (const Case& c : cases) {
      TempDir dir;
      const std::string target = dir / "TRACKS.DAT";
      WriteAll(dir / "other", "other");
      if (c.before == 1) fs::create_symlink(dir / "other", target);
      if (c.before > 1) {
        WriteAll(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
      }
      ASSERT_TRUE(writer.write(target)) << writer.what << " " << c.what;
      EXPECT_EQ(ReadAll(target), "new") << writer.what << " " << c.what;
      EXPECT_EQ(ModeOf(target), c.after) << writer.what << " " << c.what;
      EXPECT_EQ(ReadAll(dir / "other"), "other") << writer.what << " " << c.what;
      EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"TRACKS.DAT", "other"}));
    }
  }

  struct CopyCase {
    mode_t source, umask, destination;  // destination 0: none there
  } copies[] = {{0640, 022, 0}, {0600, 022, 0644}, {0751, 077, 0}, {0444, 022, 0600}};
  for (const CopyCase& c : copies) {
    TempDir dir;
    ScopedUmask copyMask(c.umask);
    WriteAll(dir / "cartridge.TCV", "cartridge");
    ASSERT_EQ(::chmod((dir / "cartridge.TCV").c_str(), c.source), 0);
    if (c.destination) {
      WriteAll(dir / "out.TCV", "earlier");
      ASSERT_EQ(::chmod((dir / "out.TCV").c_str(), c.destination), 0);
    }
    ASSERT_TRUE(plat::CopyFile(dir / "cartridge.TCV", dir / "out.TCV")) << std::oct << c.source;
    EXPECT_EQ(ReadAll(dir / "out.TCV"), "cartridge");
    EXPECT_EQ(ModeOf(dir / "out.TCV"), c.source) << std::oct << c.source << " over " << c.destination;
  }
}

// The new file's data reaches the disk before it takes the name (at its
// sync the name still holds the earlier file, or none), and the folder,
// which holds the new name, is synced after the rename.
TEST(FileBeside, DataIsSyncedBeforeTheRenameAndTheFolderAfter) {
  const Writer writers[] = {
      kWriters[0],
      kWriters[1],
      {"a named FileBeside", [](const std::string& path) { return WriteBeside(path, false); }},
      {"CopyFile",
       [](const std::string& path) {
         return plat::CopyFile(path.substr(0, path.rfind('/')) + "/source", path);
       }},
  };
  for (const Writer& writer : writers) {
    for (bool earlier : {false, true}) {
      TempDir dir;
      const std::string target = dir / "contacts.dat";
      WriteAll(dir / "source", "new");
      if (earlier) WriteAll(target, "old");
      const ino_t before = Inode(target);
      std::vector<SyncSeen> seen;
      syncWatched = target;
      syncsSeen = &seen;
      const bool written = writer.write(target);
      syncsSeen = nullptr;
      ASSERT_TRUE(written) << writer.what;
      ASSERT_EQ(ReadAll(target), "new") << writer.what;
      const ino_t after = Inode(target);
      size_t data = seen.size(), folder = seen.size();
      for (size_t i = 0; i < seen.size(); ++i) {
        if (!seen[i].folder && seen[i].inode == after && data == seen.size()) data = i;
        if (seen[i].folder && seen[i].inode == Inode(dir.path())) folder = i;
      }
      ASSERT_LT(data, seen.size()) << writer.what << ": the new file was never synced";
      EXPECT_EQ(seen[data].watchedInode, before) << writer.what << ": synced after the rename";
      ASSERT_LT(folder, seen.size()) << writer.what << ": the folder was never synced";
      EXPECT_GT(folder, data) << writer.what;
      EXPECT_EQ(seen[folder].watchedInode, after) << writer.what << ": the folder synced before the rename";
    }
  }
}

// A file the user may not write is not replaced, by any writer: the call
// fails, as writing the file in place would, and leaves it and its folder as
// they were. One the user may write is replaced and keeps its mode. The
// writers run as an unprivileged user (root writes any file).
TEST(FileBeside, AFileTheUserMayNotWriteIsNotReplaced) {
  const Writer writers[] = {
      kWriters[0],
      kWriters[1],
      {"a named FileBeside", [](const std::string& path) { return WriteBeside(path, false); }},
      {"CopyFile", [](const std::string& path) { return plat::CopyFile(path + ".src", path); }},
      {"MoveFile", [](const std::string& path) { return plat::MoveFile(path + ".src", path); }},
  };
  struct Case {
    const char* what;
    mode_t mode;
    bool theirs;  // the file belongs to the user the writer runs as
    bool replaced;
  } cases[] = {{"read-only", 0444, true, false},
               {"read-only to its owner", 0466, true, false},
               {"0640", 0640, true, true},
               {"0604", 0604, true, true},
               {"another user's 0644", 0644, false, false}};
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(testutil::Own(dir.path()));
  for (const Writer& writer : writers) {
    for (const Case& c : cases) {
      if (!c.theirs && ::geteuid() != 0) continue;  // no other user's file to be had
      const std::string target = dir / "track.plt";
      WriteAll(target, "old");
      WriteAll(target + ".src", "new");
      ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
      ASSERT_EQ(::chmod((target + ".src").c_str(), c.mode), 0);
      ASSERT_TRUE(testutil::Own(target + ".src"));
      if (c.theirs) {
        ASSERT_TRUE(testutil::Own(target));
      }
      EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] { return writer.write(target) == c.replaced; }))
          << writer.what << ", " << c.what;
      EXPECT_EQ(ReadAll(target), c.replaced ? "new" : "old") << writer.what << ", " << c.what;
      EXPECT_EQ(ModeOf(target), c.mode) << writer.what << ", " << c.what;
      fs::remove(target + ".src");
      EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"track.plt"}) << writer.what << ", " << c.what;
      fs::remove(target);
    }
  }
}

// The name beside the target fits the file system's 255 bytes whatever the
// target's length, cut where a character starts; so a file of any legal
// name can be replaced, by every writer. A name past 255 bytes is refused
// before anything is made.
TEST(FileBeside, SideNamesFitWhateverTheTargetsLength) {
  std::vector<std::string> names;
  for (size_t length : {1, 244, 245, 250, 255}) names.push_back(std::string(length - 1, 'n') + "T");
  std::string twoBytes, threeBytes;
  for (int i = 0; i < 127; ++i) twoBytes += "\xC3\xA9";    // 254 bytes
  for (int i = 0; i < 85; ++i) threeBytes += "\xE2\x82\xAC";  // 255 bytes
  names.push_back(twoBytes);
  names.push_back(threeBytes);
  const Writer writers[] = {
      kWriters[0],
      kWriters[1],
      {"CopyFile",
       [](const std::string& path) { return plat::CopyFile(path.substr(0, path.rfind('/')) + "/source", path); }},
  };
  for (const std::string& name : names) {
    TempDir dir;
    WriteAll(dir / "source", "new");
    const std::string target = dir / name;
    {
      plat::FileBeside beside(target);
      ASSERT_NE(beside.file(), nullptr) << name.size();
      const std::string side = beside.sidePath().substr(dir.path().size() + 1);
      EXPECT_LE(side.size(), 255u) << name.size();
      // The target's name, as far as it goes, with ".new-" and six characters.
      const size_t kept = side.size() - 11;
      EXPECT_EQ(side.substr(0, kept), name.substr(0, kept)) << name.size();
      EXPECT_EQ(side.substr(kept, 5), ".new-") << name.size();
      EXPECT_EQ(plat::Utf8ToUtf16(side).find(u'\uFFFD'), std::u16string::npos) << name.size();
      EXPECT_TRUE(plat::IsSideFileOf(side, name)) << name.size();
    }
    for (const Writer& writer : writers) {
      for (const char* earlier : {"", "old"}) {
        fs::remove(target);
        if (*earlier) WriteAll(target, earlier);
        EXPECT_TRUE(writer.write(target)) << writer.what << " " << name.size() << " " << earlier;
        EXPECT_EQ(ReadAll(target), "new") << writer.what << " " << name.size();
        std::vector<std::string> expected{name, "source"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testutil::Tree(dir.path()), expected) << writer.what << " " << name.size();
      }
    }
  }
  TempDir dir;
  const std::string tooLong = dir / std::string(256, 'n');
  for (const Writer& writer : kWriters) EXPECT_FALSE(writer.write(tooLong)) << writer.what;
  EXPECT_TRUE(testutil::Tree(dir.path()).empty());
}

// A side file is known by its name alone: the names FileBeside gives its
// files beside a target, whatever the tag, are that target's side files,
// and names near them are no side files of it.
TEST(FileBeside, SideFilesAreKnownByTheirNames) {
  TempDir dir;
  const std::string target = "percentage_KMZ.txt";
  for (const char* tag : {"new", "part"}) {
    plat::BesideOptions options;
    options.tag = tag;
    plat::FileBeside beside(dir / target, options);
    ASSERT_NE(beside.file(), nullptr) << tag;
    const std::string side = beside.sidePath().substr(dir.path().size() + 1);
    EXPECT_TRUE(plat::IsSideFileOf(side, target)) << side;
    EXPECT_FALSE(plat::IsSideFileOf(side, "percentage.txt")) << side;
    EXPECT_FALSE(plat::IsSideFileOf(side, "percentage_KMZ.txt.new")) << side;
  }
  for (const char* name : {"percentage_KMZ.txt", "percentage_KMZ.txt.new-Ab12C", "percentage_KMZ.txt.new-Ab12Cde",
                           "percentage_KMZ.txt.new-Ab1_Cd", "percentage_KMZ.txt.new_Ab12Cd",
                           "percentage_KMZ.txt.-Ab12Cd", "percentage_KMZ.txt-Ab12Cd", "percentage_KMZ.tx.new-Ab12Cd",
                           "xpercentage_KMZ.txt.new-Ab12Cd", "percentage_KMZ.txtx.new-Ab12Cd", ".new-Ab12Cd", ""})
    EXPECT_FALSE(plat::IsSideFileOf(name, target)) << name;
}

// Only a regular file (or a link in its place) is replaced: a folder or a
// named pipe at the path fails every writer at once, and stays.
TEST(FileBeside, OnlyAFileIsReplaced) {
  const Writer writers[] = {
      kWriters[0],
      kWriters[1],
      {"CopyFile",
       [](const std::string& path) { return plat::CopyFile(path.substr(0, path.rfind('/')) + "/source", path); }},
  };
  for (const Writer& writer : writers) {
    TempDir dir;
    WriteAll(dir / "source", "new");
    ASSERT_EQ(::mkfifo((dir / "doc.KML").c_str(), 0644), 0);
    fs::create_directory(dir / "Area");
    EXPECT_FALSE(writer.write(dir / "doc.KML")) << writer.what;
    EXPECT_FALSE(writer.write(dir / "Area")) << writer.what;
    EXPECT_TRUE(fs::is_fifo(dir / "doc.KML")) << writer.what;
    EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"Area/", "doc.KML", "source"})) << writer.what;
  }
}

// A move to another file system copies the file and removes the source. A
// destination there is replaced only when the move says so: without
// replaceExisting the move fails and both files stay as they were.
TEST(Files, MoveAcrossFileSystems) {
  TempDir dir;
  std::string shm = "/dev/shm/navimbra-XXXXXX";
  struct stat here, there;
  if (::stat("/dev/shm", &there) != 0 || !::mkdtemp(shm.data()))
    GTEST_SKIP() << "no /dev/shm here to move files across file systems from";
  ::stat(dir.path().c_str(), &here);
  if (here.st_dev == there.st_dev) {
    fs::remove(shm);
    GTEST_SKIP() << "/dev/shm and " << dir.path() << " are one file system here";
  }
  struct Case {
    const char* what;
    bool earlier, replace, moved;
  } cases[] = {{"onto an earlier file, not replacing", true, false, false},
               {"onto no file, not replacing", false, false, true},
               {"onto an earlier file, replacing", true, true, true},
               {"onto no file, replacing", false, true, true}};
  for (const Case& c : cases) {
    const std::string source = shm + "/map.zip", destination = dir / "map.kmz";
    WriteAll(source, "archive");
    ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
    fs::remove(destination);
    if (c.earlier) WriteAll(destination, "the user's map");
    EXPECT_EQ(plat::MoveFile(source, destination, c.replace), c.moved) << c.what;
    EXPECT_EQ(fs::exists(source), !c.moved) << c.what;
    EXPECT_EQ(ReadAll(destination), c.moved ? "archive" : "the user's map") << c.what;
    if (c.moved) {
      EXPECT_EQ(ModeOf(destination), 0640u) << c.what;
    }
    EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"map.kmz"}) << c.what;
  }
  fs::remove_all(shm);
}

}  // namespace
