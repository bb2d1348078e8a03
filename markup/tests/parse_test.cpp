// Parsing: the element index, the error texts and the position array.
#include <gtest/gtest.h>

#include <string>

#include "markup/Markup.h"
#include "markup/tests/markup_access.h"
#include "platform/codepage.h"

namespace {

using A = CMarkupTestAccess;

struct ParseCase {
  const char* doc;
  bool ok;
  const char* result;
  const char* index;
};

// "End tag of %s element not found" and "Expecting end tag of element %s"
// cannot occur: the content of an element ends only when the search for a
// child met "<" followed by "/", and the end-tag check starts at that very
// "<". Content without any "<" after it fails one level down, in the search
// for a child, as "Element tag not found".
const ParseCase kCases[] = {
    {"", false, "", ""},
    {"<a/>", true, "", "a[0,3,2,3]"},
    {"<?xml version=\"1.0\"?><!-- c --><a><b>t</b><c/></a>", true, "",
     "a[31,33,46,49](b[34,36,38,41] c[42,45,44,45])"},
    {"<a>\n <b>x</b>\n <c><d/></c>\n</a>", true, "", "a[0,2,27,30](b[5,7,9,12] c[15,17,22,25](d[18,21,20,21]))"},
    {"<a><b></a>", false, ", End tag does not correspond to b", ""},
    {"</a>", false, "", ""},
    {"<a/><b/>", true, "", "a[0,3,2,3]"},
    {"<a></a  >", true, "", "a[0,2,3,8]"},
    {"<a></ a>", true, "", "a[0,2,3,7]"},
    {"<a x=\"1>2\"></a>", true, "", "a[0,10,11,14]"},
    {"<a x=\"1>2\" y='>'><b z=\">\"/>x\"y>z</a>", true, "", "a[0,16,32,35](b[17,26,25,26])"},
    {"<a x=\"1></a>", false, ", End of tag not found", ""},
    {"<!DOCTYPE a [ <!ENTITY e \"x>y\"> ]><a/>", true, "", "a[34,37,36,37]"},
    {"<a><![CDATA[</a>]]></a>", true, "", "a[0,2,19,22]"},
    {"<a>< b/></a>", true, "", "a[0,2,8,11](b[3,7,6,7])"},
    {"<!-- open", false, ", Invalid node", ""},
    {"<?xml", false, ", Invalid node", ""},
    {"<a><![CDATA[x</a>", false, ", Invalid node", ""},
    {"<!DOCTYPE a [ <!ENTITY e 'x'> ", false, ", Invalid node", ""},
    {"< ?x?><a/>", false, ", Invalid node", ""},
    {"<a>< !-- x --></a>", false, ", Invalid node", ""},
    {"<", false, ", Abrupt end within tag", ""},
    {"<a><  \r\n", false, ", Abrupt end within tag", ""},
    {"<\"a\">", false, ", Tag starts with quote", ""},
    {"<a", false, ", End of tag not found", ""},
    {"<a x='>'/>", true, "", "a[0,9,8,9]"},
    {"<a>", false, ", Element tag not found", ""},
    {"text only", false, ", Element tag not found", ""},
    {"<a>x<b/>", false, ", Element tag not found", ""},
    {"<a></b>", false, ", End tag does not correspond to a", ""},
    {"<ab></a>", false, ", End tag does not correspond to ab", ""},
    {"<a></ab>", false, ", End tag does not correspond to a", ""},
    {"<a></>", false, ", End tag does not correspond to a", ""},
    {"<a><b/></a", false, ", End tag not completed for element a", ""},
    {"<a></a \"x>", false, ", End tag not completed for element a", ""},
};

TEST(MarkupParse, DocumentTable) {
  for (const ParseCase& c : kCases) {
    std::string doc = c.doc;
    CMarkup m;
    std::u16string text = plat::Utf8ToUtf16(doc);
    EXPECT_EQ(m.SetDocText(text), c.ok) << doc;
    EXPECT_EQ(Narrow(m.GetResult()), c.result) << doc;
    EXPECT_EQ(DumpIndex(m), c.index) << doc;
    EXPECT_EQ(m.GetDoc(), text) << doc;
    if (!c.ok) {
      EXPECT_EQ(A::Free(m), 1) << doc;
    }
  }
}

TEST(MarkupParse, ResultTextKeepsWhatCameBefore) {
  CMarkup m;
  EXPECT_FALSE(m.SetDocText(u"<a>"));
  EXPECT_FALSE(m.SetDocText(u"<a></b>"));
  EXPECT_EQ(m.GetResult(), u", Element tag not found, End tag does not correspond to a");
  // Without an error the kept text stays as it was.
  EXPECT_TRUE(m.SetDocText(u"<a/>"));
  EXPECT_EQ(m.GetResult(), u", Element tag not found, End tag does not correspond to a");
  EXPECT_FALSE(m.SetDocText(u""));
  EXPECT_FALSE(m.SetDocText(u"</a>"));
  EXPECT_EQ(m.GetResult(), u", Element tag not found, End tag does not correspond to a");
}

TEST(MarkupParse, FreshParserAndEmptyDocumentHoldOnlyTheRoot) {
  CMarkup m;
  EXPECT_EQ(A::Allocated(m), 8);
  EXPECT_EQ(A::Free(m), 1);
  EXPECT_TRUE(m.GetResult().empty());
  EXPECT_FALSE(m.FindNextElem());
  EXPECT_TRUE(m.SetDocText(u"<a><b/></a>"));
  EXPECT_EQ(A::Free(m), 3);
  EXPECT_FALSE(m.SetDocText(u"<a><b/>"));
  EXPECT_EQ(A::Free(m), 1);
  EXPECT_EQ(A::Pos(m, 0).iElemChild, 0);
  EXPECT_FALSE(m.FindNextElem());
}

TEST(MarkupParse, CursorsStartAtTheTopAfterEveryParse) {
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<a><b/></a>"));
  ASSERT_TRUE(m.FindChild(u"b"));
  ASSERT_TRUE(m.EnterElem());
  ASSERT_TRUE(m.SetDocText(u"<x/>"));
  EXPECT_EQ(A::Parent(m), 0);
  EXPECT_EQ(A::Main(m), 0);
  EXPECT_EQ(A::Child(m), 0);
}

TEST(MarkupParse, ManyElementsSpreadOverSeveralPages) {
  // 70,000 children: more than one page of 65536 records, reached through
  // several growths of the array.
  const int kChildren = 70000;
  std::u16string doc = u"<r>";
  for (int i = 0; i < kChildren; ++i) doc += u"<e/>";
  doc += u"</r>";
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(doc));
  EXPECT_EQ(A::Free(m), kChildren + 2);
  EXPECT_GE(A::Allocated(m), kChildren + 2);

  int count = 0, last = 0;
  for (int i = A::Pos(m, 1).iElemChild; i; i = A::Pos(m, i).iElemNext) {
    const auto& e = A::Pos(m, i);
    ASSERT_EQ(e.nStartTagStart, 3 + 4 * count);
    ASSERT_EQ(e.nEndTagEnd, 6 + 4 * count);
    ASSERT_EQ(e.iElemParent, 1);
    ++count;
    last = i;
  }
  EXPECT_EQ(count, kChildren);
  EXPECT_GT(last, 65536);
  EXPECT_EQ(A::Pos(m, 1).nEndTagStart, 3 + 4 * kChildren);

  // The same through the cursors.
  int found = 0;
  while (m.FindChild(u"e")) ++found;
  EXPECT_EQ(found, kChildren);

  // A second parse reuses the array; it never shrinks.
  int allocated = A::Allocated(m);
  ASSERT_TRUE(m.SetDocText(u"<a/>"));
  EXPECT_EQ(A::Allocated(m), allocated);
}

TEST(MarkupParse, DeepNestingDoesNotExhaustTheStack) {
  const int kDepth = 200000;
  std::u16string open, close;
  for (int i = 0; i < kDepth; ++i) {
    open += u"<a>";
    close += u"</a>";
  }
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(open + u"x" + close));
  int depth = 0;
  for (int i = A::Pos(m, 0).iElemChild; i; i = A::Pos(m, i).iElemChild) ++depth;
  EXPECT_EQ(depth, kDepth);
  // The innermost element holds the text.
  for (int i = 1; i < kDepth - 1; ++i) ASSERT_TRUE(m.FindChild() && m.EnterElem());
  ASSERT_TRUE(m.FindChild());
  EXPECT_EQ(m.GetChildText(), u"x");

  EXPECT_FALSE(m.SetDocText(open));
  EXPECT_EQ(m.GetResult(), u", Element tag not found");
  EXPECT_FALSE(m.SetDocText(open + u"</b>"));
  EXPECT_EQ(m.GetResult(), u", Element tag not found, End tag does not correspond to a");
}

TEST(MarkupParse, InvalidUtf8ArrivesAsReplacementCharacters) {
  // Text from a file goes through the UTF-8 converter first; broken bytes
  // become U+FFFD and the document still parses.
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(plat::Utf8ToUtf16("<a>\xC3<b n='\xFF\xFE'>\xE2\x82</b></a>")));
  ASSERT_TRUE(m.FindChild(u"b"));
  ASSERT_TRUE(m.EnterElem());
  EXPECT_EQ(m.GetElemAttrib(u"n"), u"\uFFFD\uFFFD");
  ASSERT_TRUE(m.LeaveElem());
  EXPECT_EQ(m.GetChildText(), u"\uFFFD\uFFFD");
}

}  // namespace
