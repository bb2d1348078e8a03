#include "numbers.h"

#include <charconv>
#include <cmath>

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// The text without its surrounding blanks and a leading '+'; empty when
// nothing that could be a number is left.
std::string_view Bare(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
  if (text.front() == '+') {
    text.remove_prefix(1);
    // One sign only: "+-5" is no number (from_chars would read the "-5").
    if (text.empty() || text.front() == '-' || text.front() == '+') return {};
  }
  return text;
}

}  // namespace

std::optional<double> ReadNumber(std::string_view text) {
  text = Bare(text);
  if (text.empty()) return std::nullopt;
  // from_chars also takes "inf" and "nan", which no value of a file means.
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<int32_t> ReadWholeNumber(std::string_view text) {
  text = Bare(text);
  if (text.empty()) return std::nullopt;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}
