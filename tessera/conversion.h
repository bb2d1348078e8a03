// Tessera's conversion of one raster map (".kmz" or ".map") into a raster
// cartridge: tilewright cuts the tiles, Map assembles them, and the finished
// cartridge is copied into the folder the caller names.
#pragma once
#include <cstdint>
#include <string>

namespace tessera {

// The outcome of one conversion. Any other value is tilewright's own exit
// code (0, 2, 3, 4, 5, 6, 8, ...) passed up unchanged.
enum ConversionStatus : int32_t {
  kConversionDone = 1,
  kConversionDoneRotated = 7,      // a rotated overlay was tiled unrotated
  kNoExtensionFolder = -1,
  kTilewrightNotStarted = -2,
  kCartridgeNotCopied = -3,
  kMapNotStarted = -4,
};

// Deletes every file directly in the folder whose name contains none of
// ".exe", ".dic" and ".dll" (case-sensitive), leaving sub-folders alone.
// Returns the number of files deleted; 0 when the folder cannot be listed
// or a deletion fails (the deletion stops there). A folder that is a link
// is not entered, and a file that is a link is removed as a link.
int CleanFolder(const std::string& folder);

// The folder tilewright writes the tiles of an input into: the input path
// without its ".kmz" or ".map" extension (letter case ignored). Any other
// path is returned unchanged.
std::string TileFolderOf(const std::string& inputMapPath);

// The map number with a '.' after its third character, or after the whole
// text when it is shorter ("12345" gives "123.45").
std::string DottedMapNumber(const std::string& mapNumber);

// hostFolder + "extensions/Tessera".
std::string ExtensionFolderOf(const std::string& hostFolder);

// The whole conversion, with the extension folder under the folder of the
// running host program. Changes the process's current folder to the
// extension folder.
int32_t ConvertImageToCartridge(const std::string& inputMapPath, const std::string& outputFolder,
                                const std::string& mapNumber, const std::string& levelLetter);

// The same with the host program's folder given.
int32_t ConvertImageToCartridgeFrom(const std::string& hostFolder, const std::string& inputMapPath,
                                    const std::string& outputFolder, const std::string& mapNumber,
                                    const std::string& levelLetter);

}  // namespace tessera
