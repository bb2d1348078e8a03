// A run's own folder, holds on folders, what stands at a name, and children
// that end with the program that started them.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_folder.h"
#include "test_util.h"

namespace fs = std::filesystem;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

TEST(Files, KindOfWhatStandsAtAName) {
  TempDir dir;
  WriteAll(dir / "file", "x");
  fs::create_directories(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "folder", dir / "folderLink");
  fs::create_symlink(dir / "gone", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    plat::EntryKind kind;
  } cases[] = {
      {dir / "missing", plat::EntryKind::kNone},  {dir / "file", plat::EntryKind::kFile},
      {dir / "folder", plat::EntryKind::kFolder}, {dir / "folder/", plat::EntryKind::kFolder},
      {dir / "link", plat::EntryKind::kLink},     {dir / "folderLink", plat::EntryKind::kLink},
      {dir / "dangling", plat::EntryKind::kLink}, {dir / "fifo", plat::EntryKind::kOther},
      {dir / "file/below", plat::EntryKind::kOther},
      // The name is taken exactly: another spelling is another file.
      {dir / "FILE", plat::EntryKind::kNone},     {dir / "FOLDER/file", plat::EntryKind::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(c.kind, plat::KindOf(c.path)) << c.path;
}

TEST(RunFolder, IsTheRunsOwnAndGoesWithIt) {
  TempDir dir;
  std::string path;
  {
    plat::RunFolder run(dir.path(), "job-run-");
    ASSERT_TRUE(run.ready());
    path = run.path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(fs::path(path).filename().string().size(), 21u);  // the prefix and the mark's 13 characters
    WriteAll(path + "/deep/work.bin", "scratch");
    // A folder a living run holds is nobody's leftover.
    EXPECT_EQ(plat::RunFolder::RemoveLeftovers(dir.path(), "job-run-"), 0);
    EXPECT_TRUE(fs::exists(path + "/deep/work.bin"));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A run killed before it could remove its folder leaves it held by nobody:
// a later run removes it, and only such folders.
TEST(RunFolder, ALaterRunRemovesWhatAKilledRunLeft) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) {
    plat::RunFolder run(dir.path(), "job-run-");
    WriteAll(run.path() + "/half/written.bin", "x");
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(Names(dir.path()).size(), 1u);
  const std::string left = *Names(dir.path()).begin();
  const std::string own = left.substr(left.size() - 13);  // the mark's characters
  std::string upper = own;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The user's folders of the form without the mark (whatever they hold),
  // and links and files of the form, stay; so does a killed run's folder
  // given to another user.
  std::set<std::string> users = {"job-run-photos", "job-run-abc", "job-run-abcdefghijklm", "JOB-RUN-" + own,
                                 "job-run-" + upper, "job-run-" + own + "x", "other-run-" + own};
  for (const std::string& name : users) WriteAll(dir / (name + "/photo.jpg"), "the user's");
  WriteAll(dir / "elsewhere/mine.txt", "x");
  const pid_t second = ::fork();
  if (second == 0) {
    plat::RunFolder run(dir.path(), "job-run-");
    ::raise(SIGKILL);
  }
  ASSERT_EQ(::waitpid(second, nullptr, 0), second);
  std::string others;
  for (const std::string& name : Names(dir.path()))
    if (name != left && name.rfind("job-run-", 0) == 0 && !users.count(name)) others = name;
  ASSERT_FALSE(others.empty());
  if (::geteuid() == 0) {
    ASSERT_TRUE(testutil::Own(dir / others));
  } else {
    fs::remove(dir / others);
    others.clear();
  }
  const std::string asFile = plat::RunFolder(dir.path(), "job-run-").path();  // a name the mark fits, gone again
  WriteAll(asFile, "x");
  const std::string asLink = plat::RunFolder(dir.path(), "job-run-").path();
  fs::create_directory_symlink(dir / "elsewhere", asLink);
  plat::RunFolder living(dir.path(), "job-run-");

  EXPECT_EQ(plat::RunFolder::RemoveLeftovers(dir.path(), "job-run-"), 1);
  EXPECT_FALSE(fs::exists(dir / left));
  std::set<std::string> expected = users;
  for (const std::string& path : {asFile, asLink, living.path(), dir / "elsewhere"})
    expected.insert(fs::path(path).filename().string());
  if (!others.empty()) expected.insert(others);
  EXPECT_EQ(Names(dir.path()), expected);
  for (const std::string& name : users) EXPECT_EQ(testutil::ReadAll(dir / (name + "/photo.jpg")), "the user's") << name;
  EXPECT_TRUE(fs::exists(dir / "elsewhere/mine.txt"));
}

// A hold keeps a second holder out until it is let go; a program started
// meanwhile does not keep it.
TEST(FolderHold, OneHolderAtATime) {
  TempDir dir;
  pid_t sleeper = 0;
  {
    plat::FolderHold first(dir.path(), /*wait=*/true);
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(plat::FolderHold(dir.path(), /*wait=*/false).held());
    sleeper = plat::Start("sleep", {"600"});
    ASSERT_GT(sleeper, 0);
  }
  // The started program's copy of the descriptor closes as it starts to
  // run, a moment after its starter goes on; from then on, while it runs,
  // the folder is free.
  bool free = false;
  for (int tries = 0; tries < 2000 && !free; ++tries) {
    free = plat::FolderHold(dir.path(), /*wait=*/false).held();
    if (!free) ::usleep(1000);
  }
  EXPECT_TRUE(free);
  EXPECT_EQ(::waitpid(sleeper, nullptr, WNOHANG), 0);  // still running
  ::kill(sleeper, SIGKILL);
  plat::Wait(sleeper);
  EXPECT_FALSE(plat::FolderHold(dir / "missing", /*wait=*/false).held());
}

// A hold that waits only so long gives up while another holds the folder
// (a bounded wait cannot be stopped for ever by another holder), and takes
// the folder once it is free; a folder that cannot be opened is never held.
TEST(FolderHold, AWaitOfAGivenLengthGivesUpOrTakesTheFreeFolder) {
  TempDir dir;
  {
    plat::FolderHold first(dir.path(), /*wait=*/true);
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(plat::FolderHold(dir.path(), std::chrono::milliseconds(50)).held());
  }
  EXPECT_TRUE(plat::FolderHold(dir.path(), std::chrono::milliseconds(50)).held());
  EXPECT_FALSE(plat::FolderHold(dir / "missing", std::chrono::milliseconds(50)).held());
}

// A program started and waited for ends with the process that started it,
// however that ends (here SIGKILL); one started to live on its own does not.
// The started program (cat) waits on a FIFO; a helper process that takes
// over the orphans sees how it ended.
TEST(Process, AChildWaitedForEndsWithItsStarter) {
  for (bool waited : {true, false}) {
    SCOPED_TRACE(waited ? "RunAndWait" : "Start");
    TempDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::fflush(stdout);
    const pid_t helper = ::fork();
    if (helper == 0) {
      ::prctl(PR_SET_CHILD_SUBREAPER, 1);
      const pid_t starter = ::fork();
      if (starter == 0) {
        if (waited) plat::RunAndWait("cat", {fifo}, plat::Redirect{"", "/dev/null"});
        else plat::Start("cat", {fifo});
        ::pause();
        ::_exit(0);
      }
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once cat reads it
      ::kill(starter, SIGKILL);
      ::waitpid(starter, nullptr, 0);
      ::close(fd);  // a cat still alive reads the end and exits with 0
      int status = 0;
      const pid_t orphan = ::waitpid(-1, &status, 0);
      const bool killed = orphan > 0 && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      const bool ended = orphan > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      ::_exit(killed ? 10 : ended ? 20 : 30);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), waited ? 10 : 20);
  }
}

// A program that cannot be run, or whose redirection cannot be opened, is
// not started.
TEST(Process, WhatCannotStartIsNotStarted) {
  TempDir dir;
  WriteAll(dir / "script", "no interpreter line");
  fs::permissions(dir / "script", fs::perms::owner_all);
  EXPECT_FALSE(plat::RunAndWait(dir / "script", std::vector<std::string>{}).started);
  EXPECT_FALSE(plat::RunAndWait("true", std::vector<std::string>{}, plat::Redirect{dir / "missing/in.txt", ""}).started);
  EXPECT_FALSE(plat::RunAndWait("true", std::vector<std::string>{}, plat::Redirect{"", dir / "missing/out.txt"}).started);
  EXPECT_TRUE(plat::RunAndWait("true", std::vector<std::string>{}).started);
}

}  // namespace
