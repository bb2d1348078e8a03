// Hueforge.exe stand-in: prepares a picture for the cartridge and, for JPEG
// pictures, writes its 256- and 16-colour palettes.
#include <string>
#include <vector>

#include "palette.h"
#include "platform/files.h"

int main(int argc, char** argv) {
  plat::WritesFailPastTheFileSizeLimit();
  std::vector<std::string> args(argv + 1, argv + argc);
  return hueforge::RunPaletteTool(args);
}
