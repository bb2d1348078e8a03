#include "linear_tree.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "platform/files.h"

namespace {

HuffmanLinearTree g_tables[2];

// Code-point order of two texts: the order of UnicodeString::Compare.
int CompareCodes(const uint32_t* a, size_t na, const uint32_t* b, size_t nb) {
  size_t n = std::min(na, nb);
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  if (na != nb) return na < nb ? -1 : 1;
  return 0;
}

struct Messages {
  const char* limit;  // nullptr: no text
};

enum class Step { Record, End, Short };

// Reads one record; End at a record of length 0, Short when a read gave
// less than it asked for: the end of the file (a cut record included), or a
// read that failed or ended before the end of the file.
Step ReadRecord(FILE* f, std::string& bytes, uint32_t& code, uint8_t& bits) {
  uint8_t head[2];
  if (std::fread(head, 1, 2, f) != 2) return Step::Short;
  size_t n = head[0] | (head[1] << 8);
  if (n == 0) return Step::End;
  bytes.resize(n);
  if (std::fread(bytes.data(), 1, n, f) != n) return Step::Short;
  uint8_t tail[5];
  if (std::fread(tail, 1, 5, f) != 5) return Step::Short;
  code = static_cast<uint32_t>(tail[0]) | (static_cast<uint32_t>(tail[1]) << 8) |
         (static_cast<uint32_t>(tail[2]) << 16) | (static_cast<uint32_t>(tail[3]) << 24);
  bits = tail[4];
  return Step::Record;
}

void ReadTable(const std::string& name, HuffmanLinearTree& table, const Messages& text) {
  std::string file = LinearTreeFileName(name);
  FILE* f = plat::Fopen(file, "rb");
  if (!f) {
    std::printf("Cannot open %s\n", file.c_str());
    FatalExit();
  }
  std::vector<char> buffer(1 << 20);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  table = HuffmanLinearTree{};
  try {
    // A record takes at least 8 bytes of the file.
    if (std::fseek(f, 0, SEEK_END) == 0) {
      long size = std::ftell(f);
      if (size > 0) table.nodes.reserve(std::min<size_t>(static_cast<size_t>(size) / 8, kLinearTreeLimit));
      std::fseek(f, 0, SEEK_SET);
    }
    // Every pass counts, the one that meets the end too; that pass makes no
    // node and is taken off afterwards, so the last count allowed while
    // reading is one above the number of nodes kept.
    size_t count = 0;
    std::string bytes;
    while (true) {
      uint32_t code = 0;
      uint8_t bits = 0;
      Step step = ReadRecord(f, bytes, code, bits);
      ++count;
      if (count > kLinearTreeLimit) {
        std::fclose(f);
        if (text.limit) std::printf("%s", text.limit);
        FatalExit();
      }
      if (step == Step::Short && !ReadReachedFileEnd(f)) {
        std::fclose(f);
        ReadFailed(file);
      }
      if (step != Step::Record) break;
      // The coders copy a code from its 32-bit value: a longer one would be
      // read past it.
      if (bits > kLongestCode) {
        std::fclose(f);
        std::printf("Error, code of %u bits in %s: a code has at most %d bits.\n", static_cast<unsigned>(bits),
                    file.c_str(), kLongestCode);
        FatalExit();
      }
      // The text decoded as UnicodeString::DecodeBytes does, straight into
      // the table's text store.
      if (table.texts.size() + bytes.size() + 1 > UINT32_MAX) throw std::bad_alloc();
      HuffmanLinearTreeNode node;
      node.textStart = static_cast<uint32_t>(table.texts.size());
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
      size_t pos = 0;
      while (pos < bytes.size()) {
        uint32_t cp = 0;
        long next = Utf8DecoderInstance().Decode(b, bytes.size(), pos, cp);
        if (next < 0) break;
        table.texts.push_back(cp);
        pos = static_cast<size_t>(next);
      }
      if (table.texts.size() == node.textStart || table.texts.back() != 0) table.texts.push_back(0);
      node.textCount = static_cast<uint32_t>(table.texts.size() - node.textStart);
      node.code = code;
      node.bitCount = bits;
      table.nodes.push_back(node);
    }
  } catch (const std::bad_alloc&) {
    std::fclose(f);
    std::printf("Error, out of memory in 'ReadLinearTree'.\n");
    FatalExit();
  }
  std::fclose(f);
  const uint32_t* base = table.texts.data();
  auto less = [base](const HuffmanLinearTreeNode& a, const HuffmanLinearTreeNode& b) {
    return CompareCodes(base + a.textStart, a.textCount, base + b.textStart, b.textCount) < 0;
  };
  // The preparation program writes its records in text order; other files
  // are sorted here.
  if (!std::is_sorted(table.nodes.begin(), table.nodes.end(), less))
    std::stable_sort(table.nodes.begin(), table.nodes.end(), less);
}

}  // namespace

std::string LinearTreeFileName(const std::string& name) {
  std::string file = name.size() >= 3 ? name.substr(0, name.size() - 3) : std::string();
  return file + "HFX";
}

void ReadLinearTree3(const std::string& name) {
  ReadTable(name, g_tables[0], {"Error, exceeded internal buffer in 'ReadLinearTree3'.\n"});
}

void ReadLinearTree(const std::string& name) { ReadTable(name, g_tables[1], {nullptr}); }

const HuffmanLinearTree& LinearTreeTable(int kind) { return g_tables[kind == 0 ? 0 : 1]; }

const HuffmanLinearTreeNode* FindTreeNode(int kind, const UnicodeString& key) {
  const HuffmanLinearTree& t = LinearTreeTable(kind);
  if (!key.HasArray()) return nullptr;
  const uint32_t* base = t.texts.data();
  const std::vector<uint32_t>& k = key.Elements();
  auto it = std::lower_bound(t.nodes.begin(), t.nodes.end(), 0, [&](const HuffmanLinearTreeNode& n, int) {
    return CompareCodes(base + n.textStart, n.textCount, k.data(), k.size()) < 0;
  });
  if (it == t.nodes.end() || CompareCodes(base + it->textStart, it->textCount, k.data(), k.size()) != 0)
    return nullptr;
  return &*it;
}

UnicodeString TreeNodeText(int kind, const HuffmanLinearTreeNode& node) {
  const HuffmanLinearTree& t = LinearTreeTable(kind);
  return UnicodeString(t.texts.data() + node.textStart, node.textCount);
}
