// Checks, sorting and counts of the loaded data dictionary.
#pragma once
#include <cstdint>
#include <vector>

// Classes 297 (TIDSTR) and 422 (TIBSTR), and 242 (TIDHGH) and 421 (TIBHGH),
// must have equal attribute lists when both classes of a pair exist;
// otherwise the run ends through FatalError.
void CheckTwinObjectDefinitions();
// Prints the ROM and LOCAL counts of objects and attributes, the LOCAL
// hints, the order classes and the display classes.
void PrintDictionaryCounts();
// Sorts the ROM part and the LOCAL part of the attribute tables, each by
// code; a record and its texts stay together.
void SortDataAttributes();
// The same for the object tables.
void SortDataObjects();

// One row of the bit-pointer table: an attribute of a class indexed by a
// bit pointer and the attribute that must follow it (0 when none).
struct BitPointerRow {
  uint16_t classCode = 0;
  uint16_t attribute = 0;
  uint16_t following = 0;
};
// For each row with a following attribute whose class is a LOCAL class: the
// class's attribute list must hold the attribute with the following one
// right after it; otherwise the run ends through FatalError.
void CheckIndexedAttributes(const std::vector<BitPointerRow>& rows);
