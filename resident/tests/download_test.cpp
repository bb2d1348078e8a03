// The download's own rules beyond the start-up: transfers below the floor,
// redirections, the part file, and host names looked up without a thread.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "fixture.h"
#include "http_server.h"
#include "platform/download.h"
#include "platform/paths.h"

// Every thread this test program starts goes through here and is counted,
// libcurl's included: its resolver would start one for a host name.
namespace {
std::atomic<int> threadsStarted{0};
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  ++threadsStarted;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attr, start, arg);
}

namespace residenttest {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The permissions a file made now gets: 0666 less the umask.
fs::perms NewFilePermissions() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<fs::perms>(0666 & ~mask);
}

// Waits until the client closes the connection; false when it is still open
// after the given time.
bool ClientCloses(int fd, std::chrono::seconds within) {
  const auto end = std::chrono::steady_clock::now() + within;
  char buf[256];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return true;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
  }
  return false;
}

using Download = ResidentTest;
using namespace std::chrono_literals;

// A transfer whose body comes slower than the floor over the window (one
// minute in the program, a second here) ends: the download fails, the file
// stays as it was and no part file is left. Nor is a server that says
// nothing asked again: the floor holds for the whole download, and another
// attempt would start below it.
TEST_F(Download, TransfersBelowTheFloorEnd) {
  EXPECT_EQ(plat::DownloadOptions{}.floorWindowSeconds, 60);
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n";
  struct Case {
    const char* what;
    std::function<bool(int)> answer;  // true when the download closed the connection
    int connections;
  };
  const Case cases[] = {
      {"headers and one byte, then nothing",
       [&](int fd) {
         testhttp::Server::Send(fd, head + "x");
         return ClientCloses(fd, 30s);
       },
       1},
      {"no answer at all", [&](int fd) { return ClientCloses(fd, 30s); }, 1},
      // Never a second without a byte, and still far below the floor.
      {"one byte a second",
       [&](int fd) {
         testhttp::Server::Send(fd, head + "x");
         return testhttp::Server::StreamUntilClosed(fd, "x", 1s, 30);
       },
       1},
      {"a hundred bytes a second",
       [&](int fd) {
         testhttp::Server::Send(fd, head + "0123456789");
         return testhttp::Server::StreamUntilClosed(fd, "0123456789", 100ms, 3000);
       },
       1},
  };
  for (const Case& c : cases) {
    std::atomic<int> givenUp{0};
    {
      testhttp::Server server([&](int fd, int) {
        testhttp::Server::ReadRequest(fd);
        if (c.answer(fd)) ++givenUp;
      });
      plat::DownloadOptions options;
      options.floorWindowSeconds = 1;
      EXPECT_FALSE(plat::DownloadToFile(server.Url(), out, options)) << c.what;
      EXPECT_EQ(testutil::ReadAll(out), "previous") << c.what;
      EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin")) << c.what;
      EXPECT_EQ(server.Connections(), c.connections) << c.what;
    }
    // Every connection was closed by the download, none by the server.
    EXPECT_EQ(givenUp, c.connections) << c.what;
  }
}

// The floor is a rate: over a window of several seconds a body must bring
// the floor's bytes for every second of it. One that brings more than a
// second's share but less than the window's ends; one at twice the floor
// completes.
TEST_F(Download, TheFloorIsKeptOverEverySecondOfAWindow) {
  const long window = 3;
  struct Case {
    const char* what;
    size_t bytesPerTenth;  // sent every tenth of a second
    bool completes;
  } cases[] = {{"half the floor", plat::kFloorBytesPerSecond / 20, false},
               {"twice the floor", plat::kFloorBytesPerSecond / 5, true}};
  for (const Case& c : cases) {
    const std::string chunk(c.bytesPerTenth, 'f');
    // Two windows and a half of body.
    const size_t length = chunk.size() * 10 * (2 * window + window / 2);
    std::atomic<bool> closedEarly{false};
    const std::string out = dir / "out.bin";
    testutil::WriteAll(out, "previous");
    {
      testhttp::Server server([&](int fd, int) {
        testhttp::Server::ReadRequest(fd);
        testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        closedEarly = testhttp::Server::StreamUntilClosed(fd, chunk, 100ms, length);
      });
      plat::DownloadOptions options;
      options.floorWindowSeconds = window;
      EXPECT_EQ(plat::DownloadToFile(server.Url(), out, options), c.completes) << c.what;
    }
    // The download, not the server, ended a body below the floor.
    EXPECT_EQ(closedEarly, !c.completes) << c.what;
    EXPECT_EQ(testutil::ReadAll(out), c.completes ? std::string(length, 'f') : "previous") << c.what;
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin")) << c.what;
  }
}

// A body that has fallen below the floor over a window ends there, whatever
// came before or would come after: neither a quick start (the body as a
// whole would still be far above the floor) nor the rest of the body sent at
// once afterwards (the window after it would be above the floor too) brings
// the download back. The server sends the rest only to a download that is
// still there after four windows of a trickle.
TEST_F(Download, ABodyBelowTheFloorForAWindowStaysEnded) {
  const std::string quickStart(256 * 1024, 'q'), rest(512 * 1024, 'r');
  const std::string trickle(10, 't');  // every tenth of a second: 100 bytes a second
  const size_t trickled = trickle.size() * 10 * 4;
  for (const bool quick : {false, true}) {
    const std::string what = quick ? "a quick start, a trickle, the rest at once" : "a trickle, the rest at once";
    const std::string out = dir / "out.bin";
    testutil::WriteAll(out, "previous");
    std::atomic<bool> closedInTheTrickle{false};
    {
      testhttp::Server server([&](int fd, int) {
        testhttp::Server::ReadRequest(fd);
        const size_t length = (quick ? quickStart.size() : 0) + trickled + rest.size();
        testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
        if (quick) testhttp::Server::Send(fd, quickStart);
        closedInTheTrickle = testhttp::Server::StreamUntilClosed(fd, trickle, 100ms, trickled);
        if (!closedInTheTrickle) testhttp::Server::Send(fd, rest);
      });
      plat::DownloadOptions options;
      options.floorWindowSeconds = 1;
      EXPECT_FALSE(plat::DownloadToFile(server.Url(), out, options)) << what;
      EXPECT_EQ(server.Connections(), 1) << what;
    }
    EXPECT_TRUE(closedInTheTrickle) << what;
    EXPECT_EQ(testutil::ReadAll(out), "previous") << what;
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin")) << what;
  }
}

// A body that keeps coming fast (an answer without a length that never
// ends) stops before it takes the disk's last free space: once a write would
// leave less than the margin free, the download ends, the earlier file as it
// was and nothing beside it. A margin larger than what is free ends it at
// the first write.
TEST_F(Download, ABodyEndsBeforeTheDisksMargin) {
  EXPECT_EQ(plat::DownloadOptions{}.freeSpaceMargin, 64ull << 20);
  struct statvfs space;
  for (bool unnamed : {true, false}) {
    for (long long below : {1 << 20, -1}) {
      const std::string what = std::string(unnamed ? "unnamed, " : "named, ") + std::to_string(below);
      std::atomic<bool> closedEarly{false};
      const std::string out = dir / "out.bin";
      testutil::WriteAll(out, "previous");
      {
        testhttp::Server server([&](int fd, int) {
          testhttp::Server::ReadRequest(fd);
          testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
          closedEarly = testhttp::Server::StreamUntilClosed(fd, std::string(64 * 1024, 'e'), 0ms, size_t{256} << 20);
        });
        ASSERT_EQ(::statvfs(dir.path().c_str(), &space), 0);
        plat::DownloadOptions options;
        options.unnamedFile = unnamed;
        // The margin: what is free now, less a megabyte (or plus a byte).
        options.freeSpaceMargin = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize - below;
        EXPECT_FALSE(plat::DownloadToFile(server.Url(), out, options)) << what;
        EXPECT_EQ(server.Connections(), 1) << what;
      }
      EXPECT_TRUE(closedEarly) << what;
      EXPECT_EQ(testutil::ReadAll(out), "previous") << what;
      EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin")) << what;
    }
  }
}

// The file is replaced as every file is: it keeps its mode, a name as long as
// the file system takes is replaced like any other, and a file the user may
// not write fails the download before anything is asked of the server.
TEST_F(Download, TheFileIsReplacedAsEveryFileIs) {
  testhttp::Server server([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, testhttp::Server::Response("downloaded"));
  });
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(testutil::Own(dir.path()));
  const std::string longName(255, 'L');
  struct Case {
    std::string name;
    fs::perms mode;
    bool earlier;
  } cases[] = {{"out.bin", fs::perms(0640), true}, {"out.bin", fs::perms(0604), true},
               {longName, fs::perms(0640), true}, {longName, NewFilePermissions(), false}};
  for (bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      const std::string what = std::string(unnamed ? "unnamed, " : "named, ") + std::to_string(c.name.size());
      const std::string out = dir / c.name;
      fs::remove(out);
      if (c.earlier) {
        testutil::WriteAll(out, "previous");
        fs::permissions(out, c.mode);
      }
      plat::DownloadOptions options;
      options.unnamedFile = unnamed;
      EXPECT_TRUE(plat::DownloadToFile(server.Url(), out, options)) << what;
      EXPECT_EQ(testutil::ReadAll(out), "downloaded") << what;
      EXPECT_EQ(fs::status(out).permissions(), c.mode) << what;
      EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre(c.name)) << what;
      fs::remove(out);
    }
    // A read-only file, to a user who is not root.
    const std::string out = dir / "out.bin";
    testutil::WriteAll(out, "previous");
    fs::permissions(out, fs::perms(0444));
    ASSERT_TRUE(testutil::Own(out));
    const int before = server.Connections();
    plat::DownloadOptions options;
    options.unnamedFile = unnamed;
    EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] { return !plat::DownloadToFile(server.Url(), out, options); }));
    EXPECT_EQ(server.Connections(), before);
    EXPECT_EQ(testutil::ReadAll(out), "previous");
    EXPECT_EQ(fs::status(out).permissions(), fs::perms(0444));
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));
    fs::remove(out);
  }
}

// A large body that keeps above the floor completes, however many windows
// it lasts.
TEST_F(Download, ASteadyLargeBodyCompletes) {
  std::string chunk(256 * 1024, '\0');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>((i * 7919u) >> 5);
  const size_t chunks = 96;  // 24 MiB, sent over three seconds or more
  std::atomic<bool> closedEarly{false};
  testhttp::Server server([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(chunks * chunk.size()) +
                                   "\r\nConnection: close\r\n\r\n");
    closedEarly = testhttp::Server::StreamUntilClosed(fd, chunk, 30ms, chunks * chunk.size());
  });
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  plat::DownloadOptions options;
  options.floorWindowSeconds = 1;
  ASSERT_TRUE(plat::DownloadToFile(server.Url(), out, options));
  EXPECT_FALSE(closedEarly);
  const std::string got = testutil::ReadAll(out);
  ASSERT_EQ(got.size(), chunks * chunk.size());
  for (size_t i = 0; i < chunks; ++i) ASSERT_EQ(got.compare(i * chunk.size(), chunk.size(), chunk), 0) << i;
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));
  EXPECT_EQ(fs::status(out).permissions(), NewFilePermissions());
}

// The floor's clock runs over the whole download: a chain of redirections
// whose heads come slowly (each well within the window, all together far
// beyond it) brings no byte of a body and ends before it reaches the file.
TEST_F(Download, TheFloorHoldsOverAChainOfRedirections) {
  std::atomic<int> fileAsked{0};
  const int chain = 8;
  testhttp::Server server([&](int fd, int) {
    const std::string request = testhttp::Server::ReadRequest(fd);
    const int n = std::atoi(request.c_str() + 6);  // "GET /r<n> "
    if (n == 0) {
      ++fileAsked;
      testhttp::Server::Send(fd, testhttp::Server::Response("the file"));
      return;
    }
    // A head that takes most of the window to come, and leads on.
    std::this_thread::sleep_for(600ms);
    testhttp::Server::Send(fd, "HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(n - 1) +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  });
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  plat::DownloadOptions options;
  options.floorWindowSeconds = 1;
  EXPECT_FALSE(plat::DownloadToFile(server.Url("/r" + std::to_string(chain)), out, options));
  EXPECT_EQ(fileAsked, 0);
  EXPECT_LT(server.Connections(), chain);
  EXPECT_EQ(testutil::ReadAll(out), "previous");
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));
}

// A download goes straight to its server, whatever proxy the environment
// names (the original opens its session for direct access).
TEST_F(Download, TheEnvironmentsProxyIsNeverUsed) {
  testhttp::Server proxy([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, testhttp::Server::Response("from the proxy"));
  });
  testhttp::Server server([&](int fd, int) {
    testhttp::Server::ReadRequest(fd);
    testhttp::Server::Send(fd, testhttp::Server::Response("the file"));
  });
  const std::string proxyUrl = proxy.Url("/");
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) ::setenv(name, proxyUrl.c_str(), 1);
  for (const char* name : {"no_proxy", "NO_PROXY"}) ::unsetenv(name);
  const std::string out = dir / "out.bin";
  const bool downloaded = plat::DownloadToFile(server.Url(), out);
  for (const auto& [name, value] : saved) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  EXPECT_TRUE(downloaded);
  EXPECT_EQ(testutil::ReadAll(out), "the file");
  EXPECT_EQ(proxy.Connections(), 0);
}

// A redirection is followed as soon as its head is in: its body is never
// read, be it endless at full speed or one byte a second.
TEST_F(Download, RedirectionBodiesAreNeverRead) {
  struct Case {
    const char* what;
    std::string chunk;
    std::chrono::milliseconds pause;
    size_t limit;
  };
  const Case cases[] = {{"endless at full speed", std::string(64 * 1024, 'r'), 0ms, size_t{256} << 20},
                        {"one byte a second", "r", 1s, 30}};
  for (const Case& c : cases) {
    std::atomic<bool> closedEarly{false};
    testhttp::Server server([&](int fd, int) {
      const std::string request = testhttp::Server::ReadRequest(fd);
      if (request.rfind("GET /file ", 0) == 0) {
        testhttp::Server::Send(fd, testhttp::Server::Response("the file"));
        return;
      }
      testhttp::Server::Send(fd, "HTTP/1.1 302 Found\r\nLocation: /file\r\nContent-Length: 1000000000000\r\n\r\n");
      closedEarly = testhttp::Server::StreamUntilClosed(fd, c.chunk, c.pause, c.limit);
    });
    const std::string out = dir / "out.bin";
    EXPECT_TRUE(plat::DownloadToFile(server.Url("/away"), out)) << c.what;
    EXPECT_EQ(testutil::ReadAll(out), "the file") << c.what;
    EXPECT_TRUE(closedEarly) << c.what;
    EXPECT_EQ(server.Connections(), 2) << c.what;
  }
}

// On a file system without unnamed files the body goes to a named part file
// beside the target; it goes with every end of the download and with every
// signal that ends the program meanwhile (a SIGKILL cannot be caught: that
// one leaves it).
TEST_F(Download, WithoutUnnamedFilesThePartFileGoesWithEveryEnd) {
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  // The server tells of each body it has begun through a pipe.
  int begun[2];
  ASSERT_EQ(::pipe2(begun, O_CLOEXEC), 0);
  testhttp::Server server([&](int fd, int) {
    const std::string request = testhttp::Server::ReadRequest(fd);
    if (request.rfind("GET /missing ", 0) == 0) {
      testhttp::Server::Send(fd, testhttp::Server::Response("not here", "404 Not Found"));
    } else if (request.rfind("GET /whole ", 0) == 0) {
      testhttp::Server::Send(fd, testhttp::Server::Response("downloaded"));
    } else {
      testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nbegun");
      const char one = 1;
      EXPECT_EQ(::write(begun[1], &one, 1), 1);
      testhttp::Server::StreamUntilClosed(fd, "x", 100ms, 300);
    }
  });
  plat::DownloadOptions named;
  named.unnamedFile = false;

  EXPECT_FALSE(plat::DownloadToFile(server.Url("/missing"), out, named));
  EXPECT_EQ(testutil::ReadAll(out), "previous");
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));

  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The download rightly leaves a signal it was started with ignored
      // alone: the signals sent here are at their default action.
      testutil::DefaultSignals();
      ::_exit(plat::DownloadToFile(server.Url("/endless"), out, named) ? 0 : 1);
    }
    ASSERT_TRUE(testutil::WaitForEventOrExit(begun[0], child)) << "the download ended before its body began";
    char one = 0;
    ASSERT_EQ(::read(begun[0], &one, 1), 1);
    // The body is on its way into a part file of its own.
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin", ::testing::StartsWith("out.bin.part-")));
    ASSERT_EQ(::kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The program still ends by the signal, as it would have.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << " " << status;
    EXPECT_EQ(testutil::ReadAll(out), "previous") << signal;
    EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin")) << signal;
  }

  EXPECT_TRUE(plat::DownloadToFile(server.Url("/whole"), out, named));
  EXPECT_EQ(testutil::ReadAll(out), "downloaded");
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));
  EXPECT_EQ(fs::status(out).permissions(), NewFilePermissions());
  ::close(begun[0]);
  ::close(begun[1]);
}

// A program's own handler of a signal stays its own while a named part
// file exists: the signal runs it (here it ends the program at once, the
// part file left behind). The next download to that output removes what
// the ended one left.
TEST_F(Download, TheProgramsOwnHandlersStayItsOwn) {
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  std::atomic<int> bodiesBegun{0};
  testhttp::Server server([&](int fd, int) {
    const std::string request = testhttp::Server::ReadRequest(fd);
    if (request.rfind("GET /whole ", 0) == 0) {
      testhttp::Server::Send(fd, testhttp::Server::Response("downloaded"));
      return;
    }
    testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nbegun");
    ++bodiesBegun;
    testhttp::Server::StreamUntilClosed(fd, "x", 100ms, 300);
  });
  plat::DownloadOptions named;
  named.unnamedFile = false;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGTERM, [](int) { ::_exit(42); });
    ::_exit(plat::DownloadToFile(server.Url("/endless"), out, named) ? 0 : 1);
  }
  for (int i = 0; i < 3000 && bodiesBegun == 0; ++i) ::usleep(10000);
  ASSERT_GT(bodiesBegun, 0);
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42) << status;
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin", ::testing::StartsWith("out.bin.part-")));

  EXPECT_TRUE(plat::DownloadToFile(server.Url("/whole"), out, named));
  EXPECT_EQ(testutil::ReadAll(out), "downloaded");
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));
}

// Redirections are followed one request at a time, relative or absolute,
// up to the limit; a redirection's own body never reaches the file.
TEST_F(Download, RedirectionsAreFollowedUpToTheLimit) {
  testhttp::Server server([&](int fd, int) {
    const std::string request = testhttp::Server::ReadRequest(fd);
    // "GET /r<n> ": redirected to /r<n-1>; /r0 is the file.
    const int n = std::atoi(request.c_str() + 6);
    if (n == 0) {
      testhttp::Server::Send(fd, testhttp::Server::Response("the file"));
    } else {
      const std::string body = "moved";
      testhttp::Server::Send(fd, "HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(n - 1) +
                                     "\r\nContent-Length: 5\r\nConnection: close\r\n\r\n" + body);
    }
  });
  const std::string out = dir / "out.bin";
  EXPECT_TRUE(plat::DownloadToFile(server.Url("/r" + std::to_string(plat::kMaxRedirections)), out));
  EXPECT_EQ(testutil::ReadAll(out), "the file");
  const int before = server.Connections();
  testutil::WriteAll(out, "previous");
  EXPECT_FALSE(plat::DownloadToFile(server.Url("/r" + std::to_string(plat::kMaxRedirections + 1)), out));
  EXPECT_EQ(server.Connections() - before, plat::kMaxRedirections + 1);
  EXPECT_EQ(testutil::ReadAll(out), "previous");
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));
}

// Host names, of the URL and of a redirection, are looked up in the
// program's own thread and libcurl gets them resolved, so libcurl's
// resolver never starts its thread (it starts one for every host name but
// "localhost" it looks up itself).
TEST_F(Download, HostNamesAreLookedUpWithoutAThread) {
  std::mutex lock;
  std::vector<std::string> hostHeaders;
  testhttp::Server server([&](int fd, int) {
    const std::string request = testhttp::Server::ReadRequest(fd);
    const size_t at = request.find("\r\nHost: ") + 8;
    const std::string host = request.substr(at, request.find("\r\n", at) - at);
    const std::string port = host.substr(host.rfind(':') + 1);
    {
      std::lock_guard<std::mutex> hold(lock);
      hostHeaders.push_back(host);
    }
    if (request.rfind("GET /away", 0) == 0)
      testhttp::Server::Send(fd, "HTTP/1.1 302 Found\r\nLocation: http://no-such-host.invalid:" + port +
                                     "/f\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else if (request.rfind("GET /mirror", 0) == 0)
      testhttp::Server::Send(fd, "HTTP/1.1 301 Moved\r\nLocation: http://Mirror.Example:" + port +
                                     "/file\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    else
      testhttp::Server::Send(fd, testhttp::Server::Response("from " + request.substr(4, request.find(' ', 4) - 4)));
  });
  const std::string url = server.Url("/");
  const std::string port = url.substr(url.rfind(':') + 1, url.size() - url.rfind(':') - 2);
  const std::string out = dir / "out.txt";
  const int before = threadsStarted;

  // The system's resolver, asked in this thread.
  EXPECT_TRUE(plat::DownloadToFile("http://localhost:" + port + "/one", out));
  EXPECT_EQ(testutil::ReadAll(out), "from /one");
  // A name that is not found, once each (a lookup may wait for the network).
  plat::DownloadOptions once;
  once.openAttempts = 1;
  EXPECT_FALSE(plat::DownloadToFile("http://no-such-host.invalid:" + port + "/two", out, once));
  EXPECT_FALSE(plat::DownloadToFile(server.Url("/away"), out, once));
  EXPECT_EQ(testutil::ReadAll(out), "from /one");

  // A table of our own: the redirection's name is looked up there, and the
  // request still names its host.
  std::vector<std::string> asked;
  plat::DownloadOptions options;
  options.lookUp = [&](const std::string& host) {
    asked.push_back(host);
    return plat::EqualNoCase(host, "mirror.example") ? std::vector<std::string>{"127.0.0.1"}
                                                      : std::vector<std::string>{};
  };
  EXPECT_TRUE(plat::DownloadToFile(server.Url("/mirror"), out, options));
  EXPECT_EQ(testutil::ReadAll(out), "from /file");
  EXPECT_THAT(asked, ::testing::ElementsAre("Mirror.Example"));
  {
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_EQ(hostHeaders.back(), "Mirror.Example:" + port);
  }

  EXPECT_EQ(threadsStarted - before, 0);
  EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.txt"));
}

}  // namespace
}  // namespace residenttest
