// Replacing a file whole (plat::FileBeside and the writers built on it):
// the new file's mode, the disk syncs around the rename, files the user may
// not write, names as long as the file system takes, moves across file
// systems, what killed writers left and the user's files beside it, and
// folders without /proc or that may not be listed.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/process.h"
#include "failing_calls.h"
#include "killed_writer.h"
#include "platform/run_folder.h"
#include "test_util.h"

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// What an fsync of this program synced (its inode, and whether it is a
// folder), and which inode a watched path named at that moment (0 for
// none).
struct SyncSeen {
  ino_t inode;
  bool folder;
  ino_t watchedInode;
};

ino_t Inode(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Records every fsync of the process in *seen while it lives (a sync of
// the whole file system as well, as one of no inode).
class WatchSyncs {
 public:
  WatchSyncs(std::vector<SyncSeen>* seen, const std::string& watched)
      : watch_([seen, watched](int fd, bool fileSystem) {
          struct stat st;
          if (fileSystem) seen->push_back({0, false, Inode(watched)});
          else if (::fstat(fd, &st) == 0) seen->push_back({st.st_ino, S_ISDIR(st.st_mode), Inode(watched)});
        }) {}

 private:
  testutil::SyncWatch watch_;
};

}  // namespace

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
      bool written;
      {
        WatchSyncs watch(&seen, target);
        written = writer.write(target);
      }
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
// they were. One the user may write is replaced and keeps its mode; so is
// not one of another user's in a shared (sticky) folder, which only its
// owner may replace. The writers run as an unprivileged user (root writes
// any file).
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
    bool shared = false;  // the folder is root's, sticky and open to all (as /tmp)
  } cases[] = {{"read-only", 0444, true, false},
               {"read-only to its owner", 0466, true, false},
               {"0640", 0640, true, true},
               {"0604", 0604, true, true},
               {"another user's 0644", 0644, false, false},
               {"another user's 0666 in a shared folder", 0666, false, false, true},
               {"their own 0644 in a shared folder", 0644, true, true, true}};
  TempDir dir;
  for (const Writer& writer : writers) {
    for (const Case& c : cases) {
      if (!c.theirs && ::geteuid() != 0) continue;  // no other user's file to be had
      if (c.shared && ::geteuid() != 0) continue;   // no folder of root's to be had
      ASSERT_EQ(c.shared ? ::lchown(dir.path().c_str(), 0, 0) : testutil::Own(dir.path()) ? 0 : -1, 0);
      ASSERT_EQ(::chmod(dir.path().c_str(), c.shared ? 01777 : 0777), 0);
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
      plat::BesideOptions named;
      named.unnamed = false;
      plat::FileBeside beside(target, named);
      ASSERT_NE(beside.file(), nullptr) << name.size();
      const std::string side = beside.sidePath().substr(dir.path().size() + 1);
      EXPECT_LE(side.size(), 255u) << name.size();
      // The target's name, as far as it goes, with ".new-" and the mark's
      // thirteen characters.
      const size_t kept = side.size() - 18;
      EXPECT_EQ(side.substr(0, kept), name.substr(0, kept)) << name.size();
      EXPECT_EQ(side.substr(kept, 5), ".new-") << name.size();
      EXPECT_EQ(plat::Utf8ToUtf16(side).find(u'\uFFFD'), std::u16string::npos) << name.size();
      // Told for what it is, by the name it stands beside only.
      EXPECT_TRUE(plat::IsSideFileOf(side, name)) << name.size();
      EXPECT_FALSE(plat::IsSideFileOf(side, "x" + name)) << name.size();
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

// A side file is known by its mark: the names FileBeside gives its files
// beside a target, whatever the tag, are that target's side files; names
// of their form without the mark that fits (a user's, one of another
// target renamed, one whose case was changed) are no side files of it.
TEST(FileBeside, SideFilesAreKnownByTheirMark) {
  TempDir dir;
  const std::string target = "percentage_KMZ.txt";
  std::string made;
  for (const char* tag : {"new", "part"}) {
    plat::BesideOptions options;
    options.tag = tag;
    options.unnamed = false;
    plat::FileBeside beside(dir / target, options);
    ASSERT_NE(beside.file(), nullptr) << tag;
    const std::string side = beside.sidePath().substr(dir.path().size() + 1);
    EXPECT_TRUE(plat::IsSideFileOf(side, target, tag)) << side;
    EXPECT_TRUE(plat::IsSideFileOf(side, target, "")) << side;
    EXPECT_FALSE(plat::IsSideFileOf(side, target, std::string(tag) == "new" ? "part" : "new")) << side;
    EXPECT_FALSE(plat::IsSideFileOf(side, "percentage.txt", tag)) << side;
    EXPECT_FALSE(plat::IsSideFileOf(side, "percentage_KMZ.txt.new", tag)) << side;
    if (made.empty()) made = side;
  }
  // "percentage_KMZ.txt.new-" and the thirteen characters of the mark.
  const std::string own = made.substr(made.size() - 13);
  std::string upper = own;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string otherCheck = own;
  otherCheck.back() = otherCheck.back() == 'a' ? 'b' : 'a';
  std::string otherRandom = own;
  otherRandom.front() = otherRandom.front() == 'a' ? 'b' : 'a';
  plat::BesideOptions named;
  named.unnamed = false;
  plat::FileBeside elsewhere(dir / "percentage.txt", named);
  ASSERT_NE(elsewhere.file(), nullptr);
  const std::string ofAnother = elsewhere.sidePath().substr(dir.path().size() + 1);
  const std::string prefix = "percentage_KMZ.txt.new-";
  for (const std::string& name :
       {std::string("percentage_KMZ.txt"), prefix + "edited", prefix + "Ab12Cd", prefix + "abcdefghijklm",
        prefix + upper, prefix + otherCheck, prefix + otherRandom, prefix + own.substr(1), prefix + own + "a",
        prefix + ofAnother.substr(ofAnother.size() - 13), "percentage_KMZ.txt.new_" + own,
        "percentage_KMZ.txt-" + own, "xpercentage_KMZ.txt.new-" + own, ".new-" + own, std::string()}) {
    EXPECT_FALSE(plat::IsSideFileOf(name, target)) << name;
    EXPECT_FALSE(plat::IsSideFileOf(name, target, "")) << name;
  }
}

// The user's own files beside a path, of every form a side file or a
// waiting folder has but without the mark (or with it, but not provably a
// killed writer's: another user's, a second name, a link, a folder, one a
// living writer holds), stay whatever writes there; only what a killed
// writer of that path left goes, and only with a writer of a user's file
// (synced) or a sweep of the folder.
TEST(FileBeside, OnlyWhatAKilledWriterOfThatPathLeftIsRemoved) {
  struct Writer {
    const char* what;
    std::function<bool(const std::string& path)> write;
    bool sweeps;  // removes the side files of the path that killed writers left
  };
  const Writer writers[] = {
      {"WriteFileWhole", [](const std::string& path) { return plat::WriteFileWhole(path, "new"); }, true},
      {"an unnamed FileBeside", [](const std::string& path) { return WriteBeside(path, true); }, true},
      {"a named FileBeside", [](const std::string& path) { return WriteBeside(path, false); }, true},
      {"a download's part file",
       [](const std::string& path) {
         plat::BesideOptions options;
         options.tag = "part";
         plat::FileBeside beside(path, options);
         return beside.file() && std::fputs("new", beside.file()) >= 0 && beside.Commit();
       },
       true},
      {"CopyFile",
       [](const std::string& path) { return plat::CopyFile(path.substr(0, path.rfind('/')) + "/source", path); }, true},
      {"a working file (unsynced)",
       [](const std::string& path) { return plat::WriteFileWhole(path, "new", plat::Durability::kUnsynced); }, false},
      {"files replaced together",
       [](const std::string& path) {
         return plat::ReplaceFilesTogether({path}, [](size_t, FILE* f) { return std::fputs("new", f) >= 0; }).done;
       },
       false},
      {"a sweep of the folder",
       [](const std::string& path) {
         plat::Leftovers sides;
         sides.sideFilesOf.push_back(path.substr(path.rfind('/') + 1));
         plat::RemoveLeftovers(path.substr(0, path.rfind('/')), sides);
         return plat::WriteFileWhole(path, "new", plat::Durability::kUnsynced);
       },
       true},
  };
  for (const Writer& writer : writers) {
    for (const char* target : {"TRACKS.DAT", "CONTACTS.DAT", "walk.gpx", "out.bin"}) {
      SCOPED_TRACE(std::string(writer.what) + ", " + target);
      TempDir dir;
      const std::string path = dir / target;
      WriteAll(path, "old");
      WriteAll(dir / "source", "new");
      // What killed writers of this path and of another left.
      const std::string killed = testutil::KilledWritersSideFile(path);
      const std::string killedPart = testutil::KilledWritersSideFile(path, "part");
      const std::string another = testutil::KilledWritersSideFile(dir / "other.txt");
      ASSERT_FALSE(killed.empty());
      ASSERT_FALSE(killedPart.empty());
      // The user's files of the side form, without the mark.
      std::vector<std::string> users;
      for (const char* suffix : {".new-backup", ".new-Sunday", ".new-edited", ".part-aB3dE9", ".new-aB3dE9",
                                 ".part-abcdefghijklm", ".new-abcdefghijklm"})
        users.push_back(target + std::string(suffix));
      std::string upper = killed;
      for (size_t i = upper.size() - 13; i < upper.size(); ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
      users.push_back(upper);
      for (const std::string& name : users) WriteAll(dir / name, "the user's");
      WriteAll(dir / ".replacing-photos/photo.jpg", "the user's");
      // Marked, but not provably a killed writer's.
      const std::string twoNames = testutil::KilledWritersSideFile(path);
      ASSERT_EQ(::link((dir / twoNames).c_str(), (dir / "second").c_str()), 0);
      const std::string link = testutil::KilledWritersSideFile(path);
      ASSERT_TRUE(fs::remove(dir / link));
      fs::create_symlink("source", dir / link);
      const std::string folder = testutil::KilledWritersSideFile(path);
      ASSERT_TRUE(fs::remove(dir / folder));
      fs::create_directory(dir / folder);
      std::vector<std::string> kept = {twoNames, folder + "/", "second"};
      if (::geteuid() == 0) {
        const std::string others = testutil::KilledWritersSideFile(path);
        ASSERT_TRUE(testutil::Own(dir / others));
        kept.push_back(others);
      }
      plat::BesideOptions options;
      options.unnamed = false;
      options.durability = plat::Durability::kUnsynced;  // a living writer that removes nothing first
      plat::FileBeside living(path, options);
      ASSERT_NE(living.file(), nullptr);
      kept.push_back(living.sidePath().substr(dir.path().size() + 1));

      ASSERT_TRUE(writer.write(path));
      EXPECT_EQ(ReadAll(path), "new");
      EXPECT_TRUE(fs::is_symlink(dir / link));
      fs::remove(dir / link);  // a tree of the folder lists a link as what it leads to
      std::vector<std::string> expected = users;
      expected.insert(expected.end(), kept.begin(), kept.end());
      for (const char* name : {".replacing-photos/", ".replacing-photos/photo.jpg", "source"})
        expected.push_back(name);
      expected.push_back(target);
      expected.push_back(another);
      if (!writer.sweeps) {
        expected.push_back(killed);
        expected.push_back(killedPart);
      }
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(testutil::Tree(dir.path()), expected);
      for (const std::string& name : users) EXPECT_EQ(ReadAll(dir / name), "the user's") << name;
    }
  }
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
  const testutil::TempDirElsewhere elsewhere(dir.path());
  const std::string& shm = elsewhere.path();
  if (shm.empty()) GTEST_SKIP() << "no second file system (/dev/shm) here to move files across from";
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
}

// A write that fails part of the way (the file size limit, in a child
// process, stands for a full disk: 65,536 of 262,144 bytes go in) is never
// committed, even where the caller did not check its write: Sync and Commit
// see the stream's error, and every later step answers the failure too.
// The earlier file stays whole and nothing is left beside it.
TEST(FileBeside, AWriteThatFailedIsNeverCommitted) {
  const std::string big(262144, 'n');
  struct Case {
    const char* what;
    bool unnamed, syncFirst;
    plat::Durability durability;
  } cases[] = {{"unnamed, committed", true, false, plat::Durability::kSynced},
               {"unnamed, synced then committed", true, true, plat::Durability::kSynced},
               {"named, committed", false, false, plat::Durability::kSynced},
               {"named, synced then committed", false, true, plat::Durability::kSynced},
               {"unnamed, not synced, committed", true, false, plat::Durability::kUnsynced},
               {"named, not synced, committed", false, false, plat::Durability::kUnsynced}};
  for (const Case& c : cases) {
    TempDir dir;
    const std::string target = dir / "CONTACTS.DAT";
    WriteAll(target, "old");
    EXPECT_TRUE(testutil::InChildWithFileLimit(65536, [&] {
      plat::BesideOptions options;
      options.unnamed = c.unnamed;
      options.durability = c.durability;
      plat::FileBeside beside(target, options);
      if (!beside.file() || std::fwrite(big.data(), 1, big.size(), beside.file()) == big.size()) return false;
      if (c.syncFirst && (beside.Sync() || beside.Sync())) return false;
      return !beside.Commit() && !beside.Sync() && !beside.Commit();
    })) << c.what;
    EXPECT_EQ(ReadAll(target), "old") << c.what;
    EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"CONTACTS.DAT"}) << c.what;
  }
}

// A name taken without replacing anything (a new tile, a copy or move that
// must not replace) is taken in one step or not at all, also where the
// file system cannot rename without replacing and a link and the removal of
// the old name stand in for it: a name that is there fails the call and
// stays; an old name that cannot be removed takes the new name back.
TEST(FileBeside, ANameTakenWithoutReplacingIsTakenWhole) {
  struct Writer {
    const char* what;
    std::function<bool(const TempDir&)> write;  // "new" onto dir/"N453000_E0091500.JPG"
  };
  const Writer writers[] = {
      {"a named FileBeside",
       [](const TempDir& dir) {
         plat::BesideOptions options;
         options.unnamed = false;
         plat::FileBeside tile(dir / "N453000_E0091500.JPG", options);
         return tile.file() && std::fputs("new", tile.file()) >= 0 && tile.Commit(/*replace=*/false);
       }},
      {"an unnamed FileBeside",
       [](const TempDir& dir) {
         plat::FileBeside tile(dir / "N453000_E0091500.JPG");
         return tile.file() && std::fputs("new", tile.file()) >= 0 && tile.Commit(/*replace=*/false);
       }},
      {"MoveFile", [](const TempDir& dir) { return plat::MoveFile(dir / "source", dir / "N453000_E0091500.JPG", false); }},
      {"CopyFile", [](const TempDir& dir) { return plat::CopyFile(dir / "source", dir / "N453000_E0091500.JPG", true); }},
  };
  struct Case {
    const char* what;
    std::vector<testutil::CallFailure> failures;
    bool earlier;
    bool named;  // for the writers that rename: the name is taken
  } cases[] = {
      {"no file there", {}, false, true},
      {"a file there", {}, true, false},
      {"no file there, without a rename that never replaces", {{"noreplace", 0, EINVAL}}, false, true},
      {"a file there, without a rename that never replaces", {{"noreplace", 0, EINVAL}}, true, false},
      {"no file there, the old name staying", {{"noreplace", 0, EINVAL}, {"unlinkat", 1, EIO}}, false, false},
  };
  for (const Writer& writer : writers) {
    for (const Case& c : cases) {
      TempDir dir;
      WriteAll(dir / "source", "new");
      if (c.earlier) WriteAll(dir / "N453000_E0091500.JPG", "old");
      // An unnamed file is linked, never renamed: the rename's ways play no
      // part, nor does a removal.
      const bool renames = std::string(writer.what).find("unnamed") == std::string::npos &&
                           std::string(writer.what) != "CopyFile";
      const bool named = renames ? c.named : !c.earlier;
      bool written;
      {
        testutil::FailingCalls failing(c.failures);
        written = writer.write(dir);
      }
      EXPECT_EQ(written, named) << writer.what << ", " << c.what;
      const bool moved = named && std::string(writer.what) == "MoveFile";
      std::vector<std::string> tree{"N453000_E0091500.JPG"};
      if (!moved) tree.push_back("source");
      if (!named && !c.earlier) tree.erase(tree.begin());
      EXPECT_EQ(testutil::Tree(dir.path()), tree) << writer.what << ", " << c.what;
      if (named || c.earlier) {
        EXPECT_EQ(ReadAll(dir / "N453000_E0091500.JPG"), named ? "new" : "old") << writer.what << ", " << c.what;
      }
    }
  }
}

// An unnamed file that replaces a file takes a side name for a moment and
// is renamed from it; a rename that fails leaves the earlier file and no
// side name behind.
TEST(FileBeside, ARenameThatFailsLeavesNoSideName) {
  TempDir dir;
  const std::string target = dir / "ride.plt";
  WriteAll(target, "old");
  {
    testutil::FailingCalls failing({{"renameat2", 0, EIO}});
    EXPECT_FALSE(WriteBeside(target, true));
  }
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"ride.plt"});
}

// A writer killed before it commits leaves nothing where the file system
// makes unnamed files. Where it had to name its file (here by choice), the
// file stays, and the next writer of that path that keeps a user's file
// (synced) removes it.
TEST(FileBeside, AKilledWritersFileGoesWithItOrWithTheNextWriter) {
  for (bool unnamed : {true, false}) {
    TempDir dir;
    const std::string target = dir / "CONTACTS.DAT";
    WriteAll(target, "old");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      // A writer as every program's, or one that names its file.
      plat::BesideOptions options;
      if (!unnamed) options.unnamed = false;
      plat::FileBeside beside(target, options);
      if (beside.file()) std::fputs("half of it", beside.file());
      if (beside.file()) std::fflush(beside.file());
      const char byte = beside.file() ? 'y' : 'n';
      if (::write(ready[1], &byte, 1) != 1) ::_exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 'y');
    ASSERT_EQ(::kill(writer, SIGKILL), 0);
    ASSERT_EQ(::waitpid(writer, nullptr, 0), writer);
    const std::vector<std::string> left = testutil::Tree(dir.path());
    EXPECT_EQ(left.size(), unnamed ? 1u : 2u) << unnamed;
    ASSERT_TRUE(plat::WriteFileWhole(target, "new"));
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"CONTACTS.DAT"}) << unnamed;
  }
}

// Files of a run's own (Durability::kUnsynced) are replaced whole all the
// same, but pay no sync at all; a user's file pays the data's and the
// folder's.
TEST(FileBeside, OnlyAUsersFileIsSynced) {
  struct Writer {
    const char* what;
    std::function<bool(const std::string& path, plat::Durability durability)> write;
  };
  const Writer writers[] = {
      {"WriteFileWhole",
       [](const std::string& path, plat::Durability durability) { return plat::WriteFileWhole(path, "new", durability); }},
      {"a FileBeside",
       [](const std::string& path, plat::Durability durability) {
         plat::BesideOptions options;
         options.durability = durability;
         plat::FileBeside beside(path, options);
         return beside.file() && std::fputs("new", beside.file()) >= 0 && beside.Commit();
       }},
  };
  for (const Writer& writer : writers) {
    for (plat::Durability durability : {plat::Durability::kSynced, plat::Durability::kUnsynced}) {
      TempDir dir;
      WriteAll(dir / "percentage_KMZ.txt", "old");
      std::vector<SyncSeen> seen;
      bool written;
      {
        WatchSyncs watch(&seen, "");
        written = writer.write(dir / "percentage_KMZ.txt", durability);
      }
      ASSERT_TRUE(written) << writer.what;
      EXPECT_EQ(ReadAll(dir / "percentage_KMZ.txt"), "new") << writer.what;
      EXPECT_EQ(seen.size(), durability == plat::Durability::kSynced ? 2u : 0u) << writer.what;
    }
  }
  // The native sort's output is a working file too.
  TempDir dir;
  WriteAll(dir / "BitPtrFile_1.txt", "b\r\na\r\n");
  std::vector<SyncSeen> seen;
  bool sorted;
  {
    WatchSyncs watch(&seen, "");
    sorted = plat::SortFile(dir / "BitPtrFile_1.txt", dir / "BitPtrFile_1.sorted.txt");
  }
  ASSERT_TRUE(sorted);
  EXPECT_EQ(ReadAll(dir / "BitPtrFile_1.sorted.txt"), "a\r\nb\r\n");
  EXPECT_TRUE(seen.empty());
}

}  // namespace

namespace {

// Where /proc is not there (a sandbox, a chroot without it), an unnamed
// file cannot be named through /proc/self/fd: every writer then gives its
// file a side name of its own, made exclusively, and replaces the file
// whole as anywhere else, leaving nothing beside it. Run in a child in a
// mount namespace of its own with /proc unmounted (which needs root).
TEST(FileBeside, WithoutProcAFileTakesASideNameAndIsWrittenAllTheSame) {
  TempDir dir;
  WriteAll(dir / "TRACKS.DAT", "old");
  WriteAll(dir / "ride.plt", "old ride");
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::umount2("/proc", MNT_DETACH) != 0)
      ::_exit(77);
    if (::access("/proc/self/fd", F_OK) == 0) ::_exit(78);
    plat::FileBeside beside(dir / "TRACKS.DAT");  // an unnamed file asked for
    const bool named = beside.file() && !beside.sidePath().empty();
    const bool ok = named && std::fputs("new", beside.file()) >= 0 && beside.Commit() &&
                    plat::WriteFileWhole(dir / "CONTACTS.DAT", "made") &&
                    plat::WriteFileWhole(dir / "CONTACTS.DAT", "new contacts") &&
                    plat::CopyFile(dir / "CONTACTS.DAT", dir / "copy.dat") &&
                    plat::ReplaceFilesTogether({dir / "walk.plt", dir / "ride.plt"}, [](size_t i, FILE* f) {
                      return std::fprintf(f, "new %zu", i) > 0;
                    }).done;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own to unmount /proc in (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testutil::Tree(dir.path()),
            (std::vector<std::string>{"CONTACTS.DAT", "TRACKS.DAT", "copy.dat", "ride.plt", "walk.plt"}));
  EXPECT_EQ(ReadAll(dir / "TRACKS.DAT"), "new");
  EXPECT_EQ(ReadAll(dir / "CONTACTS.DAT"), "new contacts");
  EXPECT_EQ(ReadAll(dir / "copy.dat"), "new contacts");
  EXPECT_EQ(ReadAll(dir / "walk.plt"), "new 0");
  EXPECT_EQ(ReadAll(dir / "ride.plt"), "new 1");
}

// A folder the user may write in but not list (mode 0333) takes files from
// every writer, as it would from a program that opened them for writing:
// the writers' turn-taking lock, which cannot open the folder to hold it,
// holds the file itself (no other holder gets it meanwhile), and a user's
// file written there reaches the disk with its name through a sync of the
// file system, as the folder itself cannot be opened to be synced.
TEST(FileBeside, AFolderTheUserMayWriteButNotListTakesFiles) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string folder = dir / "drop";
  WriteAll(folder + "/TRACKS.DAT", "old");
  ASSERT_TRUE(testutil::Own(folder));
  ASSERT_TRUE(testutil::Own(folder + "/TRACKS.DAT"));
  ASSERT_EQ(::chmod(folder.c_str(), 0333), 0);
  EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] {
    if (::opendir(folder.c_str()) != nullptr) return false;  // the folder may not be listed
    plat::FileLock lock(folder + "/TRACKS.DAT");
    if (!lock.Locked()) return false;
    const int other = ::open((folder + "/TRACKS.DAT").c_str(), O_RDONLY | O_CLOEXEC);
    const bool heldByTheLock = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (other >= 0) ::close(other);
    int fileSyncs = 0, fileSystemSyncs = 0;
    bool written;
    {
      testutil::SyncWatch watch([&](int, bool fileSystem) { ++(fileSystem ? fileSystemSyncs : fileSyncs); });
      written = plat::WriteFileWhole(folder + "/TRACKS.DAT", "new");
    }
    return heldByTheLock && written && fileSyncs == 1 && fileSystemSyncs == 1 &&
           plat::WriteFileWhole(folder + "/CONTACTS.DAT", "made") &&
           plat::ReplaceFilesTogether({folder + "/walk.plt", folder + "/ride.plt"}, [](size_t i, FILE* f) {
             return std::fprintf(f, "new %zu", i) > 0;
           }).done;
  }));
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(testutil::Tree(folder), (std::vector<std::string>{"CONTACTS.DAT", "TRACKS.DAT", "ride.plt", "walk.plt"}));
  EXPECT_EQ(ReadAll(folder + "/TRACKS.DAT"), "new");
}

}  // namespace
