// A reader of the cartridge's geometry for the tests: from the level
// records through the zones and cells to the elements and the chain blocks.
// Written from the format's tables and docs/decisions.md alone; it shares no
// constant or routine with the writer, so a disagreement shows up as a
// problem. Every offset is checked to lie inside the file and to land where
// the structure before it ends.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace walker {

struct Reference {
  uint8_t flags = 0;
  uint16_t chain = 0;  // byte offset inside the cell's chain block
};

struct Element {
  uint8_t kind = 0;
  uint32_t at = 0;  // file offset
  uint16_t classCode = 0;
  uint32_t dbPointer = 0;
  std::vector<std::pair<uint32_t, uint32_t>> points;  // Multi 1D members, soundings
  std::vector<uint16_t> values;                       // sounding depths
  size_t members = 0;                                 // multi areas
  std::vector<Reference> references;                  // lines, multi areas
};

struct Cell {
  uint32_t at = 0;
  bool flagged = false;
  uint8_t gridWidth = 0, gridHeight = 0;
  uint32_t x = 0, y = 0;  // place inside the zone
  // kind -> (count, file offset of its elements)
  std::map<uint8_t, std::pair<uint16_t, uint32_t>> kinds;
  std::vector<uint8_t> kindOrder;
  uint32_t chainsAt = 0;
  uint16_t chainCount = 0;
  uint32_t chainBlockSize = 0;  // bytes from the count to the next cell's block
  std::vector<Element> elements;
};

struct Zone {
  uint32_t at = 0;
  uint8_t firstByte = 0;
  int32_t box[4] = {};  // as stored: south, west, north, east
  uint32_t count = 0, columns = 0, rows = 0;
  // How many cells high a cell of the zone is wide, as a reader takes it
  // from the box: 2 where the box lies beyond 60 degrees (by more than a G
  // cell), else 1. The stored columns and rows must be those the box gives
  // with it.
  int widthFactor = 1;
  std::vector<Cell> cells;
};

struct Level {
  uint32_t at = 0;
  uint32_t constant = 0;
  uint8_t number = 0;  // level index (stored less 4)
  int32_t extent[4] = {};
  uint8_t zoneCount = 0;
  uint32_t cellTable = 0;
  uint32_t bounding = 0;
  std::vector<Zone> zones;
};

struct Walk {
  std::vector<Level> levels;
  std::vector<std::string> problems;
  uint32_t zonesEnd = 0, cellsEnd = 0, elementsEnd = 0;
};

// Walks n level records from levelsAt, the chain section at chainsAt.
Walk WalkGeometry(const std::string& bytes, uint32_t levelsAt, uint32_t levelCount, uint32_t chainsAt);

}  // namespace walker
