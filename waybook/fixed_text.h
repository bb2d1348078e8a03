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

// Copies at most N-1 code units of text (up to a NUL in it) and clears the
// rest of the field.
template <size_t N>
void SetFixedText(std::array<char16_t, N>& field, std::u16string_view text) {
  static_assert(N > 0);
  field.fill(0);
  size_t n = 0;
  while (n < text.size() && n < N - 1 && text[n] != 0) {
    field[n] = text[n];
    ++n;
  }
}

}  // namespace waybook
