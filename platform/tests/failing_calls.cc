// The seam of failing_calls.h: this program's own definitions of the calls,
// which pass on to the C library's unless a failure is due.
#include "failing_calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>

namespace testutil {
namespace {

struct Seam {
  bool armed = false;
  std::vector<CallFailure> failures;
  std::vector<int> seen;  // the calls each failure has counted
  std::map<std::string, int> calls;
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

}  // extern "C"
