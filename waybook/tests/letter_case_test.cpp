// Every writer of waybook beside a file whose name differs from its target
// only in letter case: the target of the exact name is written, the other
// file is another file and keeps its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/tests/test_util.h"
#include "waybook/contacts_file.h"
#include "waybook/converters.h"
#include "waybook/fixed_text.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

// One waypoint, one route named Way and one track named Walk, so each writer below finds something
// of its own kind in the same source.
const char kSource[] =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n"
    "<wpt lat=\"45\" lon=\"9\"><name>Home</name></wpt>\n"
    "<rte><name>Way</name><rtept lat=\"45\" lon=\"9\"/><rtept lat=\"46\" lon=\"10\"/></rte>\n"
    "<trk><name>Walk</name><trkseg><trkpt lat=\"45\" lon=\"9\"/><trkpt lat=\"46\" lon=\"10\"/></trkseg></trk>\n"
    "</gpx>\n";

TEST(LetterCase, WritersNeverReplaceAnotherSpellingOfTheirTarget) {
  // The clock is pinned for every case so that output stamped with a time does not depend on when
  // the test runs; it is released after the loop.
  plat::SetClock(1200000000);
  struct Case {
    const char* what;
    const char* target;
    const char* other;
    // The writer gets the case's folder and the path of its target, and answers 1 when it has
    // written, as the checks below expect.
    std::function<int(const std::string& dir, const std::string& target)> write;
  } cases[] = {
      {"contacts file", "contacts.dat", "CONTACTS.DAT",
       [](const std::string&, const std::string& target) {
         waybook::ContactRecord r;
         waybook::SetFixedText(r.name, u"Home");
         return waybook::WriteContactRecords({r}, target);
       }},
      {"GPX waypoints", "points.gpx", "Points.GPX",
       [](const std::string& dir, const std::string& target) {
         waybook::ContactRecord r;
         waybook::SetFixedText(r.name, u"Home");
         // The GPX waypoint writer reads a contacts file, so one is written first beside the
         // target; if that fails the case answers 0 and fails.
         if (waybook::WriteContactRecords({r}, dir + "/in.dat") != 1) return 0;
         return waybook::WriteGpxWaypoints(dir + "/in.dat", target);
       }},
      {"track file anew", "tracks.dat", "TRACKS.DAT",
       [](const std::string& dir, const std::string& target) {
         return waybook::WriteTrackFile(dir + "/source.gpx", target, "NULL");
       }},
      {"track file added to", "tracks.dat", "Tracks.dat",
       [](const std::string& dir, const std::string& target) {
         // The same writer as the case before, in another mode; the file spelled otherwise must
         // not be taken as the track file to add to.
         return waybook::WriteTrackFile(dir + "/source.gpx", target, "SYNC");
       }},
      {"new-variant track file", "walk.trk", "WALK.TRK",
       [](const std::string& dir, const std::string& target) {
         return waybook::WriteTrackFileNew(dir + "/source.gpx", target, "NULL");
       }},
      {"route XML", "routes.xml", "Routes.XML",
       [](const std::string& dir, const std::string& target) {
         // "Way" names the route that kSource holds.
         return waybook::AppendRouteXml(u"Way", dir + "/source.gpx", target);
       }},
      {"GPX route", "route.gpx", "ROUTE.gpx",
       [](const std::string& dir, const std::string& target) {
         return waybook::WriteGpxRoute(dir + "/source.gpx", target);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a fresh folder, so files of one case never meet the next.
    TempDir dir;
    WriteAll(dir / "source.gpx", kSource);
    // The other file is not of the target's kind, so it could not pass for
    // one that is being added to.
    WriteAll(dir / c.other, "the user's own file");
    // The target is joined with a backslash, so the writer must take that as a separator to reach
    // the exact-name file inside dir.
    EXPECT_EQ(c.write(dir.path(), dir.path() + "\\" + c.target), 1);
    EXPECT_EQ(ReadAll(dir / c.other), "the user's own file");
    EXPECT_TRUE(std::filesystem::exists(dir / c.target));
    // This catches a writer that copied or renamed the other file into the target's place.
    EXPECT_NE(ReadAll(dir / c.target), "the user's own file");
  }
  plat::SetClock(std::nullopt);
}

}  // namespace
