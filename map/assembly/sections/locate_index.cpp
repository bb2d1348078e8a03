/*
 * Builds the location index lines for a cell's elements and appends them to per-row 16-bit text
 * files. AppendRowLines drives both outputs: for each row in use at the level it lists the cell's
 * elements of one kind, finds each element's record by DB index, builds its address text and hands
 * it to a line maker. AddressText decodes each address part (multi-language, hexadecimal-coded or
 * 8-bit), collapses blanks and upper-cases it. WriteIndexRecord then writes one element line per
 * element, and BuildLocateIndex writes one first-pass line per word suffix. The per-row flags in
 * LocateFilesMadeByRun make a run's first write truncate a file and later writes append.
 */
#include "map/assembly/sections/locate_index.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_map>

#include "map/assembly/objects/attribute_values.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/sections/database_sections.h"
#include "map/core/fatal.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/road_network.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/dictionary_checks.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

// The value of the four-digit group at pos, or -1.
long Group(const std::string& text, size_t pos) {
  // Fewer than four characters left, or any non-hex character, gives -1; for example "002D" gives
  // 0x2D, which is 45.
  if (pos + 4 > text.size()) return -1;
  long v = 0;
  for (size_t i = 0; i < 4; ++i) {
    int d = plat::HexDigit(text[pos + i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

char16_t UpperLatin(char16_t c) {
  // Latin-1 lower-case letters 0xE0 to 0xFE move down by 32, except 0xF7, the division sign; 0xFF
  // (ÿ) has no Latin-1 capital and goes to U+0178.
  if (c >= u'a' && c <= u'z') return c - 32;
  if ((c >= 0xE0 && c <= 0xFE) && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  return c;
}

char16_t UpperCyrillic(char16_t c) {
  // Basic lower case 0x430 to 0x44F maps to 0x410 to 0x42F; the 0x450 block maps to 0x400, so ё
  // (0x451) becomes Ё (0x401).
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

char16_t UpperGreek(char16_t c) {
  // Final sigma is kept out of the block shift because 0x3A2 is unassigned; the accented vowels
  // are mapped one by one, for example έ 0x3AD - 0x25 = Έ 0x388.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  return c;
}

std::u16string Ascii(const char* text) {
  std::u16string out;
  // Each byte is widened through unsigned char so bytes above 0x7F are not sign-extended; only the
  // snprintf number text passes through here.
  for (const char* p = text; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
  return out;
}

std::u16string Padded(const std::u16string& address) {
  // Blanks pad every address to exactly 150 code units, so the numbers of every line start in the
  // same column.
  if (address.size() > kLocateTextWidth) {
    std::fputs("Error: Street name longer than the MAX_STR_LEN in creating location index.\n", stdout);
    std::printf("The street name is: %s\n", plat::Utf16ToUtf8(address).c_str());
    FatalExit();
  }
  std::u16string out = address;
  out.append(kLocateTextWidth - address.size(), u' ');
  return out;
}

}  // namespace

std::u16string HexToUnicode(const std::string& text) {
  std::u16string out;
  size_t pos = 0;
  // A leading zero group is skipped: "000000410042" gives "AB". A trailing partial group stops
  // decoding through the -1 from Group.
  if (Group(text, 0) == 0) pos = 4;
  for (; pos < text.size(); pos += 4) {
    long v = Group(text, pos);
    if (v < 0) break;
    out += static_cast<char16_t>(v);
  }
  return out;
}

std::u16string ToWide(const std::string& text) { return plat::AnsiToUtf16(text); }

void UpperCaseForLanguage(std::u16string& text, const std::string& language) {
  // Tags are compared in lower case; AddressPart lowers the tag before calling this. Latin
  // upper-casing applies whatever the language.
  bool russian = language == "[ru]", greek = language == "[el]";
  for (char16_t& c : text) {
    c = UpperLatin(c);
    if (russian) c = UpperCyrillic(c);
    if (greek) c = UpperGreek(c);
  }
}

void CollapseBlanks(std::u16string& text) {
  std::u16string out;
  for (char16_t c : text)
    if (!(c == u' ' && !out.empty() && out.back() == u' ')) out += c;
  text = out;
}

int CountWords(const std::string& text) {
  int words = 0;
  bool inWord = false;
  for (char c : text) {
    // Words are runs of non-blank characters, so "MAIN  ST" counts 2. Hyphens do not split here,
    // unlike in CountCodedWords.
    if (c == ' ') inWord = false;
    else if (!inWord) {
      inWord = true;
      ++words;
    }
  }
  if (words > kMaxWordIndex) {
    std::printf("\n Warning: MultiWord Index exceeds (7) in string :%s", text.c_str());
    return kMaxWordIndex;
  }
  return words;
}

int CountCodedWords(const std::string& coded, bool hyphens) {
  // Separators are counted rather than runs, so adjacent or leading blanks each add a word:
  // "0000004100200042" has one blank and gives 2. Empty input gives 1, so callers only call this
  // for a non-empty decoded text.
  size_t pos = Group(coded, 0) == 0 ? 4 : 0;
  int separators = 0;
  for (; pos + 4 <= coded.size(); pos += 4) {
    long v = Group(coded, pos);
    if (v == 0x20 || (hyphens && v == 0x2D)) ++separators;
  }
  int words = separators + 1;
  if (words > kMaxWordIndex) {
    std::fputs("\n Warning: MultiWord Index exceeds (7) in multilanguage string", stdout);
    return kMaxWordIndex;
  }
  return words;
}

std::u16string LocateIndexLine(const std::u16string& address, long column, long row, long element,
                               std::optional<int> side, uint32_t value, int flag, std::optional<uint32_t> second) {
  // Each snprintf appends at n with fixed-width, zero-padded fields: column 12, row 3, element 7,
  // no side, value 45 and flag 2 give ", 000012, 000003, 000007, 0000000045, 2\n".
  char numbers[160];
  int n = std::snprintf(numbers, sizeof numbers, ", %06ld, %06ld, %06ld", column, row, element);
  if (side) n += std::snprintf(numbers + n, sizeof numbers - n, ", %02d", *side);
  n += std::snprintf(numbers + n, sizeof numbers - n, ", %010u, %01d", value, flag);
  if (second) n += std::snprintf(numbers + n, sizeof numbers - n, ", %010u", *second);
  // This "\n" becomes CR LF only when AppendLines writes the line out.
  std::snprintf(numbers + n, sizeof numbers - n, "\n");
  return Padded(address) + Ascii(numbers);
}

std::u16string FirstPassLine(const std::u16string& address, long number) {
  char numbers[40];
  // The number is right-aligned in ten characters, blank-padded rather than zero-padded.
  std::snprintf(numbers, sizeof numbers, ", %10ld\n", number);
  return Padded(address) + Ascii(numbers);
}

void CheckZoneId(uint32_t zone) {
  // The zone must fit in a signed 32-bit value.
  if (zone > 0x7fffffffu) {
    std::fputs("Warning: Zone ID for locate index > 0x7fffffff...\n", stdout);
    FatalExit();
  }
}

// ---------------------------------------------------------------------------
// Index lines of the cells' elements.

namespace {

constexpr uint16_t kPlaceAttributes[] = {651, 652, 682, 683, 684};
constexpr const char16_t* kEmptyRecord = u"    DB RECORD EMPTY";
constexpr const char16_t* kEmptyRecordLower = u"    db record empty";

// One element of a kind's list as the index sees it.
struct IndexedElement {
  uint16_t classCode = 0;
  uint32_t dbIndex = 0;
  long number = 0;  // its place in the list the cartridge holds
  const ElementGraphPart* part = nullptr;
};

std::vector<IndexedElement> ElementsOfKind(const CellRecord& cell, int kind) {
  std::vector<IndexedElement> out;
  auto all = [&out](const auto& list) {
    long n = 0;
    for (const auto& e : list) out.push_back({e.classCode, e.dbIndex, n++, nullptr});
  };
  switch (kind) {
    case kElem2DO: {
      // Skipped lines take no number, so each kept line's number is its position among the kept
      // lines, not in cell.lines.
      long n = 0;
      for (const LineElement& e : cell.lines)
        if (!e.skip) out.push_back({e.classCode, e.dbIndex, n++, nullptr});
      break;
    }
    case kElemMulti1D:
      all(cell.multi1D);
      break;
    case kElemMulti2DC:
      all(cell.multi2DC);
      break;
    case kElemMultiBase2DC:
      all(cell.multiBase2DC);
      break;
    case kElemMultiComplex:
      all(cell.multiComplex);
      break;
    case kElemRoads:
      // Road parts carry their own numbers in the full road list and their part pointer, which
      // AddressText needs for house numbers.
      for (const auto& [part, number] : IndexedRoadParts(cell))
        out.push_back({kRoadPartClass, part->dbIndex, number, part});
      break;
    default:
      std::printf("\nERROR: the location index has no elements of kind %d\n", kind);
      FatalExit();
  }
  return out;
}

// The cell's records by DB index.
std::unordered_map<uint32_t, const ElementRecord*> RecordsByIndex(const CellRecord& cell) {
  std::unordered_map<uint32_t, const ElementRecord*> out;
  // When two records share a DB index, the later one in the chain wins.
  for (const ElementRecord* r = cell.records; r; r = r->next) out[r->dbIndex] = r;
  return out;
}

const ElementRecord* RecordOf(const std::unordered_map<uint32_t, const ElementRecord*>& records,
                              const IndexedElement& e) {
  auto it = records.find(e.dbIndex);
  if (it == records.end()) {
    std::printf("\nERROR: an element of class %u refers to database index %u, which its cell does not hold\n",
                static_cast<unsigned>(e.classCode), static_cast<unsigned>(e.dbIndex));
    FatalExit();
  }
  return it->second;
}

const std::string* TextOf(const ElementRecord& record, uint16_t code) {
  if (!record.address) return nullptr;
  for (size_t i = 0; i < kAddressTextSlots; ++i)
    if (record.address->codes[i] == code) return &record.address->texts[i];
  return nullptr;
}

bool IsHexGroups(const std::string& text, size_t from, size_t to) {
  // The length must be a multiple of four; an empty range counts as hex groups.
  if ((to - from) % 4 != 0) return false;
  for (size_t i = from; i < to; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// One address part: decoded, blanks collapsed, upper-cased by its language;
// words is its word index (0 for an empty part).
std::u16string AddressPart(const std::string& text, int& words) {
  std::u16string out;
  std::string language;
  words = 0;
  // The expected layout is "[ML:00][f][ll]" followed by hex groups up to the next '['. For example
  // "[ML:00][x][RU]00410042" gives language "[ru]" and "AB". If the tags do not match, the text
  // stays empty and words stays 0.
  if (text.rfind("[ML:00]", 0) == 0) {
    // A multi-language text: its first tagged piece "[f][ll]" and its
    // hexadecimal groups.
    const size_t p = 7;
    if (text.size() >= p + 7 && text[p] == '[' && text[p + 2] == ']' && text[p + 3] == '[' && text[p + 6] == ']') {
      language = text.substr(p + 3, 4);
      for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // When no further '[' exists, find returns npos and substr clamps the length to the end of
      // the text.
      const std::string coded = text.substr(p + 7, text.find('[', p + 7) - (p + 7));
      out = HexToUnicode(coded);
      if (!out.empty()) words = CountCodedWords(coded, true);
    }
  } else if (text.size() >= 4 && text.compare(0, 4, "0000") == 0 && IsHexGroups(text, 0, text.size())) {
    out = HexToUnicode(text);
    if (!out.empty()) words = CountCodedWords(text, true);
  } else {
    out = ToWide(text);
    words = CountWords(text);
  }
  CollapseBlanks(out);
  UpperCaseForLanguage(out, language);
  return out;
}

bool HasAddressTexts(const ElementRecord& record) {
  return record.address &&
         std::any_of(record.address->codes.begin(), record.address->codes.end(), [](uint16_t c) { return c != 0; });
}

// Appends 16-bit lines to a file of the run: made empty by the run's first
// write, then appended; "\n" is written as CR LF.
void AppendLines(const std::string& name, bool& made, const std::vector<std::u16string>& lines) {
  if (lines.empty()) return;
  // The made flag chooses between truncating with "wb" and appending with "ab".
  plat::UniqueFile f = plat::OpenFile(name, made ? "ab" : "wb");
  if (!f) {
    std::fprintf(stderr, "\nCan't fopen %s for %s\n", name.c_str(), "writing");
    FatalExit();
  }
  made = true;
  std::string bytes;
  for (const std::u16string& line : lines) {
    for (char16_t c : line) {
      // Each unit is written low byte first; a newline is preceded by 0D 00, so every line ends 0D
      // 00 0A 00.
      if (c == u'\n') {
        bytes += '\r';
        bytes += '\0';
      }
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) {
    std::printf("ERROR: can not write %s\n", name.c_str());
    FatalExit();
  }
}

// The rows in use of the level, with their positions in the table.
std::vector<size_t> RowsOfLevel(int level) {
  std::vector<size_t> out;
  const std::span<const IndexedAttributeRow> rows = IndexedRows();
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].level == level) out.push_back(i);
  return out;
}

std::vector<bool>& Made(std::vector<bool>& flags, size_t row) {
  // The flag vector is grown with false entries so that index row exists, and the same vector is
  // returned.
  if (flags.size() <= row) flags.resize(row + 1, false);
  return flags;
}

}  // namespace

// Either of bits 24 and 25 of the fast database value marks the part one-way.
bool IsOneWay(const ElementGraphPart& part) { return (part.fastDb >> 24 & 3) != 0; }

std::vector<std::pair<const ElementGraphPart*, long>> IndexedRoadParts(const CellRecord& cell) {
  std::vector<std::pair<const ElementGraphPart*, long>> out;
  auto same = [](const ElementGraphPart& a, const ElementGraphPart& b) {
    return a.cell == b.cell && a.startX == b.startX && a.startY == b.startY && a.endX == b.endX && a.endY == b.endY &&
           (a.flags & kPartDirection) == (b.flags & kPartDirection);
  };
  long number = 0;
  const ElementGraphPart* groupFirst = nullptr;
  std::pair<const ElementGraphPart*, long> chosen{nullptr, 0};
  // number counts every part in the list, chosen or not. With a one-way A, an equal two-way A' and
  // a different B, the result is (A', 1) and (B, 2).
  for (const ElementGraphPart* p = cell.roads.first; p; p = p->next, ++number) {
    if (!groupFirst || !same(*groupFirst, *p)) {
      if (chosen.first) out.push_back(chosen);
      groupFirst = p;
      chosen = {p, number};
    } else if (IsOneWay(*chosen.first) && !IsOneWay(*p)) {
      // The group's first two-way part stands for it.
      chosen = {p, number};
    }
  }
  if (chosen.first) out.push_back(chosen);
  return out;
}

std::u16string AddressText(const IndexedAttributeRow& row, const ElementRecord* record, const ElementGraphPart* part,
                           bool lower, int& words) {
  // A missing record or one whose codes are all zero gives the placeholder, counted as one word.
  if (!record || !HasAddressTexts(*record)) {
    words = 1;
    return lower ? kEmptyRecordLower : kEmptyRecord;
  }
  auto text = [&](uint16_t code) {
    const std::string* t = TextOf(*record, code);
    return t ? *t : std::string();
  };
  std::vector<std::string> parts;
  // Class 384 takes its name from attribute 676 whatever the row's attribute is.
  parts.push_back(text(row.classCode == 384 ? 676 : row.attribute));
  if (row.classCode == kRoadPartClass) {
    parts.push_back(part && part->houseNumbers ? part->houseNumbers : "");
    std::string place;
    for (uint16_t code : kPlaceAttributes)
      if (const std::string* t = TextOf(*record, code); t && place.empty()) place = *t;
    parts.push_back(place);
  } else if (row.classCode == 198) {
    parts.push_back(text(677));
  }
  std::u16string address;
  for (size_t i = 0; i < parts.size(); ++i) {
    int partWords = 0;
    std::u16string decoded = AddressPart(parts[i], partWords);
    // Only the first part's word count is reported; house numbers and place add no words.
    if (i == 0)
      words = partWords;
    else
      address += u", ";
    // An empty part is written as one blank to keep the separators, so "MAIN ST" with no house
    // numbers and place "X" gives "MAIN ST,  , X".
    address += decoded.empty() ? u" " : decoded;
  }
  return address;
}

std::vector<std::u16string> AddressFromEachWord(const std::u16string& address, int words) {
  std::vector<std::u16string> out;
  // Zero words, which comes from an empty first part, gives no lines at all.
  if (words < 1) return out;
  // The whole address, then the address from each further word on.
  out.push_back(address);
  auto separator = [](char16_t c) { return c == u' ' || c == u'-'; };
  bool first = true;
  // A word starts at a non-separator that is first or follows a blank or hyphen. The first start
  // is skipped because the whole address is already listed, so "NORTH MAIN ST" with 3 words gives
  // it, "MAIN ST" and "ST".
  for (size_t i = 0; i < address.size() && static_cast<int>(out.size()) < words; ++i) {
    if (separator(address[i]) || (i > 0 && !separator(address[i - 1]))) continue;
    if (first) {
      first = false;
      continue;
    }
    out.push_back(address.substr(i));
  }
  return out;
}

std::string LocateIndexFileName(size_t row) { return "LocateIndex_" + std::to_string(row) + ".txt"; }
std::string LocateWordsFileName(size_t row) { return "LocateWords_" + std::to_string(row) + ".txt"; }

namespace {

// For every row in use of the level: the lines that linesOf makes for each
// element of the cell's list of the kind whose class is the row's (given
// its address text and word index), appended to the row's file; the first
// lines of the run make the file empty.
template <typename LinesOf>
void AppendRowLines(int level, CellRecord& cell, int kind, bool lowerAddress, std::vector<bool>& filesMade,
                    std::string (*fileName)(size_t), LinesOf linesOf) {
  // Without rows at this level, no elements are listed and no file is touched.
  const std::vector<size_t> rows = RowsOfLevel(level);
  if (rows.empty()) return;
  const std::vector<IndexedElement> elements = ElementsOfKind(cell, kind);
  const auto records = RecordsByIndex(cell);
  for (size_t i : rows) {
    const IndexedAttributeRow& row = IndexedRows()[i];
    std::vector<std::u16string> lines;
    for (const IndexedElement& e : elements) {
      // Elements whose class has no row at this level produce no lines.
      if (e.classCode != row.classCode) continue;
      int words = 0;
      const std::u16string address = AddressText(row, RecordOf(records, e), e.part, lowerAddress, words);
      linesOf(e, address, words, lines);
    }
    // The flag is copied in and written back, so each row's file is truncated once per run. An
    // empty batch returns before opening and leaves the flag unchanged.
    bool made = Made(filesMade, i)[i];
    AppendLines(fileName(i), made, lines);
    filesMade[i] = made;
  }
}

}  // namespace

void WriteIndexRecord(int level, CellRecord& cell, int kind) {
  AppendRowLines(level, cell, kind, false, LocateFilesMadeByRun().indexFiles, LocateIndexFileName,
                 [&](const IndexedElement& e, const std::u16string& address, int words,
                     std::vector<std::u16string>& lines) {
                   std::optional<int> side;
                   std::optional<uint32_t> zone;
                   // Only road parts carry a side and a zone; the side comes only with house
                   // numbers, and the zone is the cell's block number after its range check.
                   if (e.part) {
                     if (e.part->houseNumbers) side = e.part->houseNumberFlags;
                     CheckZoneId(cell.blockNumber);
                     zone = cell.blockNumber;
                   }
                   lines.push_back(LocateIndexLine(address, static_cast<long>(cell.column),
                                                   static_cast<long>(cell.row), e.number, side, e.dbIndex, words,
                                                   zone));
                 });
}

void BuildLocateIndex(int level, CellRecord& cell, int kind) {
  // The word files use the lower-case placeholder, and each suffix line carries the element's DB
  // index as its number.
  AppendRowLines(level, cell, kind, true, LocateFilesMadeByRun().wordFiles, LocateWordsFileName,
                 [](const IndexedElement& e, const std::u16string& address, int words,
                    std::vector<std::u16string>& lines) {
                   for (const std::u16string& text : AddressFromEachWord(address, words))
                     lines.push_back(FirstPassLine(text, static_cast<long>(e.dbIndex)));
                 });
}
