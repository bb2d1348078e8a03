// Chain import: every edge of a cell's chart becomes one chain record of the
// cartridge. The edges are marked by the objects that use them, thinned,
// encoded twice (default and wide step widths, the shorter stream kept) and
// linked, in edge-list order, into the cell's chain list.
#pragma once
#include <cstdint>

#include "map/assembly/cells/chain_reduction.h"
#include "map/chartdata/chart_model.h"

// Chain record flags.
constexpr uint8_t kChainAreaEdge = 1;     // the edge bounds an area (edge flag 2)
constexpr uint8_t kChainNodeMarks = 8;    // node marks requested
constexpr uint8_t kChainWideSteps = 16;   // the wide step widths were used
constexpr uint8_t kChainBorderCut = 32;   // an outer-ring edge cut at the cell border
constexpr uint8_t kChainNodeModeHigh = 64;  // node mode bit 1

struct ChainRecord {
  uint8_t kind = 1;        // 5 when more than two points were kept, else 1
  uint16_t length = 0;     // bytes of the encoded stream
  uint16_t lengthCopy = 0;
  uint8_t flags = 0;
  uint8_t border = 1;      // 0 for a cut edge, and cleared by the encoder off the border
  uint8_t quadrant = 0;    // quadrant of the first step, kept outside the stream
  const uint8_t* data = nullptr;  // the encoded stream (pool 1)
  ChainRecord* next = nullptr;
  uint8_t lineMark = 0;    // 1: a line uses this border chain, areas leave it out
  // The first and the last kept point in the cell's scale grid, as the
  // encoder read them: the road point list that gives a road part its ends.
  int16_t firstX = 0, firstY = 0, lastX = 0, lastY = 0;
  // File offset at which the chains section wrote the stream; 0 until it is
  // written (road parts point at their chain through it).
  uint32_t fileOffset = 0;
};

// Run totals of the chain import.
struct ChainStatistics {
  uint32_t edges = 0;
  uint32_t points = 0;
  uint32_t markedEdges = 0;
  uint32_t chains = 0;
  uint32_t markedChains = 0;
  uint32_t bytes = 0;
};
extern ChainStatistics ChainStats;

// Edge flag values read and set by the marking.
constexpr uint8_t kEdgeLineMark = 1;   // used by a class 35, 177 or 45 object
constexpr uint8_t kEdgeMarked = 4;     // on level 9 the first edge of a class-132 object
constexpr uint8_t kEdgeAreaRef = 2;    // an area reference flagged 1 uses it

void MarkChainEdges(Chart* chart, int level);

// Imports the chart's edges as chains; returns the first record (null
// without edges) and their number. width and height are the cell's scale
// units; toScale converts points into them.
ChainRecord* ImportQZChain(int level, Chart* chart, uint16_t& chainCount, int16_t width, int16_t height,
                           ScaleUnitConverter toScale);

// Starts the run over (the chain bit buffer is cleared again on the next call).
void ResetChainImport();
