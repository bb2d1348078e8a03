// The component as the host sees it: loaded from libtessera.so, created by
// contract ID, and BuildCartridge called by the host stand-in program from a
// folder that holds "extensions/Tessera".
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>

#include "outside/host/component_host.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "tessera/ITessera.h"
#include "tessera/tessera_module.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;

namespace {

const std::string kLibrary = std::string(NAVIMBRA_BIN) + "/libtessera.so";

TEST(TesseraComponent, RegistersAndMakesObjects) {
  host::ComponentHost components;
  std::string error;
  ASSERT_TRUE(components.Load(kLibrary, &error)) << error;
  EXPECT_THAT(components.ContractIDs(), ::testing::ElementsAre("STELMAR.org/Tessera;1"));

  nsID cid;
  ASSERT_TRUE(cid.Parse("{24d6315b-1fa0-43da-95cf-14d3c492a2f7}"));
  EXPECT_TRUE(cid.Equals(ITessera::kIID));

  // Aggregation is refused.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(components.CreateInstanceByContractID(TESSERA_CONTRACTID, static_cast<nsIComponentManager*>(&components), ITessera::kIID, &p),
            NS_ERROR_NO_AGGREGATION);
  EXPECT_EQ(p, nullptr);
  // An interface the object does not have.
  EXPECT_EQ(components.CreateInstance(cid, nullptr, nsIFactory::kIID, &p), NS_NOINTERFACE);
  EXPECT_EQ(p, nullptr);

  ASSERT_EQ(components.CreateInstance(cid, nullptr, ITessera::kIID, &p), NS_OK);
  auto* tessera = static_cast<ITessera*>(p);
  void* same = nullptr;
  ASSERT_EQ(tessera->QueryInterface(nsISupports::kIID, &same), NS_OK);
  EXPECT_EQ(same, p);
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(tessera->QueryInterface(nsIModule::kIID, &none), NS_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  // One reference from the creation, one from the query.
  EXPECT_EQ(tessera->AddRef(), 3u);
  EXPECT_EQ(tessera->Release(), 2u);
  EXPECT_EQ(tessera->Release(), 1u);

  // In this process the host program is the test itself, whose folder holds
  // no extension folder.
  PRInt32 status = 42;
  EXPECT_EQ(tessera->BuildCartridge("/nowhere/Area.kmz", "/nowhere", "12345", "F", &status), NS_OK);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(tessera->Release(), 0u);
}

}  // namespace

// The library's one export, linked into the tests from the component's sources.
NS_EXPORT_C nsresult NSGetModule(nsIComponentManager* compMgr, nsIFile* location, nsIModule** result);

namespace {

TEST(TesseraModule, ItsOneComponentIsServedByTheGenericModule) {
  // The module that NSGetModule hands out serves the description's class: its
  // factory makes a working CTessera, and nothing for other classes.
  nsIModule* module = nullptr;
  ASSERT_EQ(NSGetModule(nullptr, nullptr, &module), NS_OK);
  ASSERT_NE(module, nullptr);
  void* p = nullptr;
  ASSERT_EQ(module->GetClassObject(nullptr, ITessera::kIID, nsIFactory::kIID, &p), NS_OK);
  auto* factory = static_cast<nsIFactory*>(p);
  void* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, ITessera::kIID, &object), NS_OK);
  auto* tessera = static_cast<ITessera*>(object);
  PRInt32 status = 42;
  EXPECT_EQ(tessera->BuildCartridge("/nowhere/Area.kmz", "/nowhere", "12345", "F", &status), NS_OK);
  EXPECT_EQ(status, -1);  // no extension folder beside the test program
  EXPECT_EQ(tessera->Release(), 0u);
  const nsCID foreign = {0x57C025C9, 0x2A80, 0x4B99, {0xA9, 0x74, 0xD0, 0x53, 0x10, 0x0D, 0xAE, 0x2C}};
  void* none = reinterpret_cast<void*>(1);
  EXPECT_NE(module->GetClassObject(nullptr, foreign, nsIFactory::kIID, &none), NS_OK);
  EXPECT_EQ(none, nullptr);
  factory->Release();
  module->Release();

  // The module's name and version are read by no host call; the name keeps
  // its quotes and its double "s".
  const nsModuleInfo& m = tessera::TesseraModuleInfo();
  EXPECT_EQ(m.mVersion, 0x00015000u);
  EXPECT_STREQ(m.mModuleName, "\"TesserasModule\"");
}

TEST(TesseraModule, TheLibraryExportsOnlyNSGetModule) {
  TempDir dir;
  plat::ProcessResult r =
      plat::RunAndWait("nm", std::vector<std::string>{"-D", "--defined-only", kLibrary}, {"", dir / "nm"});
  ASSERT_TRUE(r.started);
  ASSERT_EQ(r.exitCode, 0);
  std::vector<std::string> names;
  std::istringstream lines(ReadAll(dir / "nm"));
  for (std::string line; std::getline(lines, line);) names.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, std::vector<std::string>{"NSGetModule"});
}

TEST(TesseraModule, ConstructorAndMissingTexts) {
  void* p = reinterpret_cast<void*>(1);
  nsISupports* outer = reinterpret_cast<nsISupports*>(&p);
  EXPECT_EQ(tessera::TesseraConstructor(outer, ITessera::kIID, &p), NS_ERROR_NO_AGGREGATION);
  EXPECT_EQ(p, nullptr);
  ASSERT_EQ(tessera::TesseraConstructor(nullptr, nsISupports::kIID, &p), NS_OK);
  auto* object = static_cast<nsISupports*>(p);
  void* iface = nullptr;
  ASSERT_EQ(object->QueryInterface(ITessera::kIID, &iface), NS_OK);
  EXPECT_EQ(iface, p);
  auto* tessera = static_cast<ITessera*>(iface);
  // Null texts are empty texts, and a null out parameter is not written;
  // the call still succeeds (here with no extension folder beside the test).
  EXPECT_EQ(tessera->BuildCartridge(nullptr, nullptr, nullptr, nullptr, nullptr), NS_OK);
  PRInt32 status = 42;
  EXPECT_EQ(tessera->BuildCartridge(nullptr, nullptr, nullptr, nullptr, &status), NS_OK);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(tessera->Release(), 1u);
  EXPECT_EQ(object->Release(), 0u);
}

const char* kEnv[] = {"TESSERA_TEST_LOG", "TESSERA_TEST_TILES", "TESSERA_TEST_TILEWRIGHT_EXIT",
                      "TESSERA_TEST_MAP_WRITES", "TESSERA_TEST_EXTRA", "TESSERA_TEST_HANG"};

// The host program copied into a folder of its own, beside
// "extensions/Tessera" with the recording stand-ins for tilewright.exe and
// Map.exe.
class HostedConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kEnv) ::unsetenv(v);
    fs::create_directories(ext);
    fs::create_directories(log);
    fs::create_directories(out);
    fs::create_directories(root / "maps");
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/xpcomhost", program);
    for (const char* name : {"tilewright.exe", "Map.exe"})
      fs::copy_file(std::string(NAVIMBRA_BIN) + "/tessera_stand_in", ext + "/" + name);
    WriteAll(input, "archive");
    ::setenv("TESSERA_TEST_LOG", log.c_str(), 1);
    ::setenv("TESSERA_TEST_TILES", "S330000_E1510000.JPG", 1);
  }
  void TearDown() override {
    for (const char* v : kEnv) ::unsetenv(v);
  }
  // Runs the host on BuildCartridge; the printed status, or a note of how
  // the host ended when it did not end normally.
  std::string Build(const std::string& input) {
    plat::Redirect redirect;
    redirect.output = root / "host.out";
    auto r = plat::RunAndWait(program, {kLibrary, "STELMAR.org/Tessera;1", "BuildCartridge", input, out, "00507", "D"},
                              redirect);
    if (!r.started) return "not started";
    if (r.exitCode != 0) return "host exit " + std::to_string(r.exitCode);
    return ReadAll(root / "host.out");
  }

  // Starts the host on BuildCartridge without waiting; what it prints goes
  // to the file printed.
  pid_t StartBuild(const std::string& map, const std::string& output, const std::string& printed) {
    const std::vector<std::string> args = {program, kLibrary, "STELMAR.org/Tessera;1", "BuildCartridge",
                                           map,     output,   "00507",                 "D"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!std::freopen(printed.c_str(), "w", stdout)) ::_exit(126);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
    return pid;
  }

  TempDir root;
  std::string program = root / "host/xpcomhost";
  std::string ext = root / "host/extensions/Tessera";
  std::string log = root / "log";
  std::string out = root / "out";
  std::string input = root / "maps/Area.kmz";
};

TEST_F(HostedConversion, RunsTheWholeRequest) {
  EXPECT_EQ(Build(input), "1\n");
  EXPECT_EQ(testutil::ReadAll(log + "/tilewright.exe.args"), ext + "/KmzWork/Area.kmz\nD\nstelmarpro\n");
  EXPECT_EQ(testutil::ReadAll(log + "/Map.exe.args"),
            "AU-R005.07\n" + ext + "\n" + ext + "/KmzWork/Area\\*.jpg\nD\n");
  EXPECT_EQ(ReadAll(out + "/AUR00507.TCV"), "cartridge AU-R005.07");
  EXPECT_FALSE(fs::exists(ext + "/KmzWork"));
  EXPECT_FALSE(fs::exists(root / "maps/Area"));
}

TEST_F(HostedConversion, EveryStatus) {
  struct Case {
    const char* what;
    const char* tilewrightExit;
    const char* mapWrites;
    const char* removed;  // file taken away under the host folder
    const char* status;
  };
  const Case cases[] = {
      {"done", "1", "C04", "", "1\n"},
      {"done, rotated overlay", "7", "C04", "", "7\n"},
      {"tilewright's code", "5", "C04", "", "5\n"},
      {"tilewright's zero", "0", "C04", "", "0\n"},
      {"no cartridge", "1", "none", "", "-3\n"},
      {"no Map.exe", "1", "C04", "extensions/Tessera/Map.exe", "-4\n"},
      {"no tilewright.exe", "1", "C04", "extensions/Tessera/tilewright.exe", "-2\n"},
      {"no map", "1", "C04", "../maps/Area.kmz", "0\n"},
      {"no extension folder", "1", "C04", "extensions", "-1\n"},
  };
  for (const auto& c : cases) {
    ::setenv("TESSERA_TEST_TILEWRIGHT_EXIT", c.tilewrightExit, 1);
    ::setenv("TESSERA_TEST_MAP_WRITES", c.mapWrites, 1);
    fs::remove(out + "/AUR00507.TCV");
    if (*c.removed) fs::remove_all(root / (std::string("host/") + c.removed));
    EXPECT_EQ(Build(input), c.status) << c.what;
  }
}

// The host's answer is the last line of its output. A host that cannot
// write it (standard output on a full disk) ends with 3, so that its caller
// never takes an earlier line for the answer; the request itself was done.
TEST_F(HostedConversion, AnAnswerThatCannotBeWrittenEndsTheHostWithThree) {
  plat::Redirect full;
  full.output = "/dev/full";
  auto r = plat::RunAndWait(program, {kLibrary, "STELMAR.org/Tessera;1", "BuildCartridge", input, out, "00507", "D"},
                            full);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(ReadAll(out + "/AUR00507.TCV"), "cartridge AU-R005.07");
}

// Whether a process waits for a hold on a file or folder (the kernel's
// table of locks lists it with "->").
bool WaitsForAHold(pid_t pid) {
  std::istringstream locks(ReadAll("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    if (w.size() > 5 && w[1] == "->" && w[5] == std::to_string(pid)) return true;
  }
  return false;
}

// Stopping the host (SIGKILL) while tilewright or Map runs ends that program
// too: it dies with the process that started it instead of running on, and
// writing, after the host is gone; so does the host's relay of its output.
// The programs wait on a FIFO; a helper process that takes over the host's
// orphans sees how each of them ended.
TEST_F(HostedConversion, ProgramsEndWithTheHost) {
  for (const std::string stopped : {"tilewright.exe", "Map.exe"}) {
    SCOPED_TRACE(stopped);
    const std::string fifo = root / (stopped + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("TESSERA_TEST_HANG", (stopped + ":" + fifo).c_str(), 1);
    std::fflush(stdout);
    const pid_t helper = ::fork();
    if (helper == 0) {
      ::prctl(PR_SET_CHILD_SUBREAPER, 1);
      const pid_t hostPid = StartBuild(input, out, root / "host.out");
      // Open for writing once the program waits on the FIFO for reading.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      ::kill(hostPid, SIGKILL);
      ::waitpid(hostPid, nullptr, 0);
      ::close(fd);  // a program still alive reads the end and goes on
      int status = 0, orphans = 0;
      bool allKilled = true;
      for (; ::waitpid(-1, &status, 0) > 0; ++orphans)
        allKilled = allKilled && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ::_exit(orphans > 0 && allKilled ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(log + "/" + stopped + ".survived"));
  }
}

// A request killed while tilewright runs (the host killed with SIGKILL)
// leaves the tiles it had cut beside a ".map", in the folder named as the
// map, which it made ("Big") or found there ("Mine", the user's own, empty
// before). The next request, whatever it converts, finishes that request's
// clean-up: the tiles and the index go, and the folder too where the killed
// request made it; the user's folder stays, as it was before.
TEST_F(HostedConversion, TheNextRequestTakesAwayWhatAKilledRequestLeftBesideAMap) {
  WriteAll(root / "maps/Big.map", "calibration");
  WriteAll(root / "maps/Mine.map", "calibration");
  fs::create_directories(root / "maps/Mine");
  for (const std::string map : {"Big", "Mine"}) {
    SCOPED_TRACE(map);
    const std::string fifo = root / (map + ".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("TESSERA_TEST_HANG", ("tilewright.exe:" + fifo).c_str(), 1);
    const pid_t hostPid = StartBuild(root / ("maps/" + map + ".map"), out, root / "host.out");
    ASSERT_GT(hostPid, 0);
    // Open for writing once tilewright has written its files and waits.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ::kill(hostPid, SIGKILL);
    ::waitpid(hostPid, nullptr, 0);
    ::close(fd);
    EXPECT_TRUE(fs::exists(root / ("maps/" + map + "/S330000_E1510000.JPG")));
    ::unsetenv("TESSERA_TEST_HANG");
    EXPECT_EQ(Build(input), "1\n");
  }
  EXPECT_FALSE(fs::exists(root / "maps/Big"));
  EXPECT_TRUE(fs::is_directory(root / "maps/Mine"));
  EXPECT_TRUE(fs::is_empty(root / "maps/Mine"));
  std::vector<std::string> maps;
  for (const auto& e : fs::directory_iterator(root / "maps")) maps.push_back(e.path().filename().string());
  EXPECT_THAT(maps, ::testing::UnorderedElementsAre("Area.kmz", "Big.map", "Mine.map", "Mine"));
}

// Two requests at once on one extension folder take turns: the second waits
// until the first (whose tilewright waits on a FIFO meanwhile) is done, so
// neither takes the other's files away, and each cartridge is made from its
// own map's tiles.
TEST_F(HostedConversion, TwoRequestsAtOnceTakeTurns) {
  const std::string fifo = root / "first.fifo", lake = root / "maps/Lake.kmz";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  WriteAll(lake, "another archive");
  for (const char* folder : {"log1", "log2", "out1", "out2"}) fs::create_directories(root / folder);
  ::setenv("TESSERA_TEST_LOG", (root / "log1").c_str(), 1);
  ::setenv("TESSERA_TEST_TILES", "S330000_E1510000.JPG", 1);
  ::setenv("TESSERA_TEST_HANG", ("tilewright.exe:" + fifo).c_str(), 1);
  const pid_t first = StartBuild(input, root / "out1", root / "first.out");
  ASSERT_GT(first, 0);
  const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // the first request is in its run
  ::setenv("TESSERA_TEST_LOG", (root / "log2").c_str(), 1);
  ::setenv("TESSERA_TEST_TILES", "N450000_E0090000.JPG", 1);
  ::unsetenv("TESSERA_TEST_HANG");
  const pid_t second = StartBuild(lake, root / "out2", root / "second.out");
  ASSERT_GT(second, 0);
  // The second request either waits for the first or has ended.
  int secondStatus = 0;
  bool secondEnded = false;
  while (!(secondEnded = ::waitpid(second, &secondStatus, WNOHANG) == second) && !WaitsForAHold(second))
    ::usleep(1000);
  EXPECT_FALSE(secondEnded);
  ::close(fd);
  ASSERT_EQ(::waitpid(first, nullptr, 0), first);
  if (!secondEnded) {
    ASSERT_EQ(::waitpid(second, nullptr, 0), second);
  }

  EXPECT_EQ(ReadAll(root / "first.out"), "1\n");
  EXPECT_EQ(ReadAll(root / "second.out"), "1\n");
  EXPECT_EQ(ReadAll(root / "log1/Map.tiles"), "S330000_E1510000.JPG\n");
  EXPECT_EQ(ReadAll(root / "log2/Map.tiles"), "N450000_E0090000.JPG\n");
  EXPECT_EQ(ReadAll(root / "out1/AUR00507.TCV"), "cartridge AU-R005.07");
  EXPECT_EQ(ReadAll(root / "out2/EUR00507.TCV"), "cartridge EU-R005.07");
  EXPECT_FALSE(fs::exists(ext + "/KmzWork"));
}

}  // namespace
