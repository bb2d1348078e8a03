/*
 * Fills in the brand sub-category of class-384 points of interest from their names.
 * ApplyPoiSubcatPatch reads the one-byte category and ends the run when it is absent. It goes on
 * only for categories 13 and 3, and only when no sub-category is stored yet. The name is
 * upper-cased byte by byte with UpperChar, then looked up in the fuel or car table through
 * FindBrand, which needs the whole name to match a row exactly. The matching row number, counted
 * from 1, is written as attribute 666; no match leaves the object as it was.
 */
#include "map/assembly/objects/poi_subcat_patch.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "map/core/fatal.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/upper.h"

namespace {

constexpr uint16_t kPoiClass = 384;
constexpr uint16_t kCategoryAttr = 573;
constexpr uint16_t kNameAttr = 80;
constexpr uint16_t kSubcatAttr = 666;
constexpr int kFuelCategory = 13;
constexpr int kCarCategory = 3;
// Rows of the brand tables are 25 characters: longer names never match.
constexpr size_t kBrandRow = 25;

const char* const kFuelBrands[] = {"AGIP",  "AMIGO",  "API",    "ARAL",   "ARGOS",  "AUCHAN",       "BP",
                                   "BP CONNECT", "CARREFOUR", "CASTROL", "CHAMPION", "CONOCO", "ELF", "ERG",
                                   "ESSO",  "FINA",   "GULF",   "HYDRO TEXACO", "IP", "LOTOS", "MOBIL",
                                   "OKQ8",  "Q8",     "REPSOL", "SHELL",  "TAMOIL", "TEXACO",       "TOTAL"};
const char* const kCarBrands[] = {"ALFA ROMEO", "AUDI",    "BMW",      "CHRYSLER",   "CITROEN", "FERRARI",
                                  "FIAT",       "FORD",    "HONDA",    "JAGUAR",     "JEEP",    "LANCIA",
                                  "LAND ROVER", "MASERATI", "MAZDA",   "MERCEDES",   "MG",      "MITSUBISHI",
                                  "NISSAN",     "OPEL",    "PEUGEOT",  "PORSCHE",    "RENAULT", "ROVER",
                                  "SAAB",       "SEAT",    "SKODA",    "TOYOTA",     "VOLKSWAGEN", "VOLVO"};

// The name upper-cased by the Latin-1 rule, whatever table mode the run set.
std::string UpperName(const std::string& name) {
  std::string out(name);
  for (char& c : out) c = static_cast<char>(UpperChar(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool FindBrand(const std::string& name, const char* const* table, int rows, int& number) {
  // Names of 25 or more characters are rejected before the scan, so the longest name that can
  // match has 24 characters.
  if (name.size() >= kBrandRow) return false;
  for (int i = 0; i < rows; ++i) {
    if (name == table[i]) {
      number = i + 1;
      return true;
    }
  }
  return false;
}

bool FindFuelBrand(const std::string& name, int& number) {
  return FindBrand(name, kFuelBrands, static_cast<int>(std::size(kFuelBrands)), number);
}

bool FindCarBrand(const std::string& name, int& number) {
  return FindBrand(name, kCarBrands, static_cast<int>(std::size(kCarBrands)), number);
}

void ApplyPoiSubcatPatch(ChartObject* object) {
  if (object->classCode != kPoiClass) return;
  uint8_t category = 0;
  // A GetAttr result of 0 means the category is absent.
  if (GetAttr(object, kCategoryAttr, &category, 1) == 0) {
    // A POI without its category is a broken chart: the run ends as a failure.
    std::fputs("Applying patch to add subcat to _tapoi: catpoi not present!!!", stdout);
    FatalExit();
  }
  if (category != kFuelCategory && category != kCarCategory) return;
  uint8_t subcat = 0;
  // An existing sub-category is never overwritten.
  if (GetAttr(object, kSubcatAttr, &subcat, 1) != 0) return;
  char nameBuffer[256] = {};
  // A missing or empty name leaves the object unchanged; the buffer is zero-filled first.
  if (GetAttr(object, kNameAttr, nameBuffer, sizeof nameBuffer) == 0 || nameBuffer[0] == 0) return;
  std::string name = UpperName(nameBuffer);
  int number = 0;
  bool found;
  if (category == kFuelCategory) {
    found = FindFuelBrand(name, number);
  } else {
    // For car dealers only, byte 203 becomes plain E and two longer spellings are folded onto
    // table rows before the lookup.
    for (char& c : name)
      if (static_cast<unsigned char>(c) == 203) c = 'E';
    if (name == "MERCEDES-BENZ") name = "MERCEDES";
    if (name == "BMW MOTORCYCLES") name = "BMW";
    found = FindCarBrand(name, number);
  }
  if (!found) return;
  // The row number fits a byte because both tables have fewer than 256 rows.
  uint8_t value = static_cast<uint8_t>(number);
  SetAttr(object, kSubcatAttr, &value);
}
