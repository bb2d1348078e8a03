/*
 * Holds three independent helpers, each with module-level state or tables: accent-folded byte
 * comparison, a growing list of closed bounding rectangles, and seven fixed library string lists
 * written to the cartridge. Comparison takes each byte through FoldedBaseLetter, then
 * CollationWeight. InitBoundPoints must run before AddBoundPoint, and FreeBoundPoints resets the
 * list the same way. Callers reach the library lists only through LibraryStringList by group id
 * and fill them; ClearLibraryStrings resets them and WriteLibraryStrings writes them out.
 */
#include "small_helpers.h"

#include <iterator>
#include <new>

#include "map/core/cartridge_file.h"

namespace {

// Weights of the bytes 0x20-0xFF.
const unsigned char kCollation[224] = {
    0x21, 0x24, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x22, 0x2B, 0x2C, 0x2D, 0x40, 0x20, 0x23, 0x2E, 0x2F,  // 20-2F
    0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x30, 0x31, 0x41, 0x42, 0x43, 0x32,  // 30-3F
    0x34, 0x4E, 0x5F, 0x61, 0x66, 0x68, 0x72, 0x74, 0x76, 0x78, 0x82, 0x84, 0x85, 0x88, 0x8A, 0x8D,  // 40-4F
    0x9C, 0x9F, 0xA1, 0xA3, 0xA6, 0xA8, 0xB2, 0xB4, 0xB5, 0xB7, 0xBD, 0x36, 0x37, 0x38, 0x39, 0x3A,  // 50-5F
    0x3B, 0x4F, 0x60, 0x62, 0x65, 0x67, 0x71, 0x73, 0x75, 0x77, 0x81, 0x83, 0x86, 0x87, 0x89, 0x8E,  // 60-6F
    0x9D, 0x9E, 0xA0, 0xA2, 0xA5, 0xA7, 0xB1, 0xB3, 0xB6, 0xB8, 0xBE, 0x3C, 0x3D, 0x3E, 0x3F, 0xBF,  // 70-7F
    0x64, 0xAF, 0x69, 0x55, 0x57, 0x53, 0x5B, 0x63, 0x6D, 0x6F, 0x6B, 0x7F, 0x7D, 0x7B, 0x58, 0x5C,  // 80-8F
    0x6A, 0x5D, 0x5E, 0x94, 0x96, 0x92, 0xAD, 0xAB, 0xBB, 0x97, 0xB0, 0x21, 0x21, 0x21, 0x21, 0x21,  // 90-9F
    0x51, 0x79, 0x90, 0xA9, 0x8B, 0x8C, 0x50, 0x8F, 0x33, 0x21, 0x21, 0xBC, 0x9B, 0x25, 0x9A, 0x21,  // A0-AF
    0x21, 0x21, 0x21, 0x21, 0x21, 0x52, 0x56, 0x54, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21,  // B0-BF
    0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x59, 0x5A, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21,  // C0-CF
    0x21, 0x21, 0x6E, 0x70, 0x6C, 0x21, 0x7A, 0x7E, 0x80, 0x21, 0x21, 0x21, 0x21, 0x21, 0x7C, 0x21,  // D0-DF
    0x91, 0xA4, 0x95, 0x93, 0x98, 0x99, 0x21, 0x21, 0x21, 0xAA, 0xAE, 0xAC, 0xB9, 0xBA, 0x21, 0x21,  // E0-EF
    0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x35, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21, 0x21,  // F0-FF
};

}  // namespace

// Bytes below 0xC0 come back unchanged, and so do 0xD7 and 0xF7. Every other byte maps to one
// ASCII letter: 0xC0 to 0xDF give an upper-case letter and 0xE0 and above a lower-case one. For
// example, 0xC9 gives 'E' and 0xE9 gives 'e'.
unsigned char FoldedBaseLetter(unsigned char c) {
  if (c < 0xC0) return c;
  if (c <= 0xC6) return 'A';
  if (c == 0xC7) return 'C';
  if (c <= 0xCB) return 'E';
  if (c <= 0xCF) return 'I';
  if (c == 0xD0) return 'D';
  if (c == 0xD1) return 'N';
  if (c <= 0xD6 || c == 0xD8) return 'O';
  if (c == 0xD7) return c;
  if (c <= 0xDC) return 'U';
  if (c == 0xDD) return 'Y';
  if (c == 0xDE) return 'T';
  if (c == 0xDF) return 'S';
  if (c <= 0xE6) return 'a';
  if (c == 0xE7) return 'c';
  if (c <= 0xEB) return 'e';
  if (c <= 0xEF) return 'i';
  if (c == 0xF0) return 'd';
  if (c == 0xF1) return 'n';
  if (c <= 0xF6 || c == 0xF8) return 'o';
  if (c == 0xF7) return c;
  if (c <= 0xFC) return 'u';
  if (c == 0xFE) return 't';
  return 'y';  // FD and FF
}

// Bytes below 0x20 weigh their own value. Every table weight is at least 0x20, so these bytes sort
// before all others.
unsigned char CollationWeight(unsigned char c) { return c < 0x20 ? c : kCollation[c - 0x20]; }

// Returns -1, 0 or 1. When one text is a prefix of the other, the shorter sorts first: "ab"
// against "abc" returns -1 at i = 2, and "abc" against "ab" leaves the loop with i = 2 < 3 and
// returns 1.
int FoldedCompare(std::string_view a, std::string_view b) {
  size_t i = 0;
  for (; i < b.size(); ++i) {
    if (i >= a.size()) return -1;
    unsigned char wa = CollationWeight(FoldedBaseLetter(static_cast<unsigned char>(a[i])));
    unsigned char wb = CollationWeight(FoldedBaseLetter(static_cast<unsigned char>(b[i])));
    if (wa < wb) return -1;
    if (wa > wb) return 1;
  }
  return i < a.size() ? 1 : 0;
}

// ---- bounding rectangles ----

namespace {

constexpr size_t kBoundBlock = 5000;
std::vector<BoundRecord> boundRecords;
size_t boundBlocks = 0;

}  // namespace

void InitBoundPoints() {
  boundRecords.clear();
  boundRecords.shrink_to_fit();
  boundBlocks = 0;
  boundRecords.reserve(kBoundBlock);
}

// Returns false, with nothing added, when memory runs out. Each record is the rectangle's closed
// ring of five corners, with the first corner repeated last.
bool AddBoundPoint(int minX, int minY, int maxX, int maxY) {
  // One block ahead: the array grows when the record count reaches the
  // block's last record.
  if (boundRecords.size() == boundBlocks * kBoundBlock + kBoundBlock - 1) {
    // With 5,000 records per block, the first reserve comes at 4,999 records and asks for 10,000;
    // the next comes at 9,999 and asks for 15,000. This keeps the capacity one block ahead.
    try {
      boundRecords.reserve((boundBlocks + 2) * kBoundBlock);
    } catch (const std::bad_alloc&) {
      return false;
    }
    ++boundBlocks;
  }
  BoundRecord r;
  const double x0 = minX, y0 = minY, x1 = maxX, y1 = maxY;
  const double v[5][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
  for (int k = 0; k < 5; ++k) {
    r.xy[k][0] = v[k][0];
    r.xy[k][1] = v[k][1];
  }
  try {
    boundRecords.push_back(r);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Freeing resets the list to the same empty one-block state as InitBoundPoints, so it can be used
// again at once.
void FreeBoundPoints() { InitBoundPoints(); }

const std::vector<BoundRecord>& BoundPoints() { return boundRecords; }
size_t BoundPointCapacity() { return boundRecords.capacity(); }

// ---- library string lists ----

namespace {

constexpr uint32_t kLibraryGroups[] = {0, 1, 2, 39, 41, 42, 43};
std::array<LibraryStrings, 7> libraryLists;

}  // namespace

// Only the seven group ids in kLibraryGroups have a list; any other id gives nullptr. Each lookup
// sets the found list's groupId, so a list written later carries its id.
LibraryStrings* LibraryStringList(uint32_t group) {
  for (size_t i = 0; i < std::size(kLibraryGroups); ++i) {
    if (kLibraryGroups[i] == group) {
      libraryLists[i].groupId = group;
      return &libraryLists[i];
    }
  }
  return nullptr;
}

// A lastIndex of -1 marks a list with no slot in use.
void ClearLibraryStrings() {
  for (LibraryStrings& list : libraryLists) {
    for (MLString& s : list.slots) s.Clear();
    list.lastIndex = -1;
  }
}

namespace {

// The head is two bytes: the group id and the slot count, lastIndex + 1. After it, each slot
// through lastIndex, up to kLibrarySlots, goes out as its own multi-language string; an empty slot
// adds nothing.
void WriteLibraryList(LibraryStrings& list) {
  const uint8_t head[2] = {static_cast<uint8_t>(list.groupId), static_cast<uint8_t>(list.lastIndex + 1)};
  WriteToCartridge(head, 2);
  for (int32_t i = 0; i <= list.lastIndex && static_cast<size_t>(i) < kLibrarySlots; ++i)
    WriteUnicodeMLHFString(list.slots[i]);
}

}  // namespace

// Group 0 is always written, even when it is empty. Groups 2, 39, 41, 43 and 42 follow in that
// order, each only when it holds a slot. Group 1 is not written here.
void WriteLibraryStrings() {
  WriteLibraryList(*LibraryStringList(0));
  for (uint32_t group : {2u, 39u, 41u, 43u, 42u}) {
    LibraryStrings& list = *LibraryStringList(group);
    if (list.lastIndex + 1 > 0) WriteLibraryList(list);
  }
}
