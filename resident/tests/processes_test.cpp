// Starting and stopping the outside programs: the main application from its
// install folder, "relaywin.exe" and the main application on Exit.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"
#include "platform/process.h"
#include "resident.h"

namespace residenttest {
namespace {

namespace fs = std::filesystem;
using resident::ResidentWindow;

class Processes : public ResidentTest {
 protected:
  bool Running(pid_t pid) {
    for (const auto& p : plat::ListProcesses())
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
  std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 500 && !fs::exists(path); ++i) ::usleep(10000);
    ::usleep(20000);
    return testutil::ReadAll(path);
  }
  void InstallMainApplication() {
    MakeAppPathsKey();
    fs::create_directories(dir / "app");
    testutil::WriteAll(dir / "app/Navimbra Dadav.exe",
                       "#!/bin/sh\npwd > '" + (dir / "started.txt") + "'\n");
    fs::permissions(dir / "app/Navimbra Dadav.exe", fs::perms::owner_all);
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
  ASSERT_LT(main1, main2);

  FakeDrives drives;
  FakeDesktop desktop;
  desktop.trayShown = true;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmCommand, resident::kCmdExit, 0);
  EXPECT_TRUE(Ended(main1));
  EXPECT_TRUE(Ended(relay1));
  EXPECT_TRUE(Ended(relay2));
  EXPECT_TRUE(Running(main2));
  EXPECT_TRUE(Running(other));
  EXPECT_EQ(desktop.quitCount, 1);
  EXPECT_FALSE(desktop.trayShown);

  for (pid_t pid : {main2, other}) plat::TerminateProcess(pid);
  for (pid_t pid : {main1, main2, relay1, relay2, other}) EXPECT_EQ(plat::Wait(pid), 128 + 9);
}

TEST_F(Processes, StartRunsTheMainApplicationInItsInstallFolder) {
  InstallMainApplication();
  testutil::ScopedCwd keep(dir.path());
  FakeDrives drives;
  FakeDesktop desktop;
  ResidentWindow window(desktop, drives);
  window.ResidentWndProc(resident::kWmUser, 0, resident::kWmLButtonDblClk);
  EXPECT_EQ(WaitForFile(dir / "started.txt"), fs::canonical(dir / "app").string() + "\n");
}

TEST_F(Processes, ACardArrivingWithAutoStartStartsTheMainApplication) {
  InstallMainApplication();
  MakeUserKey();
  ASSERT_TRUE(plat::reg::WriteValue(Hive::CurrentUser, resident::kUserKey, "AutoStart", "1"));
  testutil::ScopedCwd keep(dir.path());
  FakeDrives drives;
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
