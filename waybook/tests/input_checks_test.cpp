// Inputs that are not what their name says: damaged GPX files, and paths
// that are no regular file. Each is refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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
      {"a longitude that is not a number", Gpx("lat=\"1\" lon=\"nan\"")},
      {"an undeclared entity", Gpx("lat=\"1\" lon=\"2\"").insert(40, "<desc>caf&eacute;</desc>")},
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
  // exponent, is read by every import.
  for (const char* point : {"lat=\"36\" lon=\"-115\"", "lon=\" -115.5 \" lat=\"+3.6e1\""}) {
    WriteAll(dir / "in.gpx", Gpx(point));
    EXPECT_EQ(imports.From(dir / "in.gpx"), std::vector<int>(7, 1)) << point;
  }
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
  const std::vector<ContactRecord> back = ReadContactsFile(dir / "back.dat");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(FixedText(back[0].name), u"Hut\uFFFD \uFFFD");
  EXPECT_EQ(FixedText(back[0].folder), u"Alps\uFFFD");
  // A track's name from a track file, exported to GPX, imports again.
  TrackRecord t;
  SetFixedText(t.name, u"Walk\u0002");
  t.points = {TrackPoint{}};
  CMarkup doc;
  StartGpxDocument(doc);
  AppendGpxTrack(doc, t);
  ASSERT_TRUE(SaveGpxDocument(doc, dir / "track.gpx"));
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
