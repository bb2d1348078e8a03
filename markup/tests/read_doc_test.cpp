// Reading a file as the document (CMarkup::ReadDocFile): the file is parsed
// piece by piece as it is decoded, and must give exactly what the decoded
// text gives through SetDocText, wherever the pieces end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "markup/Markup.h"
#include "markup/tests/markup_access.h"
#include "markup/XmlFileReader.h"
#include "platform/codepage.h"
#include "platform/tests/test_util.h"

namespace {

using A = CMarkupTestAccess;

// Documents of every outcome: well-formed ones, each parse error, nodes
// that are passed over, and texts that a piece may cut anywhere.
const char* const kDocuments[] = {
    "",
    "<a/>",
    "<?xml version=\"1.0\"?><!-- c --><a><b>t</b><c/></a>",
    "<a>\n <b>x</b>\n <c><d/></c>\n</a>",
    "<a><b></a>",
    "</a>",
    "<a/><b/>",
    "<a></a  >",
    "<a></ a>",
    "<a x=\"1>2\"></a>",
    "<!DOCTYPE a [ <!ENTITY e \"x>y\"> ]><a/>",
    "<a><![CDATA[</a>]]></a>",
    "<a>< b/></a>",
    "<!-- open",
    "<?xml",
    "<a><![CDATA[x</a>",
    "<!DOCTYPE a [ <!ENTITY e 'x'> ",
    "< ?x?><a/>",
    "<",
    "<a><  \r\n",
    "<\"a\">",
    "<a",
    "<a x='>'/>",
    "<a>",
    "text only",
    "<a></b>",
    "<ab></a>",
    "<a></ab>",
    "<a></>",
    "<a><b/></a",
    "<a></a \"x>",
    "<a[><b/></a[>",
    "<gpx><trk><name>Gro\xC3\x9F" "e \xE6\x9D\xB1 \xF0\x9F\x98\x80</name><trkseg>"
    "<trkpt lat=\"46.5\" lon=\"7.25\"><ele>400.5</ele></trkpt>"
    "<trkpt lat='46.6' lon='7.26'/></trkseg></trk></gpx>\r\n<!-- after -->",
    "<a>\xC3<b n='\xFF\xFE'>\xE2\x82</b></a>",
    "<a>\xE2\x82",
    "<?xml version='1.0' encoding='ISO-8859-1'?>\r\n<a n='M\xFCnster'>\x80\xE9\xFF<b/></a>",
    "<?xml version=\"1.0\" encoding=\"windows-1252\"?><a><b>\x93x\x94</b></b>",
};

// The text a file's bytes stand for, in the encoding they state.
std::u16string TextOf(const std::string& bytes) {
  return markup::DeclaredEncoding(bytes) == markup::XmlEncoding::kWindows1252 ? plat::AnsiToUtf16(bytes)
                                                                              : plat::Utf8ToUtf16(bytes);
}

struct Parsed {
  bool ok;
  std::u16string doc, result, index;
  int free;
};

Parsed Describe(const CMarkup& m, bool ok) {
  return Parsed{ok, m.GetDoc(), m.GetResult(), plat::Utf8ToUtf16(DumpIndex(m)), A::Free(m)};
}

void ExpectSame(const Parsed& got, const Parsed& want, const std::string& what) {
  EXPECT_EQ(got.ok, want.ok) << what;
  EXPECT_EQ(got.doc, want.doc) << what;
  EXPECT_EQ(got.result, want.result) << what;
  EXPECT_EQ(got.index, want.index) << what;
  EXPECT_EQ(got.free, want.free) << what;
}

// Reads `bytes` from a file in pieces of each size and compares with
// SetDocText, both on a fresh parser and on one that holds a result text.
void ExpectPiecewiseParseMatches(const testutil::TempDir& dir, const std::string& bytes) {
  const std::string path = dir / "doc.xml";
  testutil::WriteAll(path, bytes);
  for (bool bEarlierResult : {false, true}) {
    CMarkup whole;
    if (bEarlierResult) whole.SetDocText(u"<a>");
    const Parsed want = Describe(whole, whole.SetDocText(TextOf(bytes)));
    std::u16string firstAttrib;
    if (want.ok && whole.FindNextElem()) firstAttrib = whole.GetAttribNameAt(0);
    for (size_t piece : {size_t{4}, size_t{5}, size_t{7}, size_t{13}, markup::kPieceBytes}) {
      CMarkup m;
      if (bEarlierResult) m.SetDocText(u"<a>");
      bool bParsed = !want.ok;
      ASSERT_TRUE(A::ReadDocFile(m, path, piece, &bParsed));
      ExpectSame(Describe(m, bParsed), want, bytes + " in pieces of " + std::to_string(piece));
      // The index is the one a navigation walks.
      if (want.ok) {
        ASSERT_TRUE(m.FindNextElem());
        EXPECT_EQ(m.GetAttribNameAt(0), firstAttrib);
      }
    }
  }
}

TEST(MarkupReadDoc, PiecewiseParseMatchesTheWholeText) {
  testutil::TempDir dir;
  for (const char* doc : kDocuments) ExpectPiecewiseParseMatches(dir, doc);
}

TEST(MarkupReadDoc, FilesOfTheTestsAndFuzzSeedsParseTheSame) {
  testutil::TempDir dir;
  int files = 0;
  for (const char* folder : {TEST_DATA, NAVIMBRA_SOURCE "/markup/fuzz/corpus"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      ExpectPiecewiseParseMatches(dir, testutil::ReadAll(entry.path().string()));
      ++files;
    }
  }
  EXPECT_GT(files, 4);
}

TEST(MarkupReadDoc, LongDocumentAcrossManyPiecesAndPages) {
  // More than one page of records, nesting, and non-ASCII text that lands
  // on every piece boundary.
  std::string bytes = "<gpx><trk><trkseg>";
  for (int i = 0; i < 70000; ++i) {
    bytes += "<trkpt lat=\"" + std::to_string(i) + "\"><name>\xC3\xA9" + std::to_string(i % 7) + "</name>";
    bytes += i % 3 ? "<e/>" : "<!-- \xE6\x9D\xB1 -->";
    bytes += "</trkpt>\n";
  }
  bytes += "</trkseg></trk></gpx>";
  testutil::TempDir dir;
  testutil::WriteAll(dir / "long.gpx", bytes);
  CMarkup whole;
  ASSERT_TRUE(whole.SetDocText(plat::Utf8ToUtf16(bytes)));
  const Parsed want = Describe(whole, true);
  for (size_t piece : {size_t{4}, size_t{1000}, markup::kPieceBytes}) {
    CMarkup m;
    bool bParsed = false;
    ASSERT_TRUE(A::ReadDocFile(m, dir / "long.gpx", piece, &bParsed));
    ExpectSame(Describe(m, bParsed), want, "pieces of " + std::to_string(piece));
  }
  CMarkup m;
  bool bParsed = false;
  ASSERT_TRUE(m.ReadDocFile(dir / "long.gpx", &bParsed));
  EXPECT_TRUE(bParsed);
  int points = 0;
  ASSERT_TRUE(m.FindChild(u"trk") && m.EnterElem() && m.FindChild(u"trkseg") && m.EnterElem());
  while (m.FindChild(u"trkpt")) ++points;
  EXPECT_EQ(points, 70000);
}

TEST(MarkupReadDoc, AFileThatCannotBeReadLeavesAnEmptyDocument) {
  testutil::TempDir dir;
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a/>"));
  bool bParsed = true;
  EXPECT_FALSE(m.ReadDocFile(dir / "missing.xml", &bParsed));
  EXPECT_FALSE(bParsed);
  EXPECT_TRUE(m.GetDoc().empty());
  EXPECT_FALSE(m.FindNextElem());
  // A folder opens but cannot be read.
  EXPECT_FALSE(m.ReadDocFile(dir.path(), &bParsed));
  EXPECT_TRUE(m.GetDoc().empty());
  EXPECT_EQ(A::Free(m), 1);
}

}  // namespace
