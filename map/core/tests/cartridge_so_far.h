// For the tests of the section writers: the bytes of the cartridge file
// being written, read through the writer's own stream. Until it is whole
// the file has no name (it is written beside the cartridge's name), so a
// test that stops after a pass reads it here.
#pragma once
#include <sys/types.h>

#include <cstdio>
#include <string>

#include "map/core/cartridge_output.h"

inline std::string CartridgeSoFar() {
  FILE* f = Cartridge.stream;
  std::string bytes;
  if (!f || std::fflush(f) != 0) return bytes;
  const off_t at = ftello(f);
  if (fseeko(f, 0, SEEK_SET) != 0) return bytes;
  char block[1 << 16];
  for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
  fseeko(f, at, SEEK_SET);
  return bytes;
}
