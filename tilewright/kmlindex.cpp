#include "kmlindex.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "tilenames.h"

namespace {

std::string Degrees(const char* tag, double v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "<%s>%f</%s>\n", tag, v, tag);
  return buf;
}

}  // namespace

int CreateTilesKML(const std::string& TilesDirectory, const std::string& ImageName) {
  // Only names of the tile form are listed: another JPEG left in the folder
  // has no cell to place. A folder that cannot be listed gets no index: one
  // written from part of its tiles, or none, would be taken for the map.
  const auto listed = plat::ListNames(plat::JoinPath(TilesDirectory, "*.jpg"));
  if (!listed) return 0;
  std::vector<std::string> tiles;
  for (const std::string& name : *listed)
    if (IsTileFileName(name)) tiles.push_back(name);

  // The index replaces an earlier one whole, never through a link; a FIFO,
  // a folder or a device of its name is no index and is not replaced
  // (plat::WriteFileWhole refuses them).
  const std::string path = plat::JoinPath(TilesDirectory, "doc.KML");
  struct Text {
    std::string text;
    void Put(const std::string& piece) { text += piece; }
  } w;
  w.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  w.Put("<kml xmlns=\"http://www.opengis.net/kml/2.2\" xmlns:gx=\"http://www.google.com/kml/ext/2.2\" "
        "xmlns:kml=\"http://www.opengis.net/kml/2.2\" xmlns:atom=\"http://www.w3.org/2005/Atom\">\n");
  w.Put("<Folder>\n");

  double north = -90, south = 90, east = -180, west = 180;
  w.Put("<IMGList>\n");
  for (const std::string& name : tiles) {
    w.Put("<IMGName>" + name + "</IMGName>\n");
    double s, wv, n, e;
    Name2LatLon(name, s, wv, n, e);
    if (n > north) north = n;
    if (s < south) south = s;
    if (e > east) east = e;
    if (wv < west) west = wv;
  }
  w.Put("</IMGList>\n");
  w.Put("<BoundsBox>\n");
  w.Put(Degrees("north", north));
  w.Put(Degrees("south", south));
  w.Put(Degrees("east", east));
  w.Put(Degrees("west", west));
  w.Put("</BoundsBox>\n");

  for (const std::string& name : tiles) {
    double s, wv, n, e;
    Name2LatLon(name, s, wv, n, e);
    w.Put("<GroundOverlay id=\"pippo\">\n");
    w.Put("<name>Untitled Image Overlaypippo</name>\n");
    w.Put("<Icon>\n<href>" + name.substr(0, name.size() - 4) + ".jpg</href>\n</Icon>\n");
    w.Put("<LatLonBox>\n");
    w.Put(Degrees("north", n));
    w.Put(Degrees("south", s));
    w.Put(Degrees("east", e));
    w.Put(Degrees("west", wv));
    w.Put("</LatLonBox>\n");
    w.Put("</GroundOverlay>\n");
  }
  w.Put("</Folder>\n");
  w.Put("</kml>\n");
  // The tiles the index names reach the disk before it does, in one sync
  // of their file system (tiles are written unsynced, a sync each would
  // cost more than the tiling): after a power cut the index names whole
  // tiles, or the earlier index stays. A write-back of a tile that failed
  // fails the index too. Written whole or not at all: a failed write leaves
  // no half index.
  if (!plat::SyncFileSystemOf(TilesDirectory)) return 0;
  return plat::WriteFileWhole(path, plat::TextModeBytes(w.text)) ? 1 : 0;
}

namespace {

// The text between "<tag>" and "</tag>" within [from, to) of the text, or
// nothing.
bool Element(const std::string& text, size_t from, size_t to, const std::string& tag, std::string* value) {
  const std::string open = "<" + tag + ">", close = "</" + tag + ">";
  const size_t start = text.find(open, from);
  if (start == std::string::npos || start >= to) return false;
  const size_t end = text.find(close, start);
  if (end == std::string::npos || end > to) return false;
  *value = text.substr(start + open.size(), end - start - open.size());
  return true;
}

// The level whose cell is `height` degrees high, to the six decimals the
// index writes; 0 for none.
char LevelOfCellHeight(double height) {
  const struct {
    char level;
    double cell;
  } levels[] = {{'G', 1.0 / 180}, {'F', 1.0 / 60}, {'D', 1.0 / 6}, {'B', 5.0 / 3}};
  for (const auto& l : levels)
    if (std::fabs(height - l.cell) < l.cell / 1000) return l.level;
  return 0;
}

}  // namespace

char LevelOfIndexedTiles(const std::string& tileFolder) {
  const std::string path = plat::JoinPath(tileFolder, "doc.KML");
  // Only a regular file is an index (reading a FIFO would block the run).
  if (plat::KindOf(path) != plat::EntryKind::kFile) return 0;
  std::string text;
  if (!plat::ReadFileBytes(path, &text)) return '?';
  char found = 0;
  // Each tile's GroundOverlay, as CreateTilesKML writes it: its href (the
  // tile's name with ".jpg") and its box.
  for (size_t at = text.find("<GroundOverlay"); at != std::string::npos; at = text.find("<GroundOverlay", at + 1)) {
    size_t end = text.find("</GroundOverlay>", at);
    if (end == std::string::npos) end = text.size();
    std::string href, north, south;
    if (!Element(text, at, end, "href", &href) || href.size() < 4) continue;
    const std::string tile = href.substr(0, href.size() - 4) + ".JPG";
    if (!IsTileFileName(tile) || !plat::FileExists(plat::JoinPath(tileFolder, tile))) continue;
    char level = 0;
    if (Element(text, at, end, "north", &north) && Element(text, at, end, "south", &south))
      level = LevelOfCellHeight(std::strtod(north.c_str(), nullptr) - std::strtod(south.c_str(), nullptr));
    if (level == 0 || (found != 0 && level != found)) return '?';
    found = level;
  }
  return found;
}
