// Fuzz target of the port and tide index reader. An input is the data file,
// the offset file and the class filter's text: two little-endian u32
// lengths (data, offsets), then the data and offset bytes, then the filter
// text (an empty rest means no filter). A damaged index must end the run
// through FatalExit (trapped here), never read outside the files; what the
// reader gives must hold together.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "map/assembly/objects/port_tide_index.h"
#include "platform/exit.h"

namespace {

[[noreturn]] void Fail(const char* what, uint32_t entry) {
  std::fprintf(stderr, "port_tide_fuzz: %s (entry %u)\n", what, static_cast<unsigned>(entry));
  std::abort();
}

uint32_t Length(const uint8_t* data) {
  return static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24);
}

void Check() {
  const uint32_t count = IndexEntryCount();
  const uint32_t checked = count < 2000 ? count : 2000;
  for (uint32_t n = 0; n < checked; ++n) {
    const IndexEntry e = ReadIndexEntry(n);
    if (e.attributes > PortTides().data.size()) Fail("attributes past the data", n);
    int32_t lat = 0, lon = 0;
    ReadIndexPosition(n, lat, lon);
    if (!e.HasPosition() && (lat != PackCoordinate(85) || lon != 0)) Fail("entry without position not at 85, 0", n);
    for (const IndexAttribute& a : ReadIndexAttributes(n)) {
      if (a.code == 0) Fail("attribute code 0 returned", n);
      if (a.value.empty() || a.value.back() != 0 || a.value.size() > kMultiComplexAttributeBuffer)
        Fail("value without its NUL or past the buffer", n);
    }
    // The search gives an entry number within the index.
    if (FindIndexEntry(lat, lon) > count) Fail("search past the index", n);
    if (UnpackCoordinate(lat) != UnpackCoordinate(lat)) Fail("unpacked latitude is not a number", n);
  }
  if (FindIndexEntry(INT32_MIN, INT32_MIN) != 0) Fail("search below every entry", 0);
  if (FindIndexEntry(INT32_MAX, INT32_MAX) > count) Fail("search above every entry", 0);
  for (uint16_t c : PortTides().filtered)
    if (!FilteredClass(c)) Fail("filtered class not found", c);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reader's messages are not wanted in the fuzzer's output.
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const uint32_t dataLength = Length(data), offsetLength = Length(data + 4);
  if (dataLength > size - 8 || offsetLength > size - 8 - dataLength) return 0;
  const char* p = reinterpret_cast<const char*>(data + 8);
  std::string indexData(p, dataLength), offsets(p + dataLength, offsetLength);
  std::string filter(p + dataLength + offsetLength, size - 8 - dataLength - offsetLength);
  ResetPortTideIndex();
  plat::ExitTrap trap;
  try {
    UsePortTideIndex(std::move(indexData), std::move(offsets));
    if (!filter.empty()) UseClassFilter(filter, "PortTideClasses.txt");
    Check();
  } catch (const plat::ExitTrapped& e) {
    if (e.code != 1) Fail("a fatal end with another exit code", 0);
  }
  ResetPortTideIndex();
  return 0;
}
