// The cartridge sections that come from the dictionary side: the display
// dictionary, the data dictionary, the anticlutter parameters, the generic
// nearest extension, the royalty list and the two object code lists. Every
// byte goes out through WriteToCartridge and each section's offset is
// recorded in the Cartridge record.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Display classes, their condition index and the object order list. The two
// u32 slots after the section start are patched at the end of the file with
// the offsets of the index (0 without classes) and of the order list.
void WriteDisplayDictionary();

// Library strings, quantity list, LOCAL attributes and LOCAL object classes
// with their names; then the data dictionary tables and both hint lists are
// freed.
void WriteDataDictionary();

// "<dictionary folder>\AclParam.txt" at its fixed token positions.
void WriteAnticlutterDictionary();
// The constant block of 119 records behind its u16 count (1,311 bytes).
void WriteNearestExtension();

// The royalty list: a u16 count and 3-byte records.
struct RoyaltyTable {
  uint16_t count = 0;
  std::vector<uint8_t> records;
};
RoyaltyTable& Royalties();
// Prepares the royalty list from the fixed header "NumHOs: 0"; the file
// named by path is not read.
void ReadRoyaltySection(const std::string& path);
// The royalties section: u16 count, then the 3-byte records.
void WriteRoyalties();

// The multi flag of a class code, set by the object code lists from the
// class usage list (map/assembly/objects/class_usage.h).
bool ClassMultiFlag(uint16_t classCode);
// Clears the multi flags.
void ClearClassMultiFlags();

// True when code is in the list, which ends at its first 0.
bool IsInCodeList(uint16_t code, const uint16_t* list);
// The fixed code lists (zero-terminated): list A of the indexed classes and
// list B of the multi classes.
extern const uint16_t kObjectCodeListA[];
extern const uint16_t kObjectCodeListB[];

// The object code lists of the LOCAL classes indexed through bit pointers:
// list B for classes met more than once with kind above 1, list A for
// classes met at least once with kind above 0. Each writes the count of its
// flagged records and their 5-byte form, and leaves kind 1 (was at most 2)
// or 0 in each object it took.
void PrepareMultiObjectCodes();
void PrepareObjectCodes();

// An object code record as the lists prepare it.
struct ObjectCodeRecord {
  uint16_t classCode = 0;
  uint8_t kind = 0;  // the bit-pointer kind before the lists replaced it
  uint8_t multi = 0;
  uint16_t value = 0;
};
// The preparation of the multi list (list B) without writing it: the multi
// flags set, the records made, the objects' kinds replaced; the records
// sorted, the flagged ones first.
std::vector<ObjectCodeRecord> PrepareMultiObjectCodeRecords();
