// What killed writers leave beside the device files and exports, and what
// the next call does with it, through the host: a call killed (SIGKILL) at
// an exact step by the preloaded failing-calls seam; the user's own files
// of the forms the writers' files take; a folder the user may write but not
// list.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/tests/killed_writer.h"
#include "platform/tests/test_util.h"
#include "waybook/tests/host_call.h"

namespace {

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
using waybooktest::HostAnswer;
using waybooktest::ScopedEnvironment;

// An export of every track killed at each rename it makes, one at a time,
// over the files of an earlier export: the next call into that folder (of
// any writer of a device file) puts the export's files back whole, the
// earlier ones all, or (killed once every file was in place) the new ones
// all, and nothing is left beside them.
TEST(KilledWriters, AnExportKilledAtAnyRenameIsPutBackWholeByTheNextCall) {
  TempDir dir;
  const std::string out = dir / "answer.txt";
  WriteAll(dir / "walk.gpx", waybooktest::kWalkGpx);
  WriteAll(dir / "more.gpx", waybooktest::kMoreGpx);
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", dir / "TRACKS.DAT", "NULL"}, out), "1\n");
  ASSERT_EQ(HostAnswer({"ImportTrack", dir / "more.gpx", dir / "TRACKS.DAT", "APPEND"}, out), "1\n");
  const std::string exports = dir / "exports";
  const std::vector<std::string> files = {"Run.plt", "Walk.plt", "all.gpx"};
  int kills = 0;
  for (int n = 1;; ++n) {
    SCOPED_TRACE("killed at rename " + std::to_string(n));
    for (const std::string& name : files) WriteAll(exports + "/" + name, "earlier " + name);
    std::string answer;
    {
      ScopedEnvironment kill({{"LD_PRELOAD", FAILING_CALLS_PRELOAD},
                              {"NAVIMBRA_FAILING_CALLS", "renameat2:" + std::to_string(n) + ":kill"}});
      answer = HostAnswer({"ExportTrack", dir / "TRACKS.DAT", exports + "/all.gpx", "NULL"}, out);
    }
    ASSERT_TRUE(answer == "1\n" || answer == "no answer") << answer;
    ASSERT_EQ(HostAnswer({"ImportContacts", dir / "walk.gpx", exports + "/contacts.dat", "0"}, out), "1\n");
    int earlier = 0;
    for (const std::string& name : files) earlier += ReadAll(exports + "/" + name) == "earlier " + name;
    EXPECT_TRUE(answer == "1\n" ? earlier == 0 : earlier == 0 || earlier == 3) << earlier;
    EXPECT_EQ(testutil::Tree(exports), (std::vector<std::string>{"Run.plt", "Walk.plt", "all.gpx", "contacts.dat"}));
    std::remove((exports + "/contacts.dat").c_str());
    if (answer == "1\n") break;
    ++kills;
  }
  EXPECT_GE(kills, 3);
}

// The user's own files beside a device file, of the forms the writers'
// side files and waiting folders take (without the mark that proves this
// system made them), stay whatever writes the file; a side file a killed
// writer of that file left goes with the next writer of it (files replaced
// together, as an export's, have no side files: theirs wait in a folder of
// the call's own).
TEST(KilledWriters, TheUsersFilesBesideEveryWriterStay) {
  struct Call {
    std::vector<std::string> args;  // the file written is args[2] (args[1] for ExportContacts' output)
    std::string target;
  };
  TempDir dir;
  const std::string out = dir / "answer.txt";
  WriteAll(dir / "walk.gpx", waybooktest::kWalkGpx);
  const std::string cards = dir / "card";
  ASSERT_EQ(HostAnswer({"ImportContacts", dir / "walk.gpx", dir / "CONTACTS.DAT", "0"}, out), "1\n");
  const std::vector<Call> calls = {
      {{"ImportTrack", dir / "walk.gpx", cards + "/TRACKS.DAT", "NULL"}, "TRACKS.DAT"},
      {{"ImportContacts", dir / "walk.gpx", cards + "/CONTACTS.DAT", "0"}, "CONTACTS.DAT"},
      {{"ExportContacts", dir / "CONTACTS.DAT", cards + "/walk.gpx"}, "walk.gpx"},
      {{"ExportTrack", cards + "/TRACKS.DAT", cards + "/walk.gpx", "NULL"}, "walk.gpx"},
  };
  for (const Call& call : calls) {
    SCOPED_TRACE(call.args[0]);
    std::filesystem::remove_all(cards);
    WriteAll(cards + "/" + call.target, "earlier");
    if (call.args[0] == "ExportTrack") {
      ASSERT_EQ(HostAnswer({"ImportTrack", dir / "walk.gpx", cards + "/TRACKS.DAT", "NULL"}, out), "1\n");
    }
    const std::vector<std::string> users = {call.target + ".new-backup", call.target + ".new-Sunday",
                                            call.target + ".new-edited", call.target + ".part-aB3dE9",
                                            call.target + ".new-abcdefghijklm", ".replacing-photos/photo.jpg",
                                            ".replacing-abcdefghijklm/photo.jpg"};
    for (const std::string& name : users) WriteAll(cards + "/" + name, "the user's");
    const bool set = call.args[0] == "ExportTrack";
    const std::string killed = set ? "" : testutil::KilledWritersSideFile(cards + "/" + call.target);
    ASSERT_TRUE(set || !killed.empty());
    const std::vector<std::string> before = testutil::Tree(cards);
    ASSERT_EQ(HostAnswer(call.args, out), "1\n");
    for (const std::string& name : users) EXPECT_EQ(ReadAll(cards + "/" + name), "the user's") << name;
    const std::vector<std::string> after = testutil::Tree(cards);
    EXPECT_EQ(std::count(after.begin(), after.end(), killed), 0) << "a killed writer's side file";
    for (const std::string& name : before) {
      if (name != killed) {
        EXPECT_NE(std::find(after.begin(), after.end(), name), after.end()) << name;
      }
    }
  }
}

// A folder the user may write in but not list (mode 0333): the writers
// that replace a device file whole work there as they work anywhere.
TEST(KilledWriters, AFolderTheUserMayWriteButNotListTakesTheDeviceFiles) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string out = dir / "answer.txt";
  WriteAll(dir / "walk.gpx", waybooktest::kWalkGpx);
  const std::string drop = dir / "drop";
  WriteAll(drop + "/TRACKS.DAT", "");
  std::filesystem::remove(drop + "/TRACKS.DAT");
  ASSERT_TRUE(testutil::Own(drop));
  ASSERT_TRUE(testutil::Own(dir / "walk.gpx"));
  ASSERT_EQ(::chmod(drop.c_str(), 0333), 0);
  EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] {
    const std::string answers = "/tmp/navimbra-answer-" + std::to_string(::getpid());
    const bool ok = HostAnswer({"ImportTrack", dir / "walk.gpx", drop + "/TRACKS.DAT", "NULL"}, answers) == "1\n" &&
                    HostAnswer({"ImportTrack", dir / "walk.gpx", drop + "/TRACKS.DAT", "NULL"}, answers) == "1\n" &&
                    HostAnswer({"ImportTrack", dir / "walk.gpx", drop + "/TRACKS.DAT", "APPEND"}, answers) == "1\n" &&
                    HostAnswer({"ImportContacts", dir / "walk.gpx", drop + "/CONTACTS.DAT", "0"}, answers) == "1\n" &&
                    HostAnswer({"ExportTrack", drop + "/TRACKS.DAT", drop + "/all.gpx", "NULL"}, answers) == "1\n";
    std::remove(answers.c_str());
    return ok;
  }));
  ASSERT_EQ(::chmod(drop.c_str(), 0755), 0);
  EXPECT_EQ(testutil::Tree(drop),
            (std::vector<std::string>{"CONTACTS.DAT", "TRACKS.DAT", "Walk.plt", "Walk_2.plt", "all.gpx"}));
}

}  // namespace
