// Inputs that are not what their name says: damaged GPX files, and paths
// that are no regular file, each refused before anything is written; and
// texts that hold markup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/tests/test_util.h"
#include "waybook/contacts_file.h"
#include "waybook/converters.h"
#include "waybook/fixed_text.h"
#include "waybook/gpx_document.h"
#include "waybook/gpx_tracks.h"
#include "waybook/gpx_waypoints.h"
#include "waybook/routes.h"
#include "waybook/track_file.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using namespace waybook;

// A GPX document with one element of each kind: a waypoint, a route of one
// point and a track of one point; `point` is the start tag's attributes of
// all three points, `tail` what follows the document.
std::string Gpx(const std::string& point, const std::string& tail = "") {
  return "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n"
         "<wpt " + point + "><name>Hut</name></wpt>\n"
         "<rte><name>Up</name><rtept " + point + "><name>49B</name></rtept></rte>\n"
         "<trk><name>Walk</name><trkseg><trkpt " + point + "><ele>5</ele></trkpt></trkseg></trk>\n"
         "</gpx>\n" + tail;
}

// The same document with `xml` inside its waypoint, after the name.
std::string InWaypoint(const std::string& xml) {
  std::string text = Gpx("lat=\"1\" lon=\"2\"");
  const std::string name = "<name>Hut</name>";
  return text.insert(text.find(name) + name.size(), xml);
}

// Every import from a GPX file: contacts (merged and not), tracks into
// both track file variants, a route into the route XML file and to GPX.
// The targets start as files of the user's that must stay as they are.
struct Imports {
  explicit Imports(const TempDir& d) : dir(d) {
    WriteAll(dir / "seed.gpx", Gpx("lat=\"1\" lon=\"2\""));
    EXPECT_EQ(WriteContactsFile(dir / "seed.gpx", dir / "C.DAT", false, GpxWaypointReader()), 1);
    EXPECT_EQ(WriteTrackFile(dir / "seed.gpx", dir / "TRACKS.DAT", "NULL"), 1);
    EXPECT_EQ(WriteTrackFileNew(dir / "seed.gpx", dir / "Day.trk", "SYNCNEW"), 1);
    EXPECT_EQ(AppendRouteXml(u"Up", dir / "seed.gpx", dir / "Routes.xml"), 1);
    EXPECT_EQ(WriteGpxRoute(dir / "seed.gpx", dir / "route.gpx"), 1);
  }
  // The answers of every import from source, in order.
  std::vector<int> From(const std::string& source) const {
    return {WriteContactsFile(source, dir / "C.DAT", true, GpxWaypointReader()),
            WriteContactsFile(source, dir / "C.DAT", false, GpxWaypointReader()),
            WriteTrackFile(source, dir / "TRACKS.DAT", "APPEND"),
            WriteTrackFile(source, dir / "TRACKS.DAT", "NULL"),
            WriteTrackFileNew(source, dir / "Day.trk", "SYNCNEW"),
            AppendRouteXml(u"Up", source, dir / "Routes.xml"),
            WriteGpxRoute(source, dir / "route.gpx")};
  }
  const TempDir& dir;
};

// A source that is not one well-formed document, or whose point has no
// position that reads as a number, is refused by every import: the XML
// library's own leniency would read such a file in part, or with points at
// 0, 0.
TEST(DamagedGpx, EveryImportRefusesItAndTouchesNothing) {
  TempDir dir;
  Imports imports(dir);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a lost quote", Gpx("lat=\"36 lon=\"-115\"")},
      {"two documents joined", Gpx("lat=\"1\" lon=\"2\"", Gpx("lat=\"3\" lon=\"4\""))},
      {"cut inside the document", Gpx("lat=\"1\" lon=\"2\"").substr(0, 120)},
      {"no latitude", Gpx("lon=\"2\"")},
      {"an empty longitude", Gpx("lat=\"1\" lon=\"\"")},
      {"a latitude that is no number", Gpx("lat=\"north\" lon=\"2\"")},
      {"a latitude with words after it", Gpx("lat=\"45 N\" lon=\"2\"")},
      {"a latitude with two signs", Gpx("lat=\"+-45.5\" lon=\"2\"")},
      {"a latitude with two points", Gpx("lat=\"45.5.3\" lon=\"2\"")},
      {"a longitude that is not a number", Gpx("lat=\"1\" lon=\"nan\"")},
      {"an undeclared entity", InWaypoint("<desc>caf&eacute;</desc>")},
      // Bytes that are not UTF-8 in a file that declares no other encoding.
      {"Latin-1 text", InWaypoint("<desc>Caf\xE9 Z\xFCrich</desc>")},
      {"an encoded surrogate", InWaypoint("<desc>\xED\xA0\x80</desc>")},
      {"a code point past U+10FFFF", InWaypoint("<desc>\xF4\x90\x80\x80</desc>")},
  };
  const std::vector<std::string> before = testutil::Tree(dir.path());
  std::vector<std::string> bytes;
  for (const char* f : {"C.DAT", "TRACKS.DAT", "Day.trk", "Routes.xml", "route.gpx"}) bytes.push_back(ReadAll(dir / f));
  for (const auto& c : cases) {
    WriteAll(dir / "in.gpx", c.text);
    EXPECT_EQ(imports.From(dir / "in.gpx"), std::vector<int>(7, 0)) << c.what;
    std::filesystem::remove(dir / "in.gpx");
    EXPECT_EQ(testutil::Tree(dir.path()), before) << c.what;
    size_t k = 0;
    for (const char* f : {"C.DAT", "TRACKS.DAT", "Day.trk", "Routes.xml", "route.gpx"})
      EXPECT_EQ(ReadAll(dir / f), bytes[k++]) << c.what << " " << f;
    EXPECT_TRUE(RouteSummary(dir / "in.gpx").empty());
  }
  // The same document whole, its numbers with blanks, a sign or an
  // exponent, is read by every import; so are points written as empty
  // elements whose quoted values hold ">".
  const std::string compact =
      "<gpx version=\"1.0\"><wpt lat=\"1\" lon=\"2\" note=\"x>y\"/><rte><rtept lat=\"1\" lon=\"2\" note=\"x>y\"/>"
      "</rte><trk><trkseg><trkpt lat=\"1\" lon=\"2\" note=\"x>y\"/><trkpt lat=\"1\" lon=\"3\"/></trkseg></trk></gpx>";
  for (const std::string& text :
       {Gpx("lat=\"36\" lon=\"-115\""), Gpx("lon=\" -115.5 \" lat=\"+3.6e1\""), compact}) {
    WriteAll(dir / "in.gpx", text);
    EXPECT_EQ(imports.From(dir / "in.gpx"), std::vector<int>(7, 1)) << text;
  }
}

// Every import reads a text as an XML reader gives it: comments and
// processing instructions left out, CDATA sections joined with the text
// around them, declared entities expanded, and a start tag whose quoted
// value holds ">" ending after it.
TEST(XmlTexts, EveryImportReadsWhatAnXmlReaderGives) {
  TempDir dir;
  const struct {
    std::string name;    // the "name" element of the waypoint, route and track
    std::string ele;     // the track point's "ele"
    std::string prolog;  // after the declaration
    const char* want;    // the name as UTF-8
    int altitude;
  } cases[] = {
      {"<name>Morning<!-- edited --> run</name>", "<ele><!-- m -->250</ele>", "", "Morning run", 250},
      {"<name>A <![CDATA[& B]]></name>", "<ele>1<?unit m?>2</ele>", "", "A & B", 12},
      {"<name><![CDATA[Lake]]> loop</name>", "<ele><![CDATA[7]]>5</ele>", "", "Lake loop", 75},
      {"<name>&me;</name>", "<ele>&h;</ele>",
       "<!DOCTYPE gpx [<!ENTITY me \"Max &amp; Eva\"><!ENTITY h \"&#52;&#50;\">]>\n", "Max & Eva", 42},
      {"<name lang=\"a>b\">Walk</name>", "<ele note='>'>3</ele>", "", "Walk", 3},
  };
  for (const auto& c : cases) {
    const std::string rtept = "<rtept lat=\"1\" lon=\"2\"><desc>d</desc></rtept>";
    WriteAll(dir / "in.gpx", "<?xml version=\"1.0\"?>\n" + c.prolog + "<gpx version=\"1.0\">\n<wpt lat=\"1\" lon=\"2\">" +
                                 c.name + "</wpt>\n<rte>" + c.name + rtept + "</rte>\n<trk>" + c.name +
                                 "<trkseg><trkpt lat=\"1\" lon=\"2\">" + c.ele + "</trkpt></trkseg></trk>\n</gpx>\n");
    const std::u16string want = plat::Utf8ToUtf16(c.want);
    ASSERT_EQ(WriteContactsFile(dir / "in.gpx", dir / "C.DAT", false, GpxWaypointReader()), 1) << c.name;
    EXPECT_EQ(ContactsSummary(dir / "C.DAT"), u"Default~1~" + want) << c.name;
    ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "TRACKS.DAT", "NULL"), 1) << c.name;
    EXPECT_EQ(TrackListSummary(dir / "TRACKS.DAT"), want + u"*0") << c.name;
    EXPECT_EQ(RouteSummary(dir / "in.gpx"), want + u"*1*d") << c.name;
    ASSERT_EQ(AppendRouteXml(want, dir / "in.gpx", dir / "Routes.xml"), 1) << c.name;
    const TrackList tracks = ReadGpxTracks(dir / "in.gpx");
    ASSERT_EQ(tracks.size(), 1u);
    ASSERT_FALSE(tracks[0].points.empty());
    EXPECT_EQ(tracks[0].points[0].altitude, c.altitude) << c.ele;
  }
  // The route XML file holds every route by its name as read; the names
  // come back from it as they went in (a name in an attribute value, an
  // entity in it expanded).
  std::string routes = ReadAll(dir / "Routes.xml");
  routes.insert(0, "<!DOCTYPE Root [<!ENTITY me \"Max\">]>");
  const std::string first = "Value=\"Morning run\"";
  routes.replace(routes.find(first), first.size(), "Value=\"&me;\"");
  WriteAll(dir / "Routes.xml", routes);
  EXPECT_EQ(RouteSummary(dir / "Routes.xml"), u"Max*1*d*A & B*1*d*Lake loop*1*d*Max & Eva*1*d*Walk*1*d");
}

// What this system writes reads back: characters XML cannot hold (a
// control character in a device file's name) are written as U+FFFD, so an
// export imports again.
TEST(DamagedGpx, NoWriterWritesWhatXmlCannotHold) {
  TempDir dir;
  ContactRecord c;
  SetFixedText(c.name, u"Hut\u0001 \uFFFF");
  SetFixedText(c.folder, u"Alps\u001F");
  ASSERT_EQ(WriteContactRecords({c}, dir / "C.DAT"), 1);
  ASSERT_EQ(WriteGpxWaypoints(dir / "C.DAT", dir / "out.gpx"), 1);
  ASSERT_EQ(WriteContactsFile(dir / "out.gpx", dir / "back.dat", false, GpxWaypointReader()), 1);
  const std::vector<ContactRecord> back = ReadContactsFile(dir / "back.dat").value();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(FixedText(back[0].name), u"Hut\uFFFD \uFFFD");
  EXPECT_EQ(FixedText(back[0].folder), u"Alps\uFFFD");
  // A track's name from a track file, exported to GPX, imports again.
  TrackRecord t;
  SetFixedText(t.name, u"Walk\u0002");
  t.points = {TrackPoint{}};
  WriteAll(dir / "track.gpx", GpxTracksDocument({t}));
  const TrackList tracks = ReadGpxTracks(dir / "track.gpx");
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(FixedText(tracks[0].name), u"Walk\uFFFD");
  // A reference to such a character is no well-formed XML: never read.
  WriteAll(dir / "ref.gpx", "<gpx><wpt lat=\"1\" lon=\"2\"><name>a&#1;</name></wpt></gpx>");
  EXPECT_EQ(WriteContactsFile(dir / "ref.gpx", dir / "C.DAT", false, GpxWaypointReader()), 0);
}

// Paths that name no regular file (a device that never ends, a FIFO that
// waits for a writer, a folder) are refused at once by every method that
// reads one.
TEST(NonRegularInputs, AreRefusedWithoutReadingThem) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder.gpx");
  for (const std::string& input : {std::string("/dev/zero"), dir / "fifo", dir / "folder.gpx"}) {
    // In a child that gives up after a while: before, a FIFO waited for
    // ever and /dev/zero was read until memory ran out.
    EXPECT_TRUE(testutil::InChildWithFileLimit(RLIM_INFINITY, [&] {
      ::alarm(20);
      return TrackListSummary(input).empty() && TrackListDatedSummary(input).empty() &&
             ContactsSummary(input).empty() && RouteSummary(input).empty() &&
             ExportTrackFile(input, dir / "out.gpx", "NULL") == 0 &&
             ExportTrackFile(input, dir / "out.gpx", "NEW") == 0 && WriteGpxWaypoints(input, dir / "out.gpx") == 0 &&
             WriteGpxRoute(input, dir / "out.gpx") == 0 && WriteTrackFile(input, dir / "T.DAT", "NULL") == 0 &&
             WriteContactsFile(input, dir / "C.DAT", false, GpxWaypointReader()) == 0;
    })) << input;
    EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"fifo", "folder.gpx/"})) << input;
  }
}

}  // namespace
