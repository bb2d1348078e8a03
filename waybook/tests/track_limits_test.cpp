// The readers' limit of a track, 10,000,000 entries (points and the segment
// ends between them), held by the writers too, through the host: a track
// one entry longer is never written (the call answers 0 and the track file
// stays as it was, readable), one of exactly the limit is written and reads
// back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/tests/test_util.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using waybooktest::HostAnswer;
using waybooktest::ScopedEnvironment;

// A GPX track named "big" of `entries` entries: one point, the end of its
// segment, and empty segments (each one more segment end); after a track
// "small" of one point when `after` is set.
bool WriteLongTrack(const std::string& path, long entries, bool after = false) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fputs("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">", f);
  if (after) std::fputs("<trk><name>small</name><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>", f);
  std::fputs("<trk><name>big</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg>", f);
  const std::string empty = "<trkseg/>";
  std::string run;
  for (int i = 0; i < 10000; ++i) run += empty;
  long left = entries - 2;
  for (; left >= 10000; left -= 10000) std::fwrite(run.data(), 1, run.size(), f);
  for (; left > 0; --left) std::fputs(empty.c_str(), f);
  std::fputs("</trk></gpx>\n", f);
  return std::fclose(f) == 0;
}

TEST(TrackLimits, ATrackPastTheReadersLimitIsNeverWrittenOneAtItIs) {
  TempDir dir;
  ScopedEnvironment clock({{"NAVIMBRA_CLOCK", "1204711445"}});  // 5 March 2008
  const std::string out = dir / "out.txt";
  WriteAll(dir / "first.gpx",
           "<gpx version=\"1.0\"><trk><name>first</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk></gpx>");
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "first.gpx", dir / "TRACKS.DAT", "NULL"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "first.gpx", dir / "DATED.DAT", "SYNCNEW"}, out), "1\n");
  const std::string tracks = ReadAll(dir / "TRACKS.DAT"), dated = ReadAll(dir / "DATED.DAT");

  ASSERT_TRUE(WriteLongTrack(dir / "over.gpx", 10000001));
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "over.gpx", dir / "TRACKS.DAT", "ADD"}, out), "0\n");
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "over.gpx", dir / "DATED.DAT", "SYNCNEW"}, out), "0\n");
  // (Compared without printing: a file written regardless is hundreds of MB.)
  EXPECT_TRUE(ReadAll(dir / "TRACKS.DAT") == tracks) << "TRACKS.DAT changed";
  EXPECT_TRUE(ReadAll(dir / "DATED.DAT") == dated) << "DATED.DAT changed";
  EXPECT_EQ(HostAnswer({"GetTrackList", dir / "TRACKS.DAT"}, out), "first*0\n");
  EXPECT_EQ(HostAnswer({"GetTrackListDated", dir / "DATED.DAT"}, out), "DATED*0*5/3/2008\n");
  std::remove((dir / "over.gpx").c_str());

  // The dated file takes the source's first track only: a longer second
  // track, never written, refuses nothing. The older variant, which would
  // write it, is refused.
  ASSERT_TRUE(WriteLongTrack(dir / "second.gpx", 10000001, /*after=*/true));
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "second.gpx", dir / "SMALL.DAT", "SYNCNEW"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetTrackListDated", dir / "SMALL.DAT"}, out), "SMALL*0*5/3/2008\n");
  EXPECT_EQ(ReadAll(dir / "SMALL.DAT").size(), 64u + 19u * 2);  // the point of "small" and its segment's end
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "second.gpx", dir / "TRACKS.DAT", "ADD"}, out), "0\n");
  EXPECT_TRUE(ReadAll(dir / "TRACKS.DAT") == tracks) << "TRACKS.DAT changed";
  std::remove((dir / "second.gpx").c_str());

  ASSERT_TRUE(WriteLongTrack(dir / "limit.gpx", 10000000));
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "limit.gpx", dir / "TRACKS.DAT", "ADD"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetTrackList", dir / "TRACKS.DAT"}, out), "first*0*big*0\n");
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "limit.gpx", dir / "DATED.DAT", "SYNCNEW"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetTrackListDated", dir / "DATED.DAT"}, out), "DATED*0*5/3/2008\n");
  // A NEW-variant file: its header, 19 bytes an entry, its trailer.
  EXPECT_EQ(ReadAll(dir / "DATED.DAT").size(), 64u + 19u * 10000000u);
}

// A GPX file of tracks of `points` points each (and the end of their
// segment).
std::string TracksOfPoints(int tracks, int points) {
  std::string gpx = "<gpx version=\"1.0\">";
  for (int t = 0; t < tracks; ++t) {
    gpx += "<trk><name>t" + std::to_string(t) + "</name><trkseg>";
    for (int i = 0; i < points; ++i) gpx += "<trkpt lat=\"1\" lon=\"" + std::to_string(i % 90) + "\"/>";
    gpx += "</trkseg></trk>";
  }
  return gpx + "</gpx>";
}

// A slotted file holds every track in a slot of the same capacity, so it
// holds its slots times their capacity in point places, whatever its tracks'
// lengths; the readers take no more than 10,000,000 (the entries of the
// longest track). An append that would make it hold more, by widening every
// slot to a longer track (10,000 slots of one point and a track of 1,000
// entries: 10,001 slots of 1,000) or by more slots, answers 0 and leaves
// the file as it was; one that stays within the limit is written.
TEST(TrackLimits, AnAppendThatWouldMakeASlottedFileHoldMoreThanTheReadersTakeAnswersZero) {
  TempDir dir;
  ScopedEnvironment clock({{"NAVIMBRA_CLOCK", "1204711445"}});
  const std::string out = dir / "out.txt", target = dir / "SLOTS.DAT";
  // Version 5, little-endian: 10,000 tracks of one point in slots of one.
  std::string file("\x01\x02\x03\x04\x05\x06\x07\x05\x01", 9);
  auto u32 = [&file](uint32_t v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
  };
  u32(0);
  u32(10000);
  u32(10000);
  u32(1);
  for (int k = 0; k < 10000; ++k) {
    file += std::string("T\0", 2) + std::string(38, '\0');
    u32(0);
    file += '\x01';
    u32(0);
    u32(1);
    u32(0);
    u32(5621742);
    u32(1001875);
    file += std::string(6, '\0');
  }
  file += "\x07\x06\x05\x04\x03\x02\x01";
  WriteAll(target, file);
  WriteAll(dir / "wide.gpx", TracksOfPoints(1, 999));    // 1,000 entries
  WriteAll(dir / "limit.gpx", TracksOfPoints(1, 998));   // 999 entries: 10,001 x 999 places
  WriteAll(dir / "more.gpx", TracksOfPoints(10, 1));     // 10 more slots
  WriteAll(out, "");
  const std::vector<std::string> files = testutil::Tree(dir.path());

  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "wide.gpx", target, "ADD"}, out), "0\n");
  EXPECT_TRUE(ReadAll(target) == file) << "the file changed";
  EXPECT_EQ(testutil::Tree(dir.path()), files);

  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "limit.gpx", target, "ADD"}, out), "1\n");
  const std::string widened = ReadAll(target);
  EXPECT_EQ(widened.size(), 25u + 10001u * (57 + 14 * 999) + 7);
  const std::string list = HostAnswer({"GetTrackList", target}, out);
  EXPECT_EQ(std::count(list.begin(), list.end(), '*'), 2 * 10001 - 1);
  EXPECT_EQ(list.substr(list.size() - 9), "T*0*t0*0\n");

  // 10,011 slots of 999: in place, but past the limit.
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "more.gpx", target, "ADD"}, out), "0\n");
  EXPECT_TRUE(ReadAll(target) == widened) << "the file changed";
  EXPECT_EQ(testutil::Tree(dir.path()), files);
}

}  // namespace
