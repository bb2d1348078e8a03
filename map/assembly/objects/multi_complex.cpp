// The multi-complex pass: port and tide objects of an outside index become
// records and elements of the cells they fall in.
#include "map/assembly/objects/multi_complex.h"

#include <algorithm>
#include <cstdio>

#include "map/assembly/objects/attribute_values.h"
#include "map/core/run_settings.h"
#include "map/core/fatal.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/chartdata/chart_model.h"
#include "platform/files.h"

namespace {

constexpr uint16_t kPortClass = 261;
constexpr uint16_t kTidePortClass = 424;
constexpr size_t kIndexNameWidth = 150;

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
    if (!plat::WriteFileWhole(file, "", plat::Durability::kUnsynced)) {
      std::fprintf(stderr, "\nCan't fopen %s for %s\n", file, "writing");
      FatalExit();
    }
  }
  x.indexFilesMade = true;
}

}  // namespace

std::unique_ptr<ChartObject> ReadMultiComplexAttributes(uint32_t entry) {
  const IndexEntry e = ReadIndexEntry(entry);
  auto object = std::make_unique<ChartObject>();
  object->classCode = e.classCode;
  object->flags = e.Geometry();
  // The chart library reads a value by its catalogue type, whatever its
  // length in the file: it reads from a zero-filled buffer of full size.
  std::vector<uint8_t> buffer(kMultiComplexAttributeBuffer);
  for (const IndexAttribute& a : ReadIndexAttributes(entry)) {
    std::fill(std::copy(a.value.begin(), a.value.end(), buffer.begin()), buffer.end(), 0);
    // The chart library checks the value against the catalogue; a value it
    // refuses is not set.
    SetAttr(object.get(), a.code, buffer.data());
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
    if (FilteredClass(e.classCode)) continue;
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
