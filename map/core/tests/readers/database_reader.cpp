/*
 * Reads the database side of a cartridge for the tests, each reader walking its section from a
 * start offset with its own Cursor. Cursor reads little-endian values and NUL-ended texts in
 * order; its first read past the end adds one problem and clears ok, after which every read
 * returns zero or empty without another problem, and the readers' loops end on ok. The returned
 * offsets (recordsAt, graphAt, end, parsedLength) let a test check that one section ends where the
 * next begins.
 */
#include "map/core/tests/readers/database_reader.h"

#include <cctype>

namespace dbread {

namespace {

// A cursor over the file that records the first read past its end.
struct Cursor {
  const std::string& file;
  uint64_t at;
  Problems& problems;
  bool ok = true;

  // The sum is taken in 64 bits, so a large n cannot wrap round past the file size.
  bool Need(uint64_t n, const char* what) {
    if (!ok) return false;
    if (at + n > file.size()) {
      problems.Add(std::string("past the end of the file reading ") + what + " at " + std::to_string(at));
      ok = false;
    }
    return ok;
  }
  uint8_t B(const char* what) {
    if (!Need(1, what)) return 0;
    return static_cast<uint8_t>(file[at++]);
  }
  uint16_t W(const char* what) {
    if (!Need(2, what)) return 0;
    uint16_t v = static_cast<uint16_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8);
    at += 2;
    return v;
  }
  uint32_t L(const char* what) {
    if (!Need(4, what)) return 0;
    uint32_t v = 0;
    // Built from the last byte down: bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(file[at + i]);
    at += 4;
    return v;
  }
  std::string Bytes(uint64_t n, const char* what) {
    if (!Need(n, what)) return "";
    std::string s = file.substr(at, n);
    at += n;
    return s;
  }
  // A text up to its NUL; the NUL is passed.
  std::string Text(const char* what) {
    if (!ok) return "";
    // The search is not bounded by any section end, so a missing NUL runs on to the end of the
    // file before it is reported.
    size_t nul = file.find('\0', at);
    if (nul == std::string::npos) {
      problems.Add(std::string("no end of text for ") + what);
      ok = false;
      return "";
    }
    std::string s = file.substr(at, nul - at);
    at = nul + 1;
    return s;
  }
};

}  // namespace

std::vector<Picture> ReadPictures(const std::string& file, uint32_t start, uint32_t end, Problems& problems) {
  std::vector<Picture> out;
  Cursor c{file, start, problems};
  while (c.ok && c.at < end) {
    Picture p;
    p.at = static_cast<uint32_t>(c.at);
    p.length = c.L("picture length");
    // The length counts the bytes after the length field, kind byte included, so a length of 0
    // leaves no room for the kind and is rejected.
    uint64_t recordEnd = c.at + p.length;
    if (p.length == 0 || recordEnd > end) {
      problems.Add("picture record at " + std::to_string(p.at) + " runs past the section");
      break;
    }
    p.kind = c.B("picture kind");
    std::string rest = c.Bytes(recordEnd - c.at, "picture body");
    size_t nameLength = rest.size();
    if (p.kind != 4 && p.kind != 0xFF) {
      // The name ends three characters after its first dot: for "MAP.BMP" followed by data, the
      // dot at 3 gives a name of 7 bytes.
      size_t dot = rest.find('.');
      if (dot == std::string::npos || dot + 4 > rest.size()) {
        problems.Add("picture record at " + std::to_string(p.at) + " has no name extension");
        break;
      }
      nameLength = dot + 4;
    }
    p.name = rest.substr(0, nameLength);
    size_t body = nameLength;
    // Kind 2 carries a 768-byte and a 48-byte palette between its name and its data.
    if (p.kind == 2) {
      if (rest.size() < body + 768 + 48) {
        problems.Add("picture record at " + std::to_string(p.at) + " is too short for its palettes");
        break;
      }
      p.palette256 = rest.substr(body, 768);
      p.palette16 = rest.substr(body + 768, 48);
      body += 768 + 48;
    }
    p.data = rest.substr(body);
    out.push_back(p);
  }
  // Records end exactly at recordEnd, so the cursor only stops short of end after a break, and
  // this adds where reading stopped.
  if (c.ok && c.at != end) problems.Add("pictures end at " + std::to_string(c.at) + ", not at " + std::to_string(end));
  return out;
}

Database ReadDatabase(const std::string& file, uint32_t start, Problems& problems) {
  Database d;
  Cursor c{file, start, problems};
  d.slotCount = c.W("slot count");
  d.recordBytes = c.L("record bytes");
  for (uint16_t i = 0; i < d.slotCount && c.ok; ++i) {
    Slot s;
    s.number = c.W("slot number");
    s.records = c.W("slot records");
    s.pointer = c.L("slot pointer");
    // The index lists the non-empty slots of 0-2999 in slot order.
    if (c.ok && s.number >= 3000) problems.Add("slot number " + std::to_string(s.number) + " outside 0-2999");
    if (c.ok && !d.slots.empty() && s.number <= d.slots.back().number)
      problems.Add("slot number " + std::to_string(s.number) + " not after " + std::to_string(d.slots.back().number));
    d.slots.push_back(s);
  }
  d.recordsAt = static_cast<uint32_t>(c.at);
  // The records are passed over as one block, so the road graph must start right behind
  // recordBytes bytes.
  c.Bytes(d.recordBytes, "records");
  d.graphAt = static_cast<uint32_t>(c.at);
  uint32_t parts = c.L("road part count");
  uint32_t maneuvers = c.L("maneuver count");
  uint32_t signposts = c.L("signpost count");
  for (uint32_t i = 0; i < parts && c.ok; ++i) {
    RoadPart p;
    p.at = static_cast<uint32_t>(c.at);
    // Each part is 34 bytes of fixed fields followed by its NUL-ended house number text.
    p.flags = c.B("part flags");
    p.dbPointer = c.L("part record");
    p.fastDb = c.L("part fast value");
    p.speedClass = c.B("speed class");
    p.speedClassFlag = c.B("speed class flag");
    p.terminalKind = c.B("terminal kind");
    p.terminalExtra = c.B("terminal extra");
    p.maneuvers = c.B("maneuver count");
    p.signposts = c.B("signpost count");
    p.fromElevation = c.B("from elevation");
    p.toElevation = c.B("to elevation");
    p.startX = static_cast<int16_t>(c.W("start x"));
    p.startY = static_cast<int16_t>(c.W("start y"));
    p.endX = static_cast<int32_t>(c.L("end x"));
    p.endY = static_cast<int32_t>(c.L("end y"));
    p.chain = c.L("chain");
    p.houseNumberFlags = c.B("house number flags");
    p.houseNumbers = c.Text("house numbers");
    d.parts.push_back(p);
  }
  for (uint32_t i = 0; i < maneuvers && c.ok; ++i) {
    Maneuver m;
    m.part = c.L("maneuver part");
    m.sequence = c.B("maneuver sequence");
    m.category = c.B("maneuver category");
    m.clipStep = c.B("maneuver clip step");
    m.id = c.Text("maneuver id");
    d.maneuvers.push_back(m);
  }
  for (uint32_t i = 0; i < signposts && c.ok; ++i) {
    Signpost s;
    s.part = c.L("signpost part");
    s.sequence = c.B("signpost sequence");
    s.clipStep = c.B("signpost clip step");
    s.id = c.Text("signpost id");
    d.signposts.push_back(s);
  }
  d.end = static_cast<uint32_t>(c.at);
  return d;
}

CodeTable ReadCodeTable(const std::string& file, uint32_t start, Problems& problems) {
  CodeTable t;
  Cursor c{file, start, problems};
  uint32_t count = c.L("code count");
  // A table of count records is followed by a closing record of the same 7-byte layout, so a count
  // of 0 still reads one record.
  for (uint32_t i = 0; i <= count && c.ok; ++i) {
    CodeRecord r;
    r.code = c.W("code");
    r.field = c.B("code field");
    r.pointer = c.L("code pointer");
    if (i == count)
      t.closing = r;
    else
      t.records.push_back(r);
  }
  t.end = static_cast<uint32_t>(c.at);
  return t;
}

std::vector<CodeRecord> ReadObjectCodeList(const std::string& file, uint32_t start, Problems& problems) {
  std::vector<CodeRecord> out;
  Cursor c{file, start, problems};
  uint16_t count = c.W("list count");
  for (uint16_t i = 0; i < count && c.ok; ++i) {
    CodeRecord r;
    r.code = c.W("list code");
    r.field = c.B("list kind");
    // The list's value is a u16, widened into the 32-bit pointer field.
    r.pointer = c.W("list value");
    out.push_back(r);
  }
  return out;
}

StartIndex ReadStartIndex(const std::string& file, uint32_t start, Problems& problems) {
  StartIndex s;
  Cursor c{file, start, problems};
  s.leading = c.L("leading zero");
  s.startValue = c.W("start value");
  // The table's length is measured from its count field, so the 4 count bytes are part of
  // parsedLength.
  uint64_t tableAt = c.at;
  uint32_t count = c.L("area count");
  for (uint32_t i = 0; i < count && c.ok; ++i) {
    AdminArea a;
    a.dbPointer = c.L("area record");
    a.code = c.Bytes(10, "area code");
    a.name = c.Text("area name");
    a.state = c.Text("area state");
    a.region = c.Text("area region");
    a.municipality = c.Text("area municipality");
    s.areas.push_back(a);
  }
  s.parsedLength = static_cast<uint32_t>(c.at - tableAt);
  // The stored length follows the table and sits outside parsedLength, for a test to compare the
  // two.
  s.tableLength = c.L("table length");
  s.end = static_cast<uint32_t>(c.at);
  return s;
}

}  // namespace dbread
