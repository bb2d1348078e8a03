// Start-up: the one-shot requests of the command line, the single-instance
// test, the window and the message loop; the program run as a real process.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include "fixture.h"
#include "http_server.h"
#include "platform/instance.h"
#include "platform/process.h"
#include "resident.h"

namespace residenttest {
namespace {

namespace fs = std::filesystem;
using resident::ResidentMain;

std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 7919u) >> 3);
  return body;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using Startup = ResidentTest;

TEST_F(Startup, RunsTheTrayUntilExit) {
  FakeDrives drives;
  FakeDesktop desktop;
  desktop.script = {{resident::kWmUser, 0, resident::kWmRButtonDown},
                    {resident::kWmClose, 0, 0}};
  EXPECT_EQ(ResidentMain("", 0, desktop, drives), 0);
  EXPECT_EQ(desktop.trayIcon, 101);
  EXPECT_EQ(desktop.trayTip, "Navimbra Resident");
  EXPECT_EQ(desktop.menus.size(), 1u);
  EXPECT_FALSE(desktop.trayShown);
  EXPECT_EQ(desktop.quitCount, 1);
}

TEST_F(Startup, AnotherInstanceEndsWithOneBeforeAnyWindow) {
  FakeDrives drives;
  FakeDesktop desktop;
  EXPECT_EQ(ResidentMain("", plat::kErrorAlreadyExists, desktop, drives), 1);
  EXPECT_EQ(desktop.window, nullptr);
}

TEST_F(Startup, WindowFailuresEndWithZeroAndTheirMessage) {
  struct Case {
    bool registerOk, createOk;
    const char* message;
  };
  for (const Case& c : {Case{false, true, "Error!: Window Registration Failed!\n"},
                        Case{true, false, "Error!: Window Creation Failed!\n"}}) {
    FakeDrives drives;
    FakeDesktop desktop;
    desktop.registerOk = c.registerOk;
    desktop.createOk = c.createOk;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ResidentMain("", 0, desktop, drives), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    EXPECT_FALSE(desktop.loopRan);
    EXPECT_EQ(desktop.trayIcon, 0);
  }
}

// The download: the process id sits under the App Paths value while the
// request runs and is gone afterwards; the file holds the body.
TEST_F(Startup, DownloadWritesTheFileWithThePidValueWhileItRuns) {
  MakeAppPathsKey();
  const std::string body = Body(20000);
  std::atomic<bool> pidSeen{false};
  testhttp::Server server([&](int fd, int) {
    std::string req = testhttp::Server::ReadRequest(fd);
    auto value = AppPathsValue("DlPid");
    std::string expected = std::to_string(plat::CurrentProcessId());
    expected.resize(32, '\0');
    pidSeen = value == expected && req.find("User-Agent:  \r\n") != std::string::npos;
    testhttp::Server::Send(fd, testhttp::Server::Response(body));
  });
  const std::string out = dir / "out.bin";
  FakeDrives drives;
  FakeDesktop desktop;
  EXPECT_EQ(ResidentMain("x*" + out + "*DlPid*" + server.Url() + "*ignored", plat::kErrorAlreadyExists,
                         desktop, drives),
            1);
  EXPECT_TRUE(pidSeen);
  EXPECT_EQ(testutil::ReadAll(out), body);
  EXPECT_FALSE(AppPathsValue("DlPid"));
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin", "registry"));
}

// An error status is no download: the program ends with -1, the file keeps
// what it held, no part file stays, and the URL is not asked again.
TEST_F(Startup, ErrorStatusesEndWithMinusOneAndKeepTheOldFile) {
  MakeAppPathsKey();
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  for (const char* status : {"404 Not Found", "500 Internal Server Error", "403 Forbidden",
                             "300 Multiple Choices"}) {
    testhttp::Server server([&](int fd, int) {
      testhttp::Server::ReadRequest(fd);
      testhttp::Server::Send(fd, testhttp::Server::Response("error page", status));
    });
    FakeDrives drives;
    FakeDesktop desktop;
    EXPECT_EQ(ResidentMain("x*" + out + "*DlPid*" + server.Url(), 0, desktop, drives), -1) << status;
    EXPECT_FALSE(desktop.loopRan) << status;
    EXPECT_EQ(testutil::ReadAll(out), "previous") << status;
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin", "registry")) << status;
    EXPECT_FALSE(AppPathsValue("DlPid"));
    EXPECT_EQ(server.Connections(), 1) << status;
  }
}

TEST_F(Startup, FailedDownloadsEndWithMinusOneAndKeepTheOldFile) {
  MakeAppPathsKey();
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  // No answer at all: three attempts to open the URL, then failure.
  testhttp::Server silent([&](int fd, int) { testhttp::Server::ReadRequest(fd); });
  // The body breaks off after 1000 of 5000 bytes.
  testhttp::Server broken([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    std::string answer = testhttp::Server::Response(Body(5000));
    testhttp::Server::Send(fd, answer.substr(0, answer.size() - 4000));
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(testhttp::ClosedPort()) + "/f";
  for (const std::string& url : {refused, silent.Url(), broken.Url()}) {
    FakeDrives drives;
    FakeDesktop desktop;
    EXPECT_EQ(ResidentMain("x*" + out + "*DlPid*" + url, 0, desktop, drives), -1) << url;
    EXPECT_FALSE(desktop.loopRan);
    EXPECT_EQ(testutil::ReadAll(out), "previous") << url;
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin", "registry")) << url;
    EXPECT_FALSE(AppPathsValue("DlPid"));
  }
  EXPECT_EQ(silent.Connections(), 3);
  EXPECT_EQ(broken.Connections(), 1);

  // An output file that cannot be made.
  testhttp::Server good([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, testhttp::Server::Response("x"));
  });
  EXPECT_EQ(resident::DownloadUrlToFile(good.Url(), dir / "no/such/folder/out.bin"), -1);
}

// The file written is the one of the exact name given: a file whose name
// differs only in case is another file and keeps its bytes.
TEST_F(Startup, DownloadWritesOnlyTheExactName) {
  testhttp::Server server([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, testhttp::Server::Response("downloaded"));
  });
  testutil::WriteAll(dir / "OUT.TXT", "another file");
  testutil::WriteAll(dir / "Sub/out.txt.part", "not ours");
  FakeDrives drives;
  FakeDesktop desktop;
  EXPECT_EQ(ResidentMain("x*" + dir.path() + "\\SUB\\out.txt*DlPid*" + server.Url(), plat::kErrorAlreadyExists,
                         desktop, drives),
            1);
  EXPECT_EQ(ResidentMain("x*" + (dir / "out.txt") + "*DlPid*" + server.Url(), plat::kErrorAlreadyExists,
                         desktop, drives),
            1);
  EXPECT_EQ(testutil::ReadAll(dir / "out.txt"), "downloaded");
  EXPECT_EQ(testutil::ReadAll(dir / "OUT.TXT"), "another file");
  // The folder is found ignoring case; the file keeps its own name there.
  EXPECT_EQ(testutil::ReadAll(dir / "Sub/out.txt"), "downloaded");
  // A file named as a download's part file of old is not ours either.
  EXPECT_THAT(Entries(dir / "Sub"), ::testing::ElementsAre("out.txt", "out.txt.part"));
  EXPECT_EQ(testutil::ReadAll(dir / "Sub/out.txt.part"), "not ours");
  // An earlier file of the exact name is replaced.
  testutil::WriteAll(dir / "out.txt", "older download");
  EXPECT_EQ(resident::DownloadUrlToFile(server.Url(), dir / "out.txt"), 0);
  EXPECT_EQ(testutil::ReadAll(dir / "out.txt"), "downloaded");
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("OUT.TXT", "Sub", "out.txt"));
}

// Only http and https URLs are downloads, and a redirection cannot lead
// anywhere else: a local file never becomes the download.
TEST_F(Startup, OnlyHttpAndHttpsAreDownloads) {
  const std::string secret = dir / "secret.txt";
  testutil::WriteAll(secret, "local file");
  testhttp::Server server([&](int fd, int index) {
    std::string req = testhttp::Server::ReadRequest(fd);
    if (req.rfind("GET /away", 0) == 0)
      testhttp::Server::Send(fd, "HTTP/1.1 302 Found\r\nLocation: file://" + secret +
                                     "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else
      testhttp::Server::Send(fd, testhttp::Server::Response("from the server"));
  });
  const std::string out = dir / "out.txt";
  const std::string hostAndPath = server.Url().substr(std::string("http://").size());
  for (const std::string& url : {"file://" + secret, "FILE://" + secret, "file:" + secret, secret,
                                 hostAndPath, "ftp://" + hostAndPath, "gopher://" + hostAndPath,
                                 server.Url("/away")}) {
    FakeDrives drives;
    FakeDesktop desktop;
    EXPECT_EQ(ResidentMain("x*" + out + "*DlPid*" + url, 0, desktop, drives), -1) << url;
    EXPECT_FALSE(desktop.loopRan) << url;
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("secret.txt")) << url;
  }
  // Only the redirecting request reached the server.
  EXPECT_EQ(server.Connections(), 1);
  // The scheme's letter case does not matter.
  EXPECT_EQ(resident::DownloadUrlToFile("HTTP://" + hostAndPath, out), 0);
  EXPECT_EQ(testutil::ReadAll(out), "from the server");
}

TEST_F(Startup, ThePidNeverReplacesTheApplicationPath) {
  MakeAppPathsKey();
  ASSERT_TRUE(plat::reg::WriteValue(Hive::LocalMachine, resident::kAppPathsKey, "Dadav", "/opt/n/Navimbra Dadav.exe"));
  ASSERT_TRUE(plat::reg::WriteValue(Hive::LocalMachine, resident::kAppPathsKey, "", "/opt/n/Navimbra Dadav.exe"));
  for (const char* name : {"Dadav", "DADAV", ""}) {
    resident::StorePidValue(name);
    resident::DeletePidValue(name);
  }
  EXPECT_EQ(AppPathsValue("Dadav"), "/opt/n/Navimbra Dadav.exe");
  EXPECT_EQ(AppPathsValue(""), "/opt/n/Navimbra Dadav.exe");
  // Without the key nothing is written (and nothing is created).
  ASSERT_TRUE(fs::remove_all(dir / "registry"));
  resident::StorePidValue("DlPid");
  EXPECT_FALSE(plat::reg::KeyExists(Hive::LocalMachine, resident::kAppPathsKey));
}

// The program as a process. The test holds the instance marker, so the
// program takes itself for a second instance.
class ResidentProgram : public ResidentTest {
 protected:
  void SetUp() override {
    ResidentTest::SetUp();
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // A URL opener that records what it was asked to open.
    fs::create_directories(dir / "bin");
    testutil::WriteAll(dir / "bin/xdg-open", "#!/bin/sh\necho \"$1\" > '" + (dir / "opened.txt") + "'\n");
    fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
    ::setenv("PATH", (dir / "bin:" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin")).c_str(), 1);
  }
  int Run(const std::vector<std::string>& args) {
    return plat::RunAndWait(program, args).exitCode;
  }
  // The opener runs on its own; wait until it has written its whole line
  // (the file exists, empty, as soon as the shell opens it).
  std::string Opened() {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
      text = fs::exists(dir / "opened.txt") ? testutil::ReadAll(dir / "opened.txt") : "";
      if (!text.empty() && text.back() == '\n') break;
      ::usleep(10000);
    }
    return text;
  }
  const std::string program = std::string(NAVIMBRA_BIN) + "/NavimbraResident";
};

TEST_F(ResidentProgram, SecondInstanceEndsWithOne) {
  plat::NamedMutex held;
  ASSERT_EQ(held.Create(resident::kMutexName), 0);
  EXPECT_EQ(Run({}), 1);
  // Two pieces: the home page is opened, then the running instance ends it.
  EXPECT_EQ(Run({"x*y"}), 1);
  EXPECT_EQ(Opened(), std::string(resident::kHomePage) + "\n");
}

TEST_F(ResidentProgram, UnreachableDownloadEndsWith255AndLeavesNoPid) {
  MakeAppPathsKey();
  const std::string url = "http://127.0.0.1:" + std::to_string(testhttp::ClosedPort()) + "/f";
  EXPECT_EQ(Run({"x*" + (dir / "out.bin") + "*DlPid*" + url}), 255);
  EXPECT_FALSE(AppPathsValue("DlPid"));
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
}

// However the program ends in the middle of a download, killed included,
// no part file stays beside the file, and a file of that name keeps what it
// held. The signal is sent once the server has begun the body (the program
// made its body file before it asked), which the server tells through a
// pipe.
TEST_F(ResidentProgram, EndedMidDownloadItLeavesNoPartFile) {
  fs::create_directories(dir / "dl");
  testutil::WriteAll(dir / "dl/kept.bin", "previous");
  int begun[2];
  ASSERT_EQ(::pipe2(begun, O_CLOEXEC), 0);
  testhttp::Server server([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + Body(5000));
    const char one = 1;
    EXPECT_EQ(::write(begun[1], &one, 1), 1);
    testhttp::Server::StreamUntilClosed(fd, Body(100), std::chrono::milliseconds(100), 30000);
  });
  for (int signal : {SIGKILL, SIGTERM, SIGINT}) {
    for (const char* name : {"kept.bin", "new.bin"}) {
      const pid_t pid = testutil::StartProgram({program, "x*" + (dir / "dl/") + name + "*DlPid*" + server.Url()});
      ASSERT_GT(pid, 0);
      ASSERT_TRUE(testutil::WaitForEventOrExit(begun[0], pid)) << "the program ended before the body began";
      char one = 0;
      ASSERT_EQ(::read(begun[0], &one, 1), 1);
      ASSERT_EQ(::kill(pid, signal), 0);
      EXPECT_EQ(testutil::WaitForExit(pid), 128 + signal);
      EXPECT_THAT(Entries(dir / "dl"), ::testing::ElementsAre("kept.bin")) << signal << " " << name;
      EXPECT_EQ(testutil::ReadAll(dir / "dl/kept.bin"), "previous") << signal << " " << name;
    }
  }
  ::close(begun[0]);
  ::close(begun[1]);
}

// Under a file size limit smaller than the body, the program's write fails
// as on a full disk: the download ends with -1, the earlier file as it was
// and nothing beside it (SIGXFSZ, left at its default, would end the program
// with 153 instead).
TEST_F(ResidentProgram, AFileSizeLimitFailsTheDownloadLikeAFullDisk) {
  fs::create_directories(dir / "dl");
  testutil::WriteAll(dir / "dl/kept.bin", "previous");
  testhttp::Server server([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, testhttp::Server::Response(Body(200000)));
  });
  for (const char* name : {"kept.bin", "new.bin"}) {
    EXPECT_EQ(testutil::RunWithFileLimit(100000, {program, "x*" + (dir / "dl/") + name + "*DlPid*" + server.Url()}),
              255)
        << name;
    EXPECT_THAT(Entries(dir / "dl"), ::testing::ElementsAre("kept.bin")) << name;
    EXPECT_EQ(testutil::ReadAll(dir / "dl/kept.bin"), "previous") << name;
  }
}

TEST_F(ResidentProgram, WithoutADisplayTheWindowCannotBeRegistered) {
  EXPECT_EQ(Run({}), 0);
  // The marker is given up at the end.
  plat::NamedMutex after;
  EXPECT_EQ(after.Create(resident::kMutexName), 0);
}

}  // namespace
}  // namespace residenttest
