#include "run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <memory>
#include <vector>
#include <ctime>

#include "files.h"
#include "files_internal.h"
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
  // A folder that cannot be listed has no leftovers anyone can tell of.
  const std::optional<std::vector<DirEntry>> entries = List(folder + prefix + "*", /*filesOnly=*/false);
  if (!entries) return 0;
  for (const DirEntry& e : *entries) {
    if (e.name.size() != prefix.size() + kOwnCharacters || e.name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + e.name;
    const int fd = OpenFolder(path);
    if (fd < 0) continue;  // a link or a file of that name: nobody's run folder
    if (Hold(fd, /*wait=*/false) && StillNamed(fd, path) && RemoveTree(path)) ++removed;
    ::close(fd);
  }
  return removed;
}

namespace {

using internal::MayReplace;
using internal::OpenFolderToWrite;
using internal::RenameNoReplaceAt;
using internal::SplitTarget;
using internal::TargetName;

// The prefix of the folder a ReplaceFilesTogether keeps its new files in
// until they take their names.
constexpr char kWaitingPrefix[] = ".replacing-";

// A folder of ReplaceFilesTogether's paths, and the folder of the call's own
// in it where their new files wait.
struct TogetherFolder {
  std::string path;
  int fd = -1;
  bool syncs = false;
  std::unique_ptr<RunFolder> waiting;
  ~TogetherFolder() {
    if (fd >= 0) ::close(fd);
  }
};

// One of ReplaceFilesTogether's files, and how it took its path's name.
struct TogetherFile {
  enum class Named {
    kNot,
    kNew,          // nothing stood at the path
    kExchanged,    // what stood there waits in the new file's place
    kLinkedAside,  // what stood there keeps a second name in the waiting folder
    kReplaced,     // what stood there is gone: it cannot be put back
  };
  TogetherFolder* folder = nullptr;
  std::string name;     // in the folder
  std::string waiting;  // the new file's path while it waits (and the old file's, once exchanged)
  std::string aside;    // the old file's second name, when it has one
  dev_t dev = 0;
  ino_t ino = 0;        // the new file
  Named named = Named::kNot;
};

// Gives the new file its path's name in one step: an exchange with what
// stands there, which then waits in the new file's place, or, where nothing
// stands there, a rename that replaces nothing. A file system that exchanges
// no names gets a rename over what stands there, which first takes a second
// name in the waiting folder where the file system links files, so that it
// can be put back; where it does not, it cannot. A folder made at the path
// since it was checked is never taken: it goes back at once, or is never
// touched, and the naming fails.
bool NameTogether(TogetherFile& f) {
  const int folder = f.folder->fd;
  const char* name = f.name.c_str();
  if (::renameat2(AT_FDCWD, f.waiting.c_str(), folder, name, RENAME_EXCHANGE) == 0) {
    struct stat out;
    if (::fstatat(AT_FDCWD, f.waiting.c_str(), &out, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(out.st_mode)) {
      ::renameat2(AT_FDCWD, f.waiting.c_str(), folder, name, RENAME_EXCHANGE);
      errno = EISDIR;
      return false;
    }
    f.named = TogetherFile::Named::kExchanged;
    return true;
  }
  struct stat there;
  if (errno == EINVAL && ::fstatat(folder, name, &there, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(there.st_mode)) {
      errno = EISDIR;
      return false;
    }
    f.aside = f.waiting + ".old";
    const bool linked = ::linkat(folder, name, AT_FDCWD, f.aside.c_str(), 0) == 0;
    if (::renameat2(AT_FDCWD, f.waiting.c_str(), folder, name, 0) != 0) {
      const int error = errno;
      if (linked) ::unlinkat(AT_FDCWD, f.aside.c_str(), 0);
      errno = error;
      return false;
    }
    f.named = linked ? TogetherFile::Named::kLinkedAside : TogetherFile::Named::kReplaced;
    return true;
  }
  if (errno != ENOENT && errno != EINVAL) return false;
  if (RenameNoReplaceAt(AT_FDCWD, f.waiting.c_str(), folder, name) != 0) return false;
  f.named = TogetherFile::Named::kNew;
  return true;
}

// Puts back what stood at a path before its new file took its name; false
// when it cannot, or the path no longer holds the new file (then it is
// nobody's to undo).
bool PutBack(const TogetherFile& f) {
  const int folder = f.folder->fd;
  const char* name = f.name.c_str();
  struct stat now;
  if (::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != f.dev || now.st_ino != f.ino)
    return false;
  switch (f.named) {
    case TogetherFile::Named::kNew:
      return ::unlinkat(folder, name, 0) == 0;
    case TogetherFile::Named::kExchanged:
      return ::renameat2(AT_FDCWD, f.waiting.c_str(), folder, name, RENAME_EXCHANGE) == 0;
    case TogetherFile::Named::kLinkedAside:
      return ::renameat2(AT_FDCWD, f.aside.c_str(), folder, name, 0) == 0;
    case TogetherFile::Named::kReplaced:
      return false;
    case TogetherFile::Named::kNot:
      break;
  }
  return true;
}

}  // namespace

ReplacedTogether ReplaceFilesTogether(const std::vector<std::string>& paths,
                                      const std::function<bool(size_t, FILE*)>& write, Durability durability) {
  ReplacedTogether result;
  const bool synced = durability == Durability::kSynced;
  std::vector<std::unique_ptr<TogetherFolder>> folders;
  std::vector<TogetherFile> files(paths.size());
  // Each new file is written, checked (and synced) and closed, and waits
  // under the number of its path in the folder of the call's own.
  for (size_t i = 0; i < paths.size(); ++i) {
    result.failed = i;
    TargetName target;
    if (!SplitTarget(paths[i], &target)) return result;
    TogetherFolder* folder = nullptr;
    for (const auto& f : folders)
      if (f->path == target.folder) folder = f.get();
    if (!folder) {
      folders.push_back(std::make_unique<TogetherFolder>());
      folder = folders.back().get();
      folder->path = target.folder;
      folder->fd = OpenFolderToWrite(target.folder, &folder->syncs);
      if (folder->fd < 0) return result;
      if (synced) RunFolder::RemoveLeftovers(target.folder, kWaitingPrefix);
      folder->waiting = std::make_unique<RunFolder>(target.folder, kWaitingPrefix);
      if (!folder->waiting->ready()) return result;
    }
    TogetherFile& file = files[i];
    file.folder = folder;
    file.name = target.name;
    file.waiting = folder->waiting->path() + "/" + std::to_string(i);
    struct stat there;
    if (!MayReplace(folder->fd, file.name.c_str(), &there)) return result;
    BesideOptions options;
    if (S_ISREG(there.st_mode)) options.mode = there.st_mode & 0777;
    options.durability = Durability::kUnsynced;
    FileBeside beside(file.waiting, options);
    if (!beside.file() || !write(i, beside.file()) || (synced && !beside.Sync()) || !beside.Commit(false))
      return result;
    struct stat made;
    if (::stat(file.waiting.c_str(), &made) != 0) return result;
    file.dev = made.st_dev;
    file.ino = made.st_ino;
  }
  // Every path can take its file, as far as can be seen, before the first
  // does.
  for (size_t i = 0; i < files.size(); ++i) {
    result.failed = i;
    struct stat there;
    if (!MayReplace(files[i].folder->fd, files[i].name.c_str(), &there)) return result;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (NameTogether(files[i])) continue;
    result.failed = i;
    const int error = errno;
    for (size_t j = i; j-- > 0;)
      if (!PutBack(files[j])) result.mixed = true;
    errno = error;
    return result;
  }
  // The new names reach the disk; the old files go with the waiting
  // folders.
  if (synced)
    for (const auto& f : folders)
      if (f->syncs) ::fsync(f->fd);
  result.done = true;
  return result;
}

}  // namespace plat
