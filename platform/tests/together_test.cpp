// Files replaced together (plat::ReplaceFilesTogether): all or none, however
// a step fails, with few descriptors whatever the number of files.
#include <errno.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "failing_calls.h"
#include "platform/run_folder.h"
#include "test_util.h"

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

// A step that fails, at a file's write, close or naming, or where the file
// system exchanges no names, leaves every path as it was: the files already
// replaced are put back. Where putting one back fails too, the call says
// so. Nothing is left beside the paths, whatever happened.
TEST(ReplaceFilesTogether, AllOrNone) {
  using testutil::CallFailure;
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
      {"the second naming fails", {{"renameat2", 0, EIO, "ride.plt"}}, true, false, 1, false},
      {"the second naming fails, nothing there before", {{"renameat2", 0, EIO, "ride.plt"}}, false, false, 1, false},
      {"the second naming fails, without exchanges",
       {{"exchange", 0, EINVAL}, {"renameat2", 0, EIO, "ride.plt"}},
       true, false, 1, false},
      {"the second naming fails, without exchanges or links",
       {{"exchange", 0, EINVAL}, {"linkat", 0, EPERM, ".old"}, {"renameat2", 0, EIO, "ride.plt"}},
       true, false, 1, true},
      {"the second close fails", {{"fclose", 2, EIO}}, true, false, 1, false},
      {"the second naming fails, and the first cannot be put back",
       {{"renameat2", 0, EIO, "ride.plt"}, {"exchange", 2, EIO, "walk.plt"}},
       true, false, 1, true},
      {"the second naming fails, and the first made cannot be taken back",
       {{"renameat2", 0, EIO, "ride.plt"}, {"unlinkat", 0, EIO, "walk.plt"}},
       false, false, 1, true},
  };
  for (const Case& c : cases) {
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
    EXPECT_EQ(result.done, c.done) << c.what;
    if (!c.done) {
      EXPECT_EQ(result.failed, c.failed) << c.what;
    }
    EXPECT_EQ(result.mixed, c.mixed) << c.what;
    const Held held = HeldIn(dir);
    EXPECT_TRUE(held.nothingElse) << c.what;
    const std::string walk = c.done || c.mixed ? "new 0" : c.earlier ? "old walk" : "";
    const std::string ride = c.done ? "new 1" : c.earlier ? "old ride" : "";
    EXPECT_EQ(held.walk, walk) << c.what;
    EXPECT_EQ(held.ride, ride) << c.what;
  }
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
          std::filesystem::remove(dir / "walk.plt");
          std::filesystem::create_directory(dir / "walk.plt");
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

// A call killed while its new files wait leaves them in its waiting folder;
// the next call that keeps users' files there removes that folder, never
// one a living call holds.
TEST(ReplaceFilesTogether, AKilledCallsFilesGoWithTheNextCall) {
  TempDir dir;
  plat::RunFolder living(dir.path(), ".replacing-");
  ASSERT_TRUE(living.ready());
  {
    // What a killed call leaves: its folder, held by nobody.
    plat::RunFolder killed(dir.path(), ".replacing-");
    ASSERT_TRUE(killed.ready());
    WriteAll(killed.path() + "/0", "new 0");
    ASSERT_EQ(::rename(killed.path().c_str(), (dir / ".replacing-Killed").c_str()), 0);
  }
  ASSERT_TRUE(plat::ReplaceFilesTogether({dir / "walk.plt"}, WriteNew).done);
  const std::string livingName = living.path().substr(dir.path().size() + 1);
  EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{livingName + "/", "walk.plt"}));
}

}  // namespace
