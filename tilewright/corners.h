// The ground a picture covers, from its four corners as a ".map"
// calibration or a KML quad gives them: longitudes from -180 to 180, so a
// picture across the date line has corners on both sides of it. One rule
// places the corners for both readers and the east edge of a ".map".
#pragma once
#include <optional>

struct GeoPoint {
  double lon = 0, lat = 0;
};

// The corners of a picture, named by the picture's own sides.
struct PictureCorners {
  GeoPoint nw, ne, se, sw;
};

// A box of decimal degrees; east may lie above 180 (and west below -180)
// for a picture across the date line, as KML writes such a box.
struct GeoBox {
  double north = 0, south = 0, east = 0, west = 0;
};

// Whether a point is a place on the earth: finite, its latitude within
// +-90 and its longitude within +-180 degrees.
bool OnEarth(const GeoPoint& p);

// The longitude of the east end of an edge whose west end lies at west.
// An east end written west of the west end by more than half the earth
// lies across the date line, 360 degrees further east (179.5 to -179.5 is
// one degree); one written west of it by less cannot be the east end (a
// mirrored picture): none. An east end written east of the west end is
// taken as it stands, however far (-100 to 100 is 200 degrees).
std::optional<double> EastOf(double west, double east);

// Where a picture lies.
struct PicturePlace {
  GeoBox box;              // the box around its corners
  bool northUp;            // it stands north up within a millionth of a degree
  PictureCorners corners;  // as placed: longitudes continuous across the date line
};

// Places a picture by its corners: the south-west corner is taken within
// 180 degrees of the north-west one (a picture whose west side crosses the
// date line), the south-east moving with it; each east corner lies east of
// the west corner of its edge (EastOf). The picture stands north up when
// its west corners share a longitude, its east corners too, its north
// corners a latitude and its south corners too, the north side north of
// the south side (within a millionth of a degree, about 0.1 m, well below a
// pixel of any level). None when a corner is no place on the earth, an
// edge is mirrored, or the box would be wider than the earth.
std::optional<PicturePlace> PlacePicture(const PictureCorners& c);

// A point of a picture in its pixels: x across from its left edge, y down
// from its top edge (0, 0 is the upper-left corner of the upper-left
// pixel, as GDAL counts them).
struct PixelPoint {
  double x = 0, y = 0;
};

// A placement of a picture in a plane: a pixel (x, y) lies at
// (x0 + ax x + ay y, y0 + bx x + by y).
struct Affine {
  double x0 = 0, ax = 0, ay = 0, y0 = 0, bx = 0, by = 0;
  // The plane's point of a pixel.
  GeoPoint At(const PixelPoint& p) const { return {x0 + ax * p.x + ay * p.y, y0 + bx * p.x + by * p.y}; }
};

// The placement that fits pairs of pixels and their points in a plane best
// (least squares, as GDAL fits ground control points at order 1), and how
// far the pair it misses most lies off it, in pixels of the picture.
struct AffineFit {
  Affine affine;
  double worstPixels = 0;
};

// None when the pixels do not span the picture (all on one line) or the
// points do not span the plane.
std::optional<AffineFit> FitAffine(const PixelPoint* pixels, const GeoPoint* points, int count);

// The resolution of a picture placed in degrees (the plane's x longitude,
// y latitude) along each of the two axes: the step of longitude, and the
// step of latitude, that moves one pixel through the picture. A picture
// that stands north up keeps its own pixel sizes, a turned one the steps
// that keep its detail along both axes. None for a placement that makes
// no steps (a picture of no extent).
struct DegreeSteps {
  double lon = 0, lat = 0;
};
std::optional<DegreeSteps> StepsOf(const Affine& placement);
