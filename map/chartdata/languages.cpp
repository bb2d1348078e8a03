/*
 * Keeps the process-wide language list and fills it. AddLanguage assigns the indexes, and
 * LoadLanguages adds "<EN>" and then copies name, code and flag from Languages.Dic onto nodes
 * whose tag matches. The selection helpers walk the list by flag, and other modules read it
 * through Languages(). MutableLanguages lets the cartridge writer store name positions.
 */
#include "languages.h"

#include <cstdio>
#include <cstdlib>

#include "dictionary_files.h"
#include "map/core/fatal.h"

namespace {
std::vector<Language> g_languages;
}

const std::vector<Language>& Languages() { return g_languages; }
std::vector<Language>& MutableLanguages() { return g_languages; }
void ClearLanguages() { g_languages.clear(); }
size_t LanguageCount() { return g_languages.size(); }

void AddLanguage(const std::string& tag) {
  Language node;
  node.tag = tag;
  if (g_languages.empty()) {
    g_languages.push_back(std::move(node));
    return;
  }
  // The uint8_t cast wraps, so a last index of 255 gives 0.
  uint8_t next = static_cast<uint8_t>(g_languages.back().index + 1);
  if (g_languages.front().tag != "<XX>") {
    node.index = next;
    g_languages.push_back(std::move(node));
    return;
  }
  // The placeholder "<XX>" gives up index 0 to the new language.
  g_languages.front().index = next;
  node.index = 0;
  // Inserting at the front moves every node one place back. For example, [<XX>:0] plus "<EN>"
  // gives [<EN>:0, <XX>:1].
  g_languages.insert(g_languages.begin(), std::move(node));
}

void SetLanguageInfo(const std::string& tag, const UnicodeString& name, const std::string& code,
                     uint8_t flag) {
  // Only the first node with the tag is changed.
  for (Language& l : g_languages) {
    if (l.tag != tag) continue;
    l.name = name;
    l.hasName = true;
    l.code = code;
    l.flag = flag;
    return;
  }
}

std::string CodePointsTo8Bit(const UnicodeString& s) {
  std::string out;
  for (uint32_t c : s.Elements()) {
    if (c == 0) break;
    // Code points above 255 keep only their low byte, so 0x141 gives 0x41.
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

namespace {

// A piece of a split line without the line feed that the last piece keeps.
UnicodeString FieldWithoutLineEnd(const UnicodeString& piece) {
  // Stops at the first line feed or carriage return. FieldText instead keeps a line end that comes
  // before other text.
  std::vector<uint32_t> codes;
  for (uint32_t c : piece.Elements()) {
    if (c == 0 || c == '\n' || c == '\r') break;
    codes.push_back(c);
  }
  return UnicodeString(codes.data(), codes.size());
}

}  // namespace

int LoadLanguages(const std::string& /*ignored*/, const std::string& folder) {
  AddLanguage("<EN>");
  const char* failure = "Can not open Languages.Dic file";
  DictionaryFile file = OpenDictionaryFile(folder + "\\Languages.Dic", failure);
  std::printf("Reading Languages.Dic\n");
  UnicodeString line;
  for (;;) {
    line = UnicodeString();
    if (file.reader->ReadLine(line, AsciiFileParser::kLineBuffer - 1) == 0) break;
    const UnicodeString* tag = file.parser.SplitFields(line);
    // A line that yields no fields ends the reading just as the end of the file does.
    if (!tag) break;
    const UnicodeString* name = file.parser.NextToken();
    const UnicodeString* code = file.parser.NextToken();
    const UnicodeString* flag = file.parser.NextToken();
    if (!name || !code || !flag) FatalError("Invalid Languages.Dic file");
    SetLanguageInfo(CodePointsTo8Bit(FieldWithoutLineEnd(*tag)), FieldWithoutLineEnd(*name),
                    CodePointsTo8Bit(FieldWithoutLineEnd(*code)),
                    static_cast<uint8_t>(std::atoi(CodePointsTo8Bit(*flag).c_str())));
  }
  file.parser.ReleasePieces();
  file.reader->Close();
  return 1;
}

uint16_t FindLanguageIndex(const std::string& tag) {
  if (tag.size() < 3) return kNoLanguage;
  for (const Language& l : g_languages) {
    // Only characters 1 and 2 are compared, so the brackets do not matter. "[EN" finds "<EN>".
    if (l.tag.size() >= 3 && l.tag[1] == tag[1] && l.tag[2] == tag[2]) return l.index;
  }
  return kNoLanguage;
}

size_t FirstSelectedLanguage() {
  // Only positions 0 and 1 are tried, and an empty list goes straight to FatalError.
  for (size_t i = 0; i < g_languages.size() && i < 2; ++i)
    if (g_languages[i].flag != 0) return i;
  FatalError("No selected languages");
}

size_t NextSelectedLanguage(size_t position) {
  size_t i = position + 1;
  while (i < g_languages.size() && g_languages[i].flag == 0) ++i;
  return i < g_languages.size() ? i : g_languages.size();
}
