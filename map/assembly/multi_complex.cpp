// The multi-complex pass: port and tide objects of an outside index become
// records and elements of the cells they fall in.
#include "map/assembly/multi_complex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "map/assembly/attribute_values.h"
#include "map/assembly/driver.h"
#include "map/assembly/fatal.h"
#include "map/assembly/object_conversion.h"
#include "map/chartdata/chart_model.h"
#include "platform/files.h"

namespace {

constexpr int32_t kNoPositionLatitude = 850000000;  // 85 degrees, packed
constexpr uint16_t kPortClass = 261;
constexpr uint16_t kTidePortClass = 424;
constexpr size_t kIndexNameWidth = 150;

PortTideIndex* g_index = nullptr;

uint32_t Get32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}
uint16_t Get16(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

[[noreturn]] void Damaged(uint32_t entry) {
  std::printf("\nERROR: the port and tide index is damaged at entry %u\n", static_cast<unsigned>(entry));
  FatalExit();
}

// The data-file offset of an entry's head, checked against the data file.
size_t EntryOffset(uint32_t entry) {
  const PortTideIndex& x = PortTides();
  if (entry >= IndexEntryCount()) Damaged(entry);
  const size_t at = Get32(x.offsets, kOffsetRecordBytes * entry + 4);
  if (at > x.data.size() || x.data.size() - at < kIndexEntryBytes) Damaged(entry);
  return at;
}

void ReadClassFilter(const std::string& path) {
  PortTideIndex& x = PortTides();
  plat::UniqueFile file = plat::OpenFile(path, "r");
  if (!file) return;
  x.filterOn = true;
  char line[256];
  int number = 0;
  while (std::fgets(line, sizeof line, file.get())) {
    ++number;
    char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\n' || *p == '\0') continue;
    char* end = nullptr;
    const long code = std::strtol(p, &end, 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (end == p || (*end != '\n' && *end != '\0') || code < 1 || code > 65535) {
      std::printf("\nERROR: %s line %d is not an object class\n", path.c_str(), number);
      FatalExit();
    }
    x.filtered.push_back(static_cast<uint16_t>(code));
  }
  std::sort(x.filtered.begin(), x.filtered.end());
}

bool Filtered(uint16_t classCode) {
  const PortTideIndex& x = PortTides();
  return x.filterOn && std::binary_search(x.filtered.begin(), x.filtered.end(), classCode);
}

// The object's name for the port index and the messages: attribute 78, up to
// its first line break (a line of the index must stay one line).
std::string ObjectName(const ChartObject* object) {
  std::string name = attrval::GetText(object, 78);
  name.resize(std::min(name.size(), name.find_first_of("\r\n")));
  return name;
}

// The port index files of the run are made empty by its first pass; each
// line is then appended in text mode, so that it takes 166 bytes.
void WritePortIndexLine(uint16_t classCode, const std::string& name, uint32_t dbIndex, int level) {
  const char* file = classCode == kPortClass ? kPortIndexFile : kTidePortIndexFile;
  plat::UniqueFile f = plat::OpenFile(file, "a");
  if (!f) {
    std::fprintf(stderr, "\nCan't fopen %s for %s\n", file, "writing");
    FatalExit();
  }
  // The name fills a fixed field; a longer one is cut so the numbers stay
  // where the port-index section reads them.
  std::fprintf(f.get(), "%-150s, %08ld, %02d\n", name.substr(0, kIndexNameWidth).c_str(),
               static_cast<long>(dbIndex), level);
}

void MakePortIndexFiles() {
  PortTideIndex& x = PortTides();
  if (x.indexFilesMade) return;
  for (const char* file : {kPortIndexFile, kTidePortIndexFile}) {
    plat::UniqueFile f = plat::OpenFile(file, "w");
    if (!f) {
      std::fprintf(stderr, "\nCan't fopen %s for %s\n", file, "writing");
      FatalExit();
    }
  }
  x.indexFilesMade = true;
}

}  // namespace

int32_t PackCoordinate(double degrees) {
  const long long t = std::llround(std::fabs(degrees) * 3600000.0);  // thousandths of a second
  const long long d = t / 3600000, rest = t % 3600000;
  const long long packed = d * 10000000 + rest / 60000 * 100000 + rest % 60000;
  return static_cast<int32_t>(degrees < 0 ? -packed : packed);
}

double UnpackCoordinate(int32_t packed) {
  const long long a = std::llabs(static_cast<long long>(packed));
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

void LoadPortTideIndex(const std::string& folder) {
  PortTideIndex& x = PortTides();
  if (x.loaded) return;
  x.loaded = true;
  const std::string data = folder + "\\" + kPortTideDataFile;
  const std::string offsets = folder + "\\" + kPortTideOffsetFile;
  const bool haveData = plat::FileExists(data), haveOffsets = plat::FileExists(offsets);
  if (!haveData && !haveOffsets) return;
  if (!haveData || !haveOffsets) {
    std::printf("\nERROR: the port and tide index needs both %s and %s\n", data.c_str(), offsets.c_str());
    FatalExit();
  }
  if (!plat::ReadFileBytes(data, &x.data) || !plat::ReadFileBytes(offsets, &x.offsets)) {
    std::fprintf(stderr, "\nCan't fopen %s for %s\n", data.c_str(), "reading");
    FatalExit();
  }
  if (x.offsets.size() % kOffsetRecordBytes != 0 || x.offsets.size() / kOffsetRecordBytes > 0xFFFFFFFFu) {
    std::printf("\nERROR: %s is not a list of 8-byte records\n", offsets.c_str());
    FatalExit();
  }
  x.present = true;
  ReadClassFilter(folder + "\\" + kPortTideClassFile);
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

std::unique_ptr<ChartObject> ReadMultiComplexAttributes(uint32_t entry) {
  const IndexEntry e = ReadIndexEntry(entry);
  const std::string& d = PortTides().data;
  auto object = std::make_unique<ChartObject>();
  object->classCode = e.classCode;
  object->flags = e.Geometry();
  std::vector<uint8_t> buffer(kMultiComplexAttributeBuffer);
  size_t at = e.attributes;
  for (;;) {
    if (d.size() - at < 3) Damaged(entry);
    const uint16_t code = Get16(d, at);
    at += 3;
    if (code == 0) break;
    if (d.size() - at < 9 + 2) Damaged(entry);
    at += 9;
    const size_t length = Get16(d, at);
    at += 2;
    if (length + 1 > buffer.size()) {
      std::printf("\nERROR: attribute buffer for Multi Complex too small\n");
      FatalExit();
    }
    if (d.size() - at < length) Damaged(entry);
    std::memcpy(buffer.data(), d.data() + at, length);
    std::memset(buffer.data() + length, 0, buffer.size() - length);
    at += length;
    // The chart library checks the value against the catalogue; a value it
    // refuses is not set.
    SetAttr(object.get(), code, buffer.data());
  }
  return object;
}

void BuildMultiComplex(int level, Chart& chart, CellElements& cell) {
  LoadPortTideIndex(Settings.CommonDictionaryFolder);
  // The port index files exist from the first pass on, empty when the
  // run has no port or tide objects.
  MakePortIndexFiles();
  if (!PortTides().present) return;
  if (level != kMultiComplexLevel) return;

  // The window: the cell, grown by a hundredth of its height and width to
  // the north and the east.
  const double height = chart.northLat - chart.southLat, width = chart.eastLon - chart.westLon;
  const int32_t south = PackCoordinate(chart.southLat), west = PackCoordinate(chart.westLon);
  const int32_t north = PackCoordinate(chart.northLat), east = PackCoordinate(chart.eastLon);
  const int32_t windowNorth = PackCoordinate(chart.northLat + height / 100);
  const int32_t windowEast = PackCoordinate(chart.eastLon + width / 100);
  const uint32_t first = FindIndexEntry(south, west);
  const uint32_t end = FindIndexEntry(windowNorth, windowEast + 1);
  const uint8_t levelBit = static_cast<uint8_t>(1u << (level - 4));

  ConversionState& s = Conversion();
  for (uint32_t n = first; n < end; ++n) {
    int32_t lat = 0, lon = 0;
    ReadIndexPosition(n, lat, lon);
    if (lat < south || lat > windowNorth || lon < west || lon > windowEast) continue;
    const IndexEntry e = ReadIndexEntry(n);
    if (Filtered(e.classCode)) continue;
    // An entry with a position belongs to the cell that holds it; the north
    // and east borders belong to the next cell.
    if (e.HasPosition() && (lat >= north || lon >= east)) continue;
    if (!(e.levels & levelBit)) continue;
    if (e.classCode != kMultiComplexNonPointClass && e.Geometry() != kKindPoint) continue;

    std::unique_ptr<ChartObject> object = ReadMultiComplexAttributes(n);
    MultiComplexElement element;
    element.classCode = e.classCode;
    element.entry = n;
    element.newRecord = static_cast<uint8_t>(ConvertObjectAttributes(object.get(), element.dbIndex, level, cell));
    s.dbListCount = s.nextDbIndex;
    const std::string name = ObjectName(object.get());
    if (e.classCode == kPortClass || e.classCode == kTidePortClass)
      WritePortIndexLine(e.classCode, name, element.dbIndex, level);

    // One anticlutter level for each of the eight levels, all from
    // attribute 597 (a stored 0 reads as absent).
    uint8_t value = 0;
    if (!FindAttr(object.get(), 597) || !GetAttr(object.get(), 597, &value, 1)) {
      std::printf(
          "\nWarning: MC object %s without anticlutter attribute at coord (lat,lon): %lf,%lf, set to 15 by "
          "default.\n",
          name.c_str(), UnpackCoordinate(lat), UnpackCoordinate(lon));
      element.anticlutter.fill(15);
    } else {
      element.anticlutter.fill(AnticlutterLevel(value));
    }
    cell.multiComplex.push_back(element);
    CountElement(cell, kElemMultiComplex, kMultiComplexElementBytes);
  }
}
