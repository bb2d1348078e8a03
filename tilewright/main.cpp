// tilewright.exe <input .kmz/.map/.tif> <level G|F|D|B|DTED> <tif flavour>
#include <string>
#include <vector>

#include "platform/exit.h"
#include "platform/files.h"
#include "tilewright.h"

int main(int argc, char** argv) {
  plat::WritesFailPastTheFileSizeLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  plat::Exit(TilewrightMain(args));
}
