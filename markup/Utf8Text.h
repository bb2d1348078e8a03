// Reading UTF-8 input into the 16-bit text that CMarkup holds.
#pragma once
#include <cstddef>
#include <string>

namespace markup {

// Decodes UTF-8 into UTF-16 and returns the number of code units written;
// `out` has room for `n` units (never more units than bytes). Every byte
// that does not begin a well-formed sequence (overlong forms, surrogates,
// values past U+10FFFF and cut sequences included) becomes one U+FFFD.
// Runs of ASCII are widened 16 bytes at a time.
size_t DecodeUtf8(const char* in, size_t n, char16_t* out);

// Reads a whole UTF-8 file into `text`, decoding it piece by piece through
// a small buffer, so the file's bytes and the whole 16-bit text never live
// side by side. False when the file cannot be read.
bool ReadUtf8File(const std::string& path, std::u16string* text);

}  // namespace markup
