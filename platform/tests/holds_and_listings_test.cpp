// Holds on folders and listings, through real locks, real second processes
// and a real second user: a writer waiting for another's hold, a folder
// held only while it still has its name, a folder that appears where a file
// is being replaced, and listings that cannot tell what a folder holds.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "failing_calls.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/run_folder.h"
#include "test_util.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

// The waits of the code under test on a clock of the test's own: while it
// runs, a wait returns at once and moves the clock on by what it asked for,
// and the first wait that brings the clock to `at` runs `then` first. So a
// test sees when a waiting writer asks again without waiting itself. The
// real call is looked up before any test runs.
struct TestClock {
  bool running = false;
  std::chrono::nanoseconds now{0};
  std::chrono::nanoseconds at{0};
  std::function<void()> then;
};
TestClock testClock;
using Nanosleep = int (*)(const timespec*, timespec*);
const Nanosleep realNanosleep = reinterpret_cast<Nanosleep>(::dlsym(RTLD_NEXT, "nanosleep"));

}  // namespace

extern "C" int nanosleep(const timespec* wanted, timespec* left) {
  if (!testClock.running) return realNanosleep(wanted, left);
  testClock.now += std::chrono::seconds(wanted->tv_sec) + std::chrono::nanoseconds(wanted->tv_nsec);
  if (testClock.then && testClock.now >= testClock.at) std::exchange(testClock.then, nullptr)();
  return 0;
}

namespace {

// Becomes UnprivilegedUser() in a child process (a no-op when the tests do
// not run as root); false when it cannot.
bool BecomeUnprivileged() {
  return ::geteuid() != 0 ||
         (::setgroups(0, nullptr) == 0 && ::setgid(testutil::UnprivilegedGroup()) == 0 &&
          ::setuid(testutil::UnprivilegedUser()) == 0);
}

// A writer waiting for the folder another writer holds (here another user's
// process: anyone who may read a folder can hold it) asks again at least
// every tenth of a second, however long it has waited already: once the
// holder lets go, the writer has the folder within 100 ms, never seconds
// later. Each holder lets go at its moment of the writer's clock.
TEST(FileLock, AWaitingWriterHasTheFolderWithinATenthOfASecondOfItsRelease) {
  using std::chrono::milliseconds;
  for (const milliseconds release : {milliseconds(350), milliseconds(2500), milliseconds(9000)}) {
    SCOPED_TRACE(std::to_string(release.count()) + " ms");
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string track = dir / "TRACKS.DAT";
    int held[2], letGo[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(letGo), 0);
    std::fflush(stdout);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      ::close(held[0]);
      ::close(letGo[1]);
      if (!BecomeUnprivileged()) ::_exit(2);
      plat::FileLock lock(track);
      if (!lock.Locked() || ::write(held[1], "h", 1) != 1) ::_exit(3);
      char c;
      while (::read(letGo[0], &c, 1) < 0 && errno == EINTR) {
      }
      ::_exit(0);
    }
    ::close(held[1]);
    ::close(letGo[0]);
    char c;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ::close(held[0]);
    int holderEnded = -1;
    testClock.now = {};
    testClock.at = release;
    testClock.then = [&] {
      ::close(letGo[1]);
      holderEnded = testutil::WaitForExit(holder);
    };
    testClock.running = true;
    bool locked;
    {
      plat::FileLock lock(track);
      locked = lock.Locked();
    }
    testClock.running = false;
    if (testClock.then) {
      testClock.then = nullptr;
      ::close(letGo[1]);
      testutil::WaitForExit(holder);
    }
    EXPECT_EQ(holderEnded, 0);
    EXPECT_TRUE(locked);
    EXPECT_GE(testClock.now, release);
    EXPECT_LE(testClock.now, release + milliseconds(100));
  }
}

// A folder is held as the folder of its name only while it still has that
// name: the hold is taken through a descriptor opened a moment before, and
// in that moment the folder may be taken away (a later run's clean-up took
// a run's new folder for a leftover) or another put in its place. A run
// then makes itself another folder, and a clean-up leaves the folder now at
// that name alone: neither removes what is not its own. The change happens
// just before the hold is asked for.
TEST(RunFolder, AFolderIsHeldOnlyWhileItStillHasItsName) {
  // The other's folder, put at the name; held by its run where it has one.
  const auto putAnother = [](const std::string& path, bool heldByItsRun,
                             std::optional<plat::FolderHold>* hold) {
    WriteAll(path + "/theirs.txt", "another run's work");
    if (heldByItsRun) hold->emplace(path, /*wait=*/false);
  };
  struct Case {
    const char* what;
    bool cleanUp;           // else a run making its folder
    bool anotherPutThere;   // else the folder is taken away
  } cases[] = {{"a run's new folder taken away", false, false},
               {"another folder put in a run's new folder's place", false, true},
               {"another run's folder put in a leftover's place", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A name that carries a run folder's mark (the folder it named is gone
    // again): made anew and held by nobody, it is what a killed run left.
    const std::string leftover = plat::RunFolder(dir.path(), "job-run-").path();
    if (c.cleanUp) WriteAll(leftover + "/killed.txt", "a killed run's work");
    std::string changed;
    std::optional<plat::FolderHold> theirs;
    const auto change = [&](const std::string& path) {
      changed = path;
      if (c.cleanUp) fs::rename(path, dir / "moved");
      else fs::remove_all(path);
      if (c.anotherPutThere) putAnother(path, c.cleanUp, &theirs);
    };
    testutil::FailingCalls calls({{"flock", 1, 0, c.cleanUp ? fs::path(leftover).filename().string() : "", change}});
    if (c.cleanUp) {
      EXPECT_EQ(plat::RunFolder::RemoveLeftovers(dir.path(), "job-run-"), 0);
    } else {
      std::string made;
      {
        plat::RunFolder run(dir.path(), "job-run-");
        ASSERT_TRUE(run.ready());
        made = run.path();
        EXPECT_NE(made, changed);
        WriteAll(made + "/work.txt", "this run's work");
        EXPECT_EQ(ReadAll(made + "/work.txt"), "this run's work");
        EXPECT_FALSE(plat::FolderHold(made, /*wait=*/false).held());
      }
      EXPECT_FALSE(fs::exists(made));
    }
    ASSERT_FALSE(changed.empty());
    if (c.anotherPutThere) {
      EXPECT_EQ(ReadAll(changed + "/theirs.txt"), "another run's work");
    }
  }
}

// A folder that appears at a path in the instant between the check of that
// path and its file's naming (its new file is exchanged with what stands
// there) is put back at once, the user's photographs in it: the call fails,
// every path holds what it held, and the folder is never taken into the
// call's waiting folder and removed with it.
TEST(ReplaceFilesTogether, AFolderThatAppearsAtAPathIsPutBack) {
  TempDir dir;
  const std::vector<std::string> paths = {dir / "picture.jpg", dir / "p256.pal", dir / "p16.pal"};
  for (const std::string& path : paths) WriteAll(path, "earlier " + fs::path(path).filename().string());
  bool appeared = false;
  const auto folderInstead = [&](const std::string&) {
    fs::remove(paths[1]);
    WriteAll(paths[1] + "/photo.jpg", "the user's photograph");
    appeared = true;
  };
  plat::ReplacedTogether result;
  {
    testutil::FailingCalls calls({{"exchange", 1, 0, "p256.pal", folderInstead}});
    result = plat::ReplaceFilesTogether(
        paths, [](size_t i, FILE* f) { return std::fprintf(f, "new %zu", i) > 0; }, plat::Durability::kUnsynced);
  }
  ASSERT_TRUE(appeared);
  EXPECT_FALSE(result.done);
  EXPECT_EQ(result.failed, 1u);
  EXPECT_FALSE(result.mixed);
  EXPECT_EQ(ReadAll(paths[0]), "earlier picture.jpg");
  EXPECT_EQ(ReadAll(paths[1] + "/photo.jpg"), "the user's photograph");
  EXPECT_EQ(ReadAll(paths[2]), "earlier p16.pal");
  EXPECT_EQ(testutil::Tree(dir.path()),
            (std::vector<std::string>{"p16.pal", "p256.pal/", "p256.pal/photo.jpg", "picture.jpg"}));
}

// A listing tells the whole of a folder or says it cannot: a folder that is
// there but may not be read (another user's private folder, a folder one
// may write but not list), or that holds an entry whose kind cannot be told
// (a link whose target may not be looked at, a link that leads round in a
// circle), never lists as empty nor as the entries it could tell, and "del"
// in it removes nothing. A folder that is not there, or a path below a
// file, holds nothing; a link that leads nowhere is no folder. The lister is
// another user than the owner of the folders it may not read (rows that
// need one are passed over where the tests cannot become another user).
TEST(Listing, AFolderThatCannotBeToldIsNeverTakenForWhatItShows) {
  using Names = std::optional<std::vector<std::string>>;
  const bool anotherUser = ::geteuid() == 0;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  // A folder of tiles; the lister's own (so that "del" could remove what it
  // lists) unless its mode keeps the lister out.
  const auto folder = [&](const std::string& name, mode_t mode, bool listersOwn) {
    WriteAll(dir / (name + "/a.jpg"), "a tile");
    WriteAll(dir / (name + "/sub/b.jpg"), "a tile");
    EXPECT_EQ(::chmod((dir / name).c_str(), mode), 0);
    if (listersOwn) {
      EXPECT_TRUE(testutil::Own(dir / name));
    }
  };
  folder("private", 0700, false);
  folder("writeOnly", 0333, false);
  folder("loop", 0755, true);
  fs::create_symlink("loop.jpg", dir / "loop/loop.jpg");
  folder("hidden", 0755, true);
  fs::create_symlink(dir / "private/sub", dir / "hidden/hidden.jpg");
  folder("gone", 0755, true);
  fs::create_symlink(dir / "nowhere", dir / "gone/gone.jpg");
  WriteAll(dir / "file.jpg", "a file");
  const struct Case {
    const char* folder;
    Names names;
    bool needsAnotherUser;
  } cases[] = {
      {"private", std::nullopt, true},
      {"writeOnly", std::nullopt, true},
      {"hidden", std::nullopt, true},
      {"loop", std::nullopt, false},
      {"gone", Names{std::vector<std::string>{"a.jpg", "gone.jpg"}}, false},
      {"missing", Names{std::vector<std::string>{}}, false},
      {"file.jpg", Names{std::vector<std::string>{}}, false},
  };
  for (const Case& c : cases) {
    if (c.needsAnotherUser && !anotherUser) continue;
    SCOPED_TRACE(c.folder);
    const std::string pattern = dir / (std::string(c.folder) + "/*.jpg");
    EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] {
      return plat::ListNames(pattern) == c.names &&
             plat::List(pattern, /*filesOnly=*/false).has_value() == c.names.has_value();
    }));
    if (!c.names) {
      EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] { return plat::RemoveMatching(pattern) == -1; }));
      EXPECT_EQ(ReadAll(dir / (std::string(c.folder) + "/a.jpg")), "a tile");
    }
  }
}

}  // namespace
