// The download's own rules beyond the start-up: transfers that stall,
// redirections, and host names looked up without a thread.
#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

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

// A server that stops sending is given up after the stall time (one minute
// in the program, a second here): the download fails, the file stays as it
// was and no part file is left: a silent server cannot keep the resident
// waiting for ever.
TEST_F(Download, StalledTransfersAreGivenUp) {
  EXPECT_EQ(plat::kStallSeconds, 60);
  EXPECT_EQ(plat::DownloadOptions{}.stallSeconds, 60);
  const std::string out = dir / "out.bin";
  testutil::WriteAll(out, "previous");
  std::atomic<int> givenUp{0};
  {
    // Headers and one byte of the body, then nothing: no second attempt.
    testhttp::Server oneByte([&](int fd, int) {
      testhttp::Server::ReadRequest(fd);
      testhttp::Server::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nx");
      if (ClientCloses(fd, std::chrono::seconds(30))) ++givenUp;
    });
    // The request read, and no answer at all: the URL is not opened, three
    // times.
    testhttp::Server mute([&](int fd, int) {
      testhttp::Server::ReadRequest(fd);
      if (ClientCloses(fd, std::chrono::seconds(30))) ++givenUp;
    });
    plat::DownloadOptions options;
    options.stallSeconds = 1;
    for (testhttp::Server* server : {&oneByte, &mute}) {
      EXPECT_FALSE(plat::DownloadToFile(server->Url(), out, options));
      EXPECT_EQ(testutil::ReadAll(out), "previous");
      EXPECT_THAT(Entries(dir.path()), ::testing::ElementsAre("out.bin"));
    }
    EXPECT_EQ(oneByte.Connections(), 1);
    EXPECT_EQ(mute.Connections(), 3);
  }
  // Every connection was closed by the download, none by the server.
  EXPECT_EQ(givenUp, 4);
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
