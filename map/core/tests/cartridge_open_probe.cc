// Opens one file the way the cartridge writer does: "cartridge_open_probe
// <name> <mode>". Used by the tests to see the open failure as a real process.
#include <cstdio>

#include "map/core/cartridge_file.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::fclose(OpenCartridgeFile(argv[1], argv[2]));
  return 0;
}
