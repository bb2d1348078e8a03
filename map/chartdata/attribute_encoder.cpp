/*
 * Packs one attribute value of a chart object into a bit buffer. GetAttributeEncoding and
 * IsMLStringAttribute look up the data-dictionary record of the code through FindRecord, which
 * searches LOCAL records and, when asked, ROM records. EncodeObjectAttributes joins that packing
 * with the chart-model type from AttrDictEntry and passes both to EncodeAttributeValue.
 * EncodeAttributeValue scales and packs numbers, and sends texts to Huffman compression, to a
 * multi-language string, to a text description or to the fixed layouts of a few codes. The TXTDSC
 * folder is the only file-level state, and it is read when code 648 names a file.
 */
#include "attribute_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "chart_catalogues.h"
#include "chart_model.h"
#include "data_dictionary.h"
#include "dictionary_files.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "languages.h"
#include "ml_string.h"
#include "platform/exit.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "text_description.h"
#include "unicode_string.h"
#include "upper.h"

namespace {

// Tried for a TXTDSC file name only when the name is not itself an existing file.
std::string textDescriptionFolder = ".\\";

// NaN gives 0, and values beyond the int32 range are held at its ends, so the cast never sees an
// out-of-range double: 3e9 gives 2147483647 and -2.7 gives -2.
int32_t Saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);  // toward zero
}

// A stored width of 0 means all 32 bits.
uint32_t Width(const AttributeEncoding& e) { return e.valueBits == 0 ? 32 : e.valueBits; }

// A number scaled by the packing, aligned and inserted in ValueBits bits.
uint32_t PackScaled(double value, const AttributeEncoding& e, uint8_t* buffer, uint32_t position) {
  // Example: DIV_10 with offset 0 and value 1.26 gives 1.26 * 10 + 0.5 = 13.1, which is stored as
  // 13.
  int32_t scaled = ScaleValue(e.conversion, value, e.offset);
  return PackNumber(static_cast<uint32_t>(scaled), buffer, position, static_cast<int32_t>(Width(e)));
}

// The first ValueBits bits of a 32-bit number's little-endian bytes, not
// aligned: the list values of code 196.
uint32_t InsertUnaligned(int32_t value, const AttributeEncoding& e, uint8_t* buffer, uint32_t position) {
  const uint32_t u = static_cast<uint32_t>(value);
  // Building the bytes by shifts gives the same low-byte-first layout on any host, so the inserted
  // bits begin with the low byte.
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                            static_cast<uint8_t>(u >> 24)};
  BitInsert(bytes, buffer, position, static_cast<int32_t>(Width(e)));
  // Returns exactly the width, so a caller's position advances by Width bits for each list value.
  return Width(e);
}

[[noreturn]] void UnregularEnd(const char* message) {
  std::printf("%s", message);
  std::printf("Execution unregular end");
  // Leaves through plat::Exit with -1 after printing the message and the end notice.
  plat::Exit(-1);
}

// The content of a TXTDSC text file.
std::string ReadTextDescriptionFile(const std::string& name) {
  // A name that exists as given is used unchanged; any other name is looked up inside
  // textDescriptionFolder.
  std::string path = plat::FileExists(name) ? name : plat::JoinPath(textDescriptionFolder, name);
  plat::UniqueFile file = plat::OpenFile(path, "r");
  if (!file) UnregularEnd("Unable to open the file name specified in TXTDSC attrib\n");
  std::string content;
  char piece[255];
  size_t n;
  // Reads in chunks of 255 bytes and stops the run as soon as the content reaches 65535 bytes, so
  // a file of exactly 65535 bytes is refused too.
  while ((n = std::fread(piece, 1, sizeof piece, file.get())) > 0) {
    content.append(piece, n);
    if (content.size() >= 65535) UnregularEnd("File contents too long");
  }
  // A read that stopped on an error instead of at the end of the file is not taken as the whole
  // content.
  RequireFileEnd(file.get(), path);
  return content;
}

// Tagged pieces "[f][ll]hhhh..." from position on, each added for its
// language when the language is in the list.
void AddTaggedPieces(MLString& string, const std::string& text, size_t position) {
  while (position < text.size()) {
    bool flag = false, ascii = false;
    std::string language, utf8;
    // A negative return stops the loop, so pieces after an entry that does not parse are not
    // added.
    long next = ParseCodeEntry(text, position, flag, language, utf8, ascii);
    if (next < 0) break;
    position = static_cast<size_t>(next);
    // The tag "XX" is treated as English.
    if (language == "XX") language = "EN";
    uint16_t index = FindLanguageIndex("[" + language + "]");
    // An unknown language drops only that piece; parsing goes on from the position after it.
    if (index == kNoLanguage) continue;
    string.AddUtf8(utf8, static_cast<uint8_t>(index), flag ? 1 : 0);
  }
}

}  // namespace

int32_t ScaleValue(uint8_t conversion, double value, int32_t offset) {
  // Example: DIV_100 with value 12.345 and offset 2 gives d = 10.345, then 10.345 * 100 + 0.5 =
  // 1035.0, stored as 1035. For a negative d the + 0.5 moves the result toward zero: DIV_10 of
  // -1.26 gives -12.1, stored as -12.
  const double d = value - static_cast<double>(offset);
  double k;
  switch (conversion) {
    case DIV_10: k = 10; break;
    case DIV_100: k = 100; break;
    case MUL_10: k = 0.1; break;
    case MUL_100: k = 0.01; break;
    case MUL_2: k = 0.5; break;
    case MUL_4: k = 0.25; break;
    default: return Saturate(d);  // AS_IS, EXT_RULE
  }
  return Saturate(d * k + 0.5);
}

uint32_t CharacterSpecification(const uint8_t* t) {
  // a is 0 only for a leading 'U', w is 0 only when t1 is '4' or '5', and t2 selects i and j.
  uint32_t a = t[0] == 'U' ? 0 : 1;
  uint32_t w = (t[1] == '4' || t[1] == '5') ? 0 : 1;
  uint32_t i = 0, j = 0;
  switch (t[2]) {
    case '2': j = 1; break;
    case '3': i = 1; break;
    case '4': i = 1, j = 1; break;
    default: break;
  }
  const uint8_t f = t[5];
  uint32_t h = 0;
  // h stays 0 unless bit 7 of t5 is set; it is then 1 when t6 and t7 are 0,0 or 12,0, and 2
  // otherwise.
  if (f & 0x80) h = ((t[6] == 0 && t[7] == 0) || (t[6] == 12 && t[7] == 0)) ? 1 : 2;
  // The decimal number at t3, read within the nine bytes.
  uint32_t size = 0;
  // Digits are read from t3 up to t8 and stop at the first non-digit, so "14" followed by any
  // other byte gives 14. t5 is both a possible digit and the flag byte.
  for (int k = 3; k < 9 && t[k] >= '0' && t[k] <= '9'; ++k) size = size * 10 + (t[k] - '0');
  size &= 0xFF;
  // When t8 is 2, the low three bits of t5 replace size, a and w. For example, f & 7 = 3 gives
  // size 28 with a = 1 and w = 1, and bit 4 of f then raises 28 to 42.
  if (t[8] == 2) {
    static const uint32_t sizes[8] = {12, 18, 11, 28, 18, 18, 16, 13};
    size = sizes[f & 7];
    switch (f & 7) {
      case 0:
      case 1: a = 0, w = 1; break;
      case 2: a = 0; break;
      default: a = 1, w = 1; break;
    }
    if ((f & 7) == 4) i = 1;
    if (f & 0x10) size = size * 3 / 2;
  } else if (t[8] == 3) {
    a = 0, w = 0, i = 0;
    size = (f & 0x10) ? 18 : 12;
  }
  // s becomes the index of the largest class not above size: size 19 gives index 8 (class 18), and
  // any size below 10 leaves s at 0.
  static const uint32_t classes[] = {10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 1000};
  uint32_t s = 0;
  for (uint32_t k = 0; k < std::size(classes); ++k)
    if (classes[k] <= size) s = k;
  // The field holds 4 bits: the class of 1000 and more shares the top one.
  if (s > 15) s = 15;
  // Example: h = 2, s = 8, i = 1, j = 0, w = 1 and a = 0 give 1024 + 256 + 16 + 2 = 1298.
  return h << 9 | s << 5 | i << 4 | j << 2 | w << 1 | a;
}

uint32_t WritePresenceBits(std::span<const uint16_t> classAttributes, uint8_t* buffer,
                           std::span<const uint16_t> presentCodes) {
  uint32_t position = 0;
  for (uint16_t code : classAttributes) {
    bool present = false;
    for (uint16_t p : presentCodes) present = present || p == code;
    position += PackNumber(present ? 1 : 0, buffer, position, 1);
  }
  // Returns the number of list entries, one bit each, whatever PackNumber reports; a code that
  // appears twice in the list gets two bits.
  return static_cast<uint32_t>(classAttributes.size());
}

namespace {

// The LOCAL record of a code in a table of ROM records followed by LOCAL
// records, else (when romToo) its ROM record; nullptr when absent.
template <class Record, class Key>
const Record* FindRecord(const std::vector<Record>& table, uint16_t rom, uint16_t local, Key key, bool romToo) {
  // The LOCAL records occupy indices rom to rom + local - 1, and the end is clamped to the table's
  // size.
  const size_t end = std::min<size_t>(table.size(), static_cast<size_t>(rom) + local);
  for (size_t i = rom; i < end; ++i)
    if (key(table[i])) return &table[i];
  // IsMLStringAttribute passes romToo as false, so a code that has only a ROM record is never a
  // multi-language attribute.
  if (romToo)
    for (size_t i = 0; i < std::min<size_t>(rom, table.size()); ++i)
      if (key(table[i])) return &table[i];
  return nullptr;
}

}  // namespace

AttributeEncoding GetAttributeEncoding(uint16_t code) {
  const DataDictionaryTables& d = DataDictionary();
  const DataAttribute* a = FindRecord(d.attributes, d.romAttributes, d.localAttributes,
                                      [code](const DataAttribute& r) { return r.code == code; }, true);
  if (!a) FatalError(FormatText("Attribute %u is not in the data dictionary", static_cast<unsigned>(code)));
  AttributeEncoding e;
  // A stored 0 is widened to 32 here as well, so a returned valueBits is never 0.
  e.valueBits = a->valueBits == 0 ? 32 : a->valueBits;
  e.conversion = a->conversion;
  e.countBits = a->countBits;
  e.valueType = a->valueType;
  e.offset = a->offset;
  return e;
}

bool IsMLStringAttribute(uint16_t code, const std::string& text, int& kind) {
  // kind is set from the text before the lookup, so it holds a value even when the function
  // returns false.
  kind = text.rfind("[ML:00]", 0) == 0 ? 2 : 1;
  const DataDictionaryTables& d = DataDictionary();
  const DataAttribute* a = FindRecord(d.attributes, d.romAttributes, d.localAttributes,
                                      [code](const DataAttribute& r) { return r.code == code; }, false);
  return a && a->valueType == kValueTypeMLString;
}

std::vector<uint16_t> GetObjectAttributeList(uint16_t classCode) {
  const DataDictionaryTables& d = DataDictionary();
  const ObjectText* o = FindRecord(d.objectTexts, d.romObjects, d.localObjects,
                                   [classCode](const ObjectText& r) { return r.classCode == classCode; }, true);
  // A class with no record gives an empty list, for which WriteAttributePresenceBits writes
  // nothing and returns 0.
  return o ? o->attributes : std::vector<uint16_t>{};
}

uint32_t WriteAttributePresenceBits(uint16_t classCode, uint8_t* buffer, std::span<const uint16_t> presentCodes) {
  return WritePresenceBits(GetObjectAttributeList(classCode), buffer, presentCodes);
}

uint32_t EncodeObjectAttributes(const ChartObject* object, uint8_t* buffer, uint32_t bitPosition, const uint8_t* value,
                                uint16_t code) {
  const AttributeEncoding encoding = GetAttributeEncoding(code);
  // The type comes from the source attribute dictionary, and the packing from the data dictionary;
  // both tables are keyed by the same code.
  const uint32_t type = AttrDictEntry(code).type;
  // Only texts can be multi-language values.
  bool ml = false;
  if (type == aSTRING || type == aCMPLX) {
    int kind = 0;
    // An aCMPLX text starts three bytes into the value, as in the aCMPLX case of
    // EncodeAttributeValue.
    const char* text = reinterpret_cast<const char*>(type == aCMPLX ? value + 3 : value);
    ml = IsMLStringAttribute(code, text, kind);
  }
  return EncodeAttributeValue(object, buffer, bitPosition, value, code, type, encoding, ml);
}

void SetTextDescriptionFolder(const std::string& folder) { textDescriptionFolder = folder; }
const std::string& TextDescriptionFolder() { return textDescriptionFolder; }

uint32_t EncodeMLAttributes(const ChartObject* object, uint8_t* buffer, const std::string& text,
                            uint32_t bitPosition, uint16_t code, int kind) {
  MLString string;
  const uint16_t companion = CompanionAttribute(code);
  if (kind == 2) {
    // Position 7 skips the "[ML:00]" prefix.
    AddTaggedPieces(string, text, 7);
  } else if (companion != 0 && object && FindAttr(object, companion)) {
    // The companion value is read into a zeroed 64 KiB buffer and parsed as a C string.
    std::vector<char> value(65536, 0);
    GetAttr(object, companion, value.data(), value.size());
    AddTaggedPieces(string, value.data(), 0);
  } else {
    bool ascii = false;
    // The text is upper-cased and stored as language 0 with flag 0.
    string.AddUtf8(EncodeUpperUtf8(text, ascii), 0, 0);
  }
  // A string with no text at all would write nothing while the attribute's
  // presence bit is set; it is written as an empty English text instead.
  if (string.Empty()) string.Add8("", 0, 0);
  // Returns the new position, not a bit count; EncodeAttributeValue subtracts bitPosition from it.
  return WriteUnicodeMLHFString(string, buffer, bitPosition);
}

uint32_t EncodeAttributeValue(const ChartObject* object, uint8_t* buffer, uint32_t bitPosition, const uint8_t* value,
                              uint16_t code, uint32_t chartType, const AttributeEncoding& encoding, bool mlString) {
  const AttributeEncoding& e = encoding;
  switch (chartType) {
    case aBYTE:
      // The byte is read as signed, so 0xFF packs as -1 before scaling.
      return PackScaled(static_cast<int8_t>(value[0]), e, buffer, bitPosition);
    case aLONG: {
      int32_t v;
      // memcpy reads the four bytes in host order without needing an aligned pointer.
      std::memcpy(&v, value, 4);
      return PackScaled(v, e, buffer, bitPosition);
    }
    case aWORD10:
    case aFLOAT: {
      float v;
      std::memcpy(&v, value, 4);
      // Codes 66 and 67 never store a negative depth: they are set to 0 with a printed notice.
      if ((code == 66 || code == 67) && v < 0) {
        std::printf("\nFound DRVAL1 or DRVAL2 negative ---> Set it to 0\n");
        v = 0;
      }
      return PackScaled(v, e, buffer, bitPosition);
    }
    case aSTRING: {
      std::string text(reinterpret_cast<const char*>(value));
      // For code 648 the file content replaces the text and then goes through the checks below
      // like any other text.
      if (code == 648) text = ReadTextDescriptionFile(text);
      if (code == 634) {
        // Example: value bytes 30 and 90 give second = 10 and third = 30, packed as 30 << 7 | 10 =
        // 3850.
        const int32_t second = static_cast<int8_t>(value[1]) / 3;
        const int32_t third = static_cast<int8_t>(value[2]) / 3;
        return PackNumber(static_cast<uint32_t>(third << 7 | second), buffer, bitPosition,
                          static_cast<int32_t>(Width(e)));
      }
      if (code == 633) {
        // Code 633 writes a count byte and then that many raw 32-bit groups, 8 + 32 * count bits
        // in all.
        const uint8_t count = value[0];
        uint32_t position = bitPosition;
        position += PackNumber(count, buffer, position, 8);
        for (uint32_t k = 0; k < count; ++k) {
          BitInsert(value + 1 + 4 * k, buffer, position, 32);
          position += 32;
        }
        return position - bitPosition;
      }
      if (code == 239)
        return PackNumber(CharacterSpecification(value), buffer, bitPosition, static_cast<int32_t>(Width(e)));
      if (mlString) {
        const int kind = text.rfind("[ML:00]", 0) == 0 ? 2 : 1;
        return EncodeMLAttributes(object, buffer, text, bitPosition, code, kind) - bitPosition;
      }
      if (code == 196) {
        // Each 8 hex characters hold one number, and a shorter tail is ignored: "0000000A00000014"
        // gives n = 2 with the numbers 10 and 20.
        const uint32_t n = static_cast<uint32_t>(text.size() / 8);
        uint32_t position = bitPosition;
        position += PackNumber(n, buffer, position, e.countBits);
        for (uint32_t k = 0; k < n; ++k) {
          const uint32_t number = static_cast<uint32_t>(std::strtoul(text.substr(8 * k, 8).c_str(), nullptr, 16));
          position += InsertUnaligned(ScaleValue(e.conversion, static_cast<int32_t>(number), e.offset), e, buffer,
                                      position);
        }
        return position - bitPosition;
      }
      if (code == 655) {
        // Three zero bits precede the description, and the returned count includes them.
        PackNumber(0, buffer, bitPosition, 3);
        TextDescription description;
        ParseTextDescription(description, text);
        return 3 + EncodeTextDescription(description, buffer, bitPosition + 3);
      }
      return HuffmanCompressSentence(text, buffer, bitPosition);
    }
    case aCMPLX: {
      std::string text(reinterpret_cast<const char*>(value + 3));
      if (code == 139 && mlString) {
        const int kind = text.rfind("[ML:00]", 0) == 0 ? 2 : 1;
        return EncodeMLAttributes(object, buffer, text, bitPosition, code, kind) - bitPosition;
      }
      return HuffmanCompressSentence(text, buffer, bitPosition);
    }
    case aLIST: {
      uint32_t position = bitPosition;
      if (code == 196) {
        // For code 196 the first byte holds the byte length of the list, so the number of 4-byte
        // values is that length divided by 4.
        const uint32_t n = value[0] / 4;
        position += PackNumber(n, buffer, position, e.countBits);
        for (uint32_t k = 0; k < n; ++k) {
          int32_t v;
          std::memcpy(&v, value + 1 + 4 * k, 4);
          position += InsertUnaligned(ScaleValue(e.conversion, v, e.offset), e, buffer, position);
        }
        return position - bitPosition;
      }
      // Other lists hold a count byte followed by one signed byte per element, each scaled like
      // aBYTE.
      const uint32_t n = value[0];
      position += PackNumber(n, buffer, position, e.countBits);
      for (uint32_t k = 0; k < n; ++k) position += PackScaled(static_cast<int8_t>(value[1 + k]), e, buffer, position);
      return position - bitPosition;
    }
    default:
      // Any other type writes nothing and reports 0 bits.
      return 0;
  }
}
