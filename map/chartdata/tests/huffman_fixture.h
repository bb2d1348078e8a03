// Small Huffman tables written as linear-tree files and read the way Map
// reads them, and a bit-string view of a buffer, for the string coders'
// tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "map/chartdata/linear_tree.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace hufftest {

struct Code {
  std::string utf8;  // the key: a word or one character ("" for the end character 0)
  std::string bits;  // the code as "0"/"1" digits, most significant first
};

inline std::string Record(const Code& c) {
  std::string key = c.utf8.empty() ? std::string(1, '\0') : c.utf8;
  uint32_t value = 0;
  for (char b : c.bits) value = value << 1 | (b == '1');
  std::string r;
  r += static_cast<char>(key.size() & 0xFF);
  r += static_cast<char>(key.size() >> 8);
  r += key;
  for (int i = 0; i < 4; ++i) r += static_cast<char>((value >> (8 * i)) & 0xFF);
  r += static_cast<char>(c.bits.size());
  return r;
}

// Writes both tables in the folder and reads them as the 8-bit (kind 0)
// and 16-bit (kind 1) tables.
inline void LoadTables(const testutil::TempDir& dir, const std::vector<Code>& eightBit,
                       const std::vector<Code>& sixteenBit) {
  std::string a, b;
  for (const Code& c : eightBit) a += Record(c);
  for (const Code& c : sixteenBit) b += Record(c);
  testutil::WriteAll(dir / "T.HFX", a);
  testutil::WriteAll(dir / "T.16HFX", b);
  testutil::ScopedCwd cwd(dir.path());
  testutil::Outcome o = testutil::CaptureRun([] {
    ReadLinearTree("T.16HFT");
    ReadLinearTree3("T.HFT");
  });
  ASSERT_FALSE(o.exited()) << o.out;
}

// Bits [from, from + count) of a buffer as "0"/"1" digits.
inline std::string Bits(const uint8_t* buffer, uint32_t from, uint32_t count) {
  std::string s;
  for (uint32_t p = from; p < from + count; ++p) s += (buffer[p / 8] & (0x80 >> (p % 8))) ? '1' : '0';
  return s;
}

}  // namespace hufftest
