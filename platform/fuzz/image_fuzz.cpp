// Fuzz target: image loading. The bytes are written to a file and opened as
// an image; its rows are read in uneven bands, the picture is loaded whole,
// and the two must agree, as must the size read from the header. A picture
// that loads is written as JPEG and read back at the same size. Built with clang and libFuzzer (see
// ../CMakeLists.txt).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/image.h"

namespace {

// Pictures larger than this are only read by rows, and only this far: the
// harness keeps to the fuzzer's memory and time limits, as the cutter keeps
// to its band.
constexpr int64_t kPixelBudget = int64_t{1} << 22;

void Fail(const char* what) {
  std::fprintf(stderr, "image_fuzz: %s\n", what);
  std::abort();
}

std::string Scratch() {
  static std::string folder;
  if (folder.empty()) {
    char tmpl[] = "/tmp/navimbra-image-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) Fail("no scratch folder");
    folder = tmpl;
    std::atexit([] { plat::RemoveTree(folder); });
  }
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Scratch() + "/picture";
  if (!plat::WriteFileWhole(path, std::string(reinterpret_cast<const char*>(data), size), plat::Durability::kUnsynced)) Fail("cannot write");

  auto reader = plat::OpenImage(path);
  int hw = 0, hh = 0;
  const bool sized = plat::ImageSize(path, &hw, &hh);
  if (!reader) {
    plat::Bitmap whole;
    if (plat::LoadImage(path, &whole)) Fail("loads whole but does not open");
    return 0;
  }
  const int w = reader->width(), h = reader->height();
  if (w <= 0 || h <= 0) Fail("opened with an empty size");
  if (!sized || hw != w || hh != h) Fail("header size differs from the reader's");

  // Rows in bands of 1, 2, 3, ... as far as the budget goes.
  plat::Bitmap rows;
  rows.width = w;
  const int64_t budgetRows = std::max<int64_t>(1, kPixelBudget / w);
  const int maxRows = static_cast<int>(std::min<int64_t>(h, budgetRows));
  rows.rgb.resize(static_cast<size_t>(w) * 3 * maxRows);
  if (reader->hasAlpha()) rows.alpha.resize(static_cast<size_t>(w) * maxRows);
  bool readAll = true;
  int row = 0;
  for (int n = 1; row < maxRows; ++n) {
    n = std::min(n, maxRows - row);
    if (!reader->ReadRows(rows, row, n)) {
      readAll = false;
      break;
    }
    row += n;
  }
  if (!readAll && reader->ReadRows(rows, 0, 1)) Fail("reads on after a failure");
  if (static_cast<int64_t>(w) * h > kPixelBudget) return 0;

  plat::Bitmap whole;
  const bool loaded = plat::LoadImage(path, &whole);
  if (loaded != readAll) Fail("whole load and rows disagree on success");
  if (!loaded) return 0;
  if (whole.width != w || whole.height != h) Fail("whole load has another size");
  if (whole.rgb.size() != rows.rgb.size() || whole.rgb != rows.rgb) Fail("whole load has other pixels");
  if (!whole.alpha.empty() && whole.alpha != rows.alpha) Fail("whole load has another alpha");

  // The JPEG writer: what it writes reads back at the same size.
  if (w <= 65500 && h <= 65500) {
    std::string jpeg;
    if (!plat::EncodeJpeg(whole, 90, &jpeg)) Fail("cannot encode a loaded picture");
    if (!plat::WriteFileWhole(path, jpeg, plat::Durability::kUnsynced)) Fail("cannot write");
    plat::Bitmap back;
    if (!plat::LoadImage(path, &back)) Fail("its own JPEG does not load");
    if (back.width != w || back.height != h) Fail("its own JPEG has another size");
  }
  return 0;
}
