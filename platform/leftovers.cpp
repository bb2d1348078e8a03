// Telling what this system made from what a user made, and removing what
// killed writers and runs left: the mark of a name (a check code no name a
// user gives carries), and the one sweep that judges every leftover by it.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <nettle/hmac.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "files_internal.h"
#include "paths.h"

namespace plat {
namespace internal {

namespace {

// The characters of a marked name's own part: letters of one case and
// digits, so a file system that folds case (or keeps only one) gives the
// name back as it was made.
constexpr char kMarkAlphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
constexpr size_t kRandomLength = 6;  // then the check code: 7 characters, 35 bits
constexpr size_t kCheckLength = kMarkLength - kRandomLength;

// The key of the check code: fixed, the project's own. The code is not a
// secret; it makes a name that fits it by chance one in 2^35.
constexpr char kMarkKey[] = "navimbra: a name this system made, to go again";

// The check code of a marked name: the keyed hash (HMAC-SHA256) of the
// prefix, the name it stands for and the random characters, its first 35
// bits in the mark's alphabet.
std::string CheckCode(std::string_view prefix, const std::string& of, std::string_view random) {
  struct hmac_sha256_ctx ctx;
  hmac_sha256_set_key(&ctx, sizeof kMarkKey - 1, reinterpret_cast<const uint8_t*>(kMarkKey));
  const uint8_t zero = 0;
  hmac_sha256_update(&ctx, prefix.size(), reinterpret_cast<const uint8_t*>(prefix.data()));
  hmac_sha256_update(&ctx, 1, &zero);
  hmac_sha256_update(&ctx, of.size(), reinterpret_cast<const uint8_t*>(of.data()));
  hmac_sha256_update(&ctx, 1, &zero);
  hmac_sha256_update(&ctx, random.size(), reinterpret_cast<const uint8_t*>(random.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  hmac_sha256_digest(&ctx, sizeof digest, digest);
  uint64_t bits = 0;
  for (size_t i = 0; i < 5; ++i) bits = bits << 8 | digest[i];
  std::string code;
  for (size_t i = 0; i < kCheckLength; ++i) code += kMarkAlphabet[(bits >> (40 - 5 * (i + 1))) & 31];
  return code;
}

}  // namespace

std::string MarkedName(const std::string& prefix, const std::string& of) {
  static std::random_device random;
  std::string own;
  for (size_t i = 0; i < kRandomLength; ++i) own += kMarkAlphabet[random() % (sizeof kMarkAlphabet - 1)];
  return prefix + own + CheckCode(prefix, of, own);
}

bool HasMark(std::string_view entry, size_t prefixLength, const std::string& of) {
  if (entry.size() != prefixLength + kMarkLength) return false;
  const std::string_view own = entry.substr(prefixLength);
  for (char c : own)
    if (c == '\0' || !std::strchr(kMarkAlphabet, c)) return false;
  return own.substr(kRandomLength) ==
         CheckCode(entry.substr(0, prefixLength), of, own.substr(0, kRandomLength));
}

std::string SidePrefix(const std::string& name, const std::string& tag) {
  const std::string suffix = "." + tag + "-";
  size_t keep = std::min(name.size(), NAME_MAX - std::min(suffix.size() + kMarkLength, size_t{NAME_MAX}));
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + suffix;
}

namespace {

// The tag of a side name ("new" of "walk.gpx.new-..."): what stands between
// the last '.' before the '-' of the mark and that '-' (tags hold no '.').
// Empty when the entry has no such form.
std::string TagOf(std::string_view entry, size_t* dot) {
  if (entry.size() < kMarkLength + 3) return "";
  const size_t dash = entry.size() - kMarkLength - 1;
  if (entry[dash] != '-') return "";
  *dot = entry.rfind('.', dash);
  if (*dot == std::string_view::npos || *dot + 1 == dash) return "";
  return std::string(entry.substr(*dot + 1, dash - *dot - 1));
}

// Whether entry is the side file of a file of any name (whose side name is
// not cut short: the name is all that stands before ".<tag>-").
bool IsSideFileOfAnyName(std::string_view entry) {
  size_t dot = 0;
  const std::string tag = TagOf(entry, &dot);
  return !tag.empty() && dot > 0 && IsSideFileOf(std::string(entry), std::string(entry.substr(0, dot)), tag);
}

// Whether entry is a marked folder name of prefix.
bool IsMarkedFolderName(std::string_view entry, const std::string& prefix) {
  return entry.size() == prefix.size() + kMarkLength && entry.compare(0, prefix.size(), prefix) == 0 &&
         HasMark(entry, prefix.size(), "");
}

// Takes the leftover entry name of folder, when it can be proved to be a
// killed writer's or run's: of the kind expected (a regular file with one
// name, or a folder; a link is never followed), the effective user's, held
// now (so no living writer or run has it), and still the entry of that
// name once held. Its descriptor, holding it; -1 for anything that cannot
// be told.
int TakeLeftover(int folder, const std::string& name, bool isFolder) {
  const int flags = (isFolder ? O_DIRECTORY : O_NONBLOCK) | O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
  const int fd = ::openat(folder, name.c_str(), flags);
  if (fd < 0) return -1;
  struct stat st, named;
  const bool kind = ::fstat(fd, &st) == 0 && (isFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1);
  if (kind && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
      named.st_ino == st.st_ino)
    return fd;
  ::close(fd);
  return -1;
}

}  // namespace

FolderFd MakeOwnFolder(int parent, const std::string& prefix, std::string* name) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    *name = MarkedName(prefix, "");
    if (::mkdirat(parent, name->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      break;
    }
    FolderFd fd = OpenFolder(parent, *name, FolderUse::kList, /*followLink=*/false);
    const bool held = fd.Valid() && ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
    struct stat open, named;
    if (held && ::fstat(fd.Get(), &open) == 0 && ::fstatat(parent, name->c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        open.st_dev == named.st_dev && open.st_ino == named.st_ino)
      return fd;
    // Held by a sweep that took it in the instant before the hold, or gone
    // with one already: another is made. A folder that cannot be opened or
    // held at all (a file system without holds) goes again, and none is
    // made.
    if (!held && (!fd.Valid() || errno != EWOULDBLOCK)) {
      ::unlinkat(parent, name->c_str(), AT_REMOVEDIR);
      break;
    }
  }
  name->clear();
  return FolderFd();
}

int Sweep(const FolderFd& folder, const std::string& folderPath, const Leftovers& what) {
  // A folder that cannot be listed has no leftovers anyone can tell of.
  if (!folder.Listable()) return 0;
  enum class Kind { kSideFile, kRunFolder, kSet };
  std::vector<std::pair<std::string, Kind>> found;
  // Entries found before a listing failed part of the way are still each
  // proved on their own.
  ForEachEntry(folder.Get(), [&](const struct dirent& e) {
    const std::string_view name = e.d_name;
    if (name.size() <= kMarkLength) return;
    if (IsMarkedFolderName(name, kWaitingPrefix)) {
      found.emplace_back(name, Kind::kSet);
      return;
    }
    for (const std::string& prefix : what.runFolders) {
      if (IsMarkedFolderName(name, prefix)) {
        found.emplace_back(name, Kind::kRunFolder);
        return;
      }
    }
    bool side = what.sideFilesOfAnyName && IsSideFileOfAnyName(name);
    for (size_t i = 0; !side && i < what.sideFilesOf.size(); ++i)
      side = IsSideFileOf(std::string(name), what.sideFilesOf[i], "");
    if (side) found.emplace_back(name, Kind::kSideFile);
  });
  int removed = 0;
  const std::string parent = folderPath.empty() || folderPath.back() == '/' ? folderPath : folderPath + "/";
  for (const auto& [name, kind] : found) {
    const int fd = TakeLeftover(folder.Get(), name, kind != Kind::kSideFile);
    if (fd < 0) continue;
    bool gone = false;
    switch (kind) {
      case Kind::kSideFile:
        gone = ::unlinkat(folder.Get(), name.c_str(), 0) == 0;
        break;
      case Kind::kRunFolder:
        gone = RemoveTree(parent + name);
        break;
      case Kind::kSet:
        // The files of a set wait there while their paths take them: the
        // set is put back before its folder goes, and a folder that holds
        // what cannot be put back stays, whole.
        gone = PutBackLeftSet(folder.Get(), fd) && RemoveTree(parent + name);
        break;
    }
    ::close(fd);
    if (gone) ++removed;
  }
  return removed;
}

}  // namespace internal

bool IsSideFileOf(const std::string& entry, const std::string& name, const std::string& tag) {
  if (tag.empty()) {
    size_t dot = 0;
    const std::string found = internal::TagOf(entry, &dot);
    return !found.empty() && IsSideFileOf(entry, name, found);
  }
  const std::string prefix = internal::SidePrefix(name, tag);
  return entry.size() == prefix.size() + internal::kMarkLength && entry.compare(0, prefix.size(), prefix) == 0 &&
         internal::HasMark(entry, prefix.size(), name);
}

int RemoveLeftovers(const std::string& folder, const Leftovers& what) {
  const std::string onDisk = Resolve(folder.empty() ? "." : folder);
  return internal::Sweep(OpenFolder(onDisk, FolderUse::kList), onDisk, what);
}

}  // namespace plat
