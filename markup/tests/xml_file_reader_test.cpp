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

// CR LF and a lone CR are one line feed, also where a piece ends between
// the CR and the LF; characters XML does not allow are noted.
TEST(XmlFileReader, LineEndsAreReadAsXmlReadsThem) {
  testutil::TempDir dir;
  for (const char* encoding : {"UTF-8", "ISO-8859-1", "windows-1252"}) {
    const std::string head = std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
    std::string bytes = head + "\r\n<a>x\r\ny\rz\n\r\r\n\r\n\n\t" + std::string(37, 'w') + "\r\r";
    std::u16string want = plat::Utf8ToUtf16(head) + u"\n<a>x\ny\nz\n\n\n\n\n\t" + std::u16string(37, u'w') + u"\n\n";
    // Many lines, of every length, so the text moves further back than
    // the reader's blocks of eight.
    for (int i = 0; i < 40; ++i) {
      bytes += std::string(static_cast<size_t>(i % 19), static_cast<char>('a' + i % 26)) + "\r\n";
      want += std::u16string(static_cast<size_t>(i % 19), static_cast<char16_t>(u'a' + i % 26)) + u"\n";
    }
    bytes += "</a>\r";
    want += u"</a>\n";
    testutil::WriteAll(dir / "lines.xml", bytes);
    for (size_t piece = 4; piece < bytes.size() + 2; ++piece) {
      std::u16string text;
      ASSERT_TRUE(ReadAll(dir / "lines.xml", piece, &text));
      EXPECT_EQ(text, want) << encoding << " " << piece;
    }
  }
  // Control characters other than tab, line feed and carriage return, and
  // U+FFFE and U+FFFF, are outside XML.
  const struct {
    std::string bytes;
    bool outside;
  } chars[] = {{"<a>\t\r\n \xEF\xBF\xBD</a>", false}, {"<a>\x01</a>", true}, {"<a>\x1F</a>", true},
               {"<a>\xEF\xBF\xBE</a>", true},         {"<a>\xEF\xBF\xBF</a>", true}, {"<a>\x7F\xC2\x80</a>", false}};
  for (const auto& c : chars) {
    testutil::WriteAll(dir / "chars.xml", c.bytes);
    markup::XmlFileReader reader;
    ASSERT_TRUE(reader.Open(dir / "chars.xml", 4));
    std::u16string text;
    while (reader.ReadPiece(&text)) {
    }
    EXPECT_EQ(reader.CharsOutsideXml(), c.outside) << c.bytes;
  }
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
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", E::kLatin1},
      {"<?xml\r\n  version=\"1.0\"\r\n  encoding = 'iso-8859-1' ?>", E::kLatin1},
      {"<?xml version=\"1.0\" encoding=\"Latin1\"?>", E::kLatin1},
      {"<?xml version=\"1.0\" encoding=\"ISO_8859-1:1987\"?>", E::kLatin1},
      {"<?xml version=\"1.0\" encoding=\"l1\"?>", E::kLatin1},
      {"<?xml version=\"1.0\" encoding=\"IBM819\"?>", E::kLatin1},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>", E::kWindows1252},
      {"<?xml version=\"1.0\" encoding=\"CP1252\"?>", E::kWindows1252},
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

// ISO-8859-1 is read as ISO-8859-1 (byte 0x80 is U+0080, 0x93 U+0093, as
// every XML reader gives them), windows-1252 by its code page (the euro
// sign and a curly quote); either one code unit a byte, at every piece
// size.
TEST(XmlFileReader, DeclaredSingleByteFilesAreReadInTheirOwnTableAndOthersNotAtAll) {
  testutil::TempDir dir;
  const struct {
    const char* encoding;
    std::u16string want;  // the text of "name"
  } cases[] = {
      {"ISO-8859-1", u"M\u00FCnster \u0080 \u0093x\u0094"},
      {"latin1", u"M\u00FCnster \u0080 \u0093x\u0094"},
      {"windows-1252", u"M\u00FCnster \u20AC \u201Cx\u201D"},
      {"cp1252", u"M\u00FCnster \u20AC \u201Cx\u201D"},
  };
  CMarkup m;
  for (const auto& c : cases) {
    const std::string head = std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding + "\"?>\r\n";
    const std::string bytes = head + "<gpx><wpt lat=\"51.96\" lon=\"7.62\"><name>M\xFCnster \x80 \x93x\x94</name></wpt></gpx>";
    testutil::WriteAll(dir / "latin.gpx", bytes);
    const std::u16string want = plat::Utf8ToUtf16(head.substr(0, head.size() - 2)) + u"\n<gpx><wpt lat=\"51.96\" lon=\"7.62\"><name>" + c.want +
                                u"</name></wpt></gpx>";
    for (size_t piece : {markup::kPieceBytes, size_t{4}, size_t{7}}) {
      std::u16string text;
      ASSERT_TRUE(ReadAll(dir / "latin.gpx", piece, &text)) << piece;
      EXPECT_EQ(text, want) << c.encoding << " " << piece;
    }
    ASSERT_TRUE(m.ReadDocFile(dir / "latin.gpx")) << c.encoding;
    ASSERT_TRUE(m.FindChild(u"wpt") && m.EnterElem() && m.FindChild(u"name"));
    EXPECT_EQ(m.GetChildText(), c.want) << c.encoding;
  }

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
