/*
 * Loads the KR52 dictionary files of a folder into module-level tables: the ROM and local hint
 * lists, the class order table and a loaded flag. It also fills the library string groups returned
 * by LibraryStringList. Each hint file first goes through DicReverter's product filter into a
 * temporary file in the working directory. That file is opened, its header line read for the
 * count, and its other lines split by the file's parser into key and text. LoadDictionaries sets
 * the separators, runs the loaders in a fixed order and clears the separators at the end.
 */
#include "kr52_dictionaries.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "data_dictionary.h"
#include "dictionary_files.h"
#include "languages.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "platform/files.h"
#include "reverters.h"
#include "small_helpers.h"

namespace {

// Filled by LoadHintsRom.
HintList g_romHints;
// Filled by LoadDictionaries through LoadLanguageHints.
HintList g_localHints;
// Filled by ReadOrderDictionaryFile, which clears it first.
std::vector<OrderEntry> g_order;
// Set to 1 at the start of LoadDictionaries and back to 0 only by ClearKr52Dictionaries.
uint8_t g_loaded = 0;

// The line length limit passed to ReadLine for every dictionary line read here.
constexpr int kMaxLine = 4999;

// Reads the lines of an open hint file into list with the language's index,
// until the end or a line that begins with a line feed or 0.
void ReadHintLines(DictionaryFile& file, HintList& list, uint8_t language) {
  UnicodeString line;
  for (;;) {
    int first = file.reader->ReadLine(line, kMaxLine);
    if (first == 0 || first == '\n') break;
    const UnicodeString* key = file.parser.SplitFields(line);
    const UnicodeString* text = file.parser.NextToken();
    if (!key || !text) continue;  // a line without key and text holds no hint
    // The key keeps only the low byte of each code point, and both fields lose their trailing line
    // end through FieldText.
    AddHint(list, CodePointsTo8Bit(FieldText(*key)), FieldText(*text), language);
  }
  // Called once after the whole file, not after each line.
  file.parser.ReleasePieces();
}

// A negative count from the header, such as -1, becomes 0.
uint16_t HeaderCount(int value) { return static_cast<uint16_t>(value < 0 ? 0 : value); }

}  // namespace

HintList& RomHints() { return g_romHints; }
HintList& LocalHints() { return g_localHints; }
const std::vector<OrderEntry>& OrderTable() { return g_order; }
uint8_t DictionariesLoaded() { return g_loaded; }

// Copies up to the first 0, then drops only trailing line feeds and carriage returns, so "abc\r\n"
// gives "abc". Unlike FieldWithoutLineEnd in languages.cpp, a line end inside the field is kept.
UnicodeString FieldText(const UnicodeString& piece) {
  std::vector<uint32_t> codes;
  for (uint32_t c : piece.Elements()) {
    if (c == 0) break;
    codes.push_back(c);
  }
  while (!codes.empty() && (codes.back() == '\n' || codes.back() == '\r')) codes.pop_back();
  return UnicodeString(codes.data(), codes.size());
}

void ClearKr52Dictionaries() {
  g_romHints = HintList();
  g_localHints = HintList();
  g_order.clear();
  g_loaded = 0;
}

// Language 0 always appends, so a key can appear twice. A translation then goes to the first entry
// with that key, and each translated line costs a scan of the whole list.
void AddHint(HintList& list, const std::string& key, const UnicodeString& text, uint8_t language) {
  if (language == 0) {
    HintEntry e;
    e.key = key;
    e.text.Add(text, 0);
    list.entries.push_back(std::move(e));
    return;
  }
  for (HintEntry& e : list.entries) {
    if (e.key == key) {
      e.text.Add(text, language);
      return;
    }
  }
}

// Every line is added with language 0, so each one becomes a new entry appended after any entries
// the list already holds.
void LoadHintsRom(const std::string& folder) {
  const char* failure = "Can not open kr52hins.ROM file";
  DicReverter().FilterDictionaryByProduct(FormatText("%s\\kr52hins.ROM", folder.c_str()), "A.tmp",
                                          kProductionKeyword, ProductFilter::Entries, failure);
  DictionaryFile file = OpenDictionaryFile("A.tmp", failure);
  std::printf("Reading KR52HINS.ROM file\n");
  UnicodeString header;
  // The header line is read apart so that ReadHintLines never takes the count line as a hint.
  file.reader->ReadLine(header, kMaxLine);
  g_romHints.count = HeaderCount(file.parser.GetNumOfEntries(header));
  ReadHintLines(file, g_romHints, 0);
  file.reader->Close();
  plat::RemoveFile("A.tmp");
}

// The list is reset first. Only the first language's lines can create entries, and only when its
// index is 0. Later languages add translations to keys already in the list.
void LoadLanguageHints(const std::string& folder, HintList& list) {
  list = HintList();
  const std::vector<Language>& languages = Languages();
  bool first = true;
  for (size_t pos = FirstSelectedLanguage(); pos < languages.size(); pos = NextSelectedLanguage(pos)) {
    const Language& l = languages[pos];
    std::string source =
        FormatText("%s\\%s\\kr52hins.%s.dic", folder.c_str(), l.code.c_str(), l.code.c_str());
    std::string failure = FormatText("Can not open kr52hins.%s.dic file", l.code.c_str());
    // The first language's filtered file goes to "9.tmp". Every later one overwrites "J.tmp",
    // which is closed before the next filter runs.
    const char* temporary = first ? "9.tmp" : "J.tmp";
    DicReverter().FilterDictionaryByProduct(source, temporary, kProductionKeyword, ProductFilter::Entries,
                                            failure);
    DictionaryFile file = OpenDictionaryFile(temporary, failure);
    if (first) std::printf("Reading %s\n", source.c_str());
    UnicodeString header;
    file.reader->ReadLine(header, kMaxLine);
    if (first) list.count = HeaderCount(file.parser.GetNumOfEntries(header));
    ReadHintLines(file, list, l.index);
    file.reader->Close();
    first = false;
  }
  plat::RemoveFile("9.tmp");
  plat::RemoveFile("J.tmp");
}

void LoadLibraryStrings(const std::string& folder) {
  const std::vector<Language>& languages = Languages();
  // Advances by one instead of using NextSelectedLanguage, so languages after the first selected
  // one are opened and read even when their flag is 0.
  for (size_t pos = FirstSelectedLanguage(); pos < languages.size(); ++pos) {
    const Language& l = languages[pos];
    std::string path = FormatText("%s\\%s\\KR52Strings.%s.dic", folder.c_str(), l.code.c_str(), l.code.c_str());
    DictionaryFile file = OpenDictionaryFile(path, FormatText("Can not open kr52Strings.%s.dic file", l.code.c_str()));
    std::printf("Reading %s\n", path.c_str());
    UnicodeString line;
    for (;;) {
      int first = file.reader->ReadLine(line, kMaxLine);
      if (first == 0 || first == '\n') break;
      // The first field is skipped. The id, slot and text are the second, third and fourth fields,
      // and each NextToken runs only when the previous one gave a field.
      file.parser.SplitFields(line);
      const UnicodeString* id = file.parser.NextToken();
      const UnicodeString* slot = id ? file.parser.NextToken() : nullptr;
      const UnicodeString* text = slot ? file.parser.NextToken() : nullptr;
      if (!text) continue;  // fewer than four fields: no string
      // atoi gives 0 for text that is not a number. A negative id such as -1 becomes 4294967295
      // through the cast.
      int uniqueId = std::atoi(CodePointsTo8Bit(FieldText(*id)).c_str());
      LibraryStrings* group = LibraryStringList(static_cast<uint32_t>(uniqueId));
      if (!group) {
        std::printf("UniqueId: %i found into dictionary can't be managed by assembler \r", uniqueId);
        continue;
      }
      // Only the low 8 bits of the slot number count.
      int index = std::atoi(CodePointsTo8Bit(FieldText(*slot)).c_str()) & 0xFF;
      // Masking keeps the index in 0..255, so "260" becomes 4 and "-1" becomes 255 before this
      // bound is checked.
      if (index >= static_cast<int>(kLibrarySlots)) continue;
      group->slots[static_cast<size_t>(index)].Add(FieldText(*text), l.index);
      // Tracks the highest slot filled by any language, not only by this one.
      group->lastIndex = std::max(group->lastIndex, static_cast<int32_t>(index));
    }
    file.parser.ReleasePieces();
    file.reader->Close();
  }
}

void ReadOrderDictionaryFile(const std::string& path) {
  plat::UniqueFile f = plat::OpenFile(path, "r");
  if (!f) {
    std::printf("Can not open KR52ORDR.DIC file\n");
    FatalExit();
  }
  g_order.clear();
  // Returns false only when the end of the file comes with nothing read, so a last line without a
  // line feed is still used. At the end, RequireFileEnd checks the stream.
  auto readLine = [&](std::string& line) {
    line.clear();
    int ch;
    while ((ch = std::fgetc(f.get())) != EOF && ch != '\n') line += static_cast<char>(ch);
    if (ch == EOF) RequireFileEnd(f.get(), path);
    return ch != EOF || !line.empty();
  };
  std::string line;
  readLine(line);
  // Only the text before the first colon is checked, so "NumOfEntries:12" passes and the number
  // itself is not used. A line without a colon must be exactly "NumOfEntries".
  if (line.substr(0, line.find(':')) != "NumOfEntries") FatalError("Expected KeyWord NumOfEntries");
  std::printf("Reading KR52ORDR.DIC file\n");
  uint16_t number = 0;
  while (readLine(line)) {
    // Lines of only blanks, tabs or carriage returns are skipped and use up no order number.
    size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string::npos) continue;  // an empty line holds no class
    char* end = nullptr;
    // The whole rest of the line must be one base-10 number in 0..65535 with only blanks after it.
    // " 42 \r" passes; "42x" and "70000" end the run.
    long code = std::strtol(line.c_str() + start, &end, 10);
    if (end == line.c_str() + start || line.find_first_not_of(" \t\r", static_cast<size_t>(end - line.c_str())) !=
                                           std::string::npos || code < 0 || code > 65535) {
      std::printf("Invalid class code in KR52ORDR.DIC file: %s\n", line.c_str());
      FatalExit();
    }
    if (g_order.size() >= kOrderCapacity) {
      std::printf("Too many classes in KR52ORDR.DIC file (at most %zu)\n", kOrderCapacity);
      FatalExit();
    }
    // The order is the zero-based position among the lines that hold a class. The capacity check
    // keeps it at most 65534.
    g_order.push_back({static_cast<uint16_t>(code), number++});
  }
  f.reset();
  // Exchange sort by class code: entry i is swapped with each later entry
  // whose code is smaller.
  for (size_t i = 0; i < g_order.size(); ++i)
    for (size_t j = i + 1; j < g_order.size(); ++j)
      if (g_order[j].classCode < g_order[i].classCode) std::swap(g_order[i], g_order[j]);
}

// The reverter writes its output to "8.tmp", which is read and then removed.
void LoadOrderDictionary(const std::string& folder) {
  DicReverter().ReverseOrderDictionary(FormatText("%s\\kr52ordr.dic", folder.c_str()), "8.tmp", kProductionKeyword);
  ReadOrderDictionaryFile("8.tmp");
  plat::RemoveFile("8.tmp");
}

void LoadDictionaries(const std::string& folder) {
  // Set before any file is read, so DictionariesLoaded is already 1 while the loaders run.
  g_loaded = 1;
  ClearSeparators();
  AddSeparators("\"'`~");
  // The local hints load before the ROM hints. The separators stay set for every loader until the
  // ClearSeparators call at the end.
  LoadLibraryStrings(folder);
  LoadLanguageHints(folder, g_localHints);
  LoadHintsRom(folder);
  LoadAttributeDictionaries(folder);
  LoadObjectDictionary(folder);
  ClearSeparators();
}
