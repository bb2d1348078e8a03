#include "file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "paths.h"

namespace plat {

FileLock::FileLock(const std::string& path) {
  const std::string target = ResolveTarget(path);
  const size_t sep = target.rfind('/');
  const std::string folder = sep == std::string::npos ? "." : sep == 0 ? "/" : target.substr(0, sep);
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // Waits for as long as another writer holds the folder: the lock goes
  // with its holder's process, so a writer that ends or is killed frees it.
  int rc;
  do {
    rc = ::flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the lock
}

}  // namespace plat
