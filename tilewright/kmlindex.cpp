#include "kmlindex.h"

#include <cstdio>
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
  // Written whole or not at all: a failed write leaves no half index.
  return plat::WriteFileWhole(path, plat::TextModeBytes(w.text)) ? 1 : 0;
}
