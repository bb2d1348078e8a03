#include "file_lock.h"

#include "paths.h"

namespace plat {

namespace {

// The folder a write to path lands in.
std::string FolderOfTarget(const std::string& path) {
  const std::string target = ResolveTarget(path);
  const size_t sep = target.rfind('/');
  return sep == std::string::npos ? "." : sep == 0 ? "/" : target.substr(0, sep);
}

}  // namespace

FileLock::FileLock(const std::string& path) : hold_(FolderOfTarget(path), kLongestWait) {}

}  // namespace plat
