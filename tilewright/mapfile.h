// ".map" calibration files: the image name, the projection and the corners,
// read by keys (ReadMAP_data) and by line numbers (GetMapData_fromExtension).
#pragma once
#include <string>
#include <vector>

#include "corners.h"

// The projection details and the ground read by GetMapData_fromExtension.
struct MapData {
  std::string zoneval;
  std::string lat_0, lon_0, lat_1, lat_2;  // Lambert Conformal Conic; lat_0, lon_0 also Transverse Mercator
  std::string k, x_0, y_0;                 // Transverse Mercator: scale, false easting and northing
  // The four corners of the map's neat line, "MMPXY,<n>" on lines 46 to 49
  // in the picture's pixels and "MMPLL,<n>" on lines 50 to 53 on the
  // ground, n from 1 to 4: north-west, north-east, south-east, south-west.
  // The pixels of a picture with a collar lie inside it; those of a sheet
  // scanned turned are turned with it.
  PixelPoint pixels[4];
  PicturePlace place;  // the ground corners as placed, and their box
  // The box of decimal degrees the picture covers, from its corner lines.
  double maxlat = -90, minlat = 90, maxlon = -180, minlon = 180;
  // Why the calibration cannot place a picture, when the reading fails:
  // a sentence for the user.
  std::string fault;
};

// Image name (line 3), projection, and the corners of "MMPLL,1" (west,
// north) and "MMPLL,3" (east, south). Returns 1, or 2 when the projection
// is not supported.
int ReadMAP_data(const std::string& mapPath, std::string& image, double& N, double& S, double& W,
                 double& E);

// Projection and the corners as texts, and into details the projection's
// parameters, the four corners in pixels and on the ground and the box of
// the ground corners. Lines 46 to 49 must be "MMPXY,1" to "MMPXY,4" and
// lines 50 to 53 "MMPLL,1" to "MMPLL,4", each of two numbers, the ground
// corners places on the earth that a picture can have; otherwise the
// reading fails (0) with details.fault saying why. The projection line (9) decides:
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
// name as given does not exist: by the name's bytes, then by the name read
// as Windows-1251 and as Windows-1252 (the code pages Windows programs
// write it in) in UTF-8, the names of this system. An image name with
// inner points is copied into copyFolder (the run's own) under its name
// with "_" in their place, and the copy is used. Empty when no image is
// found (lookedFor, when given, then holds the paths looked for, in order)
// or it cannot be copied.
std::string FindMapImage(const std::string& mapPath, const std::string& imageName, const std::string& copyFolder,
                         std::vector<std::string>* lookedFor = nullptr);
