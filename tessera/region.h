// The zone part of a raster cartridge's code ("EU-R", "AF-R", ...), chosen
// from the position of the first tile that tilewright wrote.
#pragma once
#include <set>
#include <string>

namespace tessera {

// The region of one tile name: "N" or "S" and the latitude degrees before the
// first '_', "E" or "W" and the longitude degrees after it (minutes and
// seconds are not used), looked up in an ordered table of rules; "CU-R" when
// no rule matches. The name must contain '_'.
std::string RegionFromTileName(const std::string& name);

// Looks through the entries of the folder in listing order for the first
// whose lower-cased name holds ".jpg", ".png" or ".gif" and a '_' (neither at
// position 0), and puts the region of that name into *region. Returns 1 when
// such an entry was found, 0 when none was (region is left as it was), -1
// when the folder cannot be listed (which says nothing of its entries).
// Entries named in passOver (what the folder held before tilewright ran) are
// not looked at.
int RegionFromTileNames(const std::string& folder, std::string* region,
                        const std::set<std::string>& passOver = {});

}  // namespace tessera
