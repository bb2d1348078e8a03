/*
 * Builds the data dictionary tables: attribute and object records with their packing fields,
 * multilingual names and list values. LoadAttributeDictionaries and LoadObjectDictionary first
 * read each source's header to size the tables, with ROM records first and local records after
 * them. One creating pass then runs for the first selected language, followed by one translating
 * pass for each further selected language. When the no-multi-complex setting is on, local entries
 * in fixed code ranges are skipped, and the tables are trimmed by the skipped count afterwards.
 * All of this state lives in one file-level DataDictionaryTables, which DataDictionary returns.
 */
#include "data_dictionary.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "chart_catalogues.h"
#include "class_codes.h"
#include "dictionary_files.h"
#include "kr52_dictionaries.h"
#include "languages.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "reverters.h"
#include "small_helpers.h"

// The packing fields store what LookupKeyword returns for these lists, so entries must keep their
// order; a null entry closes each list.
const char* const kValueTypes[] = {"eINT",   "eFLOAT",     "eCSTRING",           "eBITSTREAM", "eASCII6",
                                   "eLIST",  "eBYTE",      "eWORD",              "eLONG",      "eFLPNT",
                                   "eBYTESLIST", "eUNICODE_ML_STRING", "eEXTTYPE", "eBINLIST", nullptr};
const char* const kConversions[] = {"AS_IS", "DIV_10", "DIV_100", "MUL_10", "MUL_100", "MUL_2", "MUL_4", "EXT_RULE",
                                    nullptr};
const char* const kExtensionTypes[] = {"etNONE", nullptr};
const char* const kQuantityNames[] = {"Number",      "Height", "Depths",   "Frequency",  "Force",      "Angle",
                                      "Time",        "Nautical", "SmallLength", "DimLess", "Speed",   "Temperature",
                                      "Mass",        "Distance", "Elevation", "mFrequency", "kFrequency", "sTime",
                                      nullptr};
const char* const kUnitNames[] = {"Number",  "Meters", "Hertz", "KiloNewton", "Tons",    "Degrees", "Seconds",
                                  "Miles",   "Millimeter", "NoUnit", "Knots", "Celsius", "Kilogram", "Feet",
                                  "MHz",     "KHz",     "Minutes", "microsec", nullptr};

namespace {

DataDictionaryTables g_dictionary;
// When set, local attribute entries with codes 300 to 570 and local object entries with codes 300
// to 330 are skipped while reading.
bool g_noMultiComplex = false;

constexpr int kMaxLine = 4999;

// Little-endian stores used by Pack: Put16(p, 0x1234) writes 0x34, then 0x12.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fields of one split line as texts without line ends.
std::vector<UnicodeString> Fields(AsciiFileParser& parser, const UnicodeString& line) {
  std::vector<UnicodeString> out;
  // Each piece is copied with FieldText before ReleasePieces, so the returned texts outlive the
  // split.
  for (const UnicodeString* p = parser.SplitFields(line); p; p = parser.NextToken()) out.push_back(FieldText(*p));
  parser.ReleasePieces();
  return out;
}

std::string Text8(const UnicodeString& s) { return CodePointsTo8Bit(s); }

// Uses atoi, so a field that is not a number reads as 0.
int Decimal(const UnicodeString& s) { return std::atoi(Text8(s).c_str()); }

// The first tab-separated token of a line, without its line end; empty when
// the line has none.
UnicodeString FirstTabToken(AsciiFileParser& parser, const UnicodeString& line) {
  const UnicodeString* t = parser.SplitTabs(line);
  UnicodeString out = t ? FieldText(*t) : UnicodeString(std::string());
  parser.ReleasePieces();
  return out;
}

// The value lines after each record end at a line whose first tab token is exactly ">>>END<<<".
bool IsEnd(const UnicodeString& token) { return Text8(token) == ">>>END<<<"; }

// A quantity or unit field: first the library strings of the group (the
// texts of the language), then the keyword list.
uint8_t QuantityOrUnit(const UnicodeString& field, uint32_t group, const char* const* keywords, uint8_t language) {
  // Library strings of the language are tried first, so a translated quantity or unit name wins;
  // only an unmatched field falls back to the keyword list.
  if (LibraryStrings* list = LibraryStringList(group)) {
    int i = FindMLStringIndex(list->slots, list->lastIndex, field, language);
    if (i >= 0) return static_cast<uint8_t>(i);
  }
  return static_cast<uint8_t>(LookupKeyword(keywords, Text8(field).c_str()));
}

// The name of a record: one trailing separator dropped.
UnicodeString RecordName(const UnicodeString& field) {
  UnicodeString name = field;
  name.DropTrailingSeparator();
  return name;
}

// Fills the packing fields of an attribute from its header fields, the
// acronym at index first.
void SetAttributeFields(DataAttribute& a, const std::vector<UnicodeString>& f, size_t first, uint8_t language) {
  // Layout from first on: acronym, value type, extension type, value bits, conversion, count bits,
  // offset, quantity, unit and second unit. The name follows at first + 10, which is field 10 in
  // the ROM layout and field 12 in the local one.
  a.valueType = static_cast<uint8_t>(LookupKeyword(kValueTypes, Text8(f[first + 1]).c_str()));
  a.extensionType = static_cast<uint8_t>(LookupKeyword(kExtensionTypes, Text8(f[first + 2]).c_str()));
  int valueBits = Decimal(f[first + 3]);
  a.conversion = static_cast<uint8_t>(LookupKeyword(kConversions, Text8(f[first + 4]).c_str()));
  int countBits = Decimal(f[first + 5]);
  // In Pack, count bits must fit the high nibble of byte 2 and value bits the five high bits of
  // byte 3; values outside these ranges end the run.
  if (valueBits < 0 || valueBits > 32 || countBits < 0 || countBits > 15)
    FatalError(FormatText("Attribute %s: ValueBits %d or CountBits %d out of range", Text8(f[first]).c_str(),
                          valueBits, countBits));
  a.valueBits = static_cast<uint8_t>(valueBits & 31);  // 32 is stored as 0
  a.countBits = static_cast<uint8_t>(countBits);
  // Read with strtol in base 10, so the offset may be negative; a field that is not a number gives
  // 0.
  a.offset = static_cast<int32_t>(std::strtol(Text8(f[first + 6]).c_str(), nullptr, 10));
  a.quantity = QuantityOrUnit(f[first + 7], 1, kQuantityNames, language);
  a.unit = QuantityOrUnit(f[first + 8], 0, kUnitNames, language);
  a.secondUnit = QuantityOrUnit(f[first + 9], 0, kUnitNames, language);
}

// An attribute header with fewer fields than its layout needs.
[[noreturn]] void InvalidAttribute(const std::string& file, const UnicodeString& line) {
  FatalError(FormatText("Invalid attribute line in %s: %s", file.c_str(), Text8(FieldText(line)).c_str()));
}

// With create, each call appends a new value and counts it. Without create, the text is added as
// one more language to the value at position translated; lines beyond the existing values are
// ignored, and the position advances either way.
void AddValue(AttributeText& t, const UnicodeString& text, uint8_t language, bool create, size_t& translated) {
  if (create) {
    AttributeValue v;
    v.text.Add(text, language);
    t.values.push_back(std::move(v));
    ++t.valueCount;
    return;
  }
  // The k-th value line of a further language translates the k-th value.
  if (translated < t.values.size()) t.values[translated].text.Add(text, language);
  ++translated;
}

// The list values of a "___kph" attribute from "Kph.txt" in the working folder.
void AddSpeedValues(AttributeText& t, uint8_t language) {
  // Opened in the working folder. A missing table only prints a warning, and the attribute gets no
  // speed values.
  plat::UniqueFile f = plat::OpenFile("Kph.txt", "r");
  if (!f) {
    std::printf("\n\nWarning : Kph table missing!!!!!!!!!!!!!!!!!!!!!.\n\n");
    return;
  }
  long speed;
  size_t none = 0;
  int read;
  // Each number read becomes one list value: 0 is skipped and anything over 255 becomes 250. For
  // example, the numbers 0 30 300 give the values "30" and "250".
  while ((read = std::fscanf(f.get(), "%ld", &speed)) == 1) {
    if (speed == 0) continue;
    if (speed > 255) {
      std::printf("Speed limit over 255. It will be set to 250.\n");
      speed = 250;
    }
    std::string text = std::to_string(speed);
    AddValue(t, UnicodeString(text), language, true, none);
  }
  // The end check runs only when fscanf reports end of file or a read failure; a token that is not
  // a number stops the loop without it.
  if (read == EOF) RequireFileEnd(f.get(), "Kph.txt");
}

// Reads the ROM records of an open attribute file.
void ReadRomAttributes(DictionaryFile& file, const std::string& name) {
  DataDictionaryTables& d = g_dictionary;
  int highestQuantity = -1;
  UnicodeString line;
  // ROM records fill positions 0 to romAttributes - 1; if the file ends early, the remaining
  // records keep their defaults.
  for (size_t i = 0; i < d.romAttributes; ++i) {
    if (file.reader->ReadLine(line, kMaxLine) == 0) break;
    std::vector<UnicodeString> f = Fields(file.parser, line);
    // A ROM header needs 11 fields: the acronym and nine packing fields at 0 to 9, then the name
    // at 10.
    if (f.size() < 11) InvalidAttribute(name, line);
    DataAttribute& a = d.attributes[i];
    AttributeText& t = d.attributeTexts[i];
    a.code = t.code = FindAttrCode(Text8(f[0]));
    SetAttributeFields(a, f, 0, 0);
    // Tracks the highest quantity seen; romQuantityCount becomes one past it, or 0 when no record
    // was read, since the maximum stays at -1.
    highestQuantity = std::max(highestQuantity, static_cast<int>(a.quantity));
    t.name.Add(RecordName(f[10]), 0);
    size_t none = 0;
    while (file.reader->ReadLine(line, kMaxLine) != 0) {
      UnicodeString token = FirstTabToken(file.parser, line);
      if (IsEnd(token)) break;
      AddValue(t, token, 0, true, none);
    }
    a.valueCount = t.valueCount;
  }
  d.romQuantityCount = static_cast<uint16_t>(highestQuantity + 1);
}

// Reads the LOCAL records of an open language attribute file. The first
// pass (create) fills the records' fields and counts their quantities; the
// list values (and the speed list) are created only by the language of index
// 0, and every other language's value lines translate the values in order.
// Returns the number of entries skipped by the no-multi-complex setting.
uint16_t ReadLocalAttributes(DictionaryFile& file, const std::string& name, uint8_t language, bool create) {
  DataDictionaryTables& d = g_dictionary;
  // Local records follow the ROM ones. position advances only for kept entries, so skipped entries
  // leave the last slots untouched.
  size_t position = d.romAttributes;
  size_t end = static_cast<size_t>(d.romAttributes) + d.localAttributes;
  uint16_t skipped = 0;
  UnicodeString line;
  for (size_t entry = 0; entry < d.localAttributes && position < end; ++entry) {
    if (file.reader->ReadLine(line, kMaxLine) == 0) break;  // fewer entries than the header says
    std::vector<UnicodeString> f = Fields(file.parser, line);
    // The local layout has two fields before the acronym at index 2, so 13 fields put the name at
    // 12.
    if (f.size() < 13) InvalidAttribute(name, line);
    uint16_t code = FindAttrCode(Text8(f[2]));
    // The 65535 that FindAttrCode gives for an unknown acronym lies outside the range, so such
    // entries are kept. A skipped entry's value lines are read through the end marker, so the next
    // read starts on a header line.
    bool skip = g_noMultiComplex && code >= 300 && code <= 570;
    if (skip) {
      ++skipped;
      while (file.reader->ReadLine(line, kMaxLine) != 0)
        if (IsEnd(FirstTabToken(file.parser, line))) break;
      continue;
    }
    DataAttribute& a = d.attributes[position];
    AttributeText& t = d.attributeTexts[position];
    ++position;
    if (create) {
      a.code = t.code = code;
      SetAttributeFields(a, f, 2, language);
      // Counts records per quantity, with quantity 255 counted in slot 254.
      ++d.localQuantityUsage[a.quantity < 255 ? a.quantity : 254];
    }
    t.name.Add(RecordName(f[12]), language);
    // Values are created only for language index 0, not whenever create is set; a creating pass in
    // any other language names its records but adds no list values.
    const bool createValues = language == 0;
    // Speed values are added before the file's own value lines, only for acronyms that begin with
    // "___kph".
    if (createValues && Text8(f[2]).rfind("___kph", 0) == 0) AddSpeedValues(t, language);
    size_t translated = 0;
    while (file.reader->ReadLine(line, kMaxLine) != 0) {
      UnicodeString value = line;
      // A value line with the language prefix ("EN|0|") loses it.
      std::vector<uint32_t> codes(line.Elements().begin(), line.Elements().end());
      // cut is set at the second bar only, so "EN|0|Red|x" yields "Red|x"; a line with fewer than
      // two bars is used whole.
      size_t bars = 0, cut = 0;
      for (size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == '|' && ++bars == 2) cut = i + 1;
      if (bars >= 2) value = UnicodeString(codes.data() + cut, codes.size() - cut);
      UnicodeString token = FirstTabToken(file.parser, value);
      if (IsEnd(token)) break;
      AddValue(t, token, language, createValues, translated);
    }
    // Copied after every pass; translating passes add no values, so the count stays as the first
    // pass left it.
    a.valueCount = t.valueCount;
  }
  return skipped;
}

// The bit-pointer kind of an object line: "TRUE" 1, a word 0, a number n
// n + 1.
uint8_t BitPointerKind(const std::string& text) {
  int kind = BitPointerKindOf(text);
  if (kind < 0) FatalError(FormatText("Bit pointer kind out of range: %s", text.c_str()));
  return static_cast<uint8_t>(kind);
}

// One object line, the acronym at index first: the record's fields, its
// name for the language and its attribute list.
void SetObject(DataObject& o, ObjectText& t, const std::vector<UnicodeString>& f, size_t first, uint8_t language,
               bool create, const std::string& file) {
  // An object line needs at least the acronym, the kind and one more field.
  if (f.size() < first + 3) FatalError(FormatText("Invalid object line in %s: %s", file.c_str(), Text8(f[first]).c_str()));
  uint8_t kind = BitPointerKind(Text8(f[first + 1]));
  size_t nameField = first + 2;
  uint16_t value = 0;
  // Kinds above 1 take the next field as the bit-pointer value and shift the name one field right.
  // For example, acronym, "3", "7", name gives kind 4, value 7 and the name at first + 3.
  if (kind > 1) {
    value = static_cast<uint16_t>(Decimal(f[first + 2]));
    ++nameField;
  }
  if (f.size() <= nameField) FatalError(FormatText("Invalid object line in %s: %s", file.c_str(), Text8(f[first]).c_str()));
  if (create) {
    // Only the creating pass sets the class code and bit pointer; translating passes only add the
    // name in their language.
    o.classCode = t.classCode = FindObjectClassCode(Text8(f[first]));
    o.bitPointerKind = kind;
    o.bitPointerValue = value;
  }
  t.name.Add(RecordName(f[nameField]), language);
  // Each pass rebuilds the attribute list.
  t.attributes.clear();
  // Fields after the name are attribute acronyms. Empty ones are skipped, and unknown ones are
  // stored as 65535 by FindAttrCode.
  for (size_t i = nameField + 1; i < f.size(); ++i) {
    if (Text8(f[i]).empty()) continue;
    // The count is stored in a uint8_t, so a 256th attribute ends the run.
    if (t.attributes.size() >= 255)
      FatalError(FormatText("Object %s has more than 255 attributes", Text8(f[first]).c_str()));
    t.attributes.push_back(FindAttrCode(Text8(f[i])));
  }
  t.attributeCount = o.attributeCount = static_cast<uint8_t>(t.attributes.size());
}

uint16_t ReadLocalObjects(DictionaryFile& file, const std::string& name, uint8_t language, bool create) {
  DataDictionaryTables& d = g_dictionary;
  size_t position = d.romObjects;
  size_t end = static_cast<size_t>(d.romObjects) + d.localObjects;
  uint16_t skipped = 0;
  UnicodeString line;
  for (size_t entry = 0; entry < d.localObjects && position < end; ++entry) {
    if (file.reader->ReadLine(line, kMaxLine) == 0) break;
    std::vector<UnicodeString> f = Fields(file.parser, line);
    // Only three fields are required here; SetObject checks the kind and the name.
    if (f.size() < 3) FatalError(FormatText("Invalid object line in %s: %s", name.c_str(), Text8(FieldText(line)).c_str()));
    uint16_t code = FindObjectClassCode(Text8(f[2]));
    // Object entries have no value block, so a skipped entry needs no further reading.
    if (g_noMultiComplex && code >= 300 && code <= 330) {
      ++skipped;
      continue;
    }
    SetObject(d.objects[position], d.objectTexts[position], f, 2, language, create, name);
    ++position;
  }
  return skipped;
}

[[noreturn]] void RealObjectsMissing(const std::string& path) {
  FatalError("Can not open RealObj file " + plat::CurrentFolder() + "/" + path);
}

// Opens "RealKR52Obj.<code>.dic" of the working folder.
DictionaryFile OpenRealObjects(const std::string& path) {
  DictionaryFile file;
  // The reader is chosen by the file's detected encoding; a null reader is treated as a missing
  // file.
  file.reader = CreateReader(FileEncoding(path));
  if (!file.reader) RealObjectsMissing(path);
  file.reader->EndRunOnFailedRead();
  std::printf("%s\n", file.reader->GetName());
  if (!file.reader->Open(path)) FatalError("Can not open Realkr52obj.dic file");
  return file;
}

}  // namespace

// Packs the record in little-endian order: code at 0; value type (low nibble) and count bits (high
// nibble) at 2; conversion (low three bits) and value bits above them at 3; extension type at 4;
// offset at 5; quantity, unit and second unit at 9 to 11; name offset at 12; value count at 16;
// first value offset at 18. Any later bytes stay zero.
std::array<uint8_t, DataAttribute::kSize> DataAttribute::Pack() const {
  std::array<uint8_t, kSize> r{};
  Put16(&r[0], code);
  r[2] = static_cast<uint8_t>((valueType & 0x0F) | (countBits << 4));
  r[3] = static_cast<uint8_t>((conversion & 0x07) | (valueBits << 3));
  r[4] = extensionType;
  Put32(&r[5], static_cast<uint32_t>(offset));
  r[9] = quantity;
  r[10] = unit;
  r[11] = secondUnit;
  Put32(&r[12], nameOffset);
  Put16(&r[16], valueCount);
  Put32(&r[18], firstValueOffset);
  return r;
}

DataDictionaryTables& DataDictionary() { return g_dictionary; }
// Resets every table and count to its default.
void ClearDataDictionary() { g_dictionary = DataDictionaryTables(); }
void SetNoMultiComplex(bool on) { g_noMultiComplex = on; }
bool NoMultiComplex() { return g_noMultiComplex; }

void LoadAttributeDictionaries(const std::string& folder) {
  DataDictionaryTables& d = g_dictionary;
  DicReverter filter;
  const char* romFailure = "Can not open kr52attr.rom file";
  // The ROM file is filtered by product into B.tmp, and only the filtered copy is read.
  filter.FilterDictionaryByProduct(FormatText("%s\\kr52attr.rom", folder.c_str()), "B.tmp", kProductionKeyword,
                                   ProductFilter::Attributes, romFailure);
  DictionaryFile rom = OpenDictionaryFile("B.tmp", romFailure);
  UnicodeString header;
  rom.reader->ReadLine(header, kMaxLine);
  // The header gives the record count; a negative count reads as 0.
  d.romAttributes = static_cast<uint16_t>(std::max(0, rom.parser.GetNumOfAttributes(header)));

  const std::vector<Language>& languages = Languages();
  size_t pos = FirstSelectedLanguage();
  const Language& first = languages[pos];
  const char* localFailure = "Can not open kr52attr.dic file";
  // The local path is <folder>\<code>\kr52attr.<code>.dic, built with backslash separators.
  std::string source = FormatText("%s\\%s\\kr52attr.%s.dic", folder.c_str(), first.code.c_str(), first.code.c_str());
  filter.FilterDictionaryByProduct(source, "C.tmp", kProductionKeyword, ProductFilter::Attributes, localFailure);
  DictionaryFile local = OpenDictionaryFile("C.tmp", localFailure);
  std::printf("Reading %s\n", source.c_str());
  local.reader->ReadLine(header, kMaxLine);
  d.localAttributes = static_cast<uint16_t>(std::max(0, local.parser.GetNumOfAttributes(header)));

  size_t total = static_cast<size_t>(d.romAttributes) + d.localAttributes;
  // Sized from both headers' counts before any record is read, so the readers can index straight
  // into the tables.
  d.attributes.assign(total, DataAttribute());
  d.attributeTexts.clear();
  d.attributeTexts.resize(total);

  ReadRomAttributes(rom, "kr52attr.rom");
  rom.reader->Close();
  uint16_t skipped = ReadLocalAttributes(local, source, first.index, true);
  local.reader->Close();
  // Each further selected language gets a translating pass over its own filtered copy, and each
  // pass overwrites H.tmp.
  for (pos = NextSelectedLanguage(pos); pos < languages.size(); pos = NextSelectedLanguage(pos)) {
    const Language& l = languages[pos];
    std::string path = FormatText("%s\\%s\\kr52attr.%s.dic", folder.c_str(), l.code.c_str(), l.code.c_str());
    filter.FilterDictionaryByProduct(path, "H.tmp", kProductionKeyword, ProductFilter::Attributes, localFailure);
    DictionaryFile more = OpenDictionaryFile("H.tmp", localFailure);
    more.reader->ReadLine(header, kMaxLine);
    skipped = ReadLocalAttributes(more, path, l.index, false);
    more.reader->Close();
  }
  // Skipped entries leave their records empty at the end of the table.
  d.localAttributes = static_cast<uint16_t>(d.localAttributes - skipped);
  // The count drops by the last pass's skipped number. For example, 40 local entries with 3
  // skipped leave 37, and the last 3 slots, which no pass wrote, are cut off.
  d.attributes.resize(static_cast<size_t>(d.romAttributes) + d.localAttributes);
  d.attributeTexts.resize(d.attributes.size());
  // The temporary copies are removed only after every pass is done.
  plat::RemoveFile("B.tmp");
  plat::RemoveFile("C.tmp");
  plat::RemoveFile("H.tmp");
}

void LoadObjectDictionary(const std::string& folder) {
  DataDictionaryTables& d = g_dictionary;
  const char* romFailure = "Can not open kr52obj.rom file";
  DicReverter().FilterDictionaryByProduct(FormatText("%s\\kr52obj.rom", folder.c_str()), "D.tmp", kProductionKeyword,
                                          ProductFilter::Objects, romFailure);
  DictionaryFile rom = OpenDictionaryFile("D.tmp", romFailure);
  std::printf("Reading KR52OBJ.ROM\n");
  UnicodeString header;
  rom.reader->ReadLine(header, kMaxLine);
  d.romObjects = static_cast<uint16_t>(std::max(0, rom.parser.GetNumOfObjects(header)));

  const std::vector<Language>& languages = Languages();
  size_t pos = FirstSelectedLanguage();
  // Local object files are not product-filtered; they are read directly from the working folder.
  std::string localPath = RealObjectsFile(languages[pos].code);
  DictionaryFile local = OpenRealObjects(localPath);
  std::printf("Reading %s\n", localPath.c_str());
  local.reader->ReadLine(header, kMaxLine);
  d.localObjects = static_cast<uint16_t>(std::max(0, local.parser.GetNumOfObjects(header)));

  size_t total = static_cast<size_t>(d.romObjects) + d.localObjects;
  d.objects.assign(total, DataObject());
  d.objectTexts.clear();
  d.objectTexts.resize(total);

  UnicodeString line;
  for (size_t i = 0; i < d.romObjects; ++i) {
    if (rom.reader->ReadLine(line, kMaxLine) == 0) break;
    std::vector<UnicodeString> f = Fields(rom.parser, line);
    if (f.empty()) FatalError("Invalid object line in kr52obj.rom");
    // ROM object lines have the acronym at field 0 and are all read as language 0.
    SetObject(d.objects[i], d.objectTexts[i], f, 0, 0, true, "kr52obj.rom");
  }
  rom.reader->Close();
  uint16_t skipped = ReadLocalObjects(local, localPath, languages[pos].index, true);
  local.reader->Close();
  for (pos = NextSelectedLanguage(pos); pos < languages.size(); pos = NextSelectedLanguage(pos)) {
    std::string path = RealObjectsFile(languages[pos].code);
    // A further language's object file must exist; a FileEncoding result below 0 is treated as
    // absent.
    if (FileEncoding(path) < 0) FatalError("Can not open Realkr52obj.dic file");
    DictionaryFile more = OpenRealObjects(path);
    more.reader->ReadLine(header, kMaxLine);
    skipped = ReadLocalObjects(more, path, languages[pos].index, false);
    more.reader->Close();
  }
  // Trimmed the same way as the attribute tables, by the last pass's skipped count.
  d.localObjects = static_cast<uint16_t>(d.localObjects - skipped);
  d.objects.resize(static_cast<size_t>(d.romObjects) + d.localObjects);
  d.objectTexts.resize(d.objects.size());
  plat::RemoveFile("D.tmp");
}

std::string RealObjectsFile(const std::string& code) { return FormatText("RealKR52Obj.%s.dic", code.c_str()); }

// Checks each selected language's object file in turn and ends the run on the first one missing.
void RequireRealObjectsFiles() {
  const std::vector<Language>& languages = Languages();
  for (size_t pos = FirstSelectedLanguage(); pos < languages.size(); pos = NextSelectedLanguage(pos)) {
    const std::string path = RealObjectsFile(languages[pos].code);
    if (FileEncoding(path) < 0) RealObjectsMissing(path);
  }
}

int BitPointerKindOf(const std::string& text) {
  if (text == "TRUE") return 1;
  // Any text starting with a letter is kind 0, so "TRUE2" is 0; only an exact "TRUE" gives 1.
  if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) return 0;
  // atoi's own range: a longer run of digits is out of range too.
  long n = std::strtol(text.c_str(), nullptr, 10);
  // Numbers 0 to 254 give kinds 1 to 255, so "0" and an empty text both give 1, the same as
  // "TRUE". Anything else gives -1, which BitPointerKind treats as fatal.
  if (n < 0 || n > 254) return -1;
  return static_cast<int>(n + 1);
}

// Consulted only after the main attribute dictionary has no match.
uint16_t FindExtraAttrCode(const std::string& acronym) {
  static const struct {
    const char* acronym;
    uint16_t code;
  } extra[] = {{"MARKER", 182}, {"XOFFST", 183}, {"YOFFST", 184}, {"FONTSX", 185}, {"FONTSY", 186},
               {"TEXTTY", 188}, {"PRCLNO", 191}, {"BLDGNO", 192}, {"CATARW", 193}, {"CATCRS", 194}};
  for (const auto& e : extra)
    if (acronym == e.acronym) return e.code;
  return 65535;
}

uint16_t FindAttrCode(const std::string& acronym) {
  for (int code = 0; code < kDictionarySize; ++code) {
    const AttributeEntry& e = AttributeDictionary[static_cast<size_t>(code)];
    if (e.acronym[0] != '\0' && plat::EqualNoCase(e.acronym, acronym)) return static_cast<uint16_t>(code);
  }
  return FindExtraAttrCode(acronym);
}

// Any other character counts as 0 without stopping the scan, so "1G" reads as 0x10, which is 16.
int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// skipPrefix drops the first two characters, whatever they are. Digits beyond eight wrap the
// 32-bit value and keep only its low bits; for example, "0x1F" gives 31.
uint32_t HexToLong(const std::string& text, bool skipPrefix) {
  size_t start = skipPrefix ? std::min<size_t>(2, text.size()) : 0;
  uint32_t value = 0;
  for (size_t i = start; i < text.size(); ++i) value = value * 16 + static_cast<uint32_t>(HexDigitValue(text[i]));
  return value;
}
