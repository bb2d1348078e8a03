#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "files_internal.h"
#include "folder_fd.h"
#include "paths.h"

namespace fs = std::filesystem;

namespace plat {

std::string TextModeBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

namespace {

// Text-mode stream over a binary FILE*: CR LF becomes LF on reading, LF
// becomes CR LF on writing. The cookie is the binary stream itself, so a
// stream still open when the process ends holds no allocation of ours.

ssize_t TextRead(void* c, char* buf, size_t size) {
  FILE* raw = static_cast<FILE*>(c);
  size_t n = 0;
  while (n < size) {
    int ch = getc_unlocked(raw);
    if (ch == EOF) break;
    if (ch == '\r') {
      int next = getc_unlocked(raw);
      if (next == '\n') {
        ch = '\n';
      } else if (next != EOF) {
        ungetc(next, raw);
      }
    }
    buf[n++] = static_cast<char>(ch);
  }
  if (n == 0 && ferror(raw)) return -1;
  return static_cast<ssize_t>(n);
}

ssize_t TextWrite(void* c, const char* buf, size_t size) {
  FILE* raw = static_cast<FILE*>(c);
  const std::string bytes = TextModeBytes(std::string_view(buf, size));
  if (std::fwrite(bytes.data(), 1, bytes.size(), raw) != bytes.size()) return -1;
  return static_cast<ssize_t>(size);
}

int TextSeek(void* c, off64_t* offset, int whence) {
  FILE* raw = static_cast<FILE*>(c);
  if (fseeko(raw, *offset, whence) != 0) return -1;
  *offset = ftello(raw);
  return 0;
}

int TextClose(void* c) { return fclose(static_cast<FILE*>(c)); }

}  // namespace

namespace {

// The stream of the mode over a binary stream raw: raw itself in binary
// mode, a text-mode stream over it otherwise.
FILE* InMode(FILE* raw, const char* mode) {
  std::string m = mode;
  if (!raw || m.find('b') != std::string::npos) return raw;
  m.erase(std::remove(m.begin(), m.end(), 't'), m.end());
  cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
  FILE* text = fopencookie(raw, m.c_str(), io);
  if (!text) fclose(raw);
  return text;
}

FILE* OpenOnDisk(const std::string& onDisk, const char* mode) {
  std::string m = mode;
  m.erase(std::remove(m.begin(), m.end(), 't'), m.end());
  if (m.find('b') == std::string::npos) m += 'b';
  return InMode(std::fopen(onDisk.c_str(), m.c_str()), mode);
}

}  // namespace

FILE* Fopen(const std::string& path, const char* mode) {
  bool writes = std::strpbrk(mode, "wa+") != nullptr;
  return OpenOnDisk(writes ? ResolveTarget(path) : Resolve(path), mode);
}


std::optional<std::vector<DirEntry>> List(const std::string& pattern, bool filesOnly) {
  size_t sep = LastSeparator(pattern);
  std::string folder = sep == std::string::npos ? "." : pattern.substr(0, sep + 1);
  std::string mask = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  std::vector<DirEntry> out;
  const FolderFd fd = OpenFolder(Resolve(folder), FolderUse::kList);
  if (!fd.Valid()) {
    if (errno == ENOENT || errno == ENOTDIR) return out;  // no such folder
    return std::nullopt;
  }
  bool known = true;  // every entry's kind was told
  const bool listed = ForEachEntry(fd.Get(), [&](const struct dirent& e) {
    const std::string name = e.d_name;
    if (!WildcardMatch(mask, name)) return;
    // A link counts as what it leads to; a link that leads nowhere (or an
    // entry gone since it was read) is no folder.
    bool isFolder = e.d_type == DT_DIR;
    if (e.d_type == DT_LNK || e.d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd.Get(), e.d_name, &st, 0) == 0) isFolder = S_ISDIR(st.st_mode);
      else if (errno != ENOENT) known = false;
    }
    if (filesOnly && isFolder) return;
    out.push_back({name, isFolder});
  });
  if (!listed || !known) return std::nullopt;
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    int c = CompareNoCase(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return out;
}

std::optional<std::vector<std::string>> ListNames(const std::string& pattern, bool filesOnly) {
  std::optional<std::vector<DirEntry>> entries = List(pattern, filesOnly);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  for (auto& e : *entries) names.push_back(std::move(e.name));
  return names;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(Resolve(path), ec);
}

bool FolderExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(Resolve(path), ec);
}

bool FolderWritable(const std::string& path) {
  // The kernel's own test for the effective user, so root may write what
  // root may, and a file system mounted read-only answers EROFS.
  return FolderExists(path) && ::faccessat(AT_FDCWD, Resolve(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

namespace internal {

// Renames from to to, never replacing a file there (EEXIST): renameat2's
// no-replace flag where the file system has it, else a hard link (which
// never replaces) and the removal of the old name, for files. A link whose
// old name cannot be removed is taken back, so the call does all or
// nothing.
int RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) {
  if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(fromFolder, from, toFolder, to, 0) != 0) return -1;
  if (::unlinkat(fromFolder, from, 0) == 0) return 0;
  const int error = errno;
  ::unlinkat(toFolder, to, 0);
  errno = error;
  return -1;
}

// Whether the entry name of the folder may be replaced by a new file, and
// what stands there (st->st_mode 0 for nothing). A regular file the user may
// not write is not replaced (EACCES), as writing it in place would fail;
// the test is the kernel's own, for the effective user, so root writes what
// root may. In a shared folder (the sticky bit, as /tmp) only the owner of
// an entry or of the folder may replace it (EPERM), as the kernel rules
// for a rename there; root may. A link is replaced, never followed.
// Anything else is no file to replace: a folder (EISDIR), a named pipe, a
// device or a socket (EINVAL).
bool MayReplace(int folder, const char* name, struct stat* st) {
  if (::fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW) != 0) {
    st->st_mode = 0;
    return errno == ENOENT;
  }
  if (!S_ISLNK(st->st_mode) && !S_ISREG(st->st_mode)) {
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return false;
  }
  const uid_t me = ::geteuid();
  struct stat shared;
  if (me != 0 && st->st_uid != me && ::fstat(folder, &shared) == 0 && (shared.st_mode & S_ISVTX) &&
      shared.st_uid != me) {
    errno = EPERM;
    return false;
  }
  if (S_ISLNK(st->st_mode)) return true;
  return ::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool SplitTarget(const std::string& path, TargetName* to) {
  const std::string target = ResolveTarget(path);
  const size_t slash = target.rfind('/');
  to->name = slash == std::string::npos ? target : target.substr(slash + 1);
  to->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  if (to->name.empty() || to->name == "." || to->name == "..") {
    errno = EINVAL;
    return false;
  }
  if (to->name.size() > NAME_MAX) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

}  // namespace internal

using internal::MayReplace;
using internal::RenameNoReplaceAt;
using internal::SplitTarget;
using internal::TargetName;

namespace {

// The name of a file beside the target name: its side prefix and the
// characters of the mark, which prove that this system made it.
std::string SideName(const std::string& name, const std::string& tag) {
  return internal::MarkedName(internal::SidePrefix(name, tag), name);
}

// Whether the unnamed file of fd can be given a name through /proc: not
// where /proc is not mounted, as in a sandbox or chroot without it. The
// file then gets a side name instead.
bool CanNameUnnamed(int fd) {
  struct stat own, seen;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::fstat(fd, &own) == 0 && ::stat(self.c_str(), &seen) == 0 && own.st_dev == seen.st_dev &&
         own.st_ino == seen.st_ino;
}

// Gives the unnamed file of fd the name given in the folder; false (errno
// set) when it cannot, EEXIST when the name is taken: a link never replaces
// anything. The link goes through /proc, which needs no privilege (a link
// from the descriptor itself, AT_EMPTY_PATH, does on most kernels).
bool LinkUnnamed(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Writes the file in onto out: the size bytes it held when it was opened,
// no fewer and no more. A read that ends before them (a card that answers
// the rest with nothing) or a file that grows meanwhile fails the copy, as
// one that reports an error does: what was written is not the file.
bool CopyBytes(int in, int out, off_t size) {
  std::vector<char> buffer(1 << 16);
  off_t copied = 0;
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      if (copied == size) return true;
      errno = EIO;
      return false;
    }
    copied += got;
    if (copied > size) {
      errno = EIO;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

// The source of a copy, open for reading: a regular file (st filled in), or
// -1.
int OpenSource(const std::string& from, struct stat* st) {
  const int in = ::open(Resolve(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return -1;
  if (::fstat(in, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(in);
    return -1;
  }
  return in;
}

}  // namespace

FileBeside::FileBeside(const std::string& path, const BesideOptions& options)
    : tag_(options.tag), durability_(options.durability) {
  TargetName target;
  if (!SplitTarget(path, &target)) return;
  folderPath_ = target.folder;
  name_ = target.name;
  // Every step goes through the folder's descriptor, so the file is made,
  // named and removed in the one folder the target was found in. A folder
  // that may not be read can still take files; it just cannot be listed
  // nor synced itself.
  folder_ = OpenFolder(folderPath_, FolderUse::kListIfAllowed);
  struct stat there {};
  if (!folder_.Valid() || !MayReplace(folder_.Get(), name_.c_str(), &there)) return;
  if (durability_ == Durability::kSynced) {
    Leftovers mine;
    mine.sideFilesOf.push_back(name_);
    internal::Sweep(folder_, folderPath_, mine);
  }
  // The file is made with the usual mode of a new file (0666 less the umask,
  // which the kernel applies), or made private and then given the mode it
  // is to have, before any byte goes in.
  std::optional<mode_t> mode;
  if (options.mode) mode = static_cast<mode_t>(*options.mode & 0777);
  else if (S_ISREG(there.st_mode)) mode = there.st_mode & 0777;
  const mode_t created = mode ? 0600 : 0666;
  int fd = -1;
  if (options.unnamed) {
    fd = ::openat(folder_.Get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, created);
    // A file system without unnamed files says EOPNOTSUPP, a kernel without
    // them EISDIR or EINVAL: the file gets a name instead, as it does where
    // it could not be named at Commit. Anything else is a folder where no
    // file can be made at all.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
    if (fd >= 0 && !CanNameUnnamed(fd)) {
      ::close(fd);
      fd = -1;
    }
    // Nobody else can reach it, so the hold is had at once; it keeps the
    // side name the file takes for a moment as Commit replaces a file. (A
    // file system without holds has none to give; a file there is never
    // taken for a killed writer's either, as no hold can be had.)
    if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  }
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    const std::string side = SideName(name_, tag_);
    fd = ::openat(folder_.Get(), side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created);
    if (fd < 0) {
      if (errno != EEXIST) return;
      continue;
    }
    // Held at once. A writer of the same path removing stale side files
    // may have found it in the moment before the hold and taken it: then it
    // is gone, or going, and another is made.
    struct stat st;
    const bool taken = ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? errno == EWOULDBLOCK
                                                           : ::fstat(fd, &st) == 0 && st.st_nlink == 0;
    if (taken) {
      ::close(fd);
      fd = -1;
      continue;
    }
    sidePath_ = (folderPath_ == "/" ? "" : folderPath_) + "/" + side;
  }
  if (fd < 0) return;
  fd_ = fd;
  // The stream has a descriptor of its own: closing it (and so learning
  // whether its last writes reached the file) leaves the file open and held
  // until it is named.
  const int streamFd = (!mode || ::fchmod(fd_, *mode) == 0) ? ::fcntl(fd_, F_DUPFD_CLOEXEC, 0) : -1;
  file_ = streamFd >= 0 ? ::fdopen(streamFd, "w+b") : nullptr;
  if (!file_) {
    if (streamFd >= 0) ::close(streamFd);
    Discard();
  }
}

FileBeside::~FileBeside() { Discard(); }

// The stream, the side name and the file go.
void FileBeside::Discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (!sidePath_.empty()) ::unlinkat(folder_.Get(), sidePath_.substr(sidePath_.rfind('/') + 1).c_str(), 0);
  sidePath_.clear();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Writes out the stream and checks that every write reached the file, then
// with sync brings the data to the disk. A failure stays.
bool FileBeside::WrittenOut(bool sync) {
  if (!file_ || failed_) return false;
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && (!sync || ::fsync(fd_) == 0);
  failed_ = !ok;
  return ok;
}

bool FileBeside::Sync() { return WrittenOut(/*sync=*/true); }

bool FileBeside::Commit(bool replace) {
  const bool synced = durability_ == Durability::kSynced;
  bool ok = WrittenOut(synced);
  // The stream's own close may still report a write that failed.
  if (file_) ok = std::fclose(std::exchange(file_, nullptr)) == 0 && ok;
  if (ok && !sidePath_.empty()) {
    const std::string side = sidePath_.substr(sidePath_.rfind('/') + 1);
    const int folder = folder_.Get();
    ok = (replace ? ::renameat2(folder, side.c_str(), folder, name_.c_str(), 0)
                  : RenameNoReplaceAt(folder, side.c_str(), folder, name_.c_str())) == 0;
    if (ok) sidePath_.clear();
  } else if (ok) {
    // An unnamed file takes the name at once where no file has it. One that
    // is there is replaced by a rename from a name of the file's own, which
    // exists only for those two steps (and, held, is never taken for a
    // killed writer's).
    const int folder = folder_.Get();
    ok = LinkUnnamed(fd_, folder, name_);
    for (int attempt = 0; !ok && replace && errno == EEXIST && attempt < 100; ++attempt) {
      const std::string side = SideName(name_, tag_);
      if (!LinkUnnamed(fd_, folder, side)) continue;
      ok = ::renameat2(folder, side.c_str(), folder, name_.c_str(), 0) == 0;
      if (!ok) {
        const int error = errno;
        ::unlinkat(folder, side.c_str(), 0);
        errno = error;
        break;
      }
    }
  }
  if (!ok) {
    const int error = errno;
    failed_ = true;
    Discard();
    errno = error;
    return false;
  }
  // The new name reaches the disk too: the folder is synced, or, where it
  // may not be read (and so cannot be opened to be synced), the file system
  // that holds it. The rename is done whatever the sync answers, so that is
  // not the call's answer.
  if (synced && folder_.Listable()) ::fsync(folder_.Get());
  else if (synced) ::syncfs(fd_);
  ::close(std::exchange(fd_, -1));
  return true;
}

bool WriteFileWhole(const std::string& path, const std::string& bytes, Durability durability) {
  BesideOptions options;
  options.durability = durability;
  FileBeside beside(path, options);
  return beside.file() && std::fwrite(bytes.data(), 1, bytes.size(), beside.file()) == bytes.size() &&
         beside.Commit();
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  struct stat st;
  const int in = OpenSource(from, &st);
  if (in < 0) return false;
  struct stat existing;
  if (failIfExists && ::lstat(ResolveTarget(to).c_str(), &existing) == 0) {
    ::close(in);
    return false;
  }
  BesideOptions options;
  options.mode = st.st_mode & 0777;
  FileBeside copy(to, options);
  const bool ok = copy.file() && CopyBytes(in, fileno(copy.file()), st.st_size);
  ::close(in);
  return ok && copy.Commit(!failIfExists);
}

bool CopyContent(const std::string& from, FILE* to) {
  struct stat st;
  const int in = OpenSource(from, &st);
  if (in < 0) return false;
  const bool ok = std::fflush(to) == 0 && CopyBytes(in, fileno(to), st.st_size);
  ::close(in);
  return ok;
}

bool MoveFile(const std::string& from, const std::string& to, bool replaceExisting) {
  const std::string src = Resolve(from);
  TargetName dst;
  if (!SplitTarget(to, &dst)) return false;
  const FolderFd folder = OpenFolder(dst.folder, FolderUse::kWork);
  if (!folder.Valid()) return false;
  struct stat there;
  if (replaceExisting && !MayReplace(folder.Get(), dst.name.c_str(), &there) && (errno == EACCES || errno == EPERM))
    return false;
  const int rc = replaceExisting ? ::renameat2(AT_FDCWD, src.c_str(), folder.Get(), dst.name.c_str(), 0)
                                 : RenameNoReplaceAt(AT_FDCWD, src.c_str(), folder.Get(), dst.name.c_str());
  if (rc == 0) return true;
  if (errno != EXDEV) return false;
  if (!CopyFile(src, to, !replaceExisting)) return false;
  std::error_code ec;
  return fs::remove(src, ec);
}

namespace {

bool RemoveOnDisk(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(p.c_str()) == 0;
}

}  // namespace

bool RemoveFile(const std::string& path) { return RemoveOnDisk(Resolve(path)); }

bool TargetExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(ResolveTarget(path), ec);
}

bool RemoveTarget(const std::string& path) { return RemoveOnDisk(ResolveTarget(path)); }

bool RemoveTree(const std::string& path) {
  std::error_code ec;
  std::string p = Resolve(path);
  if (!fs::exists(fs::symlink_status(p, ec))) return false;
  // remove_all removes links as links and does not descend through them.
  fs::remove_all(p, ec);
  return !ec;
}

int RemoveMatching(const std::string& pattern) {
  size_t sep = LastSeparator(pattern);
  std::string folder = sep == std::string::npos ? "" : pattern.substr(0, sep + 1);
  const std::optional<std::vector<DirEntry>> files = List(pattern, true);
  if (!files) return -1;
  int removed = 0;
  for (const auto& e : *files)
    if (RemoveFile(folder + e.name)) ++removed;
  return removed;
}

bool SetFileTime(const std::string& path, long long seconds) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(seconds);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, Resolve(path).c_str(), times, 0) == 0;
}

bool MakeFolder(const std::string& path) {
  std::error_code ec;
  std::string p = Resolve(path);
  if (fs::is_directory(p, ec)) return true;
  return fs::create_directory(p, ec) && !ec;
}

bool RemoveEmptyFolder(const std::string& path) {
  if (IsLink(path)) return false;
  return ::rmdir(Resolve(path).c_str()) == 0;
}

bool IsLink(const std::string& path) {
  std::string p = Resolve(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const std::string inner = fs::canonical(Resolve(path), ec).string();
  if (ec) return false;
  const std::string outer = fs::canonical(Resolve(folder), ec).string();
  if (ec) return false;
  return inner == outer || (inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
                            (outer.back() == '/' || inner[outer.size()] == '/'));
}

EntryKind KindOf(const std::string& path) {
  std::string p = ToSlashes(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  p = ResolveTarget(p);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return errno == ENOENT ? EntryKind::kNone : EntryKind::kOther;
  if (S_ISREG(st.st_mode)) return EntryKind::kFile;
  if (S_ISDIR(st.st_mode)) return EntryKind::kFolder;
  if (S_ISLNK(st.st_mode)) return EntryKind::kLink;
  return EntryKind::kOther;
}

std::string CurrentFolder() {
  std::error_code ec;
  return fs::current_path(ec).string();
}

bool SetCurrentFolder(const std::string& path) {
  return ::chdir(Resolve(path).c_str()) == 0;
}

std::string ProgramPath() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).string();
}

std::string ProgramFolderPath() {
  std::string p = ProgramPath();
  size_t sep = p.rfind('/');
  return sep == std::string::npos ? "./" : p.substr(0, sep + 1);
}

bool ReadFileBytes(const std::string& path, std::string* bytes) {
  FILE* f = Fopen(path, "rb");
  if (!f) return false;
  bytes->clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

FILE* OpenRegularFile(const std::string& path, const char* mode) {
  // Opened without waiting (a FIFO would wait for a writer), checked, and
  // only then read as usual.
  const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  const int flags = ::fcntl(fd, F_GETFL);
  FILE* raw = nullptr;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
    raw = ::fdopen(fd, "rb");
  if (!raw) {
    ::close(fd);
    return nullptr;
  }
  return InMode(raw, mode);
}

namespace {

// Reads or writes (step: pread or pwrite) the whole range of n bytes at
// offset, one step after another as the system takes them; false when a
// step fails or moves nothing (the file ends before the range read).
template <typename Byte, typename Step>
bool WholeRange(FILE* file, uint64_t offset, Byte* bytes, size_t n, Step step) {
  const int fd = ::fileno(file);
  while (n > 0) {
    const ssize_t moved = step(fd, bytes, n, static_cast<off_t>(offset));
    if (moved < 0 && errno == EINTR) continue;
    if (moved <= 0) return false;
    bytes += moved;
    n -= static_cast<size_t>(moved);
    offset += static_cast<uint64_t>(moved);
  }
  return true;
}

}  // namespace

bool ReadAt(FILE* file, uint64_t offset, void* buffer, size_t n) {
  return WholeRange(file, offset, static_cast<char*>(buffer), n, ::pread);
}

bool WriteAt(FILE* file, uint64_t offset, const void* bytes, size_t n) {
  return WholeRange(file, offset, static_cast<const char*>(bytes), n, ::pwrite);
}

std::optional<uint64_t> SizeOf(FILE* file) {
  struct stat st;
  if (::fstat(::fileno(file), &st) != 0 || st.st_size < 0) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

bool CutTo(FILE* file, uint64_t size) { return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0; }

bool SyncData(FILE* file) { return ::fsync(::fileno(file)) == 0; }

ReadResult ReadRegularFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  UniqueFile f(OpenRegularFile(path, "rb"));
  if (!f) {
    struct stat st;
    return ::lstat(Resolve(path).c_str(), &st) != 0 && errno == ENOENT ? ReadResult::kMissing : ReadResult::kRefused;
  }
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f.get())) > 0) bytes->append(buf, n);
  // A read that ends before the end of the file (a card that answers the
  // rest with nothing) failed as much as one that reports an error.
  struct stat st;
  if (ferror(f.get()) || ::fstat(fileno(f.get()), &st) != 0 || bytes->size() < static_cast<uint64_t>(st.st_size)) {
    bytes->clear();
    return ReadResult::kRefused;
  }
  return ReadResult::kRead;
}

bool SyncFileSystemOf(const std::string& path) {
  const int fd = ::open(Resolve(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::syncfs(fd) == 0;
  ::close(fd);
  return synced;
}

void WritesFailPastTheFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace plat
