/*
 * Reads the display dictionary into display classes. LoadDisplayDictionary hands kr52disp.dic to
 * DicReverter with G.tmp as the output name and then parses G.tmp. Each class is a name, a list of
 * condition pairs of class codes, and geometry records packed as little-endian bytes (code, 16-bit
 * total length, fields), with an icon read from the following lines for POINT and COMPLEX. Vector
 * symbol fonts go to a shared list of at most 10 names, and each font's record byte is its line
 * index in FONT_CODES.txt. Lines starting with ";" are comments wherever Line reads.
 */
#include "display_dictionary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "reverters.h"

namespace {

// Filled by ReadDisplayClass and emptied at the start of each file read; DisplayClasses returns
// it.
std::vector<DisplayClass> g_classes;
std::vector<std::string> g_fonts;
// The font list is emptied at the first font added after a file read starts, not when the read
// starts.
bool g_fontsCleared = false;

// Sixteen colours, so a lookup result fits in four bits and Pair can pack two into one byte.
const char* const kColours[] = {"black",      "dark_red",   "dark_brown",  "light_red",   "dark_blue",
                                "dark_green", "dark_gray",  "orange",      "magenta",     "light_brown",
                                "light_blue", "light_green", "cyan",       "light_gray",  "light_yellow",
                                "white",      nullptr};
const char* const kModes[] = {"over", "xor", "transp", nullptr};
const char* const kSizes[] = {"small", "medium", "large", "extra_large", "extra_extra_large", nullptr};

// These widths are the most characters one read takes; a longer line is split and its rest comes
// back from the next read.
constexpr size_t kClassLine = 198;      // class and condition lines
constexpr size_t kGeometryLine = 4998;  // geometry and icon lines
constexpr size_t kKeywordPart = 99;     // the part of a geometry line holding its keyword
constexpr size_t kNameField = 29;
constexpr size_t kMaxFonts = 10;
constexpr size_t kFontName = 50;

[[noreturn]] void NotValid() { FatalError("Not valid file"); }

// Splits text at any of the delimiters, skipping empty pieces.
class Tokens {
 public:
  Tokens(std::string text, const char* delimiters) : text_(std::move(text)), delims_(delimiters) {}
  std::optional<std::string> Next() { return Next(delims_); }
  std::optional<std::string> Next(const char* delimiters) {
    // Looking for the first non-delimiter skips empty pieces; when none is left the position moves
    // to the end so later calls also return nothing.
    size_t s = text_.find_first_not_of(delimiters, pos_);
    if (s == std::string::npos) {
      pos_ = text_.size();
      return std::nullopt;
    }
    size_t e = text_.find_first_of(delimiters, s);
    if (e == std::string::npos) e = text_.size();
    // The position steps past the delimiter that ended the token: for "a|b" split at "|", the
    // first call returns "a" and leaves position 2, the second returns "b" and leaves 3.
    pos_ = e < text_.size() ? e + 1 : e;
    return text_.substr(s, e - s);
  }
  std::string Field() {
    auto t = Next();
    if (!t) NotValid();
    return *t;
  }
  size_t Position() const { return pos_; }

 private:
  std::string text_;
  const char* delims_;
  size_t pos_ = 0;
};

class Reader {
 public:
  Reader(FILE* f, std::string name) : f_(f), name_(std::move(name)) {}
  // The C library's line read: at most maxChars characters, the line feed
  // kept when it fits. False at the end of the file. A read that fails or
  // ends before the end of the file ends the run.
  bool Raw(size_t maxChars, std::string& line) {
    line.clear();
    int ch = 0;
    while (line.size() < maxChars && (ch = std::fgetc(f_)) != EOF) {
      line += static_cast<char>(ch);
      if (ch == '\n') break;
    }
    // ch is EOF only when the loop stopped for lack of input, not at the length limit or a line
    // feed.
    if (ch == EOF) RequireFileEnd(f_, name_);
    // A last line without a line feed still counts as a line.
    return !line.empty();
  }
  // The next line that does not begin with ";"; the end of the file here
  // leaves the dictionary incomplete.
  std::string Line(size_t maxChars) {
    std::string line;
    do {
      if (!Raw(maxChars, line)) NotValid();
    } while (line[0] == ';');
    return line;
  }

 private:
  FILE* f_;
  std::string name_;
};

// The first lookup goes to the high four bits and the second to the low four: results 1 and 15
// give 0x1F.
uint8_t Pair(const char* const* table, Tokens& t) {
  int first = LookupKeyword(table, t.Field().c_str());
  int second = LookupKeyword(table, t.Field().c_str());
  return static_cast<uint8_t>((first << 4) | second);
}

long Decimal(const std::string& s) { return std::strtol(s.c_str(), nullptr, 10); }
unsigned long Hex(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 16); }

// Low byte first; bits above 16 are dropped.
void Put16(std::vector<uint8_t>& r, unsigned long v) {
  r.push_back(static_cast<uint8_t>(v & 0xFF));
  r.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// The length counts the whole record, these three head bytes included: a TEXT record is 3 head
// bytes plus 2 pair bytes, so 5.
std::vector<uint8_t> Head(uint8_t code, unsigned long length) {
  std::vector<uint8_t> r{code};
  Put16(r, length);
  return r;
}

void Expect(const std::optional<std::string>& token, const char* keyword) {
  if (!token || *token != keyword) FatalError(std::string("Expected keyword ") + keyword);
}

// count hexadecimal bytes, 16 per line; the first token of a line is split
// at firstDelims, the others at restDelims.
std::vector<uint8_t> HexLines(Reader& in, size_t count, const char* firstDelims, const char* restDelims) {
  // Up to 16 bytes come from each line, and lines are read until count is reached; for 20 bytes
  // the first line gives 16 and the second 4, and extra tokens on a line are ignored.
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    size_t want = std::min<size_t>(16, count - bytes.size());
    Tokens t(in.Line(kGeometryLine), firstDelims);
    for (size_t i = 0; i < want; ++i) {
      auto tok = i == 0 ? t.Next(firstDelims) : t.Next(restDelims);
      if (!tok) NotValid();
      bytes.push_back(static_cast<uint8_t>(Hex(*tok)));
    }
  }
  return bytes;
}

DisplayIcon ReadIcon(Reader& in) {
  DisplayIcon icon;
  Tokens head(in.Line(kGeometryLine), "\t|\n");
  Expect(head.Next(), "ICON");
  icon.width = static_cast<uint16_t>(Decimal(head.Field()));
  icon.height = static_cast<uint16_t>(Decimal(head.Field()));
  icon.colours = static_cast<uint8_t>(Decimal(head.Field()));
  icon.value1 = static_cast<uint16_t>(Decimal(head.Field()));
  icon.value2 = static_cast<uint16_t>(Decimal(head.Field()));
  // Each mask row is padded to whole bytes: width 10 and height 4 give 2 bytes per row, 8 bytes in
  // all; the pattern holds that many bytes per colour.
  size_t maskSize = static_cast<size_t>((icon.width + 7) / 8) * icon.height;
  Tokens mask(in.Line(kGeometryLine), "\t|,\n");
  Expect(mask.Next(), "MASK");
  icon.mask = HexLines(in, maskSize, "\t|,\n", "\t|,\n");
  Tokens pattern(in.Line(kGeometryLine), "\t|,\n");
  Expect(pattern.Next(), "PATTERN");
  icon.pattern = HexLines(in, maskSize * icon.colours, "\t|,\n", "|,\n");
  return icon;
}

// The index is the number of complete lines before the first line containing font anywhere in it;
// a font found nowhere gets the line count of the file.
size_t FontIndex(const std::string& folder, const std::string& font) {
  std::string path = plat::JoinPath(folder, "FONT_CODES.txt");
  const plat::UniqueFile f = plat::OpenFile(path, "r");
  if (!f) FatalError("Can not open FONT_CODES.txt file");
  size_t index = 0;
  std::string line;
  Reader r(f.get(), path);
  while (r.Raw(kGeometryLine, line)) {
    if (line.find(font) != std::string::npos) break;
    // Only a piece ending in a line feed is counted, so a line longer than the read width still
    // counts once.
    if (line.back() == '\n') ++index;
  }
  return index;
}

void AddFont(const std::string& font) {
  if (!g_fontsCleared) {
    g_fonts.clear();
    g_fontsCleared = true;
  }
  // A name already listed in any case is not added again, so repeats never reach the limits below.
  for (const std::string& f : g_fonts)
    if (plat::EqualNoCase(f, font)) return;
  if (font.size() > kFontName) FatalError("Vector symbol font name longer than 50 characters: " + font);
  if (g_fonts.size() >= kMaxFonts) FatalError("More than 10 vector symbol fonts: " + font);
  g_fonts.push_back(font);
}

DisplayGeometry ReadGeometry(const std::string& keyword, Tokens& t, Reader& in, const std::string& folder) {
  DisplayGeometry g;
  std::vector<uint8_t>& r = g.record;
  if (keyword == "POINT") {
    r = Head(kGeoPoint, 4);
    // POINT: 3 head bytes and one colour pair make its 4 bytes.
    r.push_back(Pair(kColours, t));
    g.icon = ReadIcon(in);
  } else if (keyword == "LINE") {
    // LINE: head, width, colour pair, mode pair, pattern byte and a zero make 8 bytes.
    r = Head(kGeoLine, 8);
    r.push_back(static_cast<uint8_t>(Decimal(t.Field())));
    r.push_back(Pair(kColours, t));
    r.push_back(Pair(kModes, t));
    Expect(t.Next(), "PATTERN");
    r.push_back(static_cast<uint8_t>(Hex(t.Field())));
    r.push_back(0);  // the eighth byte of the record
  } else if (keyword == "AREA") {
    // AREA: 10 bytes of head and fields, then two lines of eight 16-bit words (32 bytes), 42 in
    // all.
    r = Head(kGeoArea, 42);
    r.push_back(static_cast<uint8_t>(Decimal(t.Field())));
    r.push_back(Pair(kColours, t));
    r.push_back(Pair(kModes, t));
    Expect(t.Next(), "CONPATTERN");
    Put16(r, Hex(t.Field()));
    r.push_back(Pair(kColours, t));
    r.push_back(Pair(kModes, t));
    Tokens head(in.Line(kGeometryLine), "\t:\n,|");
    Expect(head.Next(), "AREAPATTERN");
    for (int line = 0; line < 2; ++line) {
      Tokens words(in.Line(kGeometryLine), "\t,\n");
      for (int i = 0; i < 8; ++i) Put16(r, Hex(words.Field()));
    }
  } else if (keyword == "3DPOINT") {
    r = Head(kGeo3DPoint, 6);
    r.push_back(Pair(kColours, t));
    r.push_back(Pair(kModes, t));
    r.push_back(static_cast<uint8_t>(LookupKeyword(kSizes, t.Field().c_str())));
  } else if (keyword == "TEXT") {
    r = Head(kGeoText, 5);
    r.push_back(Pair(kColours, t));
    r.push_back(Pair(kModes, t));
  } else if (keyword == "COMPLEX") {
    r = Head(kGeoComplex, 6);
    // The number is read before the colour pair but written after it.
    unsigned long number = static_cast<unsigned long>(Decimal(t.Field()));
    r.push_back(Pair(kColours, t));
    Put16(r, number);
    g.icon = ReadIcon(in);
  } else if (keyword == "VECTORSYMBOLS") {
    unsigned long number = static_cast<unsigned long>(Decimal(t.Field()));
    std::string font = t.Field();
    long count = Decimal(t.Field());
    // The count is stored in one byte of the record.
    if (count < 0 || count > 255) NotValid();
    AddFont(font);
    // 7 bytes of head, count, font index and number, then 6 per symbol.
    r = Head(kGeoVectorSymbols, 7 + 6 * static_cast<unsigned long>(count));
    r.push_back(static_cast<uint8_t>(count));
    // The index is one byte of the record: a font further down the list
    // would wrap to another font's index.
    size_t fontIndex = FontIndex(folder, font);
    if (fontIndex > 255)
      FatalError("Font " + font + " has index " + std::to_string(fontIndex) + " in FONT_CODES.txt, more than 255");
    r.push_back(static_cast<uint8_t>(fontIndex));
    Put16(r, number);
    for (long i = 0; i < count; ++i) {
      uint8_t symbol = static_cast<uint8_t>(Decimal(t.Field()));
      // Each symbol takes four fields in the order symbol, colour, v1, v2, and is written with the
      // colour first; its colour is a single lookup, not a pair.
      uint8_t colour = static_cast<uint8_t>(LookupKeyword(kColours, t.Field().c_str()));
      unsigned long v1 = static_cast<unsigned long>(Decimal(t.Field()));
      unsigned long v2 = static_cast<unsigned long>(Decimal(t.Field()));
      r.push_back(colour);
      r.push_back(symbol);
      Put16(r, v1);
      Put16(r, v2);
    }
  } else {
    // A record the section writer could not count consistently.
    FatalError("Unknown geometry keyword " + keyword);
  }
  return g;
}

void ReadDisplayClass(Reader& in, const std::string& folder, const ClassCodeLookup& classCode) {
  DisplayClass c;
  // The first line of a class is its name, cut to 29 characters.
  std::string name = in.Line(kClassLine);
  if (!name.empty() && name.back() == '\n') name.pop_back();
  c.name = name.substr(0, kNameField);
  long geometries = -1;
  while (geometries < 0) {
    Tokens t(in.Line(kClassLine), "\t|:\n");
    auto key = t.Next();
    // A line of only delimiters is skipped; a key without a value ends the run through Field.
    if (!key) continue;
    std::string value = t.Field();
    if (*key == "NumOfGeometries") {
      geometries = Decimal(value);
      if (geometries < 0) NotValid();
      break;
    }
    if (c.conditions.size() >= 65535) FatalError("More than 65535 conditions in display class " + c.name);
    // Every line before NumOfGeometries is a condition whose two fields are both turned into class
    // codes.
    c.conditions.push_back({classCode(*key), classCode(value)});
  }
  for (long i = 0; i < geometries; ++i) {
    std::string line;
    if (!in.Raw(kGeometryLine, line)) NotValid();
    if (line[0] == ';') continue;  // a comment counts as one of the lines
    if (c.geometryCount == 255) FatalError("More than 255 geometries in display class " + c.name);
    ++c.geometryCount;
    // The keyword is looked for only in the first 99 characters.
    Tokens head(line.substr(0, kKeywordPart), "\t:\n,|");
    auto keyword = head.Next();
    if (!keyword) FatalError("Unknown geometry keyword in display class " + c.name);
    // The fields start one character after the first occurrence of the keyword: "LINE|2|..."
    // leaves "2|...". Only "|" and line feeds split them.
    size_t rest = line.find(*keyword) + keyword->size();
    Tokens fields(rest < line.size() ? line.substr(rest + 1) : std::string(), "|\n");
    c.geometries.push_back(ReadGeometry(*keyword, fields, in, folder));
  }
  g_classes.push_back(std::move(c));
}

}  // namespace

void ReadDisplayDictionaryFile(const std::string& path, const std::string& dictionaryFolder,
                               const ClassCodeLookup& classCode) {
  std::unique_ptr<FILE, int (*)(FILE*)> f(plat::Fopen(path, "r"), &std::fclose);
  if (!f) FatalError("Can not open kr52disp.dic file");
  std::printf("Reading KR52DISP.DIC file\n");
  // Resetting here keeps a second read from adding to the classes of the first.
  g_classes.clear();
  g_fontsCleared = false;
  Reader in(f.get(), path);
  std::string header;
  if (!in.Raw(kClassLine, header)) NotValid();
  size_t colon = header.find(':');
  // The text before the colon must be exactly NumberOfClasses.
  if (colon == std::string::npos || header.compare(0, colon, "NumberOfClasses") != 0) NotValid();
  // The count is truncated to 16 bits.
  uint16_t count = static_cast<uint16_t>(Decimal(header.substr(colon + 1)));
  // Exactly count classes are read; anything after them is ignored, and a file that ends early
  // ends the run through NotValid.
  for (uint16_t i = 0; i < count; ++i) ReadDisplayClass(in, dictionaryFolder, classCode);
}

void LoadDisplayDictionary(const std::string& dictionaryFolder, const ClassCodeLookup& classCode) {
  DicReverter reverter;
  // G.tmp is a relative name, so it is written to and read from the current folder.
  reverter.ReverseDisplayDictionary(plat::JoinPath(dictionaryFolder, "kr52disp.dic"), "G.tmp", "PLENA");
  ReadDisplayDictionaryFile("G.tmp", dictionaryFolder, classCode);
}

// The returned reference shows whatever the next file read puts in the list.
const std::vector<DisplayClass>& DisplayClasses() { return g_classes; }
const std::vector<std::string>& VectorFontNames() { return g_fonts; }
