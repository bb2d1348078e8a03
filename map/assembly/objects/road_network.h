// The road network of level 9: every class-132 line (a road part) becomes an
// element graph part of its cell, carrying its chain, end points, packed fast
// database value, speeds, elevations, terminal node, house numbers and the
// counts of its maneuvers and signposts. Also the speed table "Kph.txt".
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct ChartObject;

constexpr uint16_t kRoadPartClass = 132;
constexpr int kRoadLevel = 9;

// Part flags of an element graph part.
constexpr uint8_t kPartNewRecord = 1;
constexpr uint8_t kPartDirection = 2;
constexpr uint8_t kPartNoManeuvers = 4;  // attribute 646
constexpr uint8_t kPartFlag654Bit0 = 8;
constexpr uint8_t kPartFlag654Bit1 = 16;

// Chain flag bits the road step reads and sets (the chain record's flag
// byte; the chain import uses 1, 8, 16, 32 and 64).
constexpr uint8_t kChainLow = 1;
constexpr uint8_t kChainGraph = 2;      // the road part takes no direction
constexpr uint8_t kChainDirection = 4;

struct ChainRecord;  // chain_import.h
struct CellRecord;   // cell_records.h

struct ElementGraphPart {
  uint8_t flags = 0;
  uint32_t dbIndex = 0;
  uint32_t fastDb = 0;
  uint8_t speedClass = 0;
  uint8_t speedClassFlag = 0;
  uint8_t terminalExtra = 0;
  uint8_t numManeuvers = 0;
  uint8_t numSignposts = 0;
  uint8_t fromElevation = 0;
  uint8_t toElevation = 0;
  uint8_t terminalKind = 0;
  ChainRecord* chain = nullptr;
  uint8_t houseNumberFlags = 0;
  const char* houseNumbers = nullptr;  // kept text, or nullptr
  int16_t startX = 0, startY = 0;
  int32_t endX = 0, endY = 0;
  CellRecord* cell = nullptr;  // the cell whose chain list holds the chain
  ElementGraphPart* next = nullptr;
};

// The road list a cell record holds.
struct CellRoads {
  ElementGraphPart* first = nullptr;
  ElementGraphPart* last = nullptr;
  uint32_t count = 0;
  // File offset of the cell's first road part in the road graph block of the
  // database section (the cells section stores it with kind 15); 0 until
  // that block is written.
  uint32_t fileOffset = 0;
};

// What the dispatcher knows about the road part's cell and geometry.
struct RoadPartPlace {
  int32_t cellX = 0, cellY = 0;  // column and row
  int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;  // cell bounds
  int32_t firstX = 0, firstY = 0, lastX = 0, lastY = 0;  // from the road point list
  std::vector<ChainRecord*> chains;  // the part's chains (exactly one expected)
  CellRoads* roads = nullptr;
  CellRecord* cell = nullptr;
};

// The run's road statistics.
struct RoadStatistics {
  uint32_t parts = 0, partsWithD = 0, partsWithoutD = 0, nodes = 0;
  uint32_t outside = 0, firstOutside = 0;
  uint32_t hnKept = 0, hnSpaces = 0, hnLetter = 0, hnZero = 0, hnTooLong = 0, hnTooMany = 0;
  uint32_t hnDigits = 0;
  std::vector<uint32_t> hnLengths = std::vector<uint32_t>(640, 0);  // texts by length
};

// Compressed size in bits of a house-number text (the sentence coder; tests
// put their own).
using SentenceBitsFn = uint32_t (*)(const std::string& text);

struct RoadNetworkState {
  std::vector<uint8_t> kph;  // the speed table, up to 16 speeds
  uint16_t startValue = 0;   // carried by the start index section
  bool startValueSet = false;
  RoadStatistics stats;
  std::vector<ElementGraphPart*> graph;  // every part of the run, in order
  uint32_t outCellLines = 0;             // lines of the outside-cell log so far
  FILE* houseNumberLog = nullptr;        // nullptr: drops are not logged
  uint32_t budgetUsed[3] = {0, 0, 0};
  SentenceBitsFn sentenceBits = nullptr;  // nullptr: the 8-bit Huffman coder
  std::string debugFolder = ".\\DebugGraphFile";
};

extern RoadNetworkState RoadNetwork;
// Back to an empty network (closes the house-number log).
void ResetRoadNetwork();

// Reads "Kph.txt" of the working folder into the speed table.
void ReadKphTable();
// Index of the speed in the speed table (nearest, first on ties); 0 when
// the table is empty.
uint8_t SpeedTableIndex(long speed);
// The same over the fixed speed-class table.
uint8_t SpeedClass(long speed);
// The packed fast database value of fstdb1 and fstdb2.
uint32_t FastDbValue(uint32_t fstdb1, uint8_t fstdb2);
// Terminal-node kind and extra bits of attribute 586.
void SplitTerminalNode(uint8_t value, uint8_t& kind, uint8_t& extra);

// Creates the house-number log of the debug folder (mode "w"); a failed
// creation leaves drops unlogged.
void OpenHouseNumberLog();

// House numbers of a road part (attributes 594 and 595) into its part.
void AddHouseNumbers(ChartObject* object, ElementGraphPart* part, int32_t cellX, int32_t cellY);

// Makes the element graph part of a level-9 road part and appends it to the
// cell's road list. Returns the part, or nullptr when it was skipped.
ElementGraphPart* AddNewElementGraphPart(int level, ChartObject* object, RoadPartPlace& place, bool newRecord,
                                         uint32_t dbIndex);

// Before the chains are written: the chain of every road part whose end
// point lies outside its cell moves from that cell's chain list to the
// chain list of the cell (of the same level) that holds the end point.
void MoveChainsToCells();
