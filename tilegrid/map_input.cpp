/*
 * Splits a map path into a tile folder and a lower-cased extension, and refuses a name that would
 * make that folder the map's own folder or its parent. It also judges whether an existing entry
 * may serve as a tile folder.
 */
#include "tilegrid/map_input.h"

#include <cctype>

#include "platform/files.h"
#include "platform/paths.h"

bool SplitMapInput(const std::string& path, MapInput* input) {
  const size_t dot = path.rfind('.');
  // Exactly three characters must follow the last point: "Area.kmz" has its point at 4 and a size
  // of 8.
  if (dot == std::string::npos || dot + 4 != path.size()) return false;
  const size_t sep = plat::LastSeparator(path);
  const size_t nameStart = sep == std::string::npos ? 0 : sep + 1;
  // A point inside a folder name, as in "a.b/x", is no extension.
  if (sep != std::string::npos && sep > dot) return false;
  const std::string name = path.substr(nameStart, dot - nameStart);
  if (name.empty() || name == "." || name == "..") return false;
  input->tileFolder = path.substr(0, dot);
  input->extension = path.substr(dot + 1);
  for (char& c : input->extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return true;
}

bool TileFolderUsable(const std::string& tileFolder) {
  const plat::EntryKind kind = plat::KindOf(plat::Resolve(tileFolder));
  return kind == plat::EntryKind::kNone || kind == plat::EntryKind::kFolder;
}
