#include "tilenames.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "state.h"
#include "tilegrid/tile_grid.h"

void CalcFromDecDegToDegMinSec(double value, double& degrees, double& minutes, double& seconds,
                               double& totalSeconds) {
  degrees = std::trunc(value);
  double a = std::fabs(value);
  double fraction = a - std::floor(a);
  double m = fraction * 60;
  minutes = std::floor(m);
  seconds = (m - minutes) * 60;
  totalSeconds = std::fabs(degrees) * 3600 + minutes * 60 + seconds;
  if (value < 0) totalSeconds = -totalSeconds;
}

std::string Degree2DEGMIN(double lat, double lon) {
  // The name carries the south-west corner, so the latitude goes down one
  // cell; the hemisphere letters follow that lowered value (see
  // TileFileName).
  return TileFileNameAt(lat - CellDegrees(), lon);
}

bool Name2LatLon(const std::string& name, double& south, double& west, double& north, double& east) {
  TileNameParts parts;
  if (!ReadTileFileName(name, parts)) return false;
  south = parts.South();
  west = parts.West();
  north = south + CellDegrees();
  // Beyond 60 degrees the cell is twice as wide as high.
  const int cell = RasterCellSeconds(CellLevel());
  east = west + (cell > 0 ? RowWidthFactor(parts.SouthSeconds(), cell) : 1) * CellDegrees();
  return true;
}

void CalcXRezolution(double MinLat, double MaxLat, double NumOfPointY_PNG, double& NumOfPointX_PNG) {
  NumOfPointX_PNG =
      std::fabs(std::cos(((MaxLat - MinLat) * 0.5 + MinLat) * 3.141592653589793 / 180)) * NumOfPointY_PNG;
}
