/*
 * Writes new content under a fixed sibling name and moves it over the target; if either step
 * fails, the sibling is removed and false is returned.
 */
#include "whole_file.h"

#include "platform/files.h"

namespace waybook {

std::string BesideName(const std::string& path) { return path + ".waybook-new"; }

bool ReplaceWithBeside(const std::string& path) {
  const std::string beside = BesideName(path);
  if (plat::MoveFile(beside, path)) return true;
  plat::RemoveTarget(beside);
  return false;
}

bool ReplaceFileWhole(const std::string& path, const std::string& bytes) {
  if (!plat::WriteFileBytes(BesideName(path), bytes)) {
    // The failed write may have left part of the bytes in the sibling, so it is removed.
    plat::RemoveTarget(BesideName(path));
    return false;
  }
  return ReplaceWithBeside(path);
}

}  // namespace waybook
