// Fuzz target: the KML ground-overlay reader. The first byte picks the
// level, the rest is the KML, read beside two small images its hrefs may
// name (and a file that is no image). A table that comes back must hold overlays that can be placed and
// tiled. Then the index writer: tiles named from the input's bytes are
// indexed in a doc.KML, which the reader must read back as one overlay per
// tile with the tile's cell. Built with clang and libFuzzer (see
// ../CMakeLists.txt).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "kml.h"
#include "kmlindex.h"
#include "platform/files.h"
#include "platform/image.h"
#include "state.h"
#include "tilegrid/tilewright_exit.h"
#include "tilenames.h"

namespace {

using fuzzing::Fail;

std::string SmallJpeg() {
  plat::Bitmap b;
  plat::NewBitmap(8, 30, 120, 60, 200, &b);
  std::string bytes;
  plat::EncodeJpeg(b, 75, &bytes);
  return bytes;
}

void SetLevel(uint8_t pick) {
  ResetTilewrightState();
  switch (pick % 4) {
    case 0: Tw.CellSizeG = 1.0 / 3; break;
    case 1: Tw.CellSize = 1; break;
    case 2: Tw.CellSize = 10; break;
    default: Tw.CellSize = 100; break;
  }
}

void ReadOverlays(const uint8_t* data, size_t size, const std::string& folder, const std::string& jpeg) {
  plat::RemoveTree(folder);
  plat::MakeFolder(folder);
  plat::MakeFolder(folder + "/files");
  for (const char* name : {"a.jpg", "files/map.jpg", "files/my map.jpg"})
    plat::WriteFileWhole(folder + "/" + name, jpeg, plat::Durability::kUnsynced);
  plat::WriteFileWhole(folder + "/notes.jpg", "no picture", plat::Durability::kUnsynced);
  plat::WriteFileWhole(folder + "/doc.kml", std::string(reinterpret_cast<const char*>(data), size),
                       plat::Durability::kUnsynced);
  std::vector<kmltile> table;
  const int result = ReadKML_data(folder, table);
  if (result != kExitFailed && result != kExitDone && result != kExitImageMissing && result != kExitImageUnreadable &&
      result != kExitOnlineImage && result != kExitDoneRotated)
    Fail("kml_fuzz", "result " + std::to_string(result));
  if (result != kExitDone && result != kExitDoneRotated) return;
  if (table.empty()) Fail("kml_fuzz", "success without overlays");
  if (table[0].count != static_cast<int32_t>(table.size())) Fail("kml_fuzz", "count is not the table's size");
  int used = 0;
  for (const kmltile& t : table) {
    if (!(t.north > t.south) || !(t.east > t.west)) Fail("kml_fuzz", "overlay that cannot be placed");
    if (!HrefStaysInside(t.href) || t.href.size() > kMaxHref) Fail("kml_fuzz", "href out of the folder: " + t.href);
    used += t.use;
  }
  if (used == 0) Fail("kml_fuzz", "no overlay chosen");
  if (plat::FileExists(folder + "/doc.kml")) Fail("kml_fuzz", "the KML was not deleted");
}

// Tiles at cells picked from the bytes, indexed and read back.
void IndexRoundTrip(const uint8_t* data, size_t size, const std::string& folder, const std::string& jpeg) {
  plat::RemoveTree(folder);
  plat::MakeFolder(folder);
  const double cell = CellDegrees();
  std::map<std::string, std::pair<double, double>> cells;  // name -> south, west
  for (size_t i = 0; i + 4 <= size && cells.size() < 8; i += 4) {
    const int row = (data[i] << 8 | data[i + 1]) % static_cast<int>(170 / cell) - static_cast<int>(85 / cell);
    const int col = (data[i + 2] << 8 | data[i + 3]) % static_cast<int>(350 / cell) - static_cast<int>(175 / cell);
    const std::string name = Degree2DEGMIN((row + 1) * cell, col * cell);
    double s, w, n, e;
    if (!Name2LatLon(name, s, w, n, e)) Fail("kml_fuzz", "a written name does not read back: " + name);
    cells[name] = {s, w};
    plat::WriteFileWhole(folder + "/" + name, jpeg, plat::Durability::kUnsynced);
  }
  if (cells.empty()) return;
  if (!CreateTilesKML(folder + "/", "")) Fail("kml_fuzz", "index not written");
  std::vector<kmltile> table;
  const int result = ReadKML_data(folder, table);
  if (result != kExitDone) Fail("kml_fuzz", "own index read back with " + std::to_string(result));
  if (table.size() != cells.size()) Fail("kml_fuzz", "own index read back with another number of overlays");
  for (const kmltile& t : table) {
    std::string name = t.href.substr(0, t.href.size() - 4) + ".JPG";
    auto found = cells.find(name);
    if (found == cells.end()) Fail("kml_fuzz", "own index names an unknown tile: " + t.href);
    // The index writes six decimals. A cell wholly north of 60 N or south of
    // 60 S is twice as wide as high.
    const double south = found->second.first;
    const double width = south > 60 - 1e-9 || south + cell < -60 + 1e-9 ? 2 * cell : cell;
    if (std::fabs(t.south - south) > 1e-6 || std::fabs(t.west - found->second.second) > 1e-6 ||
        std::fabs(t.north - t.south - cell) > 2e-6 || std::fabs(t.east - t.west - width) > 2e-6)
      Fail("kml_fuzz", "own index places " + name + " elsewhere");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string jpeg = SmallJpeg();
  if (size < 1) return 0;
  SetLevel(data[0]);
  const std::string folder = fuzzing::Scratch() + "/kml";
  ReadOverlays(data + 1, size - 1, folder, jpeg);
  IndexRoundTrip(data + 1, size - 1, folder, jpeg);
  return 0;
}
