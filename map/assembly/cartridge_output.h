// The cartridge being written: one run-wide record shared by the driver, the
// section writers and the dictionary writers of the chart library.
#pragma once
#include <cstdint>
#include <string>

struct CartridgeOutput {
  std::string description;     // at most 40 characters, upper case
  std::string fileName;        // "<base name>.C04"
  uint32_t codeValue = 0;      // the packed cartridge code
  std::string contentLetters;  // "t" in raster runs
  // Overall box of the level extents (Mercator metres).
  int32_t boxMinX = 0, boxMinY = 0, boxMaxX = 0, boxMaxY = 0;
};

extern CartridgeOutput Cartridge;
