// Makes a cartridge file the way the cartridge writer does:
// "cartridge_open_probe <name>". Used by the tests to see the failure to
// make it as a real process.
#include "map/core/cartridge_file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Cartridge.fileName = argv[1];
  CreateCartridgeFile();
  return 0;
}
