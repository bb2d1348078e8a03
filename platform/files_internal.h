// The rules of replacing a file that the file layer's writers share: files.cpp
// (FileBeside, moves) and run_folder.cpp (files replaced together). Not for
// use outside platform/.
#pragma once
#include <sys/stat.h>

#include <string>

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

// A folder opened to be synced, or (when it may not be read) only to work
// in; -1 when it cannot be opened. *syncs says which.
int OpenFolderToWrite(const std::string& folder, bool* syncs);

}  // namespace plat::internal
