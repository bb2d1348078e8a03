// The bit writer: bit order, overwriting, alignment, number packing and the
// buffer bound.
#include "map/core/bitwriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tests/capture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Standard output that BitInsert gives when it refuses a run. The refusal tests expect exactly
// this text, followed by exit code 1.
const std::string kOverRun =
    "\nBit Insert buffer over run!\n"
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

// The stream bit p: byte p / 8, most significant bit first.
std::string StreamBits(const Bytes& b, size_t from, size_t count) {
  std::string s;
  // The mask 0x80 >> (p % 8) picks bits from the top of each byte down. For example, p = 6 tests
  // byte 0 against 0x02.
  for (size_t p = from; p < from + count; ++p) s += (b[p / 8] & (0x80 >> (p % 8))) ? '1' : '0';
  return s;
}

// Trace of the first case: 0xA0 begins 1,0,1. At position 6 the first two of those bits land in
// byte 0's last two places, giving 0x02, and the third lands in byte 1's top bit, giving 0x80.
TEST(BitInsert, WritesLeftAlignedSourceBits) {
  struct Case {
    const char* what;
    Bytes before, source;
    uint32_t position;
    int32_t count;
    Bytes after;
  } cases[] = {
      {"three bits across a byte boundary", {0, 0}, {0xA0}, 6, 3, {0x02, 0x80}},
      {"zeros overwrite ones", {0xFF}, {0x00}, 2, 4, {0xC3}},
      {"count 0 changes nothing", {0x5A}, {0xFF}, 3, 0, {0x5A}},
      {"negative count changes nothing", {0x5A}, {0xFF}, 30, -5, {0x5A}},
      {"two source bytes at an odd position", {0, 0, 0}, {0xAB, 0xCD}, 4, 16, {0x0A, 0xBC, 0xD0}},
      {"bits outside the run keep their values", {0x80, 0x01, 0x55}, {0xFF, 0xFF}, 3, 12, {0x9F, 0xFF, 0x55}},
      {"a run ending inside a source byte", {0xFF, 0xFF}, {0x12, 0x30}, 0, 12, {0x12, 0x3F}},
  };
  for (const Case& c : cases) {
    Bytes buf = c.before;
    // The source is read from its first bit, most significant first. Only the count bits starting
    // at position change in the destination.
    BitInsert(c.source.data(), buf.data(), c.position, c.count);
    EXPECT_EQ(buf, c.after) << c.what;
  }
}

// An 8-byte buffer holds 64 bits. The farthest end is 15 + 32 = 47, so every run stays inside it.
TEST(BitInsert, EveryWidthAtEveryBitOffset) {
  // A pattern source; every width 1-32 at every offset inside a byte, over
  // a destination of ones, against the bit-by-bit definition.
  const Bytes source = {0xB5, 0x3C, 0xE1, 0x7A};
  for (int32_t width = 1; width <= 32; ++width) {
    for (uint32_t offset = 0; offset < 16; ++offset) {
      Bytes buf(8, 0xFF);
      BitInsert(source.data(), buf.data(), offset, width);
      // Three checks: the run matches the source's leading bits, every bit before the offset is
      // still 1, and every bit after the run up to bit 64 is still 1.
      ASSERT_EQ(StreamBits(buf, offset, width), StreamBits(source, 0, width)) << width << "@" << offset;
      ASSERT_EQ(StreamBits(buf, 0, offset), std::string(offset, '1')) << width << "@" << offset;
      size_t end = offset + width;
      ASSERT_EQ(StreamBits(buf, end, 64 - end), std::string(64 - end, '1')) << width << "@" << offset;
    }
  }
}

TEST(BitInsert, RefusesRunsReachingTheBufferBound) {
  // The cases take the bound as bit 4194304, so this buffer ends exactly there.
  Bytes buf(kBitBufferBits / 8, 0);
  const Bytes ones = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

  // Bits 4194296 to 4194302 are set and bit 4194303 is not. That is why the last byte reads 1111
  // 1110.
  auto accepted = testutil::CaptureRun([&] { BitInsert(ones.data(), buf.data(), 4194303 - 7, 7); });
  EXPECT_FALSE(accepted.exited());
  EXPECT_EQ(buf.back(), 0xFE);  // the run ends one bit short of the bound

  struct Case {
    const char* what;
    uint32_t position;
    int32_t count;
  } refused[] = {
      {"end exactly at the bound", 4194304 - 8, 8},
      {"start past the bound", 4194400, 1},
      {"a negative count larger than the position", 2, -5},
      {"a position that would wrap the 32-bit end", 0xFFFFFFF0u, 32},
  };
  for (const Case& c : refused) {
    Bytes before = buf;
    auto o = testutil::CaptureRun([&] { BitInsert(ones.data(), buf.data(), c.position, c.count); });
    EXPECT_EQ(o.exitCode, 1) << c.what;
    EXPECT_EQ(o.out, kOverRun) << c.what;
    // The buffer must be unchanged after a refusal, so the bound is checked before any bit is
    // written.
    EXPECT_TRUE(buf == before) << c.what << ": nothing is written";
  }
}

// Trace of the first case: 0x2C5 is 10 1100 0101 in binary. Written highest bit first from
// position 0, it gives 1011 0001 = 0xB1, then 01 followed by six zero bits = 0x40.
TEST(BitCopy, WritesTheLowBitsOfALittleEndianValueHighestFirst) {
  struct Case {
    const char* what;
    Bytes before, source;
    uint32_t position;
    int32_t count;
    Bytes after;
  } cases[] = {
      {"ten bits of 0x2C5", {0, 0}, {0xC5, 0x02}, 0, 10, {0xB1, 0x40}},
      {"the rest of the byte keeps its bits", {0xFF, 0xFF}, {0xC5, 0x02}, 0, 10, {0xB1, 0x7F}},
      {"one bit", {0x00}, {0x01}, 7, 1, {0x01}},
      {"a 32-bit code word at bit 4", {0, 0, 0, 0, 0}, {0xEF, 0xBE, 0xAD, 0xDE}, 4, 32, {0x0D, 0xEA, 0xDB, 0xEE, 0xF0}},
      {"high source bits above the count are ignored", {0}, {0xFF}, 0, 3, {0xE0}},
      {"count 0 changes nothing", {0x5A}, {0xFF}, 0, 0, {0x5A}},
  };
  for (const Case& c : cases) {
    Bytes buf = c.before;
    BitCopy(c.source.data(), buf.data(), c.position, c.count);
    EXPECT_EQ(buf, c.after) << c.what;
  }
}

// Position 40003 is byte 5000, bit 3. The code 1011000101 puts 10110 into that byte's low five
// bits, giving 0x16. The remaining 00101 goes into the next byte's top bits, giving 0x28.
TEST(BitCopy, PositionsPast32767KeepTheirBits) {
  // A 16-bit position would wrap here and write before the buffer.
  Bytes buf(6000, 0);
  const Bytes code = {0xC5, 0x02};
  BitCopy(code.data(), buf.data(), 40003, 10);
  EXPECT_EQ(StreamBits(buf, 40003, 10), "1011000101");
  EXPECT_EQ(buf[5000], 0x16);
  EXPECT_EQ(buf[5001], 0x28);
  for (size_t i = 0; i < buf.size(); ++i)
    if (i != 5000 && i != 5001) {
      ASSERT_EQ(buf[i], 0) << i;
    }
}

// Example: 0x2C5 at width 10 writes the whole byte 0xC5, then the low two bits (10) of 0x02. The
// result is 0xC5, 0x80, as the closing check shows.
TEST(PackNumber, LowByteFirstLastByteLeftAligned) {
  // The stream holds the value's full bytes in order, each most significant
  // bit first, then the remaining low bits of the last byte.
  auto expected = [](uint64_t v, int width) {
    std::string s;
    int k = 0;
    // Each full byte of the value, lowest byte first, is written most significant bit first. The
    // following line adds the width % 8 low bits of the next byte.
    for (; (k + 1) * 8 <= width; ++k)
      for (int b = 7; b >= 0; --b) s += ((v >> (8 * k + b)) & 1) ? '1' : '0';
    for (int b = width % 8 - 1; b >= 0; --b) s += ((v >> (8 * k + b)) & 1) ? '1' : '0';
    return s;
  };
  const uint64_t values[] = {0x2C5, 0x1, 0xFFFFFFFF, 0x12345678, 0x80000001, 0xA5};
  for (uint64_t v : values) {
    for (int width = 1; width <= 32; ++width) {
      for (uint32_t offset : {0u, 3u, 7u, 13u}) {
        // The 0xAA background shows whether any bit before the offset was touched.
        Bytes buf(8, 0xAA);
        // PackNumber returns the number of bits it wrote, which is the width.
        EXPECT_EQ(PackNumber(v, buf.data(), offset, width), static_cast<uint32_t>(width));
        ASSERT_EQ(StreamBits(buf, offset, width), expected(v, width)) << std::hex << v << " " << width;
        ASSERT_EQ(StreamBits(buf, 0, offset), StreamBits(Bytes(8, 0xAA), 0, offset));
      }
    }
  }
  Bytes buf(2, 0);
  PackNumber(0x2C5, buf.data(), 0, 10);
  EXPECT_EQ(buf, (Bytes{0xC5, 0x80}));
}

// The width % 8 low bits of the last byte move to its top. For example, count 10 turns 0x02 into
// 0x80. A count that is a multiple of 8, or 0, leaves the bytes alone.
TEST(AlignBits, ShiftsTheLastPartialByte) {
  struct Case {
    Bytes before;
    int32_t count;
    Bytes after;
  } cases[] = {
      {{0xC5, 0x02}, 10, {0xC5, 0x80}},
      {{0x05}, 3, {0xA0}},
      {{0x12, 0x34}, 16, {0x12, 0x34}},
      {{0x12, 0x34, 0x01}, 17, {0x12, 0x34, 0x80}},
      {{0x7F}, 0, {0x7F}},
  };
  for (const Case& c : cases) {
    Bytes b = c.before;
    AlignBits(b.data(), c.count);
    EXPECT_EQ(b, c.after) << c.count;
  }
}

TEST(RecordFields, LittleEndianStores) {
  uint8_t b[6] = {0, 0, 0, 0, 0, 0};
  SetWord(b, 0x1234);
  SetLong(b + 2, 0xFFAAFFAA);
  EXPECT_EQ(Bytes(b, b + 6), (Bytes{0x34, 0x12, 0xAA, 0xFF, 0xAA, 0xFF}));
  // 70000 bytes is more than a 16-bit signed count can hold, so the copy must not stop or wrap at
  // 32,767.
  std::vector<uint8_t> big(70000, 7), copy(70000, 0);
  ByteCopy(copy.data(), big.data(), big.size());
  EXPECT_EQ(copy, big);  // a count past 32,767 copies every byte
}

}  // namespace
