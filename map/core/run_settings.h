// Map's run-wide settings: fixed by the driver during start-up, read by
// every stage of the run (chart loop, conversion, section writers).
#pragma once
#include <cstdint>
#include <string>

struct DriverSettings {
  std::string ProgramFolder;           // with its trailing separator, or ".\"
  std::string CommonDictionaryFolder;  // <data folder>\dat2
  std::string DictionaryFolder;        // <data folder>\dat1, cut at a language name
  std::string TilePattern;             // <tile folder>\*.jpg
  std::string LevelLetter;             // B, D, F or G
  double CellFactor = 0;               // minutes per cell
  int FineGrid = 0;                    // 1 for level G
  uint8_t RasterMode = 0;
  std::string TxtdscPath;
  std::string BlobName;
  uint8_t TidesFlag = 0, PortsFlag = 0;
  uint8_t ContentLacksA = 1;
  std::string BaseName;  // the compacted cartridge code, e.g. EUR12345
};
extern DriverSettings Settings;
