#include "map/assembly/objects/digital_images.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "map/core/run_settings.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "tilegrid/tile_grid.h"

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

// The size of an open file, from the file system; its position stays.
bool OpenFileSize(FILE* f, uint64_t& size) {
  const std::optional<uint64_t> known = plat::SizeOf(f);
  if (known) size = *known;
  return known.has_value();
}

// Opens a prepared file "rb" and takes its size; the bytes are read when the
// pictures section is written.
bool MeasureFile(const std::string& path, uint64_t& size) {
  const plat::UniqueFile f = plat::OpenFile(path, "rb");
  return f && OpenFileSize(f.get(), size);
}

// The folder ".\DI" of the working folder, made empty when the first
// picture is prepared. Whatever stood there before holds another run's
// pictures (a killed run leaves them, named by the grid like this run's): a
// picture the palette tool failed to leave would be taken from there. The
// run's end removes the folder ("rd DI"); a run that ends before (a fatal
// error, a full disk) removes it on its way out.
std::string g_madeDigitalImagesFolder;  // as a full path, for the exit

void RemoveMadeDigitalImagesFolder() {
  if (!g_madeDigitalImagesFolder.empty()) plat::RemoveTree(g_madeDigitalImagesFolder);
}

void MakeDigitalImagesFolder() {
  const std::string working = plat::CurrentFolder();
  if (working.empty()) {
    std::printf("ERROR: can not tell the working folder, where the folder DI of the pictures goes\n");
    FatalExit();
  }
  const std::string folder = working + "/DI";
  if (g_madeDigitalImagesFolder == folder && plat::FolderExists(".\\DI")) return;
  plat::RemoveTree(".\\DI");
  if (plat::KindOf(".\\DI") != plat::EntryKind::kNone || !plat::MakeFolder(".\\DI")) {
    std::printf("ERROR: can not make an empty folder DI for the pictures in %s\n", working.c_str());
    FatalExit();
  }
  static const bool registered = std::atexit(RemoveMadeDigitalImagesFolder) == 0;
  (void)registered;
  g_madeDigitalImagesFolder = folder;
}

// Runs the palette tool on one picture; a tool that cannot start or fails
// (a damaged picture, a full disk) ends the run naming the picture.
void RunPaletteTool(const std::string& command, const std::string& source) {
  const int code = plat::RunShellCommand(command);
  if (code == -1) {
    std::printf("ERROR: can not start %sHueforge.exe\n", Settings.ProgramFolder.c_str());
    FatalExit();
  }
  if (code != 0) {
    std::printf("ERROR: the palette tool Hueforge.exe failed on image file %s (exit code %d): it will not be "
                "added\n",
                source.c_str(), code);
    FatalExit();
  }
}

[[noreturn]] void ImageMissing(const std::string& name) {
  std::printf("Image file %s missing in DI folder: probably not processed by Hueforge. Image will not be added.\n",
              name.c_str());
  FatalExit();
}

// A palette file left by the palette tool; one of another length is not one.
bool PaletteThere(const std::string& path, size_t size) {
  uint64_t found = 0;
  return MeasureFile(path, found) && found == size;
}

// The name says what a picture is; bytes of another format would be stored
// under the wrong kind, and the palette tool could not prepare them.
void CheckPictureFormat(const std::string& fileName, plat::ImageFormat format) {
  if (plat::SniffImage(fileName) == format || !plat::FileExists(fileName)) return;
  std::printf("ERROR: image file %s is not a %s picture, as its name says: it will not be added\n", fileName.c_str(),
              format == plat::ImageFormat::kJpeg ? "JPEG" : "PNG");
  FatalExit();
}

void PrepareJpeg(DigitalImage& entry, const std::string& fileName, const DigitalImageSource& source) {
  std::string name;
  if (!JpegImageName(fileName, name)) {
    std::printf("Image file %s is not a tile of the map level: its name in DI folder cannot be made. Image will not be added.\n",
                fileName.c_str());
    FatalExit();
  }
  CheckPictureFormat(fileName, plat::ImageFormat::kJpeg);
  entry.name = name;
  MakeDigitalImagesFolder();
  const std::string destination = ".\\DI\\" + name;
  const auto [pal256, pal16] = PalettePaths(destination);
  if (source.prepared) plat::CopyFile(fileName, destination, false);
  else RunPaletteTool(PaletteToolCommand(fileName, destination, pal256, pal16), fileName);
  entry.file = destination;
  if (!MeasureFile(destination, entry.size)) ImageMissing(name);
  if (source.noPalettes || source.noJpegPalettes) {
    // Without palettes the entry is stored as a JPEG picture of kind 3.
    entry.kind = kImageJpegWithoutPalettes;
    return;
  }
  if (!PaletteThere(pal256, kPalette256Bytes)) {
    std::printf("Palette at 256 colors of image file %s missing in DI folder: probably not processed by Hueforge. "
                "Palette %s will not be added.\n",
                name.c_str(), BaseName(pal256).c_str());
    FatalExit();
  }
  if (!PaletteThere(pal16, kPalette16Bytes)) {
    std::printf("Palette at 16 colors of image file %s missing in DI folder: probably not processed by Hueforge. "
                "Palette will not be added.\n",
                name.c_str());
    FatalExit();
  }
  entry.palettes = true;
}

void PreparePng(DigitalImage& entry, const std::string& fileName, const DigitalImageSource& source) {
  std::string name = BaseName(fileName);
  CheckPictureFormat(fileName, plat::ImageFormat::kPng);
  entry.name = name;
  MakeDigitalImagesFolder();
  std::string destination = ".\\DI\\" + name;
  if (source.prepared) plat::MoveFile(fileName, destination);
  else RunPaletteTool(PaletteToolCommand(fileName, destination), fileName);
  entry.file = destination;
  if (!MeasureFile(destination, entry.size)) ImageMissing(name);
}

void ReadMp3(DigitalImage& entry, const std::string& fileName) {
  entry.name = BaseName(fileName);
  entry.file = fileName;
  const plat::UniqueFile f = plat::OpenFile(fileName, "rb");
  if (!f || !OpenFileSize(f.get(), entry.size)) ImageMissing(fileName);
  // An ID3 version 1 tag: the last 128 bytes, starting with "TAG".
  if (entry.size >= 128) {
    char tag[3] = {};
    if (fseeko(f.get(), static_cast<off_t>(entry.size - 128), SEEK_SET) != 0 || std::fread(tag, 1, 3, f.get()) != 3)
      ReadFailed(fileName);
    if (tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G') entry.size -= 128;
  }
}

[[noreturn]] void PictureChanged(const DigitalImage& image, const std::string& path) {
  std::printf("ERROR: %s of picture %s changed or went missing before the pictures section was written\n",
              path.c_str(), image.name.c_str());
  FatalExit();
}

// Where the file named by a picture reference is read. The chart loop names
// each tile as the folder search of the tile pattern gives it, without its
// folder: a bare name is the tile folder's file of that name, never a file
// of that name in the working folder (whose name may differ only in letter
// case), and a run whose tile folder no longer holds it ends naming it.
std::string SourcePath(const std::string& fileName) {
  if (plat::LastSeparator(fileName) != std::string::npos) return fileName;
  const size_t sep = plat::LastSeparator(Settings.TilePattern);
  // A pattern without a folder lists the working folder itself.
  const std::string inTileFolder =
      sep == std::string::npos ? fileName : Settings.TilePattern.substr(0, sep + 1) + fileName;
  if (!plat::FileExists(inTileFolder)) {
    std::printf("ERROR: tile %s is missing from its folder: it will not be added\n", inTileFolder.c_str());
    FatalExit();
  }
  return inTileFolder;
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
  TileNameParts corner;
  if (!ReadTileFileName(base, corner)) return false;
  double latitude = corner.South(), longitude = corner.West();
  double m = Settings.CellFactor;
  const char* prefix = nullptr;
  if (Settings.LevelLetter == "G") prefix = "G";
  else if (m == 1.0) prefix = "F";
  else if (m == 10.0) prefix = "D";
  else if (m == 100.0) prefix = "B";
  // A name whose cell lies outside the grid has no grid numbers.
  if (!prefix || m <= 0 || !TileWithinGridBounds(base, m)) return false;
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
  // Each path is quoted by the command-line rules, so that no blank, quote,
  // "<" or ">" in it splits it or turns into a redirection.
  using plat::QuoteArgument;
  std::string command = QuoteArgument(Settings.ProgramFolder + "Hueforge.exe") + " ";
  if (palette256.empty()) return command + "0 " + QuoteArgument(source) + " " + QuoteArgument(destination);
  return command + "1 " + QuoteArgument(source) + " " + QuoteArgument(destination) + " " + QuoteArgument(palette256) +
         " " + QuoteArgument(palette16);
}

void AddDigitalImages(DigitalImage& entry, const std::string& fileName, const DigitalImageSource& source) {
  entry = DigitalImage{};
  entry.kind = DigitalImageKind(fileName);
  if (entry.kind == kImageUnknown || entry.kind == kImageWl) return;
  if (source.bytes) {
    entry.name = BaseName(fileName);
    entry.bytes = *source.bytes;
    entry.size = entry.bytes.size();
    // Bytes in memory come without palettes: a JPEG is stored as kind 3.
    if (source.noPalettes || entry.kind == kImageJpegWithPalettes) entry.kind = kImageJpegWithoutPalettes;
  } else if (entry.kind == kImageJpegWithPalettes) {
    PrepareJpeg(entry, SourcePath(fileName), source);
  } else if (entry.kind == kImagePng) {
    PreparePng(entry, SourcePath(fileName), source);
  } else {
    ReadMp3(entry, SourcePath(fileName));
  }
  if (entry.size >= 524288)
    std::printf("Image %s dimension exceded the maximum enabled capacity...\n", fileName.c_str());
}

namespace {
// A picture record's length field and kind byte.
constexpr uint64_t kPictureRecordHead = 5;
}  // namespace

bool PictureCarriesPalettes(const DigitalImage& image) {
  return image.kind == kImageJpegWithPalettes && image.palettes;
}

uint64_t PictureRecordSize(const DigitalImage& image) {
  return kPictureRecordHead + image.name.size() + (PictureCarriesPalettes(image) ? kPalette256Bytes + kPalette16Bytes : 0) +
         image.size;
}

std::pair<std::string, std::string> PalettePaths(const std::string& preparedFile) {
  const size_t sep = plat::LastSeparator(preparedFile);
  const size_t dot = preparedFile.rfind('.');
  const std::string stem =
      dot == std::string::npos || (sep != std::string::npos && dot < sep) ? preparedFile : preparedFile.substr(0, dot);
  return {stem + ".pal", stem + "_16c.pal"};
}

std::vector<uint8_t> ReadPicturePalettes(const DigitalImage& image) {
  std::vector<uint8_t> both;
  const auto [pal256, pal16] = PalettePaths(image.file);
  for (const auto& [path, size] : {std::pair{pal256, kPalette256Bytes}, std::pair{pal16, kPalette16Bytes}}) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() != size) PictureChanged(image, path);
    both.insert(both.end(), bytes.begin(), bytes.end());
  }
  return both;
}

void CopyPictureBytes(const DigitalImage& image, const std::function<void(const uint8_t*, size_t)>& write) {
  if (image.file.empty()) {
    if (image.bytes.size() != image.size) PictureChanged(image, "the bytes in memory");
    if (!image.bytes.empty()) write(image.bytes.data(), image.bytes.size());
    return;
  }
  plat::UniqueFile f = plat::OpenFile(image.file, "rb");
  uint64_t left = image.size;
  // The file must hold at least the recorded bytes; a prepared picture must
  // hold no more either (a sound may carry its tag behind them).
  uint64_t now = 0;
  if (!f || !OpenFileSize(f.get(), now) || now < left || (image.kind != kImageMp3 && now != left))
    PictureChanged(image, image.file);
  std::vector<uint8_t> piece(std::min<uint64_t>(left, uint64_t{1} << 16));
  while (left > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
    if (std::fread(piece.data(), 1, n, f.get()) != n) PictureChanged(image, image.file);
    write(piece.data(), n);
    left -= n;
  }
}

uint32_t NextPictureOffset(uint32_t previousOffset, const DigitalImage& previous) {
  const uint64_t next = uint64_t{previousOffset} + PictureRecordSize(previous);
  if (next > 0xFFFFFFFFu) {
    std::printf("ERROR: the pictures section would pass 4 GB behind picture %s\n", previous.name.c_str());
    FatalExit();
  }
  return static_cast<uint32_t>(next);
}
