// The section sequence of the cartridge and the sections it writes that
// need no chart cells.
#include "map/assembly/sections/section_sequence.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/assembly/sections/cell_sections.h"
#include "map/assembly/sections/database_sections.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/core/run_settings.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/languages.h"
#include "map/assembly/objects/indexed_attributes.h"
#include "map/assembly/objects/object_conversion.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "map/assembly/objects/road_network.h"

namespace {

// Bytes copied at a time from a Huffman table file.
constexpr size_t kCopyBlock = 30000;

// One line of a text file without its line feed; false at the end of the
// file. A read that fails or ends before the end of the file ends the run.
bool ReadLine(FILE* f, const std::string& name, std::string& line, bool& hadNewline) {
  line.clear();
  hadNewline = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (c == '\n') {
      hadNewline = true;
      return true;
    }
    line += static_cast<char>(c);
  }
  RequireFileEnd(f, name);
  // The last line is returned even without a line feed, and any carriage return stays in the line.
  // The result is false only when nothing was read.
  return !line.empty();
}

// The file is copied in 30000-byte blocks, and a missing file prints the given message and ends
// the run.
void CopyWhole(const std::string& name, const char* failure) {
  plat::UniqueFile file = plat::OpenFile(name, "rb");
  if (!file) {
    std::printf("%s", failure);
    FatalExit();
  }
  std::vector<uint8_t> block(kCopyBlock);
  size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), file.get())) > 0) WriteToCartridge(block.data(), n);
  // A failed or short read would leave the table short in the cartridge.
  RequireFileEnd(file.get(), name);
}

// Length of one line of the port index files, and where its number starts.
constexpr size_t kPortLine = 166;
constexpr size_t kPortNumberAt = 152;
constexpr size_t kPortReadLimit = 300;

void Put24(uint32_t v) {
  // The low 24 bits are written low byte first: 0x012345 gives 45 23 01.
  const uint8_t b[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
  WriteToCartridge(b, 3);
}

void WritePortIndex(const std::string& name, HeaderSectionField field) {
  std::string bytes;
  if (!ReadWholeFile(name, bytes)) FatalError("Can not open " + name + " file");
  RecordHeaderSectionStart(field);
  // Integer division leaves out a trailing partial line: a 500-byte file counts 3 lines.
  uint32_t count = static_cast<uint32_t>(bytes.size() / kPortLine);
  Put24(count);
  plat::UniqueFile file = plat::OpenFile(name, "r");
  if (!file) FatalError("Can not open " + name + " file");
  char line[kPortReadLimit + 1];
  // One value per counted line, so that the count says what follows.
  for (uint32_t i = 0; i < count; ++i) {
    if (!std::fgets(line, sizeof line, file.get())) {
      RequireFileEnd(file.get(), name);
      break;
    }
    size_t length = std::strlen(line);
    // The number is read from character 152 onward. A line of 152 characters or fewer gives 0, and
    // Put24 keeps only the low 24 bits.
    Put24(length > kPortNumberAt ? static_cast<uint32_t>(std::strtoul(line + kPortNumberAt, nullptr, 10)) : 0);
  }
}

}  // namespace

void WritePortIndexes() {
  WritePortIndex("PPortIndexSortedFiltered.txt", HeaderSectionField::PortIndex);
  WritePortIndex("ORearIndexSortedFiltered.txt", HeaderSectionField::TidePortIndex);
}

void WriteLevelTable() {
  RecordHeaderSectionStart(HeaderSectionField::LevelTable);
  // The two zero bytes are the u16 entry count.
  const uint8_t count[2] = {0, 0};
  WriteToCartridge(count, sizeof count);
}

void WriteFontTable() {
  RecordSectionStart(CartridgeSlot::Fonts);
  const std::string fontList = Settings.DictionaryFolder + "\\fonts.txt";
  plat::UniqueFile list = plat::OpenFile(fontList, "r");
  if (!list) FatalError("Can not open fonts.txt file");
  std::string line;
  bool newline = false;
  // The first line must be "NumOfFonts:<n>". Only n's low 8 bits reach the count byte, and the
  // loop below reads up to n lines.
  ReadLine(list.get(), fontList, line, newline);
  size_t colon = line.find(':');
  std::string keyword = line.substr(0, colon);
  if (keyword != "NumOfFonts") FatalError("Expected KeyWord NumOfFont");
  long declared = colon == std::string::npos ? 0 : std::atol(line.c_str() + colon + 1);
  uint8_t countByte = static_cast<uint8_t>(declared);
  WriteToCartridge(&countByte, 1);

  const std::vector<std::string>& dictionaryFonts = VectorFontNames();
  std::vector<bool> stored(dictionaryFonts.size(), false);
  for (long i = 0; i < declared; ++i) {
    if (!ReadLine(list.get(), fontList, line, newline)) break;
    // A line that is a bare line feed ends the list early.
    if (line.empty() || line == "\r") break;
    size_t bar = line.find('|');
    std::string path = line.substr(0, bar);
    // A font line reads "path|name", and anything after a second bar is dropped from the name.
    std::string name = bar == std::string::npos ? "" : line.substr(bar + 1);
    size_t nextBar = name.find('|');
    if (nextBar != std::string::npos) name.resize(nextBar);
    std::string data;
    if (!ReadWholeFile(path, data)) FatalError("Can not open " + path + " file");
    for (size_t k = 0; k < dictionaryFonts.size(); ++k)
      if (plat::EqualNoCase(dictionaryFonts[k], name)) stored[k] = true;
    // The length counts the name, its NUL and the font file: the name "Sans" with a 1000-byte file
    // gives 1005, written low byte first.
    uint64_t length = name.size() + 1 + data.size();
    if (length > 0xFFFFFFFFu) FatalError("Font file " + path + " is larger than the cartridge allows");
    uint8_t head[4];
    for (int b = 0; b < 4; ++b) head[b] = static_cast<uint8_t>(length >> (8 * b));
    WriteToCartridge(head, 4);
    WriteToCartridge(name.c_str(), name.size() + 1);
    if (!data.empty()) WriteToCartridge(data.data(), data.size());
  }
  for (size_t k = 0; k < dictionaryFonts.size(); ++k)
    if (!stored[k])
      FatalError("WARNING: " + dictionaryFonts[k] + " font, found in dispdic file, not stored in the cartridge");
}

void WriteHuffmanTables() {
  RecordSectionStart(CartridgeSlot::Huffman8);
  // Each table's section start is recorded before its bytes are copied.
  CopyWhole(Settings.BaseName + ".HFT", "ERROR: can not open HUFFMAN dictionary file\n");
  RecordSectionStart(CartridgeSlot::Huffman16);
  CopyWhole(Settings.BaseName + ".16HFT", "Can not open HUFFMAN dictionary file\n");
}

void WriteAll() {
  CreateCartridgeFile();
  std::printf("Writing Language dictionary...\n");
  WriteLanguageDictionary();
  WriteLevelTable();
  // Pictures are written only when the object conversion found multimedia.
  if (Conversion().multimediaPresent) WritePictures();
  WriteFontTable();
  WriteHuffmanTables();
  WriteDatabaseSteps();
  std::printf("Preparing graph elements...\n");
  std::printf("Moving chains in correct cells...\n");
  MoveChainsToCells();
  WriteChains();
  WriteStartIndexSteps();
  WriteLevels();
  PrepareCellsAndElements();
  WriteZones();
  WriteCells();
  WriteElements();
  std::printf("Writing display dictionary...\n");
  WriteDisplayDictionary();
  std::printf("Writing data dictionary...\n");
  WriteDataDictionary();
  // The anticlutter dictionary is written only when the object conversion flagged anticlutter
  // data.
  if (Conversion().anticlutterPresent) {
    std::printf("Writing anticlutter dictionary...\n");
    WriteAnticlutterDictionary();
  }
  std::printf("Writing royalties...\n");
  WriteRoyalties();
  std::printf("Writing generic nearest extension...\n");
  WriteNearestExtension();
  std::printf("Writing extensions...\n");
  CloseBitPointerFiles();
  CloseCartridgeFile();
  std::printf("Writing left overs...\n");
  // The left overs and the checksum are written after the cartridge file is closed.
  WriteLeftOvers();
  std::printf("Writing checksum...\n");
  WriteChecksum();
}
