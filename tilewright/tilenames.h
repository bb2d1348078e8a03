// Tile names: "%c%02d%02d%02d_%c%03d%02d%02d.JPG", the south-west corner of
// the tile's cell in degrees, minutes and seconds (seconds a multiple of 10).
#pragma once
#include <string>

// The tile form itself (IsTileFileName, TileFileName) is the one Map and
// Tessera read.
#include "tilegrid/tile_grid.h"

// Degrees (truncated toward zero, signed), minutes and seconds of a decimal
// value, and its total seconds (negative for a negative value).
void CalcFromDecDegToDegMinSec(double value, double& degrees, double& minutes, double& seconds,
                               double& totalSeconds);

// The name of the tile whose cell has this north-west corner (the latitude
// is lowered by one cell for the name).
std::string Degree2DEGMIN(double lat, double lon);

// The cell a tile name stands for, in decimal degrees: south and west from
// the name, north one cell further, east one cell further or two where the
// cell lies beyond 60 degrees. False for a name that is not of the tile form
// (nothing is set then).
bool Name2LatLon(const std::string& name, double& south, double& west, double& north, double& east);

// Width in pixels of a tile between two latitudes whose height is
// NumOfPointY_PNG pixels: |cos(mid latitude)| x height.
void CalcXRezolution(double MinLat, double MaxLat, double NumOfPointY_PNG, double& NumOfPointX_PNG);
