#include "run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "files.h"
#include "paths.h"

namespace plat {

namespace {

constexpr size_t kOwnCharacters = 6;  // what mkdtemp puts after the prefix

// A descriptor of the folder itself (a link is never followed), or -1.
int OpenFolder(const std::string& onDisk) {
  return ::open(onDisk.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool Hold(int fd, bool wait) {
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

// Whether the descriptor is still the folder of that name: a folder
// removed (or replaced) after it was opened is not.
bool StillNamed(int fd, const std::string& onDisk) {
  struct stat open, named;
  return ::fstat(fd, &open) == 0 && ::lstat(onDisk.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// A descriptor of the folder to hold, or -1. The folder a link leads to is
// held as that folder: a user's folder may be reached through one.
int OpenToHold(const std::string& folder) {
  std::string onDisk = Resolve(folder);
  while (onDisk.size() > 1 && onDisk.back() == '/') onDisk.pop_back();
  return ::open(onDisk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Holds the folder, asking again and again, a little less often each time,
// until the other holder lets go or the time is up (flock itself waits
// without end or not at all).
bool HoldWithin(int fd, std::chrono::milliseconds longest) {
  const auto until = std::chrono::steady_clock::now() + longest;
  std::chrono::milliseconds pause(1);
  while (!Hold(fd, /*wait=*/false)) {
    const auto now = std::chrono::steady_clock::now();
    if (errno != EWOULDBLOCK || now >= until) return false;
    const auto step = std::min<std::chrono::nanoseconds>(pause, until - now);
    const timespec sleep{static_cast<time_t>(step.count() / 1000000000), static_cast<long>(step.count() % 1000000000)};
    ::nanosleep(&sleep, nullptr);
    pause = std::min(pause * 2, std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace

FolderHold::FolderHold(const std::string& folder, bool wait) {
  const int fd = OpenToHold(folder);
  if (fd < 0) return;
  if (Hold(fd, wait)) fd_ = fd;
  else ::close(fd);
}

FolderHold::FolderHold(const std::string& folder, std::chrono::milliseconds longest) {
  const int fd = OpenToHold(folder);
  if (fd < 0) return;
  if (HoldWithin(fd, longest)) fd_ = fd;
  else ::close(fd);
}

FolderHold::~FolderHold() {
  if (fd_ >= 0) ::close(fd_);
}

RunFolder::RunFolder(const std::string& parent, const std::string& prefix) {
  std::string folder = Resolve(parent.empty() ? "." : parent);
  if (folder.empty() || folder.back() != '/') folder += '/';
  // A later run's RemoveLeftovers may find the folder between its making
  // and its hold and take it for a leftover; then it is gone (or going),
  // and another is made.
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::string name = folder + prefix + std::string(kOwnCharacters, 'X');
    if (!::mkdtemp(name.data())) return;
    const int fd = OpenFolder(name);
    if (fd < 0) continue;
    if (Hold(fd, /*wait=*/false) && StillNamed(fd, name)) {
      fd_ = fd;
      path_ = name;
      return;
    }
    ::close(fd);
  }
}

RunFolder::~RunFolder() {
  if (fd_ < 0) return;
  RemoveTree(path_);
  ::close(fd_);
}

int RunFolder::RemoveLeftovers(const std::string& parent, const std::string& prefix) {
  std::string folder = Resolve(parent.empty() ? "." : parent);
  if (folder.empty() || folder.back() != '/') folder += '/';
  int removed = 0;
  for (const DirEntry& e : List(folder + prefix + "*", /*filesOnly=*/false)) {
    if (e.name.size() != prefix.size() + kOwnCharacters || e.name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + e.name;
    const int fd = OpenFolder(path);
    if (fd < 0) continue;  // a link or a file of that name: nobody's run folder
    if (Hold(fd, /*wait=*/false) && StillNamed(fd, path) && RemoveTree(path)) ++removed;
    ::close(fd);
  }
  return removed;
}

}  // namespace plat
