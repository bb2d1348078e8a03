// Fuzz target: a linear-tree file of any bytes read as both tables; a table
// that reads is sorted, finds every text it holds, holds no code longer than
// 32 bits, and compresses its own texts with the sentence coder.
#include <cstdint>
#include <string>
#include <vector>

#include "map/chartdata/fuzz/fuzz_support.h"
#include "map/chartdata/linear_tree.h"
#include "map/chartdata/ml_string.h"
#include "map/chartdata/upper.h"

namespace {

using fuzzsupport::Fail;

void Check(int kind) {
  const HuffmanLinearTree& t = LinearTreeTable(kind);
  for (size_t i = 0; i < t.nodes.size(); ++i) {
    const HuffmanLinearTreeNode& n = t.nodes[i];
    if (n.bitCount > kLongestCode) Fail("a code longer than 32 bits was kept");
    if (static_cast<size_t>(n.textStart) + n.textCount > t.texts.size()) Fail("a node's text lies outside the store");
    UnicodeString text = TreeNodeText(kind, n);
    if (i > 0 && TreeNodeText(kind, t.nodes[i - 1]).Compare(text) > 0) Fail("the table is not sorted");
    const HuffmanLinearTreeNode* found = FindTreeNode(kind, text);
    if (!found || TreeNodeText(kind, *found).Compare(text) != 0) Fail("a text of the table is not found");
  }
}

// Compresses a few of the table's own texts as sentences: a text the coder
// cannot code ends the run cleanly, anything else must stay in the buffer.
void Compress(int kind) {
  const HuffmanLinearTree& t = LinearTreeTable(kind);
  std::vector<uint8_t> buffer(kMLBufferBytes);
  for (size_t i = 0; i < t.nodes.size() && i < 8; ++i) {
    UnicodeString sentence = TreeNodeText(kind, t.nodes[i]);
    uint32_t position = 0;
    fuzzsupport::Completes([&] {
      HuffmanCompressUnicodeSentence(kind, sentence, buffer.data(), position, kMLBufferBytes * 8);
    });
    if (position > kMLBufferBytes * 8) Fail("the coder wrote past its buffer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchFolder();
  SetUpperTable(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 18) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzzsupport::WriteFile("T.HFX", bytes);
  fuzzsupport::WriteFile("T.16HFX", bytes);
  if (fuzzsupport::Completes([] { ReadLinearTree3("T.HFT"); })) {
    Check(0);
    Compress(0);
  }
  if (fuzzsupport::Completes([] { ReadLinearTree("T.16HFT"); })) {
    Check(1);
    Compress(1);
  }
  return 0;
}
