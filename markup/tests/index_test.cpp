// The element index stores most records packed in 12 bytes and keeps the
// others whole aside: every record must read back as parsed or edited,
// at each limit of the packed form and beyond it.
#include <gtest/gtest.h>

#include <string>

#include "markup/Markup.h"
#include "markup/tests/markup_access.h"

namespace {

using A = CMarkupTestAccess;

// Builds a document and, beside it, the index DumpIndex must print for it.
struct Builder {
  std::u16string doc;
  std::string index;

  // An element with `pad` spaces in its start tag, then its content (made
  // by `content`), then its end tag. With `empty` it is written "<name/>".
  template <typename Content>
  void Elem(const std::string& name, size_t pad, bool empty, Content content) {
    const size_t start = doc.size();
    doc += u'<';
    doc += std::u16string(name.begin(), name.end());
    doc += std::u16string(pad, u' ');
    if (empty) {
      doc += u"/>";
      const size_t end = doc.size() - 1;
      index += name + "[" + std::to_string(start) + "," + std::to_string(end) + "," + std::to_string(end - 1) +
               "," + std::to_string(end) + "]";
      return;
    }
    doc += u'>';
    const size_t startEnd = doc.size() - 1;
    std::string children;
    std::swap(children, index);
    content(*this);
    std::swap(children, index);
    const size_t endStart = doc.size();
    doc += u"</" + std::u16string(name.begin(), name.end()) + u">";
    index += name + "[" + std::to_string(start) + "," + std::to_string(startEnd) + "," + std::to_string(endStart) +
             "," + std::to_string(doc.size() - 1) + "]";
    if (!children.empty()) index += "(" + children + ")";
  }
  void Text(size_t n) { doc += std::u16string(n, u't'); }
  void Sibling() { index += " "; }
};

void ExpectIndex(const Builder& b) {
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(b.doc));
  EXPECT_EQ(DumpIndex(m), b.index);
}

TEST(MarkupIndex, StartTagsAtAndBeyondThePackedLength) {
  // Start-tag lengths (end minus start) of 254 to 256, open and empty.
  for (size_t pad : {252u, 253u, 254u, 300u}) {
    for (bool empty : {false, true}) {
      Builder b;
      b.Elem("r", 0, false, [&](Builder& r) {
        r.Elem("a", pad, empty, [](Builder& a) { a.Text(1); });
        r.Sibling();
        r.Elem("b", 0, true, [](Builder&) {});
      });
      ExpectIndex(b);
    }
  }
}

TEST(MarkupIndex, ContentAtAndBeyondThePackedLength) {
  // The end tag starts 2045 to 2048 characters after the start tag's end.
  for (size_t n : {2044u, 2045u, 2046u, 2047u, 5000u}) {
    Builder b;
    b.Elem("r", 0, false, [&](Builder& r) {
      r.Elem("a", 0, false, [&](Builder& a) { a.Text(n); });
      r.Sibling();
      r.Elem("b", 0, false, [](Builder& x) { x.Text(0); });
    });
    ExpectIndex(b);
  }
}

TEST(MarkupIndex, EndTagsAtAndBeyondThePackedLength) {
  // "</" name ">" spans 31 to 33 characters.
  for (size_t n : {28u, 29u, 30u, 31u}) {
    Builder b;
    const std::string name(n, 'n');
    b.Elem("r", 0, false, [&](Builder& r) {
      r.Elem(name, 0, false, [](Builder& a) { a.Text(2); });
      r.Sibling();
      r.Elem(name, 0, false, [](Builder& a) { a.Elem("c", 0, true, [](Builder&) {}); });
    });
    ExpectIndex(b);
  }
}

TEST(MarkupIndex, NextSiblingsAtAndBeyondThePackedDistance) {
  // A child with 61 to 64 descendants: its next sibling comes 62 to 65
  // records later.
  for (int descendants : {61, 62, 63, 64}) {
    Builder b;
    b.Elem("r", 0, false, [&](Builder& r) {
      r.Elem("a", 0, false, [&](Builder& a) {
        for (int i = 0; i < descendants; ++i) {
          if (i) a.Sibling();
          a.Elem("d", 0, true, [](Builder&) {});
        }
      });
      r.Sibling();
      r.Elem("b", 0, true, [](Builder&) {});
      r.Sibling();
      r.Elem("c", 0, false, [](Builder& c) { c.Text(1); });
    });
    ExpectIndex(b);
    // The same through the cursors.
    CMarkup m;
    ASSERT_TRUE(m.SetDocText(b.doc));
    ASSERT_TRUE(m.FindChild(u"a"));
    ASSERT_TRUE(m.FindChild(u"b"));
    ASSERT_TRUE(m.FindChild(u"c"));
    EXPECT_EQ(m.GetChildText(), u"t");
    EXPECT_FALSE(m.FindChild());
  }
}

TEST(MarkupIndex, EditsThatLeaveThePackedFormKeepTheIndexRight) {
  // A first child that is not the following record, a sibling placed
  // before a far record, and a parent whose content outgrows the packed
  // length: each record must still read as a fresh parse of the text.
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(u"<r><c/><d/><e>x</e></r>"));
  ASSERT_TRUE(m.FindChild(u"c"));
  ASSERT_TRUE(m.EnterElem());
  ASSERT_TRUE(m.AppendChildElem(u"k", u"1"));  // c's first child, record 5
  ASSERT_TRUE(m.AppendElem(u"after-c"));       // between c and d
  ASSERT_TRUE(m.AppendChildElem(u"long", std::u16string(3000, u'y')));
  ASSERT_TRUE(m.PutAttrib(u"v", std::u16string(300, u'z')));
  ASSERT_TRUE(m.LeaveElem());
  ASSERT_TRUE(m.PutAttrib(u"w", u"1"));
  CMarkup fresh;
  ASSERT_TRUE(fresh.SetDocText(m.GetDoc()));
  EXPECT_EQ(DumpIndex(m), DumpIndex(fresh));
  ASSERT_TRUE(m.FindChild(u"e"));
  EXPECT_EQ(m.GetChildText(), u"x");
}

TEST(MarkupIndex, RecordsOfAnEarlierParseAreNotReadAgain) {
  // Parses over the same array, with records kept whole in the first and
  // packed or whole in the next: no record of one may leak into another.
  std::u16string big = u"<r>";
  for (int i = 0; i < 50; ++i) big += u"<a>" + std::u16string(3000, u'x') + u"</a>";
  big += u"</r>";
  CMarkup m;
  ASSERT_TRUE(m.SetDocText(big));
  ASSERT_TRUE(m.SetDocText(u"<r><a>1</a><a>2</a></r>"));
  EXPECT_EQ(DumpIndex(m), "r[0,2,19,22](a[3,5,7,10] a[11,13,15,18])");
  ASSERT_TRUE(m.FindChild(u"a"));
  ASSERT_TRUE(m.FindChild(u"a"));
  EXPECT_EQ(m.GetChildText(), u"2");

  ASSERT_TRUE(m.SetDocText(big));
  Builder b;
  b.Elem("r", 0, false, [](Builder& r) {
    r.Elem("a", 0, false, [](Builder& a) { a.Text(2500); });
    r.Sibling();
    r.Elem("b", 300, false, [](Builder& x) { x.Text(1); });
  });
  ASSERT_TRUE(m.SetDocText(b.doc));
  EXPECT_EQ(DumpIndex(m), b.index);
}

}  // namespace
