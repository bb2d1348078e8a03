// A run's own folder for its working files, and holds on folders that keep
// runs apart. A hold is an advisory lock of the folder itself: nothing is
// made for it, and a process lets go of it however it ends, a signal
// included, so what a killed run held can be told from what a living run
// holds.
#pragma once
#include <chrono>
#include <string>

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

}  // namespace plat
