// Making folders and writing a tree of new files below one folder, as
// unpacking an archive does, in work that grows with the length of the names
// written: each name is walked once, one component at a time, from a folder
// already reached, never by looking the whole path up again for every one of
// its folders.
#pragma once
#include <climits>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/files.h"

namespace plat {

// The longest path the system opens, its terminating NUL included. A tree
// deeper than a path can name could be written folder by folder, but no
// program that takes paths (a listing, the removal of a folder) could reach
// into it again.
constexpr size_t kPathLimit = PATH_MAX;

// Creates every missing folder of path, walking it once; folders that exist
// are found ignoring letter case where the name does not exist as written,
// as MakeFolder finds them. True when the whole path is a folder afterwards.
bool MakeFolders(const std::string& path);

class TreeWriter {
 public:
  // Writes below root, an existing folder (found ignoring case).
  explicit TreeWriter(const std::string& root);
  ~TreeWriter();
  TreeWriter(const TreeWriter&) = delete;
  TreeWriter& operator=(const TreeWriter&) = delete;

  // False when the root is no folder.
  bool Ready() const { return ready_; }

  // Makes the folders of relative ("/"-separated names, none of them empty,
  // "." or "..") below the root. A folder that exists is found by its own
  // name, else ignoring letter case (the first such name in byte order). A
  // link or a file in the way fails, and so does a path of kPathLimit bytes
  // or more, before anything is made.
  bool MakeFolders(const std::string& relative);

  // Creates the file relative below the root for binary writing, its folders
  // made as MakeFolders makes them. The file is the one of the exact name
  // given: an earlier file of that name is replaced; a link in its place is
  // never followed. Its path on disk goes to *onDisk.
  UniqueFile CreateFile(const std::string& relative, std::string* onDisk);

  // The file-system calls made so far (lookups, listings, creations), so a
  // check can see that the work stays in proportion to the names written.
  size_t Calls() const { return calls_; }

 private:
  struct Folder;
  // Walks to the folder relative names, making what is missing; its
  // descriptor, or -1. The folder's record and its path on disk go to the
  // last two arguments.
  int Walk(const std::string& relative, Folder** folder, std::string* onDisk);
  // Reads the names of the folder of fd into folder; false when it cannot
  // be listed whole.
  bool List(int fd, Folder& folder);

  bool ready_ = false;
  std::string root_;  // the root's path on disk, without a final "/"
  std::unique_ptr<Folder> tree_;
  size_t calls_ = 0;
};

}  // namespace plat
