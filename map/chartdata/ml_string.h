// Multi-language strings and the Huffman sentence coders every text of the
// cartridge is stored with.
//
// A sentence is upper-cased, cut into words at " " and "-", and each word is
// written either as one code of the word table or spelled with the codes of
// its characters. The codes come from the two linear trees (kind 0: the
// 8-bit-text table, kind 1: the 16-bit-text table, see linear_tree.h).
//
// An MLString holds one text per language; its bit form is a small head
// (3 bits B, B bits N), per entry the language index and a flag, then per
// entry the compressed size as 5-bit pieces and the compressed text.
//
// Bit positions and bit counts are 32-bit: a string may run past bit 32,767
// of its buffer. Every coder is given the size of its buffer in bits and ends
// the run with a message rather than write past it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "map/core/bitwriter.h"
#include "unicode_string.h"

// One language's text of a multi-language string.
struct MLStringEntry {
  uint8_t language = 0;
  uint8_t flag = 0;                // 1 for a tagged piece marked "[1]"
  std::vector<uint8_t> sizeChain;  // empty until the string is first written
  std::unique_ptr<UnicodeString> text;
};

class MLString {
 public:
  MLString() = default;
  MLString(MLString&&) = default;
  MLString& operator=(MLString&&) = default;

  // No entry yet: the string is missing and writes nothing.
  bool Empty() const { return entries_.empty(); }
  // B: the bits needed for the entry count; N: the entry count.
  uint8_t BitWidth() const { return bitWidth_; }
  uint8_t Count() const { return static_cast<uint8_t>(entries_.size()); }
  const std::vector<MLStringEntry>& Entries() const { return entries_; }
  std::vector<MLStringEntry>& Entries() { return entries_; }

  // Adds the text for a language. A second text for a language already
  // present prints "Error: duplicated language into MultiLanguage string,
  // second instance is discarded\n" and leaves the string as it is. A
  // string holds at most 255 entries; more ends the run.
  void Add(std::unique_ptr<UnicodeString> text, uint8_t language, uint8_t flag = 0);
  // A copy of the text.
  void Add(const UnicodeString& text, uint8_t language, uint8_t flag = 0);
  // 8-bit text, one code point per byte (the string library's default codecs).
  void Add8(const std::string& text, uint8_t language, uint8_t flag = 0);
  // UTF-8 text (the tagged attribute pieces and the upper-cased attribute
  // texts arrive as UTF-8).
  void AddUtf8(const std::string& text, uint8_t language, uint8_t flag = 0);

  // The text of a language, or nullptr.
  const UnicodeString* Find(uint8_t language) const;
  void Clear();

 private:
  uint8_t bitWidth_ = 0;
  std::vector<MLStringEntry> entries_;
};

// 1 for 0; otherwise the position of the highest set bit plus 1.
uint8_t BitsNeeded(uint8_t value);

// The first slot among 0..highestIndex (within the table) whose text for the
// language equals the text; -1 when none.
int FindMLStringIndex(std::span<const MLString> table, int32_t highestIndex, const UnicodeString& text,
                      uint8_t language);

// Compresses an 8-bit sentence with the 8-bit-text table (kind 0) at the bit
// position; returns the number of bits written. bufferBits is the size of
// the buffer in bits.
uint32_t HuffmanCompressSentence(const std::string& text, uint8_t* buffer, uint32_t bitPosition,
                                 uint32_t bufferBits = kBitBufferBits);
// Compresses a code-point sentence with the table of the kind; the sentence
// is upper-cased in place. Advances bitPosition and returns the bits written.
uint32_t HuffmanCompressUnicodeSentence(int kind, UnicodeString& sentence, uint8_t* buffer, uint32_t& bitPosition,
                                        uint32_t bufferBits = kBitBufferBits);
inline uint32_t HuffmanCompressUnicodeSentence(UnicodeString& sentence, uint8_t* buffer, uint32_t& bitPosition,
                                               uint32_t bufferBits = kBitBufferBits) {
  return HuffmanCompressUnicodeSentence(0, sentence, buffer, bitPosition, bufferBits);
}

// The size chain of a compressed size in bits: 4-bit nibbles, most
// significant first, every piece but the last with 16 added.
std::vector<uint8_t> SizeChain(uint32_t bits);

// The work buffers of a multi-language string: 65,535 bytes.
inline constexpr uint32_t kMLBufferBytes = 65535;

// Writes the string's bit form at bitPosition of the caller's buffer (of
// bufferBits bits), advances bitPosition and returns it. Without a buffer
// the string is written into a fresh 65,535-byte buffer whose used bytes
// (the last one padded with 0 bits) are appended to the cartridge; then the
// returned position is the number of bits written. A missing (empty) string
// writes nothing. The first entry is compressed with the 8-bit-text table,
// every other one with the 16-bit-text table; each entry's size chain is
// measured at the first write and kept.
uint32_t WriteUnicodeMLHFString(MLString& string, uint8_t* buffer, uint32_t& bitPosition,
                                uint32_t bufferBits = kBitBufferBits);
// The form without buffer.
uint32_t WriteUnicodeMLHFString(MLString& string);

// The companion attribute that holds the translations of a string
// attribute, or 0 when the code has none.
uint16_t CompanionAttribute(uint16_t code);
