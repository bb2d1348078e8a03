#include "files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string_view>
#include <utility>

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

FILE* FopenAsWritten(const std::string& path, const char* mode) { return OpenOnDisk(ToSlashes(path), mode); }

std::vector<DirEntry> List(const std::string& pattern, bool filesOnly) {
  size_t sep = LastSeparator(pattern);
  std::string folder = sep == std::string::npos ? "." : pattern.substr(0, sep + 1);
  std::string mask = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
  std::vector<DirEntry> out;
  std::error_code ec;
  fs::directory_iterator it(Resolve(folder), ec);
  if (ec) return out;
  for (const auto& e : it) {
    std::string name = e.path().filename().string();
    if (!WildcardMatch(mask, name)) continue;
    bool isFolder = e.is_directory(ec);
    if (filesOnly && isFolder) continue;
    out.push_back({name, isFolder});
  }
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
    int c = CompareNoCase(a.name, b.name);
    return c != 0 ? c < 0 : a.name < b.name;
  });
  return out;
}

std::vector<std::string> ListNames(const std::string& pattern, bool filesOnly) {
  std::vector<std::string> names;
  for (auto& e : List(pattern, filesOnly)) names.push_back(std::move(e.name));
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

namespace {

// rename without replacing, within one folder: renameat2's no-replace flag
// where the file system has it, else a hard link (which never replaces) and
// the removal of the old name, for files.
int RenameNoReplaceAt(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(folder, from, folder, to, 0) != 0) return -1;
  ::unlinkat(folder, from, 0);
  return 0;
}

// Whether the entry name of the folder may be replaced by a new file, and
// what stands there (st->st_mode 0 for nothing). A regular file the user may
// not write is not replaced (EACCES), as writing it in place would fail;
// the test is the kernel's own, for the effective user, so root writes what
// root may. A link is replaced, never followed. Anything else is no file to
// replace: a folder (EISDIR), a named pipe, a device or a socket (EINVAL).
bool MayReplace(int folder, const char* name, struct stat* st) {
  if (::fstatat(folder, name, st, AT_SYMLINK_NOFOLLOW) != 0) {
    st->st_mode = 0;
    return errno == ENOENT;
  }
  if (S_ISLNK(st->st_mode)) return true;
  if (!S_ISREG(st->st_mode)) {
    errno = S_ISDIR(st->st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return ::faccessat(folder, name, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// The characters of a side name's own part, and how many it has.
constexpr std::string_view kSideLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kSideOwnCharacters = 6;

// How much of the target's name a side name with a suffix of that length
// keeps: all of it, or, where the whole would pass the longest name a file
// system takes (NAME_MAX, 255 bytes), less, cut at a character's first byte
// so that the side name stays UTF-8.
size_t SideKeptLength(const std::string& name, size_t suffixSize) {
  size_t keep = std::min(name.size(), NAME_MAX - std::min<size_t>(suffixSize, NAME_MAX));
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return keep;
}

// The name of a file beside the target name: "<name>.<tag>-" and six random
// characters, the name cut short as SideKeptLength says.
std::string SideName(const std::string& name, const std::string& tag) {
  static std::random_device random;
  std::string suffix = "." + tag + "-";
  for (size_t i = 0; i < kSideOwnCharacters; ++i) suffix += kSideLetters[random() % kSideLetters.size()];
  return name.substr(0, SideKeptLength(name, suffix.size())) + suffix;
}

// Gives the unnamed file of fd the name given in the folder; false (errno
// set) when it cannot, EEXIST when the name is taken: a link never replaces
// anything. The link goes through /proc, which needs no privilege (a link
// from the descriptor itself, AT_EMPTY_PATH, does on most kernels).
bool LinkUnnamed(int fd, int folder, const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return ::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Writes every byte of the file in onto out.
bool CopyBytes(int in, int out) {
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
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

FileBeside::FileBeside(const std::string& path, const BesideOptions& options) : tag_(options.tag) {
  const std::string target = ResolveTarget(path);
  const size_t slash = target.rfind('/');
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  folderPath_ = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  if (name_.empty() || name_ == "." || name_ == "..") {
    errno = EINVAL;
    return;
  }
  if (name_.size() > NAME_MAX) {
    errno = ENAMETOOLONG;
    return;
  }
  // Every step goes through the folder's descriptor, so the file is made,
  // named and removed in the one folder the target was found in. A folder
  // that may not be read can still take files; it just cannot be synced.
  folder_ = ::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folderSyncs_ = folder_ >= 0;
  if (folder_ < 0 && errno == EACCES) folder_ = ::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat there {};
  if (folder_ < 0 || !MayReplace(folder_, name_.c_str(), &there)) return;
  // The file is made with the usual mode of a new file (0666 less the umask,
  // which the kernel applies), or made private and then given the mode it
  // is to have, before any byte goes in.
  std::optional<mode_t> mode;
  if (options.mode) mode = static_cast<mode_t>(*options.mode & 0777);
  else if (S_ISREG(there.st_mode)) mode = there.st_mode & 0777;
  const mode_t created = mode ? 0600 : 0666;
  int fd = -1;
  if (options.unnamed) {
    fd = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, created);
    // A file system without unnamed files says EOPNOTSUPP, a kernel without
    // them EISDIR or EINVAL: the file gets a name instead. Anything else is
    // a folder where no file can be made at all.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return;
  }
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    const std::string side = SideName(name_, tag_);
    fd = ::openat(folder_, side.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, created);
    if (fd >= 0) sidePath_ = (folderPath_ == "/" ? "" : folderPath_) + "/" + side;
    else if (errno != EEXIST) return;
  }
  if (fd < 0) return;
  file_ = (!mode || ::fchmod(fd, *mode) == 0) ? ::fdopen(fd, "w+b") : nullptr;
  if (!file_) {
    ::close(fd);
    Discard();
  }
}

FileBeside::~FileBeside() {
  if (file_) std::fclose(file_);
  Discard();
  if (folder_ >= 0) ::close(folder_);
}

// The side name goes; the file is closed already.
void FileBeside::Discard() {
  file_ = nullptr;
  if (sidePath_.empty()) return;
  if (folder_ >= 0) ::unlinkat(folder_, sidePath_.substr(sidePath_.rfind('/') + 1).c_str(), 0);
  else ::unlink(sidePath_.c_str());  // parked: the folder is closed
  sidePath_.clear();
}

bool FileBeside::Sync() {
  if (synced_) return true;
  if (!file_) return false;
  synced_ = std::fflush(file_) == 0 && ::fsync(fileno(file_)) == 0;
  return synced_;
}

bool FileBeside::Park() {
  if (sidePath_.empty() || !Sync()) return false;
  const bool closed = std::fclose(std::exchange(file_, nullptr)) == 0;
  ::close(std::exchange(folder_, -1));
  parked_ = true;
  return closed;
}

bool FileBeside::Commit(bool replace) {
  if (parked_) {
    // The folder by its path again: the file is found there under its side
    // name, or (a folder moved meanwhile) not at all, and the rename fails.
    folder_ = ::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folderSyncs_ = folder_ >= 0;
    if (folder_ < 0 && errno == EACCES) folder_ = ::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) return false;
    parked_ = false;
  }
  if (!Sync()) return false;
  bool ok;
  if (!sidePath_.empty()) {
    const std::string side = sidePath_.substr(sidePath_.rfind('/') + 1);
    ok = !file_ || std::fclose(std::exchange(file_, nullptr)) == 0;
    ok = ok && (replace ? ::renameat(folder_, side.c_str(), folder_, name_.c_str())
                        : RenameNoReplaceAt(folder_, side.c_str(), name_.c_str())) == 0;
    if (ok) sidePath_.clear();
  } else {
    // An unnamed file takes the name at once where no file has it. One that
    // is there is replaced by a rename from a name of the file's own, which
    // exists only for those two steps.
    const int fd = fileno(file_);
    ok = LinkUnnamed(fd, folder_, name_);
    for (int attempt = 0; !ok && replace && errno == EEXIST && attempt < 100; ++attempt) {
      const std::string side = SideName(name_, tag_);
      if (!LinkUnnamed(fd, folder_, side)) continue;
      ok = ::renameat(folder_, side.c_str(), folder_, name_.c_str()) == 0;
      if (!ok) {
        ::unlinkat(folder_, side.c_str(), 0);
        break;
      }
    }
    std::fclose(std::exchange(file_, nullptr));
  }
  if (!ok) {
    Discard();
    return false;
  }
  // The new name reaches the disk too. The rename is done whatever the
  // folder's sync answers, so that is not the call's answer.
  if (folderSyncs_) ::fsync(folder_);
  return true;
}

bool IsSideFileOf(const std::string& name, const std::string& target) {
  // "-" and the own characters end the name; the tag runs back to a '.'.
  if (name.size() < kSideOwnCharacters + 3) return false;
  const size_t dash = name.size() - kSideOwnCharacters - 1;
  if (name[dash] != '-') return false;
  for (size_t i = dash + 1; i < name.size(); ++i)
    if (kSideLetters.find(name[i]) == std::string_view::npos) return false;
  const size_t dot = name.rfind('.', dash);
  if (dot == std::string::npos || dot + 1 == dash) return false;
  return dot == SideKeptLength(target, name.size() - dot) && name.compare(0, dot, target, 0, dot) == 0;
}

ReplacedTogether ReplaceFilesTogether(const std::vector<std::string>& paths,
                                      const std::function<bool(size_t, FILE*)>& write) {
  ReplacedTogether result;
  std::vector<std::unique_ptr<FileBeside>> files;
  for (size_t i = 0; i < paths.size(); ++i) {
    files.push_back(std::make_unique<FileBeside>(paths[i]));
    FILE* f = files.back()->file();
    if (!f || !write(i, f) || !files.back()->Park()) {
      result.failed = i;
      return result;
    }
  }
  result.renaming = true;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!files[i]->Commit()) {
      result.failed = i;
      return result;
    }
    files[i].reset();  // its folder closed
  }
  result.done = true;
  result.renaming = false;
  return result;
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
  const bool ok = copy.file() && CopyBytes(in, fileno(copy.file()));
  ::close(in);
  return ok && copy.Commit(!failIfExists);
}

bool CopyContent(const std::string& from, FILE* to) {
  struct stat st;
  const int in = OpenSource(from, &st);
  if (in < 0) return false;
  const bool ok = std::fflush(to) == 0 && CopyBytes(in, fileno(to));
  ::close(in);
  return ok;
}

bool MoveFile(const std::string& from, const std::string& to, bool replaceExisting) {
  const std::string src = Resolve(from), dst = ResolveTarget(to);
  struct stat there;
  if (replaceExisting && !MayReplace(AT_FDCWD, dst.c_str(), &there) && errno == EACCES) return false;
  const int rc = replaceExisting ? std::rename(src.c_str(), dst.c_str()) : RenameNoReplaceAt(AT_FDCWD, src.c_str(), dst.c_str());
  if (rc == 0) return true;
  if (errno != EXDEV) return false;
  if (!CopyFile(src, dst, !replaceExisting)) return false;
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
  int removed = 0;
  for (const auto& e : List(pattern, true))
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

bool WriteFileWhole(const std::string& path, const std::string& bytes) {
  FileBeside beside(path);
  return beside.file() && std::fwrite(bytes.data(), 1, bytes.size(), beside.file()) == bytes.size() &&
         beside.Commit();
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

void WritesFailPastTheFileSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = Fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (fclose(f) == 0) && ok;
  return ok;
}

}  // namespace plat
