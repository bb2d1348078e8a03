// Writers of one file taking turns: an advisory lock held for the whole
// read-modify-write of a file that several calls may update at once (two
// imports into one track file, each reading the file and writing it anew).
#pragma once
#include <chrono>
#include <string>

#include "platform/folder_fd.h"

namespace plat {

// Holds, for the lifetime of the object, the folder that holds path (as a
// write to path would find it) and the file of that name itself, waiting
// while another holder has either (a FolderHold, another FileLock), but no
// longer than kLongestWait in all. The folder is held because the file may
// not exist yet; the file as well, because a writer that may write in the
// folder but not read it (mode 0333) cannot open the folder to hold it: it
// holds the file alone, and so takes turns with every other writer of an
// existing file. A file made anew there is written whole and needs no
// turn. A file replaced by a rename while another writer waits for it is
// no longer the file of that name: the waiter takes the new one instead.
// A process that ends (or is killed) lets go of its holds. Readers take
// none: they never see a file half written, as files are replaced whole.
class FileLock {
 public:
  // How long a writer waits: long enough for another writer's import,
  // which takes seconds at most; anyone who may read a shared folder can
  // hold it (flock needs no more), so a writer that waited for as long as
  // it is held could be stopped for ever.
  static constexpr std::chrono::seconds kLongestWait{10};

  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the folder could not be opened at all, or the folder or the
  // file was held by another for longer than kLongestWait, or what stands at
  // the path cannot be told: the caller then writes nothing.
  bool Locked() const { return locked_; }

 private:
  FolderFd folder_;  // held where it may be read
  int file_ = -1;    // the file of that name, held where there is one
  bool locked_ = false;
};

}  // namespace plat
