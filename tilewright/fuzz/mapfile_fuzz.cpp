// Fuzz target: the ".map" calibration readers. The bytes are a ".map" file;
// both readers run over it, and what the line-number reader accepts must be
// a place on the earth, what it refuses it says why; the picture it names
// is looked for by its name's bytes and code pages. Then the writer of
// "final.map": its copy must keep every line but the one it rewrote. Built with clang and libFuzzer (see
// ../CMakeLists.txt).
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "georef.h"
#include "mapfile.h"
#include "platform/files.h"
#include "state.h"

namespace {

using fuzzing::Fail;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string folder = fuzzing::Scratch();
  const std::string path = folder + "/chart.map", copy = folder + "/final.map";
  const std::string text(reinterpret_cast<const char*>(data), size);
  plat::WriteFileWhole(path, text, plat::Durability::kUnsynced);
  ResetTilewrightState();
  Tw.CellSize = 1;

  std::string image;
  double n = 0, s = 0, w = 0, e = 0;
  const int projection = ReadMAP_data(path, image, n, s, w, e);
  if (projection != 1 && projection != 2) Fail("mapfile_fuzz", "ReadMAP_data gave " + std::to_string(projection));
  RunTiles tiles;
  AddExpectedTiles(tiles, n, s, e, w);
  if (tiles.nrtiles < 0) Fail("mapfile_fuzz", "negative tile count");

  std::string proj, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat, neLon;
  MapData d;
  const int got = GetMapData_fromExtension(path, proj, nwLat, nwLon, seLat, seLon, swLat, swLon, neLat, neLon, d);
  if (got < 0 || got > 3) Fail("mapfile_fuzz", "GetMapData_fromExtension gave " + std::to_string(got));
  if (got == 1 || got == 2) {
    // Longitudes within one turn of the grid's each way (a picture across
    // the date line runs past 180), never wider than the earth.
    if (!(d.minlat >= -90 && d.maxlat <= 90 && d.minlat <= d.maxlat && d.minlon >= -360 && d.maxlon <= 540 &&
          d.minlon <= d.maxlon && d.maxlon - d.minlon <= 360))
      Fail("mapfile_fuzz", "accepted bounds that are no place");
    if (got == 1 && proj != "utm" && proj != "lcc" && proj != "tmerc" && proj != "merc")
      Fail("mapfile_fuzz", "reprojection asked for " + proj);
    if (d.zoneval.empty()) Fail("mapfile_fuzz", "no zone");
    if (!d.fault.empty()) Fail("mapfile_fuzz", "read with a fault: " + d.fault);
  }
  // A calibration that places no picture says why.
  if (got == 0 && d.fault.empty()) Fail("mapfile_fuzz", "refused without a word");

  // The picture line 3 names, looked for by its bytes and in the Windows
  // code pages: the folder holds no picture (only the ".map" and its copy,
  // which a name may find), and every path looked for is told.
  std::vector<std::string> lookedFor;
  const std::string found = FindMapImage(path, image, folder, &lookedFor);
  if (!found.empty() && !plat::FileExists(found)) Fail("mapfile_fuzz", "found a picture that is not there");
  if (found.empty() && !image.empty() && lookedFor.empty()) Fail("mapfile_fuzz", "looked for nothing");

  // The copy for the reprojected image: the first "(UTM)", else "Lambert",
  // overwritten in place within its line.
  if (!setMapfile(path, copy)) Fail("mapfile_fuzz", "setMapfile failed");
  std::string written;
  if (!plat::ReadFileBytes(copy, &written)) Fail("mapfile_fuzz", "no copy");
  if (written.size() != text.size()) Fail("mapfile_fuzz", "the copy has another length");
  size_t at = text.find("(UTM)");
  if (at == std::string::npos) at = text.find("Lambert");
  const auto before = Lines(text), after = Lines(written);
  if (before.size() != after.size()) Fail("mapfile_fuzz", "the copy has other lines");
  size_t changedLine = at == std::string::npos ? before.size() : Lines(text.substr(0, at)).size() - 1;
  for (size_t i = 0; i < before.size(); ++i)
    if (i != changedLine && before[i] != after[i]) Fail("mapfile_fuzz", "the copy changed line " + std::to_string(i + 1));
  return 0;
}
