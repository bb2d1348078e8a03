// The Huffman code tables of the string compression: two linear-tree files
// left by the preparation program beside the working files, one for 8-bit
// text and one for code-point text, read into memory, sorted by text and
// searched by text.
//
// A linear-tree file is records back to back, little-endian: u16 text length
// n, n bytes of UTF-8 text (a word or one character), u32 code, u8 number of
// code bits. A record with n = 0 ends the useful data, as the end of the file
// does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unicode_string.h"

// The longest code a record may give (its code field has 32 bits); a longer
// one ends the run.
inline constexpr int kLongestCode = 32;

// Each table holds at most this many nodes.
inline constexpr size_t kLinearTreeLimit = 5000000;

struct HuffmanLinearTreeNode {
  uint32_t textStart = 0;  // the node's text: textCount code points of the
  uint32_t textCount = 0;  // table's text store, its terminator included
  uint32_t code = 0;
  uint8_t bitCount = 0;
};

struct HuffmanLinearTree {
  std::vector<uint32_t> texts;  // every node's text, one after the other
  std::vector<HuffmanLinearTreeNode> nodes;  // sorted by text
};

// The name with its last three characters replaced by "HFX" (x.HFT gives
// x.HFX, x.16HFT gives x.16HFX).
std::string LinearTreeFileName(const std::string& name);

// Read the 8-bit table (kind 0) and the 16-bit table (kind 1) from the HFX
// file of the given Huffman table name. Failures print their text and end
// the run through FatalExit.
void ReadLinearTree3(const std::string& name);
void ReadLinearTree(const std::string& name);

// The table of a kind: 0 the 8-bit table, anything else the 16-bit table.
const HuffmanLinearTree& LinearTreeTable(int kind);
// The node whose text equals the key, or nullptr.
const HuffmanLinearTreeNode* FindTreeNode(int kind, const UnicodeString& key);
// The text of a node of the table of the kind.
UnicodeString TreeNodeText(int kind, const HuffmanLinearTreeNode& node);
