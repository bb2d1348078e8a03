/*
 * Marks a single running instance with an exclusive, non-blocking flock on a lock file in the
 * runtime folder. The lock lasts while the descriptor stays open, so Close or the end of the
 * process gives it up. Create first closes any marker already held, so one NamedMutex holds at
 * most one.
 */
#include "platform/instance.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace plat {

std::string RuntimeFolder() {
  // A variable that is set but empty counts as unset.
  for (const char* var : {"NAVIMBRA_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    const char* v = std::getenv(var);
    if (v && *v) return v;
  }
  return "/tmp";
}

int NamedMutex::Create(const std::string& name) {
  Close();
  // A '/' would put the lock file outside the runtime folder.
  if (name.find('/') != std::string::npos) return EINVAL;
  std::string path = RuntimeFolder() + "/" + name + ".lock";
  // Close-on-exec: programs this process starts must not keep the marker.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // If open fails without setting errno, EIO is returned instead, so a failure is never reported
  // as 0.
  if (fd < 0) return errno ? errno : EIO;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? kErrorAlreadyExists : err;
  }
  fd_ = fd;
  return 0;
}

void NamedMutex::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace plat
