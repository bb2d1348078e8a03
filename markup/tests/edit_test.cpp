// Navigation, reading, editing and saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "markup/Markup.h"
#include "markup/tests/markup_access.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "markup/tests/xmllint.h"
#include "platform/tests/test_util.h"

namespace {

using A = CMarkupTestAccess;

// The index of an edited document must equal the index of its text parsed
// afresh.
void ExpectIndexMatchesText(const CMarkup& m) {
  CMarkup fresh;
  ASSERT_TRUE(fresh.SetDocText(m.GetDoc())) << Narrow(m.GetDoc());
  EXPECT_EQ(DumpIndex(m), DumpIndex(fresh)) << Narrow(m.GetDoc());
}

TEST(MarkupNavigate, CursorsMoveOverSiblingsAndChildren) {
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<gpx><wpts/><wpt n='1'><name>A</name></wpt><rte/><wpt n='2'/></gpx>"));
  // FindChild without a main element first finds the top element.
  ASSERT_TRUE(m.FindChild(u"wpt"));
  EXPECT_EQ(m.GetChildName(), u"wpt");  // "wpts" does not match "wpt"
  ASSERT_TRUE(m.EnterElem());
  EXPECT_EQ(m.GetElemAttrib(u"n"), u"1");
  ASSERT_TRUE(m.FindChild());
  EXPECT_EQ(m.GetChildName(), u"name");
  EXPECT_EQ(m.GetChildText(), u"A");
  EXPECT_FALSE(m.FindChild());
  // FindNamed moves among the siblings of the main element.
  ASSERT_TRUE(m.FindNamed(u"wpt"));
  EXPECT_EQ(m.GetElemAttrib(u"n"), u"2");
  EXPECT_FALSE(m.FindNamed(u"wpt"));
  EXPECT_EQ(m.GetElemAttrib(u"n"), u"2");  // nothing moved
  ASSERT_TRUE(m.LeaveElem());
  EXPECT_EQ(m.GetChildName(), u"wpt");  // the old main is now the child
  EXPECT_FALSE(m.FindChild(u"wpt"));
  EXPECT_FALSE(m.LeaveElem());  // the top element has no parent
  EXPECT_FALSE(m.FindNextElem());  // one top element only

  // An empty name matches any element; a name may go on after a space.
  CMarkup n;
  ASSERT_TRUE(n.SetDocText(u"<a><b/><c/></a>"));
  ASSERT_TRUE(n.FindChild());
  EXPECT_EQ(n.GetChildName(), u"b");
  ASSERT_TRUE(n.FindChild(u"c x='1'"));
  EXPECT_EQ(n.GetChildName(), u"c");
  EXPECT_FALSE(n.FindChild(u"b"));
}

TEST(MarkupNavigate, EnteringWithoutAChildLeavesNoMainElement) {
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a x='1'><b/></a>"));
  ASSERT_TRUE(m.FindNextElem());
  ASSERT_TRUE(m.EnterElem());
  EXPECT_TRUE(m.GetElemAttrib(u"x").empty());
  EXPECT_FALSE(m.EnterElem());
  EXPECT_TRUE(m.FindNextElem());  // the first child of the parent
  EXPECT_EQ(A::Main(m), A::Pos(m, 1).iElemChild);
}

struct AttribCase {
  const char16_t* tag;
  int n;
  const char16_t* name;   // for GetAttribNameAt(n)
  const char16_t* value;  // GetElemAttrib(name) when name is set
};

TEST(MarkupRead, AttributeTable) {
  const AttribCase cases[] = {
      {u"<a/>", 0, u"", nullptr},
      {u"<a x='1'/>", 1, u"", nullptr},
      {u"<a x='1' y=\"2\"/>", 1, u"y", u"2"},
      {u"<a x = '1'  y='2'>t</a>", 0, u"x", u"1"},
      {u"<a x=1 y='2'/>", 0, u"x", u""},  // an unquoted value is not found
      {u"<a x=1 y='2'/>", 1, u"1", u""},  // ... and counts as a name
      {u"<a x='a&lt;b&amp;&quot;&apos;'/>", 0, u"x", u"a<b&\"'"},
      {u"<a xmlns:xsi='u' xsi:type=\"t\"/>", 1, u"xsi:type", u"t"},
      {u"<?xml x='1'?>", 0, u"", nullptr},
  };
  for (const AttribCase& c : cases) {
    CMarkup m;
    std::u16string tag = c.tag;
    if (!m.SetDocText(tag)) {
      EXPECT_EQ(m.GetAttribNameAt(c.n), u"");
      continue;
    }
    ASSERT_TRUE(m.FindNextElem()) << Narrow(tag);
    EXPECT_EQ(m.GetAttribNameAt(c.n), c.name) << Narrow(tag);
    if (c.value) {
      EXPECT_EQ(m.GetElemAttrib(c.name), c.value) << Narrow(tag);
    }
  }
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a lon='2' lat='1'/>"));
  ASSERT_TRUE(m.FindNextElem());
  EXPECT_EQ(m.GetAttribNameAt(-1), u"");
  EXPECT_EQ(m.GetElemAttrib(u"la"), u"");
  EXPECT_EQ(m.GetElemAttrib(u"lat"), u"1");
}

TEST(MarkupRead, AttributesReadInAnyOrderAgreeWithAScanOfTheirOwn) {
  // Several attributes of one element are read from the tokens kept from
  // the first read; each must be what a read on its own gives.
  std::u16string many = u"<p";
  for (int i = 0; i < 12; ++i) many += u" a" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"='" +
                                      std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u"'";
  many += u" x='last'/>";
  const std::u16string docs[] = {
      u"<trkpt lat=\"46.5\" lon=\"7.25\"/>",
      u"<a x=\"1\" y='2' x=\"3\" z=4 w = 'v&amp;w'/>",
      u"<a lat x=\"1\" lon=\"2\">t</a>",
      u"<a x='1' / y='2'/>",
      u"<a x='1' y=un'quoted/>",
      many,
  };
  const std::u16string names[] = {u"lat", u"lon", u"x", u"y", u"z", u"w", u"x", u"aa", u"al", u"lat", u"q"};
  for (const std::u16string& doc : docs) {
    CMarkup kept;
    ASSERT_TRUE(kept.SetDocText(doc)) << Narrow(doc);
    ASSERT_TRUE(kept.FindNextElem());
    for (const std::u16string& name : names) {
      CMarkup alone;
      ASSERT_TRUE(alone.SetDocText(doc));
      ASSERT_TRUE(alone.FindNextElem());
      std::u16string scratch;
      EXPECT_EQ(kept.GetElemAttribView(name, scratch), alone.GetElemAttrib(name)) << Narrow(doc) << " " << Narrow(name);
    }
  }

  // An edit or a new parse is seen by the next read.
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a x='1'><b y='2'/></a>"));
  ASSERT_TRUE(m.FindNextElem());
  EXPECT_EQ(m.GetElemAttrib(u"x"), u"1");
  ASSERT_TRUE(m.PutAttrib(u"x", u"longer"));
  EXPECT_EQ(m.GetElemAttrib(u"x"), u"longer");
  ASSERT_TRUE(m.PutAttrib(u"z", u"3"));
  EXPECT_EQ(m.GetElemAttrib(u"z"), u"3");
  ASSERT_TRUE(m.FindChild(u"b"));
  ASSERT_TRUE(m.PutChildAttrib(u"y", u"5"));
  ASSERT_TRUE(m.EnterElem());
  EXPECT_EQ(m.GetElemAttrib(u"y"), u"5");
  ASSERT_TRUE(m.SetDocText(u"<a x='1' y='2'/>"));
  ASSERT_TRUE(m.FindNextElem());
  EXPECT_EQ(m.GetElemAttrib(u"x"), u"1");
  ASSERT_TRUE(m.SetDocText(u"<c yy='9' x='8'/>"));  // index 1 is another element now
  ASSERT_TRUE(m.FindNextElem());
  EXPECT_EQ(m.GetElemAttrib(u"x"), u"8");
  EXPECT_EQ(m.GetElemAttrib(u"yy"), u"9");
  EXPECT_EQ(m.GetElemAttrib(u"y"), u"");
}

TEST(MarkupRead, ElementTextTable) {
  const struct {
    const char16_t* doc;
    const char16_t* text;
  } cases[] = {
      {u"<r><c>&lt;&#65;&#x42;</c></r>", u"<AB"},
      {u"<r><c>&#0; &bogus; a &amp b &#12a; &#x; &#</c></r>", u"&#0; &bogus; a &amp b &#12a; &#x; &#"},
      {u"<r><c>&#99999;</c></r>", u"\U0001869F"},     // past U+FFFF: a surrogate pair
      {u"<r><c>&#xD800;&#55296;</c></r>", u"&#xD800;&#55296;"},  // a surrogate is no character
      // Any number of digits, leading zeros too; past U+FFFF a surrogate pair.
      {u"<r><c>&#123456;</c></r>", u"\U0001E240"},
      {u"<r><c>&#x1F3D4;|&#127956;|&#x000E9;|&#0000000065;</c></r>", u"\U0001F3D4|\U0001F3D4|\u00E9|A"},
      // Past U+10FFFF (however many digits; 2^32 + 65 is no "A" by wrapping
      // round), a capital X, no digits: text.
      {u"<r><c>&#x110000;&#99999999999999999999;&#x100000041;&#4294967361;&#X41;&#x;&#;</c></r>",
       u"&#x110000;&#99999999999999999999;&#x100000041;&#4294967361;&#X41;&#x;&#;"},
      {u"<r><c>&#xFFFF;</c></r>", u"\uFFFF"},
      {u"<r><c> <![CDATA[a<&b]]> </c></r>", u" a<&b "},
      // Comments and processing instructions are no text; CDATA sections
      // join the text around them.
      {u"<r><c>Morning<!-- edited --> run</c></r>", u"Morning run"},
      {u"<r><c>A <![CDATA[& B]]></c></r>", u"A & B"},
      {u"<r><c><![CDATA[Lake]]> loop</c></r>", u"Lake loop"},
      {u"<r><c><!-- m -->250</c></r>", u"250"},
      {u"<r><c>a<?pi x?>b&amp;<![CDATA[<c>]]><![CDATA[]]]]><![CDATA[>]]>&lt;<!---->.</c></r>", u"ab&<c>]]><."},
      {u"<r><c><![CDATA[]]></c></r>", u""},
      {u"<r><c><![CDATA[x]]></c><d/></r>", u"x"},
      {u"<r><c> a &gt; b </c></r>", u" a > b "},
      {u"<r><c><d/>x</c></r>", u""},
      {u"<r><c/></r>", u""},
      {u"<r><c></c></r>", u""},
  };
  for (const auto& c : cases) {
    CMarkup m;
    ASSERT_TRUE(m.SetDocText(c.doc)) << Narrow(c.doc);
    ASSERT_TRUE(m.FindChild(u"c"));
    EXPECT_EQ(m.GetChildText(), c.text) << Narrow(c.doc);
  }
}

TEST(MarkupEdit, ChildrenOfAnEmptyElementOpenIt) {
  CMarkup m;
  ASSERT_TRUE(m.AppendElem(u"gpx"));
  EXPECT_EQ(m.GetDoc(), u"<gpx/>\r\n");
  EXPECT_FALSE(m.AppendElem(u"second"));  // one top element only
  ASSERT_TRUE(m.AppendChildElem(u"a"));
  ASSERT_TRUE(m.AppendChildElem(u"b"));
  ASSERT_TRUE(m.AppendChildElem(u"c"));
  EXPECT_EQ(m.GetDoc(), u"<gpx>\r\n<a/>\r\n<b/>\r\n<c/>\r\n</gpx>\r\n");
  EXPECT_EQ(m.GetChildName(), u"c");
  ExpectIndexMatchesText(m);

  // A tag closed by "//>" would still read as empty once opened.
  ASSERT_TRUE(m.SetDocText(u"<a//>"));
  ASSERT_TRUE(m.FindNextElem());
  EXPECT_FALSE(m.AppendChildElem(u"b"));
  EXPECT_EQ(m.GetDoc(), u"<a//>");

  CMarkup n;
  ASSERT_TRUE(n.SetDocText(u"<r></r>"));
  ASSERT_TRUE(n.FindNextElem());
  ASSERT_TRUE(n.AppendChildElem(u"t", u"1 < 2 & \"q\""));
  EXPECT_EQ(n.GetDoc(), u"<r>\r\n<t>1 &lt; 2 &amp; \"q\"</t>\r\n</r>");
  EXPECT_EQ(n.GetChildText(), u"1 < 2 & \"q\"");
  ExpectIndexMatchesText(n);
}

TEST(MarkupEdit, AttributesAreReplacedOrAdded) {
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a x=\"1\"><b/></a>"));
  ASSERT_TRUE(m.FindNextElem());
  ASSERT_TRUE(m.PutAttrib(u"x", u"22"));
  EXPECT_EQ(m.GetDoc(), u"<a x=\"22\"><b/></a>");
  ASSERT_TRUE(m.PutAttrib(u"y", u"say \"hi\" & 'bye' <>"));
  EXPECT_EQ(m.GetDoc(), u"<a x=\"22\" y=\"say &quot;hi&quot; &amp; &apos;bye&apos; &lt;&gt;\"><b/></a>");
  EXPECT_EQ(m.GetElemAttrib(u"y"), u"say \"hi\" & 'bye' <>");
  ASSERT_TRUE(m.FindChild(u"b"));
  ASSERT_TRUE(m.PutChildAttrib(u"z", u""));
  ASSERT_TRUE(m.PutChildAttrib(u"z", u"3"));
  EXPECT_EQ(m.GetDoc(), u"<a x=\"22\" y=\"say &quot;hi&quot; &amp; &apos;bye&apos; &lt;&gt;\"><b z=\"3\"/></a>");
  ExpectIndexMatchesText(m);

  // A start tag whose quoted value holds ">" ends after that value.
  ASSERT_TRUE(m.SetDocText(u"<a x=\"1>2\" y='>'><b/></a>"));
  ASSERT_TRUE(m.FindNextElem());
  EXPECT_EQ(m.GetElemAttrib(u"y"), u">");
  ASSERT_TRUE(m.PutAttrib(u"x", u"3"));
  ASSERT_TRUE(m.PutAttrib(u"z", u"4"));
  EXPECT_EQ(m.GetDoc(), u"<a x=\"3\" y='>' z=\"4\"><b/></a>");
  ExpectIndexMatchesText(m);
  // Without a main element there is nothing to change.
  CMarkup empty;
  EXPECT_FALSE(empty.PutAttrib(u"x", u"1"));
  EXPECT_FALSE(empty.AppendChildElem(u"x"));
}

TEST(MarkupEdit, EditsKeepTheIndexInStepWithTheText) {
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<r>\n  <a x=\"1\"><b/>text</a>\n  <c><d>t</d></c>\n</r>\n<!-- tail -->"));
  ASSERT_TRUE(m.FindChild(u"a"));
  ASSERT_TRUE(m.PutChildAttrib(u"x", u"a longer value"));
  ASSERT_TRUE(m.PutChildAttrib(u"y", u"2"));
  ASSERT_TRUE(m.EnterElem());
  ASSERT_TRUE(m.AppendChildElem(u"n", u"v"));
  ASSERT_TRUE(m.FindNamed(u"c"));
  ASSERT_TRUE(m.FindChild(u"d"));
  ASSERT_TRUE(m.PutChildAttrib(u"k", u"'\""));
  ASSERT_TRUE(m.AppendChildElem(u"e"));  // after d, inside c
  ASSERT_TRUE(m.AppendElem(u"f", u"after c"));
  ASSERT_TRUE(m.PutAttrib(u"x", u"x"));
  ASSERT_TRUE(m.LeaveElem());
  ASSERT_TRUE(m.PutAttrib(u"top", u"1"));
  EXPECT_EQ(m.GetDoc(),
            u"<r top=\"1\">\n  <a x=\"a longer value\" y=\"2\"><b/>text<n>v</n>\r\n</a>\n"
            u"  <c><d k=\"&apos;&quot;\">t</d><e/>\r\n</c>\n<f x=\"x\">after c</f>\r\n</r>\n<!-- tail -->");
  ExpectIndexMatchesText(m);
  // The cursors still point at the same elements.
  EXPECT_EQ(m.GetChildName(), u"f");
  EXPECT_EQ(m.GetChildText(), u"after c");
}

TEST(MarkupEdit, FrameOfAGpxDocument) {
  // The shape every GPX writer builds: one element per line, CR LF after
  // each, no declaration.
  CMarkup m;
  ASSERT_TRUE(m.AppendElem(u"gpx"));
  ASSERT_TRUE(m.PutAttrib(u"version", u"1.0"));
  ASSERT_TRUE(m.PutAttrib(u"creator", u"XML Convert - test"));
  ASSERT_TRUE(m.AppendChildElem(u"time", u"2008-03-05T10:00:00Z"));
  ASSERT_TRUE(m.AppendChildElem(u"wpt"));
  ASSERT_TRUE(m.PutChildAttrib(u"lat", u"47.1"));
  ASSERT_TRUE(m.PutChildAttrib(u"lon", u"8.5"));
  ASSERT_TRUE(m.EnterElem());
  ASSERT_TRUE(m.AppendChildElem(u"name", u"Z\u00FCrich & <Co>"));
  ASSERT_TRUE(m.AppendChildElem(u"desc", u"say \"hi\""));
  ASSERT_TRUE(m.LeaveElem());
  ASSERT_TRUE(m.AppendChildElem(u"wpt"));
  ASSERT_TRUE(m.PutChildAttrib(u"lat", u"1"));
  ASSERT_TRUE(m.PutChildAttrib(u"lon", u"2"));
  EXPECT_EQ(m.GetDoc(),
            u"<gpx version=\"1.0\" creator=\"XML Convert - test\">\r\n"
            u"<time>2008-03-05T10:00:00Z</time>\r\n"
            u"<wpt lat=\"47.1\" lon=\"8.5\">\r\n"
            u"<name>Z\u00FCrich &amp; &lt;Co&gt;</name>\r\n"
            u"<desc>say \"hi\"</desc>\r\n"
            u"</wpt>\r\n"
            u"<wpt lat=\"1\" lon=\"2\"/>\r\n"
            u"</gpx>\r\n");
  ExpectIndexMatchesText(m);
}

TEST(MarkupSave, WritesUtf8WithoutAByteOrderMark) {
  testutil::TempDir dir;
  CMarkup m;
  ASSERT_TRUE(m.SaveUtf8File(dir / "empty.xml"));
  EXPECT_EQ(testutil::ReadAll(dir / "empty.xml"), "");
  EXPECT_TRUE(m.GetResult().empty());

  EXPECT_FALSE(m.SetDocText(u"\u00E9\u00E8\u00EA"));  // no element, still saved
  ASSERT_TRUE(m.SaveUtf8File(dir / "three.xml"));
  EXPECT_EQ(testutil::ReadAll(dir / "three.xml"), "\xC3\xA9\xC3\xA8\xC3\xAA");
  EXPECT_EQ(m.GetResult(), u"3 wide chars to 6 bytes");

  CMarkup s;
  ASSERT_TRUE(s.SetDocText(u"<a>\U0001F5FC\u6771</a>"));
  ASSERT_TRUE(s.SaveUtf8File(dir / "s.xml"));
  EXPECT_EQ(testutil::ReadAll(dir / "s.xml"), "<a>\xF0\x9F\x97\xBC\xE6\x9D\xB1</a>");
  EXPECT_EQ(s.GetResult(), u"10 wide chars to 14 bytes");

  EXPECT_FALSE(s.SaveUtf8File(dir / "missing/folder/x.xml"));
  EXPECT_FALSE(s.SaveUtf8File("/proc/version"));
}

// A save replaces the file whole, as every file this system writes: one
// that fails (here past a file size limit, as on a full disk) leaves the
// old file as it was and nothing beside it; a link in the file's place is
// replaced, not written through.
TEST(MarkupSave, AFailedSaveLeavesTheOldFileWhole) {
  testutil::TempDir dir;
  testutil::WriteAll(dir / "out.xml", "<old/>");
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a>" + std::u16string(4000, u'x') + u"</a>"));
  EXPECT_FALSE(testutil::InChildWithFileLimit(1000, [&] { return m.SaveUtf8File(dir / "out.xml"); }));
  EXPECT_EQ(testutil::ReadAll(dir / "out.xml"), "<old/>");
  EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"out.xml"});

  testutil::WriteAll(dir / "other.xml", "<other/>");
  std::filesystem::create_symlink(dir / "other.xml", dir / "link.xml");
  ASSERT_TRUE(m.SaveUtf8File(dir / "link.xml"));
  EXPECT_EQ(testutil::ReadAll(dir / "other.xml"), "<other/>");
  EXPECT_EQ(testutil::ReadAll(dir / "link.xml").size(), 4007u);
}

// A document read from a file in another encoding is saved as UTF-8 under a
// declaration that says so; one that names UTF-8, or none, is saved as it
// stands.
TEST(MarkupSave, TheDeclarationNamesUtf8) {
  testutil::TempDir dir;
  const struct {
    std::string file;   // as read
    std::string saved;  // as saved
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>Drau\xDF" "en</a>",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a>Drau\xC3\x9F" "en</a>"},
      {"<?xml version='1.0' encoding = 'windows-1252' standalone='yes'?><a>\x80</a>",
       "<?xml version='1.0' encoding = 'UTF-8' standalone='yes'?><a>\xE2\x82\xAC</a>"},
      {"<?xml version=\"1.0\" encoding=\"us-ascii\"?><a>x</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>"},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\x9F</a>", "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>\xC3\x9F</a>"},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"latin1\"?><a/>", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>"},
      {"<?xml version=\"1.0\"?><a/>", "<?xml version=\"1.0\"?><a/>"},
      {"<a>no declaration</a>", "<a>no declaration</a>"},
  };
  for (const auto& c : cases) {
    testutil::WriteAll(dir / "in.xml", c.file);
    CMarkup m;
    ASSERT_TRUE(m.ReadDocFile(dir / "in.xml")) << c.file;
    ASSERT_TRUE(m.SaveUtf8File(dir / "out.xml")) << c.file;
    EXPECT_EQ(testutil::ReadAll(dir / "out.xml"), c.saved) << c.file;
    // What is saved reads back as the same text.
    CMarkup back;
    ASSERT_TRUE(back.ReadDocFile(dir / "out.xml"));
    ASSERT_TRUE(back.FindNextElem() && m.FindNextElem());
    EXPECT_EQ(back.GetChildText(), m.GetChildText());
    EXPECT_EQ(back.GetDoc().substr(back.GetDoc().find(u"<a")), m.GetDoc().substr(m.GetDoc().find(u"<a")));
  }
}

TEST(MarkupSave, GpxDocumentReadEditedAndSavedByteForByte) {
  std::string bytes = testutil::ReadAll(std::string(TEST_DATA) + "/waypoints.gpx");
  ASSERT_FALSE(bytes.empty());
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(plat::Utf8ToUtf16(bytes)));
  ASSERT_TRUE(m.FindNextElem());
  EXPECT_EQ(m.GetAttribNameAt(4), u"xsi:schemaLocation");
  EXPECT_EQ(m.GetElemAttrib(u"xmlns"), u"http://www.topografix.com/GPX/1/0");

  ASSERT_TRUE(m.FindChild(u"wpt"));
  ASSERT_TRUE(m.EnterElem());
  EXPECT_EQ(m.GetElemAttrib(u"lat"), u"47.376887");
  ASSERT_TRUE(m.FindChild(u"name"));
  EXPECT_EQ(m.GetChildText(), u"Z\u00FCrich Hbf");
  ASSERT_TRUE(m.FindChild(u"desc"));
  EXPECT_EQ(m.GetChildText(), u"Gleis 3 & <S\u00FCd>");
  ASSERT_TRUE(m.LeaveElem());

  ASSERT_TRUE(m.FindChild(u"wpt"));
  ASSERT_TRUE(m.EnterElem());
  ASSERT_TRUE(m.FindChild(u"name"));
  EXPECT_EQ(m.GetChildText(), u"\u6771\u4EAC & \U00010348 \u00E9");
  ASSERT_TRUE(m.FindChild(u"desc"));
  EXPECT_EQ(m.GetChildText(), u"A <b> \"c\"");
  ASSERT_TRUE(m.LeaveElem());

  ASSERT_TRUE(m.AppendChildElem(u"wpt"));
  ASSERT_TRUE(m.PutChildAttrib(u"lat", u"0.5"));
  ASSERT_TRUE(m.PutChildAttrib(u"lon", u"-1.25"));
  ASSERT_TRUE(m.EnterElem());
  ASSERT_TRUE(m.AppendChildElem(u"name", u"Caf\u00E9 <1>"));
  ASSERT_TRUE(m.LeaveElem());
  ASSERT_TRUE(m.LeaveElem() == false);
  ASSERT_TRUE(m.PutAttrib(u"creator", u"XML Convert - \u00E9"));
  ExpectIndexMatchesText(m);

  testutil::TempDir dir;
  ASSERT_TRUE(m.SaveUtf8File(dir / "out.gpx"));
  std::string expected = testutil::ReadAll(std::string(TEST_DATA) + "/waypoints-edited.gpx");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(testutil::ReadAll(dir / "out.gpx"), expected);

  // The saved file reads back into the same index and the same texts.
  CMarkup back;
  ASSERT_TRUE(back.SetDocText(plat::Utf8ToUtf16(testutil::ReadAll(dir / "out.gpx"))));
  EXPECT_EQ(DumpIndex(back), DumpIndex(m));
  ASSERT_TRUE(back.FindNextElem());
  EXPECT_EQ(back.GetElemAttrib(u"creator"), u"XML Convert - \u00E9");
  ASSERT_TRUE(back.FindChild(u"wpt") && back.FindChild(u"wpt") && back.FindChild(u"wpt"));
  ASSERT_TRUE(back.EnterElem());
  EXPECT_EQ(back.GetElemAttrib(u"lon"), u"-1.25");
  ASSERT_TRUE(back.FindChild(u"name"));
  EXPECT_EQ(back.GetChildText(), u"Caf\u00E9 <1>");
}

// Tabs, line feeds and carriage returns in what is written survive a save
// and a read, by CMarkup and by any XML reader: in attribute values all
// three are written as references, in texts the carriage return (a reader
// takes CR LF and a lone CR as a line feed, and white space in a value as
// spaces).
TEST(MarkupSave, WhiteSpaceWrittenReadsBackTheSameInAnyReader) {
  testutil::TempDir dir;
  const std::u16string kValues[] = {u"a\tb", u"two\r\nlines", u"lone\rcr", u"lf\nonly", u" \t\r\n "};
  CMarkup m;
  ASSERT_TRUE(m.AppendElem(u"r"));
  for (const std::u16string& v : kValues) {
    ASSERT_TRUE(m.AppendChildElem(u"p", v));
    ASSERT_TRUE(m.PutChildAttrib(u"v", v));
  }
  EXPECT_NE(m.GetDoc().find(u"v=\"two&#13;&#10;lines\">two&#13;\nlines</p>"), std::u16string::npos) << Narrow(m.GetDoc());
  ASSERT_TRUE(m.SaveUtf8File(dir / "out.xml"));
  CMarkup back;
  ASSERT_TRUE(back.ReadDocFile(dir / "out.xml"));
  ASSERT_TRUE(back.FindNextElem());
  bool lint = true;
  for (size_t i = 0; i < std::size(kValues); ++i) {
    ASSERT_TRUE(back.FindChild(u"p"));
    EXPECT_EQ(back.GetChildText(), kValues[i]) << i;
    ASSERT_TRUE(back.EnterElem());
    EXPECT_EQ(back.GetElemAttrib(u"v"), kValues[i]) << i;
    back.LeaveElem();
    const std::string want = plat::Utf16ToUtf8(kValues[i]);
    const std::string at = "/r/p[" + std::to_string(i + 1) + "]";
    const auto text = testutil::XmllintString(dir / "out.xml", at);
    if (!text) {
      lint = false;
      continue;
    }
    EXPECT_EQ(*text, want) << i;
    EXPECT_EQ(testutil::XmllintString(dir / "out.xml", at + "/@v"), want) << i;
  }
  if (!lint) GTEST_SKIP() << "xmllint is not installed (scripts/setup.sh installs it)";
}

// A file written with CR LF line ends (as programs on Windows write it)
// reads as XML reads it, as xmllint reads it: each line end one line feed,
// in texts and in attribute values (where written white space is a space
// and white space written as a reference stays).
TEST(MarkupReadDoc, LineEndsAndAttributeWhiteSpaceReadAsAnyXmlReaderReadsThem) {
  testutil::TempDir dir;
  const std::string file =
      "<?xml version=\"1.0\"?>\r\n<r>\r\n<p v=\"two\r\nlines\ta\rb\">two\r\nlines\rand\r\r\n</p>\r\n"
      "<p v='kept&#13;&#10;&#9;!'>x&#13;y<![CDATA[c\r\nd]]></p>\r\n</r>\r\n";
  testutil::WriteAll(dir / "in.xml", file);
  const struct {
    std::u16string text;    // of the n-th "p"
    std::u16string attrib;  // its "v"
  } cases[] = {
      {u"two\nlines\nand\n\n", u"two lines a b"},
      {u"x\ryc\nd", u"kept\r\n\t!"},
  };
  CMarkup m;
  ASSERT_TRUE(m.ReadDocFile(dir / "in.xml"));
  ASSERT_TRUE(m.FindNextElem());
  std::u16string scratch;
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(m.FindChild(u"p"));
    EXPECT_EQ(m.GetChildText(), cases[i].text) << i;
    EXPECT_EQ(m.GetChildTextView(scratch), cases[i].text) << i;
    ASSERT_TRUE(m.EnterElem());
    EXPECT_EQ(m.GetElemAttrib(u"v"), cases[i].attrib) << i;
    EXPECT_EQ(m.GetElemAttribView(u"v", scratch), cases[i].attrib) << i;
    m.LeaveElem();
    const std::string at = "/r/p[" + std::to_string(i + 1) + "]";
    if (const auto lint = testutil::XmllintString(dir / "in.xml", at)) {
      EXPECT_EQ(*lint, plat::Utf16ToUtf8(cases[i].text)) << i;
      EXPECT_EQ(testutil::XmllintString(dir / "in.xml", at + "/@v"), plat::Utf16ToUtf8(cases[i].attrib)) << i;
    }
  }
}

}  // namespace
