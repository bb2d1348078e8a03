// The port and tide index: the outside index of port and tide objects that
// the multi-complex pass reads, with their positions and attributes.
//
// The index lives in the data folder's "dat2", beside the source catalogues:
//   "PortTideIndex.dat"   the entries, each a 12-byte head followed by its
//                         attribute records;
//   "PortTideIndex.idx"   one 8-byte record per entry, sorted by latitude,
//                         then longitude: bytes 4-7 hold the entry's offset
//                         in the data file (bytes 0-3 are not read);
//   "PortTideClasses.txt" optional: one object class per line whose
//                         entries are left out (the class filter).
// Without the two index files the run has no port or tide objects.
//
// Entry head (little-endian): u16 class; flags byte (16: the entry has a
// position; low four bits: the geometry kind); i32 packed latitude; i32
// packed longitude; level-bits byte (bit n: level n + 4). An entry without a
// position stands at latitude 85, longitude 0.
//
// Attribute record: a 3-byte head (u16 attribute code, one byte not read;
// code 0 ends the entry's records and nothing follows it), a 9-byte head
// (not read), a 2-byte head (u16 value length n), then the n bytes of the
// value in the chart model's form for the attribute's catalogue type, a
// text without its terminating NUL.
//
// Every read is checked against its file: what runs past the end ends the
// run ("\nERROR: the port and tide index is damaged at entry %u\n").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* kPortTideDataFile = "PortTideIndex.dat";
constexpr const char* kPortTideOffsetFile = "PortTideIndex.idx";
constexpr const char* kPortTideClassFile = "PortTideClasses.txt";

constexpr size_t kIndexEntryBytes = 12;
constexpr size_t kOffsetRecordBytes = 8;
constexpr uint8_t kEntryHasPosition = 16;
// An attribute value and the NUL the reader puts behind it must fit here.
constexpr size_t kMultiComplexAttributeBuffer = 65535;

// Degrees x 10000000 + minutes x 100000 + seconds x 1000 (seconds with three
// decimals), negative for south and west; and back to degrees.
int32_t PackCoordinate(double degrees);
double UnpackCoordinate(int32_t packed);

struct IndexEntry {
  uint16_t classCode = 0;
  uint8_t flags = 0;
  int32_t latitude = 0, longitude = 0;  // packed, as stored
  uint8_t levels = 0;
  uint32_t attributes = 0;  // offset of the first attribute record
  bool HasPosition() const { return flags & kEntryHasPosition; }
  uint8_t Geometry() const { return flags & 15; }
};

// One attribute record of an entry: its code and its value bytes, followed
// in `value` by a NUL.
struct IndexAttribute {
  uint16_t code = 0;
  std::vector<uint8_t> value;
};

// The index as loaded for the run.
struct PortTideIndex {
  bool loaded = false;
  bool present = false;  // the index files were found
  std::string data, offsets;
  bool filterOn = false;
  std::vector<uint16_t> filtered;  // classes left out, sorted
  bool indexFilesMade = false;     // the port index files of this run exist
};
PortTideIndex& PortTides();
// Forgets the index and the run's port index files (tests, a new run).
void ResetPortTideIndex();
// Reads the index files and the class filter from the folder, once per run.
// Only one of the two index files present ends the run.
void LoadPortTideIndex(const std::string& folder);
// Takes the bytes of the two index files as the run's index; an offset
// file that is not a whole number of records ends the run.
void UsePortTideIndex(std::string data, std::string offsets);
// Takes the class filter's text (named for the messages): one decimal class
// per line, blank lines skipped; a line that is no class 1-65535 ends the
// run.
void UseClassFilter(const std::string& text, const std::string& name);
bool FilteredClass(uint16_t classCode);

uint32_t IndexEntryCount();
// The head of an entry.
IndexEntry ReadIndexEntry(uint32_t entry);
// The entry's packed position; an entry without a position gives latitude
// 85, longitude 0.
void ReadIndexPosition(uint32_t entry, int32_t& latitude, int32_t& longitude);
// The first entry whose position is not below (latitude, longitude),
// comparing latitude, then longitude; the entry count when there is none.
// Found by halving the sorted offset file.
uint32_t FindIndexEntry(int32_t latitude, int32_t longitude);
// The entry's attribute records, in file order. A value that does not fit
// the attribute buffer with its NUL ends the run ("\nERROR: attribute buffer
// for Multi Complex too small\n").
std::vector<IndexAttribute> ReadIndexAttributes(uint32_t entry);
