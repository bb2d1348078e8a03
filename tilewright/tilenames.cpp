#include "tilenames.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/paths.h"
#include "state.h"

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

namespace {

struct Dms {
  int degrees = 0, minutes = 0, seconds = 0;
};

// Degrees, minutes and truncated seconds of |value|, the seconds brought to
// a multiple of ten (0-5 -> 0, 6-15 -> 10, ..., 56-59 -> 60 with carries).
Dms RoundedDms(double value) {
  double a = std::fabs(value);
  if (!(a <= 999)) a = 0;  // NaN or nonsense: keep the conversions defined
  Dms d;
  d.degrees = static_cast<int>(a);
  double m = (a - d.degrees) * 60;
  d.minutes = static_cast<int>(m);
  d.seconds = static_cast<int>((m - d.minutes) * 60);
  d.seconds = (d.seconds + 4) / 10 * 10;
  if (d.seconds == 60) {
    d.seconds = 0;
    ++d.minutes;
  }
  if (d.minutes == 60) {
    d.minutes = 0;
    ++d.degrees;
  }
  return d;
}

}  // namespace

std::string Degree2DEGMIN(double lat, double lon) {
  // The name carries the south-west corner, so the latitude goes down one
  // cell. The hemisphere letter is taken from that lowered value: taken from
  // the north edge, the row just south of the equator (north edge 0, or a
  // hair above it after repeated subtraction) would be named like the row
  // just north of it. A value that rounds to 0 degrees, 0 minutes and 0
  // seconds is "N" / "E", so a hair below zero is no separate name either.
  double south = lat - CellDegrees();
  Dms a = RoundedDms(south), o = RoundedDms(lon);
  char latLetter = south > 0 ? 'N' : 'S';
  char lonLetter = lon > 0 ? 'E' : 'W';
  if (a.degrees == 0 && a.minutes == 0 && a.seconds == 0) latLetter = 'N';
  if (o.degrees == 0 && o.minutes == 0 && o.seconds == 0) lonLetter = 'E';
  char buf[64];
  std::snprintf(buf, sizeof buf, "%c%02d%02d%02d_%c%03d%02d%02d.JPG", latLetter, a.degrees, a.minutes,
                a.seconds, lonLetter, o.degrees, o.minutes, o.seconds);
  return buf;
}

bool IsTileFileName(const std::string& name) {
  if (name.size() != 20) return false;
  if (name[0] != 'N' && name[0] != 'S') return false;
  if (name[7] != '_' || (name[8] != 'E' && name[8] != 'W')) return false;
  for (int pos : {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15})
    if (name[pos] < '0' || name[pos] > '9') return false;
  return plat::EqualNoCase(name.substr(16), ".JPG");
}

bool Name2LatLon(const std::string& name, double& south, double& west, double& north, double& east) {
  if (!IsTileFileName(name)) return false;
  auto num = [&](size_t pos, size_t len) { return std::atoi(name.substr(pos, len).c_str()); };
  double lat = num(1, 2) + num(3, 2) / 60.0 + num(5, 2) / 3600.0;
  double lon = num(9, 3) + num(12, 2) / 60.0 + num(14, 2) / 3600.0;
  south = name[0] == 'N' ? lat : -lat;
  west = name[8] == 'E' ? lon : -lon;
  north = south + CellDegrees();
  east = west + CellDegrees();
  return true;
}

void CalcXRezolution(double MinLat, double MaxLat, double NumOfPointY_PNG, double& NumOfPointX_PNG) {
  NumOfPointX_PNG =
      std::fabs(std::cos(((MaxLat - MinLat) * 0.5 + MinLat) * 3.141592653589793 / 180)) * NumOfPointY_PNG;
}
