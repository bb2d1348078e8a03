/*
 * Encodes one reduced polyline as a chain bit stream and supplies the node table's ordering.
 * EncodeChain builds a fresh Encoder per call. Run writes 12-bit start coordinates, then for each
 * later point a prefix code from kFlagCodes, optional node and quadrant data and unsigned step
 * magnitudes. Signs are carried only by the current quadrant. Steps too large for their width are
 * split into directed pieces. ChainWriter bounds every write by the buffer size, and encoding
 * increments visits in DecPointArray, so a caller encoding a chain twice must restore them.
 */
#include "map/assembly/cells/chain_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "map/core/fatal.h"
#include "map/core/bitwriter.h"

ChainStepWidths ChainWidths = kDefaultChainWidths;
std::vector<NodeEntry> DecPointArray;

int CompareNodePositions(const NodeEntry& a, const NodeEntry& b) {
  if (a.x != b.x) return a.x < b.x ? -1 : 1;
  if (a.y != b.y) return a.y < b.y ? -1 : 1;
  return 0;
}

namespace {

[[noreturn]] void ChainTooLong() {
  std::printf("\nERROR: QZ Chain with more than 512 points. Impossible to assemble cartridge.\n");
  FatalExit();
}

// Quadrant of a step: 0 (+,+), 1 (-,+), 2 (-,-), 3 (+,-).
int Quadrant(int32_t dx, int32_t dy) {
  // Zero counts as positive: a step of (0, -3) is quadrant 3, and one of (-2, 0) is quadrant 1.
  if (dx >= 0) return dy >= 0 ? 0 : 3;
  return dy >= 0 ? 1 : 2;
}

struct Code {
  uint8_t bits;
  uint8_t length;
};
// Flag codes by key = end << 3 | node << 2 | quadrant change << 1 | width change.
constexpr Code kFlagCodes[9] = {
    {0b0, 1},        {0b110, 3},      {0b10, 2},       {0b11101, 5},    {0b111001, 6},
    {0b1110001, 7},  {0b11100001, 8}, {0b11100000, 8}, {0b1111, 4},
};

class ChainWriter {
 public:
  // limit_ is in bits; pos_ counts bits from the first bit of the buffer and advances by what
  // PackNumber returns.
  ChainWriter(uint8_t* buffer, uint32_t bytes) : buffer_(buffer), limit_(bytes * 8u) {}
  void Put(uint32_t value, int width) {
    // The bound is checked before writing, so an overflowing stream ends the run instead of
    // writing past the buffer.
    if (pos_ + static_cast<uint32_t>(width) > limit_) ChainTooLong();
    pos_ += PackNumber(value, buffer_, pos_, width);
  }
  // The codes are prefix-free (0, 10, 110, … and 1111 for the end); keys 0 and 1 are also the
  // continuation markers inside split steps.
  void Flag(int key) { Put(kFlagCodes[key].bits, kFlagCodes[key].length); }
  uint32_t pos() const { return pos_; }

 private:
  uint8_t* buffer_;
  uint32_t limit_;
  uint32_t pos_ = 0;
};

uint8_t BorderSides(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Each side a point lies on sets one bit (x=0: 1, x=width: 2, y=0: 4, y=height: 8); a corner
  // sets two.
  return static_cast<uint8_t>((x == 0 ? 1 : 0) | (x == width ? 2 : 0) | (y == 0 ? 4 : 0) | (y == height ? 8 : 0));
}

class Encoder {
 public:
  Encoder(const ChainEncodeRequest& r, uint8_t* buffer, uint32_t bytes) : r_(r), out_(buffer, bytes) {}

  ChainEncoding Run() {
    int n = r_.count;
    // For a closed chain the last point is not encoded.
    if (r_.closed && n > 0) --n;
    ChainEncoding result;
    // With no points nothing is written, not even the end code, and the result reports zero bits.
    if (n <= 0) return result;
    const int32_t x0 = X(0), y0 = Y(0);
    if (x0 > 4095 || y0 > 4095 || x0 < 0 || y0 < 0) {
      std::printf("\n\n%ld bits are not enough in the chain format.\nValue %ld or %ld bigger than %ld.\n", 12L,
                  static_cast<long>(x0), static_cast<long>(y0), 4095L);
      FatalExit();
    }
    out_.Put(static_cast<uint32_t>(x0), 12);
    out_.Put(static_cast<uint32_t>(y0), 12);
    bx_ = x0;
    by_ = y0;
    bool first = true;
    for (int i = 1; i < n; ++i) {
      const int32_t tx = X(i), ty = Y(i);
      const int32_t dx = tx - bx_, dy = ty - by_;
      // The base is always the previous point (a repeated point equals it),
      // so this tests the segment from point i - 1 to point i; a segment of
      // no length at a point inside the cell is off the border too.
      TestBorder(tx, ty);
      if (dx == 0 && dy == 0) {
        ++result.repeated;
        continue;
      }
      if (first) {
        FirstStep(tx, ty, dx, dy, result);
        first = false;
      } else {
        LaterStep(tx, ty, dx, dy);
      }
      bx_ = tx;
      by_ = ty;
    }
    if (first) out_.Put(0, 8);  // two empty short magnitudes
    out_.Flag(8);
    result.bits = out_.pos();
    // Example: an open chain (0,0),(3,2) takes 24 start bits, 8 for one short step and 4 for the
    // end code, so 36 bits become 5 bytes.
    result.byteLength = static_cast<uint16_t>((result.bits + 7) / 8);
    result.steps = steps_;
    return result;
  }

 private:
  int32_t X(int i) const { return r_.points[i].w[r_.pairWord]; }
  int32_t Y(int i) const { return r_.points[i].w[r_.pairWord + 1]; }
  const ChainStepWidths& w() const { return ChainWidths; }
  bool FitsShort(int32_t dx, int32_t dy) const { return std::abs(dx) <= w().shortMax && std::abs(dy) <= w().shortMax; }
  bool FitsLong(int32_t dx, int32_t dy) const { return std::abs(dx) <= w().longMax && std::abs(dy) <= w().longMax; }

  void Step(int32_t dx, int32_t dy, int bits) {
    out_.Put(static_cast<uint32_t>(std::abs(dx)), bits);
    out_.Put(static_cast<uint32_t>(std::abs(dy)), bits);
    ++steps_;
  }

  void TestBorder(int32_t tx, int32_t ty) {
    if (r_.borderFlag == nullptr || *r_.borderFlag == 0) return;
    // The flag survives only while every segment has both ends on a common side: (0,5) to (0,9)
    // keeps it, (0,5) to (3,5) clears it, and once it is 0 it is not tested again.
    if ((BorderSides(bx_, by_, r_.width, r_.height) & BorderSides(tx, ty, r_.width, r_.height)) == 0) *r_.borderFlag = 0;
  }

  // A piece of the given largest magnitude along the direction from the base
  // to the target; the base moves by it.
  void DirectedPiece(int32_t tx, int32_t ty, int max, int bits) {
    // Components are truncated toward zero so neither exceeds max; base (0,0), target (100,0) and
    // max 15 give the piece (15,0).
    const double t = std::atan2(static_cast<double>(ty - by_), static_cast<double>(tx - bx_));
    const int32_t a = static_cast<int32_t>(std::trunc(max * std::cos(t)));
    const int32_t b = static_cast<int32_t>(std::trunc(max * std::sin(t)));
    Step(a, b, bits);
    bx_ += a;
    by_ += b;
  }

  // Writes the remainder from the base to the target in the long width,
  // in pieces while it does not fit the long maximum.
  void LongSteps(int32_t tx, int32_t ty) {
    bool shortAgain = false;
    // With default widths a step (200,0) is split into pieces 63, 63 and 63, each followed by flag
    // 0, 0 and finally 1 (remainder 11 fits short); 11 is then written in the short width.
    while (!FitsLong(tx - bx_, ty - by_)) {
      DirectedPiece(tx, ty, w().longMax, w().longBits);
      shortAgain = FitsShort(tx - bx_, ty - by_);
      out_.Flag(shortAgain ? 1 : 0);
    }
    Step(tx - bx_, ty - by_, shortAgain ? w().shortBits : w().longBits);
    lastLong_ = !shortAgain;
  }

  void FirstStep(int32_t tx, int32_t ty, int32_t dx, int32_t dy, ChainEncoding& result) {
    quadrant_ = Quadrant(dx, dy);
    result.quadrant = static_cast<uint8_t>(quadrant_);
    // Only closed chains carry the first quadrant in the stream; for open ones it is returned in
    // the result.
    if (r_.closed) out_.Put(static_cast<uint32_t>(quadrant_), 2);
    if (FitsShort(dx, dy)) {
      Step(dx, dy, w().shortBits);
      lastLong_ = false;
      return;
    }
    // An oversized first step begins with a short piece, so the first magnitudes are always short
    // and the following flag says whether the remainder is long.
    DirectedPiece(tx, ty, w().shortMax, w().shortBits);
    const bool remainderLong = !FitsShort(tx - bx_, ty - by_);
    out_.Flag(remainderLong ? 1 : 0);
    if (remainderLong) {
      LongSteps(tx, ty);
    } else {
      Step(tx - bx_, ty - by_, w().shortBits);
      lastLong_ = false;
    }
  }

  void LaterStep(int32_t tx, int32_t ty, int32_t dx, int32_t dy) {
    const bool isLong = !FitsShort(dx, dy);
    // Compared with the width last written, which after a split step is the width of its final
    // piece.
    const bool widthChange = isLong != lastLong_;
    NodeEntry* node = nullptr;
    if (r_.nodeSwitch) {
      NodeEntry key;
      // The lookup uses the base, the start of this step, so the chain's start point never gets a
      // node mark.
      key.x = static_cast<int16_t>(bx_);
      key.y = static_cast<int16_t>(by_);
      auto it = std::lower_bound(DecPointArray.begin(), DecPointArray.end(), key,
                                 [](const NodeEntry& a, const NodeEntry& b) { return CompareNodePositions(a, b) < 0; });
      if (it != DecPointArray.end() && CompareNodePositions(*it, key) == 0) {
        const uint8_t before = it->visits;
        it->visits = static_cast<uint8_t>(it->visits + 1);
        // Visits always count; a type 2 node gives marks only on its first two visits.
        if (!(it->type == 2 && before > 1)) node = &*it;
      }
    }
    const int q = Quadrant(dx, dy);
    const bool quadrantChange = q != quadrant_;
    out_.Flag((node ? 4 : 0) | (quadrantChange ? 2 : 0) | (widthChange ? 1 : 0));
    if (node) {
      // Mode 0 takes the bit from the node type, mode 1 always writes 0 and mode 2 always 1; the
      // value follows in 4 bits.
      const int bit = r_.nodeMode == 0 ? (node->type == 2 ? 1 : 0) : (r_.nodeMode == 2 ? 1 : 0);
      out_.Put(static_cast<uint32_t>(bit), 1);
      out_.Put(node->value & 15u, 4);
    }
    if (quadrantChange) WriteQuadrantChange(q);
    if (!isLong) {
      Step(dx, dy, w().shortBits);
      lastLong_ = false;
    } else {
      LongSteps(tx, ty);
    }
  }

  void WriteQuadrantChange(int q) {
    static constexpr bool kNegX[4] = {false, true, true, false};
    static constexpr bool kNegY[4] = {false, false, true, true};
    const bool xChanges = kNegX[q] != kNegX[quadrant_];
    const bool yChanges = kNegY[q] != kNegY[quadrant_];
    if (!xChanges && !yChanges) {
      std::printf("Error in writing quadrant!!!\nThe same quadrant is written.\n");
      FatalExit();
    }
    // A change of the y sign alone costs one 0 bit; an x change writes 10, or 11 when y changes as
    // well.
    if (!xChanges)
      out_.Put(0, 1);
    else
      out_.Put(yChanges ? 0b11 : 0b10, 2);
    quadrant_ = q;
  }

  const ChainEncodeRequest& r_;
  ChainWriter out_;
  int32_t bx_ = 0, by_ = 0;
  int quadrant_ = 0;
  bool lastLong_ = false;
  uint32_t steps_ = 0;
};

}  // namespace

ChainEncoding EncodeChain(const ChainEncodeRequest& request, uint8_t* buffer, uint32_t bufferBytes) {
  return Encoder(request, buffer, bufferBytes).Run();
}

void DropChainStartPoint(uint8_t* data, uint16_t& length) {
  if (length <= 3) {
    std::memset(data, 0, length);
    length = 0;
    return;
  }
  // The start point is always the first 24 bits, three whole bytes, so dropping it is a byte
  // shift.
  std::memmove(data, data + 3, length - 3u);
  std::memset(data + length - 3, 0, 3);
  length = static_cast<uint16_t>(length - 3);
}
