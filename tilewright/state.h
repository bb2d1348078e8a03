// The run-wide state of one tilewright run: the level's cell size, the mode
// flags, the bounds of the image and the tile counters. Reset at the start of
// every run.
#pragma once
#include <cstdint>
#include <string>

struct TilewrightState {
  int32_t CellSize = 0;    // cell edge in minutes for F (1), D (10), B (100); 0 for G
  double CellSizeG = 0.0;  // cell edge in minutes for G (one third); 0 otherwise
  bool kmzfile = false;
  bool mapfile = false;
  bool tiffile = false;
  bool usgsfile = false;
  bool isreprojected = false;
  std::string intermfileimage;
  std::string intermfileimap;
  double maxlat = 0, minlat = 0, maxlon = 0, minlon = 0;
  int32_t nrtiles = 0;      // tiles expected over the whole run
  int32_t currenttile = 0;  // tiles written so far
  int32_t USGS_pixel_y = 0; // fixed tile height for "usgs_tif" input at level F
  int32_t progressWritten = -1;  // the value "percentage_KMZ.txt" holds from this run
  int32_t tilesMerged = 0;  // earlier tiles an image was drawn into
  // The run's own folder, where its working files go (the unpacked archive,
  // the GDAL exchange files, a copy of the image); empty: the current folder.
  std::string workFolder;
};

extern TilewrightState Tw;

void ResetTilewrightState();

// The latitude cell in degrees: CellSizeG / 60 when set, else CellSize / 60.
double CellDegrees();

// The level letter the cell size stands for: 'G', 'F', 'D', 'B', or 0.
char CellLevel();

// Adds one image's share to nrtiles: (|(east - west) / cell| + 1) x
// (|(north - south) / cell| + 1), the running sum truncated to an integer.
void AddExpectedTiles(double north, double south, double east, double west);
