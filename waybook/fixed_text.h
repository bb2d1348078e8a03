// Fixed-size UTF-16 text fields of waybook's in-memory records: always
// NUL-terminated, longer input cut to the room the field has.
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace waybook {

// Length up to the first NUL, never beyond the field.
template <size_t N>
size_t FixedTextLength(const std::array<char16_t, N>& field) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return n;
}

template <size_t N>
std::u16string FixedText(const std::array<char16_t, N>& field) {
  return std::u16string(field.data(), FixedTextLength(field));
}

// The text cut to at most maxUnits code units of whole characters: a
// surrogate pair that the cut would split goes whole.
std::u16string_view CutWhole(std::u16string_view text, size_t maxUnits);

// Copies at most N-1 code units of text (up to a NUL in it), whole
// characters only, and clears the rest of the field.
template <size_t N>
void SetFixedText(std::array<char16_t, N>& field, std::u16string_view text) {
  static_assert(N > 0);
  field.fill(0);
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string_view::npos) text = text.substr(0, nul);
  text = CutWhole(text, N - 1);
  for (size_t n = 0; n < text.size(); ++n) field[n] = text[n];
}

}  // namespace waybook
