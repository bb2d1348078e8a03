// The input of a raster map run as tilewright and Tessera both read it. A
// map "<folder>/<name>.<ext>" is tiled into its tile folder "<folder>/<name>":
// tilewright writes the tiles there, and Tessera cleans it again, so the two
// programs must agree on which names may be worked and where.
#pragma once
#include <string>

struct MapInput {
  std::string tileFolder;  // the input without its extension
  std::string extension;   // the three characters after the last point, lower-cased
};

// Splits a map input path ("\" and "/" both separate). False, with nothing
// set, when its last component has no point exactly four characters from
// its end, or when the name before that point is empty, "." or "..": the
// tile folder would then be the map's own folder or the one above it.
bool SplitMapInput(const std::string& path, MapInput* input);

// Whether a tile folder can take a run's tiles: nothing of its name exists
// yet (found ignoring case, as it would be made), or it is a folder that is
// no symbolic link. A link would carry the tiles and the clean-up into a
// folder elsewhere, whose own tiles would then join the map's; a file or
// any other entry stands in the folder's way.
bool TileFolderUsable(const std::string& tileFolder);
