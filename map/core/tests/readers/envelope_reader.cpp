/*
 * Reads a whole file into memory, decodes fixed header fields and section offsets as little-endian
 * integers, and collects every mismatch with the format as a text in problems instead of stopping.
 * Read drives the work: it fills Envelope's fields through U16 and U32, compares the kConstants
 * entries and the owner block, and checks the length field and the ByteSum checksum. It then uses
 * SectionStart to check that each nonzero offset lies between the header's end and the file's end.
 * No header field is read from a file shorter than 271 bytes, so every fixed position, the highest
 * ending at 0x10E, stays inside the bytes.
 */
#include "map/core/tests/readers/envelope_reader.h"

#include <fstream>
#include <sstream>

namespace envelope {

namespace {

// Formats as upper-case hex with a 0x prefix; 16 chars hold the longest result, 0xFFFFFFFF, and
// its NUL.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

// Constant header fields: position, width in bytes, value.
struct Constant {
  size_t at;
  int width;
  uint32_t value;
};
// Read checks each entry: width 1 reads a byte, 2 a U16, and any other width a U32.
const Constant kConstants[] = {
    {0x00, 2, 271},       {0x02, 4, 0xFFAAFFAA}, {0x0F, 2, 233}, {0x3C, 1, 4},    {0x3D, 1, 2},
    {0x3E, 1, 2},         {0x5C, 4, 0},          {0x68, 4, 0},   {0x6C, 4, 0},    {0x74, 4, 0},
    {0x78, 4, 0xFFFFFFFF}, {0x7C, 1, 0},          {0x85, 4, 0},   {0x89, 2, 0},    {0xCF, 4, 0},
    {0xD3, 4, 0},         {0xD7, 1, 1},          {0xD8, 1, 0xFF}, {0xE1, 2, 2047}, {0xFB, 2, 38500},
    {0xFD, 1, 12},        {0xFE, 1, 9},          {0xFF, 4, 0},
};

struct Slot {
  const char* name;
  size_t at;
};
// Read stores each slot's four-byte value as offsets[name].
const Slot kSlots[] = {
    {"levels", 0x50},          {"chains", 0x54},          {"database", 0x58},
    {"data dictionary", 0x60}, {"display dictionary", 0x64}, {"code table", 0x7D},
    {"royalties", 0x81},       {"huffman 8", 0xCB},       {"nearest extension", 0xD9},
    {"start index", 0xDD},     {"language dictionary", 0xE3}, {"pictures", 0xE7},
    {"anticlutter", 0xEB},     {"fonts", 0xEF},           {"huffman 16", 0xF3},
    {"level table", 0xF7},     {"port index", 0x103},     {"tide-port index", 0x107},
    {"code table 2", 0x10B},
};

// The owner block as the format lists it: entries of tag, length, data,
// then 0xFF up to 64 bytes.
std::string OwnerBlock() {
  std::string b;
  b += std::string("\x01\x03\x53\x1D\xFF", 5);
  b += std::string("\x15\x14\x04\x01", 4) + "NORVA ITALY" + std::string("\x00", 1) + "SR00" +
       std::string("\x00\xFF", 2);
  b += std::string("\x17\x03\x41\x01\xFF", 5);
  b += std::string("\x18\x01\xFF", 3);
  b += std::string("\x14\x00", 2);
  // Pads with 0xFF to the block's fixed 64 bytes, the length Read compares at 0x8B.
  b.resize(64, '\xFF');
  return b;
}

}  // namespace

uint32_t Envelope::U32(size_t at) const {
  uint32_t v = 0;
  // Little-endian: the highest byte is shifted in first, so bytes 01 02 03 04 give 0x04030201.
  // There is no bounds check; callers keep at + 3 inside bytes.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
  return v;
}

uint16_t Envelope::U16(size_t at) const {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

uint32_t Envelope::SectionStart(const std::string& name) const {
  auto it = offsets.find(name);
  if (it == offsets.end()) return 0;
  // The stored pictures offset is 271 less than its file offset; a stored 0 means absent and stays
  // 0, as does an unknown name.
  if (name == "pictures" && it->second != 0) return it->second + 271;
  return it->second;
}

uint32_t ByteSum(const std::string& bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (i < 6 || i > 9) sum += static_cast<uint8_t>(bytes[i]);
  return sum;
}

Envelope Read(const std::string& path) {
  Envelope e;
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  e.bytes = ss.str();
  // A file that cannot be opened reads as empty and ends here too, with every field left at zero.
  if (e.bytes.size() < 271) {
    e.problems.push_back("file of " + std::to_string(e.bytes.size()) + " bytes has no header");
    return e;
  }
  e.headerLength = e.U16(0x00);
  e.checksum = e.U32(0x06);
  e.lengthField = e.U32(0x0A);
  e.contentMask = static_cast<uint8_t>(e.bytes[0x0E]);
  e.release = e.U16(0x0F);
  uint16_t d = e.U16(0x11);
  // Packed date: bits 9 and up count years from 1995, bits 5 to 8 the month, the low 5 bits the
  // day.
  e.date = Date{1995 + (d >> 9), (d >> 5) & 15, d & 31};
  e.minFirst = static_cast<int32_t>(e.U32(0x3F));
  e.minSecond = static_cast<int32_t>(e.U32(0x43));
  e.maxFirst = static_cast<int32_t>(e.U32(0x47));
  e.maxSecond = static_cast<int32_t>(e.U32(0x4B));
  e.levelCount = static_cast<uint8_t>(e.bytes[0x4F]);
  e.codeValue = e.U32(0x70);
  for (const Slot& s : kSlots) e.offsets[s.name] = e.U32(s.at);

  for (const Constant& c : kConstants) {
    uint32_t v = c.width == 1 ? static_cast<uint8_t>(e.bytes[c.at]) : c.width == 2 ? e.U16(c.at) : e.U32(c.at);
    if (v != c.value)
      e.problems.push_back("header " + Hex(static_cast<uint32_t>(c.at)) + " holds " + Hex(v) + ", not " +
                           Hex(c.value));
  }
  std::string field = e.bytes.substr(0x13, 41);
  size_t nul = field.find('\0');
  if (nul == std::string::npos) {
    e.problems.push_back("description has no NUL");
  } else {
    e.description = field.substr(0, nul);
    // Every byte after the first NUL, up to the field's 41st byte, must also be zero.
    if (field.find_first_not_of('\0', nul) != std::string::npos)
      e.problems.push_back("description not zero-filled behind its NUL");
  }
  if (e.bytes.substr(0x8B, 64) != OwnerBlock()) e.problems.push_back("owner block differs");
  if (e.lengthField != static_cast<uint32_t>(e.bytes.size()))
    e.problems.push_back("length field " + std::to_string(e.lengthField) + " but the file holds " +
                         std::to_string(e.bytes.size()) + " bytes");
  uint32_t sum = ByteSum(e.bytes);
  if (sum != e.checksum) e.problems.push_back("checksum " + Hex(e.checksum) + " but the bytes sum to " + Hex(sum));
  for (const auto& [name, offset] : e.offsets) {
    uint32_t start = e.SectionStart(name);
    // Only nonzero offsets are checked; a start equal to the file size is accepted.
    if (offset != 0 && (start < 271 || start > e.bytes.size()))
      e.problems.push_back(name + " offset " + Hex(start) + " lies outside the sections");
  }
  return e;
}

}  // namespace envelope
