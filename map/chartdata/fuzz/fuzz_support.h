// Shared pieces of the chart-data fuzz targets: a scratch working folder,
// the run's fatal end caught in-process, and input cut into files.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/exit.h"

namespace fuzzsupport {

inline std::string& ScratchFolder() {
  static std::string folder;
  return folder;
}

// Makes a scratch folder the current folder (in memory where the system
// offers it: every input is written to files there) and sends standard
// output (the loaders' progress and messages) to /dev/null. The folder goes
// when the run ends normally. Call once.
inline void EnterScratchFolder() {
  std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/navimbra_fuzz_XXXXXX" : "/tmp/navimbra_fuzz_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data()) || chdir(name.data()) != 0) std::abort();
  ScratchFolder() = name.data();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(ScratchFolder(), ec);
  });
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}

// Runs f; false when it ended the run through plat::Exit (FatalExit,
// ChartError, the reverters): a clean fatal end is a normal outcome for bad
// input, anything else (a crash, a sanitizer report) is a finding.
template <class F>
bool Completes(F&& f) {
  plat::ExitTrap trap;
  try {
    f();
    return true;
  } catch (const plat::ExitTrapped&) {
    return false;
  }
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
  std::fclose(f);
}

// The input cut at the record separator byte 0x1E into at most n pieces
// (the last piece keeps any further separators); missing pieces are absent.
inline std::vector<std::string> Pieces(const uint8_t* data, size_t size, size_t n) {
  std::vector<std::string> out;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x1E && out.size() + 1 < n) {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  out.push_back(std::move(current));
  return out;
}

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzzsupport
