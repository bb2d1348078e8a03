// Writers of one file taking turns: an advisory lock held for the whole
// read-modify-write of a file that several calls may update at once (two
// imports into one track file, each reading the file and writing it anew).
#pragma once
#include <string>

namespace plat {

// Locks the folder that holds path (as a write to path would find it) for
// the lifetime of the object. The lock is taken on the folder, not on the
// file, because the file may not exist yet or may be replaced by a rename
// while another writer waits: the folder stays the same. Another FileLock
// on a file of the same folder, in this or any other process, waits until
// this one is released; a process that ends (or is killed) releases its
// locks. Readers do not take the lock: they never see a file half written,
// as files are replaced whole.
class FileLock {
 public:
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the folder could not be opened or locked: the caller then
  // writes nothing.
  bool Locked() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace plat
