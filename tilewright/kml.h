// The ground overlays of a KMZ's KML, read by an XML parser.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxOverlays = 1000;
constexpr size_t kMaxHref = 500;

struct kmltile {
  double north = 0, south = 0, east = 0, west = 0;
  std::string href;  // relative to the unpacked folder, escapes decoded, "/" turned into "\"
  int32_t count = 0; // number of entries, kept in the first entry only
  uint8_t use = 1;   // 1: tile this overlay
  uint8_t level = 0; // low 8 bits of the drawOrder
  int32_t drawOrder = 0;
};

// Reads the ground overlays of the last "*.kml" in KMLPath into table and
// chooses the overlays to tile. Returns 1 ok, 7 ok and an overlay is rotated,
// 5 an href is online, 2 an overlay's picture is not in the folder, 3 it is
// no picture that can be measured, 0 the KML is missing, not well-formed or
// holds no usable overlay (a value that is no number, an href that leads out
// of the folder, bounds that place nothing). The KML file is deleted on
// success.
int ReadKML_data(const std::string& KMLPath, std::vector<kmltile>& table);

// Degrees per pixel of an image placed on the bounds: x = (E - W) / width,
// y = -(N - S) / height. 0 when the file is missing or not an image.
int CalcImageScale(const std::string& image, double N, double S, double E, double W, double& xScale,
                   double& yScale);
int CalcImageSize(const std::string& image, int& width, int& height);

// An href that names a file inside the unpacked folder: no "..", no
// absolute path, no drive.
bool HrefStaysInside(const std::string& href);

// Reads one line of any length, without its line end; false at end of file.
bool ReadTextLine(FILE* f, std::string& line);
