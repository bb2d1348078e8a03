// Text conversions between UTF-8, the 8-bit (ANSI) code page, which is
// Windows-1252 here, and UTF-16 (char16_t).
#pragma once
#include <string>

namespace plat {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& utf16);
std::u16string AnsiToUtf16(const std::string& ansi);
// Characters without a Windows-1252 byte become "?".
std::string Utf16ToAnsi(const std::u16string& utf16);

// Windows-1252 byte for a code point, or -1 when there is none.
int AnsiByteOf(char32_t cp);
// Code point of a Windows-1252 byte (the five unassigned bytes map to
// themselves, as the Windows conversion does).
char32_t AnsiCodePoint(unsigned char b);

}  // namespace plat
