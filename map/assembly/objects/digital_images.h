// Pictures and sounds that chart objects name: each picture is prepared by
// the palette tool Hueforge.exe into the folder ".\DI" of the working
// folder, with its palettes for JPEG pictures, and entered in the picture
// list. The list keeps where the bytes are and how many: the pictures
// section reads them from the files as it writes them, so that a run never
// holds the pictures of all its tiles.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

inline constexpr uint8_t kImagePng = 1;
inline constexpr uint8_t kImageJpegWithPalettes = 2;
inline constexpr uint8_t kImageJpegWithoutPalettes = 3;
inline constexpr uint8_t kImageWl = 4;
inline constexpr uint8_t kImageMp3 = 5;
inline constexpr uint8_t kImageUnknown = 0xFF;

// One entry of the picture list.
struct DigitalImage {
  uint8_t kind = kImageUnknown;
  std::string name;            // the name under which the file is stored
  // The stored bytes: handed over in memory, or the first `size` bytes of
  // `file` (the prepared picture in ".\DI", or the sound file).
  std::vector<uint8_t> bytes;
  std::string file;
  uint64_t size = 0;
  // The 768- and 48-byte palettes lie beside the prepared picture in ".\DI"
  // (PalettePaths).
  bool palettes = false;
};

// Palettes of a JPEG picture: 256 colours and 16 colours, 3 bytes each.
inline constexpr size_t kPalette256Bytes = 768;
inline constexpr size_t kPalette16Bytes = 48;

// How the object dispatcher hands a file over.
struct DigitalImageSource {
  bool prepared = false;        // already prepared: moved (PNG) or copied (JPEG), no palette tool
  bool noPalettes = false;      // first palette-less mark
  bool noJpegPalettes = false;  // second palette-less mark
  const std::vector<uint8_t>* bytes = nullptr;  // the file's bytes in memory: nothing is prepared
};

// The kind told by the lower-cased name: ".jpg", ".png", ".mp3", ".wl"
// anywhere in it, tested in that order.
uint8_t DigitalImageKind(const std::string& fileName);
// The name of a JPEG tile in ".\DI": the level's letter and the grid column
// and row of the tile's centre, with the source's extension. False when the
// name is not a tile name, its cell is not in the grid or the level has no
// grid.
bool JpegImageName(const std::string& fileName, std::string& name);
// The command line of the palette tool: mode 0 (PNG) with source and
// destination, mode 1 (JPEG) with the two palette paths as well.
std::string PaletteToolCommand(const std::string& source, const std::string& destination,
                               const std::string& palette256 = "", const std::string& palette16 = "");
// Sets the entry's kind and fills it.
void AddDigitalImages(DigitalImage& entry, const std::string& fileName, const DigitalImageSource& source = {});

// The 256- and 16-colour palette files of a prepared JPEG picture: its name
// in ".\DI" without the extension, plus ".pal" and "_16c.pal".
std::pair<std::string, std::string> PalettePaths(const std::string& preparedFile);

// --- Reading the bytes back for the pictures section --------------------
// A file that no longer holds what the entry recorded ends the run: the
// record's length and the references to the records after it were made
// from it.

// The two palettes, 768 then 48 bytes, read from their files.
std::vector<uint8_t> ReadPicturePalettes(const DigitalImage& image);
// Hands the picture's bytes to write a piece at a time.
void CopyPictureBytes(const DigitalImage& image, const std::function<void(const uint8_t*, size_t)>& write);

// --- The record a picture is written in --------------------------------
// The conversion gives each reference (attribute 633) the offset at which
// the picture's record will start, so the layout is fixed here, where the
// references are made; the pictures section writes it.

// The bytes one picture record takes in the pictures section: its u32
// length, the kind byte, the name, the two palettes when it carries them,
// and the data.
uint64_t PictureRecordSize(const DigitalImage& image);
// True when the record carries the 768- and 48-byte palettes: a kind-2
// picture prepared with both. A kind-2 picture without them is written as
// kind 3.
bool PictureCarriesPalettes(const DigitalImage& image);
// The section offset of the record after one at previousOffset (the first
// record's offset is 271: the header field holds the section start less
// 271). An offset past 32 bits ends the run.
uint32_t NextPictureOffset(uint32_t previousOffset, const DigitalImage& previous);
