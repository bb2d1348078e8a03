// Structured text descriptions: groups separated by "|", each a marker in
// parentheses and one following character, a comma-separated tag list, ":"
// and the group's text. The encoder writes, per group, the side of its
// marker, the kinds of its tags and the Huffman-compressed text.
#pragma once
#include <array>
#include <cstdint>
#include <string>

inline constexpr size_t kTextDescriptionEntries = 50;
inline constexpr size_t kTextDescriptionTextLimit = 300;
inline constexpr size_t kTextDescriptionGroupLimit = 255;

struct TextDescriptionEntry {
  uint32_t kind = 0;
  std::string text;  // at most 300 characters
  int32_t group = -1;
  uint32_t side = 0;
};

struct TextDescription {
  std::array<TextDescriptionEntry, kTextDescriptionEntries> entries;
  uint32_t used = 0;
  uint32_t bits = 0;  // bits written by the last encoding
  uint8_t groups = 0;
};

// "UNK" 0, "P1" 1, "P2" 2, "PP" 3, "F" 4, "M" 5; any other tag 0.
uint32_t TagKind(const std::string& tag);

// Fills the entries from the text. Tags past the 50th are dropped with a
// message; more than 255 groups end the run through FatalError.
void ParseTextDescription(TextDescription& description, const std::string& text);
// Writes the description at the bit position (most significant bit first)
// and returns the number of bits, which is also kept in the description.
uint32_t EncodeTextDescription(TextDescription& description, uint8_t* buffer, uint32_t bitPosition);
