// The cartridge being written: one run-wide record shared by the driver, the
// section writers and the dictionary writers of the chart library. The
// routines that write the file through it are in cartridge_file.h.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

// Length of the header at the start of the cartridge file.
inline constexpr uint32_t kCartridgeHeaderSize = 271;

// The section offsets that their writers record and the patch pass copies
// into the header.
enum class CartridgeSlot : int {
  Levels,
  Chains,
  Database,
  DataDictionary,
  DisplayDictionary,
  CodeTable,
  Royalties,
  Huffman8,
  NearestExtension,
  StartIndex,
  LanguageDictionary,
  Anticlutter,
  Fonts,
  Huffman16,
};
inline constexpr int kCartridgeSlotCount = 14;

// The section offsets that their writers store straight into the header
// image (the value is the header field's position).
enum class HeaderSectionField : uint16_t {
  Pictures = 0xE7,  // stored as the distance from the end of the header
  LevelTable = 0xF7,
  PortIndex = 0x103,
  TidePortIndex = 0x107,
  CodeTableSecondPart = 0x10B,
};

// A 4-byte placeholder in the file and the value that the patch pass puts
// there. A pair whose value was never given is left alone.
struct PatchPair {
  uint32_t position = 0;
  uint32_t value = 0;
  bool hasValue = false;
};

// What the open stream is for: appending the header placeholder and the
// sections, or rewriting the header and patches in place.
enum class CartridgePhase { Closed, Appending, Rewriting };

struct LevelRecord;  // cell_records.h

struct CartridgeOutput {
  // The cartridge file from its creation until it takes its name (it is
  // written beside the name); the phase says what a pass may do with it.
  FILE* stream = nullptr;
  std::string description;     // at most 40 characters, upper case
  std::string fileName;        // "<base name>.C04"
  uint32_t codeValue = 0;      // the packed cartridge code
  std::string contentLetters;  // "t" in raster runs
  // File offset of the next byte appended: the bytes appended since the
  // file was created.
  uint32_t runningOffset = 0;
  uint32_t chainByteCount = 0;     // encoded chain bytes gathered by the conversion
  uint32_t databaseByteCount = 0;  // element record bytes gathered by the conversion
  // Overall box of the level extents (Mercator metres); X is the easting
  // (west, east), Y the northing (south, north).
  int32_t boxMinX = 0, boxMinY = 0, boxMaxX = 0, boxMaxY = 0;
  uint8_t levelCount = 0;        // level records created
  uint32_t cellRecordCount = 0;  // cell records created
  // Bytes of the multi object code list (5 per flagged record, plus its count).
  uint32_t multiObjectCodeSize = 0;
  LevelRecord* levelList = nullptr;  // the levels with their cells, in order of creation
  std::array<uint8_t, kCartridgeHeaderSize> header{};  // the header as it will stand in the file
  std::array<uint32_t, kCartridgeSlotCount> sectionOffsets{};
  std::vector<PatchPair> patches;  // applied in this order by the patch pass

  // Kept by the writer itself.
  CartridgePhase phase = CartridgePhase::Closed;
  std::optional<uint16_t> headerDate;  // taken once per run, at the first header write
  std::vector<uint8_t> pending;        // room for appended bytes not yet handed to the stream
  size_t pendingUsed = 0;              // bytes of pending in use
};

extern CartridgeOutput Cartridge;
