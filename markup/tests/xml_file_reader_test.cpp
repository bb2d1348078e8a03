// XML files read into CMarkup's 16-bit text piece by piece, in the encoding
// their start states: for UTF-8 the same code units as the platform's
// converter gives for the whole file.
#include <gtest/gtest.h>

#include <string>

#include "markup/Markup.h"
#include "markup/XmlFileReader.h"
#include "platform/codepage.h"
#include "platform/tests/test_util.h"

namespace {

// The whole file through the reader, in pieces of the given size.
bool ReadAll(const std::string& path, size_t pieceBytes, std::u16string* text) {
  markup::XmlFileReader reader;
  if (!reader.Open(path, pieceBytes)) return false;
  text->clear();
  while (reader.ReadPiece(text)) {
  }
  return !reader.Failed();
}

TEST(XmlFileReader, Utf8FilesDecodeTheSameAcrossPieceBoundaries) {
  testutil::TempDir dir;
  // Sequences (whole, cut and wrong) that straddle the pieces the file is
  // read in, at the usual piece size and at small ones.
  const std::string tails[] = {"\xC3\xA9", "\xE6\x9D\xB1", "\xF0\x9F\x98\x80", "\xE2\x41",
                               "\xF0\x9F\x98", "\x80\x80\x80"};
  for (size_t piece : {markup::kPieceBytes, size_t{4}, size_t{5}, size_t{7}}) {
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
  ASSERT_TRUE(ReadAll(dir / "cut.xml", markup::kPieceBytes, &text));
  EXPECT_EQ(text, u"<a>\uFFFD\uFFFD");
  testutil::WriteAll(dir / "empty.xml", "");
  ASSERT_TRUE(ReadAll(dir / "empty.xml", markup::kPieceBytes, &text));
  EXPECT_EQ(text, u"");
  EXPECT_FALSE(ReadAll(dir / "missing.xml", markup::kPieceBytes, &text));
  EXPECT_FALSE(ReadAll(dir.path(), markup::kPieceBytes, &text));  // a folder
}

TEST(XmlFileReader, TheDeclarationOrByteOrderMarkDecidesTheEncoding) {
  using E = markup::XmlEncoding;
  const struct {
    std::string start;
    E encoding;
  } cases[] = {
      {"<gpx/>", E::kUtf8},
      {"", E::kUtf8},
      {"<?xml version=\"1.0\"?><gpx/>", E::kUtf8},
      {"<?xml version='1.0' encoding='UTF-8'?>", E::kUtf8},
      {"<?xml version=\"1.0\" encoding=\"utf8\" standalone=\"yes\"?>", E::kUtf8},
      {"<?xml version=\"1.0\" encoding=\"US-ASCII\"?>", E::kUtf8},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", E::kWindows1252},
      {"<?xml\r\n  version=\"1.0\"\r\n  encoding = 'iso-8859-1' ?>", E::kWindows1252},
      {"<?xml version=\"1.0\" encoding=\"Latin1\"?>", E::kWindows1252},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", E::kWindows1252},
      {"<?xml version=\"1.0\" encoding=\"UTF-16\"?>", E::kOther},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", E::kOther},
      {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>", E::kOther},
      {"<?xml version=\"1.0\" encoding=ISO-8859-1?>", E::kOther},  // no quotes: cannot be known
      {"<?xml version=\"1.0\" encoding \"ISO-8859-1\"?>", E::kOther},  // no "=": cannot be known
      {"<?xml version=\"1.0\" encoding?>", E::kOther},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"", E::kOther},  // the declaration never ends
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", E::kUtf8},  // the mark decides
      {std::string("\xFF\xFE<\0?\0x\0", 8), E::kOther},
      {std::string("\xFE\xFF\0<\0?\0x", 8), E::kOther},
      {std::string("<\0?\0x\0m\0", 8), E::kOther},
      {"<?xml-stylesheet href=\"a.xsl\" encoding=\"x\"?><gpx/>", E::kUtf8},  // not a declaration
  };
  for (const auto& c : cases) EXPECT_EQ(markup::DeclaredEncoding(c.start), c.encoding) << c.start;
}

TEST(XmlFileReader, DeclaredLatinFilesAreReadOneCharacterAByteAndOthersNotAtAll) {
  testutil::TempDir dir;
  // "M\xFCnster" and a euro sign (0x80 in windows-1252), cut at every
  // piece size; the text is exactly one code unit a byte.
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                            "<gpx><wpt lat=\"51.96\" lon=\"7.62\"><name>EuroCityFest M\xFCnster \x80"
                            "</name></wpt></gpx>";
  testutil::WriteAll(dir / "latin.gpx", latin);
  std::u16string want = plat::Utf8ToUtf16(latin.substr(0, latin.find("M\xFC")));
  want += u"M\u00FCnster \u20AC</name></wpt></gpx>";
  for (size_t piece : {markup::kPieceBytes, size_t{4}, size_t{7}}) {
    std::u16string text;
    ASSERT_TRUE(ReadAll(dir / "latin.gpx", piece, &text)) << piece;
    EXPECT_EQ(text, want) << piece;
  }
  CMarkup m;
  ASSERT_TRUE(m.ReadDocFile(dir / "latin.gpx"));
  ASSERT_TRUE(m.FindChild(u"wpt") && m.EnterElem() && m.FindChild(u"name"));
  EXPECT_EQ(m.GetChildText(), u"EuroCityFest M\u00FCnster \u20AC");

  // A declared encoding that is not read leaves no text at all.
  testutil::WriteAll(dir / "sjis.gpx", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><gpx><wpt/></gpx>");
  markup::XmlFileReader reader;
  EXPECT_FALSE(reader.Open(dir / "sjis.gpx"));
  EXPECT_EQ(reader.Encoding(), markup::XmlEncoding::kOther);
  ASSERT_TRUE(m.SetDocText(u"<a/>"));
  EXPECT_FALSE(m.ReadDocFile(dir / "sjis.gpx"));
  EXPECT_TRUE(m.GetDoc().empty());
  EXPECT_FALSE(m.FindNextElem());
}

}  // namespace
