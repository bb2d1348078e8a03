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
  place.corners = {{nw, c.nw.lat}, {*ne, c.ne.lat}, {*se, c.se.lat}, {sw, c.sw.lat}};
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

std::optional<AffineFit> FitAffine(const PixelPoint* pixels, const GeoPoint* points, int count) {
  if (count < 3) return std::nullopt;
  // Centred on the means, the two coordinates of the plane are each fitted
  // on the pixels by one 2 x 2 system.
  double mx = 0, my = 0, mX = 0, mY = 0;
  for (int i = 0; i < count; ++i) mx += pixels[i].x, my += pixels[i].y, mX += points[i].lon, mY += points[i].lat;
  mx /= count, my /= count, mX /= count, mY /= count;
  double sxx = 0, sxy = 0, syy = 0, sxX = 0, syX = 0, sxY = 0, syY = 0;
  for (int i = 0; i < count; ++i) {
    const double x = pixels[i].x - mx, y = pixels[i].y - my, X = points[i].lon - mX, Y = points[i].lat - mY;
    sxx += x * x, sxy += x * y, syy += y * y;
    sxX += x * X, syX += y * X, sxY += x * Y, syY += y * Y;
  }
  const double d = sxx * syy - sxy * sxy;
  if (!(d > 1e-9 * sxx * syy) || !std::isfinite(d)) return std::nullopt;  // pixels on one line
  AffineFit fit;
  Affine& a = fit.affine;
  a.ax = (sxX * syy - syX * sxy) / d, a.ay = (syX * sxx - sxX * sxy) / d;
  a.bx = (sxY * syy - syY * sxy) / d, a.by = (syY * sxx - sxY * sxy) / d;
  a.x0 = mX - a.ax * mx - a.ay * my, a.y0 = mY - a.bx * mx - a.by * my;
  const double det = a.ax * a.by - a.ay * a.bx;
  if (!(std::fabs(det) > 0) || !std::isfinite(det)) return std::nullopt;
  for (int i = 0; i < count; ++i) {
    // The pair's miss in the plane, taken back into pixels.
    const GeoPoint at = a.At(pixels[i]);
    const double rX = points[i].lon - at.lon, rY = points[i].lat - at.lat;
    const double px = (a.by * rX - a.ay * rY) / det, py = (a.ax * rY - a.bx * rX) / det;
    const double miss = std::hypot(px, py);
    if (!(miss <= fit.worstPixels)) fit.worstPixels = miss;
  }
  return fit;
}

std::optional<DegreeSteps> StepsOf(const Affine& a) {
  // A step of one degree east crosses |M^-1 (1, 0)| pixels, where M holds
  // the degrees a pixel moves across and down; likewise northward.
  const double det = std::fabs(a.ax * a.by - a.ay * a.bx);
  const double lon = det / std::hypot(a.bx, a.by), lat = det / std::hypot(a.ax, a.ay);
  if (!(lon > 0) || !(lat > 0) || !std::isfinite(lon) || !std::isfinite(lat)) return std::nullopt;
  return DegreeSteps{lon, lat};
}
