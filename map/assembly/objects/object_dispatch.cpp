// Per-object dispatch: skip tests, class fix-ups, the shared record, and the
// hand-over to the geometry converters; groups with their members.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "map/assembly/objects/admin_areas.h"
#include "map/assembly/objects/attribute_values.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/core/run_settings.h"
#include "map/core/fatal.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/poi_subcat_patch.h"
#include "map/assembly/objects/road_network.h"
#include "map/chartdata/dictionary_files.h"
#include "map/chartdata/upper.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Both tables end at a sentinel that the lookups stop on, not at the array end. Class 0 is the
// first entry, so objects with a zero class code are skipped too.
const uint16_t kSkippedClasses[] = {0, 35, 177, 219, 178, 179, 186, 189, 210, 181, 182, 180, 183, 65535};
const uint32_t kSecondAreaClasses[] = {44, 81, 78, 204, 218, 50, 46, 60, 76, 96, 99, 105, 111, 176, 194, 410,
                                       4294967295u};

bool TidesFlagOn() { return Settings.TidesFlag != 0; }

// The string is taken by value, so this returns an upper-cased copy and leaves the caller's string
// as it was.
std::string Upper(std::string text) {
  UpperCaseString(text);
  return text;
}

// Existence is tested by opening the resolved path for reading, so a file that exists but cannot
// be opened counts as missing.
bool FileExists(const std::string& name) {
  std::string resolved = plat::Resolve(name);
  FILE* f = plat::Fopen(resolved, "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Attribute 78 must start with "_VA_", since rfind from position 0 tests only the prefix: "_VA_X"
// matches, "X_VA_" does not. A non-matching object keeps whatever 598 it had.
void SetVaFlag(ChartObject* object) {
  if (attrval::GetText(object, 78).rfind("_VA_", 0) == 0) attrval::SetNumber(object, 598, 1);
}

// Classes 20, 9 and 157: descriptions, and the topmark's link.
void DescribeAid(ChartObject* object, Chart& chart) {
  const uint16_t c = object->classCode;
  if (c != 20 && c != 9 && c != 157) return;
  DescribeNavigationAid(object);
  // After being described, a topmark is linked to a described beacon or buoy at the same point and
  // marked with attribute 630.
  if (c == 157) {
    LinkTopmark(object, chart);
    attrval::SetNumber(object, 630, 1);
  }
}

}  // namespace

// Gives both the cell's scale-grid position (sx, sy) and the Mercator position (mx, my, truncated
// toward zero) for the same chart coordinates.
void PointPosition(int level, const ChartObject* object, int16_t& sx, int16_t& sy, int32_t& mx, int32_t& my) {
  // The chart model keeps a point's position in its second coordinate pair
  // (the first word of the first pair numbers the entity points).
  const EntityPoint* p = ObjectPoint(object);
  // An object without a point is placed at chart coordinates (0, 0) instead of failing.
  const int16_t x = p ? p->w[2] : 0;
  const int16_t y = p ? p->w[3] : 0;
  ChartToScaleUnits(level, ChartPtr, x, y, sx, sy, 1);
  double X = 0, Y = 0;
  ChartToMercator(x, y, X, Y);
  mx = static_cast<int32_t>(X);
  my = static_cast<int32_t>(Y);
}

// Decides by class and geometry before any conversion. It skips the listed classes, class 242
// unless the tides flag is on, class-146 points, and class-73 points whose list attribute 20 holds
// 5. Lines and areas of classes 146 and 73 pass.
bool IsSkippedObject(const ChartObject* object) {
  const uint16_t c = object->classCode;
  for (uint16_t s : kSkippedClasses) {
    if (s == 65535) break;
    if (s == c) return true;
  }
  if (c == 242 && !TidesFlagOn()) return true;
  // Here the point test is bit 0 of flags, not Kind().
  const bool point = object->flags & 1;
  if (c == 146 && point) return true;
  if (c == 73 && point) {
    for (uint8_t v : attrval::GetList(object, 20))
      if (v == 5) return true;
  }
  return false;
}

// Lists the area classes that go through ConvertSecondListArea instead of ConvertArea. The table
// is uint32 so its sentinel lies outside the uint16 class range; class 410 fits, and no class can
// equal the sentinel.
bool UsesSecondAreaList(uint16_t classCode) {
  for (uint32_t s : kSecondAreaClasses) {
    if (s == 4294967295u) break;
    if (s == classCode) return true;
  }
  return false;
}

// Rewrites a reference to a .TIF or .TIFF image so it names a .PNG file, else a .JPG file, that
// exists on disk. When neither exists, the attribute stays deleted and the .JPG name is recorded
// as missing.
void ReplaceTiffReference(ChartObject* object) {
  if (!FindAttr(object, 87)) return;
  const std::string name = attrval::GetText(object, 87);
  const std::string upper = Upper(name);
  // The extension is found in the upper-cased copy but cut from the original, so the stem and tail
  // keep their case. .TIFF is tried first because .TIF also matches inside it: "a.tiff" becomes
  // "a.PNG", not "a.PNGf".
  size_t at = upper.find(".TIFF");
  const bool four = at != std::string::npos;
  if (!four) at = upper.find(".TIF");
  if (at == std::string::npos) return;
  // The attribute is deleted before either replacement is tried, so on failure the object is left
  // with no reference at all.
  DelAttr(object, 87);
  const size_t extensionLength = four ? 5 : 4;
  const std::string stem = name.substr(0, at);
  const std::string rest = name.substr(at + extensionLength);
  const std::string png = stem + ".PNG" + rest;
  if (FileExists(png)) {
    attrval::SetText(object, 87, png);
    std::printf("\n\nPICREP refers to a tiff image changed to png.\n\n");
    return;
  }
  const std::string jpg = stem + ".JPG" + rest;
  if (FileExists(jpg)) {
    attrval::SetText(object, 87, jpg);
    std::printf("\n\nPICREP refers to a tiff image changed to jpg.\n\n");
    return;
  }
  if (four)
    std::printf(
        "\n\nPICREP refers to a tiff image and the png or jpg image doesn't exists, the PICREP attrib has been "
        "deleted.\n\n");
  else
    std::printf(
        "\n\nPICREP refers to a tiff image and the png or jpg image doesn't exists, the PICREB attrib has been "
        "deleted.\n\n");
  // The missing-images log goes to standard output with the run's messages.
  std::printf("\n %s not found !", jpg.c_str());
  Conversion().missingImages.push_back(jpg);
}

// Appends one group record to the cell and one member entry per member, each member with its own
// attribute record and a single scale-grid point. The members' Mercator positions are computed but
// not stored.
void ConvertGroupObject(int level, Chart& chart, CellElements& cell, ChartObject* group) {
  ConversionState& s = Conversion();
  cell.groups.emplace_back();
  GroupRecord& g = cell.groups.back();
  g.classCode = group->classCode;
  SetVaFlag(group);
  g.newRecord = static_cast<uint8_t>(ConvertObjectAttributes(group, g.dbIndex, level, cell));
  for (ChartObject* member : group->members) {
    // Members are described here because DispatchObject skips member points before it reaches
    // DescribeAid.
    DescribeAid(member, chart);
    GroupMember m;
    m.classCode = member->classCode;
    m.newRecord = static_cast<uint8_t>(ConvertObjectAttributes(member, m.dbIndex, level, cell));
    int16_t sx = 0, sy = 0;
    int32_t mx = 0, my = 0;
    PointPosition(level, member, sx, sy, mx, my);
    m.points.emplace_back(sx, sy);
    g.members.push_back(std::move(m));
  }
  // Publishes the running database index count, as DispatchObject does after each object.
  s.dbListCount = s.nextDbIndex;
}

namespace {

// A level-9 road part: its chain, and its end points from the chain's kept
// points (the other way round when the part walks its edge backwards), in
// the cell's scale grid.
void ConvertRoadPart(int level, CellRecord& cell, ChartObject* object, uint8_t newRecord, uint32_t dbIndex) {
  RoadPartPlace place;
  place.cellX = static_cast<int32_t>(cell.column);
  place.cellY = static_cast<int32_t>(cell.row);
  place.maxX = cell.scaleWidthUnits;
  place.maxY = cell.scaleHeightUnits;
  place.roads = &cell.roads;
  place.cell = &cell;
  // Takes one chain per edge reference, in reference order; the mark output is not used.
  for (const EdgeRef& r : object->refs) {
    uint8_t mark = 0;
    place.chains.push_back(ChainOfEdgeRef(cell, r, mark));
  }
  // The end points come from the first and last chains. A backwards reference swaps that chain's
  // ends, so a part whose only edge runs backwards starts at the chain's last point.
  if (!place.chains.empty()) {
    const ChainRecord* first = place.chains.front();
    const ChainRecord* last = place.chains.back();
    const bool firstBack = object->refs.front().flags & kRefBackwards;
    const bool lastBack = object->refs.back().flags & kRefBackwards;
    place.firstX = firstBack ? first->lastX : first->firstX;
    place.firstY = firstBack ? first->lastY : first->firstY;
    place.lastX = lastBack ? last->firstX : last->lastX;
    place.lastY = lastBack ? last->firstY : last->lastY;
  }
  AddNewElementGraphPart(level, object, place, newRecord != 0, dbIndex);
}

// The sets of soundings made since `from`: one point-list element each, of
// u16 class, one byte, u16 count and five bytes per point.
void CountSoundingSets(CellElements& cell, size_t from) {
  // A set of 3 soundings counts one element of 5 + 15 = 20 bytes; empty sets add nothing.
  for (size_t i = from; i < cell.soundings.size(); ++i) {
    const size_t n = cell.soundings[i].entries.size();
    if (n > 0) CountElement(cell, kElemPointList, static_cast<uint32_t>(5 + 5 * n));
  }
}

}  // namespace

// Walks the chart's object list once, in order, turning each object into cell elements and
// database records. The sounding-run flags carry over from one object to the next.
void DispatchObject(int level, Chart& chart, CellRecord& cell) {
  ConversionState& s = Conversion();
  cell.column = CurrentCell.column;
  cell.row = CurrentCell.row;
  cell.level = level;
  // Remembered so that only the sounding sets made by this call are counted at the end.
  const size_t soundingSets = cell.soundings.size();
  // firstSounding forces a new set for the first sounding of the call; previousSounding records
  // whether the object just before was also a sounding.
  bool firstSounding = true;
  bool previousSounding = false;
  for (ChartObject* object = chart.objects; object; object = object->next) {
    const uint16_t cls = object->classCode;
    const bool isSounding = cls == 147 && object->Kind() == kKindPoint;
    // A run of class-147 points ends at any other object.
    if (!isSounding) previousSounding = false;
    // The patch and symbol code run before the skip test, so skipped objects get them too. A
    // skipped object that is not a sounding has already ended the run.
    ApplyPoiSubcatPatch(object);
    ComputeSymbolCode(object);
    if (IsSkippedObject(object)) continue;
    // Points that belong to a group are left to ConvertGroupObject.
    if (object->Kind() == kKindPoint && (object->flags & kFlagMember)) continue;
    if (object->Kind() == kKindGroup) {
      ConvertGroupObject(level, chart, cell, object);
      // The cartridge has no element kind for groups: their records reach
      // the database, their members' positions no element.
      std::printf("\nWARNING: group object of class %u has no element in the cartridge\n",
                  static_cast<unsigned>(cls));
      continue;
    }
    const uint8_t kind = object->Kind();
    if (kind != kKindPoint && kind != kKindLine && kind != kKindArea && kind != kKindPointSet) {
      std::printf("\nERROR: object of class %u has geometry kind %u, which no element of the cartridge holds\n",
                  static_cast<unsigned>(cls), static_cast<unsigned>(kind));
      // Any other geometry kind ends the run.
      FatalExit();
    }
    // roadLevel is true only around ConvertObjectAttributes and is cleared right after it.
    s.roadLevel = level == 9;
    DescribeAid(object, chart);
    SetVaFlag(object);
    // Applies to class 128 with 4 as the first value of list 43 and the marker in its upper-cased
    // name. It sets flag 598 and stores in 645 the number after the 30-character marker: a name
    // ending "_VA_GREAT_BARRIER_REEF_ZONING_12" stores 12. strtol yields 0 when no digits follow.
    if (cls == 128) {
      std::vector<uint8_t> l43 = attrval::GetList(object, 43);
      const std::string name = Upper(attrval::GetText(object, 78));
      const char* marker = "_VA_GREAT_BARRIER_REEF_ZONING_";
      const size_t at = name.find(marker);
      if (!l43.empty() && l43[0] == 4 && at != std::string::npos) {
        const long number = std::strtol(name.c_str() + at + 30, nullptr, 10);
        attrval::SetNumber(object, 598, 1);
        attrval::SetNumber(object, 645, static_cast<double>(number));
      }
    }
    if (cls == 217) attrval::SetNumber(object, 629, 2);
    ReplaceTiffReference(object);
    // These are run-wide flags: set once an object of these classes is seen, never cleared here.
    if (cls == 446) s.class446 = true;
    if (cls == 423) s.class423 = true;
    if (cls == 446 || cls == 423) s.class446or423 = true;

    uint32_t dbIndex = 0;
    const uint8_t newRecord = static_cast<uint8_t>(ConvertObjectAttributes(object, dbIndex, level, cell));
    CollectAdminAreas(object, dbIndex);
    if (cls == 198) {
      ++s.class198Objects;
      if (FindAttr(object, 646)) ++s.class198With646;
    }
    s.roadLevel = false;
    switch (kind) {
      case kKindPoint:
        if (cls == 147) {
          // A new set starts at the call's first sounding, or when the object before was not a
          // sounding.
          ConvertSounding(level, chart, cell, object, firstSounding || !previousSounding);
          firstSounding = false;
          previousSounding = true;
        } else if (cls != 408) {
          ConvertPoint(level, chart, cell, object, newRecord, dbIndex);
        }
        break;
      case kKindLine:
        if (cls == kRoadPartClass && level == kRoadLevel)
          ConvertRoadPart(level, cell, object, newRecord, dbIndex);
        else
          ConvertLine(cell, object, newRecord, dbIndex);
        break;
      case kKindArea:
        if (UsesSecondAreaList(cls))
          ConvertSecondListArea(level, cell, object, newRecord, dbIndex);
        else
          ConvertArea(level, cell, object, newRecord, dbIndex);
        break;
      default:
        // Point sets: their record reaches the database; the cartridge has
        // no element that holds their points.
        std::printf("\nWARNING: point set object of class %u has no element in the cartridge\n",
                    static_cast<unsigned>(cls));
        break;
    }
    s.dbListCount = s.nextDbIndex;
  }
  // Counts the sets made by this call only; sets that were already in the cell are not counted
  // again.
  CountSoundingSets(cell, soundingSets);
}

void ConvertPoint(int level, Chart& chart, CellElements& cell, ChartObject* object, uint8_t newRecord,
                  uint32_t dbIndex) {
  (void)chart;
  PointElement p;
  p.classCode = object->classCode;
  p.newRecord = newRecord;
  p.dbIndex = dbIndex;
  PointPosition(level, object, p.x, p.y, p.mercX, p.mercY);
  // Each point element counts 8 bytes in its kind's totals.
  CountElement(cell, kElem1D, 8);
  cell.points.push_back(p);
}

void CountElement(CellElements& cell, ElementKind kind, uint32_t bytes) {
  KindTotals& t = cell.Kind(kind);
  // Fails once a kind already holds 65535 elements, so one cell counts at most 65535 of each kind.
  if (t.count == 65535) FatalError(FormatText("\n\nMore than 65535 elements of kind %d in one cell\n", kind));
  ++t.count;
  t.size += bytes;
}

void PrintConversionStatistics() {
  const ConversionState& s = Conversion();
  uint64_t kinds[kElementKindCount] = {};
  uint64_t roads = 0;
  for (const CellElements* cell : s.cells) {
    for (int k = 0; k < kElementKindCount; ++k) kinds[k] += cell->kinds[k].count;
    roads += cell->roads.count;
  }
  uint64_t pictures = 0;
  // Pictures are multimedia entries of kinds 1, 2 and 3; each match adds its bool as 1.
  for (const MultimediaEntry& m : s.multimedia) pictures += m.kind == 1 || m.kind == 2 || m.kind == 3;
  std::printf("Database records: %u\n", static_cast<unsigned>(s.totalRecords));
  std::printf("Elements: points %llu, lines %llu, areas %llu, base areas %llu, sounding sets %llu, road parts %llu\n",
              static_cast<unsigned long long>(kinds[kElem1D]), static_cast<unsigned long long>(kinds[kElem2DO]),
              static_cast<unsigned long long>(kinds[kElem2DC]), static_cast<unsigned long long>(kinds[kElemBase2DC]),
              static_cast<unsigned long long>(kinds[kElemPointList]), static_cast<unsigned long long>(roads));
  std::printf("Chains: %u (%u bytes)\n", static_cast<unsigned>(ChainStats.chains),
              static_cast<unsigned>(ChainStats.bytes));
  std::printf("Pictures: %llu of %u multimedia entries\n", static_cast<unsigned long long>(pictures),
              static_cast<unsigned>(s.multimedia.size()));
}
