// The QV40 source catalogues the chart model types and checks its attributes
// with: attributes, objects, agencies, S-codes and countries. Loaded once by
// LoadChartDictionaries, read-only afterwards.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kDictionarySize = 3000;  // codes 1-2999 (0 has no entry)
constexpr int kMaxObjectAttrs = 100;
constexpr int kMaxNation = 400;
constexpr int kMaxAgencyCode = 5;

enum AttrType : uint32_t {
  aNotUsed = 0,
  aBYTE = 1,
  aWORD10 = 2,
  aLONG = 3,
  aFLOAT = 4,
  aSTRING = 5,
  aCMPLX = 6,
  aLIST = 7,
};

struct AttributeEntry {
  char acronym[7];
  uint32_t type;
  uint32_t storeUnit;
  uint32_t dispUnit;
  uint32_t unitClass;
  uint16_t checker;  // string checker number ("aSTRING" only)
  double min;
  double max;
};

struct ObjectEntry {
  char acronym[7];
  uint8_t geometry;  // P 1, L 2, A 4, S 8, C 16; 0: class not defined
  uint8_t numAttrs;
  uint8_t priority;
  char name[37];
  uint16_t attrs[kMaxObjectAttrs];  // allowed attribute codes, file order
};

extern std::array<AttributeEntry, kDictionarySize> AttributeDictionary;
extern std::array<ObjectEntry, kDictionarySize> ObjectDictionary;
extern int MaxObjectClass;                 // highest class code read
extern std::vector<std::string> AgencyTable;   // codes of 2-5 characters
extern std::vector<std::string> SCodeTable;    // one text per line
extern std::vector<std::string> CountryTable;  // two letters each
extern std::string ChartDictionaryFolder;

// Attribute and object catalogues from the two paths; then "hosource.dic",
// "$scode.dic" and "COUNTRY.DIC" from the attribute catalogue's folder.
void LoadChartDictionaries(const std::string& attrPath, const std::string& objPath);
void LoadSourceAttributeDictionary(const std::string& path);
void LoadSourceObjectDictionary(const std::string& path);
void LoadAgencyDictionary(const std::string& path);
void LoadSCodes(const std::string& path);
// Reads ChartDictionaryFolder + "\COUNTRY.DIC".
void LoadCountryDictionary();

// Entries by code; a code outside 0-2999 ends the run.
const AttributeEntry& AttrDictEntry(uint16_t code);
const ObjectEntry& ObjectDictEntry(uint16_t classCode);

// Unit and unit-class numbers by exact name; other names give 1.
uint32_t UnitName(const std::string& name);
uint32_t UnitClassName(const std::string& name);

// Between display and store units of the attribute (single precision).
float Disp2Store(uint16_t code, float value);
float Store2Disp(uint16_t code, float value);

// Runs the attribute's string checker on the text.
bool CheckString(uint16_t code, const char* text);
// The checker itself by number 0-18; another number ends the run.
bool RunStringChecker(uint16_t checker, const char* text);
