/*
 * Loads the chart dictionaries from '|'-separated text catalogues into global tables, and checks
 * string attribute values against them. LoadChartDictionaries reads attributes before objects,
 * because object lines name their attributes by acronym and are resolved against
 * AttributeDictionary. The agency, S-code and country files then come from the attribute file's
 * folder; ChartDictionaryFolder must be set before LoadCountryDictionary builds its path from it.
 * Each loader skips lines that begin with "*", reports malformed lines through ChartError, and
 * requires the reading to stop at the end of the file. RunStringChecker applies one of the
 * numbered string formats, chosen by an attribute's checker field.
 */
#include "chart_catalogues.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "chart_model.h"
#include "chart_services.h"
#include "map/core/read_check.h"
#include "platform/files.h"
#include "platform/paths.h"

// Indexed directly by code; the entry of a code absent from the catalogue stays zeroed.
std::array<AttributeEntry, kDictionarySize> AttributeDictionary;
std::array<ObjectEntry, kDictionarySize> ObjectDictionary;
// The highest object class code read by LoadSourceObjectDictionary.
int MaxObjectClass = 0;
std::vector<std::string> AgencyTable;
std::vector<std::string> SCodeTable;
std::vector<std::string> CountryTable;
std::string ChartDictionaryFolder;

namespace {

// Fields between "|" (or the given separators); runs of separators count as
// one, so empty fields never appear.
std::vector<std::string> SplitFields(const std::string& line, const char* separators) {
  // Example: "A||B|" gives "A" and "B".
  std::vector<std::string> fields;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t end = line.find_first_of(separators, pos);
    if (end == std::string::npos) end = line.size();
    if (end > pos) fields.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return fields;
}

// A leading decimal number as atoi reads it, held within the int range.
int ParseInt(const std::string& text) {
  errno = 0;
  // strtol reads up to the first non-digit: "12ab" gives 12, an empty text gives 0, and values
  // beyond the int range are held at its ends.
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double ParseDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsPrintable(char c) { return std::isprint(static_cast<unsigned char>(c)) != 0; }

bool AllPrintable(const std::string& s) {
  for (char c : s)
    if (!IsPrintable(c)) return false;
  return true;
}

bool InTable(const std::vector<std::string>& table, const std::string& s) {
  for (const auto& e : table)
    if (e == s) return true;
  return false;
}

// Pieces between one separator character, empty pieces kept.
std::vector<std::string> SplitKeep(const std::string& s, char sep) {
  // Example: "a,,b" gives "a", "", "b", and an empty text gives a single empty piece.
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t end = s.find(sep, pos);
    out.push_back(s.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return out;
}

bool CheckAgency(const std::string& s) {
  // Depends on LoadAgencyDictionary having filled AgencyTable; until then no agency passes.
  return !s.empty() && s.size() <= kMaxAgencyCode && InTable(AgencyTable, s);
}
bool CheckCountry(const std::string& s) { return s.size() == 2 && InTable(CountryTable, s); }

bool CheckDate(const std::string& s) {
  // Takes eight digits as year, month and day: "20210101" fails on the year limit, and February
  // gets a 29th day only when IsLeapYear accepts the year.
  if (s.size() != 8) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  int year = ParseInt(s.substr(0, 4)), month = ParseInt(s.substr(4, 2)), day = ParseInt(s.substr(6, 2));
  if (year < 1800 || year > 2020 || month < 1 || month > 12) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int length = kDays[month - 1] + (month == 2 && IsLeapYear(static_cast<int16_t>(year)) ? 1 : 0);
  return day >= 1 && day <= length;
}

// One piece of checker 8, after its "(".
bool CheckBracketPiece(const std::string& p) {
  // Accepts an empty piece, two digits, digits joined by single '+' signs, or an upper-case letter
  // followed by nothing, by one digit or letter, or by letters up to four in all.
  size_t n = p.size();
  if (n == 0) return true;
  if (n == 2 && IsDigit(p[0]) && IsDigit(p[1])) return true;
  if (IsDigit(p[0])) {
    // digits and "+" alternating, beginning and ending with a digit
    for (size_t i = 0; i < n; ++i)
      if (i % 2 == 0 ? !IsDigit(p[i]) : p[i] != '+') return false;
    // An odd length means the text ends on a digit, so "1+" fails and "1+2+3" passes.
    return n % 2 == 1;
  }
  if (!IsUpper(p[0])) return false;
  if (n == 1) return true;
  if (n == 2) return IsDigit(p[1]) || IsUpper(p[1]);
  if (n == 3 || n == 4) {
    for (char c : p)
      if (!IsUpper(c)) return false;
    return true;
  }
  return false;
}

bool CheckDegreeNumber(const std::string& p) {  // "dd.d"
  return p.size() == 4 && IsDigit(p[0]) && IsDigit(p[1]) && p[2] == '.' && IsDigit(p[3]);
}

[[noreturn]] void TooLong(const char* what, const std::string& path) {
  ChartError("%s line too long in %s.\n", what, path.c_str());
}

// Opens a catalogue in text mode; null when it does not open. The file
// closes itself however the loader ends, a failure included.
plat::UniqueFile OpenCatalogue(const std::string& path) { return plat::OpenFile(path, "rt"); }

// A catalogue whose reading stopped must have been read to the end of the
// file, without a failed read.
void RequireCatalogueEnd(FILE* f, const std::string& path) {
  // Tells a read error apart from the end of the file.
  if (!ReadReachedFileEnd(f)) ChartError("Cannot read %s.\n", path.c_str());
}

}  // namespace

const AttributeEntry& AttrDictEntry(uint16_t code) {
  // Only codes 0 to kDictionarySize - 1 can index the table; any other code is reported.
  if (code >= kDictionarySize) ChartError("Attribute code %d out of range.\n", code);
  return AttributeDictionary[code];
}

const ObjectEntry& ObjectDictEntry(uint16_t classCode) {
  if (classCode >= kDictionarySize) ChartError("Object code %d out of range.\n", classCode);
  return ObjectDictionary[classCode];
}

// The result is the index plus 1, so an unknown name gives 1, as "NoUnit" does. "Tons" gives 5,
// the value Disp2Store tests.
uint32_t UnitName(const std::string& name) {
  static const char* const kNames[] = {"NoUnit", "Meters", "Degrees", "Miles", "Tons",
                                       "KiloNewton", "Hertz", "Seconds", "Millimeter"};
  for (uint32_t i = 0; i < 9; ++i)
    if (name == kNames[i]) return i + 1;
  return 1;
}

uint32_t UnitClassName(const std::string& name) {
  static const char* const kNames[] = {"DimLess", "Height", "Depths", "Nautical", "Force",
                                       "Angle", "Frequency", "Time", "SmallLength"};
  for (uint32_t i = 0; i < 9; ++i)
    if (name == kNames[i]) return i + 1;
  return 1;
}

void LoadSourceAttributeDictionary(const std::string& path) {
  // The whole table is zeroed first, so codes missing from the file read as empty entries.
  std::memset(AttributeDictionary.data(), 0, sizeof(AttributeEntry) * AttributeDictionary.size());
  const plat::UniqueFile file = OpenCatalogue(path);
  FILE* const f = file.get();
  if (!f) ChartError("Cannot open attribute file %s.\n", path.c_str());
  char buf[80];
  while (std::fgets(buf, sizeof buf, f)) {
    std::string line = buf;
    // Only a real line end is dropped: a last line without one keeps its last
    // character, and a line that does not fit the buffer is refused instead
    // of being read as two.
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    } else if (!std::feof(f)) {
      // A read that ends without a newline before the end of the file is a read error, checked
      // first, or a line longer than the buffer.
      if (std::ferror(f)) RequireCatalogueEnd(f, path);
      TooLong("Attribute", path);
    }
    if (!line.empty() && line[0] == '*') continue;
    std::vector<std::string> fields = SplitFields(line, "|");
    // The first field is the six-character acronym and the second is the code, which must lie
    // between 1 and 2999.
    if (fields.empty() || fields[0].size() != 6) ChartError("Invalid Attribute Name.\n");
    int code = fields.size() > 1 ? ParseInt(fields[1]) : 0;
    if (code < 1 || code > 2999) ChartError("Invalid Attribute ID. %d in %s\n", code, line.c_str());
    AttributeEntry& e = AttributeDictionary[code];
    // Seven bytes: the six characters and their terminator.
    std::memcpy(e.acronym, fields[0].c_str(), 7);
    static const struct {
      const char* name;
      uint32_t type;
    } kFormats[] = {{"aNotUsed", aNotUsed}, {"aBYTE", aBYTE},   {"aWORD10", aWORD10}, {"aFLOAT", aFLOAT},
                    {"aSTRING", aSTRING},   {"aCMPLX", aCMPLX}, {"aLIST", aLIST},     {"aLONG", aLONG}};
    std::string format = fields.size() > 2 ? fields[2] : "";
    bool known = false;
    for (const auto& k : kFormats) {
      // The format is matched as a substring, and the first name in table order wins, so any field
      // that contains "aLIST" is read as aLIST.
      if (format.find(k.name) != std::string::npos) {
        e.type = k.type;
        known = true;
        break;
      }
    }
    if (!known) ChartError("Unknown Qv40 attribute format specifier %s.\n", format.c_str());
    // The numeric types need min and max in fields 4 and 5; strings need a checker number in field
    // 4.
    switch (e.type) {
      case aBYTE: case aWORD10: case aLONG: case aFLOAT: case aLIST:
        if (fields.size() < 4) ChartError("Min value to attribute (%d) missing.\n", code);
        e.min = ParseDouble(fields[3]);
        if (fields.size() < 5) ChartError("Max value to attribute (%d) missing.\n", code);
        e.max = ParseDouble(fields[4]);
        break;
      case aSTRING:
        if (fields.size() < 4) ChartError("Function value to string attr (%d) missing.\n", code);
        e.checker = static_cast<uint16_t>(ParseInt(fields[3]));
        break;
      default:
        break;
    }
    // aWORD10 and aFLOAT also need a unit class, a store unit and a display unit in fields 6 to 8,
    // and a name that is not in their lists gives 1.
    if (e.type == aWORD10 || e.type == aFLOAT) {
      if (fields.size() < 6) ChartError("UnitClass to attribute(%d) missing.\n", code);
      e.unitClass = UnitClassName(fields[5]);
      if (fields.size() < 7) ChartError("StoreUnit to attribute(%d) missing.\n", code);
      e.storeUnit = UnitName(fields[6]);
      if (fields.size() < 8) ChartError("DispUnit to attribute(%d) missing.\n", code);
      e.dispUnit = UnitName(fields[7]);
    }
  }
  RequireCatalogueEnd(f, path);
}

void LoadSourceObjectDictionary(const std::string& path) {
  std::memset(ObjectDictionary.data(), 0, sizeof(ObjectEntry) * ObjectDictionary.size());
  MaxObjectClass = 0;
  const plat::UniqueFile file = OpenCatalogue(path);
  FILE* const f = file.get();
  if (!f) ChartError("Cannot open object file %s.\n", path.c_str());
  char buf[1000];
  while (ReadLineDropEnd(buf, sizeof buf, f)) {
    std::string line = buf;
    if (!line.empty() && line[0] == '*') continue;
    std::vector<std::string> fields = SplitFields(line, "|");
    if (fields.empty() || fields[0].size() != 6) ChartError("Invalid Object Name.\n");
    // Without a second field the code is -1 and fails the range check. Code 0 is accepted here,
    // unlike in the attribute catalogue.
    int code = fields.size() > 1 ? ParseInt(fields[1]) : -1;
    if (code < 0 || code > 2999) ChartError("Invalid Object ID %d\n", code);
    ObjectEntry& e = ObjectDictionary[code];
    std::memcpy(e.acronym, fields[0].c_str(), 7);
    if (code > MaxObjectClass) MaxObjectClass = code;
    // A line with only an acronym and a code keeps geometry 0 and no attributes.
    if (fields.size() < 3) continue;  // a class without geometry
    // Each letter sets one bit, so "PL" gives 3; any other character is reported.
    for (char c : fields[2]) {
      switch (c) {
        case 'P': e.geometry |= 1; break;
        case 'L': e.geometry |= 2; break;
        case 'A': e.geometry |= 4; break;
        case 'S': e.geometry |= 8; break;
        case 'C': e.geometry |= 16; break;
        default: ChartError("Invalid Object(%d) geometric(%c).\n", code, c);
      }
    }
    if (fields.size() < 4) ChartError("Object(%d) Primitive Missing.\n", code);
    int priority = ParseInt(fields[3]);
    if (priority < 0 || priority > 255) ChartError("Object(%d) Illegal Display Priority.\n", code);
    e.priority = static_cast<uint8_t>(priority);
    if (fields.size() < 5 || fields[4].size() > 36) ChartError("Object(%d) class name is of illegal length.\n", code);
    // Copies the name with its terminator, at most 37 bytes.
    std::memcpy(e.name, fields[4].c_str(), fields[4].size() + 1);
    e.numAttrs = 0;
    for (size_t i = 5; i < fields.size(); ++i) {
      int found = 0;
      // An attribute is found when its field is a substring of an acronym, and the lowest such
      // code wins.
      for (int a = 1; a < kDictionarySize && !found; ++a)
        if (AttributeDictionary[a].acronym[0] && std::strstr(AttributeDictionary[a].acronym, fields[i].c_str()))
          found = a;
      if (!found) ChartError("Unknown attribute(%s) in object(%s).\n", fields[i].c_str(), e.acronym);
      // The allowed list has room for 100 codes behind a byte count.
      if (e.numAttrs >= kMaxObjectAttrs) ChartError("Object(%d) has more than %d attributes.\n", code, kMaxObjectAttrs);
      e.attrs[e.numAttrs++] = static_cast<uint16_t>(found);
    }
  }
  RequireCatalogueEnd(f, path);
}

void LoadAgencyDictionary(const std::string& path) {
  AgencyTable.clear();
  // CountryTable is cleared here and not in LoadCountryDictionary, so country codes must be loaded
  // after this function.
  CountryTable.clear();
  const plat::UniqueFile file = OpenCatalogue(path);
  FILE* const f = file.get();
  if (!f) ChartError("Cannot open %s.\n", path.c_str());
  char buf[400];
  while (ReadLineDropEnd(buf, sizeof buf, f)) {
    std::string line = buf;
    if (!line.empty() && line[0] == '*') continue;
    std::vector<std::string> fields = SplitFields(line, "|");
    if (fields.size() < 3) ChartError("No HoCode in dic entry.\n");
    // The agency code is the second comma item of field 3; it must have at least two characters
    // and at most kMaxAgencyCode, and a duplicate is stored once.
    std::vector<std::string> items = SplitFields(fields[2], ",");
    // The table keeps codes of at most five characters.
    if (items.size() < 2 || items[1].size() < 2 || items[1].size() > kMaxAgencyCode)
      ChartError("Illegal agency code in dic file.\n");
    if (!InTable(AgencyTable, items[1])) AgencyTable.push_back(items[1]);
  }
  RequireCatalogueEnd(f, path);
}

void LoadSCodes(const std::string& path) {
  SCodeTable.clear();
  const plat::UniqueFile file = OpenCatalogue(path);
  FILE* const f = file.get();
  if (!f) ChartError("Cannot open SCodes file %s.\n", path.c_str());
  char buf[80];
  while (ReadLineDropEnd(buf, sizeof buf, f)) {
    // Trailing spaces are trimmed, so a padded code matches checker 17's unpadded text.
    TrimTrailingSpaces(buf);
    // At most 65535 codes are kept, and an empty file is reported once the reading has ended.
    if (SCodeTable.size() >= 65535) ChartError("Too many SCodes in %s\n", path.c_str());
    SCodeTable.push_back(buf);
  }
  RequireCatalogueEnd(f, path);
  if (SCodeTable.empty()) ChartError("No SCodes found in %s\n", path.c_str());
}

void LoadCountryDictionary() {
  std::string path = ChartDictionaryFolder + "\\COUNTRY.DIC";
  const plat::UniqueFile file = OpenCatalogue(path);
  FILE* const f = file.get();
  if (!f) ChartError("Cannot open %s\n", path.c_str());
  char buf[255];
  while (ReadLineDropEnd(buf, sizeof buf, f)) {
    // Each line needs '|' at index 2; its first two characters are the country code.
    if (std::strlen(buf) < 3 || buf[2] != '|') ChartError("Illegal Country Code in %s\n", path.c_str());
    if (CountryTable.size() >= kMaxNation) ChartError("Increase MaxNation\n");
    CountryTable.push_back(std::string(buf, 2));
  }
  RequireCatalogueEnd(f, path);
}

void LoadChartDictionaries(const std::string& attrPath, const std::string& objPath) {
  LoadSourceAttributeDictionary(attrPath);
  LoadSourceObjectDictionary(objPath);
  // The folder ends at the last separator of either kind: the data folder
  // given on the command line uses "/" while the names appended to it use "\".
  size_t sep = plat::LastSeparator(attrPath);
  // A path with no separator gives the current folder ".".
  std::string folder = sep == std::string::npos ? "." : attrPath.substr(0, sep);
  LoadAgencyDictionary(folder + "/hosource.dic");
  LoadSCodes(folder + "/$scode.dic");
  // Set before LoadCountryDictionary, which builds its path from this folder.
  ChartDictionaryFolder = folder;
  LoadCountryDictionary();
}

float Disp2Store(uint16_t code, float value) {
  const AttributeEntry& e = AttrDictEntry(code);
  if (e.dispUnit == e.storeUnit) return value;
  // Display unit 5 is "Tons" in UnitName: 2 tons become 19.6. Any other pair of differing units is
  // reported.
  if (e.dispUnit == 5) return value * 9.8f;  // Tons
  ChartError("Disp2Store Unknown unit conversion.\n");
}

float Store2Disp(uint16_t code, float value) {
  const AttributeEntry& e = AttrDictEntry(code);
  if (e.dispUnit == e.storeUnit) return value;
  if (e.dispUnit == 5) return value / 9.8f;
  ChartError("Store2Disp Unknown unit conversion.\n");
}

bool CheckString(uint16_t code, const char* text) { return RunStringChecker(AttrDictEntry(code).checker, text); }

bool RunStringChecker(uint16_t checker, const char* text) {
  const std::string s = text;
  const size_t n = s.size();
  switch (checker) {
    case 0:
      // Checker 0 accepts any non-empty text when bit 16 of CheckMode is set, and otherwise only
      // printable text.
      return n > 0 && ((CheckMode() & 16) || AllPrintable(s));
    case 1:
      return CheckAgency(s);
    case 2: {
      // Pieces separated by ';' each have two digits and then at most two upper-case letters, as
      // in "12AB;34".
      if (n < 2 || n > 20) return false;
      for (const auto& p : SplitFields(s, ";")) {
        if (p.size() < 2 || p.size() > 4 || !IsDigit(p[0]) || !IsDigit(p[1])) return false;
        for (size_t i = 2; i < p.size(); ++i)
          if (!IsUpper(p[i])) return false;
      }
      return true;
    }
    case 3:
      return CheckDate(s);
    case 4:
      return CheckCountry(s);
    case 5:
      return n > 0 && AllPrintable(s);
    case 6:
      // Example: "1.23-A".
      return n == 6 && IsDigit(s[0]) && s[1] == '.' && IsDigit(s[2]) && IsDigit(s[3]) && s[4] == '-' &&
             IsUpper(s[5]);
    case 7: {
      // Three comma pieces: a loaded country, a loaded agency and one of the words digi, scan or
      // alph.
      if (n < 10 || n > 13) return false;
      auto p = SplitKeep(s, ',');
      return p.size() == 3 && CheckCountry(p[0]) && CheckAgency(p[1]) &&
             (p[2] == "digi" || p[2] == "scan" || p[2] == "alph");
    }
    case 8: {
      if (n < 2 || n > 30) return false;
      // Each piece ends before a ')' and must begin with '(': "(1+2)(AB)" passes, and text after
      // the last ')' must also begin with '('.
      for (const auto& p : SplitFields(s, ")"))
        if (p[0] != '(' || !CheckBracketPiece(p.substr(1))) return false;
      return true;
    }
    case 9: {
      if (n < 4 || n > 51) return false;
      // Example: "12.5+(03.0)" passes, because each '+' piece is "dd.d", either plain or in
      // brackets.
      for (const auto& p : SplitKeep(s, '+')) {
        bool plain = CheckDegreeNumber(p);
        bool bracketed = p.size() == 6 && p[0] == '(' && p[5] == ')' && CheckDegreeNumber(p.substr(1, 4));
        if (!plain && !bracketed) return false;
      }
      return true;
    }
    case 10: {
      if (n < 7 || n > 100) return false;
      auto p = SplitKeep(s, ',');
      // Two or three comma pieces; the optional third has at most five characters.
      if (p.size() < 2 || p.size() > 3) return false;
      return CheckCountry(p[0]) && CheckAgency(p[1]) && (p.size() == 2 || p[2].size() <= 5);
    }
    case 11: {
      if (n != 4) return false;
      for (char c : s)
        if (!IsDigit(c)) return false;
      int year = ParseInt(s);
      return year >= 1800 && year <= 2080;
    }
    case 12:
      // Example: "02.45 W" passes; "02.60 E" fails because its minutes must be below 60.
      return n == 7 && IsDigit(s[0]) && IsDigit(s[1]) && s[2] == '.' && IsDigit(s[3]) && IsDigit(s[4]) &&
             s[5] == ' ' && (s[6] == 'E' || s[6] == 'W') && ParseInt(s.substr(3, 2)) < 60;
    case 13: {
      // Digits and dots come before a blank and E or W, with at least two non-empty dot pieces:
      // "12.5 E" passes, while "125 E" and "12. E" fail.
      if (n < 5 || n > 20 || s[n - 2] != ' ' || (s[n - 1] != 'E' && s[n - 1] != 'W')) return false;
      std::string number = s.substr(0, n - 2);
      for (char c : number)
        if (!IsDigit(c) && c != '.') return false;
      return SplitFields(number, ".").size() >= 2;
    }
    case 14:
      // Example: "U4123".
      return n == 5 && (s[0] == 'U' || s[0] == 'T') && s[1] >= '4' && s[1] <= '6' && s[2] >= '1' &&
             s[2] <= '4' && IsDigit(s[3]) && IsDigit(s[4]);
    case 15: {
      if (n == 0 || !AllPrintable(s)) return false;
      auto p = SplitKeep(s, '|');
      // Exactly six '|' pieces; the first five have at most 12 characters each, and the last has
      // no length limit.
      if (p.size() != 6) return false;
      for (size_t i = 0; i < 5; ++i)
        if (p[i].size() > 12) return false;
      return true;
    }
    case 16:
      // From one to eight characters; a '-' at index 2 is allowed only in an eight-character text.
      return n >= 1 && n <= 8 && (n < 3 || s[2] != '-' || n == 8);
    case 17:
      // Needs the S-code table that LoadSCodes fills.
      return InTable(SCodeTable, s);
    case 18: {
      if (n == 0) return false;
      // The first character decides the rule: the text must then be all digits or all upper-case
      // letters.
      bool digits = IsDigit(s[0]);
      for (char c : s)
        if (digits ? !IsDigit(c) : !IsUpper(c)) return false;
      return true;
    }
    default:
      // A checker number outside 0 to 18 is reported.
      ChartError("Illegal string checker number %d.\n", checker);
  }
}
