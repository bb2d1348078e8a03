// The device track files, written from their byte layout and read back.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/tests/test_util.h"
#include "waybook/converters.h"
#include "waybook/fixed_text.h"
#include "waybook/track_file.h"

namespace {

// Every fsync of this program is seen here: for the watched track file, its
// size and the four bytes of its track count at that moment (what reaches
// the disk at that sync).
struct SyncSeen {
  uint64_t size;
  std::string count;
};
std::vector<SyncSeen>* syncsSeen = nullptr;
std::string syncWatched;
off_t syncCountAt = 0;

}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  struct stat synced, watched;
  if (syncsSeen && ::fstat(fd, &synced) == 0 && ::stat(syncWatched.c_str(), &watched) == 0 &&
      synced.st_ino == watched.st_ino) {
    std::string count(4, '\0');
    if (::pread(fd, count.data(), count.size(), syncCountAt) != 4) count.clear();
    syncsSeen->push_back({static_cast<uint64_t>(synced.st_size), count});
  }
  return next(fd);
}

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using namespace waybook;

constexpr std::time_t kClock = 0x5F5E1234;  // 2020-09-13

struct FixedClock {
  FixedClock() { plat::SetClock(kClock); }
  ~FixedClock() { plat::SetClock(std::nullopt); }
};

// Builds file bytes in one byte order.
struct Bytes {
  bool le = false;
  std::string s = {};
  Bytes& u8(int v) { s += static_cast<char>(v); return *this; }
  Bytes& raw(const std::string& t) { s += t; return *this; }
  Bytes& zeros(size_t n) { s.append(n, '\0'); return *this; }
  Bytes& u32(uint32_t v) { return le ? u32le(v) : u32be(v); }
  Bytes& u32le(uint32_t v) { for (int i = 0; i < 4; ++i) u8((v >> (8 * i)) & 0xFF); return *this; }
  Bytes& u32be(uint32_t v) { for (int i = 3; i >= 0; --i) u8((v >> (8 * i)) & 0xFF); return *this; }
  Bytes& name(const std::u16string& n) {
    for (size_t i = 0; i < 20; ++i) {
      char16_t c = i < n.size() ? n[i] : 0;
      if (le) u8(c & 0xFF).u8(c >> 8); else u8(c >> 8).u8(c & 0xFF);
    }
    return *this;
  }
};

const uint32_t kBreak = 0x80000001u;
const std::string kMagic("\x01\x02\x03\x04\x05\x06\x07", 7);
const std::string kTrailer("\x07\x06\x05\x04\x03\x02\x01", 7);

std::string Gpx(const std::string& tracks) {
  return "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n" + tracks + "</gpx>\n";
}

// Three tracks: the first has two segments (2 points, 1 point) and colour 8.
const char* kThreeTracks =
    "<trk><name>First</name><extensions><auto-name>3</auto-name><TrackColor>8</TrackColor>"
    "</extensions><trkseg><trkpt lat=\"0\" lon=\"0\"><ele>12.7</ele><speed>7</speed></trkpt>"
    "<trkpt lat=\"45\" lon=\"90\"><ele>-3</ele></trkpt></trkseg>"
    "<trkseg><trkpt lat=\"0\" lon=\"-90\"/></trkseg></trk>"
    "<trk><name>Second</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"
    "<trk><name>Third</name><trkseg><trkpt lat=\"2\" lon=\"2\"/></trkseg></trk>";

TEST(TrackFileNew, WritesTheFirstSourceTrackByteForByteNamedAfterTheFile) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "in.gpx", Gpx(kThreeTracks));
  ASSERT_EQ(WriteTrackFileNew(dir / "in.gpx", dir / "Morning walk.trk", "anything"), 1);

  Bytes b{true};
  b.raw("SLTR").u8(0).u8(1).zeros(4).u8(20).name(u"Morning walk").u32(kClock).raw("\x01\x01\x01\x01");
  b.u8(0);  // colour 8 is stored as 0
  b.u32(0).u32(0).u32(12).u32(0).u8(7).u8(0).u8(0);
  b.u32(5621742).u32(10019148).u32(static_cast<uint32_t>(-3)).u32(0).u8(0).u8(0).u8(0);
  b.u32(kBreak).u32(kBreak).zeros(11);
  b.u32(0).u32(static_cast<uint32_t>(-10019148)).zeros(11);
  b.u32(kBreak).u32(kBreak).zeros(11);
  b.raw("ACKS");
  EXPECT_EQ(ReadAll(dir / "Morning walk.trk"), b.s);
  EXPECT_EQ(b.s.size(), 64u + 19 * 5);
}

TEST(TrackFileNew, NamesTheTrackAfterTheFileName) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "in.gpx", Gpx(kThreeTracks));
  struct Case { std::string file; std::u16string name; } cases[] = {
      {"Abc.trk", u"Abc"},
      {"abcdefghijklmnopqrstuv.trk", u"abcdefghijklmnopqr"},  // 22 characters: the first 18
      {"abcdefghijklmnopqrs.trk", u"abcdefghijklmnopqrs"},    // 19 are kept whole
      // File names are UTF-8; bytes that are no UTF-8 read as U+FFFD.
      {"Caf\xc3\xa9.trk", u"Caf\u00e9"},
      {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0.trk", u"\u041c\u043e\u0441\u043a\u0432\u0430"},
      {"\xe9t\xe9.trk", u"\ufffdt\ufffd"},
      // 22 units: the first 18, a character whose pair would be split goes.
      {"abcdefghijklmnopq\xf0\x9f\x8f\x94xyz.trk", u"abcdefghijklmnopq"},
      {".trk", u"NoName_trk"},
      {"ab", u"NoName_trk"},  // shorter than an extension
  };
  for (const Case& c : cases) {
    ASSERT_EQ(WriteTrackFileNew(dir / "in.gpx", dir / c.file, "SYNCNEW"), 1) << c.file;
    TrackList t = ReadTrackFileNew(dir / c.file);
    ASSERT_EQ(t.size(), 1u) << c.file;
    EXPECT_EQ(FixedText(t[0].name), c.name) << c.file;
  }
}

TEST(TrackFileNew, ReaderTakesItsFieldsInTheFileByteOrder) {
  TempDir dir;
  for (bool le : {false, true}) {
    Bytes b{le};
    b.raw("SLTR").u8(100).u8(le ? 1 : 0).zeros(4).u8(20).name(u"T\u00e9").u32(77).raw("\x01\x01\x01\x01");
    b.u8(8);
    b.u32(100).u32(200).u32(55).u32(1000);
    if (le) b.u8(9).u8(0).u8(3); else b.u8(0).u8(9).u8(3);
    b.u32(kBreak).u32(0).zeros(11);
    b.raw("ACKS");
    WriteAll(dir / "t.trk", b.s);
    TrackList t = ReadTrackFileNew(dir / "t.trk");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(FixedText(t[0].name), u"T\u00e9");
    EXPECT_EQ(t[0].time, 77);
    EXPECT_EQ(t[0].colour, 8);
    EXPECT_EQ(t[0].enabled, 1);
    EXPECT_EQ(t[0].trackCount, 1);
    ASSERT_EQ(t[0].pointCount, 2);
    const TrackPoint& p = t[0].points[0];
    EXPECT_EQ(p.y, 100);
    EXPECT_EQ(p.x, 200);
    EXPECT_EQ(p.altitude, 55);
    EXPECT_EQ(p.time, 1000);
    EXPECT_EQ(p.speed, 9);
    EXPECT_EQ(p.aux, 6);
    EXPECT_EQ(t[0].points[1].y, static_cast<int32_t>(kBreak));
  }
}

TEST(TrackFileNew, ReaderRejectsWhatTheDeviceNeverWrites) {
  TempDir dir;
  auto header = [](int version, int order, int colour) {
    Bytes b{true};
    b.raw("SLTR").u8(version).u8(order).zeros(4).u8(20).name(u"x").u32(0).zeros(4).u8(colour);
    return b.s;
  };
  struct Case { std::string bytes; size_t tracks; int points; } cases[] = {
      {header(0, 1, 0) + "ACKS", 1, 0},  // 64 bytes: a track without points
      {header(100, 1, 0) + "ACKS", 1, 0},
      {header(101, 1, 0) + "ACKS", 0, 0},
      {header(0, 2, 0) + "ACKS", 0, 0},
      {header(0, 0, 9) + "ACKS", 0, 0},
      {header(0, 1, 0), 1, 0},                 // no trailer: 60 bytes
      // The point count is (size - 64) / 19: the four trailer bytes are
      // counted whether they are there or not.
      {header(0, 1, 0) + std::string(19, '\x01'), 1, 0},
      {header(0, 1, 0) + std::string(19, '\x01') + "ACK", 1, 0},
      {header(0, 1, 0) + std::string(19, '\x01') + "ACKS", 1, 1},
      {header(0, 1, 0) + std::string(38, '\x01') + "ACK", 1, 1},
      {header(0, 1, 0) + std::string(38, '\x01') + "ACKS", 1, 2},
      {header(0, 1, 0).substr(0, 55), 0, 0},   // the header cut short
      {"", 0, 0},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    WriteAll(dir / "t.trk", cases[i].bytes);
    TrackList t = ReadTrackFileNew(dir / "t.trk");
    ASSERT_EQ(t.size(), cases[i].tracks) << i;
    if (!t.empty()) { EXPECT_EQ(t[0].pointCount, cases[i].points) << i; }
  }
  EXPECT_TRUE(ReadTrackFileNew(dir / "missing.trk").empty());
}

// An older-variant file of version 4, as the writer creates it: one track of
// a break and a point.
std::string Version4File(const std::u16string& name, int autoName) {
  Bytes b;
  b.raw(kMagic).u8(4).u32(autoName).u32(1);
  b.name(name).zeros(8).u8(0).u8(1).u32(0).u32(3);
  b.u32(0).u32(0).u32(5621742).u32(10019148).u32(kBreak).u32(kBreak);
  b.raw(kTrailer);
  return b.s;
}

TEST(TrackFileOlder, CreatesAVersion4FileAndAppendsUntilNull) {
  FixedClock clock;
  TempDir dir;
  const std::string track = dir / "tracks.dat";
  WriteAll(dir / "one.gpx", Gpx(
      "<trk><name>Walk</name><extensions><auto-name>3</auto-name></extensions>"
      "<trkseg><trkpt lat=\"0\" lon=\"0\"/><trkpt lat=\"45\" lon=\"90\"/></trkseg></trk>"));
  ASSERT_EQ(WriteTrackFile(dir / "one.gpx", track, "SYNC"), 1);
  EXPECT_EQ(ReadAll(track), Version4File(u"Walk", 3));

  ASSERT_EQ(WriteTrackFile(dir / "one.gpx", track, "SYNC"), 1);
  std::string two = ReadAll(track);
  Bytes expected;
  expected.raw(kMagic).u8(4).u32(3).u32(2);
  std::string oneTrack = Version4File(u"Walk", 3).substr(16);
  oneTrack.resize(oneTrack.size() - 7);
  expected.raw(oneTrack).raw(oneTrack).raw(kTrailer);
  EXPECT_EQ(two, expected.s);

  TrackList read = ReadTrackFile(track);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].trackCount, 2);
  EXPECT_EQ(read[1].autoName, 3);
  ASSERT_EQ(read[1].pointCount, 3);
  EXPECT_EQ(read[1].points[1].y, 5621742);
  EXPECT_EQ(read[1].points[2].x, static_cast<int32_t>(kBreak));

  ASSERT_EQ(WriteTrackFile(dir / "one.gpx", track, "NULL"), 1);
  EXPECT_EQ(ReadAll(track), Version4File(u"Walk", 3));
}

TEST(TrackFileOlder, ANewFileKeepsTheFirstTracksAutoNameOnlyFrom1To9) {
  TempDir dir;
  // The GPX reader takes the first character minus "0".
  struct Case { const char* text; uint32_t stored; } cases[] = {
      {"1", 1}, {"5", 5}, {"9", 9}, {"0", 0}, {":", 0} /* 10 */, {"A", 0} /* 17 */,
      {"/", 0} /* -1 */, {"", 0},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "in.gpx", Gpx(std::string("<trk><name>A</name><extensions><auto-name>") + c.text +
                                 "</auto-name></extensions></trk><trk><name>B</name><extensions>"
                                 "<auto-name>4</auto-name></extensions></trk>"));
    ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "t.dat", "NULL"), 1) << c.text;
    Bytes header;
    header.u32(c.stored);
    EXPECT_EQ(ReadAll(dir / "t.dat").substr(8, 4), header.s) << c.text;
    TrackList t = ReadTrackFile(dir / "t.dat");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].autoName, static_cast<int32_t>(c.stored)) << c.text;  // one value for the file
  }
}

TEST(TrackFileOlder, WritesEveryTrackOfTheSourceAndTheNamingRules) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "in.gpx",
           Gpx("<trk><name></name><extensions><auto-name>0</auto-name><TrackColor>8</TrackColor>"
               "</extensions></trk>"
               "<trk><name>abcdefghijklmnopqrstuvwxyz</name><trkseg/></trk>"
               "<trk><name>abcdefghijklmnopqrs</name><extensions><TrackColor>7</TrackColor>"
               "</extensions></trk>"
               "<trk><name>Lago di Como - passeggiata</name></trk>"
               "<trk><name>abcdefghijklmnopqr\xf0\x9f\x8f\x94</name></trk>"
               "<trk><name>abcdefghijklmnopq\xf0\x9f\x8f\x94x</name></trk>"
               "<trk><name>Caf\xc3\xa9 \xf0\x9f\x8f\x94</name></trk>"));
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "t.dat", "NULL"), 1);
  TrackList t = ReadTrackFile(dir / "t.dat");
  ASSERT_EQ(t.size(), 7u);
  // A name keeps as many whole characters as its field holds before its
  // NUL (19 code units); only an empty one is "NoName_Trk".
  EXPECT_EQ(FixedText(t[0].name), u"NoName_Trk");
  EXPECT_EQ(FixedText(t[1].name), u"abcdefghijklmnopqrs");
  EXPECT_EQ(FixedText(t[2].name), u"abcdefghijklmnopqrs");
  EXPECT_EQ(FixedText(t[3].name), u"Lago di Como - pass");
  EXPECT_EQ(FixedText(t[4].name), u"abcdefghijklmnopqr");  // the pair at 19 and 20 goes whole
  EXPECT_EQ(FixedText(t[5].name), u"abcdefghijklmnopq\U0001F3D4");
  EXPECT_EQ(FixedText(t[6].name), u"Caf\u00e9 \U0001F3D4");
  EXPECT_EQ(t[0].colour, 0);  // 8 is stored as 0
  EXPECT_EQ(t[2].colour, 7);
  EXPECT_EQ(t[1].pointCount, 1);  // the break that ends the empty segment
}

// A version-5 or version-7 file with a slot capacity of 3 and one track.
std::string SlottedFile(int version, bool le) {
  Bytes b{le};
  const size_t pointSize = version == 7 ? 18 : 14;
  b.raw(kMagic).u8(version).u8(le ? 1 : 0).u32(0).u32(1).u32(1).u32(3);
  b.name(u"Old").u32le(0x01020304).u8(1).u32(2).u32(2).zeros(4);
  if (version == 7) {
    b.u32(10).u32(20).u32(300).u32(4000).u8(5).u8(6);
  } else {
    b.u32(10).u32(20).u32(4000).u8(5).u8(3);
  }
  b.u32(kBreak).u32(kBreak).zeros(pointSize - 8);
  b.zeros(pointSize);
  b.raw(kTrailer);
  return b.s;
}

TEST(TrackFileOlder, ReadsSlottedVersionsInTheirByteOrder) {
  TempDir dir;
  for (int version : {5, 7}) {
    for (bool le : {false, true}) {
      WriteAll(dir / "t.dat", SlottedFile(version, le));
      TrackList t = ReadTrackFile(dir / "t.dat");
      ASSERT_EQ(t.size(), 1u) << version << le;
      EXPECT_EQ(FixedText(t[0].name), u"Old");
      EXPECT_EQ(t[0].time, 0x01020304);  // least significant byte first in every order
      EXPECT_EQ(t[0].colour, 2);
      ASSERT_EQ(t[0].pointCount, 2);
      const TrackPoint& p = t[0].points[0];
      EXPECT_EQ(p.y, 10);
      EXPECT_EQ(p.x, 20);
      EXPECT_EQ(p.time, 4000);
      EXPECT_EQ(p.speed, 5);
      EXPECT_EQ(p.aux, 6);  // version 7 stores it as is, the others halved
      EXPECT_EQ(p.altitude, version == 7 ? 300 : 0);
      EXPECT_EQ(t[0].points[1].y, static_cast<int32_t>(kBreak));
    }
  }
}

TEST(TrackFileOlder, AppendsToASlottedFileInItsVersionAndByteOrder) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "in.gpx",
           Gpx("<trk><name>New</name><trkseg><trkpt lat=\"0\" lon=\"0\"><ele>9</ele><speed>4</speed>"
               "</trkpt><trkpt lat=\"0\" lon=\"0\"/></trkseg></trk>"));
  for (int version : {5, 7}) {
    const std::string original = SlottedFile(version, true);
    WriteAll(dir / "t.dat", original);
    ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "t.dat", "SYNC"), 1);
    const size_t pointSize = version == 7 ? 18 : 14;
    Bytes b{true};
    b.raw(original.substr(0, 13)).u32(2).u32(2).raw(original.substr(21, original.size() - 28));
    b.name(u"New").u32le(kClock).u8(1).u32(0).u32(3).zeros(4);  // 2 points and the break
    if (version == 7) b.u32(0).u32(0).u32(9).u32(0).u8(4).u8(0);
    else b.u32(0).u32(0).u32(0).u8(4).u8(0);
    b.zeros(pointSize);
    b.u32(kBreak).u32(kBreak).zeros(pointSize - 8);
    b.raw(kTrailer);
    EXPECT_EQ(ReadAll(dir / "t.dat"), b.s) << version;
    TrackList t = ReadTrackFile(dir / "t.dat");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].pointCount, 3);
    EXPECT_EQ(t[1].time, static_cast<int32_t>(kClock));
  }
}

TEST(TrackFileOlder, SlotsGrowToTheLongestTrackAndNoFurther) {
  FixedClock clock;
  TempDir dir;
  // Four points and a break: one more than the capacity of 3.
  WriteAll(dir / "long.gpx",
           Gpx("<trk><name>Long</name><trkseg><trkpt lat=\"1\" lon=\"2\"/><trkpt lat=\"3\" lon=\"4\"/>"
               "<trkpt lat=\"5\" lon=\"6\"/><trkpt lat=\"7\" lon=\"8\"/></trkseg></trk>"));
  for (int version : {5, 7}) {
    for (bool le : {false, true}) {
      const std::string original = SlottedFile(version, le);
      WriteAll(dir / "t.dat", original);
      ASSERT_EQ(WriteTrackFile(dir / "long.gpx", dir / "t.dat", "SYNC"), 1);
      const size_t pointSize = version == 7 ? 18 : 14;
      const std::string grown = ReadAll(dir / "t.dat");
      // Two slots of five points each; the old slot keeps its bytes.
      ASSERT_EQ(grown.size(), 25 + 2 * (57 + 5 * pointSize) + 7) << version << le;
      Bytes capacity{le};
      capacity.u32(5);
      EXPECT_EQ(grown.substr(21, 4), capacity.s);
      EXPECT_EQ(grown.substr(25, 57 + 3 * pointSize), original.substr(25, 57 + 3 * pointSize));
      EXPECT_EQ(grown.substr(25 + 57 + 3 * pointSize, 2 * pointSize), std::string(2 * pointSize, '\0'));
      TrackList t = ReadTrackFile(dir / "t.dat");
      ASSERT_EQ(t.size(), 2u);
      EXPECT_EQ(FixedText(t[0].name), u"Old");
      EXPECT_EQ(t[0].pointCount, 2);
      EXPECT_EQ(t[0].points[0].time, 4000);
      ASSERT_EQ(t[1].pointCount, 5);  // nothing cut
      EXPECT_EQ(t[1].points[3].x, MercatorX(8));
      EXPECT_TRUE(IsSegmentBreak(t[1].points[4]));
      for (const std::string& e : testutil::Tree(dir.path())) EXPECT_NE(e.rfind("t.dat.", 0), 0u) << e;
    }
  }

  // A file that holds no slot yet reserves nothing by the capacity in its
  // header: the slots take the size the new tracks need.
  Bytes empty;
  empty.raw(kMagic).u8(7).u8(0).u32(0).u32(0).u32(0).u32(10000000).raw(kTrailer);
  ASSERT_EQ(empty.s.size(), 32u);
  WriteAll(dir / "empty.dat", empty.s);
  ASSERT_EQ(WriteTrackFile(dir / "long.gpx", dir / "empty.dat", "SYNC"), 1);
  EXPECT_EQ(ReadAll(dir / "empty.dat").size(), 25 + 57 + 5 * 18 + 7);
  TrackList t = ReadTrackFile(dir / "empty.dat");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].pointCount, 5);
  // A shorter track later fits the slot size that is there.
  WriteAll(dir / "short.gpx", Gpx("<trk><name>Short</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"));
  ASSERT_EQ(WriteTrackFile(dir / "short.gpx", dir / "empty.dat", "SYNC"), 1);
  EXPECT_EQ(ReadAll(dir / "empty.dat").size(), 25 + 2 * (57 + 5 * 18) + 7);
  t = ReadTrackFile(dir / "empty.dat");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].pointCount, 2);
}

TEST(TrackFileOlder, LeavesAFileThatIsNotAnOlderTrackFileAlone) {
  TempDir dir;
  WriteAll(dir / "in.gpx", Gpx(kThreeTracks));
  const std::string newVariant = dir / "new.trk";
  ASSERT_EQ(WriteTrackFileNew(dir / "in.gpx", newVariant, "SYNCNEW"), 1);
  const std::string before = ReadAll(newVariant);
  EXPECT_EQ(WriteTrackFile(dir / "in.gpx", newVariant, "SYNC"), 0);
  EXPECT_EQ(ReadAll(newVariant), before);
  // A slotted header whose slots are not in the file.
  std::string cut = SlottedFile(5, false);
  cut.replace(21, 4, std::string("\0\0\x03\xe8", 4));  // capacity 1000
  WriteAll(dir / "cut.dat", cut);
  EXPECT_EQ(WriteTrackFile(dir / "in.gpx", dir / "cut.dat", "SYNC"), 0);
  EXPECT_EQ(ReadAll(dir / "cut.dat"), cut);
  WriteAll(dir / "empty.dat", "");
  EXPECT_EQ(WriteTrackFile(dir / "in.gpx", dir / "empty.dat", "SYNC"), 0);
  EXPECT_EQ(ReadAll(dir / "empty.dat"), "");
  // A track file in a folder that does not exist cannot be written.
  EXPECT_EQ(WriteTrackFile(dir / "in.gpx", dir / "no/such/t.dat", "NULL"), 0);
  EXPECT_EQ(WriteTrackFileNew(dir / "in.gpx", dir / "no/such/t.trk", "SYNCNEW"), 0);
  // A source without tracks writes nothing.
  WriteAll(dir / "none.gpx", Gpx(""));
  EXPECT_EQ(WriteTrackFile(dir / "none.gpx", dir / "t.dat", "NULL"), 0);
  EXPECT_EQ(WriteTrackFileNew(dir / "none.gpx", dir / "t.trk", "SYNCNEW"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "t.trk"));
}

// An append writes where the counted tracks end, so it takes a file only
// when its counts say what it holds: after the counted tracks comes the
// trailer, or the part of it that a write cut short left. A file that holds
// more (a track the header does not count, other bytes) cannot be read
// whole: the append answers 0 and the file stays byte for byte, its
// uncounted track not written over.
TEST(TrackFileOlder, AnAppendTakesOnlyAFileWhoseCountsSayWhatItHolds) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "one.gpx", Gpx(
      "<trk><name>Walk</name><extensions><auto-name>3</auto-name></extensions>"
      "<trkseg><trkpt lat=\"0\" lon=\"0\"/><trkpt lat=\"45\" lon=\"90\"/></trkseg></trk>"));
  const std::string single = Version4File(u"Walk", 3);
  std::string body = single.substr(16, single.size() - 16 - 7);
  Bytes two;
  two.raw(kMagic).u8(4).u32(3).u32(2).raw(body).raw(body).raw(kTrailer);
  Bytes none;
  none.raw(kMagic).u8(4).u32(3).u32(0);

  const std::string slotted = SlottedFile(5, false);
  struct Case {
    const char* what;
    std::string file;
    bool appended;
    size_t tracksEnd;  // where the counted tracks end
  } cases[] = {
      {"no trailer", single.substr(0, single.size() - 7), true, single.size() - 7},
      {"a short tail", single.substr(0, single.size() - 3), true, single.size() - 7},
      {"slotted, no trailer", slotted.substr(0, slotted.size() - 7), true, slotted.size() - 7},
      {"junk after the trailer", single + "JUNK-JUNK-JUNK", false, 0},
      {"a track the header does not count (1 of 2)", two.s.substr(0, 12) + std::string("\0\0\0\x01", 4) +
                                                         two.s.substr(16), false, 0},
      {"tracks the header does not count (0 of 2)", none.s + two.s.substr(16), false, 0},
      {"a tail that is not the trailer", single.substr(0, single.size() - 7) + "\x07\x06\x05x", false, 0},
      {"slotted, junk after the trailer", slotted + std::string(100, 'x'), false, 0},
      {"slotted, a slot the header does not count", slotted.substr(0, slotted.size() - 7) +
                                                        slotted.substr(25), false, 0},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "t.dat", c.file);
    ASSERT_EQ(WriteTrackFile(dir / "one.gpx", dir / "t.dat", "SYNC"), c.appended ? 1 : 0) << c.what;
    const std::string after = ReadAll(dir / "t.dat");
    if (!c.appended) {
      EXPECT_EQ(after, c.file) << c.what;
      continue;
    }
    TrackList t = ReadTrackFile(dir / "t.dat");
    ASSERT_EQ(t.size(), 2u) << c.what;
    EXPECT_EQ(FixedText(t[1].name), u"Walk") << c.what;
    EXPECT_EQ(t[1].pointCount, 3) << c.what;
    // The new track starts where the counted ones end, and the trailer
    // closes the file.
    EXPECT_EQ(after.substr(c.tracksEnd, 8), std::string("\0W\0a\0l\0k", 8)) << c.what;
    EXPECT_EQ(after.substr(after.size() - 7), kTrailer) << c.what;
    if (c.file.substr(7, 1) == "\x04") {
      EXPECT_EQ(after, two.s) << c.what;
    } else {
      EXPECT_EQ(after.size(), c.tracksEnd + 57 + 3 * 14 + 7) << c.what;
    }
  }

  // What follows the counted tracks is taken back only with the proof that
  // an append of this system wrote it there and did not end: its record
  // beside the file, which carries a mark of its own. A file of the
  // record's name without it (the user's own) is no proof: the append
  // answers 0 and both files stay as they were.
  const std::string uncounted = cases[4].file;
  WriteAll(dir / "t.dat", uncounted);
  for (const std::string& user : {std::string("the user's notes"), std::string(74, 'w')}) {
    WriteAll(dir / "t.dat.appending", user);
    EXPECT_EQ(WriteTrackFile(dir / "one.gpx", dir / "t.dat", "SYNC"), 0);
    EXPECT_EQ(ReadAll(dir / "t.dat"), uncounted);
    EXPECT_EQ(ReadAll(dir / "t.dat.appending"), user);
  }
  std::filesystem::remove(dir / "t.dat.appending");

  // A header that counts more tracks than the file holds is refused and
  // the file stays as it was.
  std::string overcounted = single;
  overcounted.replace(12, 4, std::string("\0\0\0\x02", 4));
  WriteAll(dir / "over.dat", overcounted);
  EXPECT_EQ(WriteTrackFile(dir / "one.gpx", dir / "over.dat", "SYNC"), 0);
  EXPECT_EQ(ReadAll(dir / "over.dat"), overcounted);
  // So is one whose counted track holds a value no reader accepts.
  std::string disabled = single;
  disabled[16 + 49] = 2;
  WriteAll(dir / "bad.dat", disabled);
  EXPECT_EQ(WriteTrackFile(dir / "one.gpx", dir / "bad.dat", "SYNC"), 0);
  EXPECT_EQ(ReadAll(dir / "bad.dat"), disabled);
}

// An append in place writes the new tracks and the trailer, then the count
// that makes them part of the file: the tracks reach the disk before the
// count is written (a count ahead of its tracks makes the whole file one no
// reader reads), and the count reaches it too before the call answers.
TEST(TrackFileOlder, AnAppendSyncsItsTracksBeforeTheCountAndTheCountAfter) {
  FixedClock clock;
  TempDir dir;
  WriteAll(dir / "one.gpx", Gpx("<trk><name>Walk</name><trkseg><trkpt lat=\"0\" lon=\"0\"/>"
                                "<trkpt lat=\"45\" lon=\"90\"/></trkseg></trk>"));
  struct Case {
    const char* what;
    std::string file;
    off_t countAt;
  } cases[] = {
      {"version 4", Version4File(u"Old", 0), 12},
      {"version 5, in its slots", SlottedFile(5, false), 13},
  };
  for (const Case& c : cases) {
    const std::string target = dir / "TRACKS.DAT";
    WriteAll(target, c.file);
    const std::string oldCount = c.file.substr(c.countAt, 4);
    std::vector<SyncSeen> seen;
    syncWatched = target;
    syncCountAt = c.countAt;
    syncsSeen = &seen;
    const int answer = WriteTrackFile(dir / "one.gpx", target, "APPEND");
    syncsSeen = nullptr;
    ASSERT_EQ(answer, 1) << c.what;
    const std::string after = ReadAll(target);
    ASSERT_EQ(ReadTrackFile(target).size(), 2u) << c.what;
    ASSERT_FALSE(seen.empty()) << c.what << ": the file was never synced";
    // The first sync of the file at its new length holds the old count.
    const auto grown = std::find_if(seen.begin(), seen.end(),
                                    [&](const SyncSeen& s) { return s.size == after.size(); });
    ASSERT_NE(grown, seen.end()) << c.what << ": the tracks were never synced";
    EXPECT_EQ(grown->count, oldCount) << c.what << ": the count was written before the tracks were synced";
    EXPECT_EQ(seen.back().count, after.substr(c.countAt, 4)) << c.what << ": the count was never synced";
  }
}

TEST(TrackFileOlder, ManyTracksInOneCallGiveTheBytesOfOneCallPerTrack) {
  FixedClock clock;
  TempDir dir;
  std::string all;
  for (int i = 0; i < 5; ++i) {
    std::string one = "<trk><name>T" + std::to_string(i) + "</name><extensions><auto-name>" +
                      std::to_string(i + 2) + "</auto-name><TrackColor>" + std::to_string(i) +
                      "</TrackColor></extensions><trkseg>";
    for (int k = 0; k <= i; ++k)
      one += "<trkpt lat=\"" + std::to_string(k) + "\" lon=\"" + std::to_string(i) + "\"/>";
    one += "</trkseg></trk>";
    all += one;
    WriteAll(dir / ("one" + std::to_string(i) + ".gpx"), Gpx(one));
    ASSERT_EQ(WriteTrackFile(dir / ("one" + std::to_string(i) + ".gpx"), dir / "each.dat", "SYNC"), 1);
  }
  WriteAll(dir / "all.gpx", Gpx(all));
  ASSERT_EQ(WriteTrackFile(dir / "all.gpx", dir / "all.dat", "NULL"), 1);
  EXPECT_EQ(ReadAll(dir / "all.dat"), ReadAll(dir / "each.dat"));
  EXPECT_EQ(ReadTrackFile(dir / "all.dat").size(), 5u);
  EXPECT_EQ(ReadAll(dir / "all.dat").substr(8, 4), std::string("\0\0\0\x02", 4));  // the first track's auto-name
}

TEST(TrackFileOlder, ReaderRejectsValuesTheDeviceNeverWritesAndFilesCutShort) {
  TempDir dir;
  const std::string good = Version4File(u"Walk", 0);
  auto with = [&](size_t at, const std::string& bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  const size_t track = 16;
  struct Case { const char* what; std::string bytes; bool read; } cases[] = {
      {"good", good, true},
      {"enabled 2", with(track + 49, "\x02"), false},
      {"colour 9", with(track + 50, std::string("\0\0\0\x09", 4)), false},
      {"colour 8", with(track + 50, std::string("\0\0\0\x08", 4)), true},
      {"version 0", with(7, std::string(1, '\0')), false},
      {"version 101", with(7, "\x65"), false},
      {"count 0", with(12, std::string(4, '\0')), false},
      {"count bit 31", with(12, std::string("\x80\0\0\x01", 4)), false},
      {"count beyond the file", with(12, std::string("\0\0\0\x02", 4)), false},
      {"points bit 31", with(track + 54, std::string("\x80\0\0\x03", 4)), false},
      {"points beyond the file", with(track + 54, std::string("\0\0\0\x09", 4)), false},
      {"49 bytes", good.substr(0, 49), false},
      {"cut in the points", good.substr(0, good.size() - 12), false},
  };
  for (const Case& c : cases) {
    WriteAll(dir / "t.dat", c.bytes);
    EXPECT_EQ(!ReadTrackFile(dir / "t.dat").empty(), c.read) << c.what;
  }
  // A slot capacity far beyond the file.
  std::string slotted = SlottedFile(5, false);
  slotted.replace(21, 4, std::string("\x7f\xff\xff\xff", 4));
  WriteAll(dir / "t.dat", slotted);
  EXPECT_TRUE(ReadTrackFile(dir / "t.dat").empty());
}

TEST(TrackFileOlder, FindTrackByNameTakesTheLastExactMatch) {
  TrackList tracks(3);
  SetFixedText(tracks[0].name, u"Walk");
  SetFixedText(tracks[1].name, u"walk");
  SetFixedText(tracks[2].name, u"Walk");
  tracks[0].colour = 1;
  tracks[2].colour = 3;
  TrackRecord out;
  ASSERT_TRUE(FindTrackByName(tracks, u"Walk", out));
  EXPECT_EQ(out.colour, 3);
  EXPECT_FALSE(FindTrackByName(tracks, u"WALK", out));
}

// The converter behind one IContacts method, called with its arguments.
int Call(const std::vector<std::string>& c) {
  if (c[0] == "ImportTrack")
    return c[3] == "SYNCNEW" ? WriteTrackFileNew(c[1], c[2], c[3]) : WriteTrackFile(c[1], c[2], c[3]);
  if (c[0] == "ReplaceTracks") return WriteTrackFile(c[1], c[2], "NULL");
  if (c[0] == "ReplaceTracksNew") return WriteTrackFileNew(c[1], c[2], "NULL");
  if (c[0] == "ExportTrack") return ExportTrackFile(c[1], c[2], c[3]);
  ADD_FAILURE() << c[0];
  return -1;
}

// The answer of a call in a child process whose files cannot grow past
// `limit` bytes (a write beyond it fails as on a full disk).
bool Answers(int answer, rlim_t limit, const std::vector<std::string>& call) {
  return testutil::InChildWithFileLimit(limit, [&] { return Call(call) == answer; });
}

TEST(TrackFileReplace, AWriteThatFailsAnswersZeroAndLeavesTheOldFileWhole) {
  TempDir dir;
  // Twenty points: every file written from it is larger than the limit.
  std::string points;
  for (int i = 0; i < 20; ++i) points += "<trkpt lat=\"" + std::to_string(i) + "\" lon=\"1\"/>";
  WriteAll(dir / "walk.gpx", Gpx("<trk><name>Walk</name><trkseg>" + points + "</trkseg></trk>"));
  WriteAll(dir / "old.gpx", Gpx("<trk><name>Old</name><trkseg><trkpt lat=\"5\" lon=\"5\"/></trkseg></trk>"));
  // The files there before: an older-variant file of one track (97 bytes),
  // a NEW-variant file of three points (121 bytes), and a slotted file
  // whose slots are too small for twenty points.
  ASSERT_EQ(WriteTrackFile(dir / "old.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  ASSERT_EQ(ReadAll(dir / "TRACKS.DAT").size(), 97u);
  Bytes trk{true};
  trk.raw("SLTR").u8(0).u8(1).zeros(4).u8(20).name(u"MYWALK").u32(1000).raw("\x01\x01\x01\x01").u8(2);
  for (int i = 0; i < 3; ++i) trk.u32(100 * i).u32(200).u32(0).u32(0).zeros(3);
  trk.raw("ACKS");
  ASSERT_EQ(trk.s.size(), 121u);
  Bytes slotted;
  slotted.raw(kMagic).u8(5).u8(0).u32(0).u32(1).u32(1).u32(1).name(u"Slot").u32le(0).u8(1).u32(0).u32(1)
      .zeros(4).u32(7).u32(8).zeros(6).raw(kTrailer);

  struct Case {
    const char* method;
    const char* target;
    const char* mode;  // empty for the methods without one
    std::string before;  // empty: no file there
  } cases[] = {
      {"ImportTrack", "TRACKS.DAT", "NULL", ReadAll(dir / "TRACKS.DAT")},
      {"ReplaceTracks", "TRACKS.DAT", "", ReadAll(dir / "TRACKS.DAT")},
      {"ReplaceTracksNew", "MYWALK.TRK", "", trk.s},
      {"ImportTrack", "MYWALK.TRK", "SYNCNEW", trk.s},
      {"ImportTrack", "SLOTS.DAT", "SYNC", slotted.s},
      {"ImportTrack", "NEW.DAT", "SYNC", ""},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.method) + " " + c.target + " " + c.mode;
    const std::string target = dir / c.target;
    std::vector<std::string> call = {c.method, dir / "walk.gpx", target};
    if (*c.mode) call.push_back(c.mode);
    std::filesystem::remove(target);
    if (!c.before.empty()) WriteAll(target, c.before);

    const std::vector<std::string> files = testutil::Tree(dir.path());

    // The old file stays byte for byte, and nothing new is left beside it.
    EXPECT_TRUE(Answers(0, 150, call)) << what;
    EXPECT_EQ(testutil::Tree(dir.path()), files) << what;
    EXPECT_EQ(std::filesystem::exists(target), !c.before.empty()) << what;
    if (!c.before.empty()) {
      EXPECT_EQ(ReadAll(target), c.before) << what;
    }

    // Without the limit the same call writes the file.
    EXPECT_TRUE(Answers(1, RLIM_INFINITY, call)) << what;
    EXPECT_NE(ReadAll(target), c.before) << what;
    EXPECT_GT(ReadAll(target).size(), 150u) << what;
  }

  // The exports replace their files whole as well: an earlier export's PLT
  // and GPX files stay when the new ones cannot be written.
  WriteAll(dir / "Walk.plt", "an earlier export");
  WriteAll(dir / "out.gpx", "an earlier GPX");
  ASSERT_EQ(WriteTrackFile(dir / "walk.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  const std::vector<std::string> files = testutil::Tree(dir.path());
  EXPECT_TRUE(Answers(0, 150, {"ExportTrack", dir / "TRACKS.DAT", dir / "out.gpx", "NULL"}));
  EXPECT_EQ(testutil::Tree(dir.path()), files);
  EXPECT_EQ(ReadAll(dir / "Walk.plt"), "an earlier export");
  EXPECT_EQ(ReadAll(dir / "out.gpx"), "an earlier GPX");
  EXPECT_TRUE(Answers(1, RLIM_INFINITY, {"ExportTrack", dir / "TRACKS.DAT", dir / "out.gpx", "NULL"}));
  EXPECT_EQ(ReadAll(dir / "Walk.plt").substr(0, 11), "OziExplorer");
  EXPECT_EQ(ReadAll(dir / "out.gpx").substr(0, 4), "<gpx");
}

// An export writes every one of its files beside its name first and
// replaces them only once all are whole: an export that fails part way (here
// the second track's file is past the file size limit) replaces none of the
// files of an earlier export and leaves nothing beside them.
TEST(TrackExport, AnExportReplacesAllItsFilesOrNone) {
  FixedClock clock;
  TempDir dir;
  std::string big;
  for (int i = 0; i < 300; ++i) big += "<trkpt lat=\"" + std::to_string(i / 10.0) + "\" lon=\"1\"/>";
  WriteAll(dir / "in.gpx", Gpx("<trk><name>Small</name><trkseg><trkpt lat=\"1\" lon=\"1\"/></trkseg></trk>"
                               "<trk><name>Big</name><trkseg>" + big + "</trkseg></trk>"));
  ASSERT_EQ(WriteTrackFile(dir / "in.gpx", dir / "TRACKS.DAT", "NULL"), 1);
  WriteAll(dir / "Small.plt", "an earlier Small");
  WriteAll(dir / "Big.plt", "an earlier Big");
  WriteAll(dir / "all.gpx", "an earlier GPX");
  const std::vector<std::string> files = testutil::Tree(dir.path());
  const std::vector<std::string> call = {"ExportTrack", dir / "TRACKS.DAT", dir / "all.gpx", "NULL"};
  EXPECT_TRUE(Answers(0, 2000, call));
  EXPECT_EQ(testutil::Tree(dir.path()), files);
  EXPECT_EQ(ReadAll(dir / "Small.plt"), "an earlier Small");
  EXPECT_EQ(ReadAll(dir / "Big.plt"), "an earlier Big");
  EXPECT_EQ(ReadAll(dir / "all.gpx"), "an earlier GPX");
  EXPECT_TRUE(Answers(1, RLIM_INFINITY, call));
  EXPECT_EQ(ReadAll(dir / "Small.plt").substr(0, 11), "OziExplorer");
  EXPECT_GT(ReadAll(dir / "Big.plt").size(), 2000u);
  EXPECT_EQ(ReadAll(dir / "all.gpx").substr(0, 4), "<gpx");
}

// Writers of one track file take turns: imports started at once by two
// processes, each adding a track of 300,000 points (wider than the file's
// slots, so each rewrites the file), both answer 1 and both tracks are
// there.
TEST(TrackFileOlder, ImportsAtOnceIntoOneFileLoseNoTrack) {
  TempDir dir;
  for (const char* name : {"North", "South"}) {
    std::string points;
    points.reserve(300000 * 40);
    for (int i = 0; i < 300000; ++i) points += "<trkpt lat=\"1\" lon=\"" + std::to_string(i % 90) + "\"/>";
    WriteAll(dir / (std::string(name) + ".gpx"),
             Gpx(std::string("<trk><name>") + name + "</name><trkseg>" + points + "</trkseg></trk>"));
  }
  for (int round = 0; round < 3; ++round) {
    // A slotted file of one track, its slots too small for the new tracks.
    WriteAll(dir / "TRACKS.DAT", SlottedFile(5, round % 2 == 1));
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> children;
    for (const char* name : {"North", "South"}) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        // Both start their import when the parent says so.
        ::close(go[1]);
        char c;
        if (::read(go[0], &c, 1) != 1) ::_exit(3);
        ::_exit(WriteTrackFile(dir / (std::string(name) + ".gpx"), dir / "TRACKS.DAT", "APPEND") == 1 ? 0 : 1);
      }
      ASSERT_GT(pid, 0);
      children.push_back(pid);
    }
    ::close(go[0]);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[1]);
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << round;
    }
    const TrackList t = ReadTrackFile(dir / "TRACKS.DAT");
    ASSERT_EQ(t.size(), 3u) << round;
    std::vector<std::u16string> names;
    for (const TrackRecord& r : t) names.push_back(FixedText(r.name));
    std::sort(names.begin() + 1, names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Old", u"North", u"South"})) << round;
    EXPECT_EQ(t[1].pointCount, 300001) << round;
    EXPECT_EQ(t[2].pointCount, 300001) << round;
    EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"North.gpx", "South.gpx", "TRACKS.DAT"}));
  }
}

}  // namespace
