#include "mapfile.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "corners.h"
#include "kml.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/paths.h"

using plat::ReadNumber;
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

int GetMapData_fromExtension(const std::string& mapFile, std::string& projection, std::string& nwLat,
                             std::string& nwLon, std::string& seLat, std::string& seLon,
                             std::string& swLat, std::string& swLon, std::string& neLat,
                             std::string& neLon, MapData& details) {
  details = MapData();
  projection.clear();
  FILE* f = plat::Fopen(mapFile, "r");
  if (!f) return 0;
  // A corner that is no place on the earth (not a number, infinite, past a
  // pole or the date line) fails the reading: nothing downstream can place
  // the image with it.
  bool placeable = true;
  PictureCorners corners;
  int cornersRead = 0;
  auto widen = [&](const std::string& lon, const std::string& lat, GeoPoint& corner) {
    const std::optional<double> lo = ReadNumber(lon), la = ReadNumber(lat);
    if (!lo || !la || !OnEarth({*lo, *la})) {
      placeable = false;
      return;
    }
    if (*la > details.maxlat) details.maxlat = *la;
    if (*la < details.minlat) details.minlat = *la;
    if (*lo > details.maxlon) details.maxlon = *lo;
    if (*lo < details.minlon) details.minlon = *lo;
    corner = {*lo, *la};
    ++cornersRead;
  };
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
      case 46:
        details.minpixellon = Field(v, 2);
        details.minpixellat = Field(v, 3);
        break;
      case 48:
        details.maxpixellon = Field(v, 2);
        details.maxpixellat = Field(v, 3);
        break;
      case 50: nwLon = Field(v, 2); nwLat = Field(v, 3); widen(nwLon, nwLat, corners.nw); break;
      case 51: neLon = Field(v, 2); neLat = Field(v, 3); widen(neLon, neLat, corners.ne); break;
      case 52: seLon = Field(v, 2); seLat = Field(v, 3); widen(seLon, seLat, corners.se); break;
      case 53: swLon = Field(v, 2); swLat = Field(v, 3); widen(swLon, swLat, corners.sw); break;
      default: break;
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
  if (!placeable) return 0;
  if (details.maxlat == -90 || details.minlat == 90 || details.maxlon == -180 || details.minlon == 180) return 0;
  if (cornersRead == 4) {
    // The picture as it covers the ground: one whose east corners are
    // written west of its west corners lies across the date line, its east
    // edge above 180 degrees (as a KML box across it is written), and is not
    // stretched round the earth between its extreme longitudes. A mirrored
    // picture, or one whose corners cross, is no place.
    const std::optional<PicturePlace> place = PlacePicture(corners);
    if (!place) return 0;
    details.maxlat = place->box.north;
    details.minlat = place->box.south;
    details.maxlon = place->box.east;
    details.minlon = place->box.west;
  }
  if (details.zoneval.empty()) {
    int zone = static_cast<int>(details.minlon + 180) / 6 + 1;
    details.zoneval = std::to_string(zone);
  }
  return projection.empty() ? 2 : 1;
}

std::string FindMapImage(const std::string& mapPath, const std::string& imageName, const std::string& copyFolder) {
  size_t sep = plat::LastSeparator(mapPath);
  std::string folder = sep == std::string::npos ? "." : mapPath.substr(0, sep);
  // A full path is taken as it stands: a Windows one ("C:\\Maps\\a.jpg") or,
  // here, one from the root ("/home/u/a.jpg"); any other is relative to the
  // ".map"'s folder.
  bool absolute = (imageName.find('\\') != std::string::npos && imageName.find(':') != std::string::npos) ||
                  (!imageName.empty() && imageName[0] == '/');
  std::string image = absolute ? imageName : plat::JoinPath(folder, imageName);
  if (!plat::FileExists(image)) {
    size_t b = plat::LastSeparator(imageName);
    image = plat::JoinPath(folder, b == std::string::npos ? imageName : imageName.substr(b + 1));
  }
  if (imageName.empty() || !plat::FileExists(image)) return "";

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
