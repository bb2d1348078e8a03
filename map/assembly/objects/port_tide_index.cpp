// The port and tide index: its files, its entries, the search by position
// and the attribute records, every read checked against the file.
#include "map/assembly/objects/port_tide_index.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "platform/files.h"

namespace {

// Entries without a position report this latitude with longitude 0, so FindIndexEntry's
// latitude-then-longitude comparison places them there like any other entry.
constexpr int32_t kNoPositionLatitude = 850000000;  // 85 degrees, packed

// Created on first use by PortTides and deleted by ResetPortTideIndex, so every function here
// works on the same run-wide index.
PortTideIndex* g_index = nullptr;

// Little-endian: the loop starts at the highest byte, so bytes 01 02 03 04 give 0x04030201.
// Neither reader checks bounds; callers check the room first.
uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}
uint16_t Get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Prints the entry number and ends the run; it never returns, so callers need no value after it.
[[noreturn]] void Damaged(uint32_t entry) {
  std::printf("\nERROR: the port and tide index is damaged at entry %u\n", static_cast<unsigned>(entry));
  FatalExit();
}

// The data-file offset of an entry's head, checked against the data file.
size_t EntryOffset(uint32_t entry) {
  const PortTideIndex& x = PortTides();
  // The entry number is checked against the whole records of the offset file before its record is
  // read.
  if (entry >= IndexEntryCount()) Damaged(entry);
  // Bytes 4-7 of the entry's 8-byte record hold the head's offset; entry 3 reads offset-file bytes
  // 28-31.
  const size_t at = Get32(x.offsets, kOffsetRecordBytes * entry + 4);
  // The offset is compared with the size first, so size minus offset cannot wrap. All 12 head
  // bytes must lie in the data file, which lets ReadIndexEntry read them unchecked.
  if (at > x.data.size() || x.data.size() - at < kIndexEntryBytes) Damaged(entry);
  return at;
}

}  // namespace

int32_t PackCoordinate(double degrees) {
  // Rounding to thousandths of a second before splitting makes minutes and seconds carry whole.
  // For 12.5, t is 45000000, giving 12 degrees and rest 1800000, which is 30 minutes and 0, so the
  // result is 123000000.
  const long long t = std::llround(std::fabs(degrees) * 3600000.0);  // thousandths of a second
  const long long d = t / 3600000, rest = t % 3600000;
  // rest % 60000 is at most 59999, so seconds never spill into the minutes field.
  const long long packed = d * 10000000 + rest / 60000 * 100000 + rest % 60000;
  return static_cast<int32_t>(degrees < 0 ? -packed : packed);
}

double UnpackCoordinate(int32_t packed) {
  const long long a = std::llabs(static_cast<long long>(packed));
  // Reverses the packing on the magnitude: 123000000 gives 12 + 30/60 = 12.5; the sign is put back
  // last.
  const double degrees = static_cast<double>(a / 10000000) + static_cast<double>(a / 100000 % 100) / 60.0 +
                         static_cast<double>(a % 100000) / 3600000.0;
  return packed < 0 ? -degrees : degrees;
}

PortTideIndex& PortTides() {
  if (!g_index) g_index = new PortTideIndex;
  return *g_index;
}

void ResetPortTideIndex() {
  delete g_index;
  g_index = nullptr;
}

void UsePortTideIndex(std::string data, std::string offsets) {
  PortTideIndex& x = PortTides();
  // The record count must also fit the uint32_t entry numbers that IndexEntryCount returns. The
  // data bytes are not checked here; each later read checks them.
  if (offsets.size() % kOffsetRecordBytes != 0 || offsets.size() / kOffsetRecordBytes > 0xFFFFFFFFu) {
    std::printf("\nERROR: %s is not a list of 8-byte records\n", kPortTideOffsetFile);
    FatalExit();
  }
  x.data = std::move(data);
  x.offsets = std::move(offsets);
  x.present = true;
}

void UseClassFilter(const std::string& text, const std::string& name) {
  PortTideIndex& x = PortTides();
  x.filterOn = true;
  x.filtered.clear();
  size_t start = 0;
  // number counts every line, blank ones included, so the message names the line as it stands in
  // the file; a text ending in a newline stops without an extra empty line.
  for (int number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    line = line.substr(first, last - first + 1);
    long code = 0;
    // At most five digits keeps strtol far from overflow; the range check still rejects 70000 and
    // 0. Duplicates are kept.
    bool digits = line.size() <= 5;
    for (char c : line) digits = digits && c >= '0' && c <= '9';
    if (digits) code = std::strtol(line.c_str(), nullptr, 10);
    if (!digits || code < 1 || code > 65535) {
      std::printf("\nERROR: %s line %d is not an object class\n", name.c_str(), number);
      FatalExit();
    }
    x.filtered.push_back(static_cast<uint16_t>(code));
  }
  // Sorted so FilteredClass can use binary_search.
  std::sort(x.filtered.begin(), x.filtered.end());
}

bool FilteredClass(uint16_t classCode) {
  const PortTideIndex& x = PortTides();
  // False whenever no filter was taken, whatever the class.
  return x.filterOn && std::binary_search(x.filtered.begin(), x.filtered.end(), classCode);
}

void LoadPortTideIndex(const std::string& folder) {
  PortTideIndex& x = PortTides();
  if (x.loaded) return;
  // Set before any file is looked at, so a later call does nothing even when no index was found.
  x.loaded = true;
  const std::string data = folder + "\\" + kPortTideDataFile;
  const std::string offsets = folder + "\\" + kPortTideOffsetFile;
  const bool haveData = plat::FileExists(data), haveOffsets = plat::FileExists(offsets);
  // With neither file the index stays absent (present false) and no class filter is read.
  if (!haveData && !haveOffsets) return;
  if (!haveData || !haveOffsets) {
    std::printf("\nERROR: the port and tide index needs both %s and %s\n", data.c_str(), offsets.c_str());
    FatalExit();
  }
  std::string dataBytes, offsetBytes;
  for (const auto& [path, bytes] : {std::pair{&data, &dataBytes}, std::pair{&offsets, &offsetBytes}}) {
    if (!ReadWholeFile(*path, *bytes)) {
      std::fprintf(stderr, "\nCan't fopen %s for %s\n", path->c_str(), "reading");
      FatalExit();
    }
  }
  UsePortTideIndex(std::move(dataBytes), std::move(offsetBytes));
  const std::string classes = folder + "\\" + kPortTideClassFile;
  // The class filter is looked for only once both index files are loaded.
  if (!plat::FileExists(classes)) return;
  std::string text;
  if (!ReadWholeFile(classes, text)) {
    std::fprintf(stderr, "\nCan't fopen %s for %s\n", classes.c_str(), "reading");
    FatalExit();
  }
  UseClassFilter(text, classes);
}

uint32_t IndexEntryCount() { return static_cast<uint32_t>(PortTides().offsets.size() / kOffsetRecordBytes); }

IndexEntry ReadIndexEntry(uint32_t entry) {
  const std::string& d = PortTides().data;
  const size_t at = EntryOffset(entry);
  IndexEntry e;
  e.classCode = Get16(d, at);
  e.flags = static_cast<uint8_t>(d[at + 2]);
  e.latitude = static_cast<int32_t>(Get32(d, at + 3));
  e.longitude = static_cast<int32_t>(Get32(d, at + 7));
  e.levels = static_cast<uint8_t>(d[at + 11]);
  // The attribute records start right after the 12-byte head; the head's bytes need no check
  // because EntryOffset proved they exist.
  e.attributes = static_cast<uint32_t>(at + kIndexEntryBytes);
  return e;
}

void ReadIndexPosition(uint32_t entry, int32_t& latitude, int32_t& longitude) {
  const IndexEntry e = ReadIndexEntry(entry);
  if (e.HasPosition()) {
    latitude = e.latitude;
    longitude = e.longitude;
  } else {
    latitude = kNoPositionLatitude;
    longitude = 0;
  }
}

uint32_t FindIndexEntry(int32_t latitude, int32_t longitude) {
  uint32_t low = 0, high = IndexEntryCount();
  while (low < high) {
    // Computed from the distance so low + high cannot overflow. Each probe reads an entry head, so
    // the result holds only when the offset file is sorted as described. With positions A < B < C,
    // a search for B ends at 1, and an empty index gives 0.
    const uint32_t middle = low + (high - low) / 2;
    int32_t lat = 0, lon = 0;
    ReadIndexPosition(middle, lat, lon);
    if (lat < latitude || (lat == latitude && lon < longitude))
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

std::vector<IndexAttribute> ReadIndexAttributes(uint32_t entry) {
  const IndexEntry e = ReadIndexEntry(entry);
  const std::string& d = PortTides().data;
  std::vector<IndexAttribute> out;
  // Starts no further than the data size, so the first size-minus-offset check cannot wrap; every
  // later advance is checked before it is made.
  size_t at = e.attributes;
  for (;;) {
    if (d.size() - at < 3) Damaged(entry);
    const uint16_t code = Get16(d, at);
    at += 3;
    // Code 0 ends the list after its 3-byte head; the loop leaves only here or through a fatal
    // exit.
    if (code == 0) break;
    if (d.size() - at < 9 + 2) Damaged(entry);
    at += 9;
    const size_t length = Get16(d, at);
    at += 2;
    // Room is left for the NUL added below: a length of 65534 fits, and 65535 ends the run.
    if (length + 1 > kMultiComplexAttributeBuffer) {
      std::printf("\nERROR: attribute buffer for Multi Complex too small\n");
      FatalExit();
    }
    if (d.size() - at < length) Damaged(entry);
    IndexAttribute a;
    a.code = code;
    a.value.assign(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + length));
    a.value.push_back(0);
    out.push_back(std::move(a));
    at += length;
  }
  return out;
}
