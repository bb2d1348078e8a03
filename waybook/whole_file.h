// Replacing a user's file only whole. The new content is written beside the
// file, under a temporary name in the same folder, and renamed over it: a
// write or rename that fails leaves the old file as it was and removes the
// temporary file, so no partial file ever stands under either name.
#pragma once
#include <string>

namespace waybook {

// The name a file's new content is written under before it replaces the
// file: "<path>.waybook-new".
std::string BesideName(const std::string& path);

// Renames the finished file at BesideName(path) over path. On failure the
// file beside is removed and the old file stays; false.
bool ReplaceWithBeside(const std::string& path);

// Makes `bytes` the whole content of path, through the file beside it.
// False when it could not be written or renamed; the old file (if any) then
// stays as it was and nothing is left beside it.
bool ReplaceFileWhole(const std::string& path, const std::string& bytes);

}  // namespace waybook
