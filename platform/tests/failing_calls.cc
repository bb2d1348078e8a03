// The seam of failing_calls.h: this program's own definitions of the calls,
// which pass on to the C library's unless a failure is due.
#include "failing_calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <optional>

namespace testutil {
namespace {

struct Seam {
  bool armed = false;
  std::vector<CallFailure> failures;
  std::vector<int> seen;  // the calls each failure has counted
  std::map<std::string, int> calls;
  std::function<void(int, bool)> syncs;
};
Seam seam;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Counts a call of the function on the path given, running the actions due
// before it (the seam disarmed meanwhile, so that their own calls pass
// straight on); the error it is to fail with, or 0.
int Due(const char* call, const std::string& path) {
  if (!seam.armed) return 0;
  ++seam.calls[call];
  int error = 0;
  std::vector<size_t> actions;
  for (size_t i = 0; i < seam.failures.size(); ++i) {
    const CallFailure& f = seam.failures[i];
    if (f.call != call || !EndsWith(path, f.name)) continue;
    const int n = ++seam.seen[i];
    if (f.nth != 0 && f.nth != n) continue;
    if (f.before) actions.push_back(i);
    if (!error) error = f.error;
  }
  if (!actions.empty()) {
    seam.armed = false;
    for (size_t i : actions) seam.failures[i].before(path);
    seam.armed = true;
  }
  return error;
}

// The path of what a descriptor has open.
std::string PathOf(int fd) {
  char path[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), path, sizeof path);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

// The path of the folder a listing reads.
std::string FolderOf(DIR* dir) { return PathOf(::dirfd(dir)); }

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// A sync of the descriptor ("fsync") or of its file system ("syncfs"),
// shown to the watch first.
int Sync(const std::string& call, int fd, int (*next)(int)) {
  if (seam.syncs) seam.syncs(fd, call == "syncfs");
  if (const int error = Due(call.c_str(), "")) {
    errno = error;
    return -1;
  }
  return next(fd);
}

}  // namespace

FailingCalls::FailingCalls(std::vector<CallFailure> failures) {
  seam.failures = std::move(failures);
  seam.seen.assign(seam.failures.size(), 0);
  seam.calls.clear();
  seam.armed = true;
}

FailingCalls::~FailingCalls() {
  seam.armed = false;
  seam.failures.clear();
}

int FailingCalls::Calls(const std::string& call) const {
  auto it = seam.calls.find(call);
  return it == seam.calls.end() ? 0 : it->second;
}

SyncWatch::SyncWatch(std::function<void(int, bool)> seen) { seam.syncs = std::move(seen); }
SyncWatch::~SyncWatch() { seam.syncs = nullptr; }

#ifdef FAILING_CALLS_PRELOAD
namespace {

// The failures NAVIMBRA_FAILING_CALLS names, armed as the program starts.
struct FromEnvironment {
  FromEnvironment() {
    const char* text = ::getenv("NAVIMBRA_FAILING_CALLS");
    if (!text) return;
    std::vector<CallFailure> failures;
    std::string all = text;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find(';', start);
      if (end == std::string::npos) end = all.size();
      std::vector<std::string> parts;
      const std::string entry = all.substr(start, end - start);
      for (size_t at = 0; at <= entry.size();) {
        size_t colon = entry.find(':', at);
        if (colon == std::string::npos) colon = entry.size();
        parts.push_back(entry.substr(at, colon - at));
        at = colon + 1;
      }
      start = end + 1;
      if (parts.size() < 3) continue;
      CallFailure f{parts[0], std::atoi(parts[1].c_str()), 0, parts.size() > 3 ? parts[3] : ""};
      if (parts[2] == "kill") f.before = [](const std::string&) { ::raise(SIGKILL); };
      else f.error = std::atoi(parts[2].c_str());
      failures.push_back(std::move(f));
    }
    calls.emplace(std::move(failures));
    // The programs this one starts run as they are.
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("NAVIMBRA_FAILING_CALLS");
  }
  std::optional<FailingCalls> calls;
};
FromEnvironment fromEnvironment;

}  // namespace
#endif

}  // namespace testutil

using testutil::Due;
using testutil::FolderOf;
using testutil::Next;
using testutil::PathOf;
using testutil::seam;

extern "C" {

struct dirent* readdir(DIR* dir) {
  static const auto next = Next<struct dirent* (*)(DIR*)>("readdir");
  if (const int error = Due("readdir", seam.armed ? FolderOf(dir) : "")) {
    errno = error;
    return nullptr;
  }
  return next(dir);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  int error = Due("renameat2", to);
  if (flags & RENAME_EXCHANGE) {
    if (const int exchange = Due("exchange", to)) error = exchange;
  }
  if (flags & RENAME_NOREPLACE) {
    if (const int noReplace = Due("noreplace", to)) error = noReplace;
  }
  if (error) {
    errno = error;
    return -1;
  }
  return next(fromFolder, from, toFolder, to, flags);
}

int unlinkat(int folder, const char* name, int flags) {
  static const auto next = Next<int (*)(int, const char*, int)>("unlinkat");
  if (const int error = Due("unlinkat", name)) {
    errno = error;
    return -1;
  }
  return next(folder, name, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static const auto next = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (const int error = Due("linkat", to)) {
    errno = error;
    return -1;
  }
  return next(fromFolder, from, toFolder, to, flags);
}

// A read that fails as on a damaged disk: nothing is read, and the stream
// holds the error, as ferror tells.
size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
  static const auto next = Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  if (const int error = Due("fread", seam.armed ? PathOf(::fileno(stream)) : "")) {
    stream->_flags |= _IO_ERR_SEEN;
    errno = error;
    return 0;
  }
  return next(buffer, size, count, stream);
}

// Weak: a test program that interposes the call itself, with a seam of its
// own (tessera's tests make every hold fail), keeps its definition.
__attribute__((weak)) int flock(int fd, int operation) {
  static const auto next = Next<int (*)(int, int)>("flock");
  if (const int error = Due("flock", seam.armed ? PathOf(fd) : "")) {
    errno = error;
    return -1;
  }
  return next(fd, operation);
}

ssize_t read(int fd, void* buffer, size_t size) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  if (const int error = Due("read", seam.armed ? PathOf(fd) : "")) {
    if (error == testutil::kEndOfFile) return 0;
    errno = error;
    return -1;
  }
  return next(fd, buffer, size);
}

int fclose(FILE* file) {
  static const auto next = Next<int (*)(FILE*)>("fclose");
  const int error = Due("fclose", "");
  const int rc = next(file);
  if (error) {
    errno = error;
    return EOF;
  }
  return rc;
}

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  return testutil::Sync("fsync", fd, next);
}

int syncfs(int fd) {
  static const auto next = Next<int (*)(int)>("syncfs");
  return testutil::Sync("syncfs", fd, next);
}

}  // extern "C"
