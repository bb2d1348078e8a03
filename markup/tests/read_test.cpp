// Reading names, attributes and texts, both as strings of their own and as
// views, held against plain readings of the same documents
// (plain_reading.h): start tags and texts of many forms, including those
// the readings take in one piece (attributes of the usual form, texts
// without a reference) and those they leave to the token scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "markup/Markup.h"
#include "markup/XmlFileReader.h"
#include "markup/tests/markup_access.h"
#include "markup/tests/plain_reading.h"
#include "platform/codepage.h"
#include "platform/tests/test_util.h"

namespace {

using A = CMarkupTestAccess;

template <typename T, size_t N>
const T& Pick(std::mt19937& rng, const T (&choices)[N]) {
  return choices[rng() % N];
}

// A value of n pieces: plain runs of several lengths (so references and
// quotes fall on every place of the scanner's blocks of eight), references
// that are replaced and ones that are not, the other quote, a ">", white
// space written as it is (a space when read) and as references (kept).
std::u16string Value(std::mt19937& rng, int n, char16_t quote) {
  static const char16_t* const kPieces[] = {
      u"46.5", u"7", u"0123456789", u"abcdefghijklmnopq", u"&amp;", u"&lt;b", u"&#65;", u"&#x10000;",
      u"x&y", u"&#0;", u"&", u"\u00E9\u6771", u" ", u">", u"&quot;", u"a\tb", u"\r\n", u"\n",
      u"&#9;&#10;&#13;",
  };
  std::u16string v;
  for (int i = 0; i < n; ++i) v += Pick(rng, kPieces);
  if (rng() % 4 == 0) v += quote == u'"' ? u'\'' : u'"';
  return v;
}

// A start tag of element e with up to 11 attributes, mostly of the usual
// form (names that match or start one another, white space or none around
// "="), some of other forms, and an ending; now and then the last value is
// left open to the end of the text.
std::u16string StartTag(std::mt19937& rng) {
  static const char16_t* const kNames[] = {u"lat", u"lon", u"la", u"lat2", u"x", u"a:b", u"\u00E9"};
  static const char16_t* const kSpaces[] = {u"", u"", u" ", u"\t", u"\r\n  "};
  static const char16_t* const kOddities[] = {u"y", u"x=1", u"= '2'", u"'q'", u"!", u"\\", u"z =", u"/",
                                              u"?", u"lat", u"lon \"v\""};
  static const char16_t* const kEndings[] = {u"/>", u">t</e>", u"\n/>", u"></e>", u" >&amp;</e>"};
  std::u16string tag = u"<e";
  const int attributes = static_cast<int>(rng() % 12);
  for (int i = 0; i < attributes; ++i) {
    tag += rng() % 5 ? u" " : (rng() % 2 ? u"\t" : u"");
    if (rng() % 6 == 0) {
      tag += Pick(rng, kOddities);
      continue;
    }
    const char16_t quote = rng() % 3 ? u'"' : u'\'';
    tag += Pick(rng, kNames);
    tag += Pick(rng, kSpaces);
    tag += u'=';
    tag += Pick(rng, kSpaces);
    tag += quote;
    tag += Value(rng, static_cast<int>(rng() % 4), quote);
    if (i + 1 == attributes && rng() % 10 == 0) return tag + u"/>";  // open to the end
    tag += quote;
  }
  return tag + Pick(rng, kEndings);
}

// What GetElemAttrib must give: the plain value, unescaped; empty when
// there is none.
std::u16string PlainAttrib(const CMarkup& m, std::u16string_view name) {
  std::u16string raw;
  if (!plain::RawAttrib(m.GetDoc(), A::Pos(m, A::Main(m)).nStartTagStart, name, &raw)) return std::u16string();
  return plain::Unescape(raw, {}, true);
}

TEST(MarkupRead, AttributesAgreeWithAPlainTokenScan) {
  std::vector<std::u16string> names = {u"lat", u"lon", u"la",  u"lat2", u"x",    u"y",     u"z",
                                       u"a:b", u"q",   u"e",   u"\u00E9", u"lat=", u"lat x", u"lo"};
  std::mt19937 rng(20240611);
  std::u16string scratch = u"left from before";
  int tags = 0, values = 0, unescaped = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::u16string doc = StartTag(rng);
    CMarkup m;
    if (!m.SetDocText(doc)) continue;
    ASSERT_TRUE(m.FindNextElem());
    ++tags;
    // Each document's names in another order: the first reading of an
    // element reads its attributes, the later ones use what it kept.
    std::shuffle(names.begin(), names.end(), rng);
    for (const std::u16string& name : names) {
      const std::u16string want = PlainAttrib(m, name);
      EXPECT_EQ(m.GetElemAttrib(name), want) << Narrow(doc) << " " << Narrow(name);
      EXPECT_EQ(m.GetElemAttribView(name, scratch), want) << Narrow(doc) << " " << Narrow(name);
      if (!want.empty()) ++values;
      std::u16string raw;
      if (plain::RawAttrib(doc, 0, name, &raw) && raw != want) ++unescaped;
    }
    EXPECT_EQ(m.GetElemAttrib(u""), u"");
  }
  // The cases reach what they are meant to reach.
  EXPECT_GT(tags, 3000);
  EXPECT_GT(values, 5000);
  EXPECT_GT(unescaped, 1000);
}

TEST(MarkupRead, ManyAttributesAndEditsAreReadAgain) {
  // More attributes than are kept at once, the name asked for among the
  // first and among the last; a value that an edit changes.
  std::u16string doc = u"<p";
  for (int i = 0; i < 20; ++i) doc += u" a" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u"=\"" +
                                      std::u16string(i + 1, static_cast<char16_t>(u'0' + i % 10)) + u"\"";
  doc += u" aa=\"again\"/>";
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(doc));
  ASSERT_TRUE(m.FindNextElem());
  for (const char16_t* name : {u"at", u"ab", u"aa", u"az", u"ah", u"ai"})
    EXPECT_EQ(m.GetElemAttrib(name), PlainAttrib(m, name)) << Narrow(name);
  EXPECT_EQ(m.GetElemAttrib(u"at"), std::u16string(20, u'9'));
  ASSERT_TRUE(m.PutAttrib(u"ab", u"<&>"));
  EXPECT_EQ(m.GetElemAttrib(u"ab"), u"<&>");
  EXPECT_EQ(m.GetElemAttrib(u"at"), std::u16string(20, u'9'));
}

TEST(MarkupRead, TextsAgreeWithAPlainUnescape) {
  static const char16_t* const kPieces[] = {
      u"a",      u"400.5",  u" ",       u"\t",      u"\r\n",     u"&lt;",    u"&amp;",     u"&gt;",
      u"&apos;", u"&quot;", u"&#65;",   u"&#x42;",  u"&#X42;",   u"&#0;",    u"&#99999;",  u"&#xD800;",
      u"&#123456;", u"&",   u"&amp",    u"&#;",     u"&#x;",     u"&#12a;",  u"\u00E9",    u"\u6771",
      u"0123456789abcdef",  u"&#x1F600;", u"]]",    u"&&",
  };
  std::mt19937 rng(7);
  std::u16string scratch = u"left from before";
  int withReferences = 0;
  for (int round = 0; round < 4000; ++round) {
    std::u16string text;
    const int pieces = static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) text += Pick(rng, kPieces);
    const char* form = "text";
    if (rng() % 5 == 0) {
      // A CDATA section, with white space before it and text after.
      text = std::u16string(rng() % 3, u' ') + u"<![CDATA[" + text + u"]]>" + (rng() % 2 ? u"tail" : u"");
      form = "cdata";
    }
    const std::u16string head = u"<r><c>";
    const std::u16string doc = head + text + u"</c><d/></r>";
    CMarkup m;
    ASSERT_TRUE(m.SetDocText(doc)) << Narrow(doc);
    ASSERT_TRUE(m.FindChild(u"c"));
    const std::u16string want = plain::Text(doc, head.size(), head.size() + text.size());
    EXPECT_EQ(m.GetChildText(), want) << form << " " << Narrow(doc);
    EXPECT_EQ(m.GetChildTextView(scratch), want) << form << " " << Narrow(doc);
    if (want != text) ++withReferences;
    // An element with a child has no text.
    ASSERT_TRUE(m.EnterElem() && m.LeaveElem() && m.FindChild(u"d"));
    EXPECT_EQ(m.GetChildText(), u"");
  }
  EXPECT_GT(withReferences, 2000);
}

TEST(MarkupRead, ChildNamesAreTheFirstTokenOfTheTag) {
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<r><b/><b\t/><b\r\n/>< b/><b!/><b?x/><bc x='1'>t</bc><\u00E9\u6771/></r>"));
  ASSERT_TRUE(m.FindNextElem());
  int children = 0;
  while (m.FindChild()) {
    const std::u16string want = plain::Name(m.GetDoc(), A::Pos(m, A::Child(m)).nStartTagStart);
    EXPECT_EQ(m.GetChildName(), want);
    EXPECT_EQ(m.GetChildNameView(), want);
    ++children;
  }
  EXPECT_EQ(children, 8);
  // An element written by an edit.
  ASSERT_TRUE(m.AppendChildElem(u"n", u"x"));
  EXPECT_EQ(m.GetChildName(), u"n");
  EXPECT_EQ(m.GetChildText(), u"x");
}

TEST(MarkupRead, ClassicAndViewWalksOfAFileReadInPieces) {
  // Track points whose values fall across the pieces a file is read in:
  // entities, text outside ASCII (two and three bytes in UTF-8), both
  // quotes, attributes in either order and one more now and then.
  std::string bytes = "<?xml version=\"1.0\"?>\r\n<gpx><trk><trkseg>\r\n";
  for (int i = 0; i < 400; ++i) {
    const std::string lat = std::to_string(46 + i % 3) + "." + std::string(i % 17, static_cast<char>('0' + i % 10));
    const std::string lon = i % 5 == 0 ? "7&#46;25" : "\xC3\xA9" + std::to_string(i);
    const char q = i % 4 ? '"' : '\'';
    bytes += i % 2 ? "<trkpt lat=" + std::string(1, q) + lat + q + " lon = " + q + lon + q
                   : "<trkpt\tlon=" + std::string(1, q) + lon + q + " lat=" + q + lat + q;
    if (i % 7 == 0) bytes += " src='a&amp;b'";
    bytes += ">\r\n<ele>" + std::to_string(400 + i) + (i % 9 ? "" : "&#x2E;5") + "</ele>\r\n";
    bytes += "<time>2008-03-05T\xE6\x9D\xB1" + std::to_string(i) + "Z</time>\r\n</trkpt>\r\n";
  }
  bytes += "</trkseg></trk></gpx>\r\n";
  testutil::TempDir dir;
  testutil::WriteAll(dir / "walk.gpx", bytes);
  const std::u16string text = plain::LineEnds(plat::Utf8ToUtf16(bytes));
  for (size_t piece : {size_t{5}, size_t{13}, markup::kPieceBytes}) {
    CMarkup m;
    ASSERT_TRUE(A::ReadDocFile(m, dir / "walk.gpx", piece));
    ASSERT_EQ(m.GetDoc(), text);
    std::u16string scratch;
    int points = 0;
    ASSERT_TRUE(m.FindChild(u"trk") && m.EnterElem() && m.FindChild(u"trkseg") && m.EnterElem());
    while (m.FindChild(u"trkpt")) {
      ASSERT_TRUE(m.EnterElem());
      for (const char16_t* name : {u"lat", u"lon", u"src", u"lat"}) {
        const std::u16string want = PlainAttrib(m, name);
        EXPECT_EQ(m.GetElemAttrib(name), want) << points;
        EXPECT_EQ(m.GetElemAttribView(name, scratch), want) << points;
      }
      while (m.FindChild()) {
        const CMarkup::ElemPos child = A::Pos(m, A::Child(m));
        const std::u16string want = plain::Text(text, child.nStartTagEnd + 1, child.nEndTagStart);
        EXPECT_EQ(m.GetChildName(), plain::Name(text, child.nStartTagStart));
        EXPECT_EQ(m.GetChildText(), want) << points;
        EXPECT_EQ(m.GetChildTextView(scratch), want) << points;
      }
      ASSERT_TRUE(m.LeaveElem());
      ++points;
    }
    EXPECT_EQ(points, 400);
  }
}

}  // namespace
