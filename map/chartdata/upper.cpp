/*
 * Upper-cases 8-bit text by one of two rules chosen through a global mode. Mode 0 uses the Latin-1
 * rule in UpperChar, and any other mode uses the fixed code-page table built at startup.
 * UpperCaseString reads the mode on each call, so SetUpperTable affects every later call.
 */
#include "upper.h"

#include <array>

namespace {

int g_upperMode = 0;

// The code-page table: identity except a-z and the listed pairs.
std::array<unsigned char, 256> MakeCodePageTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  // Letters a-z lose 32 first, then the pairs override single entries; unlisted codes map to
  // themselves.
  for (int c = 'a'; c <= 'z'; ++c) t[c] = static_cast<unsigned char>(c - 32);
  static const unsigned char pairs[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
      {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
      {0x97, 0xEB}, {0x98, 0xAB}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
      {0xA4, 0xA5}, {0xAC, 0xAE}, {0xC6, 0xC7}, {0xE4, 0xE5}, {0xEC, 0xED}};
  for (const auto& p : pairs) t[p[0]] = p[1];
  return t;
}

const std::array<unsigned char, 256> kCodePageUpper = MakeCodePageTable();

}  // namespace

void SetUpperTable(int mode) { g_upperMode = mode; }
int UpperTableMode() { return g_upperMode; }

unsigned char UpperChar(unsigned char c) {
  // 0xF7 and 0xFF fall outside the ranges and come back unchanged, while 0xE9 gives 0xC9.
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xF6) || (c >= 0xF8 && c <= 0xFE))
    return static_cast<unsigned char>(c - 32);
  return c;
}

void UpperCaseString(std::string& text) {
  for (auto& ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    ch = static_cast<char>(g_upperMode ? kCodePageUpper[c] : UpperChar(c));
  }
}

std::string EncodeUpperUtf8(const std::string& text, bool& ascii) {
  std::string upper = text;
  UpperCaseString(upper);
  std::string out;
  ascii = true;
  for (char ch : upper) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      ascii = false;
      // Bytes 0x80-0xFF become two-byte UTF-8: 0xC9 gives 0xC0 + 3 = C3 and 0x80 + 9 = 89.
      out += static_cast<char>(0xC0 + (c >> 6));
      out += static_cast<char>(0x80 + (c & 0x3F));
    }
  }
  return out;
}
