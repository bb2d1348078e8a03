// Starting and stopping the outside programs: the main application from its
// install folder, "relaywin.exe" and the main application on Exit.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

#include "fixture.h"
#include "platform/process.h"
#include "platform/tests/failing_calls.h"
#include "resident.h"

namespace residenttest {
namespace {

namespace fs = std::filesystem;
using resident::ResidentWindow;

// Fixture for the process tests: helpers that poll the process list and wait for files, and a fake
// main application installed under the App Paths key.
class Processes : public ResidentTest {
 protected:
  // Scans plat::ListProcesses for the pid; a listing that fails (nullopt) is treated as an empty
  // list, so the result is false.
  bool Running(pid_t pid) {
    for (const auto& p : plat::ListProcesses().value_or(std::vector<plat::ProcessEntry>{}))
      if (p.pid == pid) return true;
    return false;
  }
  // Waits up to 5 s for the process to end (it is then a zombie until waited).
  bool Ended(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
      if (!Running(pid)) return true;
      ::usleep(10000);
    }
    return false;
  }
  // Polls up to 500 times at 10 ms for the file to appear, then waits 20 ms more so the writer can
  // finish its line. The file is read whether or not it ever appeared.
  std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) ::usleep(10000);
    ::usleep(20000);
    return testutil::ReadAll(path);
  }
  void InstallMainApplication() {
    MakeAppPathsKey();
    fs::create_directories(dir / "app");
    // The fake application is a shell script that writes its working folder into started.txt, so a
    // test can check which folder it was started in.
    testutil::WriteAll(dir / "app/Navimbra Dadav.exe",
                       "#!/bin/sh\npwd > '" + (dir / "started.txt") + "'\n");
    // owner_all makes the script executable for the test user; without it the start could not run
    // it.
    fs::permissions(dir / "app/Navimbra Dadav.exe", fs::perms::owner_all);
    // Stores the script's full path as the "Dadav" value of the App Paths key, the value
    // ReadInstallDir takes the folder from.
    ASSERT_TRUE(plat::reg::WriteValue(Hive::LocalMachine, resident::kAppPathsKey, "Dadav",
                                      dir / "app/Navimbra Dadav.exe"));
  }
};

TEST_F(Processes, ExitStopsTheFirstMainApplicationAndEveryRelay) {
  // Programs with the outside programs' names: copies of sleep.
  for (const char* name : {"Navimbra Dadav.exe", "relaywin.exe"})
    fs::copy_file("/bin/sleep", dir / name);
  pid_t main1 = plat::Start(dir / "Navimbra Dadav.exe", {"30"});
  pid_t main2 = plat::Start(dir / "Navimbra Dadav.exe", {"30"});
  pid_t relay1 = plat::Start(dir / "relaywin.exe", {"30"});
  pid_t relay2 = plat::Start(dir / "relaywin.exe", {"30"});
  pid_t other = plat::Start("/bin/sleep", {"30"});
  ASSERT_TRUE(main1 && main2 && relay1 && relay2 && other);
  // The expected outcome depends on main1 having the lower pid of the two same-named programs.
  ASSERT_LT(main1, main2);

  FakeDrives drives;
  FakeDesktop desktop;
  desktop.trayShown = true;
  ResidentWindow window(desktop, drives);
  // The Exit command goes through the window procedure; it stops the programs, hides the tray icon
  // and quits once.
  window.ResidentWndProc(resident::kWmCommand, resident::kCmdExit, 0);
  EXPECT_TRUE(Ended(main1));
  EXPECT_TRUE(Ended(relay1));
  EXPECT_TRUE(Ended(relay2));
  EXPECT_TRUE(Running(main2));
  EXPECT_TRUE(Running(other));
  EXPECT_EQ(desktop.quitCount, 1);
  EXPECT_FALSE(desktop.trayShown);

  // The test kills the survivors itself, then waits on every pid so none stays a zombie; each was
  // ended by SIGKILL, so each status is 128 + 9 = 137.
  for (pid_t pid : {main2, other}) plat::TerminateProcess(pid);
  for (pid_t pid : {main1, main2, relay1, relay2, other}) EXPECT_EQ(plat::Wait(pid), 128 + 9);
}

// Processes that cannot be listed (a read of /proc fails, at its start or
// part of the way) cannot be told apart: none is stopped.
TEST_F(Processes, ProcessesThatCannotBeListedAreNotStopped) {
  // The name includes the test's own pid, so stopping by this name cannot reach programs from
  // other test runs.
  const std::string name = "relaywin-" + std::to_string(plat::CurrentProcessId()) + ".exe";
  fs::copy_file("/bin/sleep", dir / name);
  const pid_t own = plat::Start(dir / name, {"30"});
  ASSERT_GT(own, 0);
  // A value of 1 fails the first readdir of /proc; a value of 5 fails one part of the way through
  // the listing.
  for (int failedRead : {1, 5}) {
    {
      // The failure is scoped to this block; a fresh one is set up for the stop call below.
      testutil::FailingCalls failing({{"readdir", failedRead, EIO, "/proc"}});
      EXPECT_EQ(plat::ListProcesses(), std::nullopt) << failedRead;
    }
    testutil::FailingCalls failing({{"readdir", failedRead, EIO, "/proc"}});
    EXPECT_EQ(resident::KillProcessesByName(name, true), 0) << failedRead;
  }
  EXPECT_TRUE(Running(own));
  // Once reads of /proc work again, the same call stops exactly this one program and returns 1.
  EXPECT_EQ(resident::KillProcessesByName(name, true), 1);
  EXPECT_EQ(plat::Wait(own), 128 + 9);
}

// Stopping by name reaches only this user's processes (as root, another
// user's program of the same name is left alone).
TEST_F(Processes, ProcessesOfOtherUsersAreNotStopped) {
  // Only root can start the child as uid 65534.
  if (plat::CurrentUserId() != 0) GTEST_SKIP() << "needs root to start a process as another user";
  const std::string name = "relaywin-" + std::to_string(plat::CurrentProcessId()) + ".exe";
  // The folder and the copy must be readable and executable by others, or the child running as uid
  // 65534 could not exec the copy.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file("/bin/sleep", dir / name);
  fs::permissions(dir / name, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  std::string path = dir / name;
  pid_t foreign = ::fork();
  if (foreign == 0) {
    // The group is dropped before the user, because after setuid the process could no longer call
    // setgid; if either call fails, the child exits with 1.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    ::execl(path.c_str(), path.c_str(), "30", static_cast<char*>(nullptr));
    ::_exit(1);
  }
  pid_t own = plat::Start(path, {"30"});
  ASSERT_GT(foreign, 0);
  ASSERT_GT(own, 0);
  bool foreignSeen = false;
  // Polls for up to 5 s until the listing shows the child after its exec, under the copy's name
  // and uid 65534.
  for (int i = 0; i < 500 && !foreignSeen; ++i) {
    for (const auto& p : plat::ListProcesses().value_or(std::vector<plat::ProcessEntry>{}))
      if (p.pid == foreign && p.exeName == name && p.uid == 65534) foreignSeen = true;
    if (!foreignSeen) ::usleep(10000);
  }
  ASSERT_TRUE(foreignSeen);
  EXPECT_EQ(resident::KillProcessesByName(name, true), 1);
  EXPECT_TRUE(Ended(own));
  EXPECT_TRUE(Running(foreign));
  plat::TerminateProcess(foreign);
  EXPECT_EQ(plat::Wait(foreign), 128 + 9);
  EXPECT_EQ(plat::Wait(own), 128 + 9);
}

TEST_F(Processes, StartRunsTheMainApplicationInItsInstallFolder) {
  InstallMainApplication();
  // With the working folder set to the test folder, an app folder in started.txt can only come
  // from the start choosing the install folder.
  testutil::ScopedCwd keep(dir.path());
  FakeDrives drives;
  FakeDesktop desktop;
  ResidentWindow window(desktop, drives);
  // A double click on the tray icon arrives as kWmUser with the mouse message in lParam.
  window.ResidentWndProc(resident::kWmUser, 0, resident::kWmLButtonDblClk);
  EXPECT_EQ(WaitForFile(dir / "started.txt"), fs::canonical(dir / "app").string() + "\n");
}

TEST_F(Processes, ACardArrivingWithAutoStartStartsTheMainApplication) {
  InstallMainApplication();
  MakeUserKey();
  ASSERT_TRUE(plat::reg::WriteValue(Hive::CurrentUser, resident::kUserKey, "AutoStart", "1"));
  testutil::ScopedCwd keep(dir.path());
  FakeDrives drives;
  // A removable 1 GiB drive E: with this descriptor; its arrival, with AutoStart set to 1, stores
  // "E:" and starts the application.
  drives.drives['E'] = {plat::DriveType::Removable, Descriptor("Stelmar", "SD Drive"), 1u << 30};
  FakeDesktop desktop;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmDeviceChange, plat::kDeviceArrival, 0);
  EXPECT_EQ(UserValue("DeviceConnected"), "E:");
  EXPECT_EQ(WaitForFile(dir / "started.txt"), fs::canonical(dir / "app").string() + "\n");
}

TEST_F(Processes, AutoStartAndInstallFolderReadings) {
  EXPECT_EQ(resident::ReadAutoStart(), 0);  // no key
  MakeUserKey();
  EXPECT_EQ(resident::ReadAutoStart(), 0);  // no value
  // The stored text is read as a number: "12" gives 12, and non-numeric text such as "abc" gives
  // 0.
  for (auto [text, value] : {std::pair{"1", 1L}, {"0", 0L}, {"12", 12L}, {"abc", 0L}}) {
    ASSERT_TRUE(plat::reg::WriteValue(Hive::CurrentUser, resident::kUserKey, "AutoStart", text));
    EXPECT_EQ(resident::ReadAutoStart(), value) << text;
  }

  EXPECT_EQ(resident::ReadInstallDir(), "");  // no key
  MakeAppPathsKey();
  EXPECT_EQ(resident::ReadInstallDir(), "");  // no value
  struct Case {
    std::string stored, folder;
  };
  // The folder is the stored path up to and including its last slash or backslash, whatever the
  // file name is; a path with no separator gives an empty folder.
  for (const Case& c : {Case{"C:\\Program Files\\Navimbra\\Navimbra Dadav.exe", "C:\\Program Files\\Navimbra\\"},
                        Case{"/opt/navimbra/NAVIMBRA DADAV.EXE", "/opt/navimbra/"},
                        Case{"/opt/navimbra/other.exe", "/opt/navimbra/"},
                        Case{"Navimbra Dadav.exe", ""}, Case{"dadav", ""},
                        Case{std::string("/opt/x/Navimbra Dadav.exe\0junk", 30), "/opt/x/"}}) {
    ASSERT_TRUE(plat::reg::WriteValue(Hive::LocalMachine, resident::kAppPathsKey, "Dadav", c.stored));
    EXPECT_EQ(resident::ReadInstallDir(), c.folder) << c.stored;
  }
  // A value beyond the 1000 bytes read is not used.
  ASSERT_TRUE(plat::reg::WriteValue(Hive::LocalMachine, resident::kAppPathsKey, "Dadav",
                                    std::string(1001, 'a')));
  EXPECT_EQ(resident::ReadInstallDir(), "");
}

}  // namespace
}  // namespace residenttest
