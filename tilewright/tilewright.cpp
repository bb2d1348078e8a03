#include "tilewright.h"

#include "cutter.h"
#include "georef.h"
#include "kml.h"
#include "kmlindex.h"
#include "mapfile.h"
#include "kmzarchive.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/run_folder.h"
#include "state.h"
#include "tilegrid/map_input.h"
#include "tilegrid/tilewright_exit.h"

namespace {

std::string Arg(const std::vector<std::string>& args, size_t i) { return i < args.size() ? args[i] : ""; }

// The run's own folder in the current folder: "tilewright-run-" and the
// characters of the mark that proves this system made it. A run stopped by
// a signal leaves it; the next run removes it.
constexpr const char* kRunFolderPrefix = "tilewright-run-";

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

// One run once its input is checked: the map, its tile folder, the run's
// own folder for its working files, and the tiles it counts.
struct Run {
  const std::string& input;
  const std::string& base;    // the tile folder, without its separator
  const std::string& folder;  // the run's own folder
  RunTiles& tiles;
  std::string tilesDirectory;  // the tile folder with its separator, as the cutter hands it back
};

int RunKmz(Run& run, bool& rotated) {
  // The archive is read under its own name, whatever ends the run, and
  // unpacked into the run's own folder: the KML and the overlay images
  // never reach the tile folder, where a folder of the map's name may hold
  // the user's files of the same names. The folder goes with the run, on
  // every failure too.
  const std::string unpacked = run.folder + "/kmz";
  if (!UnzipFile(run.input, unpacked)) return kExitFailed;
  std::vector<kmltile> table;
  int read = ReadKML_data(unpacked, table);
  if (read != kExitDone && read != kExitDoneRotated) return read;
  rotated = read == kExitDoneRotated;

  for (const kmltile& t : table) AddExpectedTiles(run.tiles, t.north, t.south, t.east, t.west);
  if (!PlanOverlayCuts(table, unpacked)) return kExitFailed;
  // Every picture to cut within the limit of every input's pictures,
  // before the first tile.
  for (const kmltile& t : table) {
    int width = 0, height = 0;
    const std::string image = unpacked + "/" + plat::ToSlashes(t.href);
    if (t.use && CalcImageSize(image, width, height) && !PictureWithinLimit(run.input + ": " + t.href, width, height))
      return kExitImageUnreadable;
  }

  for (size_t i = 0; i < table.size(); ++i) {
    const kmltile& t = table[i];
    const std::string image = unpacked + "/" + plat::ToSlashes(t.href);
    if (t.use) {
      if (!plat::FileExists(image)) return kExitImageMissing;
      int cut = CutImageInTiles(run.base, image, t.north, t.south, t.east, t.west, run.tilesDirectory, run.tiles);
      if (cut != kExitDone) return cut;
    }
    // The image goes once no later overlay needs it, so that the unpacked
    // pictures do not all hold their space until the run ends.
    bool neededLater = false;
    for (size_t j = i + 1; j < table.size(); ++j)
      if (plat::EqualNoCase(table[j].href, t.href)) neededLater = true;
    if (!neededLater && !plat::IsLink(image)) plat::RemoveFile(image);
  }
  return kExitDone;
}

int RunMap(Run& run) {
  std::string imageName;
  double N = 0, S = 0, W = 0, E = 0;
  if (ReadMAP_data(run.input, imageName, N, S, W, E) == 2) return kExitUnsupportedProjection;
  AddExpectedTiles(run.tiles, N, S, E, W);
  std::vector<std::string> lookedFor;
  std::string image = FindMapImage(run.input, imageName, run.folder, &lookedFor);
  if (image.empty()) {
    if (!lookedFor.empty()) {
      std::string names;
      for (const std::string& name : lookedFor) names += (names.empty() ? "" : ", ") + plat::ToSlashes(name);
      ShowAttention("the picture that line 3 of " + run.input + " names is not there (looked for " + names +
                    "): nothing is tiled");
    }
    return kExitImageMissing;
  }

  // A calibration of latitudes and longitudes whose picture stands north up
  // and is its map whole is tiled within its corners; any other (in a
  // projection, turned, with a collar) goes through the GDAL chain into
  // "final.tif", whose transparent pixels are ground the picture does not
  // cover.
  GeorefResult g;
  const int georef = reproject_image(image, run.input, run.folder, g);
  if (georef != kExitDone) return georef;
  CutSettings settings;
  settings.transparentIsUncovered = g.isreprojected;
  return CutImageInTiles(run.base, g.isreprojected ? g.intermfileimage : image, g.maxlat, g.minlat, g.maxlon,
                         g.minlon, run.tilesDirectory, run.tiles, settings);
}

int RunTif(Run& run, bool usgs) {
  GeorefResult g;
  const int georef = reproject_tif(run.input, run.folder, usgs, g);
  if (georef != kExitDone) return georef;
  AddExpectedTiles(run.tiles, g.maxlat, g.minlat, g.maxlon, g.minlon);
  CutSettings settings;
  settings.fixedTileHeightAtF = g.USGS_pixel_y;
  settings.transparentIsUncovered = true;
  return CutImageInTiles(run.base, ExchangePath(run.folder, kFinalTif), g.maxlat, g.minlat, g.maxlon, g.minlon,
                         run.tilesDirectory, run.tiles, settings);
}

// The run once its input is checked, in its own folder: the mode's steps,
// then the index.
int RunMode(Run& run, const std::string& ext, bool usgs) {
  bool rotated = false;
  int result;
  if (ext == "kmz") result = RunKmz(run, rotated);
  else if (ext == "map") result = RunMap(run);
  else result = RunTif(run, usgs);
  if (result != kExitDone) return result;

  // A run that cut no tile (no overlay chosen, an image covering no cell
  // whole at G or F) has nothing to index and is no success.
  const bool anyTile = run.tiles.currenttile > 0 || run.tiles.tilesMerged > 0;
  if (!anyTile || !CreateTilesKML(run.tilesDirectory, "")) return kExitFailed;
  ProgressComplete(run.tiles);
  return rotated ? kExitDoneRotated : kExitDone;
}

}  // namespace

int TilewrightMain(const std::vector<std::string>& args) {
  RunTiles tiles;
  return TilewrightMain(args, tiles);
}

int TilewrightMain(const std::vector<std::string>& args, RunTiles& tiles) {
  ResetTilewrightState();
  tiles = RunTiles();
  const std::string input = Arg(args, 0), levelText = Arg(args, 1), flavour = Arg(args, 2);

  // 1. The level.
  if (levelText == "G") Tw.CellSizeG = 1.0 / 3;
  else if (levelText == "F") Tw.CellSize = 1;
  else if (levelText == "D") Tw.CellSize = 10;
  else if (levelText == "B") Tw.CellSize = 100;
  else if (levelText == "DTED") return Convert2GeoTif(input);
  else return kExitFailed;

  // 2. The tif flavour.
  const bool tiffile = flavour == "universal_tif", usgsfile = flavour == "usgs_tif";

  // 3. The input's extension and its tile folder, by the rule Tessera reads
  // them with: a name of ".", ".." or nothing before the extension is
  // refused, as its tile folder would be the map's own folder or the one
  // above it.
  MapInput split;
  if (!SplitMapInput(input, &split)) return kExitFailed;
  const std::string& ext = split.extension;
  const std::string& base = split.tileFolder;

  // 4. The mode: the extension decides; the tif flavour only matters for
  // ".tif" input.
  if (ext != "kmz" && ext != "map" && (ext != "tif" || (!tiffile && !usgsfile))) return kExitFailed;

  // 5. Only a regular file is read as the map (a FIFO would block the run
  // for ever); and the tile folder, when there is one, must be a folder
  // that is no link: checked before anything is written.
  if (!plat::FileExists(input)) return kExitFailed;
  if (!TileFolderUsable(base)) return kExitFailed;
  // Tiles of another level left in the tile folder would be indexed and
  // assembled with this run's as one map: the run is refused, and the
  // folder stays as it was.
  const char earlier = plat::FolderExists(base) ? LevelOfIndexedTiles(base) : 0;
  if (earlier == '?') {
    ShowAttention("the level of the tiles in " + base +
                  " cannot be told from its doc.KML: they would be mixed with the tiles of level " + levelText +
                  "; nothing is tiled");
    return kExitFailed;
  }
  if (earlier != 0 && earlier != CellLevel()) {
    ShowAttention("the tile folder " + base + " holds tiles cut at level " + std::string(1, earlier) +
                  ", as its doc.KML says: they would be mixed with the tiles of level " + levelText +
                  "; nothing is tiled");
    return kExitFailed;
  }

  // 6. What runs stopped by a signal left goes first, each folder read
  // once: in the working folder their own folders and the side files of the
  // progress file, in the tile folder the side files of tiles and of the
  // index (tiles and the progress file are not synced, so their writers do
  // not look for them each time). Only what carries the mark of this
  // system's names goes; the user's files stay. Then the run's own folder
  // for its working files, in the working folder: it goes as a whole when
  // the run ends, whatever the run ends with.
  plat::Leftovers working;
  working.runFolders.push_back(kRunFolderPrefix);
  working.sideFilesOf.push_back(kProgressFileName);
  plat::RemoveLeftovers(".", working);
  if (plat::FolderExists(base)) {
    plat::Leftovers tileFiles;
    tileFiles.sideFilesOfAnyName = true;
    plat::RemoveLeftovers(base, tileFiles);
  }
  plat::RunFolder work(".", kRunFolderPrefix);
  if (!work.ready()) return kExitFailed;

  // 7. The tile folder, made when missing. A run that ends without tiles
  // and index leaves the tiles it wrote for its caller to clean, but not an
  // empty folder it made.
  const bool tileFolderMade = !plat::FolderExists(base);
  if (tileFolderMade && !plat::MakeFolder(base)) return kExitFailed;
  Run run{input, base, work.path(), tiles, base + "/"};
  // From here the progress file is this run's: it says 100 only once the
  // run is done, and a run that fails leaves the share it reached.
  ProgressStart(tiles);
  const int result = RunMode(run, ext, usgsfile);
  if (result != kExitDone && result != kExitDoneRotated && tileFolderMade) plat::RemoveEmptyFolder(base);
  return result;
}
