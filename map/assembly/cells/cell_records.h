// The level list of the cartridge (levels, cell blocks, cell records), the
// per-cell passes over a cell's chart in their fixed order, the coverage lines
// of "msors.txt", and the conversion of chart points into the cell grids.
#pragma once
#include <cstdint>
#include <cstdio>
#include <unordered_map>

#include "map/assembly/objects/object_conversion.h"

struct Chart;
struct ChartObject;
struct ChainRecord;  // the chain import's records

// Mercator metres, south, west, north, east; empty until widened.
struct MercatorBox {
  int32_t south = 2000000000;
  int32_t west = 2000000000;
  int32_t north = -2000000000;
  int32_t east = -2000000000;
};

// One cell chart as the cartridge writer stores it: the cell's chains, its
// grids, and what its objects became (CellElements: grid column and row,
// database records, elements of every kind, road parts). Created by
// ProcessCellChart and never freed during the run.
struct CellRecord : CellElements {
  uint16_t chainCount = 0;
  ChainRecord* chains = nullptr;
  uint8_t counters[32] = {};
  uint32_t reserved1 = 0;
  uint8_t reserved2[6] = {};
  uint32_t blockNumber = 0;
  uint16_t sourceFrame[4] = {};  // from a source cell header; none is read, so 0
  uint8_t reserved3[10] = {};
  uint16_t scaleWidthUnits = 0;
  uint16_t scaleHeightUnits = 0;
  uint8_t reserved4[28] = {};
  uint16_t reserved5[2] = {};
  uint16_t reserved6[5] = {};
  CellRecord* next = nullptr;
  uint16_t widthUnits = 0;
  uint16_t heightUnits = 0;
  uint32_t expectedFrameArea = 0;  // from a source cell header; none is read, so 0
  uint32_t reserved7[2] = {};
  // chartArea (chart width times height in chart units) is CellElements's.
  uint8_t framesRemoved = 0;

  // Set by the chains section: where the record's chain block starts,
  // counted from the section's start, and the byte offset of each chain
  // written into the block (the chain references of its elements).
  uint32_t chainOffset = 0;
  std::unordered_map<const ChainRecord*, uint32_t> chainPieces;
};

// The cells of one block number within a level.
struct CellNode {
  uint32_t blockNumber = 0;
  uint32_t fileOffset = 0;  // filled by the cartridge writer
  MercatorBox box;
  uint32_t recordCount = 0;
  uint32_t reserved[2] = {};
  CellRecord* records = nullptr;
  CellRecord* lastRecord = nullptr;  // where the next record is appended
  CellNode* next = nullptr;
  // Width of the node's cells in cells of the level (2 for cells twice as
  // wide as high), its band's: the zones section counts the node's columns
  // and places its cells with it.
  int widthFactor = 1;
};

struct LevelRecord {
  uint8_t level = 0;
  MercatorBox box;
  uint32_t nodeCount = 0;
  CellNode* nodes = nullptr;
  LevelRecord* next = nullptr;
};

// The cell being processed: set by the chart loop, copied into its record.
struct CurrentCellPosition {
  uint32_t blockNumber = 0;
  uint32_t column = 0;
  uint32_t row = 0;
  // Width of the cell in cells of the level: its band's (2 beyond 60
  // degrees). The cell's chart and its node take it.
  int widthFactor = 1;
};
extern CurrentCellPosition CurrentCell;

// The working files "msors.txt" and "msorsP.txt", open from the driver's
// start-up until the chart loop has ended; nullptr when not open.
extern FILE* MsorsFile;
extern FILE* MsorsPFile;

// Files the current chart (ChartPtr) of the current cell under the level and
// block number in Cartridge.levelList and runs the per-cell passes.
void ProcessCellLevels(int level, uint32_t blockNumber, Chart* chart);
void AddCellNode(LevelRecord* record, int level, uint32_t blockNumber, Chart* chart);
void ProcessCellChart(CellNode* node, int level, Chart* chart);
// Deletes the class-217 objects, and the class-81 objects when their area
// values add up to the record's expected frame area; 1 when those went.
uint8_t RemoveFrameObjects(const CellRecord* record);
void CellDimensions(int level, const Chart* chart, uint16_t& widthUnits, uint16_t& heightUnits,
                    uint32_t& chartArea);
void CellScaleDimensions(int level, const Chart* chart, uint16_t& widthUnits, uint16_t& heightUnits);
// Frees every record of Cartridge.levelList and empties it.
void ReleaseLevelList();

// Coverage lines of "msors.txt": one per class-217 object of the current chart.
void WriteCellCoverages(int level);
void WriteCellCoverage(int level, const ChartObject* object);
void SnapBoxToCell(double& westX, double& southY, double& eastX, double& northY, int level);

// A point of the current chart (chart units) in the cell's scale grid
// (LevelScale, factor 10000) or display grid (the level's table scale,
// factor 3000). With convert 0 the point is returned unchanged.
void ChartToScaleUnits(int level, const Chart* chart, int16_t x, int16_t y, int16_t& sx, int16_t& sy,
                       int convert);
void ChartToDisplayUnits(int level, const Chart* chart, int16_t x, int16_t y, int16_t& sx, int16_t& sy,
                         int convert);
