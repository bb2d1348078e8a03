#include "paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/folder_fd.h"

namespace plat {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

size_t LastSeparator(const std::string& path) {
  size_t pos = path.find_last_of("\\/");
  return pos;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (IsSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

std::string ToSlashes(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

static unsigned char Fold(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }

int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool WildcardMatch(const std::string& mask, const std::string& name) {
  // Iterative match with backtracking to the last "*".
  size_t m = 0, n = 0, starM = std::string::npos, starN = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || Fold(static_cast<unsigned char>(mask[m])) ==
                                      Fold(static_cast<unsigned char>(name[n])))) {
      ++m;
      ++n;
    } else if (starM != std::string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

static bool Exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

namespace {

// The folder a path walk stands in: a descriptor opened for its path
// (AT_FDCWD for the current folder), or none once the walk has left the
// folders that exist. Looking a name up relative to it costs one step,
// however deep the folder lies.
class WalkFolder {
 public:
  explicit WalkFolder(bool absolute) : fd_(absolute ? OpenFolder("/", FolderUse::kWork) : FolderFd::Current()) {}

  bool Valid() const { return fd_.Valid(); }
  bool Has(const std::string& name) const {
    struct stat st;
    return Valid() && ::fstatat(fd_.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // The first entry (sorted) equal to name ignoring case. False too when
  // the folder cannot be listed: the name then stays as written, and what
  // is done with the path fails as for a name that is not there.
  bool FindNoCase(const std::string& name, std::string* found) const {
    if (!Valid()) return false;
    bool any = false;
    const bool listed = ForEachEntry(fd_.Get(), [&](const struct dirent& e) {
      const std::string entry = e.d_name;
      if (EqualNoCase(entry, name) && (!any || entry < *found)) {
        *found = entry;
        any = true;
      }
    });
    return listed && any;
  }
  // Steps into name as the kernel does for a folder inside a path: a link
  // is followed, ".." is the parent of the folder reached. Anything but a
  // folder ends the walk.
  void Enter(const std::string& name) {
    if (Valid()) fd_ = OpenFolder(fd_.Get(), name, FolderUse::kWork);
  }

 private:
  FolderFd fd_;
};

}  // namespace

std::string Resolve(const std::string& path) {
  std::string slashed = ToSlashes(path);
  if (slashed.empty() || Exists(slashed)) return slashed;

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= slashed.size()) {
    size_t end = slashed.find('/', start);
    if (end == std::string::npos) end = slashed.size();
    parts.push_back(slashed.substr(start, end - start));
    start = end + 1;
  }

  // One walk from the first component to the last, each name looked up in
  // the folder reached so far: the work grows with the number of
  // components, not with its square.
  bool absolute = slashed[0] == '/';
  std::string out(absolute ? 1 : 0, '/');
  WalkFolder folder(absolute);
  bool lost = false;  // a component matched nothing: keep the rest as written
  for (size_t i = absolute ? 1 : 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string next = part;
    if (!lost && !part.empty() && part != "." && part != "..") {
      if (!folder.Has(part)) {
        std::string found;
        if (folder.FindNoCase(part, &found))
          next = found;
        else
          lost = true;
      }
    }
    if (!lost && !part.empty() && part != "." && i + 1 < parts.size()) folder.Enter(next);
    if (!out.empty() && out.back() != '/') out += '/';
    out += next;
  }
  return out;
}

std::string ResolveTarget(const std::string& path) {
  std::string slashed = ToSlashes(path);
  size_t sep = slashed.rfind('/');
  if (sep == std::string::npos) return slashed;
  std::string name = slashed.substr(sep + 1);
  if (sep == 0) return "/" + name;
  std::string folder = Resolve(slashed.substr(0, sep));
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + name;
}

}  // namespace plat
