// Reading a file as the document (CMarkup::ReadDocFile): the file is parsed
// piece by piece as it is decoded, by the well-formedness check itself, and
// a well-formed file must give exactly what the decoded text gives through
// SetDocText, wherever the pieces end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "markup/Markup.h"
#include "markup/tests/markup_access.h"
#include "markup/tests/plain_reading.h"
#include "markup/XmlFileReader.h"
#include "platform/codepage.h"
#include "platform/tests/test_util.h"

namespace {

using A = CMarkupTestAccess;

// Documents of every outcome of the parse of a text, each marked whether
// it is one well-formed XML document (as xmllint reads it): well-formed
// ones, each parse error, nodes that are passed over, and texts that a
// piece may cut anywhere.
const struct {
  const char* text;
  bool wellFormed;
} kDocuments[] = {
    {"", false},
    {"<a/>", true},
    {"<?xml version=\"1.0\"?><!-- c --><a><b>t</b><c/></a>", true},
    {"<a>\n <b>x</b>\n <c><d/></c>\n</a>", true},
    {"<a><b></a>", false},
    {"</a>", false},
    {"<a/><b/>", false},
    {"<a></a  >", true},
    {"<a></ a>", false},
    {"<a x=\"1>2\"></a>", true},
    {"<a x=\"1>2\" y='>'><b z=\"<&gt;\" w='\"'/>t</a>", false},
    {"<a x=\"1>2\" y='>'><b z=\"&lt;&gt;\" w='\"'/>t</a>", true},
    {"<!DOCTYPE a [ <!ENTITY e \"x>y\"> ]><a/>", true},
    {"<!DOCTYPE a [ <!ENTITY e \"x>y\"> ]><a>&e;<b/></a>", true},
    {"<a><![CDATA[</a>]]></a>", true},
    {"<a>< b/></a>", false},
    {"<!-- open", false},
    {"<?xml", false},
    {"<a><![CDATA[x</a>", false},
    {"<!DOCTYPE a [ <!ENTITY e 'x'> ", false},
    {"< ?x?><a/>", false},
    {"<", false},
    {"<a><  \r\n", false},
    {"<\"a\">", false},
    {"<a", false},
    {"<a x='>'/>", true},
    {"<a>", false},
    {"text only", false},
    {"<a></b>", false},
    {"<ab></a>", false},
    {"<a></ab>", false},
    {"<a></>", false},
    {"<a><b/></a", false},
    {"<a></a \"x>", false},
    {"<a[><b/></a[>", false},
    {"<gpx><trk><name>Gro\xC3\x9F" "e \xE6\x9D\xB1 \xF0\x9F\x98\x80</name><trkseg>"
     "<trkpt lat=\"46.5\" lon=\"7.25\"><ele>400.5</ele></trkpt>"
     "<trkpt lat='46.6' lon='7.26'/></trkseg></trk></gpx>\r\n<!-- after -->",
     true},
    {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>\n<b/></a>", true},
    {"<a>\xC3<b n='\xFF\xFE'>\xE2\x82</b></a>", false},
    {"<a>\xE2\x82", false},
    {"<?xml version='1.0' encoding='ISO-8859-1'?>\r\n<a n='M\xFCnster'>\x80\xE9\xFF<b/></a>", true},
    {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a><b>\x93x\x94</b></b>", false},
};

// The text a file's bytes stand for, in the encoding they state, with its
// line ends as XML reads them.
std::u16string TextOf(const std::string& bytes) {
  switch (markup::DeclaredEncoding(bytes)) {
    case markup::XmlEncoding::kWindows1252: return plain::LineEnds(plat::AnsiToUtf16(bytes));
    case markup::XmlEncoding::kLatin1: {
      std::u16string latin1;
      for (unsigned char b : bytes) latin1 += static_cast<char16_t>(b);
      return plain::LineEnds(latin1);
    }
    default: return plain::LineEnds(plat::Utf8ToUtf16(bytes));
  }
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

// Reads `bytes` from a file in pieces of each size, on a fresh parser and
// on one that holds a result text. A well-formed document gives what its
// text gives through SetDocText: the same document, result and index. Any
// other is refused: false, an empty document, only the root indexed, and
// a message after the result text that was there.
void ExpectReadMatchesTheText(const testutil::TempDir& dir, const std::string& bytes, bool wellFormed) {
  const std::string path = dir / "doc.xml";
  testutil::WriteAll(path, bytes);
  for (bool bEarlierResult : {false, true}) {
    CMarkup whole;
    if (bEarlierResult) whole.SetDocText(u"<a>");
    const std::u16string kept = whole.GetResult();
    const Parsed want = Describe(whole, whole.SetDocText(TextOf(bytes)));
    if (wellFormed) {
      ASSERT_TRUE(want.ok) << bytes;
    }
    std::u16string firstAttrib;
    if (want.ok && whole.FindNextElem()) firstAttrib = whole.GetAttribNameAt(0);
    for (size_t piece : {size_t{4}, size_t{5}, size_t{7}, size_t{13}, markup::kPieceBytes}) {
      const std::string what = bytes + " in pieces of " + std::to_string(piece);
      CMarkup m;
      if (bEarlierResult) m.SetDocText(u"<a>");
      const bool bRead = A::ReadDocFile(m, path, piece);
      if (!wellFormed) {
        EXPECT_FALSE(bRead) << what;
        EXPECT_EQ(m.GetDoc(), u"") << what;
        EXPECT_EQ(DumpIndex(m), "") << what;
        EXPECT_EQ(A::Free(m), 1) << what;
        EXPECT_GT(m.GetResult().size(), kept.size() + 2) << what;
        EXPECT_EQ(m.GetResult().substr(0, kept.size() + 2), kept + u", ") << what;
        continue;
      }
      ExpectSame(Describe(m, bRead), want, what);
      // The index is the one a navigation walks.
      ASSERT_TRUE(m.FindNextElem());
      EXPECT_EQ(m.GetAttribNameAt(0), firstAttrib);
    }
  }
}

TEST(MarkupReadDoc, AWellFormedFileReadsAsItsTextAndAnyOtherIsRefused) {
  testutil::TempDir dir;
  for (const auto& doc : kDocuments) ExpectReadMatchesTheText(dir, doc.text, doc.wellFormed);
}

TEST(MarkupReadDoc, FilesOfTheTestsAndFuzzSeedsReadAsTheirText) {
  testutil::TempDir dir;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TEST_DATA)) {
    ExpectReadMatchesTheText(dir, testutil::ReadAll(entry.path().string()), true);
    ++files;
  }
  EXPECT_EQ(files, 2);
  // A fuzz seed's first byte tells the target how to read the rest.
  for (const auto& entry : std::filesystem::directory_iterator(NAVIMBRA_SOURCE "/markup/fuzz/corpus")) {
    const std::string bytes = testutil::ReadAll(entry.path().string()).substr(1);
    testutil::WriteAll(dir / "seed.xml", bytes);
    CMarkup m;
    if (!m.ReadDocFile(dir / "seed.xml")) continue;
    CMarkup whole;
    ASSERT_TRUE(whole.SetDocText(TextOf(bytes)));
    EXPECT_EQ(DumpIndex(m), DumpIndex(whole)) << entry.path();
    ++files;
  }
  EXPECT_GT(files, 4);
}

// The entities a document declares expand in its texts and attribute
// values as an XML reader expands them. A document is refused when a
// reference would bring markup into a text (the index shows the
// document's own elements only) or names an entity that is not declared in
// it (its value is not known).
TEST(MarkupReadDoc, DeclaredEntitiesExpandAndTheRestIsRefused) {
  std::string laughs = "<!DOCTYPE g [<!ENTITY l0 \"lol\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><g><n>&l9;</n></g>";
  const struct {
    std::string file;
    const char16_t* text;    // of the element "n"; null: the file is refused
    const char16_t* attrib;  // n's attribute "a"
  } cases[] = {
      {"<!DOCTYPE g [<!ENTITY me \"Max &amp; Eva\">]><g><n a=\"&me;!\">&me; &#38; co</n></g>", u"Max & Eva & co",
       u"Max & Eva!"},
      // References in replacement texts; one that holds markup but is not
      // used.
      {"<!DOCTYPE g [<!ENTITY a \"x&b;y\"><!ENTITY b \"&#38;#60;\"><!ENTITY e \"<b/>\">]>"
       "<g><n a=\"&a;\">&a;<![CDATA[&a;]]></n></g>",
       u"x<y&a;", u"x<y"},
      // The first declaration of a name binds.
      {"<!DOCTYPE g [<!ENTITY me \"one\"><!ENTITY me \"two\">]><g><n a=''>&me;</n></g>", u"one", u""},
      {"<!DOCTYPE g SYSTEM \"g.dtd\" [<!ENTITY me \"Max\">]><g><n a=\"&me;&amp;\">&me;</n></g>", u"Max", u"Max&"},
      // Markup from an entity.
      {"<!DOCTYPE g [<!ENTITY e \"<b/>\">]><g><n>&e;</n></g>", nullptr, nullptr},
      {"<!DOCTYPE g [<!ENTITY c \"x<!--y-->\">]><g><n>&c;</n></g>", nullptr, nullptr},
      {"<!DOCTYPE g [<!ENTITY c \"<?p x?>\">]><g><n>&c;</n></g>", nullptr, nullptr},
      {"<!DOCTYPE g [<!ENTITY c \"<![CDATA[x]]>\"><!ENTITY d \"&c;\">]><g><n>&d;</n></g>", nullptr, nullptr},
      // Entities that are not declared, or not in the document.
      {"<g><n>&me;</n></g>", nullptr, nullptr},
      {"<!DOCTYPE g SYSTEM \"g.dtd\"><g><n>&nbsp;</n></g>", nullptr, nullptr},
      {"<!DOCTYPE g SYSTEM \"g.dtd\"><g><n a=\"&nbsp;\"/></g>", nullptr, nullptr},
      {"<!DOCTYPE g SYSTEM \"g.dtd\" [<!ENTITY a \"x&zz;\">]><g><n a=\"&a;\"/></g>", nullptr, nullptr},
      {"<!DOCTYPE g [<!ENTITY % p \"\"> %p; <!ENTITY me \"Max\">]><g><n>&me;</n></g>", nullptr, nullptr},
      {"<!DOCTYPE g [<!ENTITY x SYSTEM \"x.txt\">]><g><n>&x;</n></g>", nullptr, nullptr},
      // Expansion is bounded.
      {laughs, nullptr, nullptr},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    testutil::WriteAll(dir / "in.xml", c.file);
    for (size_t piece : {size_t{5}, markup::kPieceBytes}) {
      CMarkup m;
      const bool bRead = A::ReadDocFile(m, dir / "in.xml", piece);
      ASSERT_EQ(bRead, c.text != nullptr) << c.file;
      if (!bRead) {
        EXPECT_EQ(m.GetDoc(), u"") << c.file;
        continue;
      }
      ASSERT_TRUE(m.FindNextElem() && m.FindChild(u"n")) << c.file;
      EXPECT_EQ(m.GetChildText(), c.text) << c.file;
      std::u16string scratch;
      EXPECT_EQ(m.GetChildTextView(scratch), c.text) << c.file;
      ASSERT_TRUE(m.EnterElem());
      EXPECT_EQ(m.GetElemAttrib(u"a"), c.attrib) << c.file;
      EXPECT_EQ(m.GetElemAttribView(u"a", scratch), c.attrib) << c.file;
    }
  }
  // A text parsed on its own declares nothing: the reference stays.
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(plat::Utf8ToUtf16(cases[0].file)));
  ASSERT_TRUE(m.FindChild(u"n"));
  EXPECT_EQ(m.GetChildText(), u"&me; & co");
}

// A file without a declared single-byte encoding is UTF-8: bytes that are
// not (Latin-1 text, encoded surrogates, values past U+10FFFF, overlong
// forms, a sequence the file cuts) make it no well-formed document, wherever
// the pieces it is read in end.
TEST(MarkupReadDoc, TextsThatAreNotUtf8AreRefused) {
  const struct {
    std::string file;
    const char16_t* text;  // of the element "n"; null: the file is refused
  } cases[] = {
      {"<g><n>Caf\xE9 Z\xFCrich</n></g>", nullptr},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><g><n>Caf\xE9</n></g>", nullptr},
      {"<g><n>\xED\xA0\x80</n></g>", nullptr},
      {"<g><n a='\xF4\x90\x80\x80'/></g>", nullptr},
      {"<g><n>\xC0\xAF</n></g>", nullptr},
      {"<g><n>x</n></g><!-- \xE2\x82", nullptr},
      {"<g><n>\xEF\xBF\xBD \xF4\x8F\xBF\xBF</n></g>", u"\uFFFD \U0010FFFF"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><g><n>Caf\xE9 Z\xFCrich</n></g>", u"Caf\u00E9 Z\u00FCrich"},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    testutil::WriteAll(dir / "in.xml", c.file);
    for (size_t piece : {size_t{4}, size_t{7}, markup::kPieceBytes}) {
      CMarkup m;
      const bool bRead = A::ReadDocFile(m, dir / "in.xml", piece);
      ASSERT_EQ(bRead, c.text != nullptr) << c.file << " " << piece;
      if (bRead) {
        ASSERT_TRUE(m.FindNextElem() && m.FindChild(u"n"));
        EXPECT_EQ(m.GetChildText(), c.text) << c.file;
      }
    }
  }
}

// A document of the usual constructs is checked and indexed by CMarkup's
// parse of its own; every other goes to expat. The parse of its own must
// take no document that expat refuses, and index those it takes as expat's
// events do: each file here reads the same with it and with expat alone,
// and those marked are taken by it (not left to expat).
TEST(MarkupReadDoc, TheOwnParseTakesOnlyWhatExpatTakesAndIndexesItAlike) {
  const struct {
    const char* file;
    bool own;  // taken by the parse of its own (then well-formed)
  } cases[] = {
      // Taken: the usual forms.
      {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes' ?>\r\n<gpx a='1'\tb = \"2\" >"
       "<wpt lat=\"1\" lon='&lt;&#x41;&#65;&amp;&apos;&quot;&gt;'><name>x&#10;]y]&gt;</name></wpt>"
       "<!-- c - d --><?pi x?><?pi?><![CDATA[<&]]]]><e/><e\n/></gpx  >\n<!---->\n<?z ?>\n",
       true},
      {"\xEF\xBB\xBF<a:b x:y='1' xml:lang=\"de\"><_c.d-e/></a:b>", true},
      {"<a>\xC3\xA9 \xF0\x9F\x98\x80 &#x10FFFF;&#xFFFD;&#9;&#xD;</a>", true},
      {"<?xml-stylesheet href='a'?><a/>", true},
      // Not well-formed: refused by expat, never taken.
      {"<a x='1' x='2'/>", false},
      {"<a x='1'y='2'/>", false},
      {"<a x='<'/>", false},
      {"<a x=1/>", false},
      {"<a x/>", false},
      {"<a>&nbsp;</a>", false},
      {"<a>&#0;</a>", false},
      {"<a>&#1;</a>", false},
      {"<a>&#xD800;</a>", false},
      {"<a>&#xFFFE;</a>", false},
      {"<a>&#x110000;</a>", false},
      {"<a>&#x100000041;</a>", false},
      {"<a>&#X41;</a>", false},
      {"<a>&#;</a>", false},
      {"<a>&amp</a>", false},
      {"<a x='&#1;'/>", false},
      {"<a>]]></a>", false},
      {"<a><!-- a -- b --></a>", false},
      {"<a><!-- a ---></a>", false},
      {"<a><?xml x?></a>", false},
      {"<a><?XmL x?></a>", false},
      {"<a><?xml?></a>", false},
      {"<?xml version='1.0'?><?xml version='1.0'?><a/>", false},
      {" <?xml version='1.0'?><a/>", false},
      {"<?xml encoding='UTF-8'?><a/>", false},
      {"<?xml version='1.0' standalone='maybe'?><a/>", false},
      {"<?xml version='1.0'encoding='UTF-8'?><a/>", false},
      {"<?xml version='1.0' encoding='8bit'?><a/>", false},
      {"<a></b>", false},
      {"<a></a x>", false},
      {"<a/ >", false},
      {"<1a/>", false},
      {"<a>\x01</a>", false},
      {"<a>\xEF\xBF\xBF</a>", false},
      {"<a/>x", false},
      {"<a/><b/>", false},
      {"x<a/>", false},
      {"<a><![CDATA[x]]</a>", false},
      {"<a><!DOCTYPE a></a>", false},
      {"<a>", false},
      {"", false},
      // Well-formed, but left to expat.
      {"<!DOCTYPE a><a/>", false},
      {"<\xC3\xA9/>", false},
      {"<a \xC3\xA9='1'/>", false},
      {"<?xml version='1.1'?><a/>", false},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    testutil::WriteAll(dir / "in.xml", c.file);
    EXPECT_EQ(A::OwnParseTakes(dir / "in.xml"), c.own) << c.file;
    for (size_t piece : {size_t{5}, markup::kPieceBytes}) {
      CMarkup own, expat;
      const Parsed got = Describe(own, A::ReadDocFile(own, dir / "in.xml", piece));
      ExpectSame(got, Describe(expat, A::ReadDocFileByExpat(expat, dir / "in.xml", piece)), c.file);
      if (c.own) {
        EXPECT_TRUE(got.ok) << c.file;
      }
    }
  }
  // A name given twice among many attributes (compared once the tag ends)
  // is refused as among few.
  std::string many = "<a";
  for (int i = 0; i < 40; ++i) many += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
  for (const std::string& file : {many + "/>", many + " n7='x'/>", many + " n39='x'/>", many + " n40='x'/>"}) {
    testutil::WriteAll(dir / "in.xml", file);
    EXPECT_EQ(A::OwnParseTakes(dir / "in.xml"), file.find("='x'") == std::string::npos || file.find("n40") != std::string::npos) << file;
    CMarkup own, expat;
    ExpectSame(Describe(own, own.ReadDocFile(dir / "in.xml")),
               Describe(expat, A::ReadDocFileByExpat(expat, dir / "in.xml", markup::kPieceBytes)), file);
  }
}

// Elements nested more than 1000 deep are refused by name (by the parse
// of its own and by expat alike), before a deeper nesting costs memory.
TEST(MarkupReadDoc, NestingBeyondTheDepthLimitIsRefusedByName) {
  auto nested = [](size_t depth, const char* inner) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "<a>";
    s += inner;
    for (size_t i = 0; i < depth; ++i) s += "</a>";
    return s;
  };
  const struct {
    std::string file;
    bool read;
  } cases[] = {
      {nested(1000, "x"), true},
      {nested(999, "<b/>"), true},
      {nested(1001, "x"), false},
      {nested(1000, "<b/>"), false},
      {nested(200000, ""), false},
  };
  testutil::TempDir dir;
  for (const auto& c : cases) {
    testutil::WriteAll(dir / "deep.gpx", c.file);
    for (bool bOwn : {true, false}) {
      CMarkup m;
      const bool bRead = bOwn ? m.ReadDocFile(dir / "deep.gpx")
                              : A::ReadDocFileByExpat(m, dir / "deep.gpx", markup::kPieceBytes);
      EXPECT_EQ(bRead, c.read) << c.file.size() << " " << bOwn;
      if (!c.read) {
        EXPECT_EQ(m.GetResult(), u", Elements nested more than 1000 deep") << c.file.size();
      }
    }
  }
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
    ExpectSame(Describe(m, A::ReadDocFile(m, dir / "long.gpx", piece)), want, "pieces of " + std::to_string(piece));
  }
  CMarkup m;
  ASSERT_TRUE(m.ReadDocFile(dir / "long.gpx"));
  int points = 0;
  ASSERT_TRUE(m.FindChild(u"trk") && m.EnterElem() && m.FindChild(u"trkseg") && m.EnterElem());
  while (m.FindChild(u"trkpt")) ++points;
  EXPECT_EQ(points, 70000);
}

TEST(MarkupReadDoc, AFileThatCannotBeReadLeavesAnEmptyDocument) {
  testutil::TempDir dir;
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a/>"));
  EXPECT_FALSE(m.ReadDocFile(dir / "missing.xml"));
  EXPECT_TRUE(m.GetDoc().empty());
  EXPECT_FALSE(m.FindNextElem());
  // A folder opens but cannot be read.
  EXPECT_FALSE(m.ReadDocFile(dir.path()));
  EXPECT_TRUE(m.GetDoc().empty());
  EXPECT_EQ(A::Free(m), 1);
}

}  // namespace
