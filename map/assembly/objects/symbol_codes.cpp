// Symbol codes of buoys and beacons: a five-character symbol name from the
// object's shape, category and colour attributes, looked up in the symbol
// table, stored as the two-byte attribute 231.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "map/assembly/objects/attribute_values.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/chartdata/chart_catalogues.h"

namespace {

// Every symbol name a builder may produce; InTable accepts a built name or a fallback only if it
// is listed here, and the search is an exact, case-sensitive string match.
const char* const kSymbolNames[] = {
    "A0000", "A0100", "A0101", "A0113", "A0112", "A0122", "A0200", "A0201", "A0213", "A0212", "A0222", "A0300",
    "A0301", "A0313", "A0312", "A0322", "A0400", "A0401", "A0413", "A0412", "A0422", "A0500", "A0501", "A0513",
    "A0512", "A0522", "A0600", "A0601", "A0613", "A0612", "A0622", "A0700", "A0701", "A0713", "A0712", "A0722",
    "A0900", "A0901", "A0913", "A0912", "A0922", "A1101", "A1102", "B0000", "B0100", "B0101", "B0102", "B0201",
    "B0202", "B0300", "B0301", "B0313", "B0312", "B0322", "B0400", "B0500", "B0501", "B0600", "B0601", "B0613",
    "B0612", "B0622", "B0700", "B0701", "B0713", "B0712", "B0722"};

// Only the first count entries of colours are meaningful; the rest stay zero.
struct Pattern {
  uint8_t count;
  uint32_t colours[3];
};

// Colour-pattern rows 1-17 (index 0 unused). Colours: 1 black, 3 green,
// 9 red, 10 white, 11 yellow.
const Pattern kPatterns[18] = {
    {0, {0, 0, 0}},     {1, {3, 0, 0}},     {1, {1, 0, 0}},    {1, {9, 0, 0}},     {1, {11, 0, 0}},
    {1, {10, 0, 0}},    {1, {9, 0, 0}},     {2, {11, 1, 0}},   {3, {1, 11, 1}},    {2, {1, 11, 0}},
    {3, {11, 1, 11}},   {2, {9, 10, 0}},    {3, {3, 9, 3}},    {3, {9, 3, 9}},     {3, {1, 9, 1}},
    {3, {11, 9, 11}},   {2, {3, 9, 0}},     {2, {9, 3, 0}},
};

bool InTable(const std::string& name) {
  for (const char* n : kSymbolNames)
    if (name == n) return true;
  return false;
}

// Attribute codes that BuildName reads for one object class. A code of 0 means the class has no
// such attribute, so Number gives -1 for it.
struct Builder {
  uint16_t cls;
  char letter;
  uint16_t shape, category, colour, pattern;
  std::vector<const char*> fallbacks;
};

// ComputeSymbolCode scans the whole table and keeps the last row with a matching class. A class
// with no row gets no symbol code.
const Builder kBuilders[] = {
    {5, 'B', 103, 7, 60, 0, {}},
    {6, 'B', 103, 0, 60, 0, {"B0000", "B0100", "B0201", "B0400"}},
    {7, 'B', 103, 24, 60, 0, {"B0000", "B0400"}},
    {8, 'B', 103, 0, 60, 0, {"B0000", "B0100", "B0400"}},
    {9, 'B', 103, 51, 0, 0, {"B0301", "B0000", "A1101", "A1102", "B0500", "B0501"}},
    {15, 'A', 105, 7, 60, 61, {"A0000"}},
    {16, 'A', 22, 0, 60, 0, {"A0900"}},
    {17, 'A', 105, 0, 60, 0, {"A0000"}},
    {18, 'A', 105, 24, 0, 61, {"A0000"}},
    {19, 'A', 105, 0, 60, 0, {"A0000"}},
    {20, 'A', 105, 51, 0, 0, {"A0000", "A1101", "A0300", "A1102"}},
    {200, 'A', 105, 0, 60, 61, {"A0000", "A0300"}},
    {203, 'B', 103, 0, 60, 61, {"B0100", "B0201", "B0000"}},
};

// Returns the first row whose colour count and sequence equal the list. Rows 3 and 6 are both {9},
// so a lone red gives 3. An empty or unmatched list gives 2, because row 0 is never tried.
uint8_t PatternOf(const std::vector<uint32_t>& colours) {
  for (int row = 1; row <= 17; ++row) {
    const Pattern& p = kPatterns[row];
    if (p.count != colours.size()) continue;
    if (std::equal(colours.begin(), colours.end(), p.colours)) return static_cast<uint8_t>(row);
  }
  return 2;
}

// Gives -1 when the code is 0 or the attribute is absent; otherwise the value truncated to an int.
int Number(const ChartObject* object, uint16_t code) {
  double v = 0;
  if (!code || !attrval::GetNumber(object, code, v)) return -1;
  return static_cast<int>(v);
}

// Forms the symbol name and its colours by the class-15 rules with the
// builder's attributes; falls back as the builder lists.
std::string BuildName(const Builder& b, const ChartObject* object, std::vector<uint32_t>& colours) {
  const std::string base = b.letter == 'A' ? "A0000" : "B0000";
  int shape = Number(object, b.shape);
  // For class 15, a missing, non-positive or 8 shape becomes 4. For other classes, a missing shape
  // falls to 0 on the next line.
  if (b.cls == 15 && (shape <= 0 || shape == 8)) shape = 4;
  if (shape < 0) shape = 0;
  // Class 5 with shape 1, 2 or 4 names its symbol directly. Its colours come from attribute 60's
  // pattern row, and a value outside 1-17 leaves them empty.
  if (b.cls == 5 && (shape == 1 || shape == 2 || shape == 4)) {
    colours.clear();
    const int c = Number(object, 60);
    if (c >= 1 && c <= 17) colours.assign(kPatterns[c].colours, kPatterns[c].colours + kPatterns[c].count);
    return shape == 1 ? "B0100" : shape == 2 ? "B0000" : "B0400";
  }
  char name[16];
  // Builds letter, two shape digits, then "00"; for example letter B with shape 3 gives "B0300".
  std::snprintf(name, sizeof name, "%c%02u00", b.letter, static_cast<unsigned>(shape % 100));
  const int category = Number(object, b.category);
  const int colour = Number(object, b.colour);
  const int pattern = Number(object, b.pattern);
  int row = 0;
  // Categories 1-4 set digits "12", "13", "12", "13" and take rows 7-10; category 2, for instance,
  // gives row 8 {1,11,1}.
  if (category >= 1 && category <= 4) {
    name[3] = '1';
    name[4] = "2323"[category - 1];
    row = 6 + category;
  } else if (category > 0) {
    row = colour >= 1 && colour <= 17 ? colour : 0;
  } else if (colour >= 1 && colour <= 17) {
    row = colour;
    const int n = kPatterns[colour].count;
    if (n == 1) {
      name[3] = '0';
      name[4] = '1';
    } else {
      name[4] = static_cast<char>('0' + n);
      name[3] = pattern == 1 ? '1' : (n != 3 ? '2' : '1');
    }
  }
  if (row) colours.assign(kPatterns[row].colours, kPatterns[row].colours + kPatterns[row].count);
  // With no row (0) every fallback is refused and the base name is returned. Otherwise the built
  // name, then the first listed fallback, must be in the table.
  if (row && InTable(name)) return name;
  for (const char* f : b.fallbacks)
    if (InTable(f) && row) return f;
  return base;
}

// The remembered class-217 attribute 84 as a run of byte values: a list's
// values, a text's characters, a number's value.
std::vector<uint8_t> RememberedValues() {
  const std::vector<uint8_t>& bytes = Conversion().remembered84;
  if (bytes.empty()) return {};
  switch (AttrDictEntry(84).type) {
    case aLIST:
      // Drops the list's leading byte.
      return std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
    case aSTRING:
      // Drops the text's final byte.
      return std::vector<uint8_t>(bytes.begin(), bytes.end() - 1);
    case aBYTE:
      return bytes;
    case aLONG: {
      int32_t n = 0;
      std::memcpy(&n, bytes.data(), 4);
      // A number is kept only when it fits in 1-255.
      return n > 0 && n < 256 ? std::vector<uint8_t>{static_cast<uint8_t>(n)} : std::vector<uint8_t>{};
    }
    case aWORD10:
    case aFLOAT: {
      float f = 0;
      std::memcpy(&f, bytes.data(), 4);
      return f >= 1 && f < 256 ? std::vector<uint8_t>{static_cast<uint8_t>(f)} : std::vector<uint8_t>{};
    }
    default:
      return {};
  }
}

}  // namespace

// For third digits '0'-'3' this equals (4 × (c4 + 16) + (c3 − '0') + 1) mod 256. For example, "00"
// gives 257 mod 256 = 1, and "13" gives 270 mod 256 = 14.
uint8_t SymbolCodeByte0(char c3, char c4) {
  const unsigned a = ((static_cast<unsigned>(static_cast<uint8_t>(c4)) + 16) & 255) * 2 & 255;
  return static_cast<uint8_t>(((a * 2) | static_cast<unsigned>(static_cast<uint8_t>(c3 - '0'))) + 1);
}

bool ComputeSymbolCode(ChartObject* object) {
  const uint16_t cls = object->classCode;
  if (cls < 5 || cls > 217) return false;
  // Class 217 gets no symbol of its own. It only remembers attribute 84 for the buoys and beacons
  // that follow it.
  if (cls == 217) {
    Conversion().remembered84 = attrval::GetBytes(object, 84);
    return true;
  }
  const Builder* builder = nullptr;
  for (const Builder& b : kBuilders)
    if (b.cls == cls) builder = &b;
  if (!builder) return false;
  std::vector<uint32_t> colours;
  const std::string name = BuildName(*builder, object, colours);
  // Byte 0 comes from the name's last two digits; byte 1 is the colour pattern row.
  const uint8_t code[2] = {SymbolCodeByte0(name[3], name[4]), PatternOf(colours)};
  if (!FindAttr(object, 60)) {
    // The colour takes the code's pattern row. The classes whose builders
    // read no colour of their own, when no row matched (2), go on with the
    // colours remembered from the last class-217 object's attribute 84.
    std::vector<uint8_t> values{code[1]};
    if (code[1] == 2 && (cls == 7 || cls == 9 || cls == 18 || cls == 20)) {
      for (uint8_t v : RememberedValues()) {
        // Also stops at 255 values in all.
        if (v == 0 || values.size() == 255) break;  // a zero ends the colours
        values.push_back(v);
      }
    }
    if (AttrDictEntry(60).type == aLIST)
      attrval::SetList(object, 60, values);
    else
      attrval::SetNumber(object, 60, code[1]);
  }
  // The two raw code bytes are stored as the text value of attribute 231.
  attrval::SetText(object, 231, std::string(reinterpret_cast<const char*>(code), 2));
  return true;
}
