// Numbers and fields in the texts of outside files: ".map" calibration
// fields, KML values, world files and what the GDAL tools print for
// tilewright; the degrees and other numbers of GPX, PLT and route files for
// waybook. One grammar serves them all, independent of the locale: one sign
// at most, then digits with an optional decimal point and exponent ("45.5",
// "-.5", "+1e-3"); "+-45.5", "45.5.3" and "45,5" are no number.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The text without the blanks (spaces, tabs, line ends) around it.
std::string Trim(std::string_view text);

// How many characters at the start of the text make a number as above
// (nothing before it is skipped); 0 when it does not start with one. The
// characters after it are not looked at: "45.5.3" starts with the four of
// "45.5", "1e" with the one of "1".
size_t NumberLength(std::string_view text);

// A finite number that stands alone in the text: blanks may stand around
// it, nothing else. Anything more in the text ("45.5.3", "45,5", "12 E"),
// "nan", "inf" and a value past the range of a double are no number.
std::optional<double> ReadNumber(std::string_view text);

// A whole number in the range of int32, written as ReadNumber takes it but
// without a point or an exponent.
std::optional<int32_t> ReadWholeNumber(std::string_view text);

}  // namespace plat
