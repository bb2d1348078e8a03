// The ground a picture covers, from its four corners as a ".map"
// calibration or a KML quad gives them: longitudes from -180 to 180, so a
// picture across the date line has corners on both sides of it.
#pragma once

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

// The longitude of a point that lies east of a west one: a value written
// west of it lies across the date line, 360 degrees further east.
double EastOf(double west, double east);

// The box around the four corners of a picture that may lie across the date
// line. The picture's east side lies east of its west side: the south-west
// corner is taken within 180 degrees of the north-west one, and an east
// corner written west of the west corner of its edge (north-east of
// north-west, south-east of south-west) lies across the date line, 360
// degrees further east.
GeoBox CornersBox(const PictureCorners& c);

// Whether the picture stands north up: its west corners share a longitude,
// its east corners too, its north corners a latitude and its south corners
// too, the north side north of the south side (within a millionth of a
// degree, about 0.1 m, well below a pixel of any level).
bool NorthUp(const PictureCorners& c);
