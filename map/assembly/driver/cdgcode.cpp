/*
 * Two zone tables and small character tests feed one check, CheckCdgCode. It reads a ten-character
 * code field by field, looks its two-letter zone up in the regional list and then the wide list,
 * and packs the fields into Cartridge.codeValue.
 */
#include "map/assembly/driver/cdgcode.h"

#include <cstdio>

#include "map/core/cartridge_output.h"
#include "map/core/fatal.h"

namespace {

const char* const RegionalZoneCodes[] = {"NA", "CA", "SA", "EN", "EW", "EM", "RS", "AF",
                                         "ME", "IN", "AS", "AN", "AU", "PC", "DM", "CU"};
const char* const WideZoneCodes[] = {"WW", "AM", "EU", "AA", "EA"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

bool CheckCdgCode(std::string& code) {
  // The length is checked first so that positions 2 to 9 exist.
  if (code.size() != 10) {
    std::printf("ERROR: CdgCode len wrong\n");
    return false;
  }
  if (code[2] != '-' || code[7] != '.') {
    std::printf("ERROR: Dash or dot are missing\n");
    FatalExit();
  }
  for (int pos : {4, 5, 6, 8, 9}) {
    if (!IsDigit(code[pos])) {
      std::printf("ERROR: Code or SubCode are not numbers\n");
      return false;
    }
  }
  if (!IsLetter(code[3])) {
    std::printf("ERROR: Zone SubCode is not a letter\n");
    FatalExit();
  }
  uint32_t letter = static_cast<uint32_t>(Upper(code[3]) - 'A');

  code[0] = Upper(code[0]);
  code[1] = Upper(code[1]);
  std::string zone = code.substr(0, 2);
  uint32_t regional = 0, wide = 0;
  bool found = false;
  // A regional zone sets only the low field. A wide zone sets regional to 15 and wide to 1 through
  // 5, so CU (regional 15) differs from the wide zones only by its wide of 0.
  for (uint32_t i = 0; i < 16 && !found; ++i)
    if (zone == RegionalZoneCodes[i]) regional = i, wide = 0, found = true;
  for (uint32_t i = 0; i < 5 && !found; ++i)
    if (zone == WideZoneCodes[i]) regional = 15, wide = i + 1, found = true;
  if (!found) {
    std::printf("ERROR: The Zone Code does not exist in the current Zone Code list\n");
    return false;
  }

  uint32_t nnn = static_cast<uint32_t>((code[4] - '0') * 100 + (code[5] - '0') * 10 + (code[6] - '0'));
  uint32_t mm = static_cast<uint32_t>((code[8] - '0') * 10 + (code[9] - '0'));
  // From the low bits up: regional in 0-3, letter in 4-8 (0 to 25), nnn in 9-18 (up to 999), mm in
  // 19-25 (up to 99), and wide from 26. EU-R123.45 gives wide 3, mm 45, nnn 123, letter 17 and
  // regional 15.
  Cartridge.codeValue = wide << 26 | mm << 19 | nnn << 9 | letter << 4 | regional;

  code = code.substr(0, 2) + code[3] + code.substr(4, 3) + code.substr(8, 2);
  return true;
}
