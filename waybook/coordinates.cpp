#include "coordinates.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/numbers.h"

namespace waybook {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// The formula's tan argument passes pi/2 just below 90 degrees (the degree
// constant is a little below 180/pi); this is the last latitude it takes.
constexpr double kPoleLatitude = 89.99999;

int32_t TruncateToI32(double v) {
  if (std::isnan(v)) return 0;
  // The lowest values stop short of the segment-break marker.
  constexpr double kLow = static_cast<double>(std::numeric_limits<int32_t>::min()) + 2.0;
  constexpr double kHigh = static_cast<double>(std::numeric_limits<int32_t>::max());
  if (v <= kLow) return static_cast<int32_t>(kLow);
  if (v >= kHigh) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);  // toward zero
}

bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The ASCII characters of a number at the start of the text (after blanks),
// stopping at the first character that cannot belong to one.
std::string NumberPrefix(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::string out;
  for (; i < text.size() && out.size() < 400; ++i) {
    char16_t c = text[i];
    bool ok = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.' || c == u'e' ||
              c == u'E';
    if (!ok) break;
    out += static_cast<char>(c);
  }
  return out;
}

}  // namespace

int32_t MercatorX(double longitude) {
  return TruncateToI32((kEarthRadius * longitude) / kDegreesPerRadian);
}

int32_t MercatorY(double latitude) {
  if (std::isnan(latitude)) return 0;
  if (latitude > kPoleLatitude) latitude = kPoleLatitude;
  if (latitude < -kPoleLatitude) latitude = -kPoleLatitude;
  return TruncateToI32(kEarthRadius *
                       std::log(std::tan((latitude / kDegreesPerRadian + kHalfPi) * 0.5)));
}

namespace {

double LongitudeOfMetres(double x) { return x * kDegreesPerRadian / kEarthRadius; }

double LatitudeOfMetres(double y) {
  return (2.0 * std::atan(std::exp(y / kEarthRadius)) - kHalfPi) * kDegreesPerRadian;
}

// The most decimals tried: beyond 17 a double has no more digits to give.
constexpr int kMostPlaces = 17;

// The text of a stored metre value in degrees that reads back to it. The
// readers truncate toward zero, so the metre of v is [v, v + 1) above zero,
// (v - 1, v] below it and (-1, 1) at zero; its middle is aimed at, where
// the decimals cut off leave the reading inside it.
std::string DegreesText(int32_t stored, int places, double (*toDegrees)(double), int32_t (*toMetres)(double)) {
  const double middle = stored > 0 ? stored + 0.5 : stored < 0 ? stored - 0.5 : 0.0;
  const double degrees = toDegrees(middle);
  for (int p = places; p <= kMostPlaces; ++p) {
    std::string text = FormatFixed(degrees, p);
    const std::optional<double> read = plat::ReadNumber(text);
    if (read && toMetres(*read) == stored) return text;
  }
  return FormatFixed(toDegrees(stored), places);
}

}  // namespace

double LongitudeOf(int32_t x) { return LongitudeOfMetres(x); }

double LatitudeOf(int32_t y) { return LatitudeOfMetres(y); }

std::string LatitudeText(int32_t y, int places) { return DegreesText(y, places, LatitudeOfMetres, MercatorY); }

std::string LongitudeText(int32_t x, int places) { return DegreesText(x, places, LongitudeOfMetres, MercatorX); }

std::string FormatFixed(double value, int places) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, places);
  if (r.ec != std::errc()) return "0";
  std::string s(buf, r.ptr);
  // printf never writes "-0.000000" differently from to_chars, but a value
  // that is not a number would come out as "nan"; keep it printable.
  return s;
}

std::string FormatInt(long long value) { return std::to_string(value); }

double ParseDecimal(std::u16string_view text) {
  const std::string s = NumberPrefix(text);
  const char* p = s.data();
  // The number the text starts with, by the one grammar of numbers in
  // outside files; what follows it is not read.
  const char* end = p + plat::NumberLength(s);
  if (p == end) return 0.0;
  if (*p == '+') ++p;
  double v = 0.0;
  auto r = std::from_chars(p, end, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // strtod gives +-HUGE_VAL or a value near 0; the sign is what matters.
    bool negative = p != end && *p == '-';
    bool tiny = false;
    for (const char* q = p; q != end; ++q)
      if ((*q == 'e' || *q == 'E') && q + 1 != end && q[1] == '-') tiny = true;
    if (tiny) return 0.0;
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (r.ec != std::errc()) return 0.0;
  return v;
}

bool ParseDegrees(std::u16string_view text, double* value) {
  // A number is ASCII; any other character makes the text none (and is
  // not narrowed into one by mistake).
  std::string s;
  s.reserve(text.size());
  for (const char16_t c : text) {
    if (c > 0x7F) return false;
    s += static_cast<char>(c);
  }
  const std::optional<double> degrees = plat::ReadNumber(s);
  if (!degrees) return false;
  *value = *degrees;
  return true;
}

int32_t ParseInteger(std::u16string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long v = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = v * 10 + (text[i] - u'0');
    if (v > 0x80000000LL) v = 0x80000000LL;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) v = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

}  // namespace waybook
