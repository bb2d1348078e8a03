// Positions of waybook's in-memory records: Mercator metres on a sphere of
// radius 6378388 m, as signed 32-bit integers, and their conversion from and
// to the decimal degrees of the exchange formats. Also the number texts of
// those formats, written and read the same way whatever the process locale.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace waybook {

constexpr double kEarthRadius = 6378388.0;
// Degrees per radian as the device software has it (not the exact value);
// kept so positions match the device's to the metre.
constexpr double kDegreesPerRadian = 57.295779;
// y and x of a track's segment break. No converted position ever takes this
// value.
constexpr int32_t kSegmentBreak = static_cast<int32_t>(0x80000001u);

// Degrees to Mercator metres, truncated toward zero. A latitude at or beyond
// the poles is taken at +-89.99999 (closer to the pole the formula has no
// value), a result beyond the 32-bit range is held at its edge, and a
// non-number gives 0; so no input gives the segment-break value.
int32_t MercatorX(double longitude);
int32_t MercatorY(double latitude);

// Mercator metres to degrees.
double LongitudeOf(int32_t x);
double LatitudeOf(int32_t y);

// The degrees text written for a stored position: "%.Nf" with N = places,
// or more decimals where those do not reach, of a value inside the metre
// the readers truncate to (its middle), so that the text read again
// (ParseDegrees, then MercatorY or MercatorX) gives the stored value back
// and a program that keeps the digits hands it back unchanged. A y beyond
// the latitude the readers take (+-89.99999) has no such text: it is
// written as the degrees it stands for.
std::string LatitudeText(int32_t y, int places);
std::string LongitudeText(int32_t x, int places);

// printf's "%.Nf" with a decimal point in every locale ("%f" is 6 places).
std::string FormatFixed(double value, int places);
// "%d" of a signed number.
std::string FormatInt(long long value);

// A decimal number as strtod reads it in the "C" locale: leading white
// space, then the number the text starts with (plat::NumberLength: one
// sign at most, digits with an optional fraction and exponent); the text
// after the number is ignored. 0 when the text holds no number.
double ParseDecimal(std::u16string_view text);
// A coordinate of a point as the exchange formats write it: the whole text
// (blanks around it aside) one finite decimal number, as plat::ReadNumber
// takes it: one sign at most, digits with an optional fraction and
// exponent. False for anything else (an empty text, "36 lon=", "45.5.3",
// "+-45.5", "nan"), which leaves *value alone: such a point has no
// position that can be read.
bool ParseDegrees(std::u16string_view text, double* value);
// A decimal integer as atoi reads it: leading white space, an optional
// sign, digits up to the first other character. 0 without digits; values
// beyond 32 bits are held at the edge of the range.
int32_t ParseInteger(std::u16string_view text);

}  // namespace waybook
