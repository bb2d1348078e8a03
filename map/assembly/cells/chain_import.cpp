/*
 * Imports a chart's edges as encoded chain records. ImportQZChain marks the edges (MarkChainEdges,
 * then DeriveChainAttributes). For each edge it then reduces the points into ReducedChain and
 * encodes them with default and wide step widths. The shorter stream is copied into pool memory
 * and its record linked. ChainBuffer stays all-zero between chains because each used prefix is
 * cleared after every trial and after the copy. ChainWidths, ChainStats and the buffer state are
 * module-wide and reset by ResetChainImport.
 */
#include "map/assembly/cells/chain_import.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "map/assembly/cells/chain_attributes.h"
#include "map/assembly/cells/chain_encoder.h"
#include "map/core/fatal.h"
#include "map/assembly/cells/memory_pools.h"

ChainStatistics ChainStats;

namespace {

constexpr uint16_t kDepthLabel = 408;
constexpr int kScaleLevel = 9;
constexpr uint32_t kMaxChainSteps = 2048;

uint8_t ChainBuffer[kChainBufferBytes];
bool ChainBufferCleared = false;

bool IsLineMarkClass(uint16_t c) { return c == 35 || c == 177 || c == 45; }

// Visit counts by index; valid only while DecPointArray is not rebuilt in between.
std::vector<uint8_t> NodeVisits() {
  std::vector<uint8_t> v;
  v.reserve(DecPointArray.size());
  for (const NodeEntry& e : DecPointArray) v.push_back(e.visits);
  return v;
}

void RestoreNodeVisits(const std::vector<uint8_t>& v) {
  for (size_t i = 0; i < v.size() && i < DecPointArray.size(); ++i) DecPointArray[i].visits = v[i];
}

}  // namespace

void ResetChainImport() {
  ChainBufferCleared = false;
  ChainStats = ChainStatistics{};
  ChainWidths = kDefaultChainWidths;
}

void MarkChainEdges(Chart* chart, int level) {
  for (Edge* e = chart->edges; e; e = e->next)
    if (!(e->flags & 32)) e->flags = 0;
  for (ChartObject* o = chart->objects; o; o = o->next) {
    if (IsLineMarkClass(o->classCode)) {
      for (EdgeRef& r : o->refs)
        if (!(r.edge->flags & 32)) r.edge->flags = kEdgeLineMark;
    } else if (level == kScaleLevel && o->classCode == 132 && !o->refs.empty()) {
      o->refs[0].edge->flags |= kEdgeMarked;
    }
  }
  for (ChartObject* o = chart->objects; o; o = o->next) {
    if (o->Kind() != kKindArea) continue;
    for (EdgeRef& r : o->refs)
      if ((r.flags & 1) && !(r.edge->flags & kEdgeLineMark)) r.edge->flags |= kEdgeAreaRef;
  }
}

ChainRecord* ImportQZChain(int level, Chart* chart, uint16_t& chainCount, int16_t width, int16_t height,
                           ScaleUnitConverter toScale) {
  if (chart->edges) {
    MarkChainEdges(chart, level);
    DeriveChainAttributes(chart, static_cast<int8_t>(level));
  } else {
    // Without edges there is nothing to encode, and only the depth labels are removed.
    DeleteObjectsOfClass(chart, kDepthLabel);
  }
  if (!ChainBufferCleared) {
    std::memset(ChainBuffer, 0, sizeof ChainBuffer);
    ChainBufferCleared = true;
  }
  chainCount = 0;
  ChainRecord* first = nullptr;
  ChainRecord* last = nullptr;
  uint32_t count = 0;
  for (Edge* edge = chart->edges; edge; edge = edge->next) {
    ++ChainStats.edges;
    ChainStats.points += edge->NumPoints();
    bool marked = false;
    if (edge->flags & kEdgeMarked) {
      ++ChainStats.markedEdges;
      edge->flags &= static_cast<uint8_t>(~kEdgeMarked);
      marked = true;
    }
    bool nodeMarks = false;
    int nodeMode = 0;
    // Flag 8 alone gives node mode 1, 8 with 16 gives mode 2, and 16 alone gives mode 0, where the
    // node's own type picks the bit.
    if (edge->flags & 8) {
      nodeMarks = true;
      nodeMode = (edge->flags & 16) ? 2 : 1;
    } else if (edge->flags & 16) {
      nodeMarks = true;
      nodeMode = 0;
    }
    int n;
    // Other levels swap the point pairs around the reduction and back afterwards; pairWord then
    // reads words 4 and 5 on level 9, and 2 and 3 otherwise.
    if (level == kScaleLevel) {
      n = ReduceChainPoints(edge, level, chart, toScale);
    } else {
      SwapPointPairs(edge, 0);
      n = ReduceChainPoints(edge, level, chart, toScale);
      SwapPointPairs(edge, 1);
    }
    ChainRecord* record = new (PoolAlloc(sizeof(ChainRecord), kPoolChainRecords)) ChainRecord();
    record->kind = n > 2 ? 5 : 1;

    ChainEncodeRequest request;
    request.points = ReducedChain.data();
    request.count = static_cast<uint16_t>(n);
    request.pairWord = level == kScaleLevel ? 4 : 2;
    request.nodeSwitch = nodeMarks;
    request.nodeMode = nodeMode;
    request.borderFlag = &record->border;
    request.width = width;
    request.height = height;
    // Each trial starts from the node visits and border flag as they were
    // before this chain, so the kept stream is the one whose length was compared.
    const std::vector<uint8_t> visits = NodeVisits();
    auto encode = [&](const ChainStepWidths& widths) {
      RestoreNodeVisits(visits);
      record->border = 1;
      ChainWidths = widths;
      const ChainEncoding e = EncodeChain(request, ChainBuffer, kChainBufferBytes);
      ChainWidths = kDefaultChainWidths;
      return e;
    };
    ChainEncoding kept = encode(kDefaultChainWidths);
    const uint16_t l1 = kept.byteLength;
    std::memset(ChainBuffer, 0, l1);
    const ChainEncoding wide = encode(kWideChainWidths);
    bool wideKept = true;
    kept = wide;
    // Ties keep the wide stream. A strictly shorter default stream is encoded again because the
    // buffer now holds the wide one: 10 against 12 bytes re-encodes default, 12 against 12 keeps
    // wide.
    if (l1 < wide.byteLength) {
      std::memset(ChainBuffer, 0, wide.byteLength);
      kept = encode(kDefaultChainWidths);
      wideKept = false;
    }
    // Every magnitude pair counts here, split pieces included.
    if (kept.steps > kMaxChainSteps) {
      std::printf("\nERROR: QZ Chain with more than 512 points. Impossible to assemble cartridge.\n");
      FatalExit();
    }
    if (wideKept) record->flags |= kChainWideSteps;
    if (nodeMarks) record->flags |= kChainNodeMarks;
    if (nodeMode & 2) record->flags |= kChainNodeModeHigh;
    record->quadrant = kept.quadrant;
    if (n > 0) {
      const int w = request.pairWord;
      record->firstX = ReducedChain[0].w[w];
      record->firstY = ReducedChain[0].w[w + 1];
      record->lastX = ReducedChain[n - 1].w[w];
      record->lastY = ReducedChain[n - 1].w[w + 1];
    }
    record->length = record->lengthCopy = kept.byteLength;
    if (kept.byteLength > 0) {
      uint8_t* data = static_cast<uint8_t*>(PoolAlloc(kept.byteLength, kPoolChainPoints));
      std::memcpy(data, ChainBuffer, kept.byteLength);
      record->data = data;
    }
    std::memset(ChainBuffer, 0, kept.byteLength);
    if (last)
      last->next = record;
    else
      first = record;
    last = record;
    // A cut edge is marked only after encoding, and its border is forced to 0 over whatever the
    // encoder left.
    if (edge->flags & 32) {
      record->flags |= kChainBorderCut;
      record->border = 0;
    }
    if (edge->flags & kEdgeAreaRef) record->flags |= kChainAreaEdge;
    ++ChainStats.chains;
    if (marked) ++ChainStats.markedChains;
    ChainStats.bytes += kept.byteLength;
    // This also drops flag 32, which MarkChainEdges would otherwise keep.
    edge->flags = 0;
    ++count;
  }
  // The count is narrowed to 16 bits.
  chainCount = static_cast<uint16_t>(count);
  return first;
}
