// The bit writer of every encoder. A bit stream is packed most significant
// bit first: stream bit p lies in byte p / 8 under the mask 0x80 >> (p % 8).
// Numbers go into a stream as their little-endian bytes, each byte most
// significant bit first, the last partial byte contributing only its
// high-order bits (AlignBits moves the value's top bits there first).
//
// Positions and counts are 32-bit throughout, so streams past bit 32,767
// keep their bits.
#pragma once
#include <cstddef>
#include <cstdint>

// The bit buffers that BitInsert serves hold this many bits (524,288 bytes).
inline constexpr uint32_t kBitBufferBits = 4194304;

// Writes bitCount bits of a left-aligned source (source bit i is byte i / 8
// under mask 0x80 >> (i % 8)) into destination from bitPosition on. Each
// destination bit is overwritten; bits outside the run keep their values.
// A write whose end reaches kBitBufferBits prints "\nBit Insert buffer over
// run!\n" and ends the run through FatalExit, writing nothing. A count
// below 1 writes nothing.
void BitInsert(const uint8_t* source, uint8_t* destination, uint32_t bitPosition, int32_t bitCount);

// Writes the low bitCount bits of a little-endian unsigned integer (byte 0
// least significant) into destination from bitPosition on, the value's
// highest of those bits first. Callers keep the run inside their buffer.
// A count below 1 writes nothing.
void BitCopy(const uint8_t* source, uint8_t* destination, uint32_t bitPosition, int32_t bitCount);

// Left-aligns the last, partial byte of a bitCount-bit value held in
// little-endian bytes: byte k = (bitCount - 1) / 8 is shifted left by
// 8 * (k + 1) - bitCount. A count below 1 changes nothing.
void AlignBits(uint8_t* buffer, int32_t bitCount);

// Packs the low bitCount bits (0-64) of value into destination at
// bitPosition as a number: its little-endian bytes, aligned with AlignBits,
// inserted with BitInsert. Returns bitCount. A width above 64 is refused
// through FatalError.
uint32_t PackNumber(uint64_t value, uint8_t* destination, uint32_t bitPosition, int32_t bitCount);

// Little-endian stores of the cartridge's 16- and 32-bit record fields.
void SetWord(uint8_t* address, uint16_t value);
void SetLong(uint8_t* address, uint32_t value);

// Copies count bytes into a record being built; count is a full size_t, so
// large records are copied whole.
void ByteCopy(void* destination, const void* source, size_t count);
