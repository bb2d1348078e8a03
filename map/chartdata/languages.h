// The language list of a cartridge. Every dictionary loader walks it and
// every multi-language string indexes it by the language's index. The list
// always starts with "<EN>" at index 0; Languages.Dic in the dictionary
// folder gives the languages already in the list their name, code and flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unicode_string.h"

struct Language {
  uint8_t index = 0;         // the position used by multi-language strings
  std::string tag;           // "<EN>"; characters 1 and 2 are the language code
  UnicodeString name;        // from Languages.Dic
  bool hasName = false;      // Languages.Dic gave the language its data
  std::string code;          // sub-folder of the dictionary folder, middle of file names
  uint8_t flag = 0;          // 0: not selected; 1: name compressed with the 8-bit-text tree
  uint32_t namePosition = 0;  // bit position of the compressed name in the cartridge
};

// The index FindLanguageIndex gives for a language that is not in the list.
inline constexpr uint16_t kNoLanguage = 65535;

// The list in order.
const std::vector<Language>& Languages();
std::vector<Language>& MutableLanguages();
// Empties the list (a new run, or a test).
void ClearLanguages();

// Appends a language with a copy of the tag. An empty list gets index 0.
// When the list starts with "<XX>", the new language goes in front with
// index 0 and the "<XX>" node takes the next free index (last index + 1).
void AddLanguage(const std::string& tag);
// Gives the node whose tag equals tag (exact comparison) its name, code and
// flag; nothing happens for a tag that is not in the list.
void SetLanguageInfo(const std::string& tag, const UnicodeString& name, const std::string& code,
                     uint8_t flag);
// The number of languages (0 for an empty list).
size_t LanguageCount();

// Builds the list: "<EN>", then the data of Languages.Dic in folder for the
// languages in the list. The first argument is not used. Returns 1; a file
// that does not open or a line of fewer than four fields ends the run
// through FatalError.
int LoadLanguages(const std::string& ignored, const std::string& folder);

// The index of the language whose code (characters 1 and 2 of its tag)
// equals characters 1 and 2 of tag; kNoLanguage for an empty list, a tag of
// fewer than three characters or a language not in the list.
uint16_t FindLanguageIndex(const std::string& tag);

// The language the dictionary loaders start with: the first one when it is
// selected, else the second when that one is. Without a selected language
// among the first two the run ends through FatalError ("No selected
// languages"). Returns its position in Languages().
size_t FirstSelectedLanguage();
// The position of the next selected language after position, skipping
// unselected ones; Languages().size() when there is none.
size_t NextSelectedLanguage(size_t position);

// The low byte of each code point of s up to its terminator.
std::string CodePointsTo8Bit(const UnicodeString& s);

// The language names are compressed together into a buffer of this size.
inline constexpr size_t kLanguageNameBuffer = 100;
// Writes the language dictionary section through the cartridge writer: the
// compressed names of all languages (flag 1: the 8-bit-text table, else the
// 16-bit-text table), padded to whole bytes; then, at the section offset it
// records, the language count and per language its two tag letters, its
// flag and the bit position of its name in the file. Names that do not fit
// in kLanguageNameBuffer bytes end the run through the string coder.
void WriteLanguageDictionary();
