// A run's own folder for its working files, and holds on folders that keep
// runs apart. A hold is an advisory lock of the folder itself: nothing is
// made for it, and a process lets go of it however it ends, a signal
// included, so what a killed run held can be told from what a living run
// holds.
#pragma once
#include <cstdio>
#include <functional>
#include <chrono>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folder_fd.h"

namespace plat {

// An exclusive hold on a folder for the life of the object. Another holder
// of the same folder waits until this one lets go (with wait), or goes
// without (held() false). Programs started meanwhile do not inherit it.
class FolderHold {
 public:
  FolderHold(const std::string& folder, bool wait);
  // The same, waiting for another holder to let go no longer than `longest`
  // (held() is false after that).
  FolderHold(const std::string& folder, std::chrono::milliseconds longest);
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  bool held() const { return fd_.Valid(); }

 private:
  FolderFd fd_;
};

// A folder a run makes inside parent for its working files (unpacked
// archives, conversions, copies), named prefix followed by the thirteen
// characters of the mark that proves this system made it, held while the
// object lives and removed with everything in it when the object goes. A
// run ended by a signal leaves its folder behind, held by nobody;
// RemoveLeftovers, called by a later run, removes such folders, never one a
// living run holds.
class RunFolder {
 public:
  RunFolder(const std::string& parent, const std::string& prefix);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  // False when the folder could not be made.
  bool ready() const { return fd_.Valid(); }
  // The folder, parent and name joined with "/".
  const std::string& path() const { return path_; }

  // Removes the folders of parent that runs of that prefix left when they
  // were killed (plat::RemoveLeftovers: marked names of the prefix, folders
  // of the effective user that no living run holds; links, files and
  // folders of such names without the mark are left alone); the number
  // removed.
  static int RemoveLeftovers(const std::string& parent, const std::string& prefix);

 private:
  std::string path_;
  FolderFd fd_;
};

// Several files replaced together, as one result: all are replaced, or all
// are left as they were, a kill included. Each new file is written by
// write(i, file) and closed before the next is made, so a call holds a few
// descriptors whatever the number of files. They wait, whole, in a folder
// of the call's own in the first path's folder (".replacing-" and the
// characters of the mark, held while the call lives); every path must lie
// on the file system of that folder (else the call fails, EXDEV, before
// anything is written). Every path is checked to be replaceable (as a
// FileBeside checks it) before the first takes its new file. Then a record
// of the set (each path, its new file and what stands there now) goes into
// the waiting folder, and, with Durability::kSynced, one sync of the file
// system brings the new files and the record to the disk together; only
// then does each path take its new file in one step (an exchange of names),
// the file there kept aside in the waiting folder. A step that fails puts
// every file already replaced back as it was. Once every path holds its
// new file, the record goes (with kSynced, the names and the record's
// removal reach the disk in a second sync of the file system), and the
// waiting folder with the files it kept aside.
//
// A call killed part of the way leaves its waiting folder, held by nobody.
// The next call of any writer of a user's file in that folder (a FileBeside
// of Durability::kSynced) or of ReplaceFilesTogether in it, and
// RemoveLeftovers there, puts the set back whole as its record says: each
// path that took its new file gets back what stood there; a path that
// holds neither (another writer's file since) is left as it is, and so is
// the waiting folder with what it kept of that path, never removed.
struct ReplacedTogether {
  bool done = false;   // every path holds its new file
  size_t failed = 0;   // when not done: the file whose write, check or naming failed
  bool mixed = false;  // when not done: a file replaced could not be put back, so
                       // some paths may hold their new files (which, cannot be
                       // told); what stood there waits in the waiting folder
                       // for the next writer there to put back
};
ReplacedTogether ReplaceFilesTogether(const std::vector<std::string>& paths,
                                      const std::function<bool(size_t, FILE*)>& write,
                                      Durability durability = Durability::kSynced);

}  // namespace plat
