// GPX waypoints on real files: read from GPX texts, written from contacts
// files, parsed back with CMarkup and checked by xmllint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/contacts_file.h"
#include "waybook/coordinates.h"
#include "waybook/fixed_text.h"
#include "waybook/gpx_waypoints.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using namespace waybook;

std::string Gpx(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<gpx version=\"1.0\" creator=\"other\" xmlns=\"http://www.topografix.com/GPX/1/0\">\n" +
         body + "</gpx>\n";
}

std::vector<ContactRecord> ReadText(const std::string& text) {
  TempDir dir;
  WriteAll(dir / "in.gpx", text);
  return ReadGpxWaypoints(dir / "in.gpx");
}

// The device's own fields are read inside "extensions" (as the export
// writes them) and where another GPX 1.0 program keeps them: directly
// inside the waypoint, among the standard children.
TEST(ReadGpxWaypoints, FieldsOfAWaypoint) {
  const std::string device =
      "<phone>+41 44</phone><home>1</home><alarm>3</alarm><icon>7</icon><range>1500.9</range><folder>Work</folder>";
  for (const std::string& fields : {"<extensions>" + device + "</extensions>", "<sym>Flag</sym>" + device}) {
    auto r = ReadText(Gpx(
        "<wpt lat=\"45\" lon=\"90\"><ele>3</ele><name>Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC</name>"
        "<desc>Gleis &amp; 3</desc><type>2</type>\n" + fields + "</wpt>\n"));
    ASSERT_EQ(r.size(), 1u) << fields;
    EXPECT_EQ(r[0].count, 1);
    EXPECT_EQ(r[0].latitude, 5621742);
    EXPECT_EQ(r[0].longitude, 10019148);
    EXPECT_EQ(FixedText(r[0].name), u"Z\u00FCrich \u6771\u4EAC");
    EXPECT_EQ(FixedText(r[0].description), u"Gleis & 3");
    EXPECT_EQ(r[0].type, 2);
    EXPECT_EQ(FixedText(r[0].phone), u"+41 44") << fields;
    EXPECT_EQ(r[0].home, 0);  // "home" clears the flag
    EXPECT_EQ(r[0].alarm, 3) << fields;
    EXPECT_EQ(r[0].icon, 7) << fields;
    EXPECT_EQ(r[0].range, 1500) << fields;
    EXPECT_EQ(FixedText(r[0].folder), u"Work") << fields;
  }
  // Directly inside the waypoint an empty folder is "Default" too, and an
  // unknown child does not end the reading as it does inside "extensions".
  auto r = ReadText(Gpx("<wpt lat=\"1\" lon=\"2\"><folder/><sym/><extensions><icon>4</icon></extensions>"
                        "<cmt/><phone>5</phone></wpt>\n"));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(FixedText(r[0].folder), u"Default");
  EXPECT_EQ(r[0].icon, 4);
  EXPECT_EQ(FixedText(r[0].phone), u"5");
}

TEST(ReadGpxWaypoints, TableOfRules) {
  struct Case {
    const char* wpt;
    int type;
    const char16_t* name;
    const char16_t* folder;
    int icon;
    int32_t y, x;
  };
  const std::string long60(60, 'n');
  const std::u16string long50(50, u'n');
  const Case cases[] = {
      // type: first character minus "0"; missing 1; empty 0.
      {"<wpt lat='0' lon='0'><type>12</type></wpt>", 1, u"", u"", 0, 0, 0},
      {"<wpt lat='0' lon='0'/>", 1, u"", u"", 0, 0, 0},
      {"<wpt lat='0' lon='0'><type></type></wpt>", 0, u"", u"", 0, 0, 0},
      // The position is read by attribute name, in any order.
      {"<wpt lon='90' lat='45'/>", 1, u"", u"", 0, 5621742, 10019148},
      {"<wpt sym='x' lat='45' lon='90'/>", 1, u"", u"", 0, 5621742, 10019148},
      // The extensions walk stops at the first unknown child.
      {"<wpt lat='0' lon='0'><extensions><color>1</color><icon>4</icon></extensions></wpt>", 1,
       u"", u"", 0, 0, 0},
      {"<wpt lat='0' lon='0'><extensions><icon>4</icon><color/><folder>F</folder></extensions>"
       "</wpt>",
       1, u"", u"", 4, 0, 0},
      // An empty folder reads as "Default"; a long one is cut at 25.
      {"<wpt lat='0' lon='0'><extensions><folder/></extensions></wpt>", 1, u"", u"Default", 0, 0,
       0},
      {"<wpt lat='0' lon='0'><extensions><folder>abcdefghijklmnopqrstuvwxyz0</folder>"
       "</extensions></wpt>",
       1, u"", u"abcdefghijklmnopqrstuvwxy", 0, 0, 0},
      // Names are cut after 50 characters; an empty name stays empty.
      {nullptr, 1, nullptr, u"", 0, 0, 0},
      {"<wpt lat='0' lon='0'><name></name></wpt>", 1, u"", u"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::string wpt = c.wpt ? c.wpt : "<wpt lat='0' lon='0'><name>" + long60 + "</name></wpt>";
    auto r = ReadText(Gpx(wpt));
    ASSERT_EQ(r.size(), 1u) << wpt;
    EXPECT_EQ(r[0].type, c.type) << wpt;
    EXPECT_EQ(FixedText(r[0].name), c.name ? std::u16string(c.name) : long50) << wpt;
    EXPECT_EQ(FixedText(r[0].folder), c.folder) << wpt;
    EXPECT_EQ(r[0].icon, c.icon) << wpt;
    EXPECT_EQ(r[0].latitude, c.y) << wpt;
    EXPECT_EQ(r[0].longitude, c.x) << wpt;
  }
}

TEST(ReadGpxWaypoints, CountsLimitsAndUnreadableFiles) {
  std::string many;
  for (int i = 0; i < 2500; ++i) many += "<wpt lat='1' lon='2'><name>W" + std::to_string(i) + "</name></wpt>\n";
  auto r = ReadText(Gpx("<trk/>" + many));
  ASSERT_EQ(r.size(), 2000u);
  EXPECT_EQ(r[0].count, 2000);
  EXPECT_EQ(FixedText(r[1999].name), u"W1999");

  EXPECT_TRUE(ReadText(Gpx("<rte/>")).empty());
  EXPECT_TRUE(ReadText("").empty());
  EXPECT_TRUE(ReadText("not xml at all").empty());
  EXPECT_TRUE(ReadGpxWaypoints("/nonexistent/x.gpx").empty());
  // Only children of the top element count, whatever its name.
  r = ReadText("<other><wpt lat='1' lon='1'/><x><wpt lat='2' lon='2'/></x></other>");
  EXPECT_EQ(r.size(), 1u);
}

ContactRecord Contact(std::u16string_view name, std::u16string_view folder, int32_t y, int32_t x) {
  ContactRecord r;
  SetFixedText(r.name, name);
  SetFixedText(r.folder, folder);
  r.latitude = y;
  r.longitude = x;
  return r;
}

TEST(WriteGpxWaypoints, ExactFileFromAContactsFile) {
  TempDir dir;
  ContactRecord a = Contact(u"Caf\u00E9 <1>", u"Default", 5621742, 10019148);
  SetFixedText(a.description, u"say \"hi\" & go");
  SetFixedText(a.phone, u"555");
  a.type = 3;
  a.icon = 12;
  a.alarm = 2;
  a.range = 250;
  ContactRecord b = Contact(u"", u"Work", -1000, -2000000);
  b.type = 0;
  ASSERT_EQ(WriteContactRecords({a, b}, dir / "contacts.dat"), 1);

  plat::SetClock(1204711445);
  ASSERT_EQ(WriteGpxWaypoints(dir / "contacts.dat", dir / "out.gpx"), 1);
  plat::SetClock(std::nullopt);
  const std::string expected =
      "<gpx version=\"1.0\" creator=\"XML Convert - http://www.stelmar.org\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns=\"http://www.topografix.com/GPX/1/0\" "
      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
      "http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n"
      "<time>2008-03-05T10:04:05Z</time>\r\n"
      "<wpt lat=\"44.999998257\" lon=\"89.999999722\">\r\n"
      "<name>Caf\xC3\xA9 &lt;1&gt;</name>\r\n"
      "<desc>say \"hi\" &amp; go</desc>\r\n"
      "<type>3</type>\r\n"
      "<extensions>\r\n"
      "<phone>555</phone>\r\n"
      "<alarm>2</alarm>\r\n"
      "<icon>12</icon>\r\n"
      "<range>250.000000</range>\r\n"
      "<folder>Default</folder>\r\n"
      "</extensions>\r\n"
      "</wpt>\r\n"
      "<wpt lat=\"-0.008987291\" lon=\"-17.965603009\">\r\n"
      "<type>0</type>\r\n"
      "<extensions>\r\n"
      "<folder>Work</folder>\r\n"
      "</extensions>\r\n"
      "</wpt>\r\n"
      "</gpx>\r\n";
  EXPECT_EQ(ReadAll(dir / "out.gpx"), expected);

  // Well-formed XML for a third-party parser.
  plat::ProcessResult lint = plat::RunAndWait(
      "xmllint", std::vector<std::string>{"--noout", dir / "out.gpx"}, {"", dir / "lint.txt"});
  if (lint.started) {
    EXPECT_EQ(lint.exitCode, 0) << ReadAll(dir / "lint.txt");
  }

  // Read back as waypoints: the same contacts, to the metre. The
  // one-digit reading of icon 12 gives 1 (the device software's rule).
  auto back = ReadGpxWaypoints(dir / "out.gpx");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(FixedText(back[0].name), u"Caf\u00E9 <1>");
  EXPECT_EQ(FixedText(back[0].description), u"say \"hi\" & go");
  EXPECT_EQ(back[0].latitude, a.latitude);
  EXPECT_EQ(back[0].longitude, a.longitude);
  EXPECT_EQ(back[0].type, 3);
  EXPECT_EQ(back[0].icon, 1);
  EXPECT_EQ(back[0].range, 250);
  EXPECT_EQ(FixedText(back[1].folder), u"Work");
  EXPECT_EQ(back[1].type, 0);  // written, as a waypoint without one reads as 1
  EXPECT_EQ(back[1].latitude, -1000);
  EXPECT_EQ(back[1].longitude, -2000000);
}

// A whole contacts file without contacts exports the frame alone; a
// contacts file that is not there exports nothing, and an output that
// cannot be written fails.
TEST(WriteGpxWaypoints, AFileWithoutContactsGivesTheFrameAndUnwritableOutputFails) {
  TempDir dir;
  ASSERT_EQ(WriteContactRecords({Contact(u"a", u"", 0, 0)}, dir / "one.dat"), 1);
  std::string none = ReadAll(dir / "one.dat").substr(0, 365);
  none.replace(12, 4, std::string(4, '\0'));
  WriteAll(dir / "none.dat", none);
  plat::SetClock(0);
  EXPECT_EQ(WriteGpxWaypoints(dir / "none.dat", dir / "out.gpx"), 1);
  plat::SetClock(std::nullopt);
  const std::string text = ReadAll(dir / "out.gpx");
  EXPECT_NE(text.find("<time>1970-01-01T00:00:00Z</time>\r\n</gpx>\r\n"), std::string::npos);
  EXPECT_TRUE(ReadGpxWaypoints(dir / "out.gpx").empty());

  EXPECT_EQ(WriteGpxWaypoints(dir / "missing.dat", dir / "out.gpx"), 0);
  EXPECT_EQ(ReadAll(dir / "out.gpx"), text);
  EXPECT_EQ(WriteGpxWaypoints(dir / "one.dat", dir / "no/such/folder/out.gpx"), 0);
}

TEST(WriteGpxWaypoints, ImportOfTheExportGivesTheSameContactsFile) {
  TempDir dir;
  ContactRecord a = Contact(u"Alpha", u"Default", 100, 200);
  SetFixedText(a.phone, u"+1 555");
  a.type = 2;
  a.icon = 5;
  ContactRecord b = Contact(u"\u6771\u4EAC", u"Work", -5621742, 1);
  b.type = 1;
  ASSERT_EQ(WriteContactRecords({a, b}, dir / "c1.dat"), 1);
  ASSERT_EQ(WriteGpxWaypoints(dir / "c1.dat", dir / "x.gpx"), 1);
  ASSERT_EQ(WriteContactsFile(dir / "x.gpx", dir / "c2.dat", false, ReadGpxWaypoints), 1);
  const std::vector<ContactRecord> before = ReadContactsFile(dir / "c1.dat").value();
  const std::vector<ContactRecord> after = ReadContactsFile(dir / "c2.dat").value();
  ASSERT_EQ(after.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(FixedText(after[i].name), FixedText(before[i].name));
    EXPECT_EQ(FixedText(after[i].folder), FixedText(before[i].folder));
    EXPECT_EQ(FixedText(after[i].phone), FixedText(before[i].phone));
    EXPECT_EQ(after[i].type, before[i].type);
    EXPECT_EQ(after[i].icon, before[i].icon);
    // Degrees inside the stored metre, truncated back to it.
    EXPECT_EQ(after[i].latitude, before[i].latitude);
    EXPECT_EQ(after[i].longitude, before[i].longitude);
  }
}

// Through the host: waypoints without names are distinct places unless
// they stand at one position, with merge as without.
TEST(ContactsThroughTheHost, UnnamedWaypointsAreOneOnlyAtOnePosition) {
  TempDir dir;
  const std::string out = dir / "out.txt";
  WriteAll(dir / "unnamed.gpx", Gpx("<wpt lat=\"45.1\" lon=\"9.1\"/>\n<wpt lat=\"45.2\" lon=\"9.2\"/>\n"
                                    "<wpt lat=\"45.3\" lon=\"9.3\"><desc>third</desc></wpt>\n"
                                    "<wpt lat=\"45.1\" lon=\"9.1\"><desc>first again</desc></wpt>\n"));
  using waybooktest::HostAnswer;
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "unnamed.gpx", dir / "ALL.DAT", "0"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetContactsSummary", dir / "ALL.DAT"}, out), "Default~4~~~~\n");
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "unnamed.gpx", dir / "MERGED.DAT", "1"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetContactsSummary", dir / "MERGED.DAT"}, out), "Default~3~~~\n");
  // Merged again: every place is held already.
  const std::string merged = ReadAll(dir / "MERGED.DAT");
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "unnamed.gpx", dir / "MERGED.DAT", "1"}, out), "1\n");
  EXPECT_EQ(ReadAll(dir / "MERGED.DAT"), merged);
}

// Through the host, exported and imported again, directly and through
// gpsbabel as the other GPX 1.0 program (which keeps the device's fields
// but drops the "extensions" around them): the same contacts file, byte
// for byte, type 0 included.
TEST(ContactsThroughTheHost, EveryFieldComesBackDirectlyAndThroughAnotherProgram) {
  TempDir dir;
  const std::string out = dir / "out.txt";
  WriteAll(dir / "in.gpx",
           Gpx("<wpt lat=\"45.5\" lon=\"9.25\"><name>Hut</name><desc>on the ridge</desc><type>0</type>"
               "<extensions><phone>+41 44 123</phone><alarm>3</alarm><icon>7</icon><range>1500</range>"
               "<folder>Alps</folder></extensions></wpt>\n"
               "<wpt lat=\"-33.9\" lon=\"18.4\"><name>Cape</name><desc>harbour</desc><type>2</type></wpt>\n"
               "<wpt lat=\"1\" lon=\"2\"><name>Plain</name><desc>no type</desc></wpt>\n"));
  using waybooktest::HostAnswer;
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "in.gpx", dir / "C.DAT", "0"}, out), "1\n");
  const std::vector<ContactRecord> original = ReadContactsFile(dir / "C.DAT").value();
  ASSERT_EQ(original.size(), 3u);
  EXPECT_EQ(original[0].type, 0);
  EXPECT_EQ(original[2].type, 1);
  ASSERT_EQ(HostAnswer({"ExportContacts", dir / "C.DAT", dir / "export.gpx"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "export.gpx", dir / "BACK.DAT", "0"}, out), "1\n");
  EXPECT_EQ(ReadAll(dir / "BACK.DAT"), ReadAll(dir / "C.DAT"));
  if (!waybooktest::ThroughGpsbabel(dir / "export.gpx", dir / "babel.gpx"))
    GTEST_SKIP() << "gpsbabel is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(ReadAll(dir / "babel.gpx").find("<extensions>"), std::string::npos);
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "babel.gpx", dir / "BABEL.DAT", "0"}, out), "1\n");
  EXPECT_EQ(ReadAll(dir / "BABEL.DAT"), ReadAll(dir / "C.DAT"));
  const std::vector<ContactRecord> babel = ReadContactsFile(dir / "BABEL.DAT").value();
  ASSERT_EQ(babel.size(), 3u);
  EXPECT_EQ(FixedText(babel[0].phone), u"+41 44 123");
  EXPECT_EQ(FixedText(babel[0].folder), u"Alps");
  EXPECT_EQ(babel[0].alarm, 3);
  EXPECT_EQ(babel[0].icon, 7);
  EXPECT_EQ(babel[0].range, 1500);
  EXPECT_EQ(babel[0].type, 0);
}

}  // namespace
