#include "conversion.h"

#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "platform/files.h"
#include "tilegrid/map_input.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/run_folder.h"
#include "region.h"

namespace tessera {

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && plat::EqualNoCase(text.substr(text.size() - tail.size()), tail);
}

// The index tilewright writes beside the tiles.
constexpr const char* kTileIndexName = "doc.KML";

bool IsKmzPath(const std::string& path) { return EndsWithNoCase(path, ".kmz"); }

// The level letters a raster cartridge is built at (the `MapLevelLetter`).
bool IsMapLevel(const std::string& level) { return level == "B" || level == "D" || level == "F" || level == "G"; }

// The names directly in a folder, as listed; nothing when the folder is
// there but cannot be listed.
std::optional<std::set<std::string>> EntryNames(const std::string& folder) {
  std::set<std::string> names;
  if (!plat::FolderExists(folder)) return names;
  const auto entries = plat::List(plat::JoinPath(folder, "*"), /*filesOnly=*/false);
  if (!entries) return std::nullopt;
  for (const auto& entry : *entries) names.insert(entry.name);
  return names;
}

bool AllDigits(const std::string& text, size_t from, size_t to) {
  if (from >= to || to > text.size()) return false;
  for (size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Map's folder for the pictures the palette tool prepares, in the extension
// folder (Map removes it at the end of every run).
constexpr const char* kDigitalImagesFolder = "DI";

// Runs a piece of work when the scope it stands in ends, however it ends.
class AtScopeEnd {
 public:
  explicit AtScopeEnd(std::function<void()> work) : work_(std::move(work)) {}
  ~AtScopeEnd() { work_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  std::function<void()> work_;
};

// The record of a ".map" request's tile folder: whether the request made
// it ("made") or found it there ("found"), a line end, and its full path.
std::string TileFolderRecord(bool made, const std::string& folder) {
  const bool full = !folder.empty() && plat::IsSeparator(folder[0]);
  return std::string(made ? "made" : "found") + "\n" + (full ? folder : plat::JoinPath(plat::CurrentFolder(), folder));
}

// Finishes the clean-up of a request that was killed (the host killed while
// tilewright ran), by the record it left: its tiles and index go from the
// tile folder it recorded, and the folder itself when that request made it
// and it is then empty, as the killed request would have done. A folder
// that is no longer there, or a link in its place, is left alone; the
// record goes either way.
void FinishKilledRequest(const std::string& record) {
  std::string text;
  if (plat::ReadRegularFile(record, &text) != plat::ReadResult::kRead) return;
  const size_t end = text.find('\n');
  const std::string how = text.substr(0, end), folder = end == std::string::npos ? "" : text.substr(end + 1);
  if ((how == "made" || how == "found") && !folder.empty() && plat::KindOf(folder) == plat::EntryKind::kFolder)
    CleanTileFolder(folder, /*removeWhenEmpty=*/how == "made");
  plat::RemoveFile(record);
}

}  // namespace

bool IsWorkingFileName(const std::string& name) {
  // The fixed names of Map's and tilewright's working files.
  for (const char* fixed : {"percentage_KMZ.txt", "percentage.txt", "ErrorAssemblingCdg.dbg", "msors.txt",
                            "msorsP.txt", "bound.txt"})
    if (name == fixed) return true;
  // Map's scratch files of one character ("G.tmp", "8.tmp", ...).
  if (name.size() == 5 && name.compare(1, 4, ".tmp") == 0 && (IsLetter(name[0]) || AllDigits(name, 0, 1)))
    return true;
  // The bounding outline of a level ("msorsP_F_U.txt").
  if (name.size() == 14 && name.compare(0, 7, "msorsP_") == 0 && IsLetter(name[7]) && name.compare(8, 6, "_U.txt") == 0)
    return true;
  // The bit pointer files of the indexed attributes, and their sorted copies.
  const std::string bits = "BitPtrFile_";
  if (name.compare(0, bits.size(), bits) == 0) {
    for (const std::string tail : {".txt", ".sorted.txt"})
      if (name.size() > bits.size() + tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
          AllDigits(name, bits.size(), name.size() - tail.size()))
        return true;
  }
  // Tessera's record of the tile folder its request is having made.
  if (name == kTileFolderRecord) return true;
  // The files named by a cartridge's base name (three letters and five
  // digits, EUR12345): Load.exe's tables and royalties, Map's cartridge and
  // its log of a cell with too many chains, and the finished cartridge.
  const size_t dot = name.find('.');
  if (dot == 8 && IsLetter(name[0]) && IsLetter(name[1]) && IsLetter(name[2]) && AllDigits(name, 3, 8)) {
    const std::string ext = name.substr(dot + 1);
    for (const char* own : {"C04", "TCV", "HFX", "16HFX", "HFT", "16HFT", "ROY", "255"})
      if (ext == own) return true;
  }
  return false;
}

int CleanFolder(const std::string& folder) {
  // Only names are judged, so a folder reached through a link is cleaned
  // as the folder it leads to: nothing else of it can go.
  int removed = 0;
  // A folder that cannot be listed has nothing removed from it.
  const auto entries = plat::List(plat::JoinPath(folder, "*"), /*filesOnly=*/true);
  for (const auto& entry : entries.value_or(std::vector<plat::DirEntry>{})) {
    // A side file's tag holds no '.', so the name up to its last '.' is the
    // only target it can be a side file of.
    const std::string& name = entry.name;
    const std::string target = name.substr(0, name.rfind('.'));
    const bool sideOfOurs = IsWorkingFileName(target) && plat::IsSideFileOf(name, target, /*tag=*/"");
    if (!IsWorkingFileName(name) && !sideOfOurs) continue;
    // Listed names hold no separator, so the file is always inside the
    // folder; a link is removed as a link.
    if (plat::RemoveFile(plat::JoinPath(folder, name))) ++removed;
  }
  const std::string pictures = plat::JoinPath(folder, kDigitalImagesFolder);
  if (plat::KindOf(pictures) == plat::EntryKind::kFolder && plat::RemoveTree(pictures)) ++removed;
  return removed;
}

int CleanTileFolder(const std::string& folder, bool removeWhenEmpty) {
  if (plat::IsLink(folder) || !plat::FolderExists(folder)) return 0;
  int deleted = 0;
  const auto entries = plat::List(plat::JoinPath(folder, "*"), /*filesOnly=*/true);
  for (const auto& entry : entries.value_or(std::vector<plat::DirEntry>{})) {
    if (!IsTileFileName(entry.name) && entry.name != kTileIndexName) continue;
    // The listed name exists as written, so exactly that file goes.
    if (plat::RemoveFile(plat::JoinPath(folder, entry.name))) ++deleted;
  }
  if (removeWhenEmpty) plat::RemoveEmptyFolder(folder);
  return deleted;
}

bool IsMapPath(const std::string& path) {
  // tilewright's own reading of the name: a ".kmz" or ".map" with a name in
  // front that is none of "", "." and ".." ("maps/.kmz" would make the
  // folder holding the map its tile folder, "maps/...kmz" the one above).
  MapInput input;
  return SplitMapInput(path, &input) && (input.extension == "kmz" || input.extension == "map");
}

std::string TileFolderOf(const std::string& inputMapPath) {
  MapInput input;
  if (IsMapPath(inputMapPath) && SplitMapInput(inputMapPath, &input)) return input.tileFolder;
  return inputMapPath;
}

std::string DottedMapNumber(const std::string& mapNumber) {
  if (mapNumber.size() <= 3) return mapNumber + ".";
  return mapNumber.substr(0, 3) + "." + mapNumber.substr(3);
}

std::string ExtensionFolderOf(const std::string& hostFolder) {
  return plat::JoinPath(hostFolder, "extensions/Tessera");
}

int32_t ConvertImageToCartridge(const std::string& inputMapPath, const std::string& outputFolder,
                                const std::string& mapNumber, const std::string& levelLetter) {
  return ConvertImageToCartridgeFrom(plat::ProgramFolderPath(), inputMapPath, outputFolder, mapNumber,
                                     levelLetter);
}

int32_t ConvertImageToCartridgeFrom(const std::string& hostFolder, const std::string& inputMapPath,
                                    const std::string& outputFolder, const std::string& mapNumber,
                                    const std::string& levelLetter) {
  const std::string extensionFolder = ExtensionFolderOf(hostFolder);
  // The run makes its work folder, tilewright's run folder and the
  // programs' working files in the extension folder: one the user running
  // the host may not write is no usable extension folder either, and is
  // answered before anything is touched, as a missing one is.
  if (!plat::FolderWritable(extensionFolder)) return kNoExtensionFolder;
  // One run at a time works in the extension folder: a second (another
  // host, another thread) waits here until the first has cleaned up. Two at
  // once would share Map's fixed working files, and each clean-up would take
  // the other's files away. A request that cannot hold the folder does not
  // work in it.
  plat::FolderHold oneRunAtATime(extensionFolder, /*wait=*/true);
  if (!oneRunAtATime.held()) return kNoExtensionFolder;
  // The programs run in the extension folder, so a relative input or output
  // path is taken from there, here too.
  if (!plat::SetCurrentFolder(extensionFolder)) return kNoExtensionFolder;

  // Every input is checked before a file is touched. Only an existing ".kmz"
  // or ".map" file whose name tilewright accepts is converted, at a level a
  // raster cartridge is built at; anything else is refused with
  // tilewright's own answer to bad arguments, 0: a folder would be taken for
  // its own tile folder, a map named "..." would be worked in the folder
  // above, a GeoTIFF or a map that is not there has nothing to tile, and
  // the level "DTED" would have tilewright convert the map into files
  // beside it.
  const bool kmz = IsKmzPath(inputMapPath);
  if (!IsMapPath(inputMapPath) || !plat::FileExists(inputMapPath) || !IsMapLevel(levelLetter)) return kNotAMap;
  // A ".map" is tiled beside itself, so its tile folder must be one the run
  // can work in: a link would carry the tiles (and the clean-up) into a
  // folder elsewhere, where another map's tiles would join this cartridge.
  if (!kmz && !TileFolderUsable(TileFolderOf(inputMapPath))) return kNotAMap;
  // A KMZ is tiled in a work folder of Tessera's own, which goes as a whole
  // first: a map kept inside it would go with it.
  const std::string workFolder = extensionFolder + "/" + kKmzWorkFolder;
  if (kmz && plat::IsInsideFolder(inputMapPath, workFolder)) return kNotAMap;
  // A cartridge with nowhere to go is not built: no output folder, or one
  // the run's clean-up empties (the extension folder itself, "." included,
  // the KMZ work folder, Map's picture folder), where the cartridge would be
  // deleted again as soon as it arrived.
  if (!plat::FolderExists(outputFolder)) return kCartridgeNotCopied;
  if ((plat::IsInsideFolder(outputFolder, extensionFolder) && plat::IsInsideFolder(extensionFolder, outputFolder)) ||
      plat::IsInsideFolder(outputFolder, workFolder) ||
      plat::IsInsideFolder(outputFolder, plat::JoinPath(extensionFolder, kDigitalImagesFolder)))
    return kCartridgeNotCopied;

  // The user's map and its picture may lie in the extension folder, and so
  // may data files of the host's, there before the run or saved there while
  // it runs. Its clean-up removes only what it can name as the system's own:
  // the programs' working files, this run's and those that killed or failed
  // runs left (no other run works here now), with the side files of killed
  // writers of them, and Map's picture folder.
  //
  // A request killed half-way (the host killed while tilewright runs) may
  // have left tiles beside a ".map", in a tile folder it made or found, and
  // its record of that folder: they go first, as the killed request would
  // have taken them away.
  const std::string record = plat::JoinPath(extensionFolder, kTileFolderRecord);
  FinishKilledRequest(record);

  // From here on the request works: however it ends, it takes away what it
  // made (the tiles and the tile folder it made, the work folder), the
  // programs' working files in the extension folder, and its record. A
  // successful request's cartridge is in the output folder by then. (What
  // cleanTiles names it holds by value: it runs after the request's other
  // locals are gone.)
  std::function<void()> cleanTiles = [] {};
  const AtScopeEnd cleanUp([&] {
    cleanTiles();
    CleanFolder(extensionFolder);
    plat::RemoveFile(record);
  });

  // The work folder of an earlier run (a killed one's) goes first, as a
  // whole, whatever this request converts.
  plat::RemoveTree(workFolder);

  // tilewright writes a KMZ's tiles into the folder named as the map, beside
  // it, and the clean-up empties and removes that folder. So that none of
  // this happens beside the user's map, where a folder of that name may hold
  // the user's own files, a KMZ is tiled from a copy in a work folder of
  // Tessera's own, which goes as a whole afterwards. A ".map" names its image
  // relative to itself and is tiled where it is; only the tiles and the
  // index are ever deleted from its tile folder, never the user's files,
  // and the folder itself only when the run made it.
  std::string mapPath = inputMapPath;
  if (kmz) {
    size_t sep = plat::LastSeparator(inputMapPath);
    mapPath = workFolder + "/" + (sep == std::string::npos ? inputMapPath : inputMapPath.substr(sep + 1));
    cleanTiles = [workFolder] { plat::RemoveTree(workFolder); };
    // tilewright's own answer to an archive it cannot read.
    if (!plat::MakeFolder(workFolder) || !plat::CopyFile(inputMapPath, mapPath)) return kNotAMap;
  }
  const std::string tileFolder = TileFolderOf(mapPath);
  if (!kmz) {
    // The tile folder, and whether tilewright is about to make it, are
    // recorded first, so that the next request finishes this one's clean-up
    // if it is killed: without the record a folder it made would stay for
    // ever (a folder there before a request is never removed), and so
    // would its tiles in a folder it found.
    const bool tileFolderMade = !plat::FolderExists(tileFolder);
    plat::WriteFileWhole(record, TileFolderRecord(tileFolderMade, tileFolder), plat::Durability::kUnsynced);
    cleanTiles = [tileFolder, tileFolderMade] { CleanTileFolder(tileFolder, /*removeWhenEmpty=*/tileFolderMade); };
    // Tiles of an earlier run would otherwise be taken for this run's.
    CleanTileFolder(tileFolder, /*removeWhenEmpty=*/false);
  }
  // What the tile folder holds before tilewright runs is not this run's:
  // the region is never read from it.
  const std::optional<std::set<std::string>> before = EntryNames(tileFolder);

  // tilewright and Map are found in the current folder (the extension
  // folder) first, as a program started without a folder of its own. Every
  // value is written by the command-line rules, so that no path or text can
  // split into further arguments. Once tilewright has been waited for, every
  // tile it wrote is there to read: Map follows at once.
  plat::ProcessResult tiling = plat::RunAndWait(
      "tilewright.exe", plat::QuoteArgument(mapPath) + " " + plat::ArgumentText(levelLetter) + " stelmarpro");
  if (!tiling.started) return kTilewrightNotStarted;
  const int32_t tilingCode = tiling.exitCode;
  if (tilingCode != kExitDone && tilingCode != kExitDoneRotated) return tilingCode;

  // A tile folder that cannot be listed, before or now, cannot tell the
  // first tile's name: no cartridge is made under a region read from none.
  std::string region;
  const int found = before ? RegionFromTileNames(tileFolder, &region, *before) : -1;
  if (found < 0) return kCartridgeNotCopied;
  if (found == 0) region = "EU-R";
  const std::string code = region + DottedMapNumber(mapNumber);

  std::string base;
  for (char c : code)
    if (c != '.' && c != '-') base += c;
  const std::string cartridgeName = base + ".TCV", mapOutputName = base + ".C04";
  const std::string cartridge = plat::JoinPath(extensionFolder, cartridgeName);
  const std::string mapOutput = plat::JoinPath(extensionFolder, mapOutputName);
  // A cartridge of an earlier run (a killed one's, left until a clean-up)
  // must not be taken for this run's.
  plat::RemoveFile(cartridge);
  plat::RemoveFile(mapOutput);

  // Nothing would run Map on the tiles later: when it cannot start, they go
  // with the rest.
  plat::ProcessResult assembly =
      plat::RunAndWait("Map.exe", plat::ArgumentText(code) + " " + plat::QuoteArgument(extensionFolder) + " " +
                                      plat::QuoteArgument(tileFolder + "\\*.jpg") + " " +
                                      plat::ArgumentText(levelLetter));
  if (!assembly.started) return kMapNotStarted;
  // A run that ended with an error leaves at most a partial cartridge: it is
  // never handed over as the result.
  if (assembly.exitCode != 0) return kCartridgeNotCopied;

  // Map names its cartridge "<base>.C04"; the finished cartridge is
  // "<base>.TCV". The copy replaces an earlier cartridge in the output folder
  // only once it is whole.
  if (!plat::FileExists(cartridge) && plat::FileExists(mapOutput)) plat::MoveFile(mapOutput, cartridge);
  return plat::CopyFile(cartridge, plat::JoinPath(outputFolder, cartridgeName)) ? tilingCode : kCartridgeNotCopied;
}

}  // namespace tessera
