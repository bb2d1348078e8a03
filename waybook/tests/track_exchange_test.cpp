// Tracks through the exchange formats: GPX tracks read and written, PLT
// files read, and the export of a device track file to PLT and GPX files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "markup/Markup.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/converters.h"
#include "waybook/coordinates.h"
#include "waybook/fixed_text.h"
#include "waybook/gpx_document.h"
#include "waybook/gpx_tracks.h"
#include "waybook/plt_track.h"
#include "waybook/track_file.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using namespace waybook;

constexpr std::time_t kClock = 1700000000;  // 2023-11-14 22:13:20 UTC

struct FixedClock {
  FixedClock() { plat::SetClock(kClock); }
  ~FixedClock() { plat::SetClock(std::nullopt); }
};

TrackPoint Point(double lat, double lon, int32_t altitude = 0, int32_t time = 0, uint8_t speed = 0) {
  TrackPoint p;
  p.y = MercatorY(lat);
  p.x = MercatorX(lon);
  p.altitude = altitude;
  p.time = time;
  p.speed = speed;
  return p;
}

TEST(GpxTracks, ReadsSegmentsExtensionsAndPoints) {
  TempDir dir;
  WriteAll(dir / "t.gpx",
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\"><wpt lat=\"1\" lon=\"1\"/>"
           "<trk><name>Z\xc3\xbcrich \xe6\x9d\xb1\xe4\xba\xac and a long tail</name>"
           "<extensions><IsTrackCurrent>1</IsTrackCurrent><IsTrackEnabled>0</IsTrackEnabled>"
           "<TrackColor>5</TrackColor><auto-name>2</auto-name><other>9</other></extensions>"
           "<trkseg><trkpt lat=\"45\" lon=\"90\"><ele>12.7</ele><time>2020-01-01T00:00:00Z</time>"
           "<speed>300</speed></trkpt><trkpt lon=\"90\" lat=\"45\"/><trkpt lat=\"0\" lon=\"0\"/></trkseg>"
           "<trkseg/>"
           "<trkseg><trkpt lat=\"1\" lon=\"2\"><ele>-4</ele></trkpt><trkpt lat=\"1\" lon=\"2\"/></trkseg>"
           "</trk><trk><extensions><TrackColor>12</TrackColor><TrackColor></TrackColor></extensions></trk>"
           "</gpx>");
  TrackList t = ReadGpxTracks(dir / "t.gpx");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].trackCount, 2);
  EXPECT_EQ(FixedText(t[0].name), u"Z\u00fcrich \u6771\u4eac and a long");  // 20 code units
  EXPECT_EQ(t[0].current, 1);
  EXPECT_EQ(t[0].enabled, 0);
  EXPECT_EQ(t[0].colour, 5);
  EXPECT_EQ(t[0].autoName, 2);
  // 3 points, a break, a break for the empty segment, 2 points, a break.
  ASSERT_EQ(t[0].pointCount, 8);
  std::vector<bool> breaks;
  for (const TrackPoint& p : t[0].points) breaks.push_back(IsSegmentBreak(p));
  EXPECT_EQ(breaks, (std::vector<bool>{false, false, false, true, true, false, false, true}));
  const TrackPoint& a = t[0].points[0];
  EXPECT_EQ(a.y, 5621742);
  EXPECT_EQ(a.x, 10019148);
  EXPECT_EQ(a.altitude, 12);
  EXPECT_EQ(a.speed, 300 % 256);
  EXPECT_EQ(a.time, 0);  // point times are not taken from GPX
  EXPECT_EQ(t[0].points[1].y, 5621742);  // attributes in the other order
  EXPECT_EQ(t[0].points[5].altitude, -4);
  EXPECT_EQ(t[1].colour, 1);  // "12" gives its first digit; the empty one is skipped
  EXPECT_EQ(t[1].pointCount, 0);

  EXPECT_TRUE(ReadGpxTracks(dir / "missing.gpx").empty());
  WriteAll(dir / "empty.gpx", "");
  EXPECT_TRUE(ReadGpxTracks(dir / "empty.gpx").empty());
}

TEST(GpxTracks, WritesOneTrackIntoTheGpxFrame) {
  FixedClock clock;
  TrackRecord t;
  SetFixedText(t.name, u"A & B");
  t.autoName = 4;
  t.current = 1;
  t.enabled = 1;
  t.colour = 6;
  t.points = {SegmentBreak(), Point(45, 90, 7, 0, 3), Point(-45, -90, -2, 1600000000, 0),
              SegmentBreak(), SegmentBreak(), Point(0, 0)};
  const std::string expected =
      "<gpx version=\"1.0\" creator=\"XML Convert - http://www.stelmar.org\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
      "xmlns=\"http://www.topografix.com/GPX/1/0\" "
      "xsi:schemaLocation=\"http://www.topografix.com/GPX/1/0 "
      "http://www.topografix.com/GPX/1/0/gpx.xsd\">\r\n"
      "<time>2023-11-14T22:13:20Z</time>\r\n"
      "<trk>\r\n<name>A &amp; B</name>\r\n<extensions>\r\n<auto-name>4</auto-name>\r\n"
      "<IsTrackCurrent>1</IsTrackCurrent>\r\n<IsTrackEnabled>1</IsTrackEnabled>\r\n"
      "<TrackColor>6</TrackColor>\r\n</extensions>\r\n<trkseg/>\r\n"
      "<trkseg>\r\n<trkpt lat=\"44.999998257\" lon=\"89.999999722\">\r\n<ele>7</ele>\r\n"
      "<speed>3</speed>\r\n</trkpt>\r\n"
      "<trkpt lat=\"-44.999998257\" lon=\"-89.999999722\">\r\n<ele>-2</ele>\r\n"
      "<time>2020-09-13T12:26:40Z</time>\r\n<speed>0</speed>\r\n</trkpt>\r\n</trkseg>\r\n"
      "<trkseg>\r\n<trkpt lat=\"0.000000000\" lon=\"0.000000000\">\r\n<ele>0</ele>\r\n"
      "<speed>0</speed>\r\n</trkpt>\r\n</trkseg>\r\n</trk>\r\n</gpx>\r\n";
  EXPECT_EQ(GpxTracksDocument({t}), expected);
}

TEST(PltTrack, ReadsTheCountedPointLines) {
  TempDir dir;
  const std::string header =
      "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\n"
      "Reserved 3\r\n0,2,255,1\r\n";
  struct Case {
    const char* what;
    std::string body;
    std::vector<int32_t> altitudes;  // one per point; kSegmentBreak marks a break
  } cases[] = {
      // The end of the file ends the last segment: a break, as every GPX
      // segment ends with one.
      {"no point line", "0\r\n", {}},
      {"count 3 of 5 lines",
       "3\r\n45,90,0,-777,,d,t\r\n45,90,0,1000,,d,t\r\n45,90,0,10\r\n45,90,0,10\r\n45,90,0,10\r\n",
       {0, 304, 3, kSegmentBreak}},
      {"blank lines are not counted", "\n\n2\n\n 45.0, 90.0,0, -777.0,, x, y\n\n0,0,1,5\n",
       {0, kSegmentBreak}},
      {"third-party line", "1\r\n  55.229164,-118.522850,0, 2284.0,42135.6794792, 11-May-15, 4:18:27 PM\r\n",
       {696, kSegmentBreak}},
      // Lines are cut after 400 characters: an altitude that starts at the
      // 401st is not read, and the rest of the line is no line of its own.
      {"a line cut after 400 characters",
       "2\n45,90,0," + std::string(392, ' ') + "1000\n45,90,0," + std::string(390, ' ') + "1000\n",
       {0, 3, kSegmentBreak}},
      {"count above the lines", "9\n1,1,0,0\n", {0, kSegmentBreak}},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "Hike.plt", header + c.body);
    TrackList t = ReadPltTrack(dir / "Hike.plt");
    ASSERT_EQ(t.size(), 1u) << c.what;
    EXPECT_EQ(FixedText(t[0].name), u"Hike");
    EXPECT_EQ(t[0].trackCount, 1);
    EXPECT_EQ(t[0].enabled, 1);
    ASSERT_EQ(t[0].pointCount, static_cast<int32_t>(c.altitudes.size())) << c.what;
    for (size_t i = 0; i < c.altitudes.size(); ++i) {
      const TrackPoint& p = t[0].points[i];
      if (c.altitudes[i] == kSegmentBreak) {
        EXPECT_TRUE(p.y == kSegmentBreak && p.x == kSegmentBreak) << c.what;
      } else {
        EXPECT_EQ(p.altitude, c.altitudes[i]) << c.what << " " << i;
      }
    }
  }
  TrackList t = ReadPltTrack(dir / "Hike.plt");
  EXPECT_EQ(t[0].points[0].y, MercatorY(1));
  EXPECT_TRUE(ReadPltTrack(dir / "missing.plt").empty());
}

// A track as text: each point's latitude to four decimals, "|" for a break.
std::vector<std::string> Shape(const TrackRecord& t) {
  std::vector<std::string> out;
  for (const TrackPoint& p : t.points)
    out.push_back(IsSegmentBreak(p) ? "|" : FormatFixed(LatitudeOf(p.y), 4));
  return out;
}

TEST(PltTrack, FilesOfOtherProgramsAndOfTheOwnExportReadWhole) {
  TempDir dir;
  // The header of this system's older export, told by its fifth line, and
  // of its export now.
  const std::string older =
      "OziExplorer Track Point File Version 2.1\nWGS 84\nAltitude is in Feet\nReserved 3\n0,2,255,1\n";
  const std::string now =
      "OziExplorer Track Point File Version 2.1\nWGS 84\nAltitude is in Feet\nReserved 3\n0,2,255,1,0,0,2,8421376\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> shape;
  } cases[] = {
      // A public trajectory data set: the count line 0, no segment flag.
      {"count 0, data-set lines",
       "Trajectory\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"
       "0,2,255,My Track,0,0,2,8421376\r\n0\r\n"
       "39.984702,116.318417,0,492,39744.1201851852,2008-10-23,02:53:04\r\n"
       "39.984683,116.31845,0,492,39744.1202546296,2008-10-23,02:53:10\r\n"
       "39.984686,116.318417,0,492,39744.1203125,2008-10-23,02:53:15\r\n",
       {"39.9847", "39.9847", "39.9847", "|"}},
      // A converter's output: the count 0, the first point of every
      // segment flagged 1 with its own position.
      {"count 0, segments flagged on their first point",
       "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\n"
       "Reserved 3\r\n0,2,255,Track,0,0,2,8421376\r\n0\r\n"
       "  51.100000,  -1.000000,1, 100.0,40000.5000000, 06-Jul-09, 12:00:00 PM\r\n"
       "  51.200000,  -1.000000,0, 100.0,40000.5000000, 06-Jul-09, 12:00:10 PM\r\n"
       "  51.300000,  -1.000000,1, 100.0,40000.5000000, 06-Jul-09, 12:05:00 PM\r\n"
       "  51.400000,  -1.000000,0, 100.0,40000.5000000, 06-Jul-09, 12:05:10 PM\r\n"
       "  51.500000,  -1.000000,1, 100.0,40000.5000000, 06-Jul-09, 12:09:00 PM\r\n",
       {"51.1000", "51.2000", "|", "51.3000", "51.4000", "|", "51.5000", "|"}},
      {"counted, segments flagged on their first point",
       "OziExplorer Track Point File Version 2.1\nwgs84\nAltitude is in Feet\nReserved 3\n0,2,255,1,0,0,2,8421376\n3\n"
       "45.0,9.0,1,-777\n45.1,9.0,0,-777\n45.2,9.0,1,-777\n",
       {"45.0000", "45.1000", "|", "45.2000", "|"}},
      // This system's older export of A, break, B, break: the flagged line
      // carries B's position and B follows; the closing break is "0, 0,1".
      {"older own form",
       "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\n"
       "Reserved 3\r\n0,2,255,1\r\n4\r\n"
       "44.999995, 89.999995,0, 0,, 11/14/23, 22:13:20\r\n"
       "-44.999995, -89.999995,1, 0,, 11/14/23, 22:13:20\r\n"
       "-44.999995, -89.999995,0, 0,, 11/14/23, 22:13:20\r\n"
       "0, 0,1, 0,, 11/14/23, 22:13:20\r\n",
       {"45.0000", "|", "-45.0000", "|"}},
      {"older own form, count 3 of five lines", older + "3\n1,1,0,0\n2,2,1,0\n2,2,0,0\n3,3,0,0\n4,4,0,0\n",
       {"1.0000", "|", "2.0000", "|"}},
      // In the older form too, only a flagged line followed by the same
      // position (both coordinates) is a bare break: a segment start
      // followed by a point due east or west keeps its own point, and so
      // does a last flagged line at latitude 0 away from longitude 0.
      {"older form, a segment start followed by a point due east",
       older + "0\n1,1,0,0\n2,2,1,0\n2,3,0,0\n", {"1.0000", "|", "2.0000", "2.0000", "|"}},
      {"older form, a segment start followed by a point due north",
       older + "0\n1,1,0,0\n2,2,1,0\n3,2,0,0\n", {"1.0000", "|", "2.0000", "3.0000", "|"}},
      {"older form, the last line flagged at latitude 0 off longitude 0",
       older + "0\n1,1,0,0\n0,5,1,0\n", {"1.0000", "|", "0.0000", "|"}},
      {"older form, the last line flagged at longitude 0 off latitude 0",
       older + "0\n1,1,0,0\n5,0,1,0\n", {"1.0000", "|", "5.0000", "|"}},
      // The export now: a segment that starts with two points at one place
      // keeps both, and a last point at 0, 0 is a point.
      {"own form, a segment starting with a point twice",
       now + "4\n1,1,1,0\n1,1,0,0\n2,2,1,0\n2,2,0,0\n", {"1.0000", "1.0000", "|", "2.0000", "2.0000", "|"}},
      {"own form, the last point at 0, 0", now + "2\n1,1,1,0\n0,0,1,0\n", {"1.0000", "|", "0.0000", "|"}},
      {"a count that is no number reads every line", now + "-2\n1,1,0,0\n2,2,0,0\n",
       {"1.0000", "2.0000", "|"}},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "t.plt", c.text);
    TrackList t = ReadPltTrack(dir / "t.plt");
    ASSERT_EQ(t.size(), 1u) << c.what;
    EXPECT_EQ(Shape(t[0]), c.shape) << c.what;
    EXPECT_EQ(t[0].pointCount, static_cast<int32_t>(c.shape.size())) << c.what;
  }
  // The points keep their own longitude and altitude: 100 feet is 30 m.
  WriteAll(dir / "t.plt", cases[1].text);
  TrackList t = ReadPltTrack(dir / "t.plt");
  EXPECT_EQ(t[0].points[0].x, MercatorX(-1));
  EXPECT_EQ(t[0].points[0].altitude, 30);
}

// Segments of a track: the positions of each run of points between breaks
// (breaks that separate no points do not count).
std::vector<std::vector<std::pair<int32_t, int32_t>>> Segments(const TrackRecord& t) {
  std::vector<std::vector<std::pair<int32_t, int32_t>>> out;
  bool open = false;
  for (const TrackPoint& p : t.points) {
    if (IsSegmentBreak(p)) {
      open = false;
      continue;
    }
    if (!open) out.emplace_back();
    open = true;
    out.back().emplace_back(p.y, p.x);
  }
  return out;
}

// Tracks exported to PLT by this system and imported again: the same points,
// breaks where they were, each position to the metre.
TEST(PltTrack, OwnExportImportsAsTheSameTrack) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "in.gpx",
           "<gpx><trk><name>Two</name><trkseg><trkpt lat=\"48.8584\" lon=\"2.2945\"/>"
           "<trkpt lat=\"-33.8568\" lon=\"151.2153\"/></trkseg>"
           "<trkseg><trkpt lat=\"64.1466\" lon=\"-21.9426\"/><trkpt lat=\"64.2\" lon=\"-21.9\"/>"
           "</trkseg></trk>"
           "<trk><name>Lead</name><trkseg/><trkseg><trkpt lat=\"10\" lon=\"20\"/>"
           "<trkpt lat=\"10.5\" lon=\"20.5\"/></trkseg></trk>"
           "<trk><name>Zero</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg>"
           "<trkseg><trkpt lat=\"0\" lon=\"0\"/><trkpt lat=\"-1\" lon=\"-1\"/></trkseg></trk>"
           "<trk><name>Twice</name><trkseg><trkpt lat=\"5\" lon=\"5\"/></trkseg>"
           "<trkseg><trkpt lat=\"6\" lon=\"6\"/><trkpt lat=\"6\" lon=\"6\"/><trkpt lat=\"7\" lon=\"7\"/></trkseg>"
           "</trk></gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  ASSERT_EQ(ExportTrackFile(dir / "TRACKS.DAT", dir / "all.gpx", "NULL"), 1);
  const TrackList original = ReadTrackFile(dir / "TRACKS.DAT");
  ASSERT_EQ(original.size(), 4u);
  for (const TrackRecord& o : original) {
    const std::string name = plat::Utf16ToUtf8(FixedText(o.name));
    TrackList back = ReadPltTrack(dir / (name + ".plt"));
    ASSERT_EQ(back.size(), 1u) << name;
    // The same points in the same segments, each to the metre; only a
    // break that separates no points (Lead's empty first segment) is not
    // written.
    const auto a = Segments(o), b = Segments(back[0]);
    ASSERT_EQ(a.size(), b.size()) << name;
    for (size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(a[k].size(), b[k].size()) << name << " segment " << k;
      for (size_t i = 0; i < a[k].size(); ++i) {
        EXPECT_EQ(a[k][i].first, b[k][i].first) << name << " " << k << " " << i;
        EXPECT_EQ(a[k][i].second, b[k][i].second) << name << " " << k << " " << i;
      }
    }
    EXPECT_EQ(back[0].pointCount, o.pointCount - (name == "Lead" ? 1 : 0)) << name;
    EXPECT_TRUE(IsSegmentBreak(back[0].points.back())) << name;
  }
  // Altitudes go through whole feet: at most a metre lower.
  WriteAll(dir / "ele.gpx",
           "<gpx><trk><trkseg><trkpt lat=\"46\" lon=\"7\"><ele>35</ele></trkpt></trkseg>"
           "<trkseg><trkpt lat=\"46.1\" lon=\"7\"><ele>4478</ele></trkpt></trkseg></trk></gpx>");
  ASSERT_EQ(WriteTrackFileNew(dir / "ele.gpx", dir / "Alp.trk", "SYNCNEW"), 1);
  ASSERT_EQ(ExportTrackFile(dir / "Alp.trk", dir / "x.gpx", "NEW"), 1);
  TrackList alp = ReadPltTrack(dir / "Alp.plt");
  ASSERT_EQ(alp.size(), 1u);
  EXPECT_EQ(Shape(alp[0]), (std::vector<std::string>{"46.0000", "|", "46.1000", "|"}));
  EXPECT_EQ(alp[0].points[0].altitude, 34);
  EXPECT_EQ(alp[0].points[2].altitude, 4477);
}

TEST(PltTrack, TheFileNamesOwnExtensionDecidesTheReader) {
  TempDir dir;
  const std::string plt =
      "OziExplorer Track Point File Version 2.1\nWGS 84\nAltitude is in Feet\nReserved 3\n0,2,255,1\n1\n45,90,0,0\n";
  const std::string gpx = "<gpx><trk><name>G</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>";
  std::filesystem::create_directories(dir / "in.plt.d");
  const struct {
    const char* name;
    std::string text;
    std::u16string trackName;
  } cases[] = {
      {"x.PLT", plt, u"x"},                 // any letter case
      {"x.plt.gpx", gpx, u"G"},             // the extension is the last one
      {"in.plt.d/tracks.gpx", gpx, u"G"},   // a folder's name does not count
      {"in.plt.d/Hike.plt", plt, u"Hike"},
      {".plt", gpx, u"G"},                  // a name that is only the extension
  };
  for (const auto& c : cases) {
    WriteAll(dir / c.name, c.text);
    TrackList t = ReadTrackSource(dir / c.name);
    ASSERT_EQ(t.size(), 1u) << c.name;
    EXPECT_EQ(FixedText(t[0].name), c.trackName) << c.name;
    EXPECT_EQ(t[0].pointCount, 2) << c.name;  // one point and the break that ends it
  }
  testutil::ScopedCwd cwd(dir.path());
  TrackList atStart = ReadTrackSource(".plt");
  ASSERT_EQ(atStart.size(), 1u);
  EXPECT_EQ(FixedText(atStart[0].name), u"G");
}

// A PLT source that holds no track (an empty file, a text file named
// ".plt", a folder, a FIFO, a header cut short, a point whose position does
// not read, a datum other than WGS 84) is refused as a GPX file without a
// track is: the import answers 0 and the track file stays as it was.
TEST(PltTrack, ASourceWithoutATrackLeavesTheTrackFileAlone) {
  TempDir dir;
  WriteAll(dir / "three.gpx",
           "<gpx><trk><name>A</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>B</name><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>"
           "<trk><name>C</name><trkseg><trkpt lat=\"3\" lon=\"3\"/></trkseg></trk></gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "three.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  const std::string tracks = ReadAll(dir / "TRACKS.DAT");
  const std::string header = "OziExplorer Track Point File Version 2.1\r\n";
  std::filesystem::create_directory(dir / "folder.plt");
  ASSERT_EQ(::mkfifo((dir / "fifo.plt").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string text;  // written first unless empty
  } cases[] = {
      {"empty.plt", ""},
      {"notes.plt", "Shopping\nmilk\nbread\neggs\nbutter\ncheese\napples\n"},
      {"folder.plt", ""},
      {"fifo.plt", ""},
      {"cut.plt", header + "WGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n"},
      {"unreadable.plt", header + "WGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,1\r\n0\r\n"
                                  "45.1,9.1,0,0\r\n45.2,,0,0\r\n"},
      {"ed50.plt", header + "European 1950\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,1\r\n0\r\n45.1,9.1,0,0\r\n"},
      {"pulkovo.plt", header + "Pulkovo 1942 (1)\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,1\r\n0\r\n45.1,9.1,0,0\r\n"},
  };
  for (const auto& c : cases) {
    if (!c.text.empty() || std::string(c.name) == "empty.plt") WriteAll(dir / c.name, c.text);
    EXPECT_TRUE(ReadPltTrack(dir / c.name).empty()) << c.name;
    for (const char* mode : {"NULL", "APPEND", "SYNCNEW"}) {
      if (std::string(mode) == "SYNCNEW")
        EXPECT_EQ(WriteTrackFileNew(dir / c.name, dir / "TRACKS.DAT", mode), 0) << c.name;
      else
        EXPECT_EQ(WriteTrackFile(dir / c.name, dir / "TRACKS.DAT", mode), 0) << c.name << " " << mode;
      EXPECT_EQ(ReadAll(dir / "TRACKS.DAT"), tracks) << c.name << " " << mode;
    }
  }
  // The same file on WGS 84 is a track.
  WriteAll(dir / "wgs.plt", header + "WGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,1\r\n0\r\n45.1,9.1,0,0\r\n");
  EXPECT_EQ(WriteTrackFile(dir / "wgs.plt", dir / "TRACKS.DAT", "APPEND"), 1);
  EXPECT_EQ(ReadTrackFile(dir / "TRACKS.DAT").size(), 4u);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(TrackExport, WritesAPltFileAndTheGpxDocumentForEveryTrack) {
  FixedClock clock;
  TempDir dir;
  // A device file with two tracks, written through the older writer.
  WriteAll(dir / "in.gpx",
           "<gpx><trk><name>Walk</name><trkseg><trkpt lat=\"45\" lon=\"90\"><ele>100</ele></trkpt>"
           "</trkseg><trkseg><trkpt lat=\"-45\" lon=\"-90\"/></trkseg></trk>"
           "<trk><name>Run</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "tracks.dat", "NULL"), 1);
  ASSERT_EQ(ExportTrackFile(dir / "tracks.dat", dir / "all.gpx", "NULL"), 1);

  // Walk: A, break, B, break. Each segment's first point flagged 1 on its
  // own line, no line for a break: A (flag 1), B (flag 1). A version-4 file
  // keeps positions only: the altitudes read back as 0.
  EXPECT_EQ(Lines(ReadAll(dir / "Walk.plt")),
            (std::vector<std::string>{
                "OziExplorer Track Point File Version 2.1", "WGS 84", "Altitude is in Feet",
                "Reserved 3", "0,2,255,1,0,0,2,8421376", "2",
                "44.999998, 90.000000,1, 0,, 11/14/23, 22:13:20",
                "-44.999998, -90.000000,1, 0,, 11/14/23, 22:13:20"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "Run.plt"));

  // The GPX document parsed back: both tracks, their points by segment.
  CMarkup doc;
  ASSERT_TRUE(doc.SetDocText(plat::Utf8ToUtf16(ReadAll(dir / "all.gpx"))));
  ASSERT_TRUE(doc.FindChild(u"time"));
  EXPECT_EQ(doc.GetChildText(), u"2023-11-14T22:13:20Z");
  std::vector<std::u16string> seen;
  while (doc.FindChild(u"trk")) {
    doc.EnterElem();
    while (doc.FindChild()) {
      if (doc.GetChildName() == u"name") seen.push_back(u"name " + doc.GetChildText());
      if (doc.GetChildName() != u"trkseg") continue;
      doc.EnterElem();
      std::u16string seg = u"seg";
      while (doc.FindChild(u"trkpt")) {
        doc.EnterElem();
        seg += u" " + doc.GetElemAttrib(u"lat");
        doc.LeaveElem();
      }
      seen.push_back(seg);
      doc.LeaveElem();
    }
    doc.LeaveElem();
  }
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"name Walk", u"seg 44.999998257",
                                               u"seg -44.999998257", u"name Run",
                                               u"seg 0.999999777"}));
}

// The export reads and writes a track a piece at a time: a track longer
// than a piece, whose segments end at the last point of a piece and at the
// first of the next, and whose last segment runs on from one piece into the
// next, gives the same PLT and GPX text as the track written at once.
TEST(TrackExport, ATrackLongerThanAPieceExportsAsTheWholeTrackWould) {
  FixedClock clock;
  TempDir dir;
  const int piece = static_cast<int>(TrackFileReader::kPiecePoints);
  std::string gpx = "<gpx><trk><name>Long</name>";
  auto segment = [&gpx](int points, int from) {
    gpx += "<trkseg>";
    for (int i = from; i < from + points; ++i)
      gpx += "<trkpt lat=\"" + std::to_string(i % 80) + "." + std::to_string(i % 997) + "\" lon=\"" +
             std::to_string(i % 170) + "\"><ele>" + std::to_string(i % 3000) + "</ele><speed>" +
             std::to_string(i % 200) + "</speed></trkpt>";
    gpx += "</trkseg>";
  };
  segment(piece - 1, 0);       // its end: the last entry of the first piece
  segment(0, 0);               // an empty segment: the first entry of the second
  segment(piece - 2, piece);   // its end: the last entry of the second piece
  segment(piece + 10, 3 * piece);  // from the third piece into the fourth
  WriteAll(dir / "in.gpx", gpx + "</trk></gpx>");
  ASSERT_EQ(WriteTrackFileNew(dir / "in.gpx", dir / "Long.trk", "SYNCNEW"), 1);
  const TrackList tracks = ReadTrackFileNew(dir / "Long.trk");
  ASSERT_EQ(tracks.size(), 1u);
  ASSERT_EQ(tracks[0].points.size(), size_t(3 * piece + 11));
  EXPECT_TRUE(IsSegmentBreak(tracks[0].points[piece - 1]));
  EXPECT_TRUE(IsSegmentBreak(tracks[0].points[piece]));
  EXPECT_TRUE(IsSegmentBreak(tracks[0].points[2 * piece - 1]));

  ASSERT_EQ(ExportTrackFile(dir / "Long.trk", dir / "ignored.gpx", "NEW"), 1);
  EXPECT_TRUE(ReadAll(dir / "Long.gpx") == GpxTracksDocument(tracks)) << "the GPX differs";
  EXPECT_TRUE(ReadAll(dir / "Long.plt") == plat::TextModeBytes(PltText(tracks[0], "11/14/23", "22:13:20")))
      << "the PLT file differs";
}

TEST(TrackExport, SelectorChoosesTheTracksAndWhereTheGpxGoes) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "in.gpx",
           "<gpx><trk><name>Walk</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>Run</name><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk></gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "tracks.dat", "NULL"), 1);
  std::filesystem::create_directory(dir / "out");

  ASSERT_EQ(ExportTrackFile(dir / "tracks.dat", dir / "out/one.gpx", "Run"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "out/Run.plt"));
  EXPECT_FALSE(std::filesystem::exists(dir / "out/Walk.plt"));
  EXPECT_NE(ReadAll(dir / "out/one.gpx").find("<name>Run</name>"), std::string::npos);
  EXPECT_EQ(ReadAll(dir / "out/one.gpx").find("<name>Walk</name>"), std::string::npos);

  // A selector that names no track writes nothing.
  EXPECT_EQ(ExportTrackFile(dir / "tracks.dat", dir / "out/none.gpx", "Swim"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/none.gpx"));

  // "NEW": the NEW-variant file's track, its GPX beside its PLT file.
  ASSERT_EQ(WriteTrackFileNew(dir / "in.gpx", dir / "T.trk", "SYNCNEW"), 1);
  ASSERT_EQ(ExportTrackFile(dir / "T.trk", dir / "out/ignored.gpx", "NEW"), 1);
  EXPECT_TRUE(std::filesystem::exists(dir / "out/T.plt"));
  EXPECT_NE(ReadAll(dir / "out/T.gpx").find("<name>T</name>"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/ignored.gpx"));

  // Read with the wrong reader, or a folder that does not exist: 0, no GPX.
  EXPECT_EQ(ExportTrackFile(dir / "T.trk", dir / "out/x.gpx", "NULL"), 0);
  EXPECT_EQ(ExportTrackFile(dir / "tracks.dat", dir / "no/such/x.gpx", "NULL"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
  EXPECT_EQ(ExportTrackFile(dir / "missing.dat", dir / "out/x.gpx", "NULL"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "out/x.gpx"));
}

TEST(TrackExport, TracksOfOneNameGetFilesOfTheirOwn) {
  FixedClock clock;
  TempDir dir;
  // Unnamed tracks are all "NoName_Trk" in the track file; one track is
  // named as a later file would be.
  WriteAll(dir / "in.gpx",
           "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>NoName_Trk_2</name><trkseg><trkpt lat=\"2\" lon=\"1\"/></trkseg></trk>"
           "<trk><name></name><trkseg><trkpt lat=\"3\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>NoName_Trk</name><trkseg><trkpt lat=\"4\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>Walk</name><trkseg><trkpt lat=\"5\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>WALK</name><trkseg><trkpt lat=\"6\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>Run</name><trkseg><trkpt lat=\"7\" lon=\"1\"/></trkseg></trk></gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  // The GPX document is named as the track Run's file would be.
  ASSERT_EQ(ExportTrackFile(dir / "TRACKS.DAT", dir / "Run.plt", "NULL"), 1);
  const std::pair<const char*, const char*> files[] = {
      {"NoName_Trk.plt", "1.0000"}, {"NoName_Trk_2.plt", "2.0000"}, {"NoName_Trk_3.plt", "3.0000"},
      {"NoName_Trk_4.plt", "4.0000"}, {"Walk.plt", "5.0000"}, {"WALK_2.plt", "6.0000"},
      {"Run_2.plt", "7.0000"}};
  for (const auto& [file, latitude] : files) {
    TrackList t = ReadPltTrack(dir / file);
    ASSERT_EQ(t.size(), 1u) << file;
    EXPECT_EQ(Shape(t[0]), (std::vector<std::string>{latitude, "|"})) << file;
  }
  EXPECT_EQ(testutil::Tree(dir.path()).size(), 3u + std::size(files));  // in.gpx, TRACKS.DAT, Run.plt
  const std::string gpx = ReadAll(dir / "Run.plt");
  EXPECT_EQ(gpx.substr(0, 4), "<gpx");
  EXPECT_NE(gpx.find("<name>Run</name>"), std::string::npos);
  EXPECT_NE(gpx.find("<name>NoName_Trk</name>"), std::string::npos);

  // A file from an earlier export is replaced as before.
  ASSERT_EQ(ExportTrackFile(dir / "TRACKS.DAT", dir / "all.gpx", "Walk"), 1);
  EXPECT_EQ(Shape(ReadPltTrack(dir / "Walk.plt")[0]), (std::vector<std::string>{"5.0000", "|"}));
  EXPECT_EQ(testutil::Tree(dir.path()).size(), 4u + std::size(files));
}

// An export holds few files open whatever the number of its tracks: the host
// runs under a limit of 64 open files and exports 600 tracks, half of them
// of one name (so the names are looked up as often as there are tracks):
// every file is written, the numbered names in order.
TEST(TrackExport, AnExportOfMoreTracksThanFilesTheProcessMayOpenWritesThemAll) {
  TempDir dir;
  std::string tracks;
  for (int i = 0; i < 600; ++i)
    tracks += "<trk><name>" + (i % 2 ? "T" + std::to_string(i) : std::string("Lap")) + "</name><trkseg><trkpt lat=\"" +
              std::to_string(i / 10.0) + "\" lon=\"1\"/></trkseg></trk>";
  WriteAll(dir / "in.gpx", "<gpx>" + tracks + "</gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));

  std::vector<std::string> args = {XPCOMHOST_PROGRAM, WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1", "ExportTrack",
                                   dir / "TRACKS.DAT", dir / "out/all.gpx", "NULL"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string answer = dir / "answer.txt";
  const pid_t host = ::fork();
  if (host == 0) {
    const int out = ::open(answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const rlimit files{64, 64};
    if (out < 0 || ::dup2(out, 1) < 0 || ::close(out) != 0 || ::setrlimit(RLIMIT_NOFILE, &files) != 0) ::_exit(120);
    ::execv(argv[0], argv.data());
    ::_exit(121);
  }
  ASSERT_GT(host, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(host, &status, 0), host);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadAll(answer), "1\n");
  EXPECT_EQ(testutil::Tree(dir / "out").size(), 601u);
  for (int i = 0; i < 600; ++i) {
    const std::string file = i % 2  ? "T" + std::to_string(i) + ".plt"
                             : i == 0 ? "Lap.plt"
                                      : "Lap_" + std::to_string(i / 2 + 1) + ".plt";
    TrackList t = ReadPltTrack(dir / ("out/" + file));
    ASSERT_EQ(t.size(), 1u) << file;
    EXPECT_EQ(t[0].points[0].y, MercatorY(i / 10.0)) << file;
  }
  EXPECT_EQ(ReadGpxTracks(dir / "out/all.gpx").size(), 600u);
}

// File names are UTF-8 both ways: a track is named after a PLT file's UTF-8
// name, exported under its own name in UTF-8, and found by a UTF-8
// selector. Only characters a file name on the card cannot hold are
// replaced.
TEST(TrackExport, FileNamesAreUtf8BothWays) {
  FixedClock clock;
  TempDir dir;
  const std::string header =
      "OziExplorer Track Point File Version 2.1\r\nWGS 84\r\nAltitude is in Feet\r\nReserved 3\r\n0,2,255,1\r\n0\r\n";
  WriteAll(dir / "V\xc3\xa9zelay.plt", header + "47.46,3.75,0,0\r\n");
  TrackList v = ReadPltTrack(dir / "V\xc3\xa9zelay.plt");
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(FixedText(v[0].name), u"V\u00e9zelay");
  WriteAll(dir / "in.gpx",
           "<gpx><trk><name>Caf\xc3\xa9</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0</name><trkseg><trkpt lat=\"2\" lon=\"1\"/></trkseg></trk>"
           "<trk><name>a/b:c \xf0\x9f\x8f\x94</name><trkseg><trkpt lat=\"3\" lon=\"1\"/></trkseg></trk></gpx>");
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  ASSERT_EQ(WriteTrackFile(dir / "V\xc3\xa9zelay.plt", dir / "TRACKS.DAT", "APPEND"), 1);
  std::filesystem::create_directory(dir / "out");
  ASSERT_EQ(ExportTrackFile(dir / "TRACKS.DAT", dir / "out/all.gpx", "NULL"), 1);
  EXPECT_EQ(testutil::Tree(dir / "out"),
            (std::vector<std::string>{"Caf\xc3\xa9.plt", "V\xc3\xa9zelay.plt", "a_b_c \xf0\x9f\x8f\x94.plt", "all.gpx",
                                      "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0.plt"}));
  // A UTF-8 selector finds its track.
  std::filesystem::create_directory(dir / "one");
  ASSERT_EQ(ExportTrackFile(dir / "TRACKS.DAT", dir / "one/x.gpx", "Caf\xc3\xa9"), 1);
  EXPECT_EQ(testutil::Tree(dir / "one"), (std::vector<std::string>{"Caf\xc3\xa9.plt", "x.gpx"}));
  EXPECT_EQ(ExportTrackFile(dir / "TRACKS.DAT", dir / "one/y.gpx", "Caf\xe9"), 0);
}

TEST(TrackExport, PltLinesForBreaksAndNamesThatCannotBeFileNames) {
  TrackRecord t;
  SetFixedText(t.name, u"a/b\\..:c");
  t.points = {SegmentBreak(), SegmentBreak(), Point(1, 2, 30), SegmentBreak(), SegmentBreak()};
  EXPECT_EQ(TrackFileName(t), "a_b_.._c");
  TrackRecord high;
  high.points = {Point(0, 0, 2000000000), Point(0, 0, -2000000000)};
  const std::string highText = PltText(high, "d", "t");
  EXPECT_NE(highText.find(",1, 2147483647,, d, t\n"), std::string::npos);
  EXPECT_NE(highText.find(",0, -2147483648,, d, t\n"), std::string::npos);
  // Breaks that separate no points write nothing: one point line, flagged
  // as the start of its segment.
  EXPECT_EQ(PltText(t, "01/02/03", "04:05:06"),
            "OziExplorer Track Point File Version 2.1\nWGS 84\nAltitude is in Feet\nReserved 3\n"
            "0,2,255,1,0,0,2,8421376\n1\n"
            "1.000000, 1.999998,1, 98,, 01/02/03, 04:05:06\n");
  // Segments: every first point flagged 1, the others 0.
  t.points = {Point(1, 2), Point(3, 4), SegmentBreak(), Point(5, 6), SegmentBreak(), SegmentBreak(), Point(7, 8)};
  const std::string text = PltText(t, "d", "t");
  EXPECT_EQ(text.substr(text.find("8421376\n") + 8),
            "4\n"
            "1.000000, 1.999998,1, 0,, d, t\n"
            "3.000002, 4.000000,0, 0,, d, t\n"
            "5.000003, 6.000002,1, 0,, d, t\n"
            "6.999996, 7.999996,1, 0,, d, t\n");
}

TEST(TrackExport, RoundTripThroughTheDeviceFileKeepsPositionsAndSegments) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "in.gpx",
           "<gpx><trk><name>x</name><trkseg><trkpt lat=\"48.8584\" lon=\"2.2945\"><ele>35</ele>"
           "</trkpt><trkpt lat=\"-33.8568\" lon=\"151.2153\"/></trkseg>"
           "<trkseg><trkpt lat=\"64.1466\" lon=\"-21.9426\"/></trkseg></trk></gpx>");
  ASSERT_EQ(WriteTrackFileNew(dir / "in.gpx", dir / "Trip.trk", "SYNCNEW"), 1);
  ASSERT_EQ(ExportTrackFile(dir / "Trip.trk", dir / "x.gpx", "NEW"), 1);
  TrackList back = ReadGpxTracks(dir / "Trip.gpx");
  ASSERT_EQ(back.size(), 1u);
  TrackList original = ReadGpxTracks(dir / "in.gpx");
  ASSERT_EQ(back[0].pointCount, original[0].pointCount);
  for (size_t i = 0; i < back[0].points.size(); ++i) {
    const TrackPoint& a = original[0].points[i];
    const TrackPoint& b = back[0].points[i];
    EXPECT_EQ(IsSegmentBreak(a), IsSegmentBreak(b)) << i;
    EXPECT_EQ(a.y, b.y) << i;
    EXPECT_EQ(a.x, b.x) << i;
    EXPECT_EQ(a.altitude, b.altitude) << i;
  }
  // The PLT file of the export reads back as the same track as well.
  TrackList plt = ReadPltTrack(dir / "Trip.plt");
  ASSERT_EQ(plt.size(), 1u);
  ASSERT_EQ(plt[0].pointCount, 5);  // A, B, a break, C, the break that ends the track
  EXPECT_EQ(plt[0].points[1].y, original[0].points[1].y);
  EXPECT_TRUE(IsSegmentBreak(plt[0].points[2]));
  EXPECT_EQ(plt[0].points[3].x, original[0].points[3].x);
  EXPECT_TRUE(IsSegmentBreak(plt[0].points[4]));
}

// The host stand-in loads the component and calls ImportTrack, then
// ExportTrack, as the main application does; the child takes its clock from
// the environment.
TEST(TrackHost, ImportsAndExportsATrackThroughTheComponent) {
  TempDir dir;
  WriteAll(dir / "in.gpx",
           "<gpx><trk><name>x</name><trkseg><trkpt lat=\"45\" lon=\"90\"><ele>5</ele></trkpt>"
           "</trkseg></trk></gpx>");
  ::setenv("NAVIMBRA_CLOCK", "1700000000", 1);
  auto call = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1"});
    plat::ProcessResult r = plat::RunAndWait(XPCOMHOST_PROGRAM, args, {"", dir / "out.txt"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.exitCode, 0);
    return ReadAll(dir / "out.txt");
  };
  EXPECT_EQ(call({"ImportTrack", dir / "in.gpx", dir / "Day.trk", "SYNCNEW"}), "1\n");
  EXPECT_EQ(call({"ExportTrack", dir / "Day.trk", dir / "ignored.gpx", "NEW"}), "1\n");
  ::unsetenv("NAVIMBRA_CLOCK");

  const std::string trk = ReadAll(dir / "Day.trk");
  ASSERT_EQ(trk.size(), 64u + 19 * 2);
  EXPECT_EQ(trk.substr(0, 4), "SLTR");
  EXPECT_EQ(trk.substr(51, 4), std::string("\x00\xf1\x53\x65", 4));  // 1700000000, LSB first
  EXPECT_EQ(Lines(ReadAll(dir / "Day.plt")).back(), "44.999998, 90.000000,1, 16,, 11/14/23, 22:13:20");
  const std::string gpx = ReadAll(dir / "Day.gpx");
  EXPECT_NE(gpx.find("<time>2023-11-14T22:13:20Z</time>"), std::string::npos);
  EXPECT_NE(gpx.find("<trkpt lat=\"44.999998257\" lon=\"89.999999722\">\r\n<ele>5</ele>"),
            std::string::npos);
}

// A track file written by the test byte by byte, little-endian.
struct FileBytes {
  std::string s;
  FileBytes& raw(const std::string& t) {
    s += t;
    return *this;
  }
  FileBytes& u8(int v) {
    s += static_cast<char>(v);
    return *this;
  }
  FileBytes& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<int>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  FileBytes& name(const std::string& ascii) {
    for (size_t i = 0; i < 20; ++i) u8(i < ascii.size() ? ascii[i] : 0).u8(0);
    return *this;
  }
};

// Times after 2038 through the host with the clock set: the 32-bit time
// fields of the track files are written and read without a sign, so they
// serve to 2106-02-07 06:28:15. A dated track recorded in 2038 or 2100
// lists its day, a slotted file's new track carries the clock, and the
// export keeps every point time. A clock past 2106, which no such field
// holds, is refused where a time is stored (the call answers 0 and leaves
// the file), never wrapped round; a version-4 file, which stores none, and
// an export still take it.
TEST(TrackHost, TimesAfter2038AreKeptAndAClockPast2106IsRefused) {
  using waybooktest::HostAnswer;
  using waybooktest::ScopedEnvironment;
  TempDir dir;
  const std::string out = dir / "out.txt";
  WriteAll(dir / "walk.gpx", waybooktest::kWalkGpx);
  // A slotted file (version 5) of one track in slots of 3 points.
  FileBytes slots;
  slots.raw(std::string("\x01\x02\x03\x04\x05\x06\x07\x05\x01", 9)).u32(0).u32(1).u32(1).u32(3);
  slots.name("Old").u32(1200000000).u8(1).u32(0).u32(1).u32(0).u32(5621742).u32(1001875).u32(0).u8(0).u8(0);
  slots.raw(std::string(28, '\0')).raw("\x07\x06\x05\x04\x03\x02\x01");
  const size_t newTrackTime = 25 + (57 + 3 * 14) + 40;
  {
    ScopedEnvironment clock({{"NAVIMBRA_CLOCK", "1204711445"}});  // 5 March 2008
    ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "V4.DAT", "NULL"}, out), "1\n");
    ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "DATED.DAT", "SYNCNEW"}, out), "1\n");
  }
  const std::string dated2008 = ReadAll(dir / "DATED.DAT");

  struct Case {
    uint32_t clock;  // past 2106 when 0
    const char* day;
  } cases[] = {
      {2158963200u, "1/6/2038"},  // 2038-06-01
      {4102444800u, "1/1/2100"},
      {4294967295u, "7/2/2106"},  // the last second a field holds
      {0, "5/3/2008"},            // 2106-02-07 06:28:16: refused, the file dated 2008 stays
  };
  for (const Case& c : cases) {
    const std::string clockText = c.clock ? std::to_string(c.clock) : "4294967296";
    ScopedEnvironment clock({{"NAVIMBRA_CLOCK", clockText}});
    const std::string answer = c.clock ? "1\n" : "0\n";
    WriteAll(dir / "DATED.DAT", dated2008);
    EXPECT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "DATED.DAT", "SYNCNEW"}, out), answer) << clockText;
    EXPECT_EQ(HostAnswer({"GetTrackListDated", dir / "DATED.DAT"}, out), std::string("DATED*0*") + c.day + "\n")
        << clockText;
    if (!c.clock) {
      EXPECT_EQ(ReadAll(dir / "DATED.DAT"), dated2008);
    }
    WriteAll(dir / "SLOTS.DAT", slots.s);
    EXPECT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "SLOTS.DAT", "ADD"}, out), answer) << clockText;
    if (c.clock) {
      EXPECT_EQ(ReadAll(dir / "SLOTS.DAT").substr(newTrackTime, 4), FileBytes().u32(c.clock).s) << clockText;
    } else {
      EXPECT_EQ(ReadAll(dir / "SLOTS.DAT"), slots.s);
    }
    EXPECT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "V4.DAT", "ADD"}, out), "1\n") << clockText;
    EXPECT_EQ(HostAnswer({"ExportTrack", dir / "V4.DAT", dir / "all.gpx", "NULL"}, out), "1\n") << clockText;
  }

  // Point times of 2038, 2100 and 2106 in a dated file and in a version-7
  // file, exported: each point keeps its time.
  const uint32_t times[] = {2158963200u, 4102444800u, 4294967295u};
  FileBytes dated;
  dated.raw("SLTR").u8(0).u8(1).u32(0).u8(20).name("T").u32(times[0]).raw("\x01\x01\x01\x01").u8(0);
  for (uint32_t t : times) dated.u32(5621742).u32(1001875).u32(100).u32(t).u8(3).u8(0).u8(0);
  dated.raw("ACKS");
  WriteAll(dir / "T.TRK", dated.s);
  FileBytes v7;
  v7.raw(std::string("\x01\x02\x03\x04\x05\x06\x07\x07\x01", 9)).u32(0).u32(1).u32(1).u32(3);
  v7.name("T").u32(times[0]).u8(1).u32(0).u32(3).u32(0);
  for (uint32_t t : times) v7.u32(5621742).u32(1001875).u32(100).u32(t).u8(3).u8(0);
  v7.raw("\x07\x06\x05\x04\x03\x02\x01");
  WriteAll(dir / "V7.DAT", v7.s);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out"));
  ASSERT_EQ(HostAnswer({"ExportTrack", dir / "T.TRK", dir / "out/ignored.gpx", "NEW"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ExportTrack", dir / "V7.DAT", dir / "out/v7.gpx", "NULL"}, out), "1\n");
  for (const char* gpx : {"out/T.gpx", "out/v7.gpx"}) {
    const std::string text = ReadAll(dir / gpx);
    for (const char* time : {"<time>2038-06-01T00:00:00Z</time>", "<time>2100-01-01T00:00:00Z</time>",
                             "<time>2106-02-07T06:28:15Z</time>"})
      EXPECT_NE(text.find(time), std::string::npos) << gpx << " lost " << time;
  }
}

}  // namespace
