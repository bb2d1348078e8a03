// The chain bit format: one chain (a polyline in the cell's 16-bit local
// grid) becomes a bit stream of a 12+12-bit start point, then per further
// point a prefix flag code, optional node and quadrant information and the
// step as unsigned magnitudes in one of two widths, and an end code.
#pragma once
#include <cstdint>
#include <vector>

#include "map/chartdata/chart_model.h"

// The chain bit buffer that the chain import encodes into.
constexpr uint32_t kChainBufferBytes = 20000;

// Step widths: short and long magnitudes, in bits, with their largest value.
struct ChainStepWidths {
  int shortBits = 4;
  int shortMax = 15;
  int longBits = 6;
  int longMax = 63;
};
// The widths EncodeChain uses; the chain import switches them per trial.
extern ChainStepWidths ChainWidths;
constexpr ChainStepWidths kDefaultChainWidths{4, 15, 6, 63};
constexpr ChainStepWidths kWideChainWidths{6, 63, 9, 511};

// One entry of the node table: a depth label's position in the cell's scale
// grid, its kind and its value (4 bits used), and how often the encoder met it.
struct NodeEntry {
  int16_t x = 0;
  int16_t y = 0;
  uint8_t type = 0;
  uint8_t value = 0;
  uint8_t visits = 0;
};

// The node table of the current cell, sorted by CompareNodePositions. It is
// rebuilt by DeriveChainAttributes and searched by EncodeChain.
extern std::vector<NodeEntry> DecPointArray;

// Orders by x, then y (both signed): -1, 0 or 1.
int CompareNodePositions(const NodeEntry& a, const NodeEntry& b);

struct ChainEncoding {
  uint32_t bits = 0;        // bits written from bit 0 of the buffer
  uint16_t byteLength = 0;  // bits rounded up to whole bytes
  uint16_t repeated = 0;    // points equal to their predecessor, not written
  uint8_t quadrant = 0;     // quadrant of the first step (kept outside the stream)
  uint32_t steps = 0;       // magnitude pairs written, long-step pieces included
};

struct ChainEncodeRequest {
  const EntityPoint* points = nullptr;
  uint16_t count = 0;
  int pairWord = 2;  // the coordinates are words pairWord and pairWord + 1
  bool nodeSwitch = false;
  int nodeMode = 0;  // 0, 1 or 2
  bool closed = false;
  uint8_t* borderFlag = nullptr;  // cleared at the first segment off the border; may be null
  int32_t width = 0;              // the cell in local units, for the border test
  int32_t height = 0;
};

// Encodes into buffer (bufferBytes long, cleared by the caller) with the
// current ChainWidths. A start coordinate outside 0..4095 ends the run; a
// stream that would not fit the buffer ends the run with the message of an
// oversized chain.
ChainEncoding EncodeChain(const ChainEncodeRequest& request, uint8_t* buffer, uint32_t bufferBytes);

// Removes the 24 bits of the start point from an encoded piece: the bytes
// move down by three, the freed bytes at the end become 0 and the length
// shrinks by three (a piece of three bytes or fewer becomes empty).
void DropChainStartPoint(uint8_t* data, uint16_t& length);
