// Text conversions between UTF-8, the 8-bit (ANSI) code page, which is
// Windows-1252 here, and UTF-16 (char16_t).
#pragma once
#include <cstddef>
#include <string>

namespace plat {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);
// Decodes UTF-8 into UTF-16 and returns the number of code units written;
// `out` has room for `n` units (never more units than bytes). Every byte
// that does not begin a well-formed sequence (overlong forms, surrogates,
// values past U+10FFFF and cut sequences included) becomes one U+FFFD, and
// sets *malformed when it is given. Runs of ASCII are widened 16 bytes at a
// time.
size_t DecodeUtf8(const char* in, size_t n, char16_t* out, bool* malformed = nullptr);
// How many bytes the UTF-8 sequence led by `c` takes; 0 for a byte that
// cannot lead one.
int Utf8SequenceLength(unsigned char c);
// Appends one code point (below U+110000) as UTF-8.
void AppendUtf8(std::string& out, char32_t cp);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& utf16);
std::u16string AnsiToUtf16(const std::string& ansi);
// Characters without a Windows-1252 byte become "?".
std::string Utf16ToAnsi(const std::u16string& utf16);

// The value of a hexadecimal digit (either letter case), or -1 for any
// other character.
inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Windows-1252 byte for a code point, or -1 when there is none.
int AnsiByteOf(char32_t cp);
// Code point of a Windows-1252 byte (the five unassigned bytes map to
// themselves, as the Windows conversion does).
char32_t AnsiCodePoint(unsigned char b);

// ISO-8859-1 (Latin-1): byte b is the code point U+00bb, so 0x80 to 0x9F
// are the C1 control characters, not the letters Windows-1252 puts there.
// Decodes n bytes into out (room for n units) and returns n.
size_t DecodeLatin1(const char* in, size_t n, char16_t* out);
std::u16string Latin1ToUtf16(const std::string& latin1);

// Windows-1251, the 8-bit code page of Cyrillic Windows systems, in which
// their programs write names into text files. Code point of a byte (the
// unassigned byte 0x98 maps to itself, as the Windows conversion does).
char32_t Cp1251CodePoint(unsigned char b);
// Bytes read as Windows-1251, in UTF-8.
std::string Cp1251ToUtf8(const std::string& bytes);

}  // namespace plat
