// The component in the host program, replacing a user's files: under a
// real file size limit, as a user who may not write every file, and from
// sources that are not what the call takes.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "waybook/tests/host_call.h"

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

// ExportContacts replaces its target only from a whole contacts file: a
// source that is missing, cannot be read to its end, is cut short or holds
// more than its count says, or is no contacts file at all (the arguments
// given the other way round, a track file, random bytes) answers 0 and
// leaves the target, the user's contacts file included, as it was; such a
// file lists nothing in GetContactsSummary. A whole file without contacts
// still exports the frame alone.
TEST(HostFiles, ExportContactsReplacesItsTargetOnlyFromAWholeContactsFile) {
  TempDir dir;
  const std::string out = dir / "out.txt";
  using waybooktest::HostAnswer;
  std::string many = "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n";
  for (int i = 0; i < 1500; ++i)
    many += "<wpt lat=\"45." + std::to_string(i) + "\" lon=\"9.25\"><name>W" + std::to_string(i) + "</name></wpt>\n";
  WriteAll(dir / "many.gpx", many + "</gpx>\n");
  WriteAll(dir / "walk.gpx", waybooktest::kWalkGpx);
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "many.gpx", dir / "CONTACTS.DAT", "0"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "TRACKS.DAT", "NULL"}, out), "1\n");
  const std::string contacts = ReadAll(dir / "CONTACTS.DAT");
  ASSERT_EQ(contacts.size(), 365u + 1500 * 329);
  std::mt19937 random(54);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  WriteAll(dir / "cut.dat", contacts.substr(0, 250000));
  WriteAll(dir / "longer.dat", contacts + "more");
  WriteAll(dir / "noise.dat", noise);
  WriteAll(dir / "empty.dat", "");
  WriteAll(dir / "flaky.dat", contacts);
  const struct {
    const char* what;
    std::string source;
    std::string target;
    const char* fault;  // of the flaky card, for the source
  } refused[] = {
      {"a missing source", dir / "none.dat", dir / "out.gpx", nullptr},
      {"the arguments the other way round", dir / "walk.gpx", dir / "CONTACTS.DAT", nullptr},
      {"a track file", dir / "TRACKS.DAT", dir / "out.gpx", nullptr},
      {"random bytes", dir / "noise.dat", dir / "out.gpx", nullptr},
      {"an empty file", dir / "empty.dat", dir / "out.gpx", nullptr},
      {"1,500 contacts cut to 250,000 bytes", dir / "cut.dat", dir / "out.gpx", nullptr},
      {"bytes after the counted contacts", dir / "longer.dat", dir / "out.gpx", nullptr},
      {"a read that ends early", dir / "flaky.dat", dir / "out.gpx", "short-read"},
  };
  WriteAll(dir / "out.gpx", "the user's earlier export");
  for (const auto& c : refused) {
    const std::string before = ReadAll(c.target);
    const std::vector<std::string> files = testutil::Tree(dir.path());
    {
      waybooktest::ScopedEnvironment flaky({{"LD_PRELOAD", c.fault ? FLAKY_CARD_LIBRARY : ""},
                                            {"FLAKY_CARD_NAME", "flaky.dat"},
                                            {"FLAKY_CARD_FAULT", c.fault ? c.fault : ""}});
      EXPECT_EQ(HostAnswer({"ExportContacts", c.source, c.target}, out), "0\n") << c.what;
    }
    EXPECT_TRUE(ReadAll(c.target) == before) << c.what;
    EXPECT_EQ(testutil::Tree(dir.path()), files) << c.what;
    if (!c.fault) {
      EXPECT_EQ(HostAnswer({"GetContactsSummary", c.source}, out), "\n") << c.what;
    }
  }
  // The same file read whole exports all of its contacts.
  ASSERT_EQ(HostAnswer({"ExportContacts", dir / "flaky.dat", dir / "out.gpx"}, out), "1\n");
  const std::string all = ReadAll(dir / "out.gpx");
  size_t waypoints = 0;
  for (size_t at = all.find("<wpt "); at != std::string::npos; at = all.find("<wpt ", at + 1)) ++waypoints;
  EXPECT_EQ(waypoints, 1500u);
  // Counted 0 over no contacts: the frame alone, and an empty list.
  std::string none = contacts.substr(0, 365);
  none.replace(12, 4, std::string(4, '\0'));
  WriteAll(dir / "none.dat", none);
  ASSERT_EQ(HostAnswer({"ExportContacts", dir / "none.dat", dir / "out.gpx"}, out), "1\n");
  EXPECT_NE(ReadAll(dir / "out.gpx").find("</time>\r\n</gpx>"), std::string::npos);
  EXPECT_EQ(HostAnswer({"GetContactsSummary", dir / "none.dat"}, out), "\n");
}

}  // namespace
