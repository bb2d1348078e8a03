/*
 * Compares identifiers field by field, parses the text form into a temporary, and prints the
 * braced lower-case form.
 */
#include "nsID.h"

#include <cstdio>
#include <cstring>

bool nsID::Equals(const nsID& other) const {
  return m0 == other.m0 && m1 == other.m1 && m2 == other.m2 &&
         std::memcmp(m3, other.m3, sizeof m3) == 0;
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly `digits` hex digits from *p and advances it.
bool ReadHex(const char*& p, int digits, uint32_t* value) {
  // A NUL or any non-hex character fails before p moves, so reading stops at the string's end.
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(p[i]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  p += digits;
  *value = v;
  return true;
}

bool Expect(const char*& p, char c) {
  if (*p != c) return false;
  ++p;
  return true;
}

}  // namespace

bool nsID::Parse(const char* text) {
  if (!text) return false;
  const char* p = text;
  bool braced = *p == '{';
  if (braced) ++p;
  // Fields go into id and reach *this only after the final NUL check.
  nsID id{};
  uint32_t v;
  if (!ReadHex(p, 8, &v)) return false;
  id.m0 = v;
  if (!Expect(p, '-') || !ReadHex(p, 4, &v)) return false;
  id.m1 = static_cast<uint16_t>(v);
  if (!Expect(p, '-') || !ReadHex(p, 4, &v)) return false;
  id.m2 = static_cast<uint16_t>(v);
  if (!Expect(p, '-')) return false;
  for (int i = 0; i < 8; ++i) {
    // The eight bytes form the last two groups, split 2 + 6 by a dash.
    if (i == 2 && !Expect(p, '-')) return false;
    if (!ReadHex(p, 2, &v)) return false;
    id.m3[i] = static_cast<uint8_t>(v);
  }
  // A closing brace is required only after an opening one; otherwise it fails the NUL test.
  if (braced && !Expect(p, '}')) return false;
  if (*p != '\0') return false;
  *this = id;
  return true;
}

std::string nsID::ToString() const {
  // The text is 38 characters (32 digits, four dashes, two braces) plus NUL.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned>(m0), static_cast<unsigned>(m1), static_cast<unsigned>(m2),
                m3[0], m3[1], m3[2], m3[3], m3[4], m3[5], m3[6], m3[7]);
  return buf;
}
