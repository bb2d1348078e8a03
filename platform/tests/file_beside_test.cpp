// Replacing a file whole (plat::FileBeside and the writers built on it):
// the new file's mode, the disk syncs around the rename, files the user may
// not write, names as long as the file system takes, and moves across file
// systems.
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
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
#include "platform/process.h"
#include "failing_calls.h"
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
      // The target's name, as far as it goes, with ".new-" and six characters.
      const size_t kept = side.size() - 11;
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

// A side file is known by its name alone: the names FileBeside gives its
// files beside a target, whatever the tag, are that target's side files,
// and names near them are no side files of it.
TEST(FileBeside, SideFilesAreKnownByTheirNames) {
  TempDir dir;
  const std::string target = "percentage_KMZ.txt";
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
  }
  for (const char* name : {"percentage_KMZ.txt", "percentage_KMZ.txt.new-Ab12C", "percentage_KMZ.txt.new-Ab12Cde",
                           "percentage_KMZ.txt.new-Ab1_Cd", "percentage_KMZ.txt.new_Ab12Cd",
                           "percentage_KMZ.txt.-Ab12Cd", "percentage_KMZ.txt-Ab12Cd", "percentage_KMZ.tx.new-Ab12Cd",
                           "xpercentage_KMZ.txt.new-Ab12Cd", "percentage_KMZ.txtx.new-Ab12Cd", ".new-Ab12Cd", ""})
  {
    EXPECT_FALSE(plat::IsSideFileOf(name, target)) << name;
    EXPECT_FALSE(plat::IsSideFileOf(name, target, "")) << name;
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

// The next writer removes only what is provably a killed writer's file of
// that very path: an entry of its side form, a regular file of its own user
// with one name, that no living writer holds. Anything else stays.
TEST(FileBeside, OnlyAKilledWritersFileOfThatPathIsRemoved) {
  TempDir dir;
  const std::string target = dir / "CONTACTS.DAT";
  WriteAll(target, "old");
  const std::string stale = "CONTACTS.DAT.new-aB3dE9";
  WriteAll(dir / stale, "killed");
  const std::vector<std::string> staying = {
      "CONTACTS.DAT.new-aB3dE",     // not the side form: five of its own letters
      "CONTACTS.DAT.new-aB3dE!",    // nor this
      "contacts.dat.new-aB3dE9",    // another file's
      "CONTACTS.DAT.part-aB3dE9",   // another writer's form
      "CONTACTS.DAT.new-twoNam",    // a file with a second name
  };
  for (const std::string& name : staying) WriteAll(dir / name, "keep");
  ASSERT_EQ(::link((dir / "CONTACTS.DAT.new-twoNam").c_str(), (dir / "second").c_str()), 0);
  fs::create_symlink("elsewhere", dir / "CONTACTS.DAT.new-linkTo");
  fs::create_directory(dir / "CONTACTS.DAT.new-folder");
  std::vector<std::string> kept = {"CONTACTS.DAT.new-linkTo", "CONTACTS.DAT.new-folder/", "second"};
  if (::geteuid() == 0) {
    WriteAll(dir / "CONTACTS.DAT.new-others", "another user's");
    ASSERT_TRUE(testutil::Own(dir / "CONTACTS.DAT.new-others"));
    kept.push_back("CONTACTS.DAT.new-others");
  }
  // A living writer of the same path, with a side name of its own.
  plat::BesideOptions named;
  named.unnamed = false;
  plat::FileBeside living(target, named);
  ASSERT_NE(living.file(), nullptr);
  const std::string livingName = living.sidePath().substr(dir.path().size() + 1);

  ASSERT_TRUE(plat::WriteFileWhole(target, "new"));
  std::vector<std::string> expected = staying;
  expected.insert(expected.end(), kept.begin(), kept.end());
  expected.push_back("CONTACTS.DAT");
  expected.push_back(livingName);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testutil::Tree(dir.path()), expected);
  EXPECT_EQ(ReadAll(target), "new");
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
      syncsSeen = &seen;
      const bool written = writer.write(dir / "percentage_KMZ.txt", durability);
      syncsSeen = nullptr;
      ASSERT_TRUE(written) << writer.what;
      EXPECT_EQ(ReadAll(dir / "percentage_KMZ.txt"), "new") << writer.what;
      EXPECT_EQ(seen.size(), durability == plat::Durability::kSynced ? 2u : 0u) << writer.what;
    }
  }
  // The native sort's output is a working file too.
  TempDir dir;
  WriteAll(dir / "BitPtrFile_1.txt", "b\r\na\r\n");
  std::vector<SyncSeen> seen;
  syncsSeen = &seen;
  const bool sorted = plat::SortFile(dir / "BitPtrFile_1.txt", dir / "BitPtrFile_1.sorted.txt");
  syncsSeen = nullptr;
  ASSERT_TRUE(sorted);
  EXPECT_EQ(ReadAll(dir / "BitPtrFile_1.sorted.txt"), "a\r\nb\r\n");
  EXPECT_TRUE(seen.empty());
}

}  // namespace
