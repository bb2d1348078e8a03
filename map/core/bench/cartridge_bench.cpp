// Prints how fast the cartridge writer appends: a cartridge of 200 MB built
// from 4-byte appends through WriteToCartridge, against the same bytes
// written in 1 MiB blocks straight to a file in the same folder.
// Usage: cartridge_bench [folder]   (default: the current folder)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "map/core/cartridge_file.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr uint32_t kTotal = 200u * 1000 * 1000;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = argc > 1 ? argv[1] : ".";
  std::string cartridge = plat::JoinPath(folder, "BENCH000.C04");
  std::string reference = plat::JoinPath(folder, "bench_reference.bin");

  // Direct block writes: what the disk (and its cache) takes.
  std::vector<uint8_t> block(1 << 20, 0x5A);
  auto t0 = std::chrono::steady_clock::now();
  FILE* f = plat::Fopen(reference, "wb");
  if (!f) return 1;
  for (uint32_t done = 0; done < kTotal;) {
    size_t n = std::min<size_t>(block.size(), kTotal - done);
    if (std::fwrite(block.data(), 1, n, f) != n) return 1;
    done += static_cast<uint32_t>(n);
  }
  if (std::fclose(f) != 0) return 1;
  double direct = Seconds(t0);

  ResetCartridgeOutput();
  Cartridge.fileName = cartridge;
  Cartridge.description = "BENCH";
  Cartridge.contentLetters = "t";
  t0 = std::chrono::steady_clock::now();
  CreateCartridgeFile();
  uint32_t value = 0;
  while (Cartridge.runningOffset + 4 <= kTotal) {
    WriteToCartridge(&value, 4);
    ++value;
  }
  CloseCartridgeFile();
  double appends = Seconds(t0);
  uint32_t written = Cartridge.runningOffset;

  t0 = std::chrono::steady_clock::now();
  WriteLeftOvers();
  WriteChecksum();
  double closing = Seconds(t0);

  std::printf("direct 1 MiB blocks:   %u bytes in %.3f s = %.0f MB/s\n", kTotal, direct, kTotal / direct / 1e6);
  std::printf("WriteToCartridge x4 B: %u bytes in %.3f s = %.0f MB/s (%u appends)\n", written, appends,
              written / appends / 1e6, (written - 271) / 4);
  std::printf("patch pass + checksum: %.3f s\n", closing);
  plat::RemoveFile(cartridge);
  plat::RemoveFile(reference);
  return 0;
}
