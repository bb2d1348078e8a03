// The component in the host program, replacing a user's files: under a
// real file size limit, and as a user who may not write every file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tests/test_util.h"

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

namespace fs = std::filesystem;

const std::string kGpx =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\">\n"
    "<wpt lat=\"45.5\" lon=\"9.25\"><name>Home</name></wpt>\n"
    "<trk><name>Walk</name><trkseg>"
    "<trkpt lat=\"45.1\" lon=\"9.1\"/><trkpt lat=\"45.2\" lon=\"9.2\"/><trkpt lat=\"45.3\" lon=\"9.3\"/>"
    "</trkseg></trk>\n</gpx>\n";

std::vector<std::string> HostCall(const std::vector<std::string>& methodAndArgs) {
  std::vector<std::string> argv = {XPCOMHOST_PROGRAM, WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1"};
  argv.insert(argv.end(), methodAndArgs.begin(), methodAndArgs.end());
  return argv;
}

// The host runs under a file size limit smaller than the file a call
// writes, SIGXFSZ at its default action: the write fails as on a full disk,
// the call answers 0 and the host ends normally (a host the signal ended
// would give no answer and 153), the user's file as it was and nothing
// beside it.
TEST(HostFiles, UnderAFileSizeLimitACallAnswersZeroAndLeavesTheFile) {
  TempDir dir;
  WriteAll(dir / "walk.gpx", kGpx);
  WriteAll(dir / "TRACKS.DAT", "the user's tracks");
  WriteAll(dir / "contacts.dat", "the user's contacts");
  const std::vector<std::string> calls[] = {
      {"ImportTrack", dir / "walk.gpx", dir / "TRACKS.DAT", "NULL"},
      {"ImportTrack", dir / "walk.gpx", dir / "NEW.DAT", "NULL"},
      {"ImportContacts", dir / "walk.gpx", dir / "contacts.dat", "0"},
  };
  for (const auto& call : calls) {
    WriteAll(dir / "out.txt", "");
    const std::vector<std::string> before = testutil::Tree(dir.path());
    EXPECT_EQ(testutil::RunWithFileLimit(40, HostCall(call), dir / "out.txt"), 0) << call[0] << " " << call[2];
    EXPECT_EQ(ReadAll(dir / "out.txt"), "0\n") << call[0] << " " << call[2];
    EXPECT_EQ(testutil::Tree(dir.path()), before) << call[0] << " " << call[2];
  }
  EXPECT_EQ(ReadAll(dir / "TRACKS.DAT"), "the user's tracks");
  EXPECT_EQ(ReadAll(dir / "contacts.dat"), "the user's contacts");
}

// Run as a user who is not root: a track or contacts file the user may not
// write is not replaced (the call answers 0, as writing it in place would
// fail), and one the user may write is replaced and keeps its mode.
TEST(HostFiles, AFileTheUserMayNotWriteIsNotReplacedAndAReplacedOneKeepsItsMode) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
  ASSERT_TRUE(testutil::Own(dir.path()));
  WriteAll(dir / "walk.gpx", kGpx);
  struct Case {
    const char* method;
    const char* target;
    const char* last;
    mode_t mode;
    bool replaced;
  } cases[] = {{"ImportTrack", "TRACKS.DAT", "NULL", 0444, false},
               {"ImportTrack", "TRACKS.DAT", "NULL", 0640, true},
               {"ImportContacts", "contacts.dat", "0", 0444, false},
               {"ImportContacts", "contacts.dat", "0", 0604, true}};
  for (const Case& c : cases) {
    const std::string what = std::string(c.method) + " " + std::to_string(c.mode);
    const std::string target = dir / c.target;
    WriteAll(target, "the user's file");
    ASSERT_EQ(::chmod(target.c_str(), c.mode), 0);
    ASSERT_TRUE(testutil::Own(target));
    WriteAll(dir / "out.txt", "");
    ASSERT_TRUE(testutil::Own(dir / "out.txt"));
    const std::vector<std::string> argv = HostCall({c.method, dir / "walk.gpx", target, c.last});
    EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] {
      plat::Redirect output;
      output.output = dir / "out.txt";
      return plat::RunAndWait(argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), output).exitCode == 0;
    })) << what;
    EXPECT_EQ(ReadAll(dir / "out.txt"), c.replaced ? "1\n" : "0\n") << what;
    EXPECT_EQ(ReadAll(target) != "the user's file", c.replaced) << what;
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode) << what;
    EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{c.target, "out.txt", "walk.gpx"})) << what;
    fs::remove(target);
  }
}

}  // namespace
