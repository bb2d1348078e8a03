// Small services shared by the dictionaries and the cartridge assembly: the
// folded string comparison, the growable buffer of bounding rectangles, and
// the library string lists of the data dictionary.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ml_string.h"

// Compares two 8-bit texts byte by byte: each byte is mapped to its base
// letter (Latin-1 letters with diacritics lose them) and then to its weight
// in the collation table; bytes below 32 keep their own value as weight.
// The first differing weight decides; a text that ends first sorts first.
// Returns -1, 0 or 1.
int FoldedCompare(std::string_view a, std::string_view b);
// The two tables (index = byte).
unsigned char FoldedBaseLetter(unsigned char c);
unsigned char CollationWeight(unsigned char c);

// One closed rectangle: vertex count 5, then (minX, minY), (minX, maxY),
// (maxX, maxY), (maxX, minY), (minX, minY).
struct BoundRecord {
  uint32_t count = 5;
  double xy[5][2] = {};
};

// Record count 0, block count 0, room for 5000 records.
void InitBoundPoints();
// Appends the rectangle; false when the buffer cannot grow.
bool AddBoundPoint(int minX, int minY, int maxX, int maxY);
// Empties the buffer and starts again with room for 5000 records.
void FreeBoundPoints();
const std::vector<BoundRecord>& BoundPoints();
// The number of records the buffer has room for.
size_t BoundPointCapacity();

// The library strings of one string group: 100 slots, the index of the last
// used slot (-1 when none) and the group id.
inline constexpr size_t kLibrarySlots = 100;
struct LibraryStrings {
  std::array<MLString, kLibrarySlots> slots;
  int32_t lastIndex = -1;
  uint32_t groupId = 0;
};

// The list of groups 0, 1, 2, 39, 41, 42 or 43, or nullptr for any other.
LibraryStrings* LibraryStringList(uint32_t group);
// Appends the lists to the cartridge: list 0 (group id byte, count byte,
// its strings), then the lists of groups 2, 39, 41, 43 and 42 that hold a
// string. The list of group 1 is not written.
void WriteLibraryStrings();
// Empties every list.
void ClearLibraryStrings();
