/*
 * Builds the text of location index lines. Address texts are 16-bit text made from
 * hexadecimal-coded or 8-bit names, upper-cased by language and with runs of blanks collapsed.
 * LocateIndexLine or FirstPassLine then pads each address to kLocateTextWidth and appends its
 * numbers as ASCII. Word counts for multi-word names are capped at kMaxWordIndex. An address too
 * long for its field, or a zone identifier above 0x7fffffff, ends the run through FatalExit.
 */
#include "locate_index.h"

#include <cstdio>

#include "map/assembly/fatal.h"
#include "platform/codepage.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the four-digit group at pos, or -1.
long Group(const std::string& text, size_t pos) {
  // A group that runs past the end of the text gives -1, just as a bad digit does, so a trailing
  // part shorter than four characters is never decoded.
  if (pos + 4 > text.size()) return -1;
  long v = 0;
  for (size_t i = 0; i < 4; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

// Moves a-z and 0xE0–0xFE down by 32 (0x61 becomes 0x41), with 0xF7 excluded, and sends 0xFF to
// 0x178.
char16_t UpperLatin(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 32;
  if ((c >= 0xE0 && c <= 0xFE) && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  return c;
}

// Two lower blocks map to two upper ones: 0x430–0x44F move down by 0x20 (0x430 becomes 0x410), and
// 0x450–0x45F move down by 0x50 (0x451 becomes 0x401).
char16_t UpperCyrillic(char16_t c) {
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// 0x3B1–0x3C9 move down by 0x20 (0x3B1 becomes 0x391). The accented forms map one by one or by
// fixed offsets; for example, 0x3AD becomes 0x388 and 0x3CE becomes 0x38F.
char16_t UpperGreek(char16_t c) {
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  return c;
}

std::u16string Ascii(const char* text) {
  std::u16string out;
  for (const char* p = text; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

std::u16string Padded(const std::u16string& address) {
  if (address.size() > kLocateTextWidth) {
    std::fputs("Error: Street name longer than the MAX_STR_LEN in creating location index.\n", stdout);
    std::printf("The street name is: %s\n", plat::Utf16ToUtf8(address).c_str());
    FatalExit();
  }
  std::u16string out = address;
  out.append(kLocateTextWidth - address.size(), u' ');
  return out;
}

}  // namespace

// Only a leading zero group is dropped, so later "0000" groups become zero code units. For
// example, "000000410042" gives "AB", and "0041004" gives "A".
std::u16string HexToUnicode(const std::string& text) {
  std::u16string out;
  size_t pos = 0;
  if (Group(text, 0) == 0) pos = 4;
  for (; pos < text.size(); pos += 4) {
    long v = Group(text, pos);
    if (v < 0) break;
    out += static_cast<char16_t>(v);
  }
  return out;
}

std::u16string ToWide(const std::string& text) { return plat::AnsiToUtf16(text); }

void UpperCaseForLanguage(std::u16string& text, const std::string& language) {
  bool russian = language == "[ru]", greek = language == "[el]";
  for (char16_t& c : text) {
    c = UpperLatin(c);
    if (russian) c = UpperCyrillic(c);
    if (greek) c = UpperGreek(c);
  }
}

void CollapseBlanks(std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (!(c == u' ' && !out.empty() && out.back() == u' ')) out += c;
  text = out;
}

// Only ' ' separates words, so tabs count as word characters. "  A  B " gives 2, and an empty text
// gives 0.
int CountWords(const std::string& text) {
  int words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c == ' ') inWord = false;
    else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  if (words > kMaxWordIndex) {
    std::printf("\n Warning: MultiWord Index exceeds (7) in string :%s", text.c_str());
    return kMaxWordIndex;
  }
  return words;
}

// Counts separator groups plus one, so a doubled blank counts twice and a text with no separators,
// even an empty one, gives 1. Non-hexadecimal groups are skipped rather than ending the count. For
// example, "0000004100200042" gives 2.
int CountCodedWords(const std::string& coded, bool hyphens) {
  size_t pos = Group(coded, 0) == 0 ? 4 : 0;
  int separators = 0;
  for (; pos + 4 <= coded.size(); pos += 4) {
    long v = Group(coded, pos);
    if (v == 0x20 || (hyphens && v == 0x2D)) ++separators;
  }
  int words = separators + 1;
  if (words > kMaxWordIndex) {
    std::fputs("\n Warning: MultiWord Index exceeds (7) in multilanguage string", stdout);
    return kMaxWordIndex;
  }
  return words;
}

// Absent optional parts are left out, not blank-filled. For example, column 12, row 3, element 45,
// side 1, value 7 and flag 0 append ", 000012, 000003, 000045, 01, 0000000007, 0" and a newline.
std::u16string LocateIndexLine(const std::u16string& address, long column, long row, long element,
                               std::optional<int> side, uint32_t value, int flag, std::optional<uint32_t> second) {
  char numbers[160];
  int n = std::snprintf(numbers, sizeof numbers, ", %06ld, %06ld, %06ld", column, row, element);
  if (side) n += std::snprintf(numbers + n, sizeof numbers - n, ", %02d", *side);
  n += std::snprintf(numbers + n, sizeof numbers - n, ", %010u, %01d", value, flag);
  if (second) n += std::snprintf(numbers + n, sizeof numbers - n, ", %010u", *second);
  std::snprintf(numbers + n, sizeof numbers - n, "\n");
  return Padded(address) + Ascii(numbers);
}

std::u16string FirstPassLine(const std::u16string& address, long number) {
  char numbers[40];
  std::snprintf(numbers, sizeof numbers, ", %10ld\n", number);
  return Padded(address) + Ascii(numbers);
}

void CheckZoneId(uint32_t zone) {
  if (zone > 0x7fffffffu) {
    std::fputs("Warning: Zone ID for locate index > 0x7fffffff...\n", stdout);
    FatalExit();
  }
}
