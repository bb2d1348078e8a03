// UTF-8 files read into CMarkup's 16-bit text piece by piece: the same code
// units as the platform's converter gives for the whole file.
#include <gtest/gtest.h>

#include <string>

#include "markup/Utf8Text.h"
#include "platform/codepage.h"
#include "platform/tests/test_util.h"

namespace {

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
