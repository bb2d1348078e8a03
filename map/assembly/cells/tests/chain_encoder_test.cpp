#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "map/assembly/cells/chain_encoder.h"
#include "platform/tests/capture.h"

namespace {

using Pt = std::pair<int, int>;

std::string Bits(const uint8_t* buffer, uint32_t count) {
  std::string s;
  for (uint32_t i = 0; i < count; ++i) s += (buffer[i / 8] & (0x80 >> (i % 8))) ? '1' : '0';
  return s;
}

std::string Plain(uint32_t v, int width) {
  std::string s;
  for (int i = width - 1; i >= 0; --i) s += ((v >> i) & 1) ? '1' : '0';
  return s;
}

// A number as the bit streams pack it: low byte first, each byte most
// significant bit first, the last partial byte holding only its low bits.
std::string Packed(uint32_t v, int width) {
  std::string s;
  for (int k = 0; 8 * k < width; ++k) s += Plain((v >> (8 * k)) & 0xFF, std::min(8, width - 8 * k));
  return s;
}

struct Encoded {
  ChainEncoding e;
  std::string bits;
  std::vector<uint8_t> bytes;
  uint8_t border = 1;
};

Encoded Encode(const std::vector<Pt>& pts, bool nodes = false, int mode = 0, bool closed = false, int width = 100,
               int height = 100) {
  std::vector<EntityPoint> p(pts.size());
  for (size_t i = 0; i < pts.size(); ++i) {
    p[i] = EntityPoint{};
    p[i].w[2] = static_cast<int16_t>(pts[i].first);
    p[i].w[3] = static_cast<int16_t>(pts[i].second);
  }
  Encoded out;
  ChainEncodeRequest r;
  r.points = p.data();
  r.count = static_cast<uint16_t>(p.size());
  r.pairWord = 2;
  r.nodeSwitch = nodes;
  r.nodeMode = mode;
  r.closed = closed;
  r.borderFlag = &out.border;
  r.width = width;
  r.height = height;
  out.bytes.assign(kChainBufferBytes, 0);
  out.e = EncodeChain(r, out.bytes.data(), kChainBufferBytes);
  out.bits = Bits(out.bytes.data(), out.e.bits);
  return out;
}

std::string Start(int x, int y) { return Packed(x, 12) + Packed(y, 12); }

class ChainEncoderTest : public testing::Test {
 protected:
  void SetUp() override {
    ChainWidths = kDefaultChainWidths;
    DecPointArray.clear();
  }
  void TearDown() override {
    ChainWidths = kDefaultChainWidths;
    DecPointArray.clear();
  }
};

TEST_F(ChainEncoderTest, SinglePointAndRepeatedPoints) {
  Encoded a = Encode({{1, 2}, {1, 2}, {1, 2}});
  EXPECT_EQ(a.bits, Start(1, 2) + "00000000" + "1111");
  EXPECT_EQ(a.e.bits, 36u);
  EXPECT_EQ(a.e.byteLength, 5);
  EXPECT_EQ(a.e.repeated, 2);
  // Repeats between moving points are counted, never written.
  Encoded b = Encode({{5, 5}, {6, 6}, {6, 6}, {7, 7}});
  EXPECT_EQ(b.bits, Start(5, 5) + "0001" "0001" + "0" "0001" "0001" + "1111");
  EXPECT_EQ(b.e.repeated, 1);
}

TEST_F(ChainEncoderTest, StepsFlagsAndQuadrants) {
  struct Case {
    std::vector<Pt> pts;
    std::string body;  // after the start point
    int quadrant;
  };
  const Case cases[] = {
      // First step in quadrant 3: the quadrant is kept outside the stream.
      {{{20, 20}, {35, 5}}, "1111" "1111" "1111", 3},
      // A long step after a short one: width change, one long piece of 63,
      // the width-only flag (still long), then 37 in the long width.
      {{{0, 0}, {3, 3}, {103, 3}}, "0011" "0011" "110" "111111" "000000" "0" "100101" "000000" "1111", 0},
      // Quadrant changes: dx only (10), dy only (0), both (11).
      {{{10, 10}, {12, 12}, {10, 14}}, "0010" "0010" "10" "10" "0010" "0010" "1111", 0},
      {{{10, 10}, {12, 12}, {14, 10}}, "0010" "0010" "10" "0" "0010" "0010" "1111", 0},
      {{{10, 10}, {12, 12}, {10, 10}}, "0010" "0010" "10" "11" "0010" "0010" "1111", 0},
      // Quadrant and width change together, then back to short.
      {{{10, 10}, {12, 12}, {12, 52}, {11, 53}}, "0010" "0010" "110" "000000" "101000" "11101" "10" "0001" "0001" "1111", 0},
      // A first step too long for the short width: a short piece along the
      // direction (15, 0), the width flag, then the rest in the long width.
      {{{0, 0}, {40, 0}}, "1111" "0000" "110" "011001" "000000" "1111", 0},
      // A first step of 16 that fits short after the piece: no width change.
      {{{0, 0}, {16, 0}}, "1111" "0000" "0" "0001" "0000" "1111", 0},
  };
  for (const Case& c : cases) {
    Encoded e = Encode(c.pts);
    EXPECT_EQ(e.bits, Start(c.pts[0].first, c.pts[0].second) + c.body) << c.pts.size();
    EXPECT_EQ(e.e.quadrant, c.quadrant);
    EXPECT_EQ(e.e.byteLength, (e.e.bits + 7) / 8);
  }
}

TEST_F(ChainEncoderTest, WideWidthsAndLongSplits) {
  ChainWidths = kWideChainWidths;
  // 100 fits the wide long width (9 bits, packed low byte first).
  Encoded a = Encode({{0, 0}, {1, 1}, {101, 1}});
  EXPECT_EQ(a.bits, Start(0, 0) + "000001" "000001" "110" + Packed(100, 9) + Packed(0, 9) + "1111");
  ChainWidths = kDefaultChainWidths;
  // 200 along x after a short step: pieces of 63, 63, 63, then 11 in the short width.
  Encoded b = Encode({{0, 0}, {1, 0}, {201, 0}});
  EXPECT_EQ(b.bits, Start(0, 0) + "0001" "0000" "110" "111111" "000000" "0" "111111" "000000" "0" "111111" "000000" "110" "1011" "0000" "1111");
  EXPECT_EQ(b.e.steps, 5u);
}

TEST_F(ChainEncoderTest, ClosedChainDropsLastPointAndWritesQuadrant) {
  Encoded e = Encode({{10, 10}, {5, 12}, {10, 10}}, false, 0, true);
  EXPECT_EQ(e.bits, Start(10, 10) + "01" "0101" "0010" "1111");
  EXPECT_EQ(e.e.quadrant, 1);
}

TEST_F(ChainEncoderTest, NodeMarks) {
  struct Case {
    uint8_t type;
    uint8_t visitsBefore;
    int mode;
    std::string mark;  // flag code and node bits, "" when no node bit is set
  };
  const Case cases[] = {
      {2, 0, 0, "111001" "1" "0101"}, {1, 0, 0, "111001" "0" "0101"}, {1, 0, 1, "111001" "0" "0101"},
      {1, 0, 2, "111001" "1" "0101"}, {2, 1, 0, "111001" "1" "0101"},  // visited once before: still marked
      {2, 2, 0, "0"},                                                  // visited twice: no mark
      {1, 7, 2, "111001" "1" "0101"},
  };
  for (const Case& c : cases) {
    DecPointArray = {{-5, 0, 1, 3, 0}, {12, 12, c.type, 5, c.visitsBefore}, {12, 13, 2, 9, 0}};
    Encoded e = Encode({{10, 10}, {12, 12}, {14, 14}}, true, c.mode);
    EXPECT_EQ(e.bits, Start(10, 10) + "0010" "0010" + c.mark + "0010" "0010" "1111") << int(c.type) << c.mode;
    EXPECT_EQ(DecPointArray[1].visits, c.visitsBefore + 1);
    EXPECT_EQ(DecPointArray[2].visits, 0);
  }
  // With the switch off the table is not searched.
  DecPointArray = {{12, 12, 2, 5, 0}};
  Encoded off = Encode({{10, 10}, {12, 12}, {14, 14}});
  EXPECT_EQ(off.bits, Start(10, 10) + "0010" "0010" "0" "0010" "0010" "1111");
  EXPECT_EQ(DecPointArray[0].visits, 0);
}

TEST_F(ChainEncoderTest, BorderFlag) {
  // Along the west side, round the corner onto the south side: stays set.
  EXPECT_EQ(Encode({{0, 50}, {0, 0}, {30, 0}, {100, 0}}).border, 1);
  // East side, then into the cell: cleared.
  EXPECT_EQ(Encode({{100, 10}, {100, 20}, {90, 20}}).border, 0);
  // From the west side straight to the east side: cleared at the first segment.
  EXPECT_EQ(Encode({{0, 10}, {100, 10}}).border, 0);
  // Once cleared, it stays cleared.
  EXPECT_EQ(Encode({{50, 50}, {0, 0}, {0, 10}}).border, 0);
  // Segments of no length count as segments: inside the cell they clear the
  // flag, on a side or a corner they keep it.
  EXPECT_EQ(Encode({{50, 50}, {50, 50}}).border, 0);
  EXPECT_EQ(Encode({{50, 50}, {50, 50}, {50, 50}}).border, 0);
  EXPECT_EQ(Encode({{0, 50}, {0, 50}}).border, 1);
  EXPECT_EQ(Encode({{100, 100}, {100, 100}}).border, 1);
  EXPECT_EQ(Encode({{0, 10}, {0, 10}, {0, 20}}).border, 1);
  // A chain of one point has no segment: the flag stays.
  EXPECT_EQ(Encode({{50, 50}}).border, 1);
}

TEST_F(ChainEncoderTest, StartCoordinateRange) {
  EXPECT_EQ(Encode({{4095, 4095}}).bits.substr(0, 24), Start(4095, 4095));
  for (Pt p : {Pt{4096, 0}, Pt{0, 4096}, Pt{-1, 5}}) {
    const testutil::Outcome o = testutil::CaptureRun([&] { Encode({p, {1, 1}}); });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.out.find("bits are not enough in the chain format.\nValue "), std::string::npos) << o.out;
  }
}

TEST_F(ChainEncoderTest, StreamLargerThanTheBufferEndsTheRun) {
  std::vector<Pt> zigzag;
  for (int i = 0; i < 9000; ++i) zigzag.push_back({i % 2 ? 4000 : 0, i % 2 ? 4000 : 0});
  const testutil::Outcome o = testutil::CaptureRun([&] { Encode(zigzag); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("QZ Chain with more than 512 points"), std::string::npos);
}

TEST_F(ChainEncoderTest, DropStartPoint) {
  uint8_t six[6] = {1, 2, 3, 4, 5, 6};
  uint16_t length = 6;
  DropChainStartPoint(six, length);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(std::vector<uint8_t>(six, six + 6), (std::vector<uint8_t>{4, 5, 6, 0, 0, 0}));
  uint8_t three[3] = {7, 8, 9};
  length = 3;
  DropChainStartPoint(three, length);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(std::vector<uint8_t>(three, three + 3), (std::vector<uint8_t>{0, 0, 0}));
}

// An independent reader of the format: every vertex the stream describes.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& b, const ChainStepWidths& w) : b_(b), w_(w) {}
  std::vector<Pt> Read(int quadrant) {
    int x = Num(12), y = Num(12);
    std::vector<Pt> out{{x, y}};
    bool longWidth = false;
    bool negX = quadrant == 1 || quadrant == 2, negY = quadrant >= 2;
    for (;;) {
      const int a = Num(longWidth ? w_.longBits : w_.shortBits);
      const int c = Num(longWidth ? w_.longBits : w_.shortBits);
      x += negX ? -a : a;
      y += negY ? -c : c;
      if (a || c) out.push_back({x, y});
      const int key = Flag();
      if (key == 8) return out;
      if (key & 4) Num(5);
      if (key & 2) {
        if (!Bit())
          negY = !negY;
        else if (!Bit())
          negX = !negX;
        else
          negX = !negX, negY = !negY;
      }
      if (key & 1) longWidth = !longWidth;
    }
  }

 private:
  int Bit() {
    if (pos_ / 8 >= b_.size()) return 1;  // past the end: reads as the end code
    const int bit = (b_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return bit;
  }
  int Plain(int n) {
    int v = 0;
    while (n-- > 0) v = v << 1 | Bit();
    return v;
  }
  int Num(int width) {
    int v = 0;
    for (int k = 0; 8 * k < width; ++k) v |= Plain(std::min(8, width - 8 * k)) << (8 * k);
    return v;
  }
  int Flag() {
    if (!Bit()) return 0;
    if (!Bit()) return 2;
    if (!Bit()) return 1;
    if (Bit()) return 8;
    if (Bit()) return 3;
    if (Bit()) return 4;
    if (Bit()) return 5;
    return Bit() ? 6 : 7;
  }
  const std::vector<uint8_t>& b_;
  ChainStepWidths w_;
  uint32_t pos_ = 0;
};

TEST_F(ChainEncoderTest, RandomChainsReadBack) {
  std::mt19937 rng(7);
  for (const ChainStepWidths& widths : {kDefaultChainWidths, kWideChainWidths}) {
    for (int round = 0; round < 200; ++round) {
      std::vector<Pt> pts;
      const int n = 2 + static_cast<int>(rng() % 30);
      int x = static_cast<int>(rng() % 4096), y = static_cast<int>(rng() % 4096);
      for (int i = 0; i < n; ++i) {
        const int range = rng() % 3 == 0 ? 1500 : 20;
        x = std::clamp(x + static_cast<int>(rng() % (2 * range + 1)) - range, 0, 4095);
        y = std::clamp(y + static_cast<int>(rng() % (2 * range + 1)) - range, 0, 4095);
        if (rng() % 6 == 0 && !pts.empty()) x = pts.back().first, y = pts.back().second;
        pts.push_back({x, y});
      }
      // A chain that never moves has its own fixed form (tested above).
      if (std::all_of(pts.begin(), pts.end(), [&](const Pt& p) { return p == pts[0]; })) continue;
      DecPointArray.clear();
      for (int i = 0; i < 4; ++i) DecPointArray.push_back({static_cast<int16_t>(pts[i % n].first),
                                                           static_cast<int16_t>(pts[i % n].second), 2, 7, 0});
      std::sort(DecPointArray.begin(), DecPointArray.end(),
                [](const NodeEntry& a, const NodeEntry& b) { return CompareNodePositions(a, b) < 0; });
      ChainWidths = widths;
      Encoded e = Encode(pts, true, static_cast<int>(rng() % 3));
      std::vector<Pt> got = Reader(e.bytes, widths).Read(e.e.quadrant);
      // Every distinct point is a vertex, in order; long steps add vertices on the way.
      size_t k = 0;
      std::vector<Pt> distinct;
      for (const Pt& p : pts)
        if (distinct.empty() || distinct.back() != p) distinct.push_back(p);
      for (const Pt& p : got)
        if (k < distinct.size() && p == distinct[k]) ++k;
      EXPECT_EQ(k, distinct.size()) << "round " << round;
      EXPECT_EQ(got.back(), distinct.back());

      EXPECT_EQ(e.e.repeated, pts.size() - distinct.size());
    }
  }
}

}  // namespace
