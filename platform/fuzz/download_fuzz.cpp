// Fuzz target: the download's handling of what a server answers. The bytes
// are a server's answers, one per connection, separated by a line
// "#next#"; a child process serves them on 127.0.0.1 (connections after the
// last answer are closed unanswered) and every host name leads there. An
// input of odd length is downloaded through the named part file, one of even
// length through the unnamed file. Whatever the answers, the download must
// start no thread, leave no part file, keep the earlier file unless it
// succeeds, and succeed only with a file in place. Built with clang and libFuzzer (see ../CMakeLists.txt).
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/download.h"
#include "platform/files.h"

namespace {

int threadsStarted = 0;

}  // namespace

// The sanitizer runtime linked into this program starts threads through its
// own pthread_create, which this program's definition below replaces; the
// thread is handed on to it, so the sanitizers still know every thread.
extern "C" int __interceptor_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
    __attribute__((weak));

// Counts the threads started in this process, libcurl's resolver's among
// them (libFuzzer starts its own before the first input).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  ++threadsStarted;
  if (__interceptor_pthread_create) return __interceptor_pthread_create(thread, attr, start, arg);
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next(thread, attr, start, arg);
}

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "download_fuzz: %s\n", what.c_str());
  std::abort();
}

struct Listener {
  int fd = -1;
  int port = 0;
};

const Listener& Server() {
  static Listener listener = [] {
    Listener l;
    l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (l.fd < 0 || ::bind(l.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::listen(l.fd, 64) != 0)
      Fail("no listening socket");
    l.port = ntohs(addr.sin_port);
    return l;
  }();
  return listener;
}

// The scratch folder, removed when the process ends (the text outlives the
// static objects, so the removal at exit can still name it).
const std::string& Scratch() {
  static const std::string* folder = [] {
    char tmpl[] = "/tmp/navimbra-download-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) Fail("no scratch folder");
    return new std::string(tmpl);
  }();
  static const bool removedAtExit = std::atexit([] { plat::RemoveTree(*folder); }) == 0;
  (void)removedAtExit;
  return *folder;
}

std::vector<std::string> Answers(const std::string& bytes) {
  static const std::string kNext = "\n#next#\n";
  std::vector<std::string> answers;
  size_t start = 0;
  while (true) {
    size_t at = bytes.find(kNext, start);
    answers.push_back(bytes.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + kNext.size();
  }
  return answers;
}

// The child: each connection gets the request read and the next answer,
// then is closed. It runs until it is killed.
[[noreturn]] void Serve(int listener, const std::vector<std::string>& answers) {
  for (size_t i = 0;; ++i) {
    int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    timeval wait{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    if (i < answers.size()) {
      const std::string& a = answers[i];
      size_t sent = 0;
      while (sent < a.size()) {
        ssize_t n = ::send(client, a.data() + sent, a.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace fs = std::filesystem;
  const Listener& server = Server();
  const std::string folder = Scratch();
  const std::string target = folder + "/out.bin";
  if (!plat::WriteFileWhole(target, "earlier", plat::Durability::kUnsynced)) Fail("cannot write the earlier file");
  const std::vector<std::string> answers = Answers(std::string(reinterpret_cast<const char*>(data), size));
  // Connections the last input's download left unaccepted are dropped, so
  // this input's answers go to this input's requests.
  while (true) {
    pollfd pending{server.fd, POLLIN, 0};
    if (::poll(&pending, 1, 0) <= 0) break;
    int stale = ::accept(server.fd, nullptr, nullptr);
    if (stale < 0) break;
    ::close(stale);
  }

  const pid_t child = ::fork();
  if (child < 0) Fail("fork failed");
  if (child == 0) Serve(server.fd, answers);

  plat::DownloadOptions options;
  options.floorWindowSeconds = 2;
  options.unnamedFile = size % 2 == 0;
  options.lookUp = [](const std::string&) { return std::vector<std::string>{"127.0.0.1"}; };
  const int threadsBefore = threadsStarted;
  const bool ok = plat::DownloadToFile("http://127.0.0.1:" + std::to_string(server.port) + "/file", target, options);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);

  if (threadsStarted != threadsBefore) Fail("a thread was started");
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().filename() != "out.bin") Fail("left behind: " + e.path().filename().string());
  std::string now;
  if (!plat::ReadFileBytes(target, &now)) Fail("the file is gone");
  if (!ok && now != "earlier") Fail("a failed download changed the file");
  return 0;
}
