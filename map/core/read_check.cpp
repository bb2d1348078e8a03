/*
 * Checks that a read stopped at the true end of its file by comparing the stream's position with
 * its size, and ends the run when it did not.
 */
#include "map/core/read_check.h"

#include <sys/types.h>

#include "map/core/fatal.h"
#include "platform/files.h"

bool ReadReachedFileEnd(FILE* f) {
  if (!f || std::ferror(f)) return false;
  const off_t at = ftello(f);
  if (at < 0 || fseeko(f, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(f);
  // The seek back runs before the comparison, so the position is restored even when it is not the
  // end.
  return fseeko(f, at, SEEK_SET) == 0 && end == at;
}

void ReadFailed(const std::string& name) {
  std::printf("ERROR: can not read %s: a read failed or ended before the end of the file\n", name.c_str());
  FatalExit();
}

void RequireFileEnd(FILE* f, const std::string& name) {
  if (!ReadReachedFileEnd(f)) ReadFailed(name);
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  const plat::UniqueFile f = plat::OpenFile(path, "rb");
  if (!f) return false;
  bytes.clear();
  char block[65536];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, f.get())) > 0) bytes.append(block, n);
  // A read error or early end ends the run here instead of returning false, which is kept for a
  // file that does not open.
  RequireFileEnd(f.get(), path);
  return true;
}
