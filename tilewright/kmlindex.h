// "doc.KML": the index of the tiles in the tile folder, one ground overlay
// per tile.
#pragma once
#include <string>

// Writes "doc.KML" into TilesDirectory. Returns 1, or 0 when the file could
// not be written whole.
int CreateTilesKML(const std::string& TilesDirectory, const std::string& ImageName);
