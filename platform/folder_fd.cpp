/*
 * Holds, opens and lists folders by descriptor. OpenFolder first asks for a readable descriptor
 * and falls back to an O_PATH one only when reading was refused (EACCES) and the use allows it.
 * ForEachEntry lists through a fresh descriptor of its own.
 */
#include "platform/folder_fd.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace plat {

FolderFd FolderFd::Current() { return FolderFd(AT_FDCWD); }

FolderFd& FolderFd::operator=(FolderFd&& other) noexcept {
  if (this != &other) {
    const bool listable = other.listable_;
    Reset(other.Release(), listable);
  }
  return *this;
}

// AT_FDCWD is negative, so it counts as valid while -1 does not.
bool FolderFd::Valid() const { return fd_ >= 0 || fd_ == AT_FDCWD; }

void FolderFd::Reset(int fd, bool listable) {
  // Only non-negative descriptors are closed, so AT_FDCWD never is.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  listable_ = listable;
}

FolderFd OpenFolder(int at, const std::string& path, FolderUse use, bool followLink) {
  const int flags = O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  if (use != FolderUse::kWork) {
    const int fd = ::openat(at, path.c_str(), O_RDONLY | flags);
    // kList returns the result of the readable open, even a failure; kListIfAllowed returns here
    // on any error but EACCES (ENOTDIR, say).
    if (fd >= 0 || use == FolderUse::kList || errno != EACCES) return FolderFd(fd, fd >= 0);
  }
  // An O_PATH descriptor is never listable.
  return FolderFd(::openat(at, path.c_str(), O_PATH | flags));
}

FolderFd OpenFolder(const std::string& path, FolderUse use, bool followLink) {
  return OpenFolder(AT_FDCWD, path, use, followLink);
}

bool ForEachEntry(int fd, const std::function<void(const struct dirent&)>& each) {
  // Reopening "." gives closedir a descriptor of its own, leaving the caller's fd open.
  FolderFd listing = OpenFolder(fd, ".", FolderUse::kList);
  if (!listing.Valid()) return false;
  DIR* dir = ::fdopendir(listing.Get());
  if (!dir) return false;
  listing.Release();  // closedir closes it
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
