#include "paths.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <vector>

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

// The first entry of folder (sorted, ignoring case) equal to name ignoring case.
static bool FindNoCase(const std::string& folder, const std::string& name, std::string* found) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  std::vector<std::string> hits;
  while (struct dirent* e = ::readdir(dir)) {
    std::string entry = e->d_name;
    if (EqualNoCase(entry, name)) hits.push_back(entry);
  }
  ::closedir(dir);
  if (hits.empty()) return false;
  std::sort(hits.begin(), hits.end());
  *found = hits.front();
  return true;
}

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

  std::string out;
  bool absolute = slashed[0] == '/';
  bool lost = false;  // a component matched nothing: keep the rest as written
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    std::string base = out.empty() ? (absolute ? "/" : "") : out;
    std::string next = part;
    if (!lost && !part.empty() && part != "." && part != "..") {
      std::string candidate = base.empty() ? part : (base.back() == '/' ? base + part : base + "/" + part);
      if (!Exists(candidate)) {
        std::string found;
        if (FindNoCase(base.empty() ? "." : base, part, &found))
          next = found;
        else
          lost = true;
      }
    }
    if (i == 0) {
      out = absolute ? "/" : next;
    } else {
      if (!out.empty() && out.back() != '/') out += '/';
      out += next;
    }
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
