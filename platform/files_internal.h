// The rules of replacing a file, and of telling what a killed writer left,
// that the file layer's writers share: files.cpp (FileBeside, moves),
// run_folder.cpp (run folders, files replaced together) and leftovers.cpp
// (the mark and the sweep). Not for use outside platform/.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/folder_fd.h"

namespace plat::internal {

// Renames from to to, never replacing what stands there (EEXIST), in one
// step or not at all.
int RenameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to);

// Whether the entry name of the folder may be replaced by a new file (errno
// says why not), and what stands there (st->st_mode 0 for nothing).
bool MayReplace(int folder, const char* name, struct stat* st);

// The folder and the name of a file about to be written: the exact name
// given, in its folder found as ResolveTarget finds it. False (errno EINVAL
// or ENAMETOOLONG) for a path whose last part names no file.
struct TargetName {
  std::string folder, name;
};
bool SplitTarget(const std::string& path, TargetName* to);

// ---- the mark of what this system makes for a moment

// Every name this system gives a file or folder that is to go again (a
// file beside its destination, a run's folder, the folder where files
// replaced together wait) is a prefix followed by kMarkLength characters
// of its own: six random ones and a check code of the prefix, the random
// ones and the name the file stands for (a keyed hash), all from a
// case-free alphabet, so a file system that folds case keeps them. No name
// a user gives (".replacing-photos", "walk.gpx.new-edited") carries a check
// code that fits: only such a name, together with the checks of what
// stands there (Sweep), proves that this system made it.
constexpr size_t kMarkLength = 13;
// A new marked name: prefix and the characters of its own, for the name
// `of` (empty for none).
std::string MarkedName(const std::string& prefix, const std::string& of);
// Whether entry is prefix (its first prefixLength bytes) followed by the
// characters of a marked name for `of`.
bool HasMark(std::string_view entry, size_t prefixLength, const std::string& of);

// The side name's prefix of a file of that name with that tag: "<name>.<tag>-",
// the name cut short (at the first byte of a character) where the whole side
// name would pass NAME_MAX.
std::string SidePrefix(const std::string& name, const std::string& tag);

// The prefix of the folder a set of files replaced together waits in.
constexpr char kWaitingPrefix[] = ".replacing-";

// ---- what killed writers and runs left

// A folder made with a marked name of prefix in parent (a FolderFd of the
// folder, listable) and held (flock) at once; invalid when none could be
// made. Its name goes to *name. A sweep that finds it in the instant
// before the hold may take it: then another is made.
FolderFd MakeOwnFolder(int parent, const std::string& prefix, std::string* name);

// Removes from the folder (folderPath its path, for folders removed whole)
// what `what` names that killed writers and runs left, and puts back the
// sets of files that calls killed while replacing them left there. Every
// entry is judged by the mark of its name, and taken only when it is of
// the kind expected (a regular file with one name, or a folder; never a
// link), of the effective user, and held by no living writer (its hold
// taken now), still under that name. What cannot be told stays. One
// listing of the folder; the number of entries removed.
int Sweep(const FolderFd& folder, const std::string& folderPath, const Leftovers& what);

// Holds the descriptor's file or folder (flock): waiting for another holder
// to let go (with wait) or not at all; or asking again, a little less often
// each time, for no longer than `longest`.
bool Hold(int fd, bool wait);
bool HoldWithin(int fd, std::chrono::milliseconds longest);

// Puts back the set whose files wait in the folder waiting (held by the
// caller) in the folder parent, as its record says (see run_folder.cpp).
// True when every path holds what it held before the set began (or the
// set had finished), so the waiting folder and all in it can go.
bool PutBackLeftSet(int parent, int waiting);

}  // namespace plat::internal
