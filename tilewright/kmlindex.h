// "doc.KML": the index of the tiles in the tile folder, one ground overlay
// per tile.
#pragma once
#include <string>

// Writes "doc.KML" into TilesDirectory, once the tiles it names are on the
// disk (one sync of their file system). Returns 1, or 0 when the tiles
// could not be synced or the file could not be written whole.
int CreateTilesKML(const std::string& TilesDirectory, const std::string& ImageName);

// The level of the tiles an earlier run left in a tile folder, as its
// "doc.KML" says: the cell of the boxes it gives the tiles it lists that are
// still in the folder. 'G', 'F', 'D' or 'B'; 0 when the folder has no index
// (or anything else of that name) or its index lists no tile that is there;
// '?' when it cannot be told: the index cannot be read, or gives a tile that
// is there a box of no level's cell, or tiles of more than one level.
char LevelOfIndexedTiles(const std::string& tileFolder);
