// Loading the KR52 dictionaries of a cartridge: the hint lists, the library
// strings, the order dictionary and the load driver that also runs the data
// dictionary loaders (data_dictionary.h). The files lie in the dictionary
// folder and its language sub-folders; each is first cut down to the
// entries of the production type "PLENA" (the filter of DicReverter).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ml_string.h"

// The production type this system assembles cartridges for.
inline constexpr const char* kProductionKeyword = "PLENA";

struct HintEntry {
  std::string key;  // 8-bit text
  MLString text;
};

// A hint list with the entry count its file's header gave.
struct HintList {
  std::vector<HintEntry> entries;
  uint16_t count = 0;
};

HintList& RomHints();
HintList& LocalHints();

// Adds a hint: with language index 0 a new entry is appended (no test for an
// existing key); with any other index the text becomes that language's
// translation of the entry with the same key (exact comparison), and a key
// not in the list is ignored.
void AddHint(HintList& list, const std::string& key, const UnicodeString& text, uint8_t language);

// "<folder>\kr52hins.ROM" through "A.tmp" into the ROM hint list.
void LoadHintsRom(const std::string& folder);
// The kr52hins file of each selected language ("<folder>\<code>\kr52hins.<code>.dic",
// through "9.tmp" and "J.tmp") into list; the first language's header
// gives the count.
void LoadLanguageHints(const std::string& folder, HintList& list);
// "<folder>\<code>\KR52Strings.<code>.dic" of the first selected language and
// every language after it into the library string lists (small_helpers.h).
void LoadLibraryStrings(const std::string& folder);

// Display order of the object classes: class code and its line number in
// the order file, sorted by class code.
struct OrderEntry {
  uint16_t classCode = 0;
  uint16_t order = 0;
};
const std::vector<OrderEntry>& OrderTable();
// The order table holds at most this many classes.
inline constexpr size_t kOrderCapacity = 65535;
// "<folder>\kr52ordr.dic" cut down to the production type into "8.tmp" and
// read into the order table.
void LoadOrderDictionary(const std::string& folder);
// Reads a working order file ("NumOfEntries:<n>", then one class code per
// line) into the order table, sorted by class code.
void ReadOrderDictionaryFile(const std::string& path);

// 1 once LoadDictionaries has started.
uint8_t DictionariesLoaded();

// Loads the library strings, the LOCAL and ROM hints, the attribute and the
// object dictionaries of the folder, with the separators " ' ` ~ dropped
// from the end of the names read.
void LoadDictionaries(const std::string& folder);

// Empties every table of this file (a new run, or a test).
void ClearKr52Dictionaries();

// The text of a field of a split dictionary line, without the line feed
// (and carriage return) the last field of a line keeps.
UnicodeString FieldText(const UnicodeString& piece);
