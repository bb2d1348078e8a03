/*
 * Turns sentence texts into Map's code tables. TextCounts keeps each sentence's upper-cased words
 * and Frequencies turns them into symbol counts. BuildCodes gets length-limited lengths from
 * CodeLengths and gives canonical codes, which either byte writer then serialises. Each writer
 * re-sorts its own copy of the codes.
 */
#include "huffman_tables.h"

#include <algorithm>
#include <queue>

#include "map/chartdata/unicode_string.h"
#include "map/chartdata/upper.h"

namespace {

TreeKey CharKey(uint32_t c) { return c == 0 ? TreeKey{0} : TreeKey{c, 0}; }

}  // namespace

void TextCounts::AddSentence(const std::u32string& text) {
  // Cut as Map's sentence coder does: upper-cased by the Latin-1 rule, split
  // at blanks and hyphens, the last word running to the end of the text.
  std::vector<uint32_t> codes(text.begin(), text.end());
  UnicodeString s(codes.data(), codes.size());
  // The caller's upper-casing table is saved and put back around the Latin-1 table (mode 0), so
  // the caller keeps its mode.
  int mode = UpperTableMode();
  SetUpperTable(0);
  UpperCaseCodes(s);
  SetUpperTable(mode);
  std::vector<TreeKey> words;
  for (const auto& piece : s.Split(" -")) words.push_back(piece->Elements());
  sentences_.push_back(std::move(words));
}

std::map<TreeKey, uint64_t> TextCounts::Frequencies() const {
  std::map<TreeKey, uint64_t> wordCount;
  for (const auto& words : sentences_)
    for (const TreeKey& w : words)
      if (w.size() > 2) ++wordCount[w];  // more than one character and the terminator
  std::map<TreeKey, uint64_t> freq;
  // Characters 0-255 start at 1, so each gets a code even when unseen.
  for (uint32_t c = 0; c < 256; ++c) freq[CharKey(c)] = 1;
  for (const auto& words : sentences_) {
    for (const TreeKey& w : words) {
      auto it = wordCount.find(w);
      // A word met twice or more is one symbol at each use; any other word is spelled character by
      // character and closed by a 0.
      if (it != wordCount.end() && it->second >= 2) {
        ++freq[w];
        continue;
      }
      for (uint32_t c : w) {
        if (c == 0) break;
        ++freq[CharKey(c == '|' ? '\n' : c)];
      }
      ++freq[CharKey(0)];
    }
    ++freq[CharKey(0)];  // the end of the sentence
  }
  return freq;
}

std::vector<int> CodeLengths(const std::vector<uint64_t>& frequencies, int maxBits) {
  size_t n = frequencies.size();
  std::vector<int> lengths(n, 0);
  if (n == 0) return lengths;
  if (n == 1) {
    lengths[0] = 1;
    return lengths;
  }
  std::vector<uint64_t> f = frequencies;
  // Zero counts become 1; halving below keeps them at least 1, since (1+1)/2 is 1.
  for (uint64_t& v : f) v = std::max<uint64_t>(v, 1);
  while (true) {
    // Nodes 0..n-1 are the symbols; each merge makes a new node.
    std::vector<size_t> parent(2 * n - 1, 0);
    using Item = std::pair<uint64_t, size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
    for (size_t i = 0; i < n; ++i) q.push({f[i], i});
    size_t next = n;
    // Equal weights are ordered by node index, so the same frequencies always give the same
    // lengths.
    while (q.size() > 1) {
      Item a = q.top();
      q.pop();
      Item b = q.top();
      q.pop();
      parent[a.second] = parent[b.second] = next;
      q.push({a.first + b.first, next++});
    }
    size_t root = next - 1;
    std::vector<int> depth(2 * n - 1, 0);
    // A merged node's index is larger than both children's, so walking down from the root sets
    // each parent's depth before its children's.
    for (size_t i = root; i-- > 0;) depth[i] = depth[parent[i]] + 1;
    int longest = 0;
    for (size_t i = 0; i < n; ++i) longest = std::max(longest, depth[i]);
    if (longest <= maxBits) {
      for (size_t i = 0; i < n; ++i) lengths[i] = depth[i];
      return lengths;
    }
    // Halving rounded up, e.g. 9, 1, 1 to 5, 1, 1, narrows the gap between counts; with all counts
    // at 1 the deepest code is ceil(log2 n) bits.
    for (uint64_t& v : f) v = (v + 1) / 2;  // flatten and try again
  }
}

std::vector<TreeCode> BuildCodes(const std::map<TreeKey, uint64_t>& frequencies, int maxBits) {
  std::vector<TreeCode> codes;
  std::vector<uint64_t> f;
  for (const auto& [key, count] : frequencies) {
    codes.push_back({key, 0, 0});
    f.push_back(count);
  }
  std::vector<int> lengths = CodeLengths(f, maxBits);
  for (size_t i = 0; i < codes.size(); ++i) codes[i].bits = static_cast<uint8_t>(lengths[i]);
  std::vector<size_t> order(codes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return codes[a].bits < codes[b].bits; });
  uint64_t code = 0;
  int previous = 0;
  bool first = true;
  for (size_t i : order) {
    // Each code is the previous one plus one, shifted left by the growth in length: lengths 1, 2,
    // 2 give 0, 10, 11.
    if (!first) code = (code + 1) << (codes[i].bits - previous);
    first = false;
    previous = codes[i].bits;
    codes[i].code = static_cast<uint32_t>(code);
  }
  return codes;
}

namespace {

std::string Record(const TreeCode& c) {
  std::string text;
  // The key {0} is written as one zero byte; other keys drop their final terminator and are UTF-8
  // encoded.
  if (c.key.size() <= 1) {
    text.assign(1, '\0');
  } else {
    for (size_t i = 0; i + 1 < c.key.size(); ++i) Utf8EncoderInstance().Encode(static_cast<int32_t>(c.key[i]), text);
  }
  std::string r;
  // Length is 16-bit little-endian, the code 32-bit little-endian, then the bit count as one byte.
  r += static_cast<char>(text.size() & 0xFF);
  r += static_cast<char>((text.size() >> 8) & 0xFF);
  r += text;
  for (int i = 0; i < 4; ++i) r += static_cast<char>((c.code >> (8 * i)) & 0xFF);
  r += static_cast<char>(c.bits);
  return r;
}

}  // namespace

std::string LinearTreeBytes(std::vector<TreeCode> codes) {
  std::sort(codes.begin(), codes.end(), [](const TreeCode& a, const TreeCode& b) { return a.key < b.key; });
  std::string out;
  for (const TreeCode& c : codes) out += Record(c);
  return out;
}

std::string HuffmanTableBytes(std::vector<TreeCode> codes) {
  std::sort(codes.begin(), codes.end(), [](const TreeCode& a, const TreeCode& b) {
    return a.bits != b.bits ? a.bits < b.bits : a.code < b.code;
  });
  std::string out;
  uint32_t n = static_cast<uint32_t>(codes.size());
  // The record count leads as a 32-bit little-endian value.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  for (const TreeCode& c : codes) out += Record(c);
  return out;
}
