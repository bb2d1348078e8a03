// A card that answers a look or a read wrong, through the host with one
// flaky file (flaky_card preloaded): a file whose state or content cannot be
// read whole is neither a missing file nor an empty one. The call that
// would have replaced or extended it answers 0 and leaves it as it was; the
// same call on a sound card answers 1. And a card that fills up, or a host
// killed, in the middle of an append: the next append finds the track file
// whole and adds to it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/tests/test_util.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using waybooktest::HostAnswer;
using waybooktest::ScopedEnvironment;

using waybooktest::HostArguments;
using waybooktest::kMoreGpx;
using waybooktest::kWalkGpx;

TEST(CardFaults, AFileThatCannotBeReadWholeIsLeftAndTheCallAnswersZero) {
  TempDir dir;
  WriteAll(dir / "walk.gpx", kWalkGpx);
  WriteAll(dir / "more.gpx", kMoreGpx);
  const std::string out = dir / "out.txt";
  struct Case {
    const char* what;
    const char* fault;
    const char* file;  // the flaky one, made from walk.gpx first
    std::vector<std::string> make, call;
  } cases[] = {
      // One read error on the look at the track file: an append must not
      // take the file for a missing one and write it anew.
      {"an append after a failed look", "look", "TRACKS.DAT",
       {"ImportTrack", dir / "walk.gpx", dir / "TRACKS.DAT", "NULL"},
       {"ImportTrack", dir / "more.gpx", dir / "TRACKS.DAT", "APPEND"}},
      // A read that gives no byte of a contacts file of 1,023 bytes (two
      // contacts): a merge must not take it for an empty file.
      {"a merge after a short read", "short-read", "contacts.dat",
       {"ImportContacts", dir / "walk.gpx", dir / "contacts.dat", "0"},
       {"ImportContacts", dir / "more.gpx", dir / "contacts.dat", "1"}},
      {"a route added after a short read", "short-read", "routes.xml",
       {"AddRoute", "Tour", dir / "walk.gpx", dir / "routes.xml"},
       {"AddRoute", "Back", dir / "more.gpx", dir / "routes.xml"}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(HostAnswer(c.make, out), "1\n") << c.what;
    const std::string before = ReadAll(dir / c.file);
    if (std::string(c.file) == "contacts.dat") {
      ASSERT_EQ(before.size(), 1023u);
    }
    const std::vector<std::string> files = testutil::Tree(dir.path());
    {
      ScopedEnvironment flaky({{"LD_PRELOAD", FLAKY_CARD_LIBRARY},
                               {"FLAKY_CARD_NAME", c.file},
                               {"FLAKY_CARD_FAULT", c.fault}});
      EXPECT_EQ(HostAnswer(c.call, out), "0\n") << c.what;
    }
    EXPECT_EQ(ReadAll(dir / c.file), before) << c.what;
    EXPECT_EQ(testutil::Tree(dir.path()), files) << c.what;
    // On a sound card the same call is done.
    EXPECT_EQ(HostAnswer(c.call, out), "1\n") << c.what;
    EXPECT_GT(ReadAll(dir / c.file).size(), before.size()) << c.what;
  }
}

// A slotted track file (version 5, little-endian, slots of `capacity`
// points) that holds one track "Old" of one point, or none.
std::string Version5File(uint32_t capacity, bool oneTrack) {
  std::string b("\x01\x02\x03\x04\x05\x06\x07\x05\x01", 9);
  auto u32 = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b += static_cast<char>(v >> (8 * i));
  };
  u32(0);
  u32(oneTrack ? 1 : 0);
  u32(oneTrack ? 1 : 0);
  u32(capacity);
  if (oneTrack) {
    b += std::string("O\0l\0d\0", 6) + std::string(34, '\0');
    u32(1200000000);  // its time
    b += '\x01';     // enabled
    u32(2);           // colour
    u32(1);           // points
    u32(0);
    u32(5621742);  // the point: y, x, time, speed, aux
    u32(1001875);
    u32(1200000000);
    b += std::string(2, '\0');
    b += std::string(14 * (capacity - 1), '\0');
  }
  return b + std::string("\x07\x06\x05\x04\x03\x02\x01", 7);
}

// The track files an append is tried on: the older variant as an import
// makes it (version 4), and slotted files whose slots hold the new track,
// that hold no slot yet, and whose slots are too narrow for it (the file is
// then rewritten whole with wider slots).
struct AppendCase {
  const char* what;
  std::string file;
};

std::vector<AppendCase> AppendCases(const std::string& version4) {
  return {{"version 4", version4},
          {"version 5, in its slots", Version5File(3, true)},
          {"version 5, no slot yet", Version5File(10000000, false)},
          {"version 5, slots widened", Version5File(1, true)}};
}

// An append killed at any step (each write, truncation, sync, link, rename
// or removal it makes: SIGKILL at that call, through the flaky card) leaves
// a file whose tracks every reader reads: the old ones, or the old and the
// new ones when the kill came after the count. The next append takes the
// file as if the killed one had not happened (or as done, when it was) and
// answers 1; nothing of the killed append is left beside the file.
TEST(CardFaults, AnAppendKilledAtAnyStepIsUndoneByTheNext) {
  TempDir dir;
  ScopedEnvironment clock({{"NAVIMBRA_CLOCK", "1700000000"}});
  WriteAll(dir / "walk.gpx", kWalkGpx);
  WriteAll(dir / "more.gpx", kMoreGpx);
  const std::string out = dir / "out.txt", target = dir / "TRACKS.DAT";
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", target, "NULL"}, out), "1\n");
  const std::vector<std::string> append = {"ImportTrack", dir / "more.gpx", target, "ADD"};
  for (const AppendCase& c : AppendCases(ReadAll(target))) {
    // The file after one append and after two, uninterrupted.
    WriteAll(target, c.file);
    const std::string oldList = HostAnswer({"GetTrackList", target}, out);
    ASSERT_EQ(HostAnswer(append, out), "1\n") << c.what;
    const std::string once = ReadAll(target), onceList = HostAnswer({"GetTrackList", target}, out);
    ASSERT_EQ(HostAnswer(append, out), "1\n") << c.what;
    const std::string twice = ReadAll(target);
    ASSERT_NE(once, twice) << c.what;
    const std::vector<std::string> files = testutil::Tree(dir.path());

    int step = 1;
    for (;; ++step) {
      const std::string what = std::string(c.what) + ", killed at step " + std::to_string(step);
      WriteAll(target, c.file);
      std::string answer;
      {
        ScopedEnvironment kill({{"LD_PRELOAD", FLAKY_CARD_LIBRARY},
                                {"FLAKY_CARD_FAULT", "kill"},
                                {"FLAKY_CARD_STEP", std::to_string(step)}});
        answer = HostAnswer(append, out);
      }
      if (answer == "1\n") break;  // done before the step came
      ASSERT_EQ(answer, "no answer") << what;
      const std::string list = HostAnswer({"GetTrackList", target}, out);
      EXPECT_TRUE(list == oldList || list == onceList) << what << ": " << list;
      ASSERT_EQ(HostAnswer(append, out), "1\n") << what;
      EXPECT_TRUE(ReadAll(target) == (list == onceList ? twice : once)) << what;
      EXPECT_EQ(testutil::Tree(dir.path()), files) << what;
    }
    EXPECT_EQ(ReadAll(target), once) << c.what;
    EXPECT_EQ(testutil::Tree(dir.path()), files) << c.what;
    // Every step was tried: the record's sync and naming, the tracks and
    // the trailer, the syncs and the count, the record's removal.
    EXPECT_GT(step, 5) << c.what;
  }
}

// Runs body in a child process that has a small file system of its own at
// folder: a tmpfs of `bytes` mounted there in a mount namespace of the
// child's (nothing outside sees it, and it goes with the child). Whether
// body's expectations held; nothing when no file system can be mounted
// here (a test run without the privilege).
std::optional<bool> OnSmallCard(const std::string& folder, size_t bytes, const std::function<void()>& body) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const std::string size = "size=" + std::to_string(bytes);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
      ::_exit(77);
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return false;
  if (WEXITSTATUS(status) == 77) return std::nullopt;
  return WEXITSTATUS(status) == 0;
}

// An append on a card that fills up at any step of it (a small file system
// with less room than the append needs, a page more each time) answers 0
// and takes its bytes back: the file is as it was, and nothing is left
// beside it. Once there is room, the next append answers 1. Where the test
// may not mount a file system, a file size limit fills the card instead.
TEST(CardFaults, AnAppendOnAFullCardTakesItsBytesBack) {
  TempDir dir;
  ScopedEnvironment clock({{"NAVIMBRA_CLOCK", "1700000000"}});
  const std::string card = dir / "card", out = dir / "out.txt", target = card + "/TRACKS.DAT";
  ASSERT_TRUE(std::filesystem::create_directory(card));
  WriteAll(dir / "walk.gpx", kWalkGpx);
  // A track of 20,000 points: about 160 KB in a version-4 file, 280 KB in
  // a slotted one.
  std::string points;
  for (int i = 0; i < 20000; ++i)
    points += "<trkpt lat=\"45." + std::to_string(i) + "\" lon=\"9." + std::to_string(i) + "\"/>";
  WriteAll(dir / "long.gpx", "<gpx version=\"1.0\"><trk><name>Long</name><trkseg>" + points + "</trkseg></trk></gpx>");
  const std::vector<std::string> append = {"ImportTrack", dir / "long.gpx", target, "ADD"};
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "V4.DAT", "NULL"}, out), "1\n");
  const std::vector<AppendCase> cases = {{"version 4", ReadAll(dir / "V4.DAT")},
                                         {"version 5", Version5File(20001, true)}};

  // Tries the append with `room` bytes for it, then with all the room
  // there is, on each file.
  auto tryEach = [&](const std::function<std::string(size_t room)>& appendWithRoom) {
    for (const AppendCase& c : cases) {
      WriteAll(target, c.file);
      ASSERT_EQ(HostAnswer(append, out), "1\n") << c.what;
      const std::string once = ReadAll(target);
      const std::vector<std::string> files = testutil::Tree(card);
      size_t room = 0;
      for (;; room += 4096) {
        const std::string what = std::string(c.what) + " with " + std::to_string(room) + " bytes of room";
        WriteAll(target, c.file);
        const std::string answer = appendWithRoom(room);
        if (answer == "1\n") break;
        ASSERT_EQ(answer, "0\n") << what;
        EXPECT_TRUE(ReadAll(target) == c.file) << what << ": the file grew to " << ReadAll(target).size();
        EXPECT_EQ(testutil::Tree(card), files) << what;
        ASSERT_EQ(HostAnswer(append, out), "1\n") << what << ", then with room";
        EXPECT_TRUE(ReadAll(target) == once) << what << ", then with room";
      }
      EXPECT_TRUE(ReadAll(target) == once) << c.what;
      EXPECT_GT(room, once.size() - c.file.size()) << c.what;
    }
  };

  const std::optional<bool> mounted = OnSmallCard(card, 1024 * 1024, [&] {
    tryEach([&](size_t room) {
      // The card is filled up to `room` bytes.
      struct statvfs fs;
      if (::statvfs(card.c_str(), &fs) != 0) return std::string("no card");
      const size_t free = fs.f_bavail * fs.f_frsize;
      WriteAll(card + "/filler", std::string(free > room ? free - room : 0, 'x'));
      const std::string answer = HostAnswer(append, out);
      std::filesystem::remove(card + "/filler");
      return answer;
    });
  });
  if (mounted) {
    EXPECT_TRUE(*mounted);
    return;
  }
  std::vector<std::string> argv = HostArguments(append);
  argv.insert(argv.begin(), XPCOMHOST_PROGRAM);
  tryEach([&](size_t room) {
    // The track file may grow by `room` bytes, no more.
    const size_t limit = ReadAll(target).size() + room;
    return testutil::RunWithFileLimit(limit, argv, out) == 0 ? ReadAll(out) : std::string("no answer");
  });
}

}  // namespace
