// A stored position written out as degrees (a track's GPX and PLT files, a
// contacts file's GPX, a route's GPX) and read in again is the same stored
// position: through waybook's own readers, and through another program that
// keeps the digits. The readers truncate the metres toward zero, so a text
// that falls a hair short of the stored metre would come back one metre
// nearer zero, and again on every further trip.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/contacts_file.h"
#include "waybook/coordinates.h"
#include "waybook/fixed_text.h"
#include "waybook/routes.h"
#include "waybook/track_file.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using waybooktest::HostAnswer;
using waybooktest::ThroughGpsbabel;
using namespace waybook;

using Position = std::pair<int32_t, int32_t>;  // y, x

// 201 positions across the map (latitudes to about 85 degrees either way,
// every longitude), each a different distance into its metre.
std::vector<Position> Positions() {
  std::vector<Position> out;
  for (int32_t i = 0; i <= 200; ++i)
    out.emplace_back(-19000000 + i * 190000 + (i * 7919) % 1000, -20000000 + i * 200000 + (i * 104729) % 1000);
  return out;
}

TEST(PositionTexts, EveryStoredValueReadsBackFromItsText) {
  // Up to the latitude the readers take (+-89.99999 degrees), where a metre
  // of y is a few billionths of a degree, and over the whole range of x.
  const int64_t pole = MercatorY(89.99999);
  for (int places : {6, 9}) {
    for (int64_t y = -pole; y <= pole; y += 997) {
      const std::string text = LatitudeText(static_cast<int32_t>(y), places);
      double read = 0;
      ASSERT_TRUE(ParseDegrees(std::u16string(text.begin(), text.end()), &read)) << text;
      ASSERT_EQ(MercatorY(read), y) << text << " (" << places << " places)";
      ASSERT_GE(text.size() - text.find('.') - 1, static_cast<size_t>(places)) << text;
    }
    for (int64_t x = -2147483646; x <= 2147483647; x += 99991) {
      const std::string text = LongitudeText(static_cast<int32_t>(x), places);
      double read = 0;
      ASSERT_TRUE(ParseDegrees(std::u16string(text.begin(), text.end()), &read)) << text;
      ASSERT_EQ(MercatorX(read), x) << text << " (" << places << " places)";
    }
  }
  // The edges: zero, one metre either side, the ends of the range of x.
  for (int32_t v : {0, 1, -1, 2147483647, -2147483646}) {
    double read = 0;
    const std::string lon = LongitudeText(v, 6);
    ASSERT_TRUE(ParseDegrees(std::u16string(lon.begin(), lon.end()), &read));
    EXPECT_EQ(MercatorX(read), v) << lon;
    const std::string lat = LatitudeText(v, 6);
    ASSERT_TRUE(ParseDegrees(std::u16string(lat.begin(), lat.end()), &read));
    if (v >= -pole && v <= pole) {
      EXPECT_EQ(MercatorY(read), v) << lat;
    }
  }
}

// The tracks of an older-variant (version 4) file, by their bytes: one track
// of the positions, then the trailer.
std::string TrackFileOf(const std::vector<Position>& points) {
  std::string b("\x01\x02\x03\x04\x05\x06\x07\x04", 8);
  auto u32 = [&b](uint32_t v) {
    for (int i = 3; i >= 0; --i) b += static_cast<char>(v >> (8 * i));
  };
  u32(0);
  u32(1);
  const std::u16string name = u"Walk";
  for (size_t i = 0; i < 20; ++i) {
    const char16_t c = i < name.size() ? name[i] : 0;
    b += static_cast<char>(c >> 8);
    b += static_cast<char>(c);
  }
  b.append(9, '\0');  // time and filler
  b += '\x01';        // enabled
  u32(0);             // colour
  u32(static_cast<uint32_t>(points.size()));
  for (const Position& p : points) {
    u32(static_cast<uint32_t>(p.first));
    u32(static_cast<uint32_t>(p.second));
  }
  b.append("\x07\x06\x05\x04\x03\x02\x01", 7);
  return b;
}

std::vector<Position> TrackPositions(const std::string& trackFile) {
  std::vector<Position> out;
  for (const TrackRecord& t : ReadTrackFile(trackFile))
    for (const TrackPoint& p : t.points)
      if (!IsSegmentBreak(p)) out.emplace_back(p.y, p.x);
  return out;
}

TEST(PositionRoundTrip, TracksComeBackToTheMetreThroughGpxAndPlt) {
  TempDir dir;
  const std::vector<Position> positions = Positions();
  WriteAll(dir / "TRACKS.DAT", TrackFileOf(positions));
  ASSERT_EQ(TrackPositions(dir / "TRACKS.DAT"), positions);
  const std::string out = dir / "out.txt";
  ASSERT_EQ(HostAnswer({"ExportTrack", dir / "TRACKS.DAT", dir / "all.gpx", "NULL"}, out), "1\n");
  // Walk.plt and all.gpx imported again; a second round from what came back.
  for (const char* exported : {"Walk.plt", "all.gpx"}) {
    ASSERT_EQ(HostAnswer({"ImportTrack", dir / exported, dir / "BACK.DAT", "NULL"}, out), "1\n") << exported;
    EXPECT_EQ(TrackPositions(dir / "BACK.DAT"), positions) << exported;
    ASSERT_EQ(HostAnswer({"ExportTrack", dir / "BACK.DAT", dir / "again.gpx", "NULL"}, out), "1\n") << exported;
    ASSERT_EQ(HostAnswer({"ImportTrack", dir / "again.gpx", dir / "AGAIN.DAT", "NULL"}, out), "1\n") << exported;
    EXPECT_EQ(TrackPositions(dir / "AGAIN.DAT"), positions) << exported;
  }
  if (!ThroughGpsbabel(dir / "all.gpx", dir / "babel.gpx"))
    GTEST_SKIP() << "gpsbabel is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "babel.gpx", dir / "BABEL.DAT", "NULL"}, out), "1\n");
  EXPECT_EQ(TrackPositions(dir / "BABEL.DAT"), positions);
}

TEST(PositionRoundTrip, AContactsFileExportedAndImportedIsTheSameFile) {
  TempDir dir;
  std::vector<ContactRecord> contacts;
  for (const Position& p : Positions()) {
    ContactRecord c;
    SetFixedText(c.name, u"P" + std::u16string(1, static_cast<char16_t>(u'A' + contacts.size() % 26)));
    c.type = 1;
    c.latitude = p.first;
    c.longitude = p.second;
    contacts.push_back(c);
  }
  ASSERT_EQ(WriteContactRecords(contacts, dir / "contacts.dat"), 1);
  const std::string original = ReadAll(dir / "contacts.dat");
  const std::string out = dir / "out.txt";
  ASSERT_EQ(HostAnswer({"ExportContacts", dir / "contacts.dat", dir / "contacts.gpx"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "contacts.gpx", dir / "back.dat", "0"}, out), "1\n");
  EXPECT_EQ(ReadAll(dir / "back.dat"), original);
  if (!ThroughGpsbabel(dir / "contacts.gpx", dir / "babel.gpx"))
    GTEST_SKIP() << "gpsbabel is not installed (scripts/setup.sh installs it)";
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "babel.gpx", dir / "babel.dat", "0"}, out), "1\n");
  const std::vector<ContactRecord> back = ReadContactsFile(dir / "babel.dat").value();
  ASSERT_EQ(back.size(), contacts.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].latitude, contacts[i].latitude) << i;
    EXPECT_EQ(back[i].longitude, contacts[i].longitude) << i;
  }
}

TEST(PositionRoundTrip, ARouteExportedAndAddedAgainKeepsItsPoints) {
  TempDir dir;
  const std::vector<Position> positions = Positions();
  RouteRecord route;
  SetFixedText(route.name, u"Tour");
  for (const Position& p : positions) {
    RoutePointRecord point;
    point.y = p.first;
    point.x = p.second;
    route.points.push_back(point);
  }
  WriteAll(dir / "routes.xml", "<Root>\n <RoutePointCollection>\n" + plat::Utf16ToUtf8(RoutePointListText(route)) +
                                   " </RoutePointCollection>\n</Root>");
  const std::string out = dir / "out.txt";
  ASSERT_EQ(HostAnswer({"ExportRouteGpx", "", dir / "routes.xml", dir / "route.gpx"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"AddRoute", "Tour", dir / "route.gpx", dir / "back.xml"}, out), "1\n");
  const std::vector<RouteRecord> back = ReadRouteXml(dir / "back.xml");
  ASSERT_EQ(back.size(), 1u);
  std::vector<Position> read;
  for (const RoutePointRecord& p : back[0].points) read.emplace_back(p.y, p.x);
  EXPECT_EQ(read, positions);
}

}  // namespace
