// The production filter of the KR52 dictionaries: an operation of
// DicReverter that writes a UTF-16LE working copy holding only the entries
// of one production type.
#include <cstdio>

#include "dictionary_files.h"
#include "map/assembly/fatal.h"
#include "reverters.h"

namespace {

using Codes = std::vector<uint32_t>;

Codes LineCodes(const UnicodeString& line) {
  Codes out;
  for (uint32_t c : line.Elements()) {
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

bool IsEndLine(const Codes& line) {
  static const std::u32string end = U"\t>>>END<<<";
  if (line.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (line[i] != end[i]) return false;
  size_t rest = line.size() - end.size();
  return rest == 0 || (rest == 1 && line.back() == '\n');
}

// Where the fields of a kept line lie: the specifier [start, end) and the
// position of the "|" after it. None when the line has no "|" after the
// specifier field.
struct Specifier {
  size_t start = 0, end = 0;
  bool found = false;
};

Specifier FindSpecifier(const Codes& line, int field) {
  Specifier s;
  size_t pos = 0;
  for (int f = 0; f < field; ++f) {
    while (pos < line.size() && line[pos] != '|') ++pos;
    if (pos == line.size()) return s;
    ++pos;
  }
  s.start = pos;
  while (pos < line.size() && line[pos] != '|' && line[pos] != '\n') ++pos;
  if (pos == line.size() || line[pos] != '|') return s;
  s.end = pos;
  s.found = true;
  return s;
}

bool Holds(const Codes& line, const Specifier& s, const std::string& keyword) {
  std::string text;
  for (size_t i = s.start; i < s.end; ++i) text += static_cast<char>(line[i] & 0xFF);
  return text.find(keyword) != std::string::npos;
}

bool EndsWithDic(const std::string& name) {
  return name.size() >= 3 && (name.compare(name.size() - 3, 3, "dic") == 0 ||
                              name.compare(name.size() - 3, 3, "Dic") == 0);
}

void WriteCodes(Utf16LEWriter& writer, Codes line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  writer.WriteLine(UnicodeString(line.data(), line.size()));
}

}  // namespace

void DicReverter::FilterDictionaryByProduct(const std::string& source, const std::string& temporary,
                                            const std::string& keyword, ProductFilter kind,
                                            const std::string& failMessage) {
  Utf16LEWriter writer;
  if (!writer.Open(temporary)) {
    std::printf("Can not create %s\n", temporary.c_str());
    FatalExit();
  }
  int field = kind != ProductFilter::Entries && EndsWithDic(source) ? 2 : 0;
  bool blocks = kind == ProductFilter::Attributes;
  constexpr int kMaxLine = 5000;

  // Pass 1 counts the kept entries, pass 2 writes them.
  int count = 0;
  for (int pass = 1; pass <= 2; ++pass) {
    DictionaryFile file = OpenDictionaryFile(source, failMessage);
    if (pass == 2) {
      const char* header = kind == ProductFilter::Entries   ? "NumOfEntries:%i\n"
                           : kind == ProductFilter::Objects ? "NumOfObjects:%i\n"
                                                            : "NumOfAttributes:%i\n";
      writer.WriteLine(FormatText(header, count));
    }
    bool inBlock = false, keepBlock = false;
    UnicodeString raw;
    while (file.reader->ReadLine(raw, kMaxLine) != 0) {
      Codes line = LineCodes(raw);
      // A line the reader had to cut would come back as two entries.
      if ((line.empty() || line.back() != '\n') && !file.reader->Eof())
        FatalError(FormatText("Line longer than %d characters in %s", kMaxLine - 1, source.c_str()));
      if (inBlock) {
        if (pass == 2 && keepBlock) WriteCodes(writer, line);
        if (IsEndLine(line)) inBlock = false;
        continue;
      }
      Specifier s = FindSpecifier(line, field);
      // A count header or other line without fields is no entry.
      if (!s.found) continue;
      bool keep = Holds(line, s, keyword);
      if (blocks) inBlock = true, keepBlock = keep;
      if (!keep) continue;
      if (pass == 1) {
        ++count;
        continue;
      }
      Codes out;
      if (field == 0) {
        out.assign(line.begin() + static_cast<long>(s.end) + 1, line.end());
      } else {
        // Fields 0 and 1 with their separator, then the rest from the "|"
        // after the specifier.
        out.assign(line.begin(), line.begin() + static_cast<long>(s.start) - 1);
        out.insert(out.end(), line.begin() + static_cast<long>(s.end), line.end());
      }
      WriteCodes(writer, out);
    }
    file.reader->Close();
  }
  writer.Close();
}
