// A reader of the database side of a cartridge for the tests: the pictures
// and palettes section, the database index with its records and road graph
// block, the code table and the start index. Written from the layouts alone
// (docs/cartridge-tables.md for the tables no other page gives); it shares
// no constant or routine with the writer, so a layout mistake on one side
// shows up as a difference.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace dbread {

struct Picture {
  uint32_t at = 0;      // file offset of the record's length field
  uint32_t length = 0;  // bytes after the length field
  uint8_t kind = 0;
  std::string name, palette256, palette16, data;
};

struct Slot {
  uint16_t number = 0;
  uint16_t records = 0;
  uint32_t pointer = 0;
};

struct RoadPart {
  uint32_t at = 0;
  uint8_t flags = 0;
  uint32_t dbPointer = 0, fastDb = 0;
  uint8_t speedClass = 0, speedClassFlag = 0, terminalKind = 0, terminalExtra = 0;
  uint8_t maneuvers = 0, signposts = 0, fromElevation = 0, toElevation = 0;
  int16_t startX = 0, startY = 0;
  int32_t endX = 0, endY = 0;
  uint32_t chain = 0;
  uint8_t houseNumberFlags = 0;
  std::string houseNumbers;
};

struct Maneuver {
  uint32_t part = 0;
  uint8_t sequence = 0, category = 0, clipStep = 0;
  std::string id;
};

struct Signpost {
  uint32_t part = 0;
  uint8_t sequence = 0, clipStep = 0;
  std::string id;
};

struct Database {
  uint16_t slotCount = 0;
  uint32_t recordBytes = 0;
  std::vector<Slot> slots;
  uint32_t recordsAt = 0;  // file offset of the first record
  uint32_t graphAt = 0;    // file offset of the road graph block
  std::vector<RoadPart> parts;
  std::vector<Maneuver> maneuvers;
  std::vector<Signpost> signposts;
  uint32_t end = 0;  // file offset behind the block
};

struct CodeRecord {
  uint16_t code = 0;
  uint8_t field = 0;
  uint32_t pointer = 0;
};

struct CodeTable {
  std::vector<CodeRecord> records;  // without the closing record
  CodeRecord closing;
  uint32_t end = 0;
};

struct AdminArea {
  uint32_t dbPointer = 0;
  std::string code;  // the 10 bytes
  std::string name, state, region, municipality;
};

struct StartIndex {
  uint32_t leading = 0;
  uint16_t startValue = 0;
  std::vector<AdminArea> areas;
  uint32_t tableLength = 0;   // the u32 behind the table
  uint32_t parsedLength = 0;  // the table's length as read
  uint32_t end = 0;
};

// Everything that did not fit the layout is reported here; the readers
// stop at the first problem.
struct Problems {
  std::vector<std::string> list;
  void Add(const std::string& p) { list.push_back(p); }
  bool empty() const { return list.empty(); }
  std::string First() const { return list.empty() ? "" : list.front(); }
};

// The pictures from file offset start up to end. A record's name has no
// length of its own: for the kinds with data it ends after its extension
// (a "." and three characters), for the kinds without data (4 and 0xFF)
// it is the rest of the record.
std::vector<Picture> ReadPictures(const std::string& file, uint32_t start, uint32_t end, Problems& problems);
Database ReadDatabase(const std::string& file, uint32_t start, Problems& problems);
CodeTable ReadCodeTable(const std::string& file, uint32_t start, Problems& problems);
// The second object code list: u16 count, then 5-byte records (code, kind
// less one, value), returned as code records with the value as pointer.
std::vector<CodeRecord> ReadObjectCodeList(const std::string& file, uint32_t start, Problems& problems);
StartIndex ReadStartIndex(const std::string& file, uint32_t start, Problems& problems);

}  // namespace dbread
