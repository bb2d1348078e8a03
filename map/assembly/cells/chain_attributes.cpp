/*
 * Derives per-cell chain attributes and the node table from the chart's objects.
 * DeriveChainAttributes gathers contour values into DecArray, sorted by edge pointer. Each depth
 * or elevation area then looks up its shared edges there, sets edge flag 8 or 16 and marks the
 * entry matched. Matched contour references are stripped from their objects, and depth labels are
 * copied into DecPointArray and then deleted. Both arrays are globals rebuilt on every call and
 * read later by the chain encoder.
 */
#include "map/assembly/cells/chain_attributes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "map/assembly/cells/chain_encoder.h"
#include "map/core/fatal.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_services.h"

std::vector<ContourEdge> DecArray;
std::array<int32_t, 14> LandElevationByLevel{};

namespace {

constexpr uint16_t kDepthArea = 44, kDepthContour = 45, kLandElevation = 82, kElevationArea = 410, kDepthLabel = 408;
constexpr uint16_t kValdco = 113, kElevat = 643, kDrval1 = 66, kDrval2 = 67, kHgtmin = 641, kHgtmax = 642;
constexpr uint16_t kCatdec = 644, kEntacl = 597;

// A numeric attribute truncated toward zero; false when absent.
bool NumericAttr(const ChartObject* object, uint16_t code, int32_t& value) {
  // GetAttr's return is the presence test (0 means absent) and, for aBYTE, the value itself; the
  // other types are read from the buffer's first four bytes.
  uint8_t buffer[8] = {};
  const uint8_t got = GetAttr(object, code, buffer, sizeof buffer);
  if (got == 0) return false;
  switch (AttrDictEntry(code).type) {
    case aBYTE:
      value = got;
      return true;
    case aLONG: {
      int32_t l;
      std::memcpy(&l, buffer, 4);
      value = l;
      return true;
    }
    case aWORD10:
    case aFLOAT: {
      float f;
      std::memcpy(&f, buffer, 4);
      // Truncation goes toward zero: 12.9 gives 12 and -12.9 gives -12.
      value = static_cast<int32_t>(std::trunc(f));
      return true;
    }
    default:
      return false;
  }
}

int32_t ValueOrWarn(const ChartObject* object, uint16_t code, const char* warning) {
  // A missing attribute gives -1 after the warning, and callers compare that -1 like any other
  // value.
  int32_t value = -1;
  if (!NumericAttr(object, code, value)) {
    ChartWarning("%s", warning);
    value = -1;
  }
  return value;
}

bool EdgeBefore(const ContourEdge& a, const ContourEdge& b) { return CompareEdgeKeys(a, b) < 0; }

// The first entry of the edge, or null.
ContourEdge* FindContourEdge(const Edge* edge) {
  ContourEdge key;
  key.edge = edge;
  // DecArray must already be sorted; lower_bound lands on the first of several entries for one
  // edge, and only that entry is ever read or marked.
  auto it = std::lower_bound(DecArray.begin(), DecArray.end(), key, EdgeBefore);
  return it != DecArray.end() && it->edge == edge ? &*it : nullptr;
}

void CollectContourValues(const Chart* chart) {
  DecArray.clear();
  for (const ChartObject* o = chart->objects; o; o = o->next) {
    if (o->classCode != kDepthContour && o->classCode != kLandElevation) continue;
    for (const EdgeRef& r : o->refs) {
      // The value is read once per reference, so an object lacking its attribute warns once for
      // each edge it uses.
      const int32_t value = o->classCode == kDepthContour
                                ? ValueOrWarn(o, kValdco, "/n DEPCNT without VALDCO !/n")
                                : ValueOrWarn(o, kElevat, "/n LNDELV without ELEVAT !/n");
      // The check precedes the push, so the table holds at most kMaxContourRefs entries and the
      // next reference is fatal.
      if (static_cast<int>(DecArray.size()) >= kMaxContourRefs) FatalError("\n Array DecArray must be increased /n");
      DecArray.push_back({r.edge, value, 0});
    }
  }
  // A stable sort keeps the entries of a shared edge in object-list order, which decides whose
  // value FindContourEdge returns.
  std::stable_sort(DecArray.begin(), DecArray.end(), EdgeBefore);
}

void MarkAreaSides(Chart* chart) {
  for (ChartObject* o = chart->objects; o; o = o->next) {
    const uint16_t c = o->classCode;
    // These classes set flag 16 on every edge they use when they are of line or area kind,
    // whatever the areas say.
    if (c == kDepthContour || c == kLandElevation || c == 11 || c == 132) {
      if (o->flags & (kKindLine | kKindArea))
        for (EdgeRef& r : o->refs) r.edge->flags |= 16;
      continue;
    }
    if (c != kDepthArea && c != kElevationArea) continue;
    const bool depth = c == kDepthArea;
    for (EdgeRef& r : o->refs) {
      // Only forward references are compared, so each area judges an edge from one direction.
      if (r.flags & kRefBackwards) continue;
      ContourEdge* entry = FindContourEdge(r.edge);
      if (!entry) continue;
      const int32_t lower = depth ? ValueOrWarn(o, kDrval1, "/n DEPARE without DRVAL1 Attribute\n")
                                  : ValueOrWarn(o, kHgtmin, "/n ELVARE without HGTMIN Attribute\n");
      // The lower bound is tried first; a contour equal to both bounds gets only flag 8 from this
      // area.
      if (lower == entry->value) {
        r.edge->flags |= 8;
      } else {
        const int32_t upper = depth ? ValueOrWarn(o, kDrval2, "/n DEPARE without DRVAL2 Attribute\n")
                                    : ValueOrWarn(o, kHgtmax, "/n ELVARE without HGTMAX Attribute\n");
        if (upper == entry->value)
          r.edge->flags |= 16;
        else
          r.edge->flags &= 0xE7;
      }
      // Matched is set whether or not a bound agreed, so the contour gives up this reference
      // either way.
      entry->matched = 1;
    }
  }
}

void RemoveTakenContourRefs(Chart* chart, int level) {
  // Levels outside 0..13 compare land elevation references against 0.
  const int32_t landElevation = level >= 0 && level < 14 ? LandElevationByLevel[level] : 0;
  ChartObject* o = chart->objects;
  while (o) {
    bool restart = false;
    if (o->classCode == kDepthContour || o->classCode == kLandElevation) {
      for (size_t i = 0; i < o->refs.size();) {
        const ContourEdge* entry = FindContourEdge(o->refs[i].edge);
        // A land elevation reference also goes when its value equals the level's land elevation,
        // even if no area shares the edge.
        const bool goes = entry && (entry->matched || (o->classCode == kLandElevation && entry->value == landElevation));
        if (!goes) {
          ++i;
          continue;
        }
        // The last reference deletes the object instead of leaving it empty; DelObject changes the
        // list, so the scan restarts at the head.
        if (o->refs.size() == 1) {
          DelObject(o);
          restart = true;
          break;
        }
        // Removal shifts the next reference into slot i, so i is not advanced.
        RemoveEdgeRef(o, static_cast<uint16_t>(i));
      }
    }
    o = restart ? chart->objects : o->next;
  }
}

void BuildNodeTable(const Chart* chart) {
  DecPointArray.clear();
  for (const ChartObject* o = chart->objects; o; o = o->next) {
    if (o->classCode != kDepthLabel) continue;
    NodeEntry entry;
    if (const EntityPoint* p = ObjectPoint(o)) {
      entry.x = p->w[2];
      entry.y = p->w[3];
    }
    int32_t type = 1;
    if (!NumericAttr(o, kCatdec, type)) {
      std::printf("\nWARNING: catdec attribute not found in declab object, assign default value !!!\n");
      type = 1;
    }
    entry.type = static_cast<uint8_t>(type);
    int32_t e = 0;
    if (!NumericAttr(o, kEntacl, e)) {
      std::printf("\nWARNING: entacl attribute not found in declab object, assign default value 15 !!!\n");
      entry.value = 15;
    } else if (e == 1) {
      continue;
    } else if (e > 17) {
      FatalError("\n\nOlac > 17 !!!");
    } else {
      // ENTACL minus 2 is stored, so 17 gives 15 and 2 gives 0; the encoder writes only the low 4
      // bits.
      entry.value = static_cast<uint8_t>(e - 2);
    }
    if (static_cast<int>(DecPointArray.size()) >= kMaxNodeEntries)
      FatalError("\n Size of array DecPointArray must be increased \n");
    DecPointArray.push_back(entry);
  }
  // Sorted by position so the encoder can binary-search by point; every rebuilt entry starts with
  // 0 visits.
  std::stable_sort(DecPointArray.begin(), DecPointArray.end(),
                   [](const NodeEntry& a, const NodeEntry& b) { return CompareNodePositions(a, b) < 0; });
}

}  // namespace

int CompareEdgeKeys(const ContourEdge& a, const ContourEdge& b) {
  // std::less gives a total order even for pointers into unrelated objects, which the raw <
  // operator does not guarantee.
  std::less<const Edge*> less;
  if (less(a.edge, b.edge)) return -1;
  if (less(b.edge, a.edge)) return 1;
  return 0;
}

void DeleteObjectsOfClass(Chart* chart, uint16_t classCode) {
  ChartObject* o = chart->objects;
  while (o) {
    if (o->classCode == classCode) {
      DelObject(o);
      o = chart->objects;
    } else {
      o = o->next;
    }
  }
}

void DeriveChainAttributes(Chart* chart, int8_t level) {
  // The order matters: MarkAreaSides needs the sorted DecArray, the removal needs its matched
  // marks, and labels are deleted only after BuildNodeTable has copied them.
  CollectContourValues(chart);
  MarkAreaSides(chart);
  RemoveTakenContourRefs(chart, level);
  BuildNodeTable(chart);
  DeleteObjectsOfClass(chart, kDepthLabel);
}
