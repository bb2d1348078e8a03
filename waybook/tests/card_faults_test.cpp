// A card that answers a look or a read wrong, through the host with one
// flaky file (flaky_card preloaded): a file whose state or content cannot be
// read whole is neither a missing file nor an empty one. The call that
// would have replaced or extended it answers 0 and leaves it as it was; the
// same call on a sound card answers 1.
#include <gtest/gtest.h>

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

}  // namespace
