/*
 * Packs values into bit streams most significant bit first and stores little-endian record fields.
 * PackNumber splits a value into little-endian bytes and left-aligns the last partial byte with
 * AlignBits. It then hands the bytes to BitInsert, which reads whole bytes first and then the top
 * bits of the last one. BitCopy instead writes a value's bits from the highest down.
 */
#include "map/core/bitwriter.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "map/core/fatal.h"

void BitInsert(const uint8_t* source, uint8_t* destination, uint32_t bitPosition, int32_t bitCount) {
  // The end is computed in 64 bits: a negative count larger than the
  // position, or a position near the top of the 32-bit range, must not wrap
  // round to a small end that passes the bound.
  int64_t end = static_cast<int64_t>(bitPosition) + bitCount;
  // end & ~7 is the start of the byte holding the bit just past the run. Position 4194300 with
  // count 3 ends at 4194303 and passes, while count 4 reaches 4194304 and is refused.
  if (end < 0 || (end & ~int64_t{7}) >= kBitBufferBits) {
    std::printf("\nBit Insert buffer over run!\n");
    FatalExit();
  }
  if (bitCount < 1) return;
  uint8_t* dst = destination + bitPosition / 8;
  uint8_t dstMask = static_cast<uint8_t>(0x80u >> (bitPosition % 8));
  const uint8_t* src = source;
  uint8_t srcMask = 0x80;
  for (int32_t i = 0; i < bitCount; ++i) {
    *dst = static_cast<uint8_t>(*dst & ~dstMask);
    if (*src & srcMask) *dst = static_cast<uint8_t>(*dst | dstMask);
    srcMask >>= 1;
    if (srcMask == 0) ++src, srcMask = 0x80;
    dstMask >>= 1;
    if (dstMask == 0) ++dst, dstMask = 0x80;
  }
}

void BitCopy(const uint8_t* source, uint8_t* destination, uint32_t bitPosition, int32_t bitCount) {
  if (bitCount <= 0) return;
  uint8_t* dst = destination + bitPosition / 8;
  uint8_t dstMask = static_cast<uint8_t>(0x80u >> (bitPosition % 8));
  // Start at the most significant of the value's bits and walk down.
  const uint8_t* src = source + (bitCount - 1) / 8;
  // For 12 bits, src starts at byte 1 under mask 0x08, so bits 11-8 come first, then byte 0 from
  // 0x80 down. The i + 1 check keeps src from stepping below source.
  uint8_t srcMask = static_cast<uint8_t>(1u << ((bitCount - 1) % 8));
  for (int32_t i = 0; i < bitCount; ++i) {
    *dst = static_cast<uint8_t>(*dst & ~dstMask);
    if (*src & srcMask) *dst = static_cast<uint8_t>(*dst | dstMask);
    srcMask >>= 1;
    if (srcMask == 0 && i + 1 < bitCount) --src, srcMask = 0x80;
    dstMask >>= 1;
    if (dstMask == 0) ++dst, dstMask = 0x80;
  }
}

void AlignBits(uint8_t* buffer, int32_t bitCount) {
  if (bitCount < 1) return;
  int32_t k = (bitCount - 1) / 8;
  // For 12 bits, k = 1 and shift = 4, which moves byte 1's four low bits to its top, where
  // BitInsert reads them.
  int32_t shift = 8 * (k + 1) - bitCount;
  buffer[k] = static_cast<uint8_t>(buffer[k] << shift);
}

uint32_t PackNumber(uint64_t value, uint8_t* destination, uint32_t bitPosition, int32_t bitCount) {
  if (bitCount > 64) FatalError("A number of " + std::to_string(bitCount) + " bits can not be packed");
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  AlignBits(bytes, bitCount);
  BitInsert(bytes, destination, bitPosition, bitCount);
  return bitCount > 0 ? static_cast<uint32_t>(bitCount) : 0;
}

void SetWord(uint8_t* address, uint16_t value) {
  address[0] = static_cast<uint8_t>(value);
  address[1] = static_cast<uint8_t>(value >> 8);
}

void SetLong(uint8_t* address, uint32_t value) {
  for (int i = 0; i < 4; ++i) address[i] = static_cast<uint8_t>(value >> (8 * i));
}

void ByteCopy(void* destination, const void* source, size_t count) {
  // memmove lets the source and destination ranges overlap.
  if (count > 0) std::memmove(destination, source, count);
}
