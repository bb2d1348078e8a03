#include "file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "files_internal.h"

namespace plat {

namespace {

// The file of that name in the folder, opened to be held (for reading, or
// where it may only be written, for writing: nothing is written through
// it); -1 with errno ENOENT where no regular file stands there to hold (no
// file, a link, which a writer replaces, or a file this user may neither
// read nor write).
int OpenToHold(int folder, const std::string& name) {
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == EACCES) errno = ENOENT;
    return -1;
  }
  struct stat st;
  const bool looked = ::fstat(fd, &st) == 0;
  if (looked && S_ISREG(st.st_mode)) return fd;
  const int error = looked ? ENOENT : errno;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

FileLock::FileLock(const std::string& path) {
  internal::TargetName target;
  if (!internal::SplitTarget(path, &target)) return;
  const auto until = std::chrono::steady_clock::now() + kLongestWait;
  folder_ = OpenFolder(target.folder, FolderUse::kListIfAllowed);
  if (!folder_.Valid()) return;
  if (folder_.Listable() && !internal::HoldWithin(folder_.Get(), kLongestWait)) return;
  for (;;) {
    const int fd = OpenToHold(folder_.Get(), target.name);
    if (fd < 0) {
      locked_ = errno == ENOENT;
      return;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    struct stat held, named;
    if (!internal::HoldWithin(fd, std::max(left, std::chrono::milliseconds(0)))) {
      ::close(fd);
      return;
    }
    // Still the file of that name: one replaced while this writer waited is
    // let go, and the new one held instead.
    if (::fstat(fd, &held) == 0 && ::fstatat(folder_.Get(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      file_ = fd;
      locked_ = true;
      return;
    }
    ::close(fd);
    if (std::chrono::steady_clock::now() >= until) return;
  }
}

FileLock::~FileLock() {
  if (file_ >= 0) ::close(file_);
}

}  // namespace plat
