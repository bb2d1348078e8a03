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
  ~FolderHold();
  FolderHold(const FolderHold&) = delete;
  FolderHold& operator=(const FolderHold&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A folder a run makes inside parent for its working files (unpacked
// archives, conversions, copies), named prefix followed by six characters
// of its own, held while the object lives and removed with everything in
// it when the object goes. A run ended by a signal leaves its folder
// behind, held by nobody; RemoveLeftovers, called by a later run, removes
// such folders, never one a living run holds.
class RunFolder {
 public:
  RunFolder(const std::string& parent, const std::string& prefix);
  ~RunFolder();
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;
  // False when the folder could not be made.
  bool ready() const { return fd_ >= 0; }
  // The folder, parent and name joined with "/".
  const std::string& path() const { return path_; }

  // Removes the folders of parent named prefix and six characters that no
  // living run holds (links and files of such names are left alone); the
  // number removed.
  static int RemoveLeftovers(const std::string& parent, const std::string& prefix);

 private:
  std::string path_;
  int fd_ = -1;
};

// Several files replaced together, as one result: all are replaced, or all
// are left as they were. Each new file is written by write(i, file) and
// closed before the next is made, so a call holds a few descriptors
// whatever the number of files; they wait, whole (and synced, with
// Durability::kSynced), in a folder of the call's own beside their paths
// (".replacing-" and six characters, held while the call lives, removed
// when it ends; one a killed call left goes with the next call of
// Durability::kSynced there). Every path is checked to be replaceable (as
// a FileBeside checks it) before the first takes its new file; then each
// takes it in one step, the file there kept aside in the waiting folder,
// and a step that fails puts every file already replaced back as it was.
// (A file system that neither exchanges names nor links files keeps
// nothing aside: a file replaced there cannot be put back.)
struct ReplacedTogether {
  bool done = false;   // every path holds its new file
  size_t failed = 0;   // when not done: the file whose write, check or naming failed
  bool mixed = false;  // when not done: a file replaced could not be put back, so
                       // some paths may hold their new files (which, cannot be told)
};
ReplacedTogether ReplaceFilesTogether(const std::vector<std::string>& paths,
                                      const std::function<bool(size_t, FILE*)>& write,
                                      Durability durability = Durability::kSynced);

}  // namespace plat
