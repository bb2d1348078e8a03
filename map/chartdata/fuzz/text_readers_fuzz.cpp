// Fuzz target: a dictionary file of any bytes read the way the loaders read
// it (the encoding from its first bytes, then both line forms and every
// parser call on each line), and the UTF-16LE writer's copy of the lines
// read back the same. Built with clang and libFuzzer (../CMakeLists.txt).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "map/chartdata/fuzz/fuzz_support.h"
#include "map/chartdata/text_readers.h"

namespace {

using fuzzsupport::Fail;

// The code points of a line up to its terminator (the writer stops there).
std::vector<uint32_t> Codes(const UnicodeString& line) {
  std::vector<uint32_t> out;
  for (uint32_t c : line.Elements()) {
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

std::vector<uint32_t> WithoutReturnsBeforeLineFeeds(const std::vector<uint32_t>& codes) {
  std::vector<uint32_t> out;
  for (uint32_t c : codes) {
    if (c == '\n')
      while (!out.empty() && out.back() == '\r') out.pop_back();
    out.push_back(c);
  }
  return out;
}

void Parse(AsciiFileParser& parser, const UnicodeString& line) {
  (void)parser.GetNumOfAttributes(line);
  (void)parser.GetNumOfEntries(line);
  (void)parser.GetNumOfObjects(line);
  for (int n = -1; n < 4; ++n) (void)parser.GetField(line, n);
  int fields = 0;
  for (const UnicodeString* p = parser.SplitFields(line); p; p = parser.NextToken())
    if (++fields > 100000) Fail("SplitFields does not end");
  (void)parser.SplitTabs(line);
  (void)parser.NextToken();
  parser.ReleasePieces();
}

void Parse(AsciiFileParser& parser, const std::string& line) {
  (void)parser.GetNumOfAttributes(line);
  (void)parser.GetNumOfEntries(line);
  (void)parser.GetNumOfObjects(line);
  for (int n = -1; n < 4; ++n) (void)parser.GetField(line, n);
  int fields = 0;
  for (auto f = parser.FirstField(line); f; f = parser.NextField())
    if (++fields > 100000) Fail("NextField does not end");
  (void)parser.FirstToken(line);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzsupport::EnterScratchFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const std::string path = "in.dic";
  fuzzsupport::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  FILE* f = std::fopen(path.c_str(), "rb");
  const int kind = DetectBom(f);
  std::fclose(f);
  if (kind < 0 || kind > 2) Fail("DetectBom of an open file");
  AsciiFileParser parser;

  // The code-point form, as the loaders read, with their line limit.
  std::vector<std::vector<uint32_t>> lines;
  {
    std::unique_ptr<Reader> reader = CreateReader(kind);
    if (!reader) Fail("no reader for a detected kind");
    if (!reader->Open(path)) Fail("a detected file does not open");
    UnicodeString line;
    size_t reads = 0;
    while (!reader->Eof()) {
      if (++reads > size + 2) Fail("the reader does not reach the end");
      int first = reader->ReadLine(line, 4999);
      if (line.HasArray() && line.Length() > 0 && first != static_cast<int>(line.At(0))) Fail("first code point");
      if (first == '*') Fail("a comment line was returned");
      Parse(parser, line);
      std::vector<uint32_t> codes = Codes(line);
      if (!codes.empty()) lines.push_back(std::move(codes));
    }
  }
  // The 8-bit form.
  {
    std::unique_ptr<Reader> reader = CreateReader(kind);
    if (!reader->Open(path)) Fail("a detected file does not open twice");
    std::string line;
    size_t reads = 0;
    while (reader->ReadLine(line, 4999)) {
      if (++reads > size + 2) Fail("the 8-bit reader does not reach the end");
      Parse(parser, line);
    }
  }

  // What the writer writes of the lines reads back as the same code points,
  // compared joined. A line the limit cut (no line feed, more to come) is
  // no line of the file: the cut may split a surrogate pair that the copy
  // joins again, so such files are not compared. A code point the UTF-16
  // writer cannot hold is left out.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].back() != '\n') return 0;
  std::vector<uint32_t> written;
  {
    Utf16LEWriter writer;
    if (!writer.Open("out.tmp")) Fail("the writer does not open");
    for (const auto& l : lines) {
      bool fits = true;
      for (uint32_t c : l) fits = fits && c <= 0x10FFFF;
      if (!fits) continue;
      writer.WriteLine(UnicodeString(l.data(), l.size()));
      written.insert(written.end(), l.begin(), l.end());
    }
    if (!writer.Close()) Fail("the writer's close failed");
  }
  std::vector<uint32_t> read;
  {
    Utf16LEReader reader;
    if (!reader.Open("out.tmp")) Fail("the written file does not open");
    UnicodeString line;
    while (!reader.Eof()) {
      reader.ReadLine(line, 1 << 20);
      std::vector<uint32_t> codes = Codes(line);
      read.insert(read.end(), codes.begin(), codes.end());
    }
  }
  // The writer puts a carriage return before a bare line feed and the reader
  // takes one back out, so carriage returns right before a line feed (which
  // an 8-bit line read in text mode may hold) are not compared; any other
  // carriage return stays.
  if (WithoutReturnsBeforeLineFeeds(read) != WithoutReturnsBeforeLineFeeds(written))
    Fail("the written lines read back differently");
  return 0;
}
