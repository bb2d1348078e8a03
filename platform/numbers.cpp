/*
 * Parses locale-independent numbers. NumberLength scans the grammar by hand. ReadNumber and
 * ReadWholeNumber trim blanks, require that scan to cover the whole text, and only then hand the
 * text to std::from_chars for the value. The scan decides what counts as a number, and from_chars
 * only converts it once a leading '+' is dropped.
 */
#include "numbers.h"

#include <charconv>
#include <cmath>

namespace plat {

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t DigitsAt(std::string_view text, size_t at) {
  size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - at;
}

// The number of a text that NumberLength takes whole, for from_chars,
// which reads a '-' but no '+'.
std::string_view Unsigned(std::string_view number) {
  // Called only on a text NumberLength took whole, so number is never empty here.
  if (number.front() == '+') number.remove_prefix(1);
  return number;
}

}  // namespace

std::string Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // Once first is found, find_last_not_of also finds a character, so the length is at least 1.
  return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

size_t NumberLength(std::string_view text) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  const size_t whole = DigitsAt(text, at);
  at += whole;
  size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    fraction = DigitsAt(text, at + 1);
    // "5." is a number; a point with no digit on either side is none.
    if (whole > 0 || fraction > 0) at += 1 + fraction;
  }
  if (whole == 0 && fraction == 0) return 0;
  // An exponent counts only with its digits: "1e" and "1e+" are the "1".
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    size_t e = at + 1;
    if (e < text.size() && (text[e] == '+' || text[e] == '-')) ++e;
    const size_t digits = DigitsAt(text, e);
    // For "1e+", digits is 0, so at stays 1 and the exponent is left out.
    if (digits > 0) at = e + digits;
  }
  return at;
}

std::optional<double> ReadNumber(std::string_view text) {
  const std::string bare = Trim(text);
  if (bare.empty() || NumberLength(bare) != bare.size()) return std::nullopt;
  const std::string_view number = Unsigned(bare);
  double v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // A value beyond the range of a double comes back as result_out_of_range and is refused.
  if (ec != std::errc() || end != number.data() + number.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  const std::string bare = Trim(text);
  // This also refuses "5." and "1e3", which NumberLength accepts, because of the point or exponent
  // character.
  if (bare.empty() || NumberLength(bare) != bare.size() || bare.find_first_of(".eE") != std::string::npos)
    return std::nullopt;
  const std::string_view number = Unsigned(bare);
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // "2147483648" overflows int32 and is refused, while "-2147483648" fits.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return v;
}

}  // namespace plat
