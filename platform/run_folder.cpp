#include "run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "files.h"
#include "files_internal.h"
#include "paths.h"

namespace plat {

namespace internal {

bool Hold(int fd, bool wait) {
  int rc;
  while ((rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

// Holds the descriptor's file or folder, asking again and again, a little
// less often each time, until the other holder lets go or the time is up
// (flock itself waits without end or not at all).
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

}  // namespace internal

namespace {

// A descriptor of the folder to hold, or an invalid one. The folder a link
// leads to is held as that folder: a user's folder may be reached through
// one.
FolderFd OpenToHold(const std::string& folder) {
  std::string onDisk = Resolve(folder);
  while (onDisk.size() > 1 && onDisk.back() == '/') onDisk.pop_back();
  return OpenFolder(onDisk, FolderUse::kList);
}

}  // namespace

FolderHold::FolderHold(const std::string& folder, bool wait) : fd_(OpenToHold(folder)) {
  if (fd_.Valid() && !internal::Hold(fd_.Get(), wait)) fd_.Reset(-1);
}

FolderHold::FolderHold(const std::string& folder, std::chrono::milliseconds longest) : fd_(OpenToHold(folder)) {
  if (fd_.Valid() && !internal::HoldWithin(fd_.Get(), longest)) fd_.Reset(-1);
}

RunFolder::RunFolder(const std::string& parent, const std::string& prefix) {
  std::string folder = Resolve(parent.empty() ? "." : parent);
  const FolderFd where = OpenFolder(folder, FolderUse::kWork);
  if (!where.Valid()) return;
  std::string name;
  fd_ = internal::MakeOwnFolder(where.Get(), prefix, &name);
  if (!fd_.Valid()) return;
  if (folder.empty() || folder.back() != '/') folder += '/';
  path_ = folder + name;
}

// The folder goes while it is still held; the hold goes with fd_ after.
RunFolder::~RunFolder() {
  if (fd_.Valid()) RemoveTree(path_);
}

int RunFolder::RemoveLeftovers(const std::string& parent, const std::string& prefix) {
  Leftovers runs;
  runs.runFolders.push_back(prefix);
  return plat::RemoveLeftovers(parent, runs);
}

// ---- files replaced together

namespace {

using internal::MayReplace;
using internal::RenameNoReplaceAt;
using internal::SplitTarget;
using internal::TargetName;

// The record of a set in its waiting folder, and the names its files wait
// under there: the new file of path i as "<i>", what stood at the path,
// once its new file took the name, as "<i>" too (exchanged) or as
// "<i>.old" (kept aside where names are not exchanged).
constexpr char kRecordName[] = "set";
constexpr char kRecordHead[] = "navimbra files replaced together 1\n";
std::string Waiting(size_t i) { return std::to_string(i); }
std::string Aside(size_t i) { return std::to_string(i) + ".old"; }

// What stands at a name: its device, inode and kind (the S_IFMT bits; 0
// for nothing). A look that failed tells nothing.
struct Id {
  unsigned long long dev = 0, ino = 0;
  unsigned kind = 0;
  bool told = true;
};

Id IdOf(const struct stat& st) {
  if (st.st_mode == 0) return {};
  return {st.st_dev, st.st_ino, st.st_mode & S_IFMT, true};
}

Id Look(int folder, const std::string& name) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return IdOf(st);
  Id none;
  none.told = errno == ENOENT;
  return none;
}

// Whether two looks saw the same: nothing both, or one file of one kind.
bool Same(const Id& a, const Id& b) {
  return a.told && b.told && a.kind == b.kind && (a.kind == 0 || (a.dev == b.dev && a.ino == b.ino));
}

// One path of a set, as its record keeps it.
struct SetEntry {
  std::string folder;  // empty: the waiting folder's own parent; else its absolute path
  Id folderId;         // that folder's, to know it again
  std::string name;    // in the folder
  Id made;             // the new file
  Id before;           // what stood at the path before (kind 0: nothing)
};

std::string RecordText(const std::vector<SetEntry>& entries) {
  std::string text = kRecordHead + std::to_string(entries.size()) + "\n";
  for (const SetEntry& e : entries) {
    for (unsigned long long n : {e.made.dev, e.made.ino, static_cast<unsigned long long>(e.before.kind), e.before.dev,
                                 e.before.ino, e.folderId.dev, e.folderId.ino,
                                 static_cast<unsigned long long>(e.folder.size())})
      text += std::to_string(n) + " ";
    text += std::to_string(e.name.size()) + "\n" + e.folder + e.name + "\n";
  }
  return text;
}

// Reads the record back; false for anything that is not a whole record as
// RecordText writes it.
bool ParseRecord(const std::string& text, std::vector<SetEntry>* entries) {
  size_t at = sizeof kRecordHead - 1;
  if (text.compare(0, at, kRecordHead) != 0) return false;
  // A number of digits ended by `end`.
  auto number = [&](unsigned long long* value, char end) {
    const size_t first = at;
    *value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - first < 20)
      *value = *value * 10 + static_cast<unsigned>(text[at++] - '0');
    return at > first && at < text.size() && text[at++] == end;
  };
  unsigned long long count;
  if (!number(&count, '\n') || count > text.size()) return false;
  for (unsigned long long i = 0; i < count; ++i) {
    SetEntry e;
    unsigned long long kind, folderLength, nameLength;
    if (!number(&e.made.dev, ' ') || !number(&e.made.ino, ' ') || !number(&kind, ' ') ||
        !number(&e.before.dev, ' ') || !number(&e.before.ino, ' ') || !number(&e.folderId.dev, ' ') ||
        !number(&e.folderId.ino, ' ') || !number(&folderLength, ' ') || !number(&nameLength, '\n'))
      return false;
    if (folderLength > text.size() - at || nameLength > text.size() - at - folderLength ||
        at + folderLength + nameLength >= text.size() || text[at + folderLength + nameLength] != '\n')
      return false;
    e.folder = text.substr(at, folderLength);
    e.name = text.substr(at + folderLength, nameLength);
    at += folderLength + nameLength + 1;
    e.made.kind = S_IFREG;
    e.before.kind = static_cast<unsigned>(kind);
    e.folderId.kind = S_IFDIR;
    if (e.before.kind != 0 && e.before.kind != S_IFREG && e.before.kind != S_IFLNK) return false;
    if (e.name.empty() || e.name == "." || e.name == ".." || e.name.find('/') != std::string::npos ||
        e.name.find('\0') != std::string::npos || (!e.folder.empty() && e.folder[0] != '/'))
      return false;
    entries->push_back(std::move(e));
  }
  return at == text.size();
}

// The record of the set waiting in the folder: false when there is none
// (*missing) or it cannot be read whole.
bool ReadRecord(int waiting, std::string* text, bool* missing) {
  *missing = false;
  const int fd = ::openat(waiting, kRecordName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size >= 0;
  if (ok) {
    text->resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (ok && done < text->size()) {
      const ssize_t got = ::read(fd, text->data() + done, text->size() - done);
      if (got < 0 && errno == EINTR) continue;
      ok = got > 0;
      if (ok) done += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  return ok;
}

// Gives path i (name in folder) its new file, waiting in the waiting folder,
// in one step: an exchange of names with what stands there, which then
// waits in the new file's place; where nothing stood there when the set
// was recorded, a rename that replaces nothing. What the exchange brings
// back must be what stood there when the set was recorded (before): a file
// another writer put there since, or a folder made there, is given its
// place back at once, and the naming fails. A file system that exchanges
// no names (NFS) keeps what stands there aside first, under a second name
// in the waiting folder where it links files, else moved there (leaving the
// path without a file for the moment), and the new file then takes the
// name.
bool NameTogether(int folder, const std::string& name, int waiting, size_t i, const Id& before) {
  const std::string own = Waiting(i), aside = Aside(i);
  if (before.kind == 0) return RenameNoReplaceAt(waiting, own.c_str(), folder, name.c_str()) == 0;
  if (::renameat2(waiting, own.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
    if (Same(Look(waiting, own), before)) return true;
    ::renameat2(waiting, own.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
    errno = ESTALE;
    return false;
  }
  if (errno != EINVAL) return false;
  const bool linked = ::linkat(folder, name.c_str(), waiting, aside.c_str(), 0) == 0;
  if (!linked && RenameNoReplaceAt(folder, name.c_str(), waiting, aside.c_str()) != 0) return false;
  if (Same(Look(waiting, aside), before) &&
      (linked ? ::renameat2(waiting, own.c_str(), folder, name.c_str(), 0)
              : RenameNoReplaceAt(waiting, own.c_str(), folder, name.c_str())) == 0)
    return true;
  const int error = Same(Look(waiting, aside), before) ? errno : ESTALE;
  if (linked) ::unlinkat(waiting, aside.c_str(), 0);
  else RenameNoReplaceAt(waiting, aside.c_str(), folder, name.c_str());
  errno = error;
  return false;
}

// Puts back what stood at path i (name in folder) before its set began,
// judged by what stands there now and in the waiting folder, so that it
// serves a call that failed and the next writer after a call was killed,
// at any step. Each step acts first and then checks what it moved (device,
// inode, kind), undoing itself when that is not the set's file: a file
// another writer put at the path meanwhile is never swapped away, nor a
// folder made there; the path is then left as it is. True when the waiting
// folder is no longer needed for this path: the path holds what it held
// before, or holds another writer's file and what stood there before is
// not kept in the waiting folder (an earlier file no path holds is never
// removed).
bool PutBackEntry(int folder, const std::string& name, int waiting, size_t i, const Id& made, const Id& before) {
  const std::string own = Waiting(i), aside = Aside(i);
  const Id at = Look(folder, name);
  if (Same(at, before)) return true;
  if (!at.told) return false;
  const auto keeps = [&] {
    return before.kind != 0 && (Same(Look(waiting, own), before) || Same(Look(waiting, aside), before));
  };
  if (at.kind != 0 && !Same(at, made)) return !keeps();
  if (at.kind == 0) {
    // What stood there waits in the waiting folder (moved aside, or the
    // path emptied since): it goes back where nothing stands.
    for (const std::string& kept : {own, aside})
      if (Same(Look(waiting, kept), before)) return RenameNoReplaceAt(waiting, kept.c_str(), folder, name.c_str()) == 0;
    return false;
  }
  if (before.kind != 0 && Same(Look(waiting, own), before)) {
    if (::renameat2(waiting, own.c_str(), folder, name.c_str(), RENAME_EXCHANGE) != 0) return false;
    if (Same(Look(waiting, own), made)) return true;
    ::renameat2(waiting, own.c_str(), folder, name.c_str(), RENAME_EXCHANGE);
    return !keeps();
  }
  // The new file is moved off the path (and checked to be it); what stood
  // there, kept aside, takes its place.
  if (before.kind != 0 && !Same(Look(waiting, aside), before)) return false;
  if (RenameNoReplaceAt(folder, name.c_str(), waiting, own.c_str()) != 0) return false;
  if (!Same(Look(waiting, own), made)) {
    return RenameNoReplaceAt(waiting, own.c_str(), folder, name.c_str()) == 0 && !keeps();
  }
  return before.kind == 0 || RenameNoReplaceAt(waiting, aside.c_str(), folder, name.c_str()) == 0;
}

Id FolderId(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    Id none;
    none.told = false;
    return none;
  }
  return IdOf(st);
}

}  // namespace

namespace internal {

bool PutBackLeftSet(int parent, int waiting) {
  std::string text;
  bool missing = false;
  // No record: no path took its new file yet, or every one has.
  if (!ReadRecord(waiting, &text, &missing)) return missing;
  std::vector<SetEntry> entries;
  if (!ParseRecord(text, &entries)) return false;
  bool whole = true;
  for (size_t i = entries.size(); i-- > 0;) {
    const SetEntry& e = entries[i];
    FolderFd other;
    if (!e.folder.empty()) {
      other = OpenFolder(e.folder, FolderUse::kWork);
      if (!other.Valid() || !Same(FolderId(other.Get()), e.folderId)) {
        whole = false;
        continue;
      }
    }
    if (!PutBackEntry(e.folder.empty() ? parent : other.Get(), e.name, waiting, i, e.made, e.before)) whole = false;
  }
  // The set is back: its record goes first, so that it is never taken for
  // one to put back again.
  return whole && ::unlinkat(waiting, kRecordName, 0) == 0;
}

}  // namespace internal

ReplacedTogether ReplaceFilesTogether(const std::vector<std::string>& paths,
                                      const std::function<bool(size_t, FILE*)>& write, Durability durability) {
  ReplacedTogether result;
  const bool synced = durability == Durability::kSynced;
  // The folders of the paths, each opened once, and swept of the sets that
  // killed calls left there.
  struct PathFolder {
    std::string path;
    FolderFd fd;
    Id id;
  };
  std::vector<std::unique_ptr<PathFolder>> folders;
  struct File {
    PathFolder* folder = nullptr;
    std::string name;
    Id made, before;
  };
  std::vector<File> files(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    result.failed = i;
    TargetName target;
    if (!SplitTarget(paths[i], &target)) return result;
    PathFolder* folder = nullptr;
    for (const auto& f : folders)
      if (f->path == target.folder) folder = f.get();
    if (!folder) {
      auto made = std::make_unique<PathFolder>();
      made->path = target.folder;
      made->fd = OpenFolder(target.folder, FolderUse::kListIfAllowed);
      if (!made->fd.Valid()) return result;
      made->id = FolderId(made->fd.Get());
      if (!made->id.told) return result;
      // Names are exchanged only within one file system.
      if (!folders.empty() && made->id.dev != folders[0]->id.dev) {
        errno = EXDEV;
        return result;
      }
      internal::Sweep(made->fd, made->path, Leftovers{});
      folders.push_back(std::move(made));
      folder = folders.back().get();
    }
    files[i].folder = folder;
    files[i].name = target.name;
  }
  if (paths.empty()) {
    result.done = true;
    return result;
  }

  // The folder of the call's own where the files wait, in the first path's
  // folder. It goes with the call, unless it keeps what could not be put
  // back.
  result.failed = 0;
  const PathFolder& home = *folders[0];
  std::string waitingName;
  const FolderFd waiting = internal::MakeOwnFolder(home.fd.Get(), internal::kWaitingPrefix, &waitingName);
  if (!waiting.Valid()) return result;
  const std::string waitingPath = (home.path == "/" ? "" : home.path) + "/" + waitingName;
  struct Leave {
    const std::string& path;
    bool keep = false;
    ~Leave() {
      if (!keep) RemoveTree(path);
    }
  } leave{waitingPath};

  // Each new file is written, checked and closed, and waits under its
  // path's number.
  for (size_t i = 0; i < files.size(); ++i) {
    result.failed = i;
    File& file = files[i];
    struct stat there;
    if (!MayReplace(file.folder->fd.Get(), file.name.c_str(), &there)) return result;
    BesideOptions options;
    if (S_ISREG(there.st_mode)) options.mode = there.st_mode & 0777;
    options.durability = Durability::kUnsynced;
    FileBeside beside(waitingPath + "/" + Waiting(i), options);
    if (!beside.file() || !write(i, beside.file()) || !beside.Commit(false)) return result;
    file.made = Look(waiting.Get(), Waiting(i));
    if (file.made.kind != S_IFREG) return result;
  }
  // Every path can take its file, as far as can be seen, before the first
  // does; what stands at each is recorded.
  for (size_t i = 0; i < files.size(); ++i) {
    result.failed = i;
    struct stat there;
    if (!MayReplace(files[i].folder->fd.Get(), files[i].name.c_str(), &there)) return result;
    files[i].before = IdOf(there);
  }
  // The record of the set, before any name changes; with kSynced the new
  // files and the record reach the disk in one sync of the file system.
  result.failed = 0;
  std::vector<SetEntry> entries;
  for (const File& f : files) {
    SetEntry e;
    if (f.folder != &home) {
      char* absolute = ::realpath(f.folder->path.c_str(), nullptr);
      if (!absolute) return result;
      e.folder = absolute;
      std::free(absolute);
      e.folderId = f.folder->id;
    }
    e.name = f.name;
    e.made = f.made;
    e.before = f.before;
    entries.push_back(std::move(e));
  }
  if (!WriteFileWhole(waitingPath + "/" + kRecordName, RecordText(entries), Durability::kUnsynced)) return result;
  if (synced && ::syncfs(waiting.Get()) != 0) return result;

  // Each path takes its file; a step that fails puts back every one
  // already replaced.
  auto putBack = [&](size_t through) {
    for (size_t j = through + 1; j-- > 0;)
      if (!PutBackEntry(files[j].folder->fd.Get(), files[j].name, waiting.Get(), j, files[j].made, files[j].before))
        result.mixed = true;
    // What could not be put back waits, with the record, for the next
    // writer in that folder.
    leave.keep = result.mixed;
  };
  for (size_t i = 0; i < files.size(); ++i) {
    if (NameTogether(files[i].folder->fd.Get(), files[i].name, waiting.Get(), i, files[i].before)) continue;
    const int error = errno;
    result.failed = i;
    putBack(i);
    errno = error;
    return result;
  }
  // Every path holds its new file: the record goes, so that no later
  // writer takes the set for one to put back; with kSynced the names and
  // the record's removal reach the disk in one more sync. What stood at the
  // paths goes with the waiting folder.
  if (::unlinkat(waiting.Get(), kRecordName, 0) != 0) {
    const int error = errno;
    result.failed = files.size() - 1;
    putBack(files.size() - 1);
    errno = error;
    return result;
  }
  if (synced) ::syncfs(waiting.Get());
  result.done = true;
  return result;
}

}  // namespace plat
