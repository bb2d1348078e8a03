// XML input as XML reads it, through the host as the main application calls
// the component: files written with CR LF line ends (as programs on
// Windows write them), files declared ISO-8859-1 or windows-1252, and
// files nested deeper than any real one. xmllint, an XML reader of its own,
// judges what is read and what is written.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/process.h"
#include "markup/tests/xmllint.h"
#include "platform/tests/test_util.h"
#include "waybook/contacts_file.h"
#include "waybook/fixed_text.h"
#include "waybook/tests/host_call.h"
#include "waybook/track_file.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using waybooktest::HostAnswer;
using namespace waybook;

// A name and a 49-character description, each with a line break, and a
// track name with one, in a GPX written with CR LF line ends: each line end
// is one line feed, as every XML reader reads it, so the description keeps
// its 49 characters (as 50 code units it would be written empty) and the
// names hold no CR. What the export writes reads the same in xmllint.
TEST(XmlInput, CrLfLineEndsAreLineFeedsInEveryTextRead) {
  TempDir dir;
  const std::string description = std::string(20, 'd') + "\r\n" + std::string(28, 'e');
  const std::string gpx =
      "<?xml version=\"1.0\"?>\r\n<gpx version=\"1.0\">\r\n"
      "<wpt lat=\"45.5\" lon=\"9.25\"><name>two\r\nlines</name><desc>" + description + "</desc></wpt>\r\n"
      "<wpt lat=\"45.6\" lon=\"9.5\"><name>lone\rcr</name></wpt>\r\n"
      "<trk><name>trk\r\nname</name><trkseg><trkpt lat=\"45.1\" lon=\"9.1\"/><trkpt lat=\"45.2\" lon=\"9.2\"/>"
      "</trkseg></trk>\r\n</gpx>\r\n";
  WriteAll(dir / "win.gpx", gpx);
  const std::string out = dir / "out.txt";
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "win.gpx", dir / "contacts.dat", "0"}, out), "1\n");
  const std::vector<ContactRecord> contacts = ReadContactsFile(dir / "contacts.dat").value_or(std::vector<ContactRecord>{});
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(FixedText(contacts[0].name), u"two\nlines");
  EXPECT_EQ(FixedText(contacts[0].description), std::u16string(20, u'd') + u"\n" + std::u16string(28, u'e'));
  EXPECT_EQ(FixedText(contacts[1].name), u"lone\ncr");
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "win.gpx", dir / "TRACKS.DAT", "NULL"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetTrackList", dir / "TRACKS.DAT"}, out), "trk\nname*0\n");

  // xmllint reads the file so too, and the export reads back the same.
  ASSERT_EQ(HostAnswer({"ExportContacts", dir / "contacts.dat", dir / "back.gpx"}, out), "1\n");
  const auto lint = testutil::XmllintString(dir / "win.gpx", "/gpx/wpt[1]/name");
  if (!lint) GTEST_SKIP() << "xmllint is not installed (scripts/setup.sh installs it)";
  EXPECT_EQ(*lint, "two\nlines");
  EXPECT_EQ(testutil::XmllintString(dir / "win.gpx", "/gpx/wpt[1]/desc"), std::string(20, 'd') + "\n" + std::string(28, 'e'));
  EXPECT_EQ(testutil::XmllintString(dir / "back.gpx", "//*[local-name()='wpt'][1]/*[local-name()='name']"), "two\nlines");
  EXPECT_EQ(testutil::XmllintString(dir / "back.gpx", "//*[local-name()='wpt'][2]/*[local-name()='name']"), "lone\ncr");
}

// A carriage return a contact's name holds in the device's file (written
// there by another program) survives an export and an import: the export
// writes it as a reference, which every XML reader gives back as the CR.
TEST(XmlInput, ACarriageReturnInAContactSurvivesTheExport) {
  TempDir dir;
  ContactRecord c;
  SetFixedText(c.name, u"two\r\nlines");
  SetFixedText(c.folder, u"Default");
  c.type = 1;
  ASSERT_EQ(WriteContactRecords({c}, dir / "contacts.dat"), 1);
  const std::string out = dir / "out.txt";
  ASSERT_EQ(HostAnswer({"ExportContacts", dir / "contacts.dat", dir / "out.gpx"}, out), "1\n");
  EXPECT_NE(ReadAll(dir / "out.gpx").find("<name>two&#13;\nlines</name>"), std::string::npos);
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "out.gpx", dir / "back.dat", "0"}, out), "1\n");
  const std::vector<ContactRecord> back = ReadContactsFile(dir / "back.dat").value_or(std::vector<ContactRecord>{});
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(FixedText(back[0].name), u"two\r\nlines");
  if (const auto lint = testutil::XmllintString(dir / "out.gpx", "//*[local-name()='name']")) {
    EXPECT_EQ(*lint, "two\r\nlines");
  }
}

// A route's name and descriptions with a tab and a line feed are written
// into the route file's Value attributes as references, so any XML reader
// (and the component itself) reads them back as they were, not as spaces.
TEST(XmlInput, AddRouteWritesWhiteSpaceInValuesThatReadsBackTheSame) {
  TempDir dir;
  WriteAll(dir / "tour.gpx",
           "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><rte><name>Tour\tA</name>"
           "<rtept lat=\"45.5\" lon=\"9.25\"><desc>first\nline</desc></rtept>"
           "<rtept lat=\"45.6\" lon=\"9.3\"><desc>tab\there</desc></rtept></rte></gpx>\n");
  const std::string out = dir / "out.txt";
  ASSERT_EQ(HostAnswer({"AddRoute", "Tour\tA", dir / "tour.gpx", dir / "Routes.xml"}, out), "1\n");
  const std::string routes = ReadAll(dir / "Routes.xml");
  EXPECT_NE(routes.find("<RoutePointListName Value=\"Tour&#9;A\"/>"), std::string::npos) << routes;
  EXPECT_NE(routes.find("<TargetPointDescription Value=\"first&#10;line\"/>"), std::string::npos) << routes;
  EXPECT_EQ(HostAnswer({"GetRouteList", dir / "Routes.xml"}, out), "Tour\tA*2*first\nline*tab\there\n");
  const auto lint = testutil::XmllintString(dir / "Routes.xml", "//RoutePointListName/@Value");
  if (!lint) GTEST_SKIP() << "xmllint is not installed (scripts/setup.sh installs it)";
  EXPECT_EQ(*lint, "Tour\tA");
  EXPECT_EQ(testutil::XmllintString(dir / "Routes.xml", "//RoutePoint[1]/TargetPointDescription/@Value"), "first\nline");
  EXPECT_EQ(testutil::XmllintString(dir / "Routes.xml", "//RoutePoint[2]/TargetPointDescription/@Value"), "tab\there");
  // A route file written by another program with white space as it is in
  // a value reads as XML reads it: spaces.
  WriteAll(dir / "Other.xml",
           "<Root>\r\n <RoutePointCollection>\r\n<RoutePointList><RoutePointListName Value=\"a\tb\r\nc\"/>"
           "</RoutePointList>\r\n </RoutePointCollection>\r\n</Root>\r\n");
  EXPECT_EQ(HostAnswer({"GetRouteList", dir / "Other.xml"}, out), "a b c*0\n");
  EXPECT_EQ(testutil::XmllintString(dir / "Other.xml", "//RoutePointListName/@Value"), "a b c");
}

// A file declared ISO-8859-1 (or latin1) is read as ISO-8859-1: bytes 0x80
// and 0x93 are U+0080 and U+0093, as xmllint reads them; one declared
// windows-1252 is read by that code page.
TEST(XmlInput, SingleByteEncodingsAreReadAsDeclared) {
  const struct {
    const char* encoding;
    std::u16string name;
  } cases[] = {
      {"ISO-8859-1", u"M\u00FCnster \u0080\u0093"},
      {"latin1", u"M\u00FCnster \u0080\u0093"},
      {"windows-1252", u"M\u00FCnster \u20AC\u201C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    TempDir dir;
    WriteAll(dir / "in.gpx", std::string("<?xml version=\"1.0\" encoding=\"") + c.encoding +
                                 "\"?>\r\n<gpx version=\"1.0\"><wpt lat=\"51.96\" lon=\"7.62\"><name>M\xFCnster "
                                 "\x80\x93</name></wpt></gpx>\r\n");
    const std::string out = dir / "out.txt";
    ASSERT_EQ(HostAnswer({"ImportContacts", dir / "in.gpx", dir / "contacts.dat", "0"}, out), "1\n");
    const std::vector<ContactRecord> contacts = ReadContactsFile(dir / "contacts.dat").value_or(std::vector<ContactRecord>{});
    ASSERT_EQ(contacts.size(), 1u);
    EXPECT_EQ(FixedText(contacts[0].name), c.name);
    // xmllint knows no "latin1"; ISO-8859-1 it reads as the component does.
    if (std::string(c.encoding) != "latin1") {
      if (const auto lint = testutil::XmllintString(dir / "in.gpx", "/gpx/wpt/name")) {
        EXPECT_EQ(*lint, plat::Utf16ToUtf8(c.name));
      }
    }
  }
}

// Files nested more than 1000 elements deep are refused (0, or nothing
// listed) by every method that reads them, a GPX and a route file alike;
// at 1000 they read.
TEST(XmlInput, FilesNestedBeyondTheDepthLimitAreRefused) {
  auto gpx = [](size_t depth) {
    // gpx, wpt and the nesting: the innermost element lies at depth + 2.
    std::string s = "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n<wpt lat=\"45.5\" lon=\"9.25\"><name>Deep</name>";
    for (size_t i = 0; i < depth; ++i) s += "<e>";
    for (size_t i = 0; i < depth; ++i) s += "</e>";
    s += "</wpt>\n<trk><name>Walk</name><trkseg><trkpt lat=\"45.1\" lon=\"9.1\"/></trkseg></trk>\n"
         "<rte><name>Tour</name><rtept lat=\"45.5\" lon=\"9.25\"/></rte>\n</gpx>\n";
    return s;
  };
  auto routeXml = [](size_t depth) {
    // Root, RoutePointCollection, RoutePointList and the nesting.
    std::string s = "<Root>\n <RoutePointCollection>\n<RoutePointList><RoutePointListName Value=\"Tour\"/>";
    for (size_t i = 0; i < depth; ++i) s += "<e>";
    for (size_t i = 0; i < depth; ++i) s += "</e>";
    s += "</RoutePointList>\n </RoutePointCollection>\n</Root>";
    return s;
  };
  const struct {
    size_t depth;
    bool read;
  } cases[] = {{998, true}, {999, false}, {997, true}, {998 + 100000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    TempDir dir;
    WriteAll(dir / "deep.gpx", gpx(c.depth));
    WriteAll(dir / "Deep.xml", routeXml(c.depth - 1));
    const std::string out = dir / "out.txt";
    const std::string answer = c.read ? "1\n" : "0\n";
    EXPECT_EQ(HostAnswer({"ImportContacts", dir / "deep.gpx", dir / "contacts.dat", "0"}, out), answer);
    EXPECT_EQ(HostAnswer({"ImportTrack", dir / "deep.gpx", dir / "TRACKS.DAT", "NULL"}, out), answer);
    EXPECT_EQ(HostAnswer({"AddRoute", "Tour", dir / "deep.gpx", dir / "Routes.xml"}, out), answer);
    EXPECT_EQ(HostAnswer({"GetRouteList", dir / "Deep.xml"}, out), c.read ? "Tour*0\n" : "\n");
    EXPECT_EQ(HostAnswer({"AddRoute", "Tour", dir / "Deep.xml", dir / "More.xml"}, out), c.read ? "1\n" : "0\n");
  }
}

}  // namespace
