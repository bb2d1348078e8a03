// The device contacts file and the in-memory contact record shared by the
// contact converters.
//
// File layout: "IMAP", 17, 2 and the record count as big-endian 32-bit
// numbers, then the mask byte at offset 16. Every byte from offset 17 on is
// XOR-ed with the mask: 12, the descriptor count and the descriptor size
// (big-endian 32-bit), the table of 24-byte field descriptors, then the
// fixed-size records. Numbers are big-endian, texts UTF-16LE.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace waybook {

struct ContactRecord {
  std::array<char16_t, 100> name{};
  std::array<char16_t, 50> folder{};
  std::array<char16_t, 100> description{};
  std::array<char16_t, 50> phone{};
  int8_t type = 0;
  int32_t latitude = 0;   // Mercator y in metres
  int32_t longitude = 0;  // Mercator x in metres
  int8_t icon = 0;
  int8_t home = 0;  // not stored in the device file; 0 after reading
  int8_t alarm = 0;
  int64_t range = 0;
  int32_t count = 0;  // number of records of the array; first record only
};

// The mask byte the writer stores.
constexpr uint8_t ContactsFileMask = 0x47;
constexpr size_t kContactsHeaderSize = 29;
constexpr size_t kContactsDescriptorSize = 24;
constexpr size_t kContactsDescriptorCount = 14;
constexpr size_t kContactsRecordSize = 329;
// A merge stops adding waypoints once the result holds this many records.
constexpr size_t kMergeLimit = 2000;

// Reads the GPX waypoints of a file as contact records (empty when the file
// gives none); nothing when the file cannot be read at all (missing, empty,
// or in an encoding that is not read).
using WaypointReader =
    std::function<std::optional<std::vector<ContactRecord>>(const std::string& gpxPath)>;

// Four masked bytes as an unsigned big-endian number.
uint32_t ReadMaskedU32(const uint8_t* bytes, uint8_t mask);

// The valid records of a whole contacts file, the first record's count
// set; none when it holds no valid record. Nothing when the path names no
// whole contacts file: no file, an empty one, something that is no regular
// file, a file that could not be read to its end, a header or descriptor
// table that does not fit, records whose fields do not fit their size, or
// a size other than its header's count of records makes (a file cut short,
// or one that holds more than its count says): what such a file gives is
// not what it holds, and would be exported or listed as if it were.
std::optional<std::vector<ContactRecord>> ReadContactsFile(const std::string& contactsPath);

// The records of a contacts file for a merge: none when no file has the
// name or the file is empty (no contacts a merge could lose); otherwise as
// ReadContactsFile, nothing (no merge) for anything that is not a whole
// contacts file.
std::optional<std::vector<ContactRecord>> ReadContactsForMerge(const std::string& contactsPath);

// Writes the records as a complete contacts file with mask 0x47. The file is
// written beside the target and renamed over it, so a failed write leaves
// the old file as it was. Returns 1 when written, 0 when there was no record
// or the file could not be written.
int WriteContactRecords(const std::vector<ContactRecord>& records,
                        const std::string& contactsPath);

// The file's records, then each GPX record whose name differs from every
// name already taken (exact code-unit comparison), stopping once 2000
// records are held. A record without a name has no name to tell it by: it
// is taken unless an unnamed record at the same position is already held.
// The first record's count is set.
std::vector<ContactRecord> MergeContactRecords(std::vector<ContactRecord> fileRecords,
                                               const std::vector<ContactRecord>& gpxRecords);
std::vector<ContactRecord> MergeContacts(const std::string& gpxPath,
                                         const std::string& contactsPath,
                                         const WaypointReader& readGpx);

// Imports GPX waypoints into the contacts file: merged with the file's
// records, or replacing them. Returns 1 when the file was written, 0 when
// the GPX file cannot be read, a merge finds a contacts file it cannot read
// whole, or there was no contact to write (the file is then left alone),
// when no waypoint reader is available, or when the file could not be
// written.
int WriteContactsFile(const std::string& gpxPath, const std::string& contactsPath, bool merge,
                      const WaypointReader& readGpx);

}  // namespace waybook
