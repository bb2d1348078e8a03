// The data dictionary of a cartridge: the object classes and attributes the
// cartridge reader knows, how each attribute value is packed, and their
// names in every language. The ROM part (kr52attr.rom, kr52obj.rom) is what
// every device already knows; the LOCAL part (the language files) is what
// this cartridge adds. Every table holds the ROM records first, then the
// LOCAL records.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ml_string.h"

// The packing of one attribute, written unchanged (22 bytes) into the
// cartridge's data dictionary section.
struct DataAttribute {
  uint16_t code = 0;
  uint8_t valueType = 0;   // index in kValueTypes (4 bits)
  uint8_t countBits = 0;   // 4 bits
  uint8_t conversion = 0;  // index in kConversions (3 bits)
  uint8_t valueBits = 0;   // 5 bits; 0 stands for 32
  uint8_t extensionType = 0;
  int32_t offset = 0;  // subtracted before conversion
  uint8_t quantity = 0, unit = 0, secondUnit = 0;
  uint32_t nameOffset = 0;        // filled when the section is written
  uint16_t valueCount = 0;        // list values
  uint32_t firstValueOffset = 0;  // filled when the section is written

  static constexpr size_t kSize = 22;
  // The little-endian record.
  std::array<uint8_t, kSize> Pack() const;
};

struct AttributeValue {
  MLString text;
  uint32_t offset = 0;
};

struct AttributeText {
  uint16_t code = 0;
  MLString name;
  uint32_t nameOffset = 0;
  uint16_t valueCount = 0;
  std::vector<AttributeValue> values;
};

struct DataObject {
  uint16_t classCode = 0;
  uint8_t bitPointerKind = 0;  // 0 a word, 1 "TRUE", n + 1 for a number n
  uint16_t bitPointerValue = 0;
  uint8_t multi = 0;
  uint32_t nameOffset = 0;
  uint8_t attributeCount = 0;
  uint32_t attributeListOffset = 0;
};

struct ObjectText {
  uint16_t classCode = 0;
  MLString name;
  uint32_t nameOffset = 0;
  uint8_t attributeCount = 0;
  uint32_t attributeListOffset = 0;
  std::vector<uint16_t> attributes;  // in file order
};

struct DataDictionaryTables {
  uint16_t romAttributes = 0, localAttributes = 0, romObjects = 0, localObjects = 0;
  std::vector<DataAttribute> attributes;  // ROM, then LOCAL
  std::vector<AttributeText> attributeTexts;
  std::vector<DataObject> objects;
  std::vector<ObjectText> objectTexts;
  // Quantities used by the ROM records (highest index + 1) and the use of
  // each quantity index by the LOCAL records.
  uint16_t romQuantityCount = 0;
  std::array<uint16_t, 255> localQuantityUsage{};
};

DataDictionaryTables& DataDictionary();
void ClearDataDictionary();

// With the no-multi-complex setting, LOCAL classes 300-330 and LOCAL
// attributes 300-570 are skipped.
void SetNoMultiComplex(bool on);
bool NoMultiComplex();

// The keyword lists of the attribute fields (null-terminated).
extern const char* const kValueTypes[];
extern const char* const kConversions[];
extern const char* const kExtensionTypes[];
extern const char* const kQuantityNames[];
extern const char* const kUnitNames[];

// kr52attr.rom and the kr52attr files of the selected languages.
void LoadAttributeDictionaries(const std::string& folder);
// kr52obj.rom and the "RealKR52Obj.<code>.dic" files of the working folder.
void LoadObjectDictionary(const std::string& folder);
// "RealKR52Obj.<code>.dic": the object classes of a language, which Map
// reads from its working folder (the data folder it is started in).
std::string RealObjectsFile(const std::string& code);
// Ends the run, as the object dictionary's loader does, when the working
// folder lacks the object classes of a selected language: "Can not open
// RealObj file <working folder>/RealKR52Obj.<code>.dic". The driver asks
// before it writes a working file, so that Map started outside its data
// folder leaves nothing there but its run marker.
void RequireRealObjectsFiles();

// The bit-pointer kind of an object line's kind field: "TRUE" 1, a word
// (starting with a letter) 0, a number n n + 1 (so "0" is 1); -1 for a
// number outside 0-254. A kind above 1 is followed by its value field.
int BitPointerKindOf(const std::string& text);

// The attribute code of an acronym in the source attribute catalogue
// (ignoring case), else in the table of extra acronyms; 65535 when absent.
uint16_t FindAttrCode(const std::string& acronym);
// "MARKER" 182, "XOFFST" 183, "YOFFST" 184, "FONTSX" 185, "FONTSY" 186,
// "TEXTTY" 188, "PRCLNO" 191, "BLDGNO" 192, "CATARW" 193, "CATCRS" 194;
// 65535 for any other.
uint16_t FindExtraAttrCode(const std::string& acronym);

// 0-9 for "0"-"9", 10-15 for "A"-"F" and "a"-"f", else 0.
int HexDigitValue(char c);
// The value of the hexadecimal digits of text (after its first two
// characters when skipPrefix is set); 0 for an empty text.
uint32_t HexToLong(const std::string& text, bool skipPrefix);
