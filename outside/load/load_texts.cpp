#include "load_texts.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "map/chartdata/text_readers.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && plat::EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The lines of a dictionary file in any of its encodings, as code points
// without their line ends; comment lines are skipped by the readers.
bool ReadLines(const std::string& path, std::vector<std::u32string>& lines) {
  FILE* f = plat::Fopen(path, "rb");
  if (!f) {
    std::fprintf(stderr, "Load.exe: %s not found, skipped\n", path.c_str());
    return false;
  }
  int kind = DetectBom(f);
  std::fclose(f);
  std::unique_ptr<Reader> reader = CreateReader(kind);
  if (!reader || !reader->Open(path)) return false;
  UnicodeString line;
  while (!reader->Eof()) {
    reader->ReadLine(line, 4999);
    std::u32string text;
    for (size_t i = 0; i < line.Length(); ++i) text += static_cast<char32_t>(line.At(i));
    while (!text.empty() && (text.back() == U'\n' || text.back() == U'\r')) text.pop_back();
    if (!text.empty()) lines.push_back(text);
  }
  return true;
}

std::vector<std::u32string> Fields(const std::u32string& line, char32_t separator = U'|') {
  std::vector<std::u32string> fields(1);
  for (char32_t c : line) {
    if (c == separator) fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

std::string Narrow(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += static_cast<char>(c & 0xFF);
  return out;
}

bool Holds(const std::u32string& specifier, const std::string& production) {
  return Narrow(specifier).find(production) != std::string::npos;
}

bool IsNumber(const std::u32string& s) { return !s.empty() && s[0] >= U'0' && s[0] <= U'9'; }

void Add(std::vector<std::u32string>& out, const std::u32string& text) {
  if (!text.empty()) out.push_back(text);
}

// Hint files: specifier, key, text.
void Hints(const std::string& path, const std::string& production, std::vector<std::u32string>& out) {
  std::vector<std::u32string> lines;
  ReadLines(path, lines);
  for (const auto& l : lines) {
    auto f = Fields(l);
    if (f.size() >= 3 && Holds(f[0], production)) Add(out, f[2]);
  }
}

// Attribute files: a header line, value lines, and a ">>>END<<<" line. The
// specifier is field 0 (ROM) or field 2 (language files); the name is the
// eleventh field after the specifier.
void Attributes(const std::string& path, size_t specifierField, const std::string& production,
                std::vector<std::u32string>& out) {
  std::vector<std::u32string> lines;
  ReadLines(path, lines);
  bool keep = false, inEntry = false;
  for (const auto& l : lines) {
    if (!inEntry) {
      auto f = Fields(l);
      if (f.size() < 2 || f.size() <= specifierField) continue;  // a count header
      keep = Holds(f[specifierField], production);
      inEntry = true;
      if (keep && f.size() > specifierField + 11) Add(out, f[specifierField + 11]);
      continue;
    }
    std::u32string value = l;
    size_t bars = 0;
    for (char32_t c : value) bars += c == U'|';
    if (bars >= 2 && value.size() >= 4) value = value.substr(4);
    auto tabs = Fields(value, U'\t');
    std::u32string token;
    for (const auto& t : tabs)
      if (!t.empty()) {
        token = t;
        break;
      }
    if (token == U">>>END<<<") {
      inEntry = false;
      continue;
    }
    if (keep) Add(out, token);
  }
}

// Object files: specifier, acronym, bit-pointer kind, its value when the
// kind is a number, the name, the attribute acronyms.
void Objects(const std::string& path, size_t specifierField, const std::string& production,
             std::vector<std::u32string>& out) {
  std::vector<std::u32string> lines;
  ReadLines(path, lines);
  for (const auto& l : lines) {
    auto f = Fields(l);
    size_t kind = specifierField + 2;
    if (f.size() <= kind || !Holds(f[specifierField], production)) continue;
    size_t name = IsNumber(f[kind]) ? kind + 2 : kind + 1;
    if (f.size() > name) Add(out, f[name]);
  }
}

// Library strings: unused field, unique id, slot, text.
void Strings(const std::string& path, std::vector<std::u32string>& out) {
  std::vector<std::u32string> lines;
  ReadLines(path, lines);
  for (const auto& l : lines) {
    auto f = Fields(l);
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
  const std::string& dict = o.dictionaryFolder;
  // Languages: the "<EN>" line is the first language of Map's list; its
  // texts and the texts every device knows go to the 8-bit table.
  std::vector<std::u32string> lines;
  ReadLines(plat::JoinPath(dict, "Languages.Dic"), lines);
  for (const auto& l : lines) {
    auto f = Fields(l);
    if (f.size() < 4) continue;
    bool english = f[0] == U"<EN>";
    std::string code = Narrow(f[2]);
    bool flag = std::atoi(Narrow(f[3]).c_str()) == 1;
    Add(flag && english ? t.eightBit : t.sixteenBit, f[1]);
    std::vector<std::u32string>& texts = english ? t.eightBit : t.sixteenBit;
    std::string folder = plat::JoinPath(dict, code);
    Strings(plat::JoinPath(folder, "KR52Strings." + code + ".dic"), texts);
    Hints(plat::JoinPath(folder, "kr52hins." + code + ".dic"), o.production, texts);
    Attributes(plat::JoinPath(folder, "kr52attr." + code + ".dic"), 2, o.production, texts);
    Objects(plat::JoinPath(folder, "kr52obj." + code + ".dic"), 2, o.production, texts);
  }
  Hints(plat::JoinPath(dict, "kr52hins.ROM"), o.production, t.eightBit);
  Attributes(plat::JoinPath(dict, "kr52attr.rom"), 0, o.production, t.eightBit);
  Objects(plat::JoinPath(dict, "kr52obj.rom"), 0, o.production, t.eightBit);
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
  return t;
}
