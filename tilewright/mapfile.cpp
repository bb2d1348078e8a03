#include "mapfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "corners.h"
#include "kml.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/paths.h"

using plat::ReadNumber;
using plat::ReadWholeNumber;
using plat::Trim;

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::string Field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? Trim(f[i]) : ""; }

bool Contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

}  // namespace

int ReadMAP_data(const std::string& mapPath, std::string& image, double& N, double& S, double& W,
                 double& E) {
  std::string projection;
  FILE* f = plat::Fopen(mapPath, "r");
  if (f) {
    std::string line;
    for (int number = 1; ReadTextLine(f, line); ++number) {
      if (number == 3) {
        image = line;
        for (char& c : image)
          if (c == '/') c = '\\';
      }
      if (line.rfind("Map Projection", 0) == 0) {
        std::string rest = line.size() > 15 ? line.substr(15) : "";
        projection = rest.substr(0, rest.find(','));
      } else if (line.rfind("MMPLL,1", 0) == 0) {
        // These corners only count the tiles to expect: one that is no
        // number counts as 0 (the corner lines 50-53 decide whether the
        // picture can be placed).
        auto v = Fields(line.size() > 8 ? line.substr(8) : "");
        W = ReadNumber(Field(v, 0)).value_or(0);
        N = ReadNumber(Field(v, 1)).value_or(0);
      } else if (line.rfind("MMPLL,3", 0) == 0) {
        auto v = Fields(line.size() > 8 ? line.substr(8) : "");
        E = ReadNumber(Field(v, 0)).value_or(0);
        S = ReadNumber(Field(v, 1)).value_or(0);
        // The east edge as the corners of a picture place it: written west
        // of the west one, across the date line.
        E = EastOf(W, E).value_or(E);
        break;
      }
    }
    std::fclose(f);
  }
  if (Contains(projection, "Mercator") || Contains(projection, "Geographic") ||
      Contains(projection, "Lambert Conformal Conic") || Contains(projection, "Latitude/Longitude"))
    return 1;
  return 2;
}

namespace {

// The lines of the calibration's four pairs: "MMPXY,<n>,<x>,<y>" on lines
// 46 to 49, "MMPLL,<n>,<longitude>,<latitude>" on lines 50 to 53.
constexpr int kFirstPixelLine = 46, kFirstCornerLine = 50;

// A pair's line: its key and number, and its two values when both are
// numbers.
bool PairLine(const std::vector<std::string>& v, const char* key, int n, std::optional<double>& a,
              std::optional<double>& b) {
  if (Field(v, 0) != key || ReadWholeNumber(Field(v, 1)) != n) return false;
  a = ReadNumber(Field(v, 2));
  b = ReadNumber(Field(v, 3));
  return true;
}

}  // namespace

int GetMapData_fromExtension(const std::string& mapFile, std::string& projection, std::string& nwLat,
                             std::string& nwLon, std::string& seLat, std::string& seLon,
                             std::string& swLat, std::string& swLon, std::string& neLat,
                             std::string& neLon, MapData& details) {
  details = MapData();
  projection.clear();
  FILE* f = plat::Fopen(mapFile, "r");
  if (!f) {
    details.fault = "the calibration " + mapFile + " cannot be read: nothing is tiled";
    return 0;
  }
  // The four pairs as the lines hold them; the first fault found is told.
  bool pixelLines[4] = {}, cornerLines[4] = {};
  std::string fault;
  GeoPoint ground[4];
  std::string* texts[4][2] = {{&nwLon, &nwLat}, {&neLon, &neLat}, {&seLon, &seLat}, {&swLon, &swLat}};
  // One of Mercator's projections whose parameters tilewright cannot read.
  bool unreadable = false;
  std::string line;
  for (int number = 1; ReadTextLine(f, line); ++number) {
    auto v = Fields(line);
    switch (number) {
      case 9:
        if (Contains(line, "UTM")) projection = "utm";
        else if (Contains(line, "Lambert Conformal Conic")) projection = "lcc";
        else if (Contains(line, "Transverse Mercator")) projection = "tmerc";
        else if (Field(v, 1) == "Mercator") projection = "merc";
        else unreadable = Contains(line, "Mercator");
        break;
      case 10:
        if (projection == "utm")
          for (size_t i = 0; i + 1 < v.size(); ++i)
            if (Contains(v[i], "grid")) {
              details.zoneval = Field(v, i + 1);
              break;
            }
        break;
      case 40:
        if (projection == "lcc") {
          details.lat_0 = Field(v, 1);
          details.lon_0 = Field(v, 2);
          details.lat_1 = Field(v, 6);
          details.lat_2 = Field(v, 7);
        } else if (projection == "tmerc") {
          details.lat_0 = Field(v, 1);
          details.lon_0 = Field(v, 2);
          details.k = Field(v, 3);
          details.x_0 = Field(v, 4);
          details.y_0 = Field(v, 5);
        }
        break;
      default:
        if (number >= kFirstPixelLine && number < kFirstPixelLine + 4) {
          const int n = number - kFirstPixelLine;
          std::optional<double> x, y;
          pixelLines[n] = PairLine(v, "MMPXY", n + 1, x, y);
          if (pixelLines[n] && (!x || !y) && fault.empty())
            fault = "line " + std::to_string(number) + " of " + mapFile + " gives a pixel that is no number";
          details.pixels[n] = {x.value_or(0), y.value_or(0)};
        } else if (number >= kFirstCornerLine && number < kFirstCornerLine + 4) {
          const int n = number - kFirstCornerLine;
          std::optional<double> lon, lat;
          cornerLines[n] = PairLine(v, "MMPLL", n + 1, lon, lat);
          *texts[n][0] = Field(v, 2);
          *texts[n][1] = Field(v, 3);
          // A corner that is no place on the earth (not a number, infinite,
          // past a pole or the date line): nothing can place the picture
          // with it.
          if (cornerLines[n] && (!lon || !lat || !OnEarth({*lon, *lat})) && fault.empty())
            fault = "line " + std::to_string(number) + " of " + mapFile + " gives a corner that is no place on the earth";
          ground[n] = {lon.value_or(0), lat.value_or(0)};
        }
        break;
    }
  }
  std::fclose(f);
  // A Transverse Mercator is placed by its origin, scale and false easting
  // and northing; without them it cannot be, nor can another of Mercator's
  // projections (cut as a rectangle of latitudes and longitudes, its rows
  // would lie kilometres off).
  if (projection == "tmerc")
    for (const std::string* p : {&details.lat_0, &details.lon_0, &details.k, &details.x_0, &details.y_0})
      unreadable = unreadable || !ReadNumber(*p);
  if (unreadable) return 3;
  // The picture is placed by its four corners: a calibration by points only
  // (no corner lines where they stand) places none.
  if (!std::all_of(cornerLines, cornerLines + 4, [](bool b) { return b; }))
    fault = "lines 50 to 53 of " + mapFile + " are not its four corners (MMPLL,1 to MMPLL,4): tilewright places a "
            "picture by the four corners of its map";
  else if (!std::all_of(pixelLines, pixelLines + 4, [](bool b) { return b; }))
    fault = "lines 46 to 49 of " + mapFile + " are not the pixels of its four corners (MMPXY,1 to MMPXY,4)";
  if (fault.empty()) {
    // The picture as it covers the ground: one whose east corners are
    // written west of its west corners lies across the date line, its east
    // edge above 180 degrees (as a KML box across it is written), and is not
    // stretched round the earth between its extreme longitudes. A mirrored
    // picture, or one whose corners cross, is no place.
    const std::optional<PicturePlace> place = PlacePicture({ground[0], ground[1], ground[2], ground[3]});
    if (place) details.place = *place;
    else fault = "the corners of " + mapFile + " place no picture on the earth (mirrored, crossed, or round it more than once)";
  }
  if (!fault.empty()) {
    details.fault = fault + ": nothing is tiled";
    return 0;
  }
  details.maxlat = details.place.box.north;
  details.minlat = details.place.box.south;
  details.maxlon = details.place.box.east;
  details.minlon = details.place.box.west;
  if (details.zoneval.empty()) {
    // The zone of the westernmost corner; one at 180 degrees east lies at
    // the east end of the last zone.
    int zone = std::min(static_cast<int>(details.minlon + 180) / 6 + 1, 60);
    details.zoneval = std::to_string(zone);
  }
  return projection.empty() ? 2 : 1;
}

std::string FindMapImage(const std::string& mapPath, const std::string& imageName, const std::string& copyFolder,
                         std::vector<std::string>* lookedFor) {
  if (lookedFor) lookedFor->clear();
  if (imageName.empty()) return "";
  size_t sep = plat::LastSeparator(mapPath);
  std::string folder = sep == std::string::npos ? "." : mapPath.substr(0, sep);
  // The name's bytes first; then, for a name with bytes past ASCII, the
  // name as a Windows program wrote it in a Cyrillic or a Western code
  // page, while the picture beside it has the name in UTF-8.
  std::vector<std::string> readings = {imageName};
  if (std::any_of(imageName.begin(), imageName.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    for (const std::string& reading : {plat::Cp1251ToUtf8(imageName), plat::Utf16ToUtf8(plat::AnsiToUtf16(imageName))})
      if (std::find(readings.begin(), readings.end(), reading) == readings.end()) readings.push_back(reading);
  std::string image;
  for (const std::string& name : readings) {
    // A full path is taken as it stands: a Windows one ("C:\\Maps\\a.jpg")
    // or, here, one from the root ("/home/u/a.jpg"); any other is relative
    // to the ".map"'s folder. The bare name beside the ".map" comes next.
    bool absolute = (name.find('\\') != std::string::npos && name.find(':') != std::string::npos) ||
                    (!name.empty() && name[0] == '/');
    const size_t b = plat::LastSeparator(name);
    for (const std::string& candidate :
         {absolute ? name : folder + "/" + name, folder + "/" + (b == std::string::npos ? name : name.substr(b + 1))}) {
      if (lookedFor && std::find(lookedFor->begin(), lookedFor->end(), candidate) == lookedFor->end())
        lookedFor->push_back(candidate);
      if (plat::FileExists(candidate)) {
        image = candidate;
        break;
      }
    }
    if (!image.empty()) break;
  }
  if (image.empty()) return "";

  // Points inside the base name (before its last four characters) become
  // "_" in a copy, made in the run's own folder: beside the image it would
  // replace a picture of the user's of that name, and stay.
  size_t base = plat::LastSeparator(image);
  base = base == std::string::npos ? 0 : base + 1;
  std::string name = image.substr(base);
  if (name.size() > 4) {
    std::string stem = name.substr(0, name.size() - 4);
    if (stem.find('.') != std::string::npos) {
      for (char& c : stem)
        if (c == '.') c = '_';
      std::string copy = copyFolder + "/" + stem + name.substr(name.size() - 4);
      if (!plat::CopyFile(image, copy)) return "";
      image = copy;
    }
  }
  return image;
}
