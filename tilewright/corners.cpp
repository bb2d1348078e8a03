#include "corners.h"

#include <algorithm>
#include <cmath>

namespace {

// Corners that agree this closely (about 0.1 m) are one line to the cutter.
constexpr double kSameLine = 1e-6;

bool Same(double a, double b) { return std::fabs(a - b) <= kSameLine; }

}  // namespace

double EastOf(double west, double east) { return east < west ? east + 360 : east; }

GeoBox CornersBox(const PictureCorners& c) {
  // The west side: the south-west corner beside the north-west one. A shift
  // across the date line moves the south edge's east corner with it.
  const double nw = c.nw.lon;
  double shift = 0;
  if (c.sw.lon - nw > 180) shift = -360;
  else if (nw - c.sw.lon > 180) shift = 360;
  const double sw = c.sw.lon + shift;
  const double ne = EastOf(nw, c.ne.lon), se = EastOf(sw, c.se.lon + shift);
  GeoBox box;
  box.west = std::min(nw, sw);
  box.east = std::max(ne, se);
  box.north = std::max({c.nw.lat, c.ne.lat, c.se.lat, c.sw.lat});
  box.south = std::min({c.nw.lat, c.ne.lat, c.se.lat, c.sw.lat});
  return box;
}

bool NorthUp(const PictureCorners& c) {
  const double ne = EastOf(c.nw.lon, c.ne.lon), se = EastOf(c.sw.lon, c.se.lon);
  return Same(c.nw.lon, c.sw.lon) && Same(ne, se) && Same(c.nw.lat, c.ne.lat) && Same(c.sw.lat, c.se.lat) &&
         c.nw.lat > c.sw.lat;
}
