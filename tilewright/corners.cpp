#include "corners.h"

#include <algorithm>
#include <cmath>

namespace {

// Corners that agree this closely (about 0.1 m) are one line to the cutter.
constexpr double kSameLine = 1e-6;

bool Same(double a, double b) { return std::fabs(a - b) <= kSameLine; }

}  // namespace

bool OnEarth(const GeoPoint& p) { return p.lat >= -90 && p.lat <= 90 && p.lon >= -180 && p.lon <= 180; }

std::optional<double> EastOf(double west, double east) {
  double span = east - west;
  if (span < -180) span += 360;  // across the date line
  if (span < 0) return std::nullopt;
  return west + span;
}

std::optional<PicturePlace> PlacePicture(const PictureCorners& c) {
  if (!OnEarth(c.nw) || !OnEarth(c.ne) || !OnEarth(c.se) || !OnEarth(c.sw)) return std::nullopt;
  // The west side: the south-west corner beside the north-west one. A shift
  // across the date line moves the south edge's east corner with it.
  const double nw = c.nw.lon;
  double shift = 0;
  if (c.sw.lon - nw > 180) shift = -360;
  else if (nw - c.sw.lon > 180) shift = 360;
  const double sw = c.sw.lon + shift;
  const std::optional<double> ne = EastOf(nw, c.ne.lon), se = EastOf(sw, c.se.lon + shift);
  if (!ne || !se) return std::nullopt;
  PicturePlace place;
  place.box.west = std::min(nw, sw);
  place.box.east = std::max(*ne, *se);
  place.box.north = std::max({c.nw.lat, c.ne.lat, c.se.lat, c.sw.lat});
  place.box.south = std::min({c.nw.lat, c.ne.lat, c.se.lat, c.sw.lat});
  // Corners that cross each other can make a box wider than the earth.
  if (!(place.box.east - place.box.west <= 360)) return std::nullopt;
  place.northUp = Same(nw, sw) && Same(*ne, *se) && Same(c.nw.lat, c.ne.lat) && Same(c.sw.lat, c.se.lat) &&
                  c.nw.lat > c.sw.lat;
  return place;
}
