// Numbers in the texts tilewright reads: ".map" calibration fields, KML
// values, world files and what the GDAL tools print. One reader serves them
// all, independent of the locale.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

// A finite decimal number that stands alone in the text: blanks (spaces,
// tabs, line ends) may stand around it and a '+' or '-' before it; then
// digits with an optional decimal point and exponent ("45.5", "-.5",
// "1e-3"). Anything else in the text ("45.5.3", "45,5", "12 E"), "nan",
// "inf" and a value past the range of a double are no number.
std::optional<double> ReadNumber(std::string_view text);

// A whole number in the range of int32, written as ReadNumber takes it but
// without a point or an exponent.
std::optional<int32_t> ReadWholeNumber(std::string_view text);
