// The sections of the cartridge that walk the level list, in the order the
// section sequence writes them: chains, level records (with the levels'
// bounding sections before them), zones, cells and elements. The zones,
// cells and elements follow one another directly, so every offset they hold
// is known once the multi-element step has fixed the cells' element sizes.
#pragma once
#include <cstdint>

struct CellNode;
struct CellRecord;
struct ChainRecord;

// Where the sections of this file start, kept as they are written.
struct CellSectionsLayout {
  uint32_t chainsStart = 0;   // the chains section
  uint32_t zoneTablesSize = 0;  // zone headers and entries of every level
  uint32_t levelsStart = 0;   // the first level record
  uint32_t zonesStart = 0;    // right behind the level records
  uint32_t cellsStart = 0;    // right behind the zones
  uint32_t cellsSize = 0;     // from the multi-element step
  uint32_t elementsStart = 0;  // right behind the cells
};
extern CellSectionsLayout CellLayout;

// "Writing chains...": border chains suppressed, then the u32 number of bytes
// that follow and, per cell record, a u16 count of its written chains and
// the encoded bytes of every chain of non-zero length.
void WriteChains();
// Each cell node's offset inside its level's cell table, the bounding
// section of every level, then "Writing levels..." and the 46-byte level
// records.
void WriteLevels();
// "Preparing multi elements ..." and the layout of cells and elements.
void PrepareCellsAndElements();
// "Writing zones...": per cell node a 37-byte header and the file offset of
// each of its cell records.
void WriteZones();
// "Writing cells...": per cell record its kinds with their counts and the
// file offsets of their elements, and the file offset of its chains.
void WriteCells();
// "Writing elements...": per cell record the element writers in their order.
void WriteElements();

// Bytes of a cell record in the cells section: 10, and 7 for each element
// kind it holds.
uint32_t CellRecordBytes(const CellRecord& cell);

// Appends the u16 reference of a chain of the cell: its byte offset inside
// the cell's chain block. A chain the cell's block does not hold prints
// "Chain NOT connected" (unless the caller has printed it already) and, like
// an offset of 65535 or more, ends the run with the zone and cell extents.
void WriteChainReference(int level, const CellNode& node, const CellRecord& cell, const ChainRecord* chain,
                         bool missingReported = false);
// "Chain NOT connected" and the cell's position.
void ReportChainNotConnected(const CellRecord& cell);
// The flag byte of a reference to a chain that is not a border chain: the
// direction byte ORed with the chain's flags, bit 0 kept only when both have
// it, bit 5 set when only the direction byte has bit 0.
uint8_t MergedReferenceFlags(uint8_t direction, uint8_t chainFlags);
// A position in a cell's grid, x << 12 + y, as three bytes, most
// significant first; coordinates outside 0-4095 end the run.
void WritePackedPosition(int32_t x, int32_t y, const char* what);
// Ends the run when a writer's bytes for a cell differ from the cell's size
// of the kind (format: two "%ld", the bytes written and the expected size).
void CheckElementBytes(uint32_t start, uint32_t expected, const char* format);
