// The level a tilewright run cuts at, chosen once from its arguments, and
// the count of the tiles a run expects and makes, which the run hands to the
// routines that cut and count.
#pragma once
#include <cstdint>
#include <string>

// The level: the cell size the tile names and the grid are reckoned in. Set
// from the arguments at the start of a run and read by the tile-name
// routines; nothing else of a run is kept here.
struct TilewrightState {
  int32_t CellSize = 0;    // cell edge in minutes for F (1), D (10), B (100); 0 for G
  double CellSizeG = 0.0;  // cell edge in minutes for G (one third); 0 otherwise
};

extern TilewrightState Tw;

void ResetTilewrightState();

// The latitude cell in degrees: CellSizeG / 60 when set, else CellSize / 60.
double CellDegrees();

// The level letter the cell size stands for: 'G', 'F', 'D', 'B', or 0.
char CellLevel();

// The tiles of one run, over all its images: expected (counted ahead from
// each image's bounds), written, merged into, and the value the progress
// file holds from this run.
struct RunTiles {
  int32_t nrtiles = 0;      // tiles expected over the whole run
  int32_t currenttile = 0;  // tiles written so far
  int32_t tilesMerged = 0;  // earlier tiles an image was drawn into
  int32_t progressWritten = -1;
};

// Adds one image's share to tiles.nrtiles: (|(east - west) / cell| + 1) x
// (|(north - south) / cell| + 1), the running sum truncated to an integer.
void AddExpectedTiles(RunTiles& tiles, double north, double south, double east, double west);
