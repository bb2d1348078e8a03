// The production filter of the KR52 dictionaries: an operation of
// DicReverter that writes a UTF-16LE working copy holding only the entries
// of one production type.
#include <cstdio>

#include "dictionary_files.h"
#include "map/core/fatal.h"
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

bool EndsWithDic(const std::string& name) {
  return name.size() >= 3 && (name.compare(name.size() - 3, 3, "dic") == 0 ||
                              name.compare(name.size() - 3, 3, "Dic") == 0);
}

void WriteCodes(Utf16LEWriter& writer, Codes line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  writer.WriteLine(UnicodeString(line.data(), line.size()));
}

// The first characters of a line as 8-bit text, for a message.
std::string Shown(const Codes& line) {
  std::string out;
  for (size_t i = 0; i < line.size() && i < 60 && line[i] != '\n'; ++i) out += static_cast<char>(line[i] & 0xFF);
  return out;
}

}  // namespace

bool IsAttributeEndLine(const Codes& line) {
  static const std::u32string end = U"\t>>>END<<<";
  if (line.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i)
    if (line[i] != end[i]) return false;
  size_t rest = line.size() - end.size();
  return rest == 0 || (rest == 1 && line.back() == '\n');
}

int ProductSpecifierField(const std::string& source, ProductFilter kind) {
  return kind != ProductFilter::Entries && EndsWithDic(source) ? 2 : 0;
}

// The specifier is found by the "|" characters of the line: field 0 runs to
// the first "|", field 2 from the second to the third. A line without a "|"
// after its specifier (a count header, an empty line) is no entry.
ProductLine FilterProductLine(const Codes& line, int field, const std::string& keyword) {
  ProductLine r;
  size_t pos = 0;
  for (int f = 0; f < field; ++f) {
    while (pos < line.size() && line[pos] != '|') ++pos;
    if (pos == line.size()) return r;
    ++pos;
  }
  const size_t start = pos;
  while (pos < line.size() && line[pos] != '|' && line[pos] != '\n') ++pos;
  if (pos == line.size() || line[pos] != '|') return r;
  const size_t end = pos;
  r.entry = true;
  std::string specifier;
  for (size_t i = start; i < end; ++i) specifier += static_cast<char>(line[i] & 0xFF);
  r.kept = specifier.find(keyword) != std::string::npos;
  if (!r.kept) return r;
  if (field == 0) {
    r.text.assign(line.begin() + static_cast<long>(end) + 1, line.end());
  } else {
    // Fields before the specifier with their separator, then the rest from
    // the "|" after the specifier.
    r.text.assign(line.begin(), line.begin() + static_cast<long>(start) - 1);
    r.text.insert(r.text.end(), line.begin() + static_cast<long>(end), line.end());
  }
  return r;
}

void DicReverter::FilterDictionaryByProduct(const std::string& source, const std::string& temporary,
                                            const std::string& keyword, ProductFilter kind,
                                            const std::string& failMessage) {
  Utf16LEWriter writer;
  if (!writer.Open(temporary)) {
    std::printf("Can not create %s\n", temporary.c_str());
    FatalExit();
  }
  int field = ProductSpecifierField(source, kind);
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
        if (IsAttributeEndLine(line)) inBlock = false;
        continue;
      }
      ProductLine entry = FilterProductLine(line, field, keyword);
      if (!entry.entry) continue;
      if (blocks) inBlock = true, keepBlock = entry.kept;
      if (!entry.kept) continue;
      // The readers skip a line that starts with "*": written so, the entry
      // would be counted but never read, and an attribute's value lines
      // would be taken for entries.
      if (!entry.text.empty() && entry.text[0] == '*')
        FatalError(FormatText("Entry of %s would start with \"*\" without its specifier: %s", source.c_str(),
                              Shown(line).c_str()));
      if (pass == 1) {
        ++count;
        continue;
      }
      WriteCodes(writer, entry.text);
    }
    file.reader->Close();
  }
  // A short write (a full disk) would leave a working copy that ends early.
  if (!writer.Close()) {
    std::printf("Can not write %s\n", temporary.c_str());
    FatalExit();
  }
}
