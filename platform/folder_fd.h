// Folder descriptors for the platform's path walks (paths.cpp,
// tree_writer.cpp): a descriptor that closes itself, and a folder's listing
// through one.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace plat {

// A folder descriptor that closes itself; AT_FDCWD stands for the current
// folder and is never closed, -1 for none.
class FolderFd {
 public:
  explicit FolderFd(int fd) : fd_(fd) {}
  ~FolderFd() { Reset(-1); }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0 || fd_ == AT_FDCWD; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Calls each(entry) for every entry of the folder of fd but "." and "..";
// false when the folder cannot be listed, or a read of its listing fails
// part of the way (the entries given until then are not all there are).
template <typename F>
bool ForEachEntry(int fd, F&& each) {
  const int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return false;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return false;
  }
  // readdir answers nullptr both at the end and on a failure; only errno
  // tells them apart.
  for (;;) {
    errno = 0;
    const struct dirent* e = ::readdir(dir);
    if (!e) break;
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") each(*e);
  }
  const bool whole = errno == 0;
  ::closedir(dir);
  return whole;
}

}  // namespace plat
