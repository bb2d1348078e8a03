// What waybook reads from a path's own file name.
#pragma once
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace waybook {

// Whether the file name of path (after its last "\" or "/") ends with the
// extension (such as ".plt"), letter case ignored, after at least one
// character of its own. Folders on the way do not count: "in.plt.d/a.gpx"
// is a GPX file.
inline bool HasExtension(const std::string& path, std::string_view extension) {
  const size_t sep = plat::LastSeparator(path);
  const std::string_view name = std::string_view(path).substr(sep == std::string::npos ? 0 : sep + 1);
  if (name.size() <= extension.size()) return false;
  return plat::EqualNoCase(std::string(name.substr(name.size() - extension.size())), std::string(extension));
}

}  // namespace waybook
