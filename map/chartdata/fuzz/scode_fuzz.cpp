// Fuzz target: the $SCODE dictionary ("$SCODE.R52") of any bytes read by the
// driver's loader. A table that loads holds one entry per non-empty line,
// cut at its first "|", sorted by code, within the field sizes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "map/chartdata/scode_dictionary.h"
#include "map/chartdata/fuzz/fuzz_support.h"

namespace {

using fuzzsupport::Fail;

// The entries a text-mode read of the bytes gives: CR LF is a line end, any
// other CR stays in the line.
std::vector<std::pair<std::string, std::string>> Expected(const std::string& bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) text += bytes[i];
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty()) {
      size_t bar = line.find('|');
      out.emplace_back(line.substr(0, bar), bar == std::string::npos ? "" : line.substr(bar + 1));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzzsupport::WriteFile("$SCODE.R52", bytes);
  if (!fuzzsupport::Completes([] { LoadScodeDictionary("$SCODE.R52"); })) return 0;
  const std::vector<ScodeEntry>& table = ScodeTable();
  std::vector<std::pair<std::string, std::string>> expected = Expected(bytes);
  if (table.size() != expected.size()) Fail("an entry per non-empty line");
  if (table.size() > 65535) Fail("more entries than the count holds");
  std::vector<std::pair<std::string, std::string>> got;
  for (size_t i = 0; i < table.size(); ++i) {
    const ScodeEntry& e = table[i];
    if (e.code.size() > 9 || e.description.size() > 500) Fail("a field larger than its room");
    if (i > 0 && table[i - 1].code > e.code) Fail("the table is not sorted by code");
    got.emplace_back(e.code, e.description);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  if (got != expected) Fail("the entries differ from the lines");
  return 0;
}
