#include "platform/tree_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "platform/folder_fd.h"
#include "platform/paths.h"

namespace plat {
namespace {

// Names compare ignoring ASCII letter case, as everywhere in the platform.
std::string Fold(const std::string& name) {
  std::string folded = name;
  for (char& c : folded)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return folded;
}

// A relative path of plain names: none empty, "." or "..", no "\".
bool PlainRelative(const std::string& relative) {
  if (relative.empty() || relative.find('\\') != std::string::npos) return false;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const size_t length = end - start;
    if (length == 0) return false;
    if (length <= 2 && relative.compare(start, length, std::string(length, '.')) == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool MakeFolders(const std::string& path) {
  // The folders that exist, in their spelling on disk; the rest as written.
  const std::string disk = Resolve(path);
  if (disk.empty()) return false;
  const bool absolute = disk[0] == '/';
  FolderFd folder = absolute ? OpenFolder("/", FolderUse::kWork) : FolderFd::Current();
  if (!folder.Valid()) return false;
  size_t start = absolute ? 1 : 0;
  while (start <= disk.size()) {
    size_t end = disk.find('/', start);
    if (end == std::string::npos) end = disk.size();
    const std::string part = disk.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part != ".." && ::mkdirat(folder.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    // Into the folder as a path would go: a link to a folder is followed.
    folder = OpenFolder(folder.Get(), part, FolderUse::kWork);
    if (!folder.Valid()) return false;
  }
  return true;
}

// What the writer knows of one folder below the root: the names in it
// (complete once listed, or from the start for a folder it made itself), and
// the folders below it that it entered.
struct TreeWriter::Folder {
  bool listed = false;
  // Folded name -> the first name on disk (byte order) that folds to it.
  std::unordered_map<std::string, std::string> names;
  // Folders entered, by their name on disk.
  std::unordered_map<std::string, std::unique_ptr<Folder>> folders;

  void Add(const std::string& name) {
    auto [it, added] = names.emplace(Fold(name), name);
    if (!added && name < it->second) it->second = name;
  }
};

TreeWriter::TreeWriter(const std::string& root) : tree_(std::make_unique<Folder>()) {
  root_ = Resolve(root);
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
  struct stat st;
  ready_ = !root_.empty() && ::stat(root_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TreeWriter::~TreeWriter() = default;

bool TreeWriter::List(int fd, Folder& folder) {
  ++calls_;
  folder.listed = ForEachEntry(fd, [&](const struct dirent& e) { folder.Add(e.d_name); });
  return folder.listed;
}

int TreeWriter::Walk(const std::string& relative, Folder** where, std::string* onDisk) {
  ++calls_;
  FolderFd fd = OpenFolder(root_, FolderUse::kWork);
  if (!fd.Valid()) return -1;
  Folder* folder = tree_.get();
  std::string disk = root_;
  size_t start = 0;
  while (!relative.empty() && start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;

    // The name on disk: the one written, else one in another letter case
    // (from the folder's listing, read once), else a new folder.
    std::string name;
    if (folder->folders.count(part)) {
      name = part;
    } else {
      struct stat st;
      ++calls_;
      if (::fstatat(fd.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        name = part;
      } else {
        // A folder that cannot be listed cannot tell whether the name
        // exists in another case: nothing is made in it.
        if (!folder->listed && !List(fd.Get(), *folder)) return -1;
        auto hit = folder->names.find(Fold(part));
        if (hit != folder->names.end()) name = hit->second;
      }
    }
    bool made = false;
    if (name.empty()) {
      ++calls_;
      if (::mkdirat(fd.Get(), part.c_str(), 0777) != 0) return -1;
      name = part;
      made = true;
      folder->Add(name);
    }
    // A link is never entered, nor is a file.
    ++calls_;
    fd = OpenFolder(fd.Get(), name, FolderUse::kWork, /*followLink=*/false);
    if (!fd.Valid()) return -1;
    std::unique_ptr<Folder>& child = folder->folders[name];
    if (!child) {
      child = std::make_unique<Folder>();
      child->listed = made;  // a new folder is empty: nothing to list
    }
    folder = child.get();
    disk += '/';
    disk += name;
  }
  *where = folder;
  *onDisk = std::move(disk);
  return fd.Release();
}

bool TreeWriter::MakeFolders(const std::string& relative) {
  if (!ready_ || !PlainRelative(relative) || root_.size() + 1 + relative.size() >= kPathLimit)
    return false;
  Folder* folder = nullptr;
  std::string disk;
  FolderFd fd(Walk(relative, &folder, &disk));
  return fd.Valid();
}

UniqueFile TreeWriter::CreateFile(const std::string& relative, std::string* onDisk) {
  if (!ready_ || !PlainRelative(relative) || root_.size() + 1 + relative.size() >= kPathLimit)
    return nullptr;
  const size_t sep = relative.rfind('/');
  const std::string folderPart = sep == std::string::npos ? "" : relative.substr(0, sep);
  const std::string name = sep == std::string::npos ? relative : relative.substr(sep + 1);
  Folder* folder = nullptr;
  std::string disk;
  FolderFd fd(Walk(folderPart, &folder, &disk));
  if (!fd.Valid()) return nullptr;
  ++calls_;
  int file = ::openat(fd.Get(), name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) return nullptr;
  folder->Add(name);
  FILE* stream = ::fdopen(file, "wb");
  if (!stream) {
    ::close(file);
    return nullptr;
  }
  *onDisk = disk + "/" + name;
  return UniqueFile(stream);
}

}  // namespace plat
