// Writers in a folder that other users share, through the host: every
// writer waits for the folder of its file while another holds it, but not
// for ever (anyone who may read the folder can hold it), and then writes
// nothing; and a file the user may not read is never taken for an empty one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using waybooktest::HostAnswer;

using waybooktest::kMoreGpx;
using waybooktest::kWalkGpx;

// The device files of a folder, made from kWalkGpx through the host.
void MakeFiles(const TempDir& dir, const std::string& out) {
  WriteAll(dir / "walk.gpx", kWalkGpx);
  WriteAll(dir / "more.gpx", kMoreGpx);
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "TRACKS.DAT", "NULL"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "DATED.DAT", "SYNCNEW"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "walk.gpx", dir / "contacts.dat", "0"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"AddRoute", "Tour", dir / "walk.gpx", dir / "routes.xml"}, out), "1\n");
}

// Every writer of the device files, each adding to or replacing one.
std::vector<std::vector<std::string>> Writers(const TempDir& dir) {
  return {
      {"ImportTrack", dir / "more.gpx", dir / "TRACKS.DAT", "APPEND"},
      {"ReplaceTracks", dir / "more.gpx", dir / "TRACKS.DAT"},
      {"ImportTrack", dir / "more.gpx", dir / "DATED.DAT", "SYNCNEW"},
      {"ReplaceTracksNew", dir / "more.gpx", dir / "DATED.DAT"},
      {"ImportContacts", dir / "more.gpx", dir / "contacts.dat", "1"},
      {"ImportContacts", dir / "more.gpx", dir / "contacts.dat", "0"},
      {"AddRoute", "Back", dir / "more.gpx", dir / "routes.xml"},
  };
}

// Another user holds the folder of the files (flock, which reading the
// folder allows) from before the writers start until the parent lets go.
class OtherUsersHold {
 public:
  explicit OtherUsersHold(const std::string& folder) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(testutil::UnprivilegedGroup()) != 0 ||
                               ::setuid(testutil::UnprivilegedUser()) != 0))
        ::_exit(2);
      const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "h", 1) != 1) ::_exit(3);
      char c;
      while (::read(release[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c;
    held_ = pid_ > 0 && ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~OtherUsersHold() { LetGo(); }
  bool held() const { return held_; }
  void LetGo() {
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    int status;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// The writers wait for the folder another user holds, all at once, and
// give up after a while: each answers 0 and no file changes. (The host runs
// in another folder than the files': a lock of its own folder would not
// wait.) Once the folder is free, the same calls are done.
TEST(SharedFolder, WritersWaitForAnotherUsersHoldOnlySoLongAndThenTouchNothing) {
  TempDir dir, outputs;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  MakeFiles(dir, outputs / "out.txt");
  const std::vector<std::string> before = testutil::Tree(dir.path());
  std::vector<std::string> contents;
  for (const std::string& f : before) contents.push_back(ReadAll(dir / f));

  OtherUsersHold hold(dir.path());
  ASSERT_TRUE(hold.held());
  const std::vector<std::vector<std::string>> writers = Writers(dir);
  std::vector<pid_t> calls;
  for (size_t i = 0; i < writers.size(); ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      const std::string answer = HostAnswer(writers[i], outputs / ("out" + std::to_string(i)));
      ::_exit(answer == "0\n" ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    calls.push_back(pid);
  }
  for (size_t i = 0; i < calls.size(); ++i) {
    int status = 0;
    ASSERT_EQ(::waitpid(calls[i], &status, 0), calls[i]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << writers[i][0] << " " << writers[i][2] << " answered " << ReadAll(outputs / ("out" + std::to_string(i)));
  }
  EXPECT_EQ(testutil::Tree(dir.path()), before);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(ReadAll(dir / before[i]), contents[i]) << before[i];

  hold.LetGo();
  for (const std::vector<std::string>& call : writers)
    EXPECT_EQ(HostAnswer(call, outputs / "out.txt"), "1\n") << call[0] << " " << call[2];
}

// A file the user may write but not read, in a folder the user may write:
// a merge, an added route and an appended track cannot read what is there,
// so they answer 0 and leave it, never writing the new data alone over it.
// (As root every file can be read: the host runs as another user.) Once the
// user may read the file, the same call is done.
TEST(SharedFolder, AFileTheUserCannotReadIsNotTakenForAnEmptyOne) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(testutil::Own(dir.path()));
  const std::string out = dir / "out.txt";
  MakeFiles(dir, out);
  ASSERT_TRUE(testutil::Own(out));
  const std::vector<std::vector<std::string>> calls = {
      {"ImportContacts", dir / "more.gpx", dir / "contacts.dat", "1"},
      {"AddRoute", "Back", dir / "more.gpx", dir / "routes.xml"},
      {"ImportTrack", dir / "more.gpx", dir / "TRACKS.DAT", "APPEND"},
  };
  auto asTheUser = [&](const std::vector<std::string>& call) {
    std::string answer;
    EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] {
      plat::Redirect output;
      output.output = out;
      const std::vector<std::string> args = waybooktest::HostArguments(call);
      return plat::RunAndWait(XPCOMHOST_PROGRAM, args, output).exitCode == 0;
    })) << call[0];
    return ReadAll(out);
  };
  for (const std::vector<std::string>& call : calls) {
    const std::string target = call[2] == dir / "more.gpx" ? call[3] : call[2];
    ASSERT_TRUE(testutil::Own(target));
    ASSERT_EQ(::chmod(target.c_str(), 0200), 0);
    const std::string before = ReadAll(target);
    EXPECT_EQ(asTheUser(call), "0\n") << call[0];
    EXPECT_EQ(ReadAll(target), before) << call[0];
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    EXPECT_EQ(asTheUser(call), "1\n") << call[0];
    EXPECT_GT(ReadAll(target).size(), before.size()) << call[0];
  }
}

}  // namespace
