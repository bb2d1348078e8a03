#include "map/assembly/objects/digital_images.h"

#include <cstdio>

#include "map/core/run_settings.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/core/fatal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string BaseName(const std::string& path) {
  size_t sep = plat::LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The command line keeps each path in double quotes, so that a blank in a
// folder name does not split it.
std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

bool ReadWhole(const std::string& path, std::vector<uint8_t>& out) {
  std::string bytes;
  if (!plat::ReadFileBytes(path, &bytes)) return false;
  out.assign(bytes.begin(), bytes.end());
  return true;
}

[[noreturn]] void ImageMissing(const std::string& name) {
  std::printf("Image file %s missing in DI folder: probably not processed by Hueforge. Image will not be added.\n",
              name.c_str());
  FatalExit();
}

// A palette file left by the palette tool; one of another length is not one.
bool ReadPalette(const std::string& path, size_t size, std::vector<uint8_t>& out) {
  return ReadWhole(path, out) && out.size() == size;
}

void PrepareJpeg(DigitalImage& entry, const std::string& fileName, const DigitalImageSource& source) {
  std::string name;
  if (!JpegImageName(fileName, name)) {
    std::printf("Image file %s is not a tile of the map level: its name in DI folder cannot be made. Image will not be added.\n",
                fileName.c_str());
    FatalExit();
  }
  entry.name = name;
  plat::MakeFolder(".\\DI");
  std::string destination = ".\\DI\\" + name;
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string pal256 = ".\\DI\\" + stem + ".pal", pal16 = ".\\DI\\" + stem + "_16c.pal";
  if (source.prepared) plat::CopyFile(fileName, destination, false);
  else plat::RunShellCommand(PaletteToolCommand(fileName, destination, pal256, pal16));
  if (!ReadWhole(destination, entry.data)) ImageMissing(name);
  if (source.noPalettes || source.noJpegPalettes) {
    // Without palettes the entry is stored as a JPEG picture of kind 3.
    entry.kind = kImageJpegWithoutPalettes;
    return;
  }
  if (!ReadPalette(pal256, kPalette256Bytes, entry.palette256)) {
    std::printf("Palette at 256 colors of image file %s missing in DI folder: probably not processed by Hueforge. "
                "Palette %s will not be added.\n",
                name.c_str(), (stem + ".pal").c_str());
    FatalExit();
  }
  if (!ReadPalette(pal16, kPalette16Bytes, entry.palette16)) {
    std::printf("Palette at 16 colors of image file %s missing in DI folder: probably not processed by Hueforge. "
                "Palette will not be added.\n",
                name.c_str());
    FatalExit();
  }
}

void PreparePng(DigitalImage& entry, const std::string& fileName, const DigitalImageSource& source) {
  std::string name = BaseName(fileName);
  entry.name = name;
  plat::MakeFolder(".\\DI");
  std::string destination = ".\\DI\\" + name;
  if (source.prepared) plat::MoveFile(fileName, destination);
  else plat::RunShellCommand(PaletteToolCommand(fileName, destination));
  if (!ReadWhole(destination, entry.data)) ImageMissing(name);
}

void ReadMp3(DigitalImage& entry, const std::string& fileName) {
  entry.name = BaseName(fileName);
  if (!ReadWhole(fileName, entry.data)) ImageMissing(fileName);
  // An ID3 version 1 tag: the last 128 bytes, starting with "TAG".
  size_t n = entry.data.size();
  if (n >= 128 && entry.data[n - 128] == 'T' && entry.data[n - 127] == 'A' && entry.data[n - 126] == 'G')
    entry.data.resize(n - 128);
}

// Where the file named by a picture reference is read. The chart loop names
// each tile as the folder search of the tile pattern gives it, without its
// folder; a bare name that the working folder does not hold is read from
// the tile folder.
std::string SourcePath(const std::string& fileName) {
  if (plat::FileExists(fileName) || plat::LastSeparator(fileName) != std::string::npos) return fileName;
  const size_t sep = plat::LastSeparator(Settings.TilePattern);
  if (sep == std::string::npos) return fileName;
  const std::string inTileFolder = Settings.TilePattern.substr(0, sep + 1) + fileName;
  return plat::FileExists(inTileFolder) ? inTileFolder : fileName;
}

}  // namespace

uint8_t DigitalImageKind(const std::string& fileName) {
  std::string lower = Lower(fileName);
  if (lower.find(".jpg") != std::string::npos) return kImageJpegWithPalettes;
  if (lower.find(".png") != std::string::npos) return kImagePng;
  if (lower.find(".mp3") != std::string::npos) return kImageMp3;
  if (lower.find(".wl") != std::string::npos) return kImageWl;
  return kImageUnknown;
}

bool JpegImageName(const std::string& fileName, std::string& name) {
  std::string base = BaseName(fileName);
  double latitude = 0, longitude = 0;
  if (!ParseCellName(base, latitude, longitude)) return false;
  double m = Settings.CellFactor;
  const char* prefix = nullptr;
  if (Settings.LevelLetter == "G") prefix = "G";
  else if (m == 1.0) prefix = "F";
  else if (m == 10.0) prefix = "D";
  else if (m == 100.0) prefix = "B";
  // A name whose cell lies outside the grid has no grid numbers.
  if (!prefix || m <= 0 || !TileCellInGrid(base, m)) return false;
  latitude += m / 120.0;
  longitude += m / 120.0;
  double columns = static_cast<int64_t>(21600 / m), rows = static_cast<int64_t>(9600 / m);
  int64_t column = 1 + static_cast<int64_t>(columns * (longitude + 180) / 360);
  int64_t row = 1 + static_cast<int64_t>(rows * (latitude + 80) / 160);
  size_t dot = base.rfind('.');
  char text[64];
  std::snprintf(text, sizeof text, "%s__%lld_%lld", prefix, static_cast<long long>(column),
                static_cast<long long>(row));
  name = text + (dot == std::string::npos ? std::string() : base.substr(dot));
  return true;
}

std::string PaletteToolCommand(const std::string& source, const std::string& destination,
                               const std::string& palette256, const std::string& palette16) {
  std::string command = Quoted(Settings.ProgramFolder + "Hueforge.exe") + " ";
  if (palette256.empty()) return command + "0 " + Quoted(source) + " " + Quoted(destination);
  return command + "1 " + Quoted(source) + " " + Quoted(destination) + " " + Quoted(palette256) + " " +
         Quoted(palette16);
}

void AddDigitalImages(DigitalImage& entry, const std::string& fileName, const DigitalImageSource& source) {
  entry = DigitalImage{};
  entry.kind = DigitalImageKind(fileName);
  if (entry.kind == kImageUnknown || entry.kind == kImageWl) return;
  if (source.bytes) {
    entry.name = BaseName(fileName);
    entry.data = *source.bytes;
    // Bytes in memory come without palettes: a JPEG is stored as kind 3.
    if (source.noPalettes || entry.kind == kImageJpegWithPalettes) entry.kind = kImageJpegWithoutPalettes;
  } else if (entry.kind == kImageJpegWithPalettes) {
    PrepareJpeg(entry, SourcePath(fileName), source);
  } else if (entry.kind == kImagePng) {
    PreparePng(entry, SourcePath(fileName), source);
  } else {
    ReadMp3(entry, SourcePath(fileName));
  }
  if (entry.data.size() >= 524288)
    std::printf("Image %s dimension exceded the maximum enabled capacity...\n", fileName.c_str());
}

namespace {
// A picture record's length field and kind byte.
constexpr uint64_t kPictureRecordHead = 5;
}  // namespace

bool PictureCarriesPalettes(const DigitalImage& image) {
  return image.kind == kImageJpegWithPalettes && image.palette256.size() == kPalette256Bytes &&
         image.palette16.size() == kPalette16Bytes;
}

uint64_t PictureRecordSize(const DigitalImage& image) {
  return kPictureRecordHead + image.name.size() + (PictureCarriesPalettes(image) ? kPalette256Bytes + kPalette16Bytes : 0) +
         image.data.size();
}

uint32_t NextPictureOffset(uint32_t previousOffset, const DigitalImage& previous) {
  const uint64_t next = uint64_t{previousOffset} + PictureRecordSize(previous);
  if (next > 0xFFFFFFFFu) {
    std::printf("ERROR: the pictures section would pass 4 GB behind picture %s\n", previous.name.c_str());
    FatalExit();
  }
  return static_cast<uint32_t>(next);
}
