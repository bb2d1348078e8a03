/*
 * Reads dictionary lines in one of three encodings, writes UTF-16 little-endian files and splits
 * lines into fields. DetectBom's result picks a reader through CreateReader. When a read gives
 * nothing, each reader calls ReachedEnd, which tells a clean end from a failure. The UTF-16
 * readers pull 16-bit units with one unit of pushback, fold CR LF into LF, and turn a line into
 * code points or low bytes. AsciiFileParser keeps state between calls: a byte buffer with a cursor
 * for the 8-bit forms, and a piece list with a next index for the code-point forms.
 */
#include "text_readers.h"

#include <cstdlib>
#include <cstring>

#include "map/core/read_check.h"
#include "platform/files.h"

// Reading moves the file past the bytes read, so a UTF-16 reader starts right after the mark; a
// file shorter than two bytes that reads without error counts as 8-bit.
int DetectBom(FILE* file) {
  if (!file) return -1;
  unsigned char b[2] = {0, 0};
  size_t n = std::fread(b, 1, 2, file);
  if (n < 2 && std::ferror(file)) return -1;
  if (n == 2 && b[0] == 0xFF && b[1] == 0xFE) return kEncodingUtf16LE;
  if (n == 2 && b[0] == 0xFE && b[1] == 0xFF) return kEncodingUtf16BE;
  return kEncoding8Bit;
}

// ---- readers ----

Reader::~Reader() { Close(); }

void Reader::Close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

bool Reader::OpenFile(const std::string& path, const char* mode) {
  Close();
  path_ = path;
  ended_ = failed_ = false;
  file_ = plat::Fopen(path, mode);
  return file_ != nullptr;
}

// The failed_ test keeps a failure from being reported twice; with EndRunOnFailedRead set, it is
// reported through ReadFailed with the path.
void Reader::ReachedEnd() {
  ended_ = true;
  if (failed_ || ReadReachedFileEnd(file_)) return;
  failed_ = true;
  if (fatal_) ReadFailed(path_);
}

// The pending unit is dropped so nothing from an earlier file is returned; CheckBom is virtual, so
// the big-endian reader opens through this same code.
bool Utf16LEReader::Open(const std::string& path) {
  pending_.reset();
  if (!OpenFile(path, "rb")) return false;
  if (!CheckBom()) {
    Close();
    return false;
  }
  return true;
}

bool Utf16LEReader::CheckBom() { return DetectBom(file_) == kEncodingUtf16LE; }
bool Utf16BEReader::CheckBom() { return DetectBom(file_) == kEncodingUtf16BE; }

bool Utf16LEReader::Unit(uint16_t& unit) {
  if (pending_) {
    unit = *pending_;
    pending_.reset();
    return true;
  }
  if (!file_ || Eof()) return false;
  unsigned char b[2];
  if (std::fread(b, 1, 2, file_) != 2) {
    ReachedEnd();
    return false;
  }
  // Bytes 41 00 give 0x0041 here and 0x4100 in the big-endian reader; an odd last byte is a short
  // read and ends the file.
  unit = BigEndian() ? static_cast<uint16_t>((b[0] << 8) | b[1]) : static_cast<uint16_t>(b[0] | (b[1] << 8));
  return true;
}

bool Utf16LEReader::Units(std::u16string& units, int maxChars) {
  units.clear();
  uint16_t u;
  while (static_cast<int>(units.size()) < maxChars && Unit(u)) {
    // CR then LF becomes one LF and ends the line. CR then another unit keeps the CR and puts the
    // unit back for the next pass, and a CR at the end of the file is kept.
    if (u == 13) {
      uint16_t next;
      if (Unit(next)) {
        if (next == 10) {
          units += u'\n';
          break;
        }
        PutBack(next);
      }
      units += static_cast<char16_t>(u);
      continue;
    }
    units += static_cast<char16_t>(u);
    if (u == 10) break;
  }
  return !units.empty();
}

namespace {

// Units to a byte line: the low byte of each unit.
void LowBytes(const std::u16string& units, std::string& line) {
  line.clear();
  for (char16_t u : units) line += static_cast<char>(u & 0xFF);
}

// Units to code points; a high surrogate followed by a low one is one code
// point. A line holds no NUL (the string keeps one terminator at its end),
// so NUL units are left out before the surrogates are paired: the code
// points read are then the ones a copy written by the UTF-16 writer reads
// back as.
void CodePoints(const std::u16string& all, UnicodeString& line) {
  line = UnicodeString(line.GetDecoder(), line.GetEncoder());
  std::u16string units;
  units.reserve(all.size());
  for (char16_t u : all)
    if (u != 0) units += u;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; a surrogate without its partner
      // is kept as its own code point.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    line.Append(c);
  }
  // An empty input thus gives just the terminator, and At(0) is then 0.
  if (!line.HasArray() || line.At(line.Count() - 1) != 0) line.Append(0);
}

}  // namespace

int Utf16LEReader::ReadLine(UnicodeString& line, int maxChars) {
  std::u16string units;
  // A comment is a line whose first code point is "*": a NUL unit in front
  // of it is taken for the terminator as the line is built, so it is looked
  // for after the conversion.
  do {
    if (!Units(units, maxChars)) {
      CodePoints(u"", line);
      return 0;
    }
    CodePoints(units, line);
  } while (line.At(0) == '*');
  return static_cast<int>(line.At(0));
}

bool Utf16LEReader::ReadLine(std::string& line, int maxChars) {
  std::u16string units;
  do {
    if (!Units(units, maxChars)) {
      line.clear();
      return false;
    }
  } while (units[0] == u'*');
  LowBytes(units, line);
  return true;
}

// The shared code reads its units through the virtual BigEndian, so this gives big-endian code
// points.
int Utf16BEReader::ReadLine(UnicodeString& line, int maxChars) { return Utf16LEReader::ReadLine(line, maxChars); }

bool Utf16BEReader::ReadLine(std::string& line, int maxChars) {
  std::u16string units;
  bool any = Units(units, maxChars);
  LowBytes(units, line);
  return any;
}

bool AsciiReader::Open(const std::string& path) { return OpenFile(path, "r"); }

bool AsciiReader::ReadLine(std::string& line, int maxChars) {
  do {
    line.clear();
    if (!file_ || Eof()) return false;
    int ch = 0;
    // ch starts at 0, so a line cut by maxChars does not count as reaching the end; a last line
    // without LF is still returned, and the next call then finds Eof.
    while (static_cast<int>(line.size()) < maxChars && (ch = std::fgetc(file_)) != EOF) {
      line += static_cast<char>(ch);
      if (ch == '\n') break;
    }
    if (ch == EOF) ReachedEnd();
    if (line.empty()) return false;
  } while (line[0] == '*');
  return true;
}

int AsciiReader::ReadLine(UnicodeString& line, int maxChars) {
  std::string bytes;
  if (maxChars > static_cast<int>(AsciiFileParser::kLineBuffer)) maxChars = AsciiFileParser::kLineBuffer;
  // The bool result is not used; the line is made from whatever bytes were read.
  ReadLine(bytes, maxChars);
  line.AssignText(bytes);
  return static_cast<int>(line.At(0));
}

// The kinds match DetectBom's results; its -1 gives nullptr.
std::unique_ptr<Reader> CreateReader(int kind) {
  switch (kind) {
    case kEncoding8Bit: return std::make_unique<AsciiReader>();
    case kEncodingUtf16LE: return std::make_unique<Utf16LEReader>();
    case kEncodingUtf16BE: return std::make_unique<Utf16BEReader>();
    default: return nullptr;
  }
}

// ---- writer ----

Writer::Writer() = default;

Writer::~Writer() = default;

// Close comes first, so a file already open is committed before the new one starts; when no file
// could be made, beside_ is dropped and Close has nothing to commit.
bool Writer::Create(const std::string& path) {
  Close();
  plat::BesideOptions options;
  options.durability = plat::Durability::kUnsynced;
  beside_ = std::make_unique<plat::FileBeside>(path, options);
  file_ = beside_->file();
  if (!file_) beside_.reset();
  return file_ != nullptr;
}

bool Writer::Close() {
  if (!beside_) return true;
  file_ = nullptr;
  const bool ok = beside_->Commit();
  beside_.reset();
  return ok;
}

bool Utf16LEWriter::Open(const std::string& path) {
  if (!Create(path)) return false;
  std::fputc(0xFF, file_);
  std::fputc(0xFE, file_);
  return true;
}

namespace {
// Low byte first: 0x000A is written as 0A 00.
void PutUnit(FILE* f, uint32_t u) {
  std::fputc(static_cast<int>(u & 0xFF), f);
  std::fputc(static_cast<int>((u >> 8) & 0xFF), f);
}
}  // namespace

void Utf16LEWriter::WriteLine(const UnicodeString& line) {
  if (!file_) return;
  uint32_t previous = 0;
  for (size_t i = 0; i < line.Length(); ++i) {
    uint32_t c = line.At(i);
    if (c == 0) break;
    // The previous code point makes a CR LF already in the text come out once, not as CR CR LF.
    if (c == '\n' && previous != '\r') PutUnit(file_, '\r');
    if (c > 0xFFFF && c <= 0x10FFFF) {
      PutUnit(file_, 0xD800 + ((c - 0x10000) >> 10));
      PutUnit(file_, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      PutUnit(file_, c);
    }
    previous = c;
  }
}

void Utf16LEWriter::WriteLine(const std::string& text) {
  if (!file_) return;
  for (char ch : text) {
    // Every LF gets a CR here, with no check of the byte before it.
    if (ch == '\n') PutUnit(file_, '\r');
    PutUnit(file_, static_cast<unsigned char>(ch));
  }
}

// ---- parser ----

void AsciiFileParser::Copy(const std::string& line) {
  buffer_ = line.substr(0, kLineBuffer - 1);
  position_ = 0;
}

// Skips delimiters, returns the text up to the next one and moves past that single delimiter: with
// "|", "a||b" gives "a" then "b". When nothing is left the cursor goes to the end, so later calls
// also give none.
std::optional<std::string> AsciiFileParser::NextText(const char* delimiters) {
  size_t s = buffer_.find_first_not_of(delimiters, position_);
  if (s == std::string::npos) {
    position_ = buffer_.size();
    return std::nullopt;
  }
  size_t e = buffer_.find_first_of(delimiters, s);
  if (e == std::string::npos) e = buffer_.size();
  position_ = e < buffer_.size() ? e + 1 : e;
  return buffer_.substr(s, e - s);
}

// For "NumOfEntries: 12", the key matches and atoi reads " 12" as 12; a key with no value gives 0.
int AsciiFileParser::HeaderValue(const std::string& line, const char* keyword) {
  Copy(line);
  auto key = NextText(":\n");
  if (!key || *key != keyword) return -1;
  auto value = NextText("\n:");
  return value ? std::atoi(value->c_str()) : 0;
}

int AsciiFileParser::HeaderValue(const UnicodeString& line, const char* keyword) {
  PieceList p = line.Split(":\n");
  if (p.empty()) return -1;
  // A lone keyword is the last piece and keeps its separators: compare the
  // text before them.
  Copy(p[0]->ToBytes());
  // A lone "NumOfEntries:\n" is one piece that keeps ":\n"; cutting it at the first ':' or LF
  // leaves the keyword, and the result is 0.
  buffer_.resize(std::strcspn(buffer_.c_str(), ":\n"));
  if (buffer_ != keyword) return -1;
  if (p.size() < 2) return 0;
  Copy(p[1]->ToBytes());
  return std::atoi(buffer_.c_str());
}

int AsciiFileParser::GetNumOfAttributes(const UnicodeString& l) { return HeaderValue(l, "NumOfAttributes"); }
int AsciiFileParser::GetNumOfAttributes(const std::string& l) { return HeaderValue(l, "NumOfAttributes"); }
int AsciiFileParser::GetNumOfEntries(const UnicodeString& l) { return HeaderValue(l, "NumOfEntries"); }
int AsciiFileParser::GetNumOfEntries(const std::string& l) { return HeaderValue(l, "NumOfEntries"); }
int AsciiFileParser::GetNumOfObjects(const UnicodeString& l) { return HeaderValue(l, "NumOfObjects"); }
int AsciiFileParser::GetNumOfObjects(const std::string& l) { return HeaderValue(l, "NumOfObjects"); }

std::unique_ptr<UnicodeString> AsciiFileParser::GetField(const UnicodeString& line, int n) {
  PieceList p = line.Split("|\n");
  // Split skips runs of separators, so an empty field is not counted: in "a||b" field 1 is "b".
  if (n < 0 || static_cast<size_t>(n) >= p.size()) return nullptr;
  return std::move(p[static_cast<size_t>(n)]);
}

std::optional<std::string> AsciiFileParser::GetField(const std::string& line, int n) {
  Copy(line);
  std::optional<std::string> field;
  for (int i = 0; i <= n; ++i) {
    field = NextText("|\n");
    if (!field) return std::nullopt;
  }
  return n < 0 ? std::nullopt : field;
}

const UnicodeString* AsciiFileParser::SplitFields(const UnicodeString& line) {
  pieces_ = line.Split("|\n");
  next_ = 1;
  return PieceAt(pieces_, 0);
}

const UnicodeString* AsciiFileParser::SplitTabs(const UnicodeString& line) {
  pieces_ = line.Split("\t\n");
  return PieceAt(pieces_, 0);
}

const UnicodeString* AsciiFileParser::NextToken() {
  if (next_ >= pieces_.size()) return nullptr;
  // The pointer stays owned by pieces_ and is valid until the next split or ReleasePieces.
  return pieces_[next_++].get();
}

std::optional<std::string> AsciiFileParser::FirstField(const std::string& line) {
  Copy(line);
  return NextText("|\n");
}

std::optional<std::string> AsciiFileParser::NextField() { return NextText("|\n"); }

std::optional<std::string> AsciiFileParser::FirstToken(const std::string& line) {
  Copy(line);
  return NextText("\t|\n");
}

void AsciiFileParser::ReleasePieces() {
  pieces_.clear();
  next_ = 0;
}

void ReleasePieces(AsciiFileParser& parser) { parser.ReleasePieces(); }
