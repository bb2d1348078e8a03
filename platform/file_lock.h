// Writers of one file taking turns: an advisory lock held for the whole
// read-modify-write of a file that several calls may update at once (two
// imports into one track file, each reading the file and writing it anew).
#pragma once
#include <chrono>
#include <string>

#include "run_folder.h"

namespace plat {

// Holds the folder that holds path (as a write to path would find it) for
// the lifetime of the object, waiting while another holder has it (a
// FolderHold), but no longer than kLongestWait. The folder is held, not the
// file, because the file may not exist yet or may be replaced by a rename
// while another writer waits: the folder stays the same. A process that
// ends (or is killed) lets go of its holds. Readers take none: they never
// see a file half written, as files are replaced whole.
class FileLock {
 public:
  // How long a writer waits for the folder: long enough for another
  // writer's import, which takes seconds at most; anyone who may read a
  // shared folder can hold it (flock needs no more), so a writer that
  // waited for as long as it is held could be stopped for ever.
  static constexpr std::chrono::seconds kLongestWait{10};

  explicit FileLock(const std::string& path);
  // False when the folder could not be opened, or was held by another for
  // longer than kLongestWait: the caller then writes nothing.
  bool Locked() const { return hold_.held(); }

 private:
  FolderHold hold_;
};

}  // namespace plat
