#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "paths.h"

namespace fs = std::filesystem;

namespace plat {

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
  for (size_t i = 0; i < size; ++i) {
    if (buf[i] == '\n' && putc_unlocked('\r', raw) == EOF) return -1;
    if (putc_unlocked(buf[i], raw) == EOF) return -1;
  }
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

FILE* OpenOnDisk(const std::string& onDisk, const char* mode) {
  std::string m = mode;
  bool binary = m.find('b') != std::string::npos;
  m.erase(std::remove(m.begin(), m.end(), 't'), m.end());
  if (!binary) m += 'b';
  FILE* raw = std::fopen(onDisk.c_str(), m.c_str());
  if (!raw || binary) return raw;
  m.erase(std::remove(m.begin(), m.end(), 'b'), m.end());
  cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
  FILE* text = fopencookie(raw, m.c_str(), io);
  if (!text) fclose(raw);
  return text;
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

namespace {

// rename without replacing: renameat2's no-replace flag where the file system
// has it, else a hard link (which never replaces) and the removal of the old
// name, for files.
int RenameNoReplace(const std::string& src, const std::string& dst) {
  if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(src.c_str(), dst.c_str()) != 0) return -1;
  ::unlink(src.c_str());
  return 0;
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

}  // namespace

FileBeside::FileBeside(const std::string& path) : target_(ResolveTarget(path)), temp_(target_ + ".new-XXXXXX") {
  const int fd = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd < 0) return;
  // A new file's usual permissions, 0666 less the umask (mkostemp makes it
  // 0600); a copy takes its source's instead.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  file_ = ::fchmod(fd, 0666 & ~mask) == 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (!file_) {
    ::close(fd);
    ::unlink(temp_.c_str());
  }
}

FileBeside::~FileBeside() {
  if (!file_) return;
  std::fclose(file_);
  ::unlink(temp_.c_str());
}

bool FileBeside::Commit(bool replace) {
  if (!file_) return false;
  FILE* f = std::exchange(file_, nullptr);
  bool ok = std::fclose(f) == 0;
  if (ok) ok = (replace ? std::rename(temp_.c_str(), target_.c_str()) : RenameNoReplace(temp_, target_)) == 0;
  if (!ok) ::unlink(temp_.c_str());
  return ok;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const int in = ::open(Resolve(from).c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  struct stat existing;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) ||
      (failIfExists && ::lstat(ResolveTarget(to).c_str(), &existing) == 0)) {
    ::close(in);
    return false;
  }
  FileBeside copy(to);
  const bool ok = copy.file() && CopyBytes(in, fileno(copy.file())) && ::fchmod(fileno(copy.file()), st.st_mode & 07777) == 0;
  ::close(in);
  return ok && copy.Commit(!failIfExists);
}

bool MoveFile(const std::string& from, const std::string& to, bool replaceExisting) {
  std::string src = Resolve(from), dst = ResolveTarget(to);
  int rc = replaceExisting ? std::rename(src.c_str(), dst.c_str()) : RenameNoReplace(src, dst);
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

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  FILE* f = Fopen(path, "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = (fclose(f) == 0) && ok;
  return ok;
}

}  // namespace plat
