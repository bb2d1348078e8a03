// The indexed-attribute rows of the location index and what they make the
// object conversion do: the attribute-order check, the address texts kept
// in the records, and the bit-pointer files that collect, per indexed
// attribute, where each record's value was encoded. The database step sorts
// and rebuilds those files; the location index writes its lines from the
// same rows (map/assembly/sections/locate_index.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <vector>

struct ChartObject;
struct ElementRecord;

// One indexed-attribute row: on its level, the objects of its class are
// indexed by the value of its attribute; second is the attribute that must
// follow it in the class's data-dictionary list (0: none). The bit width is
// carried with the row and not read here.
struct IndexedAttributeRow {
  uint8_t level = 0;
  uint8_t bitWidth = 0;
  uint16_t classCode = 0;
  uint16_t attribute = 0;
  uint16_t second = 0;
};

// The table Map carries: its five rows, and the count of the rows in use,
// which Map's runs leave at 0 (no index line, no bit-pointer file). Tests
// put rows and a count of their own.
struct IndexedAttributeTable {
  std::vector<IndexedAttributeRow> rows;
  size_t count = 0;
};
IndexedAttributeTable& IndexedAttributes();
// The rows in use (the first `count` rows).
std::span<const IndexedAttributeRow> IndexedRows();
// Back to the carried rows with none in use; the run's index and
// bit-pointer files are forgotten (the bit-pointer files closed).
void ResetIndexedAttributes();

// The attributes whose texts a record of an indexed class keeps, in slot
// order: at most ten of them, those the object carries.
constexpr uint16_t kAddressAttributes[] = {80, 676, 650, 651, 652, 682, 683, 684, 657, 656, 139, 677, 181};
constexpr size_t kAddressTextSlots = 10;

// True when a row in use of the level indexes the class.
bool IsIndexedClass(uint16_t classCode, int level);
// The attribute-order check of the rows in use of the level and class
// (the class's list must hold each row's attribute followed by its second
// attribute); a failed check ends the run.
void CheckIndexedClass(uint16_t classCode, int level);
// Keeps the address texts of the object in the record: texts of text
// attributes, numbers in decimal.
void CaptureAddressTexts(const ChartObject* object, ElementRecord& record);
// Where each attribute of an object was encoded: its code and the bit
// position of its value inside the record's data.
using EncodedPositions = std::vector<std::pair<uint16_t, uint32_t>>;
// One line "%08ld,%ld\n" (DB index, bit position) into the bit-pointer file
// of every row in use of the level and class whose attribute was encoded.
// The files ("BitPtrFile_<row>.txt", one per row in use) are made by the
// first line of the run.
void WriteBitPointerLines(uint16_t classCode, int level, uint32_t dbIndex, const EncodedPositions& positions);

// Which location index files (element lines, word lines) the run has made,
// per row in use: the first line into a file makes it empty. Forgotten
// with the rows.
struct LocateFilesMade {
  std::vector<bool> indexFiles, wordFiles;
};
LocateFilesMade& LocateFilesMadeByRun();

// --- Bit-pointer files -----------------------------------------------------

// One "BitPtrFile_<number>.txt" of the run: one per indexed attribute. While
// the objects are converted it holds "<DB index>,<value>" lines in any
// order; the database step sorts and rebuilds it into one 13-byte line
// "%010u %01d\n" per database index (line k at byte 13 x k) and rewrites
// each line with the file position of the value.
struct BitPointerFile {
  int number = 0;          // the %d of the name
  uint16_t attribute = 0;  // the indexed attribute
  FILE* file = nullptr;    // open while it is written or read, else nullptr
};
std::vector<BitPointerFile>& BitPointerFiles();
std::string BitPointerFileName(int number);
// Closes every open bit-pointer file.
void CloseBitPointerFiles();
