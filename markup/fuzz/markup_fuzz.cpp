// Fuzz target: parses arbitrary bytes, as a text and as a file, walks every
// element through the cursors and checks that its name, text and
// attributes read as plain readings of the text give them, edits the
// document and checks that the index still describes the text. Built with
// clang and libFuzzer (see ../CMakeLists.txt).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

#include "markup/Markup.h"
#include "markup/XmlFileReader.h"
#include "markup/tests/markup_access.h"
#include "markup/tests/plain_reading.h"
#include "platform/codepage.h"

namespace {

using A = CMarkupTestAccess;

void Fail(const char* what, const CMarkup& m) {
  std::fprintf(stderr, "markup_fuzz: %s\ndocument: %s\nindex: %s\n", what, Narrow(m.GetDoc()).c_str(),
               DumpIndex(m).c_str());
  std::abort();
}

// Every indexed element's tags lie inside the text, in order, each inside
// its parent.
void CheckIndex(const CMarkup& m) {
  const std::u16string& doc = m.GetDoc();
  const int32_t len = static_cast<int32_t>(doc.size());
  int i = A::Pos(m, 0).iElemChild;
  while (i) {
    const CMarkup::ElemPos& e = A::Pos(m, i);
    if (e.nStartTagStart < 0 || e.nEndTagEnd >= len || e.nStartTagStart >= e.nStartTagEnd ||
        e.nEndTagStart > e.nEndTagEnd || e.nEndTagStart < e.nStartTagEnd - 1)
      Fail("positions out of order", m);
    if (doc[e.nStartTagStart] != u'<' || doc[e.nStartTagEnd] != u'>' || doc[e.nEndTagEnd] != u'>')
      Fail("positions off their tags", m);
    if (e.iElemParent) {
      const CMarkup::ElemPos& p = A::Pos(m, e.iElemParent);
      if (e.nStartTagStart <= p.nStartTagEnd || e.nEndTagEnd >= p.nEndTagStart) Fail("child outside its parent", m);
    }
    if (e.iElemChild) {
      i = e.iElemChild;
      continue;
    }
    while (i && !A::Pos(m, i).iElemNext) i = A::Pos(m, i).iElemParent;
    if (!i) break;
    int next = A::Pos(m, i).iElemNext;
    if (A::Pos(m, next).nStartTagStart <= A::Pos(m, i).nEndTagEnd) Fail("siblings out of order", m);
    i = next;
  }
}

// True when every element's name is a name: a tag such as "<>" or "<=x/>"
// parses with a markup character as its name, and text built around such a
// name need not parse back the same way.
bool NamesAreNames(const CMarkup& m) {
  int i = A::Pos(m, 0).iElemChild;
  while (i) {
    std::u16string name = A::Name(m, i);
    if (name.empty() || std::u16string_view(u"<>=\\").find(name[0]) != std::u16string_view::npos) return false;
    const CMarkup::ElemPos& e = A::Pos(m, i);
    if (e.iElemChild) {
      i = e.iElemChild;
      continue;
    }
    while (i && !A::Pos(m, i).iElemNext) i = A::Pos(m, i).iElemParent;
    if (i) i = A::Pos(m, i).iElemNext;
  }
  return true;
}

// The child element's name and text, as strings and as views, are those
// the plain readings give.
void CheckChildReadings(const CMarkup& m, std::u16string& scratch) {
  const std::u16string& doc = m.GetDoc();
  const CMarkup::ElemPos child = A::Pos(m, A::Child(m));
  const std::u16string name = plain::Name(doc, child.nStartTagStart);
  if (m.GetChildName() != name || m.GetChildNameView() != name) Fail("child name differs from a plain reading", m);
  const std::u16string text = child.iElemChild ? std::u16string()
                                                : plain::Text(doc, child.nStartTagEnd + 1, child.nEndTagStart,
                                                              A::Entities(m));
  if (m.GetChildText() != text || m.GetChildTextView(scratch) != text)
    Fail("child text differs from a plain reading", m);
}

// The main element's attribute name, as a string and as a view, is what the
// plain token scan gives.
void CheckAttribReading(const CMarkup& m, std::u16string_view name, std::u16string& scratch) {
  std::u16string raw;
  const std::u16string want =
      plain::RawAttrib(m.GetDoc(), A::Pos(m, A::Main(m)).nStartTagStart, name, &raw)
          ? plain::Unescape(raw, A::Entities(m), true)
          : std::u16string();
  if (m.GetElemAttrib(name) != want || m.GetElemAttribView(name, scratch) != want)
    Fail("attribute differs from a plain reading", m);
}

// Visits every element through the cursors, reading as waybook does, and,
// with bEdit, edits the document on the way; the index must describe the
// text throughout.
void WalkAndEdit(CMarkup& m, bool bEdit) {
  const bool bRegular = NamesAreNames(m);
  int depth = 0, visited = 0;
  std::u16string scratch;
  m.FindNextElem();
  while (true) {
    if (m.FindChild()) {
      ++visited;
      CheckChildReadings(m, scratch);
      if (bEdit && visited % 3 == 0 && !m.PutChildAttrib(u"k", u"<'&\">")) Fail("attribute refused", m);
      m.EnterElem();
      for (const std::u16string& name : {m.GetAttribNameAt(0), m.GetAttribNameAt(2), std::u16string(u"k")})
        CheckAttribReading(m, name, scratch);
      if (bEdit && visited % 5 == 0) {
        m.AppendChildElem(u"n", u"a<&>b");
        m.LeaveElem();
        m.EnterElem();
      }
      ++depth;
      continue;
    }
    if (depth == 0) break;
    m.LeaveElem();
    --depth;
  }
  if (bEdit) {
    m.PutAttrib(u"top", u"\u00E9");
    m.AppendChildElem(u"last");
  }
  CheckIndex(m);

  if (bEdit && bRegular) {
    // The edited index must be the index of the edited text.
    CMarkup fresh;
    if (!fresh.SetDocText(m.GetDoc())) Fail("edited text does not parse", m);
    if (DumpIndex(fresh) != DumpIndex(m)) Fail("edited index differs from a fresh parse", m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  // The first byte chooses how the rest becomes text: UTF-8 as waybook reads
  // files, or raw 16-bit units, which reach every character value.
  std::u16string text;
  if (data[0] & 1) {
    for (size_t i = 1; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  } else {
    text = plat::Utf8ToUtf16(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  }
  const bool bEdit = data[0] & 2;

  CMarkup m;
  const bool ok = m.SetDocText(text);
  if (m.GetDoc() != text) Fail("text changed by the parse", m);
  CheckIndex(m);

  if (!(data[0] & 1)) {
    // The same bytes read from a file, in pieces of 4 to 19 bytes and in
    // the usual pieces: a file in another encoding is not read at all; a
    // well-formed document gives its text in the encoding the bytes state,
    // the index of that text (as the parse of the text gives it, when that
    // parse succeeds) and the readings of the text, wherever the pieces
    // end; any other leaves nothing.
    static const std::string path = "/tmp/markup_fuzz_" + std::to_string(getpid()) + ".xml";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data + 1, 1, size - 1, f) != size - 1 || std::fclose(f) != 0) std::abort();
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const markup::XmlEncoding encoding =
        markup::DeclaredEncoding(std::string_view(bytes).substr(0, markup::kDeclarationBytes));
    // The text the file stands for: in its encoding, line ends as XML
    // reads them.
    std::u16string fileText;
    if (encoding == markup::XmlEncoding::kWindows1252)
      fileText = plat::AnsiToUtf16(bytes);
    else if (encoding == markup::XmlEncoding::kLatin1)
      for (unsigned char b : bytes) fileText += static_cast<char16_t>(b);
    else
      fileText = plat::Utf8ToUtf16(bytes);
    fileText = plain::LineEnds(fileText);
    CMarkup want;
    const bool wantOk = want.SetDocText(fileText);
    CMarkup read, whole, byExpat;
    const bool readOk = A::ReadDocFile(read, path, 4 + (data[0] >> 4));
    const bool wholeOk = whole.ReadDocFile(path);
    // The parse of its own takes only what expat takes, and indexes it as
    // expat's events do.
    const bool expatOk = A::ReadDocFileByExpat(byExpat, path, markup::kPieceBytes);
    if (wholeOk != expatOk || whole.GetDoc() != byExpat.GetDoc() || whole.GetResult() != byExpat.GetResult() ||
        DumpIndex(whole) != DumpIndex(byExpat))
      Fail("own parse and expat disagree", whole);
    // (A file with several faults may be refused for another one first.)
    if (readOk != wholeOk || DumpIndex(read) != DumpIndex(whole) || (readOk && read.GetResult() != whole.GetResult()))
      Fail("pieces read differently", read);
    if (!readOk) {
      if (!read.GetDoc().empty() || A::Pos(read, 0).iElemChild || A::Free(read) != 1)
        Fail("refused file left a document", read);
    } else if (encoding == markup::XmlEncoding::kOther) {
      Fail("file in another encoding read", read);
    } else {
      if (read.GetDoc() != want.GetDoc() || !read.GetResult().empty()) Fail("file read differs from its text", read);
      if (wantOk && (DumpIndex(read) != DumpIndex(want) || A::Free(read) != A::Free(want)))
        Fail("index of the file differs from the parse of its text", read);
      CheckIndex(read);
      WalkAndEdit(read, bEdit);
    }
  }
  if (!ok) {
    if (A::Pos(m, 0).iElemChild) Fail("failed parse left elements", m);
    return 0;
  }
  WalkAndEdit(m, bEdit);
  return 0;
}
