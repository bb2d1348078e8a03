// Area elements: the chains of an area's outer boundary and holes, with one
// direction byte each, filed into one of the cell's two area lists.
#include <cstdio>
#include <cstdlib>

#include "map/assembly/cells/chain_import.h"
#include "map/core/run_settings.h"
#include "map/core/fatal.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/object_conversion.h"
#include "platform/files.h"

namespace {

// Whole-cell areas farther than this from the cell's area are dropped.
constexpr int64_t kWholeCellTolerance = 1000000;

void Convert(int level, CellElements& cell, AreaList& list, ElementKind kind, ChartObject* object,
             uint8_t newRecord, uint32_t dbIndex, bool frameExempt) {
  AreaElement a;
  a.classCode = object->classCode;
  a.newRecord = newRecord;
  a.dbIndex = dbIndex;
  size_t outer = 0, inner = 0;
  // Both counts are checked against 255 before any chain is stored, because outerCount and
  // innerCount hold them in single bytes.
  for (const EdgeRef& r : object->refs) (r.flags & kRefInnerStart ? inner : outer)++;
  if (outer > 255 || inner > 255) {
    std::printf(outer > 255 ? "\nERROR: num of outer chains for One Object >255\n"
                            : "\nERROR: num of inner chains for One Object >255\n");
    WriteChainOverflowLog(level, cell);
    FatalExit();
  }
  for (const EdgeRef& r : object->refs) {
    uint8_t mark = 0;
    ChainRecord* chain = ChainOfEdgeRef(cell, r, mark);
    if (r.flags & kRefInnerStart) {
      a.innerChains.push_back(chain);
      // Inner direction bytes keep flag bits 0–3; outer ones also keep bit 5 (mask 47), the bit
      // that marks a reference cut at the border.
      a.innerDirections.push_back(r.flags & 15);
      if (mark) ++a.innerBorderCount;
    } else {
      a.outerChains.push_back(chain);
      a.outerDirections.push_back(r.flags & 47);
      // The mark is 0 for a chain with flag 32; a reference cut at the
      // border (bit 5) is no border chain.
      if (mark && !(r.flags & 32)) ++a.outerBorderCount;
    }
  }
  a.outerCount = static_cast<uint8_t>(outer);
  a.innerCount = static_cast<uint8_t>(inner);
  const bool border = a.IsBorderArea();
  // A border area without holes is kept only when its area is within kWholeCellTolerance of the
  // cell's area. For example, 5,000,000 against 3,000,000 differs by 2,000,000, so the area is
  // dropped and not counted. In the first list, class-217 objects of area 0 are exempt.
  if (border && inner == 0 && !(frameExempt && object->classCode == 217 && object->area == 0)) {
    const int64_t difference = static_cast<int64_t>(object->area) - static_cast<int64_t>(cell.chartArea);
    if (std::llabs(difference) > kWholeCellTolerance) return;
  }
  // Three bytes per non-border chain, eight fixed, and one more for a border area. For example,
  // four outer chains (one border) and two inner chains give 3*5+8+1 = 24.
  CountElement(cell, kind,
               3 * (a.outerCount - a.outerBorderCount - a.innerBorderCount + a.innerCount) + 8 + (border ? 1 : 0));
  list.elements.push_back(std::move(a));
}

}  // namespace

// Chains come from LinkEdgeChains, so it must have run for this cell. Chains marked with
// kChainBorderCut report mark 0.
ChainRecord* ChainOfEdgeRef(const CellElements& cell, const EdgeRef& ref, uint8_t& mark) {
  auto it = cell.edgeChains.find(ref.edge);
  if (it == cell.edgeChains.end()) {
    std::printf("\nERROR: an edge reference of the cell has no chain\n");
    FatalExit();
  }
  mark = it->second.flag32 ? 0 : it->second.mark;
  return it->second.chain;
}

// Replaces the file BaseName.255 with one line holding the level letter and the cell's latitude
// and longitude.
void WriteChainOverflowLog(int level, const CellElements& cell) {
  double lat = 0, lon = 0;
  CellToLatLon(level, static_cast<int>(cell.column), static_cast<int>(cell.row), lat, lon);
  char line[128];
  std::snprintf(line, sizeof line, "Level: %c, Coordinates (lat, lon): %f, %f\n", LevelLetter(level), lat, lon);
  // A text file of the run's own, made anew whole.
  plat::WriteFileWhole(Settings.BaseName + ".255", plat::TextModeBytes(line), plat::Durability::kUnsynced);
}

void ConvertArea(int level, CellElements& cell, ChartObject* object, uint8_t newRecord, uint32_t dbIndex) {
  Convert(level, cell, cell.firstAreas, kElem2DC, object, newRecord, dbIndex, true);
}

void ConvertSecondListArea(int level, CellElements& cell, ChartObject* object, uint8_t newRecord,
                           uint32_t dbIndex) {
  Convert(level, cell, cell.secondAreas, kElemBase2DC, object, newRecord, dbIndex, false);
}

// Pairs the chart's edges with the chain list in order, one to one. Any difference in their counts
// ends the run.
void LinkEdgeChains(const Chart& chart, ChainRecord* chains, CellElements& cell) {
  ChainRecord* chain = chains;
  for (const Edge* e = chart.edges; e; e = e->next) {
    if (!chain) {
      std::printf("\nERROR: the cell has fewer chains than edges\n");
      FatalExit();
    }
    cell.edgeChains[e] = ChainLink{chain, chain->border, (chain->flags & kChainBorderCut) != 0};
    chain = chain->next;
  }
  if (chain) {
    std::printf("\nERROR: the cell has more chains than edges\n");
    FatalExit();
  }
}
