// Readers, writer and line parser over real files in the three encodings.
#include "map/chartdata/text_readers.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/tests/test_util.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

std::string Utf16(const std::u16string& text, bool bigEndian, bool mark = true) {
  std::string out;
  if (mark) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::u32string Codes(const UnicodeString& s) { return std::u32string(s.Elements().begin(), s.Elements().end()); }

// Opens a file by its detected encoding, as the dictionary loaders do.
std::unique_ptr<Reader> OpenDetected(const std::string& path) {
  FILE* f = plat::Fopen(path, "rb");
  int kind = DetectBom(f);
  if (f) std::fclose(f);
  std::unique_ptr<Reader> r = CreateReader(kind);
  if (r && !r->Open(path)) return nullptr;
  return r;
}

TEST(TextReaders, DetectBomAndCreateReader) {
  TempDir dir;
  WriteAll(dir / "le", "\xFF\xFE");
  WriteAll(dir / "be", "\xFE\xFFxx");
  WriteAll(dir / "a", "ab");
  WriteAll(dir / "one", "\xFF");
  struct Case {
    const char* name;
    int kind;
    const char* reader;
  } cases[] = {{"le", 1, "UTF-16 Litte Endian Reader"}, {"be", 2, "UTF-16 Big Endian Reader"},
               {"a", 0, "ASCII Reader"}, {"one", 0, "ASCII Reader"}};
  for (const auto& c : cases) {
    FILE* f = plat::Fopen(dir / c.name, "rb");
    EXPECT_EQ(DetectBom(f), c.kind) << c.name;
    std::fclose(f);
    EXPECT_STREQ(CreateReader(c.kind)->GetName(), c.reader);
  }
  EXPECT_EQ(DetectBom(nullptr), -1);
  EXPECT_EQ(CreateReader(3), nullptr);
  EXPECT_STREQ(Utf16LEWriter().GetName(), "Utf16LE Writer");
}

TEST(TextReaders, ThreeEncodingsOfOneDictionaryGiveTheSameRecords) {
  TempDir dir;
  const std::u16string text =
      u"NumOfEntries:2\r\n*comment line\r\nPLENA|K1|Caf\u00E9 bar\r\nPLENA|K2|Nord\nlast";
  WriteAll(dir / "le.dic", Utf16(text, false));
  WriteAll(dir / "be.dic", Utf16(text, true));
  std::string ansi;
  for (char16_t c : text) ansi += static_cast<char>(c);
  WriteAll(dir / "a.dic", ansi);
  std::vector<std::u32string> first;
  for (const char* name : {"le.dic", "be.dic", "a.dic"}) {
    std::unique_ptr<Reader> r = OpenDetected(dir / name);
    ASSERT_TRUE(r && r->IsOpen()) << name;
    AsciiFileParser p;
    std::vector<std::u32string> records;
    UnicodeString line;
    r->ReadLine(line, 4999);
    EXPECT_EQ(p.GetNumOfEntries(line), 2) << name;
    while (!r->Eof()) {
      if (r->ReadLine(line, 4999) == 0) break;
      std::u32string rec;
      for (const UnicodeString* f = p.SplitFields(line); f; f = p.NextToken()) rec += Codes(*f) + U'/';
      records.push_back(rec);
    }
    EXPECT_TRUE(r->Eof());
    ASSERT_EQ(records.size(), 3u) << name;
    if (first.empty()) first = records;
    EXPECT_EQ(records, first) << name;
  }
  const std::u32string z(1, U'\0');
  EXPECT_EQ(first[0], U"PLENA" + z + U"/K1" + z + U"/Caf\u00E9 bar\n" + z + U"/");
  EXPECT_EQ(first[2], U"last" + z + U"/");
}

TEST(TextReaders, ByteLinesAndCommentRules) {
  TempDir dir;
  const std::u16string text = u"*c\r\nab\r\ncd\n\u0416x";
  WriteAll(dir / "le", Utf16(text, false));
  WriteAll(dir / "be", Utf16(text, true));
  WriteAll(dir / "a", "*c\r\nab\r\ncd\nzx");
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"le", {"ab\n", "cd\n", "\x16x"}},
      {"be", {"*c\n", "ab\n", "cd\n", "\x16x"}},  // the big-endian byte form keeps comments
      {"a", {"ab\n", "cd\n", "zx"}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<Reader> r = OpenDetected(dir / c.name);
    std::vector<std::string> got;
    std::string line;
    while (r->ReadLine(line, 100)) got.push_back(line);
    EXPECT_EQ(got, c.lines) << c.name;
    EXPECT_TRUE(r->Eof());
  }
  // maxChars cuts a long line; the rest is the next read.
  WriteAll(dir / "long", Utf16(u"abc\r\n", false));
  std::unique_ptr<Reader> r = OpenDetected(dir / "long");
  std::string line;
  r->ReadLine(line, 2);
  EXPECT_EQ(line, "ab");
  r->ReadLine(line, 2);
  EXPECT_EQ(line, "c\n");
}

// A NUL unit at the start of a line is taken for the terminator as the line
// is built, so a "*" after it makes the line a comment like any other.
TEST(TextReaders, CommentBehindANulUnitIsSkipped) {
  TempDir dir;
  for (bool bigEndian : {false, true}) {
    WriteAll(dir / "nul", Utf16(std::u16string(u"\0*skip\r\nkeep\r\n", 14), bigEndian));
    std::unique_ptr<Reader> r = OpenDetected(dir / "nul");
    UnicodeString line;
    EXPECT_EQ(r->ReadLine(line, 100), 'k') << bigEndian;
    EXPECT_EQ(Codes(line), std::u32string(U"keep\n") + U'\0') << bigEndian;
    EXPECT_EQ(r->ReadLine(line, 100), 0) << bigEndian;
  }
}

// NUL units are no part of a line: a high and a low surrogate with a NUL
// unit between them are one code point, as they are once the line is
// written out again.
TEST(TextReaders, SurrogatesAroundANulUnitArePaired) {
  TempDir dir;
  for (bool bigEndian : {false, true}) {
    WriteAll(dir / "pair", Utf16(std::u16string(u"\xD83D\xDB00\0\xDE00x\r\n", 7), bigEndian));
    std::unique_ptr<Reader> r = OpenDetected(dir / "pair");
    UnicodeString line;
    r->ReadLine(line, 100);
    EXPECT_EQ(Codes(line), std::u32string(U"\xD83D\U000D0200x\n") + U'\0') << bigEndian;
  }
}

TEST(TextReaders, Utf16WithoutItsMarkIsRefused) {
  TempDir dir;
  WriteAll(dir / "nomark", Utf16(u"ab\r\n", false, false));
  Utf16LEReader le;
  EXPECT_FALSE(le.Open(dir / "nomark"));
  EXPECT_FALSE(le.IsOpen());
  EXPECT_TRUE(le.Eof());
  Utf16BEReader be;
  WriteAll(dir / "le", Utf16(u"ab", false));
  EXPECT_FALSE(be.Open(dir / "le"));
  EXPECT_FALSE(le.Open(dir / "missing"));
}

TEST(TextWriter, BytesAndRoundTripOutsideTheBmp) {
  TempDir dir;
  Utf16LEWriter w;
  ASSERT_TRUE(w.Open(dir / "out"));
  w.WriteLine(std::string("x\n"));
  w.WriteLine(std::string(""));
  EXPECT_TRUE(w.Close());
  EXPECT_EQ(ReadAll(dir / "out"), std::string("\xFF\xFEx\0\r\0\n\0", 8));

  const uint32_t codes[] = {'A', 0x416, 0x1F600, '\r', '\n', 'B', '\n'};
  UnicodeString s(codes, 7);
  ASSERT_TRUE(w.Open(dir / "rt"));
  w.WriteLine(s);
  w.Close();
  EXPECT_EQ(ReadAll(dir / "rt"), std::string("\xFF\xFE" "A\0\x16\x04\x3D\xD8\x00\xDE\r\0\n\0B\0\r\0\n\0", 20));
  Utf16LEReader r;
  ASSERT_TRUE(r.Open(dir / "rt"));
  UnicodeString line;
  EXPECT_EQ(r.ReadLine(line, 100), 'A');
  EXPECT_EQ(Codes(line), std::u32string(U"A\u0416\U0001F600\n") + U'\0');
  r.ReadLine(line, 100);
  EXPECT_EQ(Codes(line), std::u32string(U"B\n") + U'\0');
  EXPECT_EQ(r.ReadLine(line, 100), 0);
  EXPECT_TRUE(r.Eof());
}

// A file whose lines do not all reach it (a full disk, here the file size
// limit): the close reports it, and the file does not take its name, so an
// earlier file of that name stays as it was. A writer that goes without
// its close leaves nothing either; a device is no file it writes.
TEST(TextWriter, CloseReportsAWriteThatFailed) {
  TempDir dir;
  WriteAll(dir / "A.tmp", "the earlier copy");
  EXPECT_TRUE(testutil::InChildWithFileLimit(100, [&] {
    Utf16LEWriter w;
    if (!w.Open(dir / "A.tmp")) return false;
    w.WriteLine(std::string(200, 'x') + "\n");
    const bool closed = w.Close();
    return !closed && !w.IsOpen() && w.Close();  // nothing open any more
  }));
  EXPECT_EQ(ReadAll(dir / "A.tmp"), "the earlier copy");
  {
    Utf16LEWriter w;
    ASSERT_TRUE(w.Open(dir / "A.tmp"));
    w.WriteLine(std::string("dropped\n"));
  }
  EXPECT_EQ(ReadAll(dir / "A.tmp"), "the earlier copy");
  Utf16LEWriter w;
  EXPECT_FALSE(w.Open("/dev/full"));
}

TEST(FileParser, HeaderValuesInBothForms) {
  struct Case {
    const char* line;
    int objects;
  } cases[] = {{"NumOfObjects:12\n", 12}, {"NumOfObject:12\n", -1}, {"NumOfObjects:\n", 0},
               {"NumOfObjects:7", 7},     {"NumOfEntries:3\n", -1}, {"", -1}};
  AsciiFileParser p;
  for (const auto& c : cases) {
    EXPECT_EQ(p.GetNumOfObjects(std::string(c.line)), c.objects) << c.line;
    EXPECT_EQ(p.GetNumOfObjects(UnicodeString(c.line)), c.objects) << c.line;
  }
  EXPECT_EQ(p.GetNumOfEntries(std::string("NumOfEntries:3\n")), 3);
  EXPECT_EQ(p.GetNumOfAttributes(UnicodeString("NumOfAttributes:40\n")), 40);
}

TEST(FileParser, FieldsTokensAndPieces) {
  AsciiFileParser p;
  EXPECT_EQ(p.GetField(std::string("a|b|c\n"), 2), "c");
  EXPECT_EQ(p.GetField(std::string("a|b|c\n"), 3), std::nullopt);
  EXPECT_EQ(Codes(*p.GetField(UnicodeString("a|b|c"), 2)), std::u32string(U"c") + U'\0');
  EXPECT_EQ(p.GetField(UnicodeString("a|b|c"), 3), nullptr);
  EXPECT_EQ(p.FirstField("k|v|w\n"), "k");
  EXPECT_EQ(p.NextField(), "v");
  EXPECT_EQ(p.NextField(), "w");
  EXPECT_EQ(p.NextField(), std::nullopt);
  EXPECT_EQ(p.FirstToken("\tvalue|x\n"), "value");
  const UnicodeString* f = p.SplitFields(UnicodeString("a|b"));
  EXPECT_EQ(Codes(*f), std::u32string(U"a") + U'\0');
  EXPECT_EQ(Codes(*p.NextToken()), std::u32string(U"b") + U'\0');
  EXPECT_EQ(p.NextToken(), nullptr);
  EXPECT_EQ(Codes(*p.SplitTabs(UnicodeString("\tLow\tx"))), std::u32string(U"Low") + U'\0');
  EXPECT_EQ(p.SplitFields(UnicodeString("|||")), nullptr);
  ReleasePieces(p);
  EXPECT_EQ(p.NextToken(), nullptr);
  // A line longer than the line buffer is cut at it.
  std::string longLine(6000, 'x');
  EXPECT_EQ(p.FirstField(longLine)->size(), AsciiFileParser::kLineBuffer - 1);
}

}  // namespace
