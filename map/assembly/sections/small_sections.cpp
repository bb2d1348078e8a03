// The small dictionary-side sections of the cartridge: anticlutter
// parameters, generic nearest extension, royalties and the object code
// lists.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/assembly/objects/class_usage.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/core/run_settings.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "map/chartdata/data_dictionary.h"
#include "platform/files.h"

namespace {

// Longest AclParam.txt line read at once; a longer line goes on in the next
// read.
constexpr size_t kAclLine = 1000;

RoyaltyTable g_royalties;
std::array<bool, 65536> g_multi{};

// The nearest extension values of records 1 to 76; records 77 to 118 carry
// their own number.
constexpr uint8_t kNearestValues[] = {13, 9,  22, 4,  3,  59, 60, 61, 8,  69, 16, 17, 18, 12, 15, 26, 24, 23, 25,
                                      50, 5,  10, 11, 19, 14, 2,  6,  1,  7,  27, 28, 29, 20, 55, 33, 34, 46, 47,
                                      48, 35, 36, 37, 38, 41, 49, 51, 21, 54, 56, 57, 58, 53, 64, 67, 62, 63, 65,
                                      66, 70, 71, 72, 73, 74, 75, 68, 30, 31, 32, 39, 40, 42, 43, 44, 52, 45, 76};
constexpr int kNearestRecords = 119;

// The number of an AclParam.txt token for its field: a byte (0-255) or a
// 32-bit integer (negative ones as their two's complement). A text that is
// no number reads as 0; a value the field cannot hold ends the run, since
// converted as it stood it would be undefined or wrap to another value.
uint32_t AclByte(const char* token, int index, double scale) {
  const double v = std::trunc(std::strtod(token, nullptr) * scale);
  if (!(v >= 0 && v <= 255)) {
    std::string shown(token, std::strcspn(token, "\r\n"));
    FatalError("AclParam.txt value " + shown + " (token " + std::to_string(index) + ") does not fit in one byte");
  }
  return static_cast<uint32_t>(v);
}

uint32_t AclLong(const char* token, int index) {
  errno = 0;
  const long long v = std::strtoll(token, nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) {
    std::string shown(token, std::strcspn(token, "\r\n"));
    FatalError("AclParam.txt value " + shown + " (token " + std::to_string(index) + ") does not fit in 32 bits");
  }
  return static_cast<uint32_t>(v);
}

// Steps 1-4 of both object code lists: multi flags, records, kinds
// replaced, records sorted with the flagged ones first.
std::vector<ObjectCodeRecord> PrepareCodeRecords(const uint16_t* list, int minOccurrence, int minKind) {
  for (const ClassUsage& u : ClassUsageList())
    if (u.count >= minOccurrence && u.classCode != 262 && IsInCodeList(u.classCode, list)) g_multi[u.classCode] = true;

  DataDictionaryTables& d = DataDictionary();
  std::vector<ObjectCodeRecord> codes;
  size_t end = std::min(d.objects.size(), static_cast<size_t>(d.romObjects) + d.localObjects);
  for (size_t i = d.romObjects; i < end; ++i) {
    DataObject& o = d.objects[i];
    if (o.bitPointerKind < minKind || !IsInCodeList(o.classCode, list)) continue;
    o.multi = g_multi[o.classCode] ? 1 : 0;
    codes.push_back({o.classCode, o.bitPointerKind, o.multi, o.bitPointerValue});
    o.bitPointerKind = o.bitPointerKind <= 2 ? 1 : 0;
  }
  std::stable_sort(codes.begin(), codes.end(), [](const ObjectCodeRecord& a, const ObjectCodeRecord& b) {
    if (a.multi != b.multi) return a.multi > b.multi;
    if (a.value != b.value) return a.value < b.value;
    return a.kind < b.kind;
  });
  return codes;
}

// The common steps of both object code lists, with step 5: the flagged
// records written.
void PrepareCodes(const uint16_t* list, int minOccurrence, int minKind, bool recordSize) {
  std::vector<ObjectCodeRecord> codes = PrepareCodeRecords(list, minOccurrence, minKind);
  uint16_t flagged = static_cast<uint16_t>(std::count_if(codes.begin(), codes.end(),
                                                         [](const ObjectCodeRecord& c) { return c.multi != 0; }));
  WriteWordToCartridge(flagged);
  for (uint16_t i = 0; i < flagged; ++i) {
    WriteWordToCartridge(codes[i].classCode);
    WriteByteToCartridge(static_cast<uint8_t>(codes[i].kind - 1));
    WriteWordToCartridge(codes[i].value);
  }
  if (recordSize) Cartridge.multiObjectCodeSize = 5u * flagged + 2;
}

}  // namespace

const uint16_t kObjectCodeListA[] = {424, 426, 427, 428, 429, 430, 431, 432, 433,
                                     434, 435, 436, 437, 438, 439, 443, 444, 0};
const uint16_t kObjectCodeListB[] = {241, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255,
                                     256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269,
                                     270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283,
                                     284, 285, 286, 287, 288, 289, 294, 295, 296, 390, 391, 392, 393, 394,
                                     395, 396, 397, 398, 399, 400, 401, 402, 403, 404, 405, 406, 407, 409, 0};

bool IsInCodeList(uint16_t code, const uint16_t* list) {
  for (; *list != 0; ++list)
    if (*list == code) return true;
  return false;
}

bool ClassMultiFlag(uint16_t classCode) { return g_multi[classCode]; }
void ClearClassMultiFlags() { g_multi.fill(false); }

std::vector<ObjectCodeRecord> PrepareMultiObjectCodeRecords() { return PrepareCodeRecords(kObjectCodeListB, 2, 2); }

void PrepareMultiObjectCodes() { PrepareCodes(kObjectCodeListB, 2, 2, true); }
void PrepareObjectCodes() { PrepareCodes(kObjectCodeListA, 1, 1, false); }

void WriteAnticlutterDictionary() {
  RecordSectionStart(CartridgeSlot::Anticlutter);
  std::string path = Settings.DictionaryFolder + "\\AclParam.txt";
  plat::UniqueFile file = plat::OpenFile(path, "r");
  if (!file) {
    std::printf("AclParm.txt file missing!!! Exit...");
    FatalExit();
  }
  char line[kAclLine + 1];
  int token = 0;
  while (std::fgets(line, sizeof line, file.get())) {
    // Tokens are numbered across the whole file; empty pieces between two
    // separators are no tokens.
    for (char* t = std::strtok(line, "=,"); t; t = std::strtok(nullptr, "=,"), ++token) {
      switch (token) {
        case 1: case 3: case 5:
          WriteByteToCartridge(static_cast<uint8_t>(AclByte(t, token, 50)));
          break;
        case 7:
          WriteByteToCartridge(static_cast<uint8_t>(AclByte(t, token, 1)));
          break;
        case 21: case 22: case 24: case 25: case 27: case 28: case 30:
        case 31: case 33: case 34: case 36: case 37: case 39: case 40:
          WriteLongToCartridge(AclLong(t, token));
          break;
        default:
          break;
      }
    }
  }
  RequireFileEnd(file.get(), path);
}

void WriteNearestExtension() {
  RecordSectionStart(CartridgeSlot::NearestExtension);
  std::vector<uint8_t> out;
  auto put16 = [&out](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  auto record = [&](uint16_t a, uint16_t b, uint32_t c, uint16_t dd, uint8_t e) {
    put16(a);
    put16(b);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(c >> (8 * i)));
    put16(dd);
    out.push_back(e);
  };
  put16(kNearestRecords);
  for (uint32_t n = 1; n <= 118; ++n)
    record(384, 573, n <= sizeof kNearestValues ? kNearestValues[n - 1] : n, static_cast<uint16_t>(128 * n), 9);
  record(198, 0, 0, 20000, 9);
  WriteToCartridge(out.data(), out.size());
}

RoyaltyTable& Royalties() { return g_royalties; }

void ReadRoyaltySection(const std::string& path) {
  (void)path;  // the royalty file itself is not read: the header is fixed
  std::printf("Managing ROYALTY section\n");
  std::string header = "NumHOs: 0";
  std::vector<std::string> tokens;
  size_t pos = 0;
  while (pos <= header.size()) {
    size_t end = header.find_first_of(":\n", pos);
    if (end == std::string::npos) end = header.size();
    if (end > pos) tokens.push_back(header.substr(pos, end - pos));
    pos = end + 1;
  }
  if (tokens.empty() || tokens[0] != "NumHOs") FatalError("Expected KeyWord NumHOs");
  long count = tokens.size() > 1 ? std::atol(tokens[1].c_str()) : 0;
  if (count < 0 || count > 65535) count = 0;
  g_royalties.records.assign(static_cast<size_t>(count) * 3, 0);
  g_royalties.count = 0;
}

void WriteRoyalties() {
  RecordSectionStart(CartridgeSlot::Royalties);
  WriteWordToCartridge(g_royalties.count);
  size_t bytes = std::min(g_royalties.records.size(), static_cast<size_t>(g_royalties.count) * 3);
  if (bytes) WriteToCartridge(g_royalties.records.data(), bytes);
}
