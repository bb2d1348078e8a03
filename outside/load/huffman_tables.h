// The Huffman code tables the preparation step leaves for Map: counting the
// words and characters of the texts a run compresses, length-limited Huffman
// code lengths, canonical codes, and the linear-tree (".HFX") and Huffman
// table (".HFT") files.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A key as Map looks it up: the code points of a word or of one character,
// then the terminator 0 (the character 0 itself is the single element 0).
using TreeKey = std::vector<uint32_t>;

// The longest code the linear-tree format holds (a 32-bit code value).
inline constexpr int kMaxCodeBits = 32;

struct TreeCode {
  TreeKey key;
  uint32_t code = 0;
  uint8_t bits = 0;
};

// Word and character counts of the texts of one table.
class TextCounts {
 public:
  // Adds one sentence (UTF-32 code points, not yet upper-cased).
  void AddSentence(const std::u32string& text);
  // The symbols and their frequencies: words (more than one character) met
  // at least twice, every character 0-255 and every character met, the
  // character 0 once per spelled word and once per sentence.
  std::map<TreeKey, uint64_t> Frequencies() const;

 private:
  std::vector<std::vector<TreeKey>> sentences_;  // the words of each sentence
};

// Code lengths of a prefix code over the frequencies, none longer than
// maxBits (frequencies are flattened until the code fits).
std::vector<int> CodeLengths(const std::vector<uint64_t>& frequencies, int maxBits = kMaxCodeBits);

// Canonical codes for the symbols (map order breaks ties of length).
std::vector<TreeCode> BuildCodes(const std::map<TreeKey, uint64_t>& frequencies, int maxBits = kMaxCodeBits);

// The linear-tree file: records in key order (u16 n, n bytes UTF-8, u32 code,
// u8 bits). The Huffman table file: u32 record count, then the same records
// in code order (length, then code value).
std::string LinearTreeBytes(std::vector<TreeCode> codes);
std::string HuffmanTableBytes(std::vector<TreeCode> codes);
