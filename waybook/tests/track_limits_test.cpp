// The readers' limit of a track, 10,000,000 entries (points and the segment
// ends between them), held by the writers too, through the host: a track
// one entry longer is never written (the call answers 0 and the track file
// stays as it was, readable), one of exactly the limit is written and reads
// back.
#include <gtest/gtest.h>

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
// segment, and empty segments (each one more segment end).
bool WriteLongTrack(const std::string& path, long entries) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fputs("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><trk><name>big</name>"
             "<trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg>", f);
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

  ASSERT_TRUE(WriteLongTrack(dir / "limit.gpx", 10000000));
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "limit.gpx", dir / "TRACKS.DAT", "ADD"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetTrackList", dir / "TRACKS.DAT"}, out), "first*0*big*0\n");
  EXPECT_EQ(HostAnswer({"ImportTrack", dir / "limit.gpx", dir / "DATED.DAT", "SYNCNEW"}, out), "1\n");
  EXPECT_EQ(HostAnswer({"GetTrackListDated", dir / "DATED.DAT"}, out), "DATED*0*5/3/2008\n");
  // A NEW-variant file: its header, 19 bytes an entry, its trailer.
  EXPECT_EQ(ReadAll(dir / "DATED.DAT").size(), 64u + 19u * 10000000u);
}

}  // namespace
