// Files replaced together (plat::ReplaceFilesTogether): all or none, however
// a step fails and wherever the call is killed, the set put back whole by
// the next writer, never another writer's file taken, one sync of the file
// system for the set, and few descriptors whatever the number of files.
#include <errno.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "failing_calls.h"
#include "platform/files.h"
#include "platform/run_folder.h"
#include "test_util.h"

namespace fs = std::filesystem;
using testutil::CallFailure;
using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// Writes "new <i>" to every file.
bool WriteNew(size_t i, FILE* f) { return std::fprintf(f, "new %zu", i) > 0; }

// What the two paths walk.plt and ride.plt hold, "" for nothing, and
// whether the folder holds anything else.
struct Held {
  std::string walk, ride;
  bool nothingElse;
};
Held HeldIn(const TempDir& dir) {
  std::vector<std::string> names = testutil::Tree(dir.path());
  Held h;
  h.walk = ::access((dir / "walk.plt").c_str(), F_OK) == 0 ? ReadAll(dir / "walk.plt") : "";
  h.ride = ::access((dir / "ride.plt").c_str(), F_OK) == 0 ? ReadAll(dir / "ride.plt") : "";
  h.nothingElse = names.size() == (h.walk.empty() ? 0u : 1u) + (h.ride.empty() ? 0u : 1u);
  return h;
}

// The folders where sets wait, in dir.
std::vector<std::string> WaitingFolders(const TempDir& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind(".replacing-", 0) == 0) found.push_back(e.path().string());
  return found;
}

// The next writer in the folder: a sweep, as every writer of a user's file
// and every ReplaceFilesTogether makes first.
void NextWriter(const TempDir& dir) { plat::RemoveLeftovers(dir.path(), plat::Leftovers{}); }

// A step that fails, at a file's write, close or naming, or where the file
// system exchanges no names (or neither exchanges nor links), leaves every
// path as it was: the files already replaced are put back. Where putting
// one back fails too, the call says so, and what stood at the paths waits
// beside them for the next writer there, which puts it back.
TEST(ReplaceFilesTogether, AllOrNone) {
  struct Case {
    const char* what;
    std::vector<CallFailure> failures;
    bool earlier;  // the paths hold files before
    bool done;
    size_t failed;
    bool mixed;
  } cases[] = {
      {"all replaced", {}, true, true, 0, false},
      {"all made", {}, false, true, 0, false},
      {"all replaced, without exchanges", {{"exchange", 0, EINVAL}}, true, true, 0, false},
      {"all replaced, without exchanges or links", {{"exchange", 0, EINVAL}, {"linkat", 0, EPERM, ".old"}}, true,
       true, 0, false},
      {"the second naming fails", {{"renameat2", 0, EIO, "ride.plt"}}, true, false, 1, false},
      {"the second naming fails, nothing there before", {{"renameat2", 0, EIO, "ride.plt"}}, false, false, 1, false},
      {"the second naming fails, without exchanges",
       {{"exchange", 0, EINVAL}, {"renameat2", 0, EIO, "ride.plt"}},
       true, false, 1, false},
      {"the second naming fails, without exchanges or links",
       {{"exchange", 0, EINVAL}, {"linkat", 0, EPERM, ".old"}, {"renameat2", 2, EIO, "ride.plt"}},
       true, false, 1, false},
      {"the second close fails", {{"fclose", 2, EIO}}, true, false, 1, false},
      {"the second naming fails, and the first cannot be put back",
       {{"renameat2", 0, EIO, "ride.plt"}, {"exchange", 2, EIO, "walk.plt"}},
       true, false, 1, true},
      {"the second naming fails, and the first made cannot be taken back",
       {{"renameat2", 0, EIO, "ride.plt"}, {"noreplace", 1, EIO, "0"}},
       false, false, 1, true},
      {"the second naming fails and what stood there cannot go back, without exchanges or links",
       {{"exchange", 0, EINVAL}, {"linkat", 0, EPERM, ".old"}, {"renameat2", 0, EIO, "ride.plt"}},
       true, false, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.earlier) {
      WriteAll(dir / "walk.plt", "old walk");
      WriteAll(dir / "ride.plt", "old ride");
    }
    plat::ReplacedTogether result;
    {
      testutil::FailingCalls failing(c.failures);
      result = plat::ReplaceFilesTogether({dir / "walk.plt", dir / "ride.plt"}, WriteNew);
    }
    EXPECT_EQ(result.done, c.done);
    if (!c.done) {
      EXPECT_EQ(result.failed, c.failed);
    }
    EXPECT_EQ(result.mixed, c.mixed);
    const std::string walk = c.done ? "new 0" : c.earlier ? "old walk" : "";
    const std::string ride = c.done ? "new 1" : c.earlier ? "old ride" : "";
    Held held = HeldIn(dir);
    if (!c.mixed) {
      EXPECT_TRUE(held.nothingElse);
      EXPECT_EQ(held.walk, walk);
      EXPECT_EQ(held.ride, ride);
    } else {
      // What could not be put back waits in the call's folder beside the
      // paths, for the next writer there.
      EXPECT_EQ(WaitingFolders(dir).size(), 1u);
    }
    NextWriter(dir);
    held = HeldIn(dir);
    EXPECT_TRUE(held.nothingElse);
    EXPECT_EQ(held.walk, walk);
    EXPECT_EQ(held.ride, ride);
  }
}

// A call killed at any step (SIGKILL at each rename, link, removal, close
// and sync it makes, one at a time), with or without exchanges of names,
// leaves a set the next writer in that folder puts back whole: every path
// holds what it held before, or (killed once the set was done) every path
// its new file, and nothing else is left. The next writer is of every
// kind: a writer of a user's file, another set of a run's own files (as
// the palette tool writes), a sweep.
TEST(ReplaceFilesTogether, AKilledSetIsPutBackWholeByTheNextWriter) {
  const std::vector<std::string> names = {"walk.plt", "ride.plt", "run.plt", "all.gpx"};
  const std::vector<std::string> before = {"old walk", "old ride", "", "old all"};
  struct NextKind {
    const char* what;
    std::function<void(const TempDir&)> write;
    std::vector<std::string> adds;
  };
  const NextKind nexts[] = {
      {"a user's file", [](const TempDir& dir) { plat::WriteFileWhole(dir / "notes.txt", "notes"); }, {"notes.txt"}},
      {"a set of working files",
       [](const TempDir& dir) { plat::ReplaceFilesTogether({dir / "x.pal"}, WriteNew, plat::Durability::kUnsynced); },
       {"x.pal"}},
      {"a sweep", NextWriter, {}},
  };
  int kills = 0, runs = 0;
  for (const plat::Durability durability : {plat::Durability::kSynced, plat::Durability::kUnsynced}) {
    for (const bool exchanges : {true, false}) {
      for (const char* call : {"renameat2", "linkat", "unlinkat", "fclose", "syncfs"}) {
        for (int n = 1;; ++n) {
          const NextKind& next = nexts[runs++ % 3];
          SCOPED_TRACE(std::string(call) + " " + std::to_string(n) + (exchanges ? "" : ", without exchanges") +
                       ", next " + next.what);
          TempDir dir;
          std::vector<std::string> paths;
          for (size_t i = 0; i < names.size(); ++i) {
            paths.push_back(dir / names[i]);
            if (!before[i].empty()) WriteAll(paths[i], before[i]);
          }
          std::fflush(nullptr);
          const pid_t child = ::fork();
          ASSERT_GE(child, 0);
          if (child == 0) {
            std::vector<CallFailure> failures = {{call, n, 0, "", [](const std::string&) { ::raise(SIGKILL); }}};
            if (!exchanges) failures.push_back({"exchange", 0, EINVAL});
            testutil::FailingCalls failing(failures);
            ::_exit(plat::ReplaceFilesTogether(paths, WriteNew, durability).done ? 0 : 1);
          }
          const int end = testutil::WaitForExit(child);
          ASSERT_TRUE(end == 0 || end == 128 + SIGKILL) << end;
          next.write(dir);
          std::vector<std::string> expected = next.adds;
          bool allOld = true, allNew = true;
          for (size_t i = 0; i < names.size(); ++i) {
            const bool there = fs::exists(paths[i]);
            const std::string held = there ? ReadAll(paths[i]) : "";
            allOld = allOld && held == before[i] && there == !before[i].empty();
            allNew = allNew && held == "new " + std::to_string(i);
            if (there) expected.push_back(names[i]);
          }
          std::sort(expected.begin(), expected.end());
          EXPECT_TRUE(end == 0 ? allNew : allOld || allNew);
          EXPECT_EQ(testutil::Tree(dir.path()), expected);
          if (end == 0) break;
          ++kills;
        }
      }
    }
  }
  EXPECT_GT(kills, 40);
}

// The put-back acts and then checks what it moved: a file another writer
// put at a path meanwhile (exports and the palette tool take no lock), or
// a folder made there, is given its place back and never swapped away nor
// removed; what stood there before the set stays too, in the waiting
// folder, as the path no longer holds it. A path whose kind changed before
// it took its file (a folder now stands there) is refused the same way.
TEST(ReplaceFilesTogether, APutBackTakesOnlyTheSetsOwnFile) {
  struct Case {
    const char* what;
    bool earlier;
    std::vector<CallFailure> failures;  // each `before` gets dir
    const char* theirs;                 // what another writer put at walk.plt: a file's content, or "/" a folder
    size_t failed;
  };
  // Another writer commits its file at walk.plt, replacing what stands
  // there (or makes a folder there in its place).
  auto theirsAt = [](const std::string& walk, const char* theirs) {
    return [walk, theirs](const std::string&) {
      if (std::string(theirs) != "/") {
        plat::WriteFileWhole(walk, theirs, plat::Durability::kUnsynced);
        return;
      }
      fs::remove(walk);
      fs::create_directories(walk + "/inner");
    };
  };
  for (const char* theirs : {"theirs", "/"}) {
    for (int kind = 0; kind < 3; ++kind) {
      SCOPED_TRACE(std::string(theirs) + " " + std::to_string(kind));
      TempDir dir;
      const bool earlier = kind != 1;
      if (earlier) {
        WriteAll(dir / "walk.plt", "old walk");
        WriteAll(dir / "ride.plt", "old ride");
      }
      std::vector<CallFailure> failures;
      if (kind == 0)  // before the exchange that puts walk.plt back
        failures = {{"renameat2", 0, EIO, "ride.plt"}, {"exchange", 2, 0, "walk.plt", theirsAt(dir / "walk.plt", theirs)}};
      if (kind == 1)  // before the rename that takes the new walk.plt back
        failures = {{"renameat2", 0, EIO, "ride.plt"}, {"noreplace", 1, 0, "0", theirsAt(dir / "walk.plt", theirs)}};
      if (kind == 2)  // before walk.plt takes its new file
        failures = {{"exchange", 1, 0, "walk.plt", theirsAt(dir / "walk.plt", theirs)}};
      plat::ReplacedTogether result;
      {
        testutil::FailingCalls failing(failures);
        result = plat::ReplaceFilesTogether({dir / "walk.plt", dir / "ride.plt"}, WriteNew);
      }
      EXPECT_FALSE(result.done);
      EXPECT_EQ(result.failed, kind == 2 ? 0u : 1u);
      NextWriter(dir);
      if (std::string(theirs) == "/") {
        EXPECT_TRUE(fs::is_directory(dir / "walk.plt/inner"));
      } else {
        EXPECT_EQ(ReadAll(dir / "walk.plt"), "theirs");
      }
      EXPECT_EQ(earlier ? ReadAll(dir / "ride.plt") : std::string(fs::exists(dir / "ride.plt") ? "there" : ""),
                earlier ? "old ride" : "");
      // The earlier walk.plt, which no path holds now, is kept.
      const std::vector<std::string> waiting = WaitingFolders(dir);
      if (earlier && kind == 0) {
        ASSERT_EQ(waiting.size(), 1u);
        EXPECT_EQ(ReadAll(waiting[0] + "/0"), "old walk");
        NextWriter(dir);
        EXPECT_EQ(WaitingFolders(dir).size(), 1u);
      } else {
        EXPECT_TRUE(waiting.empty());
      }
    }
  }
}

// A user's files replaced together are made durable together: no sync of
// each file, but one sync of the file system once every new file and the
// record of the set are written and before any path takes its new file,
// and one once every path holds its file and the record is gone (so no
// later writer takes the set for one to put back). Files of a run's own
// pay no sync at all.
TEST(ReplaceFilesTogether, FilesReplacedTogetherAreSyncedTogether) {
  for (const plat::Durability durability : {plat::Durability::kSynced, plat::Durability::kUnsynced}) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
      paths.push_back(dir / ("track" + std::to_string(i) + ".plt"));
      WriteAll(paths.back(), "old");
    }
    int fileSyncs = 0;
    std::vector<std::string> states;  // at each sync of the file system
    bool done;
    {
      testutil::SyncWatch watch([&](int, bool fileSystem) {
        if (!fileSystem) {
          ++fileSyncs;
          return;
        }
        int olds = 0;
        for (const std::string& p : paths) olds += ReadAll(p) == "old";
        const std::vector<std::string> waiting = WaitingFolders(dir);
        const bool record = waiting.size() == 1 && fs::exists(waiting[0] + "/set");
        states.push_back(std::to_string(olds) + (record ? " recorded" : ""));
      });
      done = plat::ReplaceFilesTogether(paths, WriteNew, durability).done;
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(fileSyncs, 0);
    if (durability == plat::Durability::kSynced) {
      EXPECT_EQ(states, (std::vector<std::string>{"20 recorded", "0"}));
    } else {
      EXPECT_TRUE(states.empty());
    }
    EXPECT_EQ(ReadAll(paths[19]), "new 19");
    EXPECT_EQ(testutil::Tree(dir.path()).size(), paths.size());
  }
}

// Names are exchanged within one file system only: a set with a path on
// another fails before anything is written, and every file stays.
TEST(ReplaceFilesTogether, PathsOnTwoFileSystemsAreRefused) {
  TempDir dir;
  const testutil::TempDirElsewhere elsewhere(dir.path());
  const std::string& shm = elsewhere.path();
  if (shm.empty()) GTEST_SKIP() << "no second file system (/dev/shm) here";
  WriteAll(dir / "walk.plt", "old walk");
  WriteAll(shm + "/ride.plt", "old ride");
  int writes = 0;
  const plat::ReplacedTogether result = plat::ReplaceFilesTogether(
      {dir / "walk.plt", shm + "/ride.plt"}, [&](size_t i, FILE* f) { return ++writes && WriteNew(i, f); });
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.failed, 1u);
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"walk.plt"});
  EXPECT_EQ(testutil::Tree(shm), std::vector<std::string>{"ride.plt"});
  EXPECT_EQ(ReadAll(shm + "/ride.plt"), "old ride");
}

// In a shared (sticky) folder, a path holding another user's file cannot be
// replaced by this user: the call sees it before any path takes its new
// file, so none is renamed, and every file stays as it was.
TEST(ReplaceFilesTogether, EveryPathIsCheckedBeforeTheFirstIsReplaced) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hold files of two users";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  WriteAll(dir / "walk.plt", "old walk");
  ASSERT_TRUE(testutil::Own(dir / "walk.plt"));
  WriteAll(dir / "ride.plt", "old ride");  // root's, open to all, in root's folder
  ASSERT_EQ(::chmod((dir / "ride.plt").c_str(), 0666), 0);
  EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] {
    testutil::FailingCalls failing({});
    const plat::ReplacedTogether result = plat::ReplaceFilesTogether({dir / "walk.plt", dir / "ride.plt"}, WriteNew);
    return !result.done && result.failed == 1 && !result.mixed && failing.Calls("renameat2") == 0;
  }));
  const Held held = HeldIn(dir);
  EXPECT_TRUE(held.nothingElse);
  EXPECT_EQ(held.walk, "old walk");
  EXPECT_EQ(held.ride, "old ride");
}

// A path that can no longer take its file once the files are written (a
// folder stands there now) fails the call before any path is renamed.
TEST(ReplaceFilesTogether, EveryPathIsCheckedAgainOnceTheFilesAreWritten) {
  TempDir dir;
  WriteAll(dir / "walk.plt", "old walk");
  WriteAll(dir / "ride.plt", "old ride");
  testutil::FailingCalls failing({});
  const plat::ReplacedTogether result =
      plat::ReplaceFilesTogether({dir / "walk.plt", dir / "ride.plt"}, [&](size_t i, FILE* f) {
        if (i == 1) {
          fs::remove(dir / "walk.plt");
          fs::create_directory(dir / "walk.plt");
        }
        return WriteNew(i, f);
      });
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_FALSE(result.mixed);
  EXPECT_EQ(failing.Calls("renameat2"), 0);
  EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"ride.plt", "walk.plt/"}));
  EXPECT_EQ(ReadAll(dir / "ride.plt"), "old ride");
}

// Each file is written and closed before the next is made: thousands of
// files go through a process allowed few descriptors.
TEST(ReplaceFilesTogether, ManyFilesWithFewDescriptors) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back(dir / ("track" + std::to_string(i) + ".plt"));
  EXPECT_TRUE(testutil::InChildWithFileLimit(RLIM_INFINITY, [&] {
    const rlimit few{32, 32};
    return ::setrlimit(RLIMIT_NOFILE, &few) == 0 &&
           plat::ReplaceFilesTogether(paths, WriteNew, plat::Durability::kUnsynced).done;
  }));
  EXPECT_EQ(testutil::Tree(dir.path()).size(), paths.size());
  EXPECT_EQ(ReadAll(paths[299]), "new 299");
}

// A write that fails after many files were written and closed beside their
// paths: every earlier file stays as it was, and none of the new ones is
// left beside them.
TEST(ReplaceFilesTogether, AFailedWriteLeavesEveryFileAndNothingBeside) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 100; ++i) paths.push_back(dir / ("file" + std::to_string(i)));
  for (size_t i = 0; i < paths.size(); i += 2) WriteAll(paths[i], "earlier");
  const std::vector<std::string> before = testutil::Tree(dir.path());
  const plat::ReplacedTogether result =
      plat::ReplaceFilesTogether(paths, [](size_t i, FILE* f) { return i < 70 && WriteNew(i, f); });
  EXPECT_FALSE(result.done);
  EXPECT_FALSE(result.mixed);
  EXPECT_EQ(result.failed, 70u);
  EXPECT_EQ(testutil::Tree(dir.path()), before);
  for (size_t i = 0; i < paths.size(); i += 2) EXPECT_EQ(ReadAll(paths[i]), "earlier");
}

}  // namespace
