// Fuzz target: takes a key file of arbitrary bytes, sets and deletes values
// of arbitrary names and bytes in it, writes it, and reads the written text
// back: every value must read as last set (or as missing once deleted),
// every other value as it read before, and a second write of the read-back
// text must be the same text. Built with clang and libFuzzer (see
// ../CMakeLists.txt).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "platform/registry_text.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "registry_write_fuzz: %s\n", what);
  std::abort();
}

// Names compare ignoring ASCII case.
std::string Folded(std::string name) {
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string original = in.ConsumeRandomLengthString(4096);
  plat::reg::KeyText before(original);
  plat::reg::KeyText key(original);

  // What each name touched must read as afterwards.
  std::map<std::string, std::optional<std::string>> expected;
  std::map<std::string, std::string> spelt;  // a spelling of each name
  for (int op = 0; op < 16 && in.remaining_bytes() > 0; ++op) {
    const bool erase = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    std::string name = in.ConsumeRandomLengthString(64);
    spelt[Folded(name)] = name;
    if (erase) {
      key.Erase(name);
      expected[Folded(name)] = std::nullopt;
    } else {
      std::string bytes = in.ConsumeRandomLengthString(256);
      key.Set(name, bytes);
      expected[Folded(name)] = bytes;
    }
  }

  const std::string written = key.Text();
  plat::reg::KeyText back(written);
  if (back.Text() != written) Fail("the written text did not read back as it was");
  for (const auto& [folded, value] : expected) {
    if (back.Get(spelt[folded]) != value) Fail("a value set or deleted read back otherwise");
    if (back.Get(folded) != value) Fail("a value's name in another case read back otherwise");
  }
  // Values not touched read as before. Names come from the lines of the
  // original that hold a "=".
  size_t start = 0;
  while (start < original.size()) {
    size_t end = original.find('\n', start);
    if (end == std::string::npos) end = original.size();
    std::string line = original.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string name = plat::reg::Unescape(line.substr(0, eq));
      if (!expected.count(Folded(name)) && back.Get(name) != before.Get(name))
        Fail("a value not touched changed");
    }
    start = end + 1;
  }
  return 0;
}
