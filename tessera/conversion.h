// Tessera's conversion of one raster map (".kmz" or ".map") into a raster
// cartridge: tilewright cuts the tiles, Map assembles them, and the finished
// cartridge is copied into the folder the caller names.
#pragma once
#include <cstdint>
#include <string>

#include "tilegrid/tile_grid.h"
#include "tilegrid/tilewright_exit.h"

namespace tessera {

// The outcome of one conversion. Any other value is tilewright's own exit
// code (TilewrightExit: 0, 2, 3, 4, 5, 6, 8, ...) passed up unchanged.
enum ConversionStatus : int32_t {
  kConversionDone = kExitDone,
  kConversionDoneRotated = kExitDoneRotated,  // a rotated overlay was tiled unrotated
  // The input is no map Tessera converts (a folder, a GeoTIFF, a name
  // without either extension, a map named "." or ".." before its extension,
  // a map that is not there, a ".map" whose tile folder is a link or a file),
  // the level is none of B, D, F and G, or a KMZ cannot be read:
  // tilewright's own code for bad arguments. Tessera answers it before
  // anything is touched.
  kNotAMap = kExitFailed,
  // No usable extension folder: none there, one the user running the host
  // may not write, or one the request cannot hold (see
  // ConvertImageToCartridge). Answered before anything is touched.
  kNoExtensionFolder = -1,
  kTilewrightNotStarted = -2,
  // No cartridge reached the output folder: Map failed, the copy failed, or
  // the output folder is not there or is one the run's clean-up empties
  // (checked before anything is touched).
  kCartridgeNotCopied = -3,
  kMapNotStarted = -4,
};

// Whether a file name in the extension folder is one the programs of a run
// give their working files there: tilewright's and Map's progress files,
// Map's run marker, coverage and scratch files ("msors.txt", "G.tmp",
// "BitPtrFile_2.txt", ...), and the files named by a cartridge's base name
// ("EUR12345.HFT", ".16HFT", ".HFX", ".16HFX", ".ROY" of Load.exe, ".C04"
// and ".255" of Map, ".TCV"). Such a file is never one of the host's,
// whenever it came: one that a killed run left is removed by the next run.
bool IsWorkingFileName(const std::string& name);

// The extension folder's clean-up: removes from the folder the files named
// as working files, the side files that writers of such files left when
// they were killed (plat::IsSideFileOf), and Map's picture folder "DI" with
// everything in it; the number of entries removed. Nothing else goes,
// whenever it came: only names are judged, so a folder that cannot be
// listed loses no file, and a folder reached through a link is cleaned as
// the folder it leads to. A file that is a link is removed as a link.
int CleanFolder(const std::string& folder);

// Whether a name has the form of a tile's (`TileFileName`, as
// N453000_E0091500.JPG), letter case ignored as Map's "*.jpg" ignores it:
// the tile form tilewright writes and Map reads.
using ::IsTileFileName;

// Deletes from a tile folder what a run of tilewright leaves there: the
// tiles (files named as tiles) and its index "doc.KML" (that exact name).
// Every other file and every sub-folder stays. With removeWhenEmpty (a
// folder the run made) the folder itself is removed when it is then empty.
// Returns the number of files deleted. A folder that is a link is not
// entered, as in CleanFolder.
int CleanTileFolder(const std::string& folder, bool removeWhenEmpty);

// Whether a path names a map Tessera converts: it ends in ".kmz" or ".map"
// (letter case ignored) with a name in front that tilewright accepts (none
// of "", "." and "..": plat::SplitMapInput).
bool IsMapPath(const std::string& path);

// The folder tilewright writes the tiles of an input into: the input path
// without its ".kmz" or ".map" extension (letter case ignored). Any other
// path is returned unchanged.
std::string TileFolderOf(const std::string& inputMapPath);

// Tessera's record, in the extension folder, of the tile folder beside a
// ".map" that the running request has tilewright write into: whether the
// request made it or found it there, and its full path. It goes when the
// request ends; one that a killed request left tells the next request
// which tiles (and which folder it made) to take away.
inline constexpr const char* kTileFolderRecord = "TileFolderMade.txt";

// The sub-folder of the extension folder in which a KMZ is tiled: it holds
// the copy of the archive that tilewright unpacks and its tile folder.
inline constexpr const char* kKmzWorkFolder = "KmzWork";

// The map number with a '.' after its third character, or after the whole
// text when it is shorter ("12345" gives "123.45").
std::string DottedMapNumber(const std::string& mapNumber);

// hostFolder + "extensions/Tessera".
std::string ExtensionFolderOf(const std::string& hostFolder);

// The whole conversion, with the extension folder under the folder of the
// running host program. Changes the process's current folder to the
// extension folder, so relative paths are read from there; one conversion
// at a time works there (a second one waits for the first, and one that
// cannot hold the folder answers kNoExtensionFolder). Every input is
// checked before anything is touched; an output folder that the run's
// clean-up would empty (the extension folder itself, the KMZ work folder,
// Map's picture folder) is refused with kCartridgeNotCopied. A KMZ is tiled
// from a copy in the extension folder's work folder, so nothing beside the
// user's map is made, renamed or deleted; a ".map" is tiled beside itself,
// and only the tiles and the index are cleaned from its tile folder again
// (the folder too when the run made it). The extension folder loses only
// what CleanFolder names, and the work folder. The cartridge replaces one
// of its name in the output folder only once it is copied whole. However a
// request ends once it works, one clean-up takes away what it made; a
// request killed half-way leaves its record of a ".map"'s tile folder
// (kTileFolderRecord), by which the next request finishes its clean-up.
int32_t ConvertImageToCartridge(const std::string& inputMapPath, const std::string& outputFolder,
                                const std::string& mapNumber, const std::string& levelLetter);

// The same with the host program's folder given.
int32_t ConvertImageToCartridgeFrom(const std::string& hostFolder, const std::string& inputMapPath,
                                    const std::string& outputFolder, const std::string& mapNumber,
                                    const std::string& levelLetter);

}  // namespace tessera
