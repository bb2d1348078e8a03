// The database side of the cartridge: pictures and palettes, the database
// with its bit-pointer files and road graph block, the code table and the
// start index.
#include "map/assembly/sections/database_sections.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "map/assembly/objects/admin_areas.h"
#include "map/core/cartridge_file.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/objects/class_usage.h"
#include "map/assembly/objects/indexed_attributes.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/core/run_settings.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "map/chartdata/attribute_encoder.h"
#include "map/assembly/objects/object_conversion.h"
#include "platform/files.h"
#include "platform/process.h"
#include "map/assembly/objects/road_maneuvers.h"
#include "map/assembly/objects/road_network.h"
#include "map/assembly/sections/section_sequence.h"

namespace {

// A rebuilt bit-pointer line: "%010u %01d\n".
constexpr size_t kBitPointerLine = 13;
// The data-dictionary value type whose bit-pointer value is not a position
// in the record and stays as it is.
constexpr uint8_t kValueKeptType = 15;

// The 16-bit numbers of the database index.
constexpr uint32_t kMaxSlotRecords = 65535;

constexpr uint64_t kMaxFileOffset = 0xFFFFFFFFu;

// The road parts written by the road graph step, each with the patch pair
// of its chain placeholder.
struct RoadChainPatch {
  size_t patch = 0;
  const ElementGraphPart* part = nullptr;
};
std::vector<RoadChainPatch> g_roadChainPatches;

void Put8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// An 8-bit text with its terminating NUL.
void PutText(std::vector<uint8_t>& b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
}
void Append(const std::vector<uint8_t>& b) {
  if (!b.empty()) WriteToCartridge(b.data(), b.size());
}

// The DB pointer of a record (its file offset plus one); a DB index the
// table does not hold ends the run.
uint32_t DbPointer(uint32_t dbIndex, const char* what) {
  const std::vector<WrkDBEntry>& table = WrkDBList();
  if (dbIndex >= table.size() || table[dbIndex].pointer == 0) {
    std::printf("ERROR: %s refers to database index %" PRIu32 ", which no written record has\n", what, dbIndex);
    FatalExit();
  }
  return table[dbIndex].pointer;
}

// One line without its line feed; false at the end of the file. A read that
// fails or ends before the end of the file ends the run.
bool ReadTextLine(FILE* f, const std::string& name, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line += static_cast<char>(c);
  }
  RequireFileEnd(f, name);
  return any;
}

// "<digits>,<digits>": the database index and the value of a line the
// conversion wrote.
bool ParseIndexLine(const std::string& line, uint64_t& index, uint64_t& value) {
  size_t comma = line.find(',');
  if (comma == 0 || comma == std::string::npos || comma + 1 == line.size()) return false;
  for (size_t i = 0; i < line.size(); ++i)
    if (i != comma && (line[i] < '0' || line[i] > '9')) return false;
  if (comma > 19 || line.size() - comma - 1 > 19) return false;
  index = std::strtoull(line.c_str(), nullptr, 10);
  value = std::strtoull(line.c_str() + comma + 1, nullptr, 10);
  return true;
}

void WriteLine(FILE* out, const std::string& name, uint32_t value, int bit) {
  char line[kBitPointerLine + 1];
  std::snprintf(line, sizeof line, "%010" PRIu32 " %01d\n", value, bit);
  if (std::fwrite(line, 1, kBitPointerLine, out) != kBitPointerLine) {
    std::printf("ERROR: can not write %s\n", name.c_str());
    FatalExit();
  }
}

[[noreturn]] void BitPointerFailure(const std::string& text) {
  std::printf("ERROR: %s\n", text.c_str());
  FatalExit();
}

// Rewrites the bit-pointer lines of one record: a non-zero value is a bit
// position inside the record's data and becomes the file position of that
// bit (byte, bit); the values of kept-type attributes stay as they are.
void RewriteBitPointers(const ElementRecord& r, uint32_t dataOffset, const std::vector<bool>& keepValue) {
  for (size_t i = 0; i < BitPointerFiles().size(); ++i) {
    const BitPointerFile& f = BitPointerFiles()[i];
    const std::string name = BitPointerFileName(f.number);
    if (!f.file) BitPointerFailure(name + " is not open for the database records");
    const long at = static_cast<long>(kBitPointerLine) * static_cast<long>(r.dbIndex);
    char line[kBitPointerLine + 1] = {};
    if (std::fseek(f.file, at, SEEK_SET) != 0 || std::fread(line, 1, kBitPointerLine, f.file) != kBitPointerLine)
      BitPointerFailure(name + " has no line for database index " + std::to_string(r.dbIndex));
    char* end = nullptr;
    const unsigned long long value = std::strtoull(line, &end, 10);
    if (end != line + 10 || line[10] != ' ' || line[12] != '\n')
      BitPointerFailure("line " + std::to_string(r.dbIndex) + " of " + name + " is not a bit-pointer line");
    if (value == 0 || keepValue[i]) continue;
    if (value >= uint64_t{r.dataSize} * 8)
      BitPointerFailure("bit position " + std::to_string(value) + " of database index " + std::to_string(r.dbIndex) +
                        " in " + name + " lies outside its record of " + std::to_string(r.dataSize) + " bytes");
    const uint64_t byte = uint64_t{dataOffset} + value / 8;
    if (byte > kMaxFileOffset) BitPointerFailure("bit position of database index " + std::to_string(r.dbIndex) +
                                                 " lies past 4 GB");
    if (std::fseek(f.file, at, SEEK_SET) != 0) BitPointerFailure("can not seek in " + name);
    WriteLine(f.file, name, static_cast<uint32_t>(byte), static_cast<int>(value % 8));
  }
}

}  // namespace

// --- Pictures and palettes -------------------------------------------------

void WritePictures() {
  RecordHeaderSectionStart(HeaderSectionField::Pictures);
  const uint32_t sectionStart = Cartridge.runningOffset;
  for (const MultimediaEntry& e : Conversion().multimedia) {
    const DigitalImage& image = e.image;
    // The references of attribute 633 hold this offset: the record must
    // start there, or they would point into another record's bytes.
    const uint64_t at = uint64_t{Cartridge.runningOffset} - sectionStart + kCartridgeHeaderSize;
    if (at != e.offset) {
      std::printf("ERROR: picture %s starts at section offset %" PRIu64 ", its references hold %" PRIu32 "\n",
                  e.name.c_str(), at, e.offset);
      FatalExit();
    }
    const bool palettes = PictureCarriesPalettes(image);
    const uint64_t length = PictureRecordSize(image) - 4;
    if (length > kMaxFileOffset) {
      std::printf("ERROR: picture %s is too large for its record\n", e.name.c_str());
      FatalExit();
    }
    std::vector<uint8_t> head;
    Put32(head, static_cast<uint32_t>(length));
    Put8(head, image.kind == kImageJpegWithPalettes && !palettes ? kImageJpegWithoutPalettes : image.kind);
    head.insert(head.end(), image.name.begin(), image.name.end());
    Append(head);
    if (palettes) {
      const std::vector<uint8_t> both = ReadPicturePalettes(image);
      WriteToCartridge(both.data(), both.size());
    }
    CopyPictureBytes(image, [](const uint8_t* bytes, size_t n) { WriteToCartridge(bytes, n); });
  }
}

// --- Bit-pointer files -----------------------------------------------------

void RebuildBitPointerFile(const std::string& name, const std::string& sortedName, uint32_t recordCount) {
  plat::UniqueFile in = plat::OpenFile(sortedName, "r");
  if (!in) BitPointerFailure("can not open " + sortedName);
  // Binary, so that every line is exactly 13 bytes and line k starts at
  // byte 13 x k, which the rewrite of the records relies on. Made anew
  // whole, as the run's own file; its lines are then rewritten in place.
  plat::BesideOptions options;
  options.durability = plat::Durability::kUnsynced;
  plat::FileBeside beside(name, options);
  FILE* out = beside.file();
  if (!out) BitPointerFailure("can not create " + name);
  uint64_t written = 0;
  std::string line, previous;
  bool havePrevious = false;
  while (ReadTextLine(in.get(), sortedName, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    uint64_t index = 0, value = 0;
    if (!ParseIndexLine(line, index, value))
      BitPointerFailure("line \"" + line + "\" of " + sortedName + " is not a database index and a value");
    if (havePrevious && line == previous) continue;
    previous = line;
    havePrevious = true;
    if (index >= recordCount)
      BitPointerFailure(sortedName + " names database index " + std::to_string(index) + ", the run has " +
                        std::to_string(recordCount) + " records");
    // A second value for an index already written would put every later
    // line one place too far.
    if (index < written)
      BitPointerFailure(sortedName + " holds two values for database index " + std::to_string(index));
    if (value > kMaxFileOffset)
      BitPointerFailure("value " + std::to_string(value) + " of database index " + std::to_string(index) + " in " +
                        sortedName + " does not fit its line");
    for (; written < index; ++written) WriteLine(out, name, 0, 0);
    WriteLine(out, name, static_cast<uint32_t>(value), 0);
    ++written;
  }
  for (; written < uint64_t{recordCount} + 1; ++written) WriteLine(out, name, 0, 0);
  if (!beside.Commit()) BitPointerFailure("can not write " + name);
}

void SortBitPointerFiles() {
  const uint32_t records = Conversion().nextDbIndex;
  for (BitPointerFile& f : BitPointerFiles()) {
    if (f.file) {
      const int result = std::fclose(f.file);
      f.file = nullptr;
      if (result != 0) BitPointerFailure("can not close " + BitPointerFileName(f.number));
    }
    const std::string name = BitPointerFileName(f.number);
    const std::string sorted = "BitPtrFile_" + std::to_string(f.number) + ".sorted.txt";
    if (plat::RunShellCommand("sort " + name + " /O " + sorted) != 0) BitPointerFailure("can not sort " + name);
    RebuildBitPointerFile(name, sorted, records);
    plat::RemoveFile(sorted);
    f.file = plat::Fopen(name, "r+b");
    if (!f.file) BitPointerFailure("can not open " + name);
  }
}

void ReopenBitPointerFilesForReading() {
  CloseBitPointerFiles();
  for (BitPointerFile& f : BitPointerFiles()) {
    f.file = plat::Fopen(BitPointerFileName(f.number), "rb");
    if (!f.file) BitPointerFailure("can not open " + BitPointerFileName(f.number));
  }
}

// --- Database --------------------------------------------------------------

void WriteDatabase() {
  SortBitPointerFiles();
  std::printf("Writing database...\n");
  RecordSectionStart(CartridgeSlot::Database);
  const std::vector<CellElements*>& slots = Conversion().cells;
  // The index numbers the slots 0-2999; the chart loop has ended a run
  // whose tiles fill more cells than that before its first cell.
  if (slots.size() > kDatabaseCellSlots) {
    std::printf("ERROR: the database holds %zu cell slots, more than the %zu its index numbers\n", slots.size(),
                kDatabaseCellSlots);
    FatalExit();
  }
  uint64_t total = 0;
  std::vector<uint16_t> recordCounts;
  for (size_t i = 0; i < slots.size(); ++i) {
    uint32_t count = 0;
    for (const ElementRecord* r = slots[i]->records; r; r = r->next) {
      ++count;
      total += DatabaseRecordSize(*r);
    }
    if (count == 0) {
      std::printf("ERROR: cell slot %zu holds no database record\n", i);
      FatalExit();
    }
    if (count > kMaxSlotRecords) {
      std::printf("ERROR: cell slot %zu holds %" PRIu32 " database records, more than its 16-bit count\n", i, count);
      FatalExit();
    }
    recordCounts.push_back(static_cast<uint16_t>(count));
  }
  if (total != Cartridge.databaseByteCount) {
    std::printf("ERROR: the database records hold %" PRIu64 " bytes, the conversion counted %" PRIu32 "\n", total,
                Cartridge.databaseByteCount);
    FatalExit();
  }
  const uint64_t recordStart = uint64_t{Cartridge.runningOffset} + 6 + 8 * uint64_t{slots.size()};
  if (recordStart + total > kMaxFileOffset) {
    std::printf("ERROR: the database records would pass 4 GB\n");
    FatalExit();
  }
  BuildWrkDBList(static_cast<uint32_t>(recordStart));

  std::vector<uint8_t> index;
  Put16(index, static_cast<uint16_t>(slots.size()));
  Put32(index, static_cast<uint32_t>(total));
  for (size_t i = 0; i < slots.size(); ++i) {
    Put16(index, static_cast<uint16_t>(i));
    Put16(index, recordCounts[i]);
    Put32(index, DbPointer(slots[i]->records->dbIndex, "a cell slot"));
  }
  Append(index);

  std::vector<bool> keepValue;
  for (const BitPointerFile& f : BitPointerFiles())
    keepValue.push_back(GetAttributeEncoding(f.attribute).valueType == kValueKeptType);
  for (CellElements* slot : slots) {
    for (ElementRecord* r = slot->records; r; r = r->next) {
      const uint32_t at = Cartridge.runningOffset;
      if (DbPointer(r->dbIndex, "a database record") != at + 1) {
        std::printf("ERROR: database record %" PRIu32 " starts at %" PRIu32 ", its pointer says %" PRIu32 "\n",
                    r->dbIndex, at, WrkDBList()[r->dbIndex].pointer - 1);
        FatalExit();
      }
      if (r->data.size() < r->dataSize) {
        std::printf("ERROR: database record %" PRIu32 " holds %zu of its %u bytes\n", r->dbIndex, r->data.size(),
                    static_cast<unsigned>(r->dataSize));
        FatalExit();
      }
      // The leading byte is the record's anticlutter byte: attributes 597
      // and 598 are kept out of the data and live here.
      WriteByteToCartridge(r->anticlutter);
      RewriteBitPointers(*r, at + 1, keepValue);
      if (r->dataSize) WriteToCartridge(r->data.data(), r->dataSize);
      std::vector<uint8_t>().swap(r->data);
    }
  }
  WriteRoadGraph();
  CloseBitPointerFiles();
}

void WriteRoadGraph() {
  // Only this cartridge's road parts: the list of a cartridge written
  // before in the same process points at parts that are gone.
  g_roadChainPatches.clear();
  const std::vector<CellElements*>& slots = Conversion().cells;
  uint64_t parts = 0;
  for (const CellElements* cell : slots)
    for (const ElementGraphPart* p = cell->roads.first; p; p = p->next) ++parts;
  if (parts > kMaxFileOffset) FatalError("too many road parts");
  std::vector<uint8_t> head;
  Put32(head, static_cast<uint32_t>(parts));
  Put32(head, static_cast<uint32_t>(ManeuverTable.size()));
  Put32(head, static_cast<uint32_t>(SignpostTable.size()));
  Append(head);

  std::unordered_map<const ElementGraphPart*, uint32_t> partOffsets;
  for (CellElements* cell : slots) {
    cell->roads.fileOffset = cell->roads.first ? Cartridge.runningOffset : 0;
    for (const ElementGraphPart* p = cell->roads.first; p; p = p->next) {
      const uint32_t at = Cartridge.runningOffset;
      partOffsets[p] = at;
      std::vector<uint8_t> b;
      Put8(b, p->flags);
      Put32(b, DbPointer(p->dbIndex, "a road part"));
      Put32(b, p->fastDb);
      Put8(b, p->speedClass);
      Put8(b, p->speedClassFlag);
      Put8(b, p->terminalKind);
      Put8(b, p->terminalExtra);
      Put8(b, p->numManeuvers);
      Put8(b, p->numSignposts);
      Put8(b, p->fromElevation);
      Put8(b, p->toElevation);
      Put16(b, static_cast<uint16_t>(p->startX));
      Put16(b, static_cast<uint16_t>(p->startY));
      Put32(b, static_cast<uint32_t>(p->endX));
      Put32(b, static_cast<uint32_t>(p->endY));
      // The chain's file offset is known once the chains are written.
      g_roadChainPatches.push_back({AddPatchPosition(at + static_cast<uint32_t>(b.size())), p});
      Put32(b, 0);
      Put8(b, p->houseNumberFlags);
      PutText(b, p->houseNumbers ? p->houseNumbers : "");
      Append(b);
    }
  }
  auto partOffset = [&partOffsets](const ElementGraphPart* part, const char* what) {
    auto it = partOffsets.find(part);
    if (it == partOffsets.end()) {
      std::printf("ERROR: a %s refers to a road part that no cell holds\n", what);
      FatalExit();
    }
    return it->second;
  };
  for (const ManeuverEntry& m : ManeuverTable) {
    std::vector<uint8_t> b;
    Put32(b, partOffset(m.part, "maneuver"));
    Put8(b, m.sequence);
    Put8(b, m.category);
    Put8(b, m.clipStep);
    PutText(b, m.id);
    Append(b);
  }
  for (const SignpostEntry& s : SignpostTable) {
    std::vector<uint8_t> b;
    Put32(b, partOffset(s.part, "signpost"));
    Put8(b, s.sequence);
    Put8(b, s.clipStep);
    PutText(b, s.id);
    Append(b);
  }
}

void CalculateRoadChainPointers() {
  for (const RoadChainPatch& p : g_roadChainPatches) {
    const ChainRecord* chain = p.part->chain;
    if (!chain || chain->fileOffset == 0) {
      std::printf("ERROR: the chain of the road part of database index %" PRIu32
                  " was not written to the chains section\n",
                  p.part->dbIndex);
      FatalExit();
    }
    SetPatchValue(p.patch, chain->fileOffset);
  }
}

// --- Code table --------------------------------------------------------------

bool CodeTableWanted() {
  if (!Settings.PortsFlag) return false;
  for (char c : Cartridge.contentLetters)
    if (c == 'A' || c == 'a') return false;
  return true;
}

void WriteCodeTable() {
  RecordSectionStart(CartridgeSlot::CodeTable);
  std::vector<ObjectCodeRecord> codes = PrepareMultiObjectCodeRecords();
  std::unordered_map<uint16_t, uint32_t> firstRecord;
  for (const ClassUsage& u : ClassUsageList())
    if (u.firstDbIndex != kNoClassRecord) firstRecord[u.classCode] = u.firstDbIndex;
  std::vector<uint8_t> b;
  uint32_t count = 0;
  for (const ObjectCodeRecord& c : codes) count += c.multi ? 1 : 0;
  Put32(b, count);
  uint32_t last = 0;
  for (const ObjectCodeRecord& c : codes) {
    if (!c.multi) continue;
    auto it = firstRecord.find(c.classCode);
    last = it == firstRecord.end() ? 0 : DbPointer(it->second, "an object code");
    Put16(b, c.classCode);
    Put8(b, static_cast<uint8_t>(c.kind - 1));
    Put32(b, last);
  }
  Put16(b, 0);
  Put8(b, 1);
  Put32(b, last);
  Append(b);
  RecordHeaderSectionStart(HeaderSectionField::CodeTableSecondPart);
  PrepareObjectCodes();
}

// --- Start index ---------------------------------------------------------------

uint32_t WriteAdminAreaTable() {
  const uint32_t start = Cartridge.runningOffset;
  std::vector<uint8_t> b;
  Put32(b, static_cast<uint32_t>(AdminAreas.tree.size()));
  Append(b);
  for (const AdminArea& a : AdminAreas.tree) {
    b.clear();
    Put32(b, DbPointer(a.dbIndex, "an administrative area"));
    b.insert(b.end(), a.code, a.code + sizeof a.code);
    PutText(b, a.name);
    PutText(b, a.state);
    PutText(b, a.region);
    PutText(b, a.municipality);
    Append(b);
  }
  return Cartridge.runningOffset - start;
}

void WriteStartIndex() {
  RecordSectionStart(CartridgeSlot::StartIndex);
  std::vector<uint8_t> b;
  Put32(b, 0);
  Put16(b, RoadNetwork.startValue);
  Append(b);
  const uint32_t length = WriteAdminAreaTable();
  WriteLongToCartridge(length);
}

// --- The steps in the order of the sequence ------------------------------------

void WriteDatabaseSteps() {
  WriteDatabase();
  if (CodeTableWanted()) {
    WriteCodeTable();
    WritePortIndexes();
  }
}

void WriteStartIndexSteps() {
  std::printf("Calculating pointers...\n");
  CalculateRoadChainPointers();
  std::printf("Setting start index...");
  std::printf("End...\n");
  WriteStartIndex();
  // No graph-node section is written and no node table is built, so these
  // steps have nothing to clear, process or write.
  std::printf("Processing cells size...\n");
  std::printf("\nEnd...\n");
  std::printf("Processing graph struct...\n");
  std::printf("\nEnd...\n");
  std::printf("Writing graph nodes...\n");
  std::printf("\nEnd...\n");
  ReopenBitPointerFilesForReading();
  std::printf("Freeing graph structure...\n");
  std::printf("Freeing Cell F Vect Element...\n");
}

void ResetDatabaseSections() {
  for (BitPointerFile& f : BitPointerFiles())
    if (f.file) std::fclose(f.file);
  BitPointerFiles().clear();
  g_roadChainPatches.clear();
}
