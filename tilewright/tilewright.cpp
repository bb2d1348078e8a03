#include "tilewright.h"

#include "cutter.h"
#include "georef.h"
#include "kml.h"
#include "kmlindex.h"
#include "mapfile.h"
#include "platform/files.h"
#include "platform/map_input.h"
#include "platform/paths.h"
#include "state.h"
#include "kmzarchive.h"

namespace {

std::string Arg(const std::vector<std::string>& args, size_t i) { return i < args.size() ? args[i] : ""; }

// The folder of an href's first component inside the unpack folder, or
// empty when the href names a file directly in it.
std::string FirstFolder(const std::string& href) {
  for (size_t i = 0; i < href.size(); ++i)
    if (plat::IsSeparator(href[i])) return href.substr(0, i);
  return "";
}

// Pixels a run decodes again, at most, for overlays that use a picture an
// earlier overlay of the run has used: about a second of decoding. So the
// work stays in proportion to the pictures an archive holds, not to how
// often its KML names them (a small archive may name one huge picture of
// one colour a thousand times).
constexpr long long kMaxPixelsDecodedAgain = 1LL << 28;

// Plans the cuts of a KMZ's overlays before any is made. An overlay that
// places the picture of the overlay cut just before it at the same bounds is
// not cut again: it would draw the same pixels over the same tiles. Every
// other overlay that uses a picture again decodes it again; false (with a
// word why) when those would decode more than kMaxPixelsDecodedAgain pixels.
bool PlanOverlayCuts(std::vector<kmltile>& table, const std::string& folder) {
  long long again = 0;
  const kmltile* previous = nullptr;  // the overlay cut last
  for (size_t i = 0; i < table.size(); ++i) {
    kmltile& t = table[i];
    if (!t.use) continue;
    if (previous && plat::EqualNoCase(previous->href, t.href) && previous->north == t.north &&
        previous->south == t.south && previous->east == t.east && previous->west == t.west) {
      t.use = 0;
      continue;
    }
    previous = &t;
    bool usedBefore = false;
    for (size_t j = 0; j < i && !usedBefore; ++j) usedBefore = table[j].use && plat::EqualNoCase(table[j].href, t.href);
    int width = 0, height = 0;
    if (usedBefore && CalcImageSize(folder + "/" + plat::ToSlashes(t.href), width, height))
      again += static_cast<long long>(width) * height;
    if (again > kMaxPixelsDecodedAgain) break;  // refused whatever follows
  }
  if (again <= kMaxPixelsDecodedAgain) return true;
  ShowAttention("the overlays that use a picture again would decode it again for " + std::to_string(again) +
                " pixels, more than the limit of " + std::to_string(kMaxPixelsDecodedAgain) +
                " a run decodes again: nothing is tiled");
  return false;
}

int RunKmz(const std::string& input, const std::string& base, std::string& tilesDirectory, bool& rotated) {
  // The archive is read under a ".zip" name and gets its own name back
  // afterwards. A ".zip" of exactly that name already there is left alone.
  const std::string archive = base + ".zip";
  if (!plat::MoveFile(input, archive, /*replaceExisting=*/false)) return 0;
  if (!UnzipFile(archive, base)) {
    // The user's file gets its name back, so that a later run finds it.
    plat::MoveFile(archive, input);
    return 0;
  }
  std::vector<kmltile> table;
  int read = ReadKML_data(base, table);
  plat::MoveFile(archive, input);
  if (read != 1 && read != 7) return read;
  rotated = read == 7;

  for (const kmltile& t : table) AddExpectedTiles(t.north, t.south, t.east, t.west);
  if (!PlanOverlayCuts(table, base)) return 0;

  for (size_t i = 0; i < table.size(); ++i) {
    const kmltile& t = table[i];
    const std::string image = base + "/" + plat::ToSlashes(t.href);
    if (t.use) {
      if (!plat::FileExists(image)) return 2;
      int cut = CutImageInTiles(base, image, t.north, t.south, t.east, t.west, tilesDirectory);
      if (cut != 1) return cut;
    }
    // The image goes once no later overlay needs it.
    bool neededLater = false;
    for (size_t j = i + 1; j < table.size(); ++j)
      if (plat::EqualNoCase(table[j].href, t.href)) neededLater = true;
    if (!neededLater && !plat::IsLink(image)) plat::RemoveFile(image);
    if (i + 1 == table.size()) {
      std::string sub = FirstFolder(t.href);
      if (!sub.empty()) DeleteDirectory(base + "/" + sub);
    }
  }
  return 1;
}

int RunMap(const std::string& input, const std::string& base, std::string& tilesDirectory) {
  std::string imageName;
  double N = 0, S = 0, W = 0, E = 0;
  if (ReadMAP_data(input, imageName, N, S, W, E) == 2) return 6;
  AddExpectedTiles(N, S, E, W);
  std::string image = FindMapImage(input, imageName);
  if (image.empty()) return 2;

  // A UTM or Lambert calibration goes through the GDAL chain into
  // "final.tif"; any other is tiled within its corner lines.
  if (!reproject_image(image, input)) return 8;
  return CutImageInTiles(base, Tw.isreprojected ? Tw.intermfileimage : image, Tw.maxlat, Tw.minlat, Tw.maxlon,
                         Tw.minlon, tilesDirectory);
}

int RunTif(const std::string& input, const std::string& base, std::string& tilesDirectory) {
  if (!reproject_tif(input)) return 8;
  AddExpectedTiles(Tw.maxlat, Tw.minlat, Tw.maxlon, Tw.minlon);
  int cut = CutImageInTiles(base, kFinalTif, Tw.maxlat, Tw.minlat, Tw.maxlon, Tw.minlon, tilesDirectory);
  plat::RemoveFile(kFinalTif);
  plat::RemoveFile(kFinalTfw);
  return cut;
}

}  // namespace

int TilewrightMain(const std::vector<std::string>& args) {
  ResetTilewrightState();
  const std::string input = Arg(args, 0), levelText = Arg(args, 1), flavour = Arg(args, 2);

  // 1. The level.
  if (levelText == "G") Tw.CellSizeG = 1.0 / 3;
  else if (levelText == "F") Tw.CellSize = 1;
  else if (levelText == "D") Tw.CellSize = 10;
  else if (levelText == "B") Tw.CellSize = 100;
  else if (levelText == "DTED") return Convert2GeoTif(input);
  else return 0;

  // 2. The tif flavour.
  if (flavour == "universal_tif") Tw.tiffile = true;
  else if (flavour == "usgs_tif") Tw.usgsfile = true;

  // 3. The input's extension and its tile folder, by the rule Tessera reads
  // them with: a name of ".", ".." or nothing before the extension is
  // refused, as its tile folder would be the map's own folder or the one
  // above it.
  plat::MapInput split;
  if (!plat::SplitMapInput(input, &split)) return 0;
  const std::string& ext = split.extension;
  const std::string& base = split.tileFolder;

  // 4. The mode: the extension decides; the tif flavour only matters for
  // ".tif" input.
  if (ext == "kmz") Tw.kmzfile = true;
  else if (ext == "map") Tw.mapfile = true;
  else if (ext != "tif" || (!Tw.tiffile && !Tw.usgsfile)) return 0;

  // 5. The tile folder, made when missing. One that is a link, or a file in
  // its place, is refused before anything is renamed, unpacked or written.
  if (!plat::TileFolderUsable(base)) return 0;
  if (!plat::FolderExists(base) && !plat::MakeFolder(base)) return 0;
  std::string tilesDirectory = base + "/";

  bool rotated = false;
  int result;
  if (Tw.kmzfile) result = RunKmz(input, base, tilesDirectory, rotated);
  else if (Tw.mapfile) result = RunMap(input, base, tilesDirectory);
  else result = RunTif(input, base, tilesDirectory);
  if (result != 1) return result;

  // A run that cut no tile (no overlay chosen, an image covering no cell
  // whole at G or F) has nothing to index and is no success.
  const bool anyTile = Tw.currenttile > 0 || Tw.tilesMerged > 0;
  int index = anyTile ? CreateTilesKML(tilesDirectory, "") : 0;
  if (Tw.isreprojected) {
    plat::RemoveFile(Tw.intermfileimage);
    plat::RemoveFile(Tw.intermfileimap);
  }
  if (!index) return 0;
  ProgressComplete();
  return rotated ? 7 : 1;
}
