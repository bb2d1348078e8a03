#include "load_texts.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/dictionary_files.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/reverters.h"
#include "map/chartdata/text_readers.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

using Codes = std::vector<uint32_t>;

// The line limit of Map's dictionary loaders.
constexpr int kMaxLine = 4999;

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && plat::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The first file of the run that could not be read whole.
std::string g_unreadable;

// The lines of a dictionary file as Map's readers give them (any of the three
// encodings, comment lines skipped): code points with their line ends. A
// missing file is skipped; one that is there but cannot be read whole is
// noted in g_unreadable, and its lines are not taken.
void ReadLines(const std::string& path, std::vector<Codes>& lines) {
  std::unique_ptr<Reader> reader = CreateReader(FileEncoding(path));
  if (!reader || !reader->Open(path)) {
    if (plat::FileExists(path)) {
      if (g_unreadable.empty()) g_unreadable = path;
      return;
    }
    std::fprintf(stderr, "Load.exe: %s not found, skipped\n", path.c_str());
    return;
  }
  std::vector<Codes> read;
  UnicodeString line;
  while (!reader->Eof()) {
    reader->ReadLine(line, kMaxLine);
    Codes codes;
    for (uint32_t c : line.Elements()) {
      if (c == 0) break;
      codes.push_back(c);
    }
    if (!codes.empty()) read.push_back(std::move(codes));
  }
  if (reader->Failed()) {
    if (g_unreadable.empty()) g_unreadable = path;
    return;
  }
  lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}

UnicodeString ToString(const Codes& codes) { return UnicodeString(codes.data(), codes.size()); }

// The fields of a line as Map's loaders cut them (at "|" and line feed, a run
// of separators counting as one), each without its line end.
std::vector<UnicodeString> Fields(const Codes& line) {
  AsciiFileParser parser;
  std::vector<UnicodeString> out;
  for (const UnicodeString* p = parser.SplitFields(ToString(line)); p; p = parser.NextToken())
    out.push_back(FieldText(*p));
  return out;
}

// The first tab-separated token of a value line, as Map reads a list value.
UnicodeString FirstTabToken(const Codes& line) {
  AsciiFileParser parser;
  const UnicodeString* t = parser.SplitTabs(ToString(line));
  return t ? FieldText(*t) : UnicodeString(std::string());
}

std::u32string Text(const UnicodeString& s) {
  std::u32string out;
  for (uint32_t c : s.Elements()) {
    if (c == 0) break;
    out += static_cast<char32_t>(c);
  }
  return out;
}

void Add(std::vector<std::u32string>& out, const UnicodeString& text) {
  std::u32string t = Text(text);
  if (!t.empty()) out.push_back(std::move(t));
}

// What the production filter keeps of a dictionary: each kept entry as Map's
// working copy holds it (without its specifier) and, in an attribute file,
// the lines of its block.
struct KeptEntry {
  Codes head;
  std::vector<Codes> block;
};

std::vector<KeptEntry> KeptEntries(const std::string& path, ProductFilter kind, const std::string& production) {
  std::vector<Codes> lines;
  ReadLines(path, lines);
  const int field = ProductSpecifierField(path, kind);
  const bool blocks = kind == ProductFilter::Attributes;
  std::vector<KeptEntry> out;
  bool inBlock = false, keepBlock = false;
  for (const Codes& line : lines) {
    if (inBlock) {
      if (keepBlock) out.back().block.push_back(line);
      if (IsAttributeEndLine(line)) inBlock = false;
      continue;
    }
    ProductLine entry = FilterProductLine(line, field, production);
    if (!entry.entry) continue;
    if (blocks) inBlock = true, keepBlock = entry.kept;
    if (entry.kept) out.push_back({std::move(entry.text), {}});
  }
  return out;
}

// Hint files: the key and the text of each kept entry.
void Hints(const std::string& path, const std::string& production, std::vector<std::u32string>& out) {
  for (const KeptEntry& e : KeptEntries(path, ProductFilter::Entries, production)) {
    std::vector<UnicodeString> f = Fields(e.head);
    if (f.size() >= 2) Add(out, f[1]);
  }
}

// Attribute files: the name of each kept entry (field 10 of a ROM entry, 12
// of a language entry, which keeps its two language fields in front), then
// its list values up to the end token. A language file's value line loses
// the text through its second "|" first.
void Attributes(const std::string& path, bool language, const std::string& production,
                std::vector<std::u32string>& out) {
  for (const KeptEntry& e : KeptEntries(path, ProductFilter::Attributes, production)) {
    std::vector<UnicodeString> f = Fields(e.head);
    const size_t name = language ? 12 : 10;
    if (f.size() > name) Add(out, f[name]);
    for (const Codes& line : e.block) {
      Codes value = line;
      if (language) {
        size_t bars = 0;
        for (size_t i = 0; i < line.size(); ++i) {
          if (line[i] == '|' && ++bars == 2) {
            value.assign(line.begin() + static_cast<long>(i) + 1, line.end());
            break;
          }
        }
      }
      UnicodeString token = FirstTabToken(value);
      if (CodePointsTo8Bit(token) == ">>>END<<<") break;
      Add(out, token);
    }
  }
}

// One object line, the acronym at index first: the name stands after the
// bit-pointer kind, and after its value when the kind takes one.
void ObjectName(const std::vector<UnicodeString>& f, size_t first, std::vector<std::u32string>& out) {
  if (f.size() < first + 2) return;
  int kind = BitPointerKindOf(CodePointsTo8Bit(f[first + 1]));
  if (kind < 0) return;
  size_t name = kind > 1 ? first + 3 : first + 2;
  if (f.size() > name) Add(out, f[name]);
}

// The ROM object file, through the filter.
void RomObjects(const std::string& path, const std::string& production, std::vector<std::u32string>& out) {
  for (const KeptEntry& e : KeptEntries(path, ProductFilter::Objects, production)) ObjectName(Fields(e.head), 0, out);
}

// A "RealKR52Obj.<code>.dic" file of the working folder, read unfiltered as
// Map reads it: a count header, then lines with two language fields in
// front of the acronym.
void LocalObjects(const std::string& path, std::vector<std::u32string>& out) {
  std::vector<Codes> lines;
  ReadLines(path, lines);
  for (size_t i = 1; i < lines.size(); ++i) ObjectName(Fields(lines[i]), 2, out);
}

// Library strings: unused field, unique id, slot, text.
void Strings(const std::string& path, std::vector<std::u32string>& out) {
  std::vector<Codes> lines;
  ReadLines(path, lines);
  for (const Codes& l : lines) {
    std::vector<UnicodeString> f = Fields(l);
    if (f.size() >= 4) Add(out, f[3]);
  }
}

}  // namespace

bool ParseLoadArguments(const std::vector<std::string>& args, LoadOptions& options) {
  std::vector<std::string> positional;
  for (const std::string& a : args) {
    if (StartsWithNoCase(a, "/PROD:")) options.production = a.substr(6);
    else if (StartsWithNoCase(a, "/NoML") || StartsWithNoCase(a, "/NoMC") || StartsWithNoCase(a, "/qv40dicpath:") ||
             StartsWithNoCase(a, "/REL:") || StartsWithNoCase(a, "/txtdscPath:"))
      continue;
    else positional.push_back(a);
  }
  if (positional.size() < 3) return false;
  options.listName = positional[0];
  options.dictionaryFolder = positional[2];
  if (positional.size() >= 7) {
    options.tilePattern = positional[5];
    options.levelLetter = positional[6];
  }
  return !options.listName.empty() && !options.dictionaryFolder.empty();
}

LoadTexts CollectTexts(const LoadOptions& o) {
  LoadTexts t;
  g_unreadable.clear();
  const std::string& dict = o.dictionaryFolder;
  // Languages: "<EN>" is the first language of Map's list; its texts and the
  // texts every device knows go to the 8-bit table, the texts of the others
  // (translations) to the 16-bit table.
  std::vector<Codes> lines;
  ReadLines(plat::JoinPath(dict, "Languages.Dic"), lines);
  for (const Codes& l : lines) {
    std::vector<UnicodeString> f = Fields(l);
    if (f.size() < 4) continue;
    bool english = CodePointsTo8Bit(f[0]) == "<EN>";
    std::string code = CodePointsTo8Bit(f[2]);
    bool flag = std::atoi(CodePointsTo8Bit(f[3]).c_str()) == 1;
    Add(flag && english ? t.eightBit : t.sixteenBit, f[1]);
    std::vector<std::u32string>& texts = english ? t.eightBit : t.sixteenBit;
    std::string folder = plat::JoinPath(dict, code);
    Strings(plat::JoinPath(folder, "KR52Strings." + code + ".dic"), texts);
    Hints(plat::JoinPath(folder, "kr52hins." + code + ".dic"), o.production, texts);
    Attributes(plat::JoinPath(folder, "kr52attr." + code + ".dic"), true, o.production, texts);
    // Map reads the LOCAL object classes from the working folder.
    LocalObjects("RealKR52Obj." + code + ".dic", texts);
  }
  Hints(plat::JoinPath(dict, "kr52hins.ROM"), o.production, t.eightBit);
  Attributes(plat::JoinPath(dict, "kr52attr.rom"), false, o.production, t.eightBit);
  RomObjects(plat::JoinPath(dict, "kr52obj.rom"), o.production, t.eightBit);
  // Each tile becomes a picture with a numbered description and the text of
  // its position attribute.
  if (!o.tilePattern.empty()) {
    size_t tiles = plat::ListNames(o.tilePattern).size();
    for (size_t i = 0; i < tiles; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Multimedia%03zu", i);
      std::string s = name;
      t.eightBit.push_back(std::u32string(s.begin(), s.end()));
      t.eightBit.push_back(U"0,0:1,1");
    }
  }
  t.unreadable = g_unreadable;
  return t;
}
