// UTF-8 input decoded into CMarkup's 16-bit text: the same code units as the
// platform's converter, whole or in pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "markup/Utf8Text.h"
#include "platform/codepage.h"
#include "platform/tests/test_util.h"

namespace {

std::u16string Decode(const std::string& bytes) {
  std::u16string out(bytes.size(), u'\0');
  out.resize(markup::DecodeUtf8(bytes.data(), bytes.size(), out.data()));
  return out;
}

TEST(Utf8Text, DecodesAsThePlatformConverterDoes) {
  const std::string cases[] = {
      "",
      "plain ASCII text that is longer than sixteen bytes, twice over.",
      "Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x98\x80 end",
      "\xC0\xAF \xC1\xBF",              // overlong two-byte forms
      "\xE0\x80\xAF \xF0\x80\x80\xAF",  // overlong three- and four-byte forms
      "\xED\xA0\x80 \xED\xBF\xBF",      // surrogates
      "\xF4\x90\x80\x80 \xF5\x80",      // past U+10FFFF
      "\x80\xBF lone continuations",
      "cut at the end \xE2\x82",
      "\xE2\x41 a lead followed by ASCII",
      "\xF0\x9F\x98",
      "\xFF\xFE",
      "0123456789abcde\xC3\xA9 a sequence across the sixteen-byte step",
  };
  for (const std::string& c : cases) EXPECT_EQ(Decode(c), plat::Utf8ToUtf16(c)) << c;

  std::mt19937 random(12345);
  const char pool[] = {'a', '<', '\x80', '\xBF', '\xC2', '\xC3', '\xE2', '\xED', '\xF0', '\xF4', '\xFF', '\x9F'};
  for (int round = 0; round < 2000; ++round) {
    std::string s(random() % 40, ' ');
    for (char& c : s) c = pool[random() % sizeof pool];
    ASSERT_EQ(Decode(s), plat::Utf8ToUtf16(s)) << round;
  }
}

// The whole file through the reader, in pieces of the given size.
bool ReadAll(const std::string& path, size_t pieceBytes, std::u16string* text) {
  markup::Utf8FileReader reader;
  if (!reader.Open(path, pieceBytes)) return false;
  text->clear();
  while (reader.ReadPiece(text)) {
  }
  return !reader.Failed();
}

TEST(Utf8Text, FilesDecodeTheSameAcrossPieceBoundaries) {
  testutil::TempDir dir;
  // Sequences (whole, cut and wrong) that straddle the pieces the file is
  // read in, at the usual piece size and at small ones.
  const std::string tails[] = {"\xC3\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80", "\xE2\x41",
                               "\xF0\x9F\x98", "\x80\x80\x80"};
  for (size_t piece : {markup::kUtf8PieceBytes, size_t{4}, size_t{5}, size_t{7}}) {
    for (size_t before = 1; before <= 4; ++before) {
      for (const std::string& tail : tails) {
        std::string bytes(piece * 3, 'x');
        bytes.resize(bytes.size() - before);
        bytes += tail + "<end/>";
        testutil::WriteAll(dir / "in.xml", bytes);
        std::u16string text = u"old";
        ASSERT_TRUE(ReadAll(dir / "in.xml", piece, &text));
        ASSERT_EQ(text, plat::Utf8ToUtf16(bytes)) << piece << " " << before << " " << tail.size();
      }
    }
  }
  // A file that ends inside a sequence.
  testutil::WriteAll(dir / "cut.xml", "<a>\xE2\x82");
  std::u16string text;
  ASSERT_TRUE(ReadAll(dir / "cut.xml", markup::kUtf8PieceBytes, &text));
  EXPECT_EQ(text, u"<a>\uFFFD\uFFFD");
  testutil::WriteAll(dir / "empty.xml", "");
  ASSERT_TRUE(ReadAll(dir / "empty.xml", markup::kUtf8PieceBytes, &text));
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(ReadAll(dir / "missing.xml", markup::kUtf8PieceBytes, &text));
  EXPECT_FALSE(ReadAll(dir.path(), markup::kUtf8PieceBytes, &text));  // a folder
}

}  // namespace
