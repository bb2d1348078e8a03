// Summary texts from real files, and the contacts and routes methods end to
// end through the host stand-in program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/contacts_file.h"
#include "waybook/converters.h"
#include "waybook/fixed_text.h"
#include "waybook/routes.h"
#include "waybook/track_file.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using namespace waybook;

ContactRecord Contact(std::u16string_view name, std::u16string_view folder) {
  ContactRecord r;
  SetFixedText(r.name, name);
  SetFixedText(r.folder, folder);
  return r;
}

TEST(ContactsSummary, GroupsByFolderInOrderOfFirstOccurrence) {
  TempDir dir;
  struct Case {
    std::vector<std::pair<const char16_t*, const char16_t*>> contacts;  // name, folder
    const char16_t* text;
  };
  const Case cases[] = {
      {{{u"Alpha", u"Default"}, {u"Beta", u"Default"}, {u"Gamma", u"Work"}},
       u"Default~2~Alpha~Beta~Work~1~Gamma"},
      // Interleaved folders keep the file's order within each group.
      {{{u"a", u"W"}, {u"b", u"D"}, {u"c", u"W"}}, u"W~2~a~c~D~1~b"},
      // Folders that differ only in letter case are two groups.
      {{{u"a", u"Work"}, {u"b", u"work"}}, u"Work~1~a~work~1~b"},
      // An empty name is an empty item; non-ASCII passes unchanged.
      {{{u"", u"Caf\u00E9"}, {u"\u6771", u"Caf\u00E9"}}, u"Caf\u00E9~2~~\u6771"},
  };
  for (const Case& c : cases) {
    std::vector<ContactRecord> records;
    for (auto [name, folder] : c.contacts) records.push_back(Contact(name, folder));
    ASSERT_EQ(WriteContactRecords(records, dir / "c.dat"), 1);
    EXPECT_EQ(ContactsSummary(dir / "c.dat"), c.text);
  }
  // 12 contacts: the count is plain decimal.
  std::vector<ContactRecord> many(12, Contact(u"n", u"F"));
  ASSERT_EQ(WriteContactRecords(many, dir / "c.dat"), 1);
  EXPECT_TRUE(ContactsSummary(dir / "c.dat").starts_with(u"F~12~n~"));
  EXPECT_EQ(ContactsSummary(dir / "missing.dat"), u"");
}

TEST(RouteSummary, RoutesWithTheirPointDescriptions) {
  TempDir dir;
  WriteAll(dir / "r.gpx",
           "<gpx><rte><name>R</name><rtept lat='1' lon='1'><desc>Start</desc></rtept>"
           "<rtept lat='2' lon='2'><desc>End</desc></rtept></rte>"
           "<rte><name>S</name><rtept lat='1' lon='1'/><rtept lat='1' lon='1'><desc>x</desc>"
           "</rtept></rte><rte><name>E</name></rte></gpx>");
  EXPECT_EQ(RouteSummary(dir / "r.gpx"), u"R*2*Start*End*S*2**x*E*0");
  // The same routes from a route XML file (chosen by the ".xml" in the path).
  ASSERT_EQ(AppendRouteXml(u"R", dir / "r.gpx", dir / "Routes.XML"), 1);
  ASSERT_EQ(AppendRouteXml(u"S", dir / "r.gpx", dir / "Routes.XML"), 1);
  EXPECT_EQ(RouteSummary(dir / "Routes.XML"), u"R*2*Start*End*S*2**x");
  WriteAll(dir / "none.xml", "<Root>\n <RoutePointCollection>\n </RoutePointCollection>\n</Root>");
  EXPECT_EQ(RouteSummary(dir / "none.xml"), u"");
  EXPECT_EQ(RouteSummary(dir / "missing.gpx"), u"");
}

std::string GpxTrack(const std::string& name, int colour, int points) {
  std::string t = "<trk><name>" + name + "</name><extensions><TrackColor>" +
                  std::to_string(colour) + "</TrackColor></extensions><trkseg>";
  for (int i = 0; i < points; ++i) t += "<trkpt lat='1' lon='" + std::to_string(i) + "'/>";
  return t + "</trkseg></trk>";
}

TEST(TrackSummaries, NamesColoursAndTheRecordingDate) {
  TempDir dir;
  WriteAll(dir / "in.gpx", "<gpx>" + GpxTrack("A", 3, 2) + GpxTrack("B", 0, 1) +
                               GpxTrack("Lange \xC3\x9C" "bung", 7, 1) + "</gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "tracks.dat", "NULL"), 1);
  EXPECT_EQ(TrackListSummary(dir / "tracks.dat"), u"A*3*B*0*Lange \u00DCbung*7");

  // The NEW variant: one track named after the file, dated by the clock in UTC.
  WriteAll(dir / "t.gpx", "<gpx>" + GpxTrack("ignored", 2, 3) + "</gpx>");
  plat::SetClock(1204759800);  // 2008-03-05 23:30 UTC
  ASSERT_EQ(WriteTrackFileNew(dir / "t.gpx", dir / "T.trk", "SYNCNEW"), 1);
  plat::SetClock(std::nullopt);
  EXPECT_EQ(TrackListDatedSummary(dir / "T.trk"), u"T*2*5/3/2008");

  // Each summary reads only its own variant; unreadable files give no text.
  EXPECT_EQ(TrackListSummary(dir / "T.trk"), u"");
  EXPECT_EQ(TrackListDatedSummary(dir / "missing.trk"), u"");
  EXPECT_EQ(TrackListSummary(dir / "missing.dat"), u"");
}

// The host stand-in loads libwaybook.so, creates the component by contract
// ID and calls one method per run, as the main application does.
std::string Host(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1"});
  plat::ProcessResult r = plat::RunAndWait(XPCOMHOST_PROGRAM, args, {"", dir / "stdout"});
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  return ReadAll(dir / "stdout");
}

TEST(HostEndToEnd, ContactsImportedSummarisedAndExported) {
  TempDir dir;
  WriteAll(dir / "in.gpx",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\">\n"
           "<wpt lat=\"47.376887\" lon=\"8.540192\"><name>Z\xC3\xBCrich</name>"
           "<extensions><folder>Trips</folder></extensions></wpt>\n"
           "<wpt lat=\"1\" lon=\"2\"><name>Home</name></wpt>\n</gpx>\n");
  EXPECT_EQ(Host(dir, {"ImportContacts", dir / "in.gpx", dir / "contacts.dat", "0"}), "1\n");
  EXPECT_EQ(Host(dir, {"GetContactsSummary", dir / "contacts.dat"}),
            "Trips~1~Z\xC3\xBCrich~Default~1~Home\n");
  EXPECT_EQ(Host(dir, {"ExportContacts", dir / "contacts.dat", dir / "out.gpx"}), "1\n");
  const std::string gpx = ReadAll(dir / "out.gpx");
  EXPECT_NE(gpx.find("<wpt lat=\"47.37688"), std::string::npos) << gpx;
  EXPECT_NE(gpx.find("<name>Z\xC3\xBCrich</name>"), std::string::npos);
}

TEST(HostEndToEnd, RouteAddedListedAndExported) {
  TempDir dir;
  WriteAll(dir / "r.gpx",
           "<gpx><rte><name>A</name><rtept lat='1' lon='1'/></rte>"
           "<rte><name>B\xC3\xA9</name><rtept lat='1' lon='1'><desc>go</desc></rtept></rte></gpx>");
  EXPECT_EQ(Host(dir, {"AddRoute", "B\xC3\xA9", dir / "r.gpx", dir / "Routes.xml"}), "1\n");
  EXPECT_EQ(Host(dir, {"GetRouteList", dir / "Routes.xml"}), "B\xC3\xA9*1*go\n");
  EXPECT_EQ(Host(dir, {"ExportRouteGpx", "ignored", dir / "Routes.xml", dir / "x.gpx"}), "1\n");
  EXPECT_NE(ReadAll(dir / "x.gpx").find("<name>B\xC3\xA9</name>"), std::string::npos);
}

// A file's declared encoding decides how every GPX reader takes its bytes:
// waypoints, tracks and routes alike.
TEST(HostEndToEnd, EveryGpxReaderHonoursTheDeclaredEncoding) {
  TempDir dir;
  const std::string declared = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\r\n";
  WriteAll(dir / "latin.gpx",
           declared + "<gpx version=\"1.0\"><wpt lat=\"51.96\" lon=\"7.62\"><name>EuroCityFest M\xFCnster</name>"
                      "</wpt><rte><name>R\xE9</name><rtept lat=\"1\" lon=\"1\"><desc>\xE0 droite</desc></rtept>"
                      "</rte><trk><name>Caf\xE9</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>\r\n");
  WriteAll(dir / "cp1252.gpx", "<?xml version='1.0' encoding='windows-1252'?><gpx><trk><name>\x80 5</name>"
                               "<trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>");
  EXPECT_EQ(Host(dir, {"ImportContacts", dir / "latin.gpx", dir / "contacts.dat", "0"}), "1\n");
  EXPECT_EQ(Host(dir, {"GetContactsSummary", dir / "contacts.dat"}), "Default~1~EuroCityFest M\xC3\xBCnster\n");
  EXPECT_EQ(Host(dir, {"GetRouteList", dir / "latin.gpx"}), "R\xC3\xA9*1*\xC3\xA0 droite\n");
  EXPECT_EQ(Host(dir, {"ImportTrack", dir / "latin.gpx", dir / "TRACKS.DAT", "NULL"}), "1\n");
  EXPECT_EQ(Host(dir, {"ImportTrack", dir / "cp1252.gpx", dir / "TRACKS.DAT", "SYNC"}), "1\n");
  EXPECT_EQ(Host(dir, {"GetTrackList", dir / "TRACKS.DAT"}), "Caf\xC3\xA9*0*\xE2\x82\xAC 5*0\n");

  // Any other declared encoding is refused rather than read as something
  // it is not: nothing is imported and the files stay.
  WriteAll(dir / "sjis.gpx", "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><gpx><wpt lat=\"1\" lon=\"1\">"
                             "<name>\x93\x8C\x8B\x9E</name></wpt><trk><name>\x93\x8C</name><trkseg>"
                             "<trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>");
  const std::string contacts = ReadAll(dir / "contacts.dat");
  const std::string tracks = ReadAll(dir / "TRACKS.DAT");
  EXPECT_EQ(Host(dir, {"ImportContacts", dir / "sjis.gpx", dir / "contacts.dat", "1"}), "0\n");
  EXPECT_EQ(Host(dir, {"ImportTrack", dir / "sjis.gpx", dir / "TRACKS.DAT", "SYNC"}), "0\n");
  EXPECT_EQ(Host(dir, {"ImportContacts", dir / "missing.gpx", dir / "contacts.dat", "1"}), "0\n");
  EXPECT_EQ(ReadAll(dir / "contacts.dat"), contacts);
  EXPECT_EQ(ReadAll(dir / "TRACKS.DAT"), tracks);
}

}  // namespace
