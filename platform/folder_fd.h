// Folder descriptors: the one type that holds a folder open in the
// platform, the one routine that opens one, and a folder's listing through
// one. For the platform's own use (a FileBeside, a FolderHold and a
// RunFolder hold their folders in it).
#pragma once
#include <functional>
#include <string>

struct dirent;

namespace plat {

// What a folder is opened for.
enum class FolderUse {
  // Names are looked up, made, renamed and removed through it (O_PATH):
  // the user needs only the right to search the folder.
  kWork,
  // Also listed, synced and held (opened for reading): the user needs the
  // right to read the folder.
  kList,
  // kList where the user may read the folder, else kWork: a folder the
  // user may write but not list still takes files, and FolderFd::Listable
  // says which it got.
  kListIfAllowed,
};

// A folder descriptor that closes itself; AT_FDCWD (FolderFd::Current())
// stands for the current folder and is never closed, -1 for none.
class FolderFd {
 public:
  FolderFd() = default;
  explicit FolderFd(int fd, bool listable = false) : fd_(fd), listable_(listable) {}
  static FolderFd Current();
  ~FolderFd() { Reset(-1); }
  FolderFd(FolderFd&& other) noexcept : fd_(other.Release()), listable_(other.listable_) {}
  FolderFd& operator=(FolderFd&& other) noexcept;
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const;
  // Opened for reading: it can be listed, synced and held.
  bool Listable() const { return fd_ >= 0 && listable_; }
  void Reset(int fd, bool listable = false);
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  bool listable_ = false;
};

// Opens the folder path names, relative to the folder at (AT_FDCWD for the
// current folder; an absolute path ignores it), for the use given. A link
// in the last component is followed, or with followLink false fails the
// call, as a folder a run made is never reached through one. Anything but a
// folder fails (ENOTDIR). An invalid FolderFd when the folder cannot be
// opened, errno saying why.
FolderFd OpenFolder(int at, const std::string& path, FolderUse use, bool followLink = true);
FolderFd OpenFolder(const std::string& path, FolderUse use, bool followLink = true);

// Calls each(entry) for every entry of the folder of fd but "." and "..";
// false when the folder cannot be listed, or a read of its listing fails
// part of the way (the entries given until then are not all there are).
bool ForEachEntry(int fd, const std::function<void(const struct dirent&)>& each);

}  // namespace plat
