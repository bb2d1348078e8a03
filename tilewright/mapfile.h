// ".map" calibration files: the image name, the projection and the corners,
// read by keys (ReadMAP_data) and by line numbers (GetMapData_fromExtension).
#pragma once
#include <string>

// The projection details and the ground read by GetMapData_fromExtension.
struct MapData {
  std::string zoneval;
  std::string minpixellon, minpixellat, maxpixellon, maxpixellat;
  std::string lat_0, lon_0, lat_1, lat_2;  // Lambert Conformal Conic; lat_0, lon_0 also Transverse Mercator
  std::string k, x_0, y_0;                 // Transverse Mercator: scale, false easting and northing
  // The box of decimal degrees the picture covers, from its corner lines.
  double maxlat = -90, minlat = 90, maxlon = -180, minlon = 180;
};

// Image name (line 3), projection, and the corners of "MMPLL,1" (west,
// north) and "MMPLL,3" (east, south). Returns 1, or 2 when the projection
// is not supported.
int ReadMAP_data(const std::string& mapPath, std::string& image, double& N, double& S, double& W,
                 double& E);

// Projection and the corners as texts, and into details the projection's
// parameters and the box of the four corner lines. The projection line (9) decides:
// "UTM" gives "utm", "Lambert Conformal Conic" "lcc", "Transverse Mercator"
// "tmerc" (its origin, scale and false easting and northing from line 40),
// the name "Mercator" itself "merc"; any other name none. Returns 0
// failure, 1 a reprojection is needed, 2 none is needed, 3 the projection
// is one of Mercator's whose parameters cannot be read (a Transverse
// Mercator without its five numbers on line 40, another Mercator's).
int GetMapData_fromExtension(const std::string& mapFile, std::string& projection, std::string& nwLat,
                             std::string& nwLon, std::string& seLat, std::string& seLon,
                             std::string& swLat, std::string& swLon, std::string& neLat,
                             std::string& neLon, MapData& details);

// The image a ".map" file names, looked up beside the ".map" file when the
// name as given does not exist; an image name with inner points is copied
// into copyFolder (the run's own) under its name with "_" in their place,
// and the copy is used. Empty when no image is found or it cannot be copied.
std::string FindMapImage(const std::string& mapPath, const std::string& imageName, const std::string& copyFolder);
