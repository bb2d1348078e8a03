// Fuzz target: reads arbitrary bytes as a registry key file. The text must
// come back byte for byte when nothing is changed, every value read must be
// written and read back the same, and the escaping must be undone exactly.
// Built with clang and libFuzzer (see ../CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/registry_text.h"

namespace {

void Fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "registry_read_fuzz: %s (%zu bytes of input)\n", what, text.size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  plat::reg::KeyText key(text);
  if (key.Text() != text) Fail("an unchanged key file did not come back as it was", text);
  if (plat::reg::Unescape(plat::reg::Escape(text)) != text) Fail("escaping is not undone exactly", text);

  // Every line read as a value: its name finds a value, and that value
  // written into a fresh key under the same name reads back the same.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t eq = line.find('=');
    if (eq != std::string::npos) {
      std::string name = plat::reg::Unescape(line.substr(0, eq));
      std::optional<std::string> value = key.Get(name);
      if (!value) Fail("a value line's name finds no value", text);
      plat::reg::KeyText fresh;
      fresh.Set(name, *value);
      if (plat::reg::KeyText(fresh.Text()).Get(name) != value) Fail("a value read did not read back", text);
    }
    start = end + 1;
  }
  return 0;
}
