/*
 * Writes the cartridge's chains, level records, zones, cells and elements by walking the level
 * list, its cell nodes and their cell records in one fixed order. WriteChains fixes each cell's
 * chain offset and each chain's place inside its cell block; WriteLevels hands the levels to the
 * bounding step and then writes the level records; PrepareCellsAndElements derives where cells and
 * elements start; WriteZones, WriteCells and WriteElements then write those sections back to back.
 * CellLayout carries the start offsets between these calls, and each later writer compares the
 * running offset with the start computed earlier, ending the run on any difference. Zone entries
 * and cell records point forward by sizes summed in the same walk order the later writers use, so
 * cells, kinds and element writers must keep one identical order.
 */
#include "map/assembly/sections/cell_sections.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "map/assembly/sections/bounding_polygons.h"
#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/cells/chart_loop.h"
#include "map/core/fatal.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/chartdata/chart_services.h"
#include "map/assembly/sections/multi_elements.h"
#include "map/assembly/objects/object_conversion.h"

// Filled step by step: WriteChains sets chainsStart and zoneTablesSize, WriteLevels sets
// levelsStart and zonesStart, PrepareCellsAndElements the rest; a call made out of this order
// reads zeros.
CellSectionsLayout CellLayout;

namespace {

// Sum of the fields WriteLevels writes: 4 + 1 + 16 (box) + 4 + 4 (previous, next) + 1 + 4 + 4 + 4
// + 4 bytes.
constexpr uint32_t kLevelRecordBytes = 46;
// Sum of the zone header WriteZones writes: 1 + 16 (box) + 4 (record count) + 4 + 4 (columns,
// rows) + 4 + 4 (links).
constexpr uint32_t kZoneHeaderBytes = 37;
constexpr uint32_t kLevelMarker = 0x87654321u;
// A chain's offset inside its cell block must stay below this to fit the u16 reference.
constexpr uint32_t kReferenceLimit = 65535;
constexpr int32_t kPositionLimit = 4095;  // 12 bits per coordinate
constexpr uint8_t kFlaggedCell = 128;

// The element kinds of a cell in the order of the cells section and of the
// elements section; the road parts (kind 15) follow them in the cells.
constexpr ElementKind kWrittenKinds[] = {kElemMultiBase2DC, kElemBase2DC, kElemMulti2DC, kElem2DC,
                                         kElem2DO,          kElemMulti1D, kElem1D,       kElemPointList};

// A header plus one u32 cell offset per record: a node of 12 records takes 37 + 48 = 85 bytes.
uint32_t ZoneTableBytes(const CellNode& node) { return kZoneHeaderBytes + 4 * node.recordCount; }

// Sums are made in 64 bits and narrowed here, so an offset past 4 GB ends the run instead of
// wrapping.
uint32_t Checked32(uint64_t v, const char* what) {
  if (v > 0xFFFFFFFFu) FatalError(std::string("\n\nThe cartridge's ") + what + " would pass 4 GB\n");
  return static_cast<uint32_t>(v);
}

// Levels, then their nodes, then their records: the one order every section walk uses, which keeps
// the offsets summed in one section valid for the next.
template <typename F>
void ForEachCell(F f) {
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next)
    for (CellNode* n = l->nodes; n; n = n->next)
      for (CellRecord* r = n->records; r; r = r->next) f(*l, *n, *r);
}

// A cell's south-west and north-east corner in degrees.
void CellCorners(int level, const CellNode& node, const CellRecord& cell, double& south, double& west, double& north,
                 double& east) {
  // The cell's column and row give its south-west corner; a cell is LevelCellSize minutes high and
  // widthFactor times that wide.
  CellToLatLon(level, static_cast<int>(cell.column), static_cast<int>(cell.row), south, west);
  const double size = LevelCellSize[level] / 60;
  north = south + size;
  east = west + node.widthFactor * size;
}

// Prints the zone's and the cell's extents in degrees so the offending cell can be found, then
// ends the run.
[[noreturn]] void GeometryTooBig(int level, const CellNode& node, const CellRecord& cell) {
  double zs, zw, zn, ze;
  MercatorToLatLon(node.box.south, node.box.west, zs, zw);
  MercatorToLatLon(node.box.north, node.box.east, zn, ze);
  std::printf("\nLevel:%c, Zone: MinLat:%+3.2lf, MinLon:%+3.2lf, MaxLat:%+3.2lf, MaxLon:%+3.2lf", LevelLetter(level), zs,
              zw, zn, ze);
  double cs, cw, cn, ce;
  CellCorners(level, node, cell, cs, cw, cn, ce);
  std::printf("\nLevel:%c, Cell: MinLat:%+3.2lf, MinLon:%+3.2lf, MaxLat:%+3.2lf, MaxLon:%+3.2lf\n", LevelLetter(level),
              cs, cw, cn, ce);
  FatalError(" Geometry section too big !!!\nGeometry limit of 64 Kbyte exceeded !!!\n");
}

// The grid values of the cells section are one byte each: the display grid
// halved on the levels of small cells.
uint8_t GridByte(uint16_t units, int level) {
  // On levels 3 to 13 a value of 300 units becomes 150 and fits; on level 1 it stays 300 and ends
  // the run.
  const uint32_t v = level >= 3 && level <= 13 ? units / 2u : units;
  if (v > 255) FatalError("\n\nCell grid of " + std::to_string(units) + " units does not fit its byte\n");
  return static_cast<uint8_t>(v);
}

// A zone's first column and row: its cells' places are counted from them.
struct ZoneOrigin {
  uint32_t column = 0, row = 0;
};

// Minimum column and row over the zone's records; a zone with no records keeps UINT32_MAX, though
// it then has no cell to place.
ZoneOrigin FirstCellOfZone(const CellNode& node) {
  ZoneOrigin o{UINT32_MAX, UINT32_MAX};
  for (const CellRecord* r = node.records; r; r = r->next) {
    o.column = std::min(o.column, r->column);
    o.row = std::min(o.row, r->row);
  }
  return o;
}

// Writes 10 + 7 bytes per kind, matching CellRecordBytes, which WriteZones used to place the next
// record.
void WriteCellRecord(int level, const CellNode& node, const ZoneOrigin& origin, const CellRecord& cell,
                     uint32_t& elementOffset) {
  std::vector<ElementKind> kinds;
  for (ElementKind k : kWrittenKinds)
    if (cell.Kind(k).count) kinds.push_back(k);
  const bool roads = cell.roads.count > 0;
  // At most nine kinds, so the count never reaches bit 7, which carries the frames-removed flag.
  uint8_t head = static_cast<uint8_t>(kinds.size() + (roads ? 1 : 0));
  if (cell.framesRemoved) head |= kFlaggedCell;
  WriteByteToCartridge(head);
  WriteByteToCartridge(GridByte(cell.widthUnits, level));
  WriteByteToCartridge(GridByte(cell.heightUnits, level));
  // The cell's place inside its zone: column and row counted from the
  // zone's first cell, in the zone's own cells. Beyond 60 degrees a cell is
  // two grid columns wide, as the zone's NumOfCols counts them, so its
  // column there is half its distance in grid columns.
  WritePackedPosition(static_cast<int32_t>((cell.column - origin.column) / node.widthFactor),
                      static_cast<int32_t>(cell.row - origin.row), "cell");
  // Element offsets accumulate in kWrittenKinds order, the same order WriteElements writes each
  // cell's element blocks, so each offset lands on its block.
  for (ElementKind k : kinds) {
    WriteByteToCartridge(k);
    WriteWordToCartridge(cell.Kind(k).count);
    WriteLongToCartridge(elementOffset);
    elementOffset = Checked32(uint64_t{elementOffset} + cell.Kind(k).size, "elements section");
  }
  // The road entry points into the road graph block, so it does not advance the element offset.
  if (roads) {
    // The cell's road parts are in the road graph block of the database.
    if (cell.roads.count > 65535) FatalError("\n\nMore than 65535 road parts in one cell\n");
    WriteByteToCartridge(kElemRoads);
    WriteWordToCartridge(static_cast<uint16_t>(cell.roads.count));
    WriteLongToCartridge(cell.roads.fileOffset);
  }
  // chainOffset is relative to the chains section's start; adding chainsStart makes it a file
  // offset.
  WriteLongToCartridge(Checked32(uint64_t{CellLayout.chainsStart} + cell.chainOffset, "chains section"));
}

// NumOfRows and NumOfCols of a zone from its box; their product must be the
// number of its cell records. The columns are as wide as the node's cells:
// twice as wide as high in the bands beyond 60 degrees, where the chart loop
// made them so. (Read back from the zone's latitudes instead, with a
// tolerance of one G cell, a zone one G row high next to 60 degrees fell
// either way by the rounding of its extent.)
void ZoneGrid(int level, const CellNode& node, uint32_t& rows, uint32_t& columns) {
  double south, west, north, east;
  MercatorToLatLon(node.box.south, node.box.west, south, west);
  MercatorToLatLon(node.box.north, node.box.east, north, east);
  const double s = LevelCellSize[level];
  const double f = node.widthFactor;
  // Zone height in minutes over the cell size; adding s/30 lets a height up to a thirtieth of a
  // cell short of a whole number still truncate to it, e.g. (59.97 + 0.5) / 15 = 4.03 rows for s =
  // 15.
  const double r = (60 * (north - south) + s / 30) / s;
  // The same for columns of width s·f, with a tolerance of f/30 of a column.
  const double c = (60 * (east - west) + s * f * f / 30) / (s * f);
  // A negative, zero or out-of-range quotient becomes 0, which fails the product check below
  // unless the zone has no records.
  rows = r > 0 && r < 4294967295.0 ? static_cast<uint32_t>(r) : 0;
  columns = c > 0 && c < 4294967295.0 ? static_cast<uint32_t>(c) : 0;
  if (uint64_t{rows} * columns != node.recordCount) {
    std::printf("ERROR: Zone, NumOfRows and NumOfCols not correct %ld, %ld, %ld, %f, %f, %f, %f\n",
                static_cast<long>(node.recordCount), static_cast<long>(rows), static_cast<long>(columns), south, west,
                north, east);
    FatalExit();
  }
}

void WriteLineElements(int level, const CellNode& node, const CellRecord& cell) {
  const uint32_t start = Cartridge.runningOffset;
  for (const LineElement& line : cell.lines) {
    if (line.skip) continue;
    WriteWordToCartridge(line.classCode);
    WriteLongToCartridge(line.dbPointer);
    WriteByteToCartridge(line.ChainCount());
    // Each reference is the merged flag byte followed by the u16 offset of the chain inside the
    // cell's chain block.
    for (size_t i = 0; i < line.chains.size(); ++i) {
      WriteByteToCartridge(MergedReferenceFlags(line.directions[i], line.chains[i]->flags));
      WriteChainReference(level, node, cell, line.chains[i]);
    }
  }
  // The bytes written must equal the 2DO size the cell record announced, or element offsets after
  // this block would be wrong.
  CheckElementBytes(start, cell.Kind(kElem2DO).size, "ERROR: 2DO: %ld %ld\n");
}

// Points and areas that the multi-element step left as they were: none, as
// it makes every one of them a member of a multi element.
void WritePointElements(const CellRecord& cell) {
  const uint32_t start = Cartridge.runningOffset;
  for (const PointElement& p : cell.points) {
    if (p.skip) continue;
    WriteWordToCartridge(p.classCode);
    WriteLongToCartridge(p.dbPointer);
    WriteByteToCartridge(static_cast<uint8_t>(p.x));
    WriteByteToCartridge(static_cast<uint8_t>(p.y));
  }
  CheckElementBytes(start, cell.Kind(kElem1D).size, "ERROR: 1D: %ld %ld\n");
}

void WriteAreaElements(const CellRecord& cell, const AreaList& list, ElementKind kind, const char* error) {
  const uint32_t start = Cartridge.runningOffset;
  for (const AreaElement& a : list.elements) {
    if (a.skip) continue;
    // Outer rings not lying on the border: 3 outer rings of which 1 is border give 2.
    const uint8_t outer = static_cast<uint8_t>(a.outerCount - a.outerBorderCount);
    WriteWordToCartridge(a.classCode);
    WriteLongToCartridge(a.dbPointer);
    // A count of zero is written as 1, and the element then carries the extra 0x80 byte below,
    // making it 9 bytes rather than 8.
    WriteByteToCartridge(outer == 0 ? 1 : outer);
    WriteByteToCartridge(static_cast<uint8_t>(a.innerCount - a.innerBorderCount));
    if (a.outerCount == a.outerBorderCount) WriteByteToCartridge(0x80);
  }
  CheckElementBytes(start, cell.Kind(kind).size, error);
}

// A run of soundings: u16 class, the anticlutter level of its first
// sounding, u16 count, then per sounding its position and depth code.
void WritePointListElements(const CellRecord& cell) {
  const uint32_t start = Cartridge.runningOffset;
  for (const SoundingSet& set : cell.soundings) {
    // Empty sets are skipped, since the run's anticlutter level is read from its first entry.
    if (set.entries.empty()) continue;
    WriteWordToCartridge(set.classCode);
    WriteByteToCartridge(set.entries.front().anticlutter);
    WriteWordToCartridge(static_cast<uint16_t>(set.entries.size()));
    for (const SoundingEntry& e : set.entries) {
      WritePackedPosition(e.x, e.y, "sounding");
      WriteWordToCartridge(e.depth);
    }
  }
  CheckElementBytes(start, cell.Kind(kElemPointList).size, "ERROR: Point list: %ld %ld\n");
}

}  // namespace

// Layout of WriteCellRecord: 3 bytes head and grid, 3 bytes position, 4 bytes chain offset, plus 7
// bytes (kind, count, offset) per kind including roads.
uint32_t CellRecordBytes(const CellRecord& cell) {
  uint32_t kinds = cell.roads.count > 0 ? 1 : 0;
  for (ElementKind k : kWrittenKinds) kinds += cell.Kind(k).count > 0 ? 1 : 0;
  return 7 + 3 + 7 * kinds;
}

uint8_t MergedReferenceFlags(uint8_t direction, uint8_t chainFlags) {
  // Example: direction 1 and chain flags 4 give 4 after bit 0 is cleared, then 36 since only the
  // direction has bit 0; chain flags 5 instead give 5.
  uint8_t flags = static_cast<uint8_t>((direction | chainFlags) & ~1u);
  if ((direction & 1) && (chainFlags & 1)) flags |= 1;
  if ((direction & 1) && !(chainFlags & 1)) flags |= 32;
  return flags;
}

void WritePackedPosition(int32_t x, int32_t y, const char* what) {
  if (x < 0 || y < 0 || x > kPositionLimit || y > kPositionLimit)
    FatalError(std::string("\n\nA ") + what + " position (" + std::to_string(x) + ", " + std::to_string(y) +
               ") does not fit the 12 bits of the cartridge's positions\n");
  // Example: (5, 10) gives 0x00500A, written as 00 50 0A.
  const uint32_t v = (static_cast<uint32_t>(x) << 12) + static_cast<uint32_t>(y);
  const uint8_t b[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  WriteToCartridge(b, 3);
}

void CheckElementBytes(uint32_t start, uint32_t expected, const char* format) {
  // Bytes written since start, taken from the running offset.
  const uint32_t written = Cartridge.runningOffset - start;
  if (written == expected) return;
  std::printf(format, static_cast<long>(written), static_cast<long>(expected));
  FatalExit();
}

void ReportChainNotConnected(const CellRecord& cell) {
  std::printf("Chain NOT connected\nCellX: %ld , CellY: %ld\n", static_cast<long>(cell.column),
              static_cast<long>(cell.row));
}

void WriteChainReference(int level, const CellNode& node, const CellRecord& cell, const ChainRecord* chain,
                         bool missingReported) {
  // chainPieces is filled by WriteChains, so references can only be written after it.
  auto piece = cell.chainPieces.find(chain);
  if (piece == cell.chainPieces.end()) {
    if (!missingReported) ReportChainNotConnected(cell);
    // GeometryTooBig does not return, so the lookup below is only reached for a found chain.
    GeometryTooBig(level, node, cell);
  }
  if (piece->second >= kReferenceLimit) GeometryTooBig(level, node, cell);
  WriteWordToCartridge(static_cast<uint16_t>(piece->second));
}

void WriteChains() {
  std::printf("Writing chains...\n");
  SuppressBorderChains();
  RecordSectionStart(CartridgeSlot::Chains);
  CellLayout.chainsStart = Cartridge.runningOffset;
  // Sizes are summed first so the u32 total can precede the data it counts.
  uint64_t bytes = 0, zoneTables = 0;
  ForEachCell([&](LevelRecord&, CellNode&, CellRecord& r) {
    // Each cell's u16 count of written chains; zero-length chains add nothing.
    bytes += 2;
    for (const ChainRecord* c = r.chains; c; c = c->next) bytes += c->length;
  });
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next)
    for (CellNode* n = l->nodes; n; n = n->next) zoneTables += ZoneTableBytes(*n);
  Cartridge.chainByteCount = Checked32(bytes, "chains section");
  CellLayout.zoneTablesSize = Checked32(zoneTables, "zones section");
  WriteLongToCartridge(Cartridge.chainByteCount);
  ForEachCell([&](LevelRecord&, CellNode&, CellRecord& r) {
    // Relative to chainsStart, so it includes the 4-byte total: the first cell gets 4.
    r.chainOffset = Cartridge.runningOffset - CellLayout.chainsStart;
    r.chainPieces.clear();
    uint16_t written = 0;
    // Only chains of non-zero length are written, so only they are counted.
    for (const ChainRecord* c = r.chains; c; c = c->next) written += c->length != 0;
    WriteWordToCartridge(written);
    uint32_t inBlock = 0;
    for (ChainRecord* c = r.chains; c; c = c->next) {
      if (c->length == 0) continue;
      // Offset after the cell's count word, used by WriteChainReference and limited to below 65535
      // there.
      r.chainPieces[c] = inBlock;
      inBlock += c->length;
      c->fileOffset = Cartridge.runningOffset;  // where road parts find it
      WriteToCartridge(c->data, c->length);
    }
  });
}

void WriteLevels() {
  std::vector<BoundingLevel> levels;
  uint32_t levelCount = 0;
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next) {
    ++levelCount;
    BoundingLevel b;
    b.level = l->level;
    b.letter = LevelLetter(l->level);
    b.south = l->box.south, b.west = l->box.west, b.north = l->box.north, b.east = l->box.east;
    uint32_t inTable = 0;
    for (CellNode* n = l->nodes; n; n = n->next) {
      // Offset of the node's header inside its level's zone table, handed to the bounding step
      // with the node's box.
      n->fileOffset = inTable;
      inTable += ZoneTableBytes(*n);
      b.cells.push_back(BoundingCell{n->box.south, n->box.west, n->box.north, n->box.east, n->fileOffset});
    }
    levels.push_back(std::move(b));
  }
  std::printf("Generating all bounding polygons...\n");
  BoundingExtent extent;
  // RasterExtent is read as west, south, east, north.
  extent.west = RasterExtent[0], extent.south = RasterExtent[1];
  extent.east = RasterExtent[2], extent.north = RasterExtent[3];
  // The bounding sections are appended here, before the level records, and fill LevelBoundings,
  // whose offsets the records below store.
  GenerateBoundingPolygons(levels, extent);

  std::printf("Writing levels...\n");
  RecordSectionStart(CartridgeSlot::Levels);
  CellLayout.levelsStart = Cartridge.runningOffset;
  // Level records are written back to back, so the zones start right behind them: three levels put
  // them 138 bytes after levelsStart.
  CellLayout.zonesStart = Checked32(uint64_t{CellLayout.levelsStart} + kLevelRecordBytes * levelCount, "levels");
  uint32_t index = 0, cellTable = CellLayout.zonesStart;
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next, ++index) {
    const uint32_t here = CellLayout.levelsStart + kLevelRecordBytes * index;
    WriteLongToCartridge(LevelConstant(l->level));
    WriteByteToCartridge(static_cast<uint8_t>(l->level - 4));
    WriteLongToCartridge(static_cast<uint32_t>(l->box.south));
    WriteLongToCartridge(static_cast<uint32_t>(l->box.west));
    WriteLongToCartridge(static_cast<uint32_t>(l->box.north));
    WriteLongToCartridge(static_cast<uint32_t>(l->box.east));
    // Levels are linked by file offset: 0 before the first record and after the last.
    WriteLongToCartridge(index == 0 ? 0 : here - kLevelRecordBytes);
    WriteLongToCartridge(l->next ? here + kLevelRecordBytes : 0);
    // The byte holds at most 255; a level with more nodes records 255.
    WriteByteToCartridge(static_cast<uint8_t>(std::min<uint32_t>(l->nodeCount, 255)));
    // File offset of the level's first zone header; advanced by each of its nodes' tables so the
    // next level points past them.
    WriteLongToCartridge(cellTable);
    WriteLongToCartridge(0);
    WriteLongToCartridge(kLevelMarker);
    WriteLongToCartridge(LevelBoundings[l->level].offset);
    for (CellNode* n = l->nodes; n; n = n->next) cellTable += ZoneTableBytes(*n);
  }
}

void PrepareCellsAndElements() {
  // Needs zoneTablesSize from WriteChains and zonesStart from WriteLevels.
  CellLayout.cellsSize = PrepareMultiElements();
  CellLayout.cellsStart = Checked32(uint64_t{CellLayout.zonesStart} + CellLayout.zoneTablesSize, "zones section");
  CellLayout.elementsStart = Checked32(uint64_t{CellLayout.cellsStart} + CellLayout.cellsSize, "cells section");
}

void WriteZones() {
  std::printf("Writing zones...\n");
  // The zones must start exactly where zonesStart was computed, since the level records already
  // point there.
  if (Cartridge.runningOffset != CellLayout.zonesStart)
    FatalError("\n\nThe zones do not follow the level records\n");
  // Cell records start right behind all zone tables, and each entry advances by its record's size
  // in the walk order WriteCells uses.
  uint32_t cellOffset = CellLayout.cellsStart;
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next) {
    for (CellNode* n = l->nodes; n; n = n->next) {
      const uint32_t here = Cartridge.runningOffset;
      uint32_t rows = 0, columns = 0;
      ZoneGrid(l->level, *n, rows, columns);
      WriteByteToCartridge(static_cast<uint8_t>(n->blockNumber));
      WriteLongToCartridge(static_cast<uint32_t>(n->box.south));
      WriteLongToCartridge(static_cast<uint32_t>(n->box.west));
      WriteLongToCartridge(static_cast<uint32_t>(n->box.north));
      WriteLongToCartridge(static_cast<uint32_t>(n->box.east));
      WriteLongToCartridge(n->recordCount);
      WriteLongToCartridge(columns);
      WriteLongToCartridge(rows);
      WriteLongToCartridge(n == l->nodes ? 0 : here);
      // The next node's header follows this one's header and cell offsets directly.
      WriteLongToCartridge(n->next ? here + ZoneTableBytes(*n) : 0);
      for (CellRecord* r = n->records; r; r = r->next) {
        WriteLongToCartridge(cellOffset);
        cellOffset = Checked32(uint64_t{cellOffset} + CellRecordBytes(*r), "cells section");
      }
    }
  }
}

void WriteCells() {
  std::printf("Writing cells...\n");
  // Cell records must start where the zone entries point.
  if (Cartridge.runningOffset != CellLayout.cellsStart) FatalError("\n\nThe cells do not follow the zones\n");
  uint32_t elementOffset = CellLayout.elementsStart;
  // Each zone's origin once, so that the writing stays linear in its cells.
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next)
    for (CellNode* n = l->nodes; n; n = n->next) {
      // Computed once per zone rather than per cell, so writing stays linear in the zone's cells.
      const ZoneOrigin origin = FirstCellOfZone(*n);
      for (CellRecord* r = n->records; r; r = r->next) WriteCellRecord(l->level, *n, origin, *r, elementOffset);
    }
}

void WriteElements() {
  std::printf("Writing elements...\n");
  // Elements must start where the cell records' offsets point.
  if (Cartridge.runningOffset != CellLayout.elementsStart)
    FatalError("\n\nThe elements do not follow the cells\n");
  uint64_t multiComplex = 0, multiComplexCells = 0;
  ForEachCell([&](LevelRecord& l, CellNode& n, CellRecord& r) {
    multiComplex += r.multiComplex.size();
    multiComplexCells += r.multiComplex.empty() ? 0 : 1;
    // Writers run in the order of kWrittenKinds, the order WriteCellRecord used to lay out element
    // offsets.
    WriteMultiBaseElements2DC(l.level, n, r);
    WriteAreaElements(r, r.secondAreas, kElemBase2DC, "ERROR: Base 2DC: %ld %ld\n");
    WriteMultiElements2DC(l.level, n, r);
    WriteAreaElements(r, r.firstAreas, kElem2DC, "ERROR: 2DC: %ld %ld\n");
    WriteLineElements(l.level, n, r);
    WriteMultiElements1D(l.level, n, r);
    WritePointElements(r);
    WritePointListElements(r);
  });
  // The port and tide objects of the multi-complex pass have no kind in the
  // cells section: they are not lost without a word.
  if (multiComplex > 0)
    std::printf("WARNING: %" PRIu64 " multi-complex (port and tide) elements of %" PRIu64
                " cells are not written: the cells section has no place for them\n",
                multiComplex, multiComplexCells);
}
