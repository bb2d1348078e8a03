#include "tessera/conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "platform/paths.h"
#include "platform/tests/killed_writer.h"
#include "platform/tests/test_util.h"

// The test's own seams for calls that fail as they do in a host short of
// descriptors or of locks: the n-th opening of one folder for its listing
// fails with EMFILE, and every hold of a folder fails with ENOLCK, while
// armed.
namespace {
struct ListingFailure {
  std::string folder;  // canonical path
  int countdown = 0;   // the listing that fails; 0 disarmed
};
ListingFailure listingFailure;
bool locksFail = false;
}  // namespace

extern "C" int openat(int dirfd, const char* path, int flags, ...) {
  using Openat = int (*)(int, const char*, int, ...);
  static const Openat next = reinterpret_cast<Openat>(::dlsym(RTLD_NEXT, "openat"));
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  const int fd = next(dirfd, path, flags, mode);
  // A folder is opened for its listing as ".", relative to a descriptor of
  // it, without O_PATH.
  if (fd < 0 || (flags & (O_DIRECTORY | O_PATH)) != O_DIRECTORY || std::string(path) != "." ||
      listingFailure.countdown == 0)
    return fd;
  char opened[PATH_MAX];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), opened, sizeof opened);
  if (n <= 0 || std::string(opened, static_cast<size_t>(n)) != listingFailure.folder || --listingFailure.countdown > 0)
    return fd;
  ::close(fd);
  errno = EMFILE;
  return -1;
}

extern "C" int flock(int fd, int operation) __THROW {
  using Flock = int (*)(int, int);
  static const Flock next = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
  if (!locksFail) return next(fd, operation);
  errno = ENOLCK;
  return -1;
}

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::ScopedCwd;
using testutil::TempDir;
using testutil::WriteAll;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> out;
  std::string text = ReadAll(path), line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

// The bytes of the user's map in the fixture.
const std::string kArchive = "PK the user's archive";

// Every entry under a folder, by path inside the folder: a file with its
// bytes (a program with its size), a folder as "<folder>".
std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(e.path(), folder).string();
    if (e.is_directory()) out[name] = "<folder>";
    else if (e.file_size() > 1000) out[name] = "<" + std::to_string(e.file_size()) + " bytes>";
    else out[name] = ReadAll(e.path().string());
  }
  return out;
}

const char* kEnv[] = {"TESSERA_TEST_LOG", "TESSERA_TEST_TILES", "TESSERA_TEST_TILEWRIGHT_EXIT",
                      "TESSERA_TEST_MAP_WRITES", "TESSERA_TEST_EXTRA", "TESSERA_TEST_MAP_EXIT",
                      "TESSERA_TEST_MAP_BYTES"};

// A host folder holding "extensions/Tessera" with the recording stand-ins
// installed as tilewright.exe and Map.exe, a maps folder and an output
// folder. The stand-ins log into a folder of their own.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kEnv) ::unsetenv(v);
    fs::create_directories(ext);
    fs::create_directories(log);
    fs::create_directories(out);
    fs::create_directories(host / "maps");
    Install("tilewright.exe");
    Install("Map.exe");
    WriteAll(input, kArchive);
    ::setenv("TESSERA_TEST_LOG", log.c_str(), 1);
    ::setenv("TESSERA_TEST_TILES", "N450000_E0090000.JPG:N450000_E0100000.JPG", 1);
  }
  void TearDown() override {
    for (const char* v : kEnv) ::unsetenv(v);
  }
  void Install(const std::string& name) {
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/tessera_stand_in", ext + "/" + name,
                  fs::copy_options::overwrite_existing);
  }
  int32_t Run(const std::string& input, const std::string& number = "12345", const std::string& level = "F") {
    return tessera::ConvertImageToCartridgeFrom(host.path() + "/", input, out, number, level);
  }
  std::vector<std::string> Calls() { return Lines(log + "/calls"); }

  TempDir host;
  ScopedCwd keepCwd{host.path()};
  std::string ext = host / "extensions/Tessera";
  std::string log = host / "log";
  std::string out = host / "out";
  std::string input = host / "maps/Area.kmz";
  // A KMZ is tiled from a copy in the extension folder's work folder.
  std::string work = ext + "/KmzWork";
  std::string copy = work + "/Area.kmz";
  std::string tiles = work + "/Area";
};

TEST_F(Conversion, BuildsTheCartridgeThroughTilewrightAndMap) {
  // Files that were in the extension folder before the run (which its
  // clean-up keeps), a cartridge of this run's name left from before (which
  // goes), and a tile folder left from before.
  WriteAll(ext + "/old.txt", "x");
  WriteAll(ext + "/Kph.txt", "50");
  WriteAll(ext + "/A.DIC", "x");
  WriteAll(ext + "/EUR12345.C04", "an earlier run's cartridge");
  WriteAll(ext + "/keep.dic", "x");
  WriteAll(ext + "/lib.dll", "x");
  WriteAll(ext + "/notes.exe.txt", "x");
  WriteAll(ext + "/dat2/qv40obj.dic", "x");
  WriteAll(ext + "/dat1/inner.txt", "x");
  // The work folder as an earlier run left it.
  WriteAll(tiles + "/N100000_E0100000.JPG", "x");
  WriteAll(tiles + "/A_stale.jpg", "x");
  WriteAll(work + "/Other.kmz", "x");
  WriteAll(out + "/EUR12345.TCV", "an older cartridge");

  EXPECT_EQ(Run(input), tessera::kConversionDone);

  EXPECT_THAT(Calls(), ElementsAre("tilewright.exe", "Map.exe"));
  // tilewright gets a copy of the map in the work folder.
  EXPECT_THAT(Lines(log + "/tilewright.exe.args"), ElementsAre(copy, "F", "stelmarpro"));
  EXPECT_EQ(ReadAll(log + "/tilewright.exe.input"), kArchive);
  EXPECT_THAT(Lines(log + "/Map.exe.args"), ElementsAre("EU-R123.45", ext, tiles + "\\*.jpg", "F"));
  // Both children run in the extension folder, and Map's pattern finds
  // exactly the tiles tilewright wrote (the work folder was emptied first).
  EXPECT_EQ(fs::canonical(ReadAll(log + "/tilewright.exe.cwd")), fs::canonical(ext));
  EXPECT_EQ(fs::canonical(ReadAll(log + "/Map.exe.cwd")), fs::canonical(ext));
  EXPECT_THAT(Lines(log + "/Map.tiles"), ElementsAre("N450000_E0090000.JPG", "N450000_E0100000.JPG"));
  // The host's current folder is left in the extension folder.
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(ext));

  EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
  EXPECT_FALSE(fs::exists(work));
  // What the programs wrote there (progress files, the cartridge) is gone.
  EXPECT_THAT(Names(ext), UnorderedElementsAre("tilewright.exe", "Map.exe", "keep.dic", "lib.dll", "notes.exe.txt",
                                               "dat1", "dat2", "old.txt", "Kph.txt", "A.DIC"));
  EXPECT_TRUE(fs::exists(ext + "/dat1/inner.txt"));
  // Nothing appeared beside the user's map, which keeps its name and bytes.
  EXPECT_THAT(Names(host / "maps"), ElementsAre("Area.kmz"));
  EXPECT_EQ(ReadAll(input), kArchive);
}

// Map starts once tilewright has ended and been waited for: every tile it
// wrote is there to read.
TEST_F(Conversion, MapStartsOnceTilewrightHasEnded) {
  ASSERT_EQ(Run(input), tessera::kConversionDone);
  long long tilewrightStart = 0, tilewrightEnd = 0, mapStart = 0, mapEnd = 0;
  std::istringstream(ReadAll(log + "/tilewright.exe.times")) >> tilewrightStart >> tilewrightEnd;
  std::istringstream(ReadAll(log + "/Map.exe.times")) >> mapStart >> mapEnd;
  ASSERT_GT(tilewrightEnd, 0);
  EXPECT_GE(mapStart, tilewrightEnd);
}

TEST_F(Conversion, RotatedOverlayIsDoneWithSeven) {
  ::setenv("TESSERA_TEST_TILEWRIGHT_EXIT", "7", 1);
  EXPECT_EQ(Run(input), tessera::kConversionDoneRotated);
  EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
}

TEST_F(Conversion, TilewrightFailuresArePassedUp) {
  for (int code : {0, 2, 3, 4, 5, 6, 8}) {
    fs::remove(log + "/calls");
    ::setenv("TESSERA_TEST_TILEWRIGHT_EXIT", std::to_string(code).c_str(), 1);
    EXPECT_EQ(Run(input), code);
    EXPECT_THAT(Calls(), ElementsAre("tilewright.exe")) << code;
    EXPECT_FALSE(fs::exists(work)) << code;
    EXPECT_TRUE(fs::is_empty(out)) << code;
    // tilewright's progress file goes too.
    EXPECT_THAT(Names(ext), UnorderedElementsAre("tilewright.exe", "Map.exe")) << code;
  }
}

TEST_F(Conversion, MissingExtensionFolder) {
  fs::remove_all(host / "extensions");
  std::string before = fs::current_path().string();
  EXPECT_EQ(Run(input), tessera::kNoExtensionFolder);
  EXPECT_FALSE(fs::exists(log + "/calls"));
  EXPECT_EQ(fs::current_path().string(), before);
}

TEST_F(Conversion, TilewrightThatCannotStart) {
  fs::remove(ext + "/tilewright.exe");
  EXPECT_EQ(Run(input), tessera::kTilewrightNotStarted);
  // A file of that name that may not be run cannot be started either.
  Install("tilewright.exe");
  fs::permissions(ext + "/tilewright.exe", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Run(input), tessera::kTilewrightNotStarted);
  EXPECT_FALSE(fs::exists(log + "/calls"));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_THAT(Names(ext), UnorderedElementsAre("tilewright.exe", "Map.exe"));
}

// Nothing would run Map on the tiles later: when it cannot start, the run
// leaves nothing behind, neither the KMZ's work folder nor the tiles and
// the tile folder it made beside a ".map", nor tilewright's files in the
// extension folder.
TEST_F(Conversion, MapThatCannotStartLeavesNothingOfTheRun) {
  fs::remove(ext + "/Map.exe");
  WriteAll(host / "maps/Alps.map", "calibration");
  for (const std::string& map : {input, host / "maps/Alps.map"}) {
    SCOPED_TRACE(map);
    fs::remove(log + "/calls");
    EXPECT_EQ(Run(map), tessera::kMapNotStarted);
    EXPECT_THAT(Calls(), ElementsAre("tilewright.exe"));
    EXPECT_FALSE(fs::exists(work));
    EXPECT_THAT(Names(host / "maps"), UnorderedElementsAre("Area.kmz", "Alps.map"));
    EXPECT_THAT(Names(ext), ElementsAre("tilewright.exe"));
  }
}

// What killed or failed runs left in the extension folder (files of the
// names Map, Load.exe and tilewright give their working files, the side
// files of killed writers of them, an earlier cartridge of this run's name,
// Map's picture folder) is not the host's: the next run removes it, whatever
// that run ends with, and the host's own files stay, side files of them
// too. This run's cartridge reaches the output folder and does not stay in
// the extension folder.
TEST_F(Conversion, WhatKilledRunsLeftGoesWithTheNextRun) {
  // Side files as killed writers leave them, with the mark of their names;
  // the host's files of the same form without it stay.
  TempDir writers;
  auto side = [&](const char* name, const char* tag) { return testutil::KilledWritersSideFile(writers / name, tag); };
  const std::vector<std::string> leftovers = {
      "G.tmp", "8.tmp", "msors.txt", "msorsP.txt", "msorsP_F_U.txt", "bound.txt", "percentage.txt",
      "percentage_KMZ.txt", "ErrorAssemblingCdg.dbg", "BitPtrFile_2.txt", "BitPtrFile_2.sorted.txt", "EUR12345.TCV",
      "EUR12345.C04", "EUR54321.HFT", "EUR54321.16HFT", "EUR54321.HFX", "EUR54321.16HFX", "EUR54321.ROY",
      "EUR54321.255", "AUR00507.TCV", side("percentage_KMZ.txt", "new"), side("percentage.txt", "new"),
      side("EUR12345.TCV", "part"), "DI/F__11353_7531.JPG", "DI/F__11353_7531.pal"};
  const std::vector<std::string> hosts = {
      "Kph.txt", "notes.txt", "G.tmp.txt", "msors.txt.bak", "EUR1234.HFT", "EUR12345.HFT.old", "BitPtrFile_x.txt",
      side("Kph.txt", "new"), "percentage_KMZ.txt.new-Ab12Cd", "percentage_KMZ.txt.new-abcdefghijklm",
      "percentage_KMZ.txt.new-Ab12C", "percentage_KMZ.txt.new_Ab12Cd", "percentage_KMZ.txt-Ab12Cd",
      "DIR/inner.txt"};
  struct Case {
    const char* what;
    const char* away;  // the program taken out of the extension folder
    int32_t status;
  } cases[] = {
      {"done", "", tessera::kConversionDone},
      {"tilewright failed", "", 4},
      {"tilewright not started", "tilewright.exe", tessera::kTilewrightNotStarted},
      {"Map not started", "Map.exe", tessera::kMapNotStarted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& name : leftovers) WriteAll(ext + "/" + name, "left by a killed run: " + name);
    for (const std::string& name : hosts) WriteAll(ext + "/" + name, "the host's " + name);
    if (c.status == 4) ::setenv("TESSERA_TEST_TILEWRIGHT_EXIT", "4", 1);
    if (*c.away) fs::rename(ext + "/" + c.away, host / c.away);
    EXPECT_EQ(Run(input), c.status);
    std::vector<std::string> want = {"DIR"};
    for (const std::string& name : hosts)
      if (name.find('/') == std::string::npos) want.push_back(name);
    for (const std::string program : {"tilewright.exe", "Map.exe"})
      if (program != c.away) want.push_back(program);
    EXPECT_THAT(Names(ext), ::testing::UnorderedElementsAreArray(want));
    for (const std::string& name : hosts) EXPECT_EQ(ReadAll(ext + "/" + name), "the host's " + name);
    if (c.status == tessera::kConversionDone) {
      EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
    }
    ::unsetenv("TESSERA_TEST_TILEWRIGHT_EXIT");
    if (*c.away) fs::rename(host / c.away, ext + "/" + c.away);
    fs::remove(out + "/EUR12345.TCV");
  }
}

// A listing of the extension folder that fails (EMFILE, as a host short of
// descriptors sees) tells nothing of what is there, and so removes nothing:
// whichever listing of the folder fails, the user's map and notes and the
// host's speed table, there before the request or saved there during it,
// stay.
TEST_F(Conversion, AFailedListingOfTheExtensionFolderRemovesNothing) {
  const std::map<std::string, std::string> mine = {
      {"Kph.txt", "50"}, {"Lake.kmz", "the user's map"}, {"notes.txt", "the user's notes"}};
  // A map the user saves there while tilewright runs.
  ::setenv("TESSERA_TEST_EXTRA", "Saved.kmz", 1);
  // The n-th listing fails, until a run lists the folder fewer times: that
  // last run sees no failure.
  for (int n = 1, failed = 1; failed; ++n) {
    SCOPED_TRACE(n);
    for (const auto& [name, bytes] : mine) WriteAll(ext + "/" + name, bytes);
    fs::remove(ext + "/Saved.kmz");
    listingFailure = {fs::canonical(ext).string(), n};
    EXPECT_EQ(Run(input), tessera::kConversionDone);
    failed = listingFailure.countdown == 0;
    listingFailure = {};
    for (const auto& [name, bytes] : mine) EXPECT_EQ(ReadAll(ext + "/" + name), bytes) << name;
    EXPECT_EQ(ReadAll(ext + "/Saved.kmz"), "left by tilewright");
    fs::remove(out + "/EUR12345.TCV");
  }
}

// A request that cannot hold the extension folder (the lock cannot be
// taken) may share it with another, so it does not work there: it answers
// -1, no usable extension folder, before anything is touched, and the host
// stays in its current folder.
TEST_F(Conversion, ARequestThatCannotHoldTheFolderDoesNotWorkInIt) {
  WriteAll(ext + "/percentage.txt", "left by a killed run");
  const auto before = Tree(host.path());
  const std::string cwd = fs::current_path().string();
  locksFail = true;
  const int32_t status = Run(input);
  locksFail = false;
  EXPECT_EQ(status, tessera::kNoExtensionFolder);
  EXPECT_FALSE(fs::exists(log + "/calls"));
  EXPECT_EQ(Tree(host.path()), before);
  EXPECT_EQ(fs::current_path().string(), cwd);
}

TEST(ConversionHelpers, WorkingFileNames) {
  for (const char* name : {"G.tmp", "8.tmp", "J.tmp", "msors.txt", "msorsP.txt", "msorsP_B_U.txt", "bound.txt",
                           "percentage.txt", "percentage_KMZ.txt", "ErrorAssemblingCdg.dbg", "BitPtrFile_0.txt",
                           "BitPtrFile_12.sorted.txt", "EUR12345.C04", "AUR00507.TCV", "EUR12345.HFT",
                           "EUR12345.16HFT", "EUR12345.HFX", "EUR12345.16HFX", "EUR12345.ROY", "EUR12345.255",
                           "TileFolderMade.txt"})
    EXPECT_TRUE(tessera::IsWorkingFileName(name)) << name;
  for (const char* name : {"Kph.txt", "GG.tmp", ".tmp", "G.tmp.txt", "msorsP__U.txt", "msorsP_F_U.txt.bak",
                           "BitPtrFile_.txt", "BitPtrFile_2x.txt", "BitPtrFile_2.sorted", "EUR1234.HFT",
                           "EUR123456.HFT", "EU012345.HFT", "EUR12345.HFT.old", "EUR12345.TXT", "EUR12345.tcv",
                           "Map.exe", "RealKR52Obj.ENG.dic", "doc.KML", "N450000_E0090000.JPG", ""})
    EXPECT_FALSE(tessera::IsWorkingFileName(name)) << name;
}

TEST_F(Conversion, NoCartridgeIsMinusThree) {
  ::setenv("TESSERA_TEST_MAP_WRITES", "none", 1);
  EXPECT_EQ(Run(input), tessera::kCartridgeNotCopied);
  EXPECT_THAT(Calls(), ElementsAre("tilewright.exe", "Map.exe"));
  EXPECT_FALSE(fs::exists(tiles));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(fs::exists(ext + "/percentage.txt"));
  EXPECT_FALSE(fs::exists(ext + "/percentage_KMZ.txt"));
}

// Map ended with a fatal error: the file it leaves is a partial cartridge,
// never handed over as the result.
TEST_F(Conversion, CartridgeOfAFailedMapRunIsNotTaken) {
  ::setenv("TESSERA_TEST_MAP_EXIT", "1", 1);
  EXPECT_EQ(Run(input), tessera::kCartridgeNotCopied);
  EXPECT_THAT(Calls(), ElementsAre("tilewright.exe", "Map.exe"));
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(fs::exists(ext + "/EUR12345.C04"));
  EXPECT_FALSE(fs::exists(tiles));
}

TEST_F(Conversion, MissingOutputFolderIsMinusThree) {
  fs::remove_all(out);
  EXPECT_EQ(Run(input), tessera::kCartridgeNotCopied);
  EXPECT_FALSE(fs::exists(ext + "/EUR12345.TCV"));
}

TEST_F(Conversion, CartridgeWrittenAsTcvIsTakenAsItIs) {
  ::setenv("TESSERA_TEST_MAP_WRITES", "TCV", 1);
  EXPECT_EQ(Run(input), tessera::kConversionDone);
  EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
}

TEST_F(Conversion, CartridgeFromBeforeMapRanIsNotTaken) {
  // A cartridge of the same name already in the extension folder when Map
  // starts (here left by tilewright) is not reported as Map's.
  ::setenv("TESSERA_TEST_EXTRA", "EUR12345.TCV", 1);
  ::setenv("TESSERA_TEST_MAP_WRITES", "none", 1);
  EXPECT_EQ(Run(input), tessera::kCartridgeNotCopied);
  EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(Conversion, TileFolderFollowsTheInputWhateverItsCase) {
  ::setenv("TESSERA_TEST_TILES", "S330000_E1510000.JPG", 1);
  // A KMZ's tile folder is in the work folder, a ".map"'s beside it.
  struct Case {
    const char* input;
    const char* tiles;  // under the work folder for a KMZ, the host folder for a ".map"
  };
  const Case cases[] = {
      {"maps/Area.kmz", "Area"},         {"maps/Area.KMZ", "Area"},
      {"maps/Area.Kmz", "Area"},         {"maps/Area.map", "maps/Area"},
      {"maps/Area.MaP", "maps/Area"},    {"maps/old.map.d/Area.kmz", "Area"},
      {"maps/old.kmz.d/Area.map", "maps/old.kmz.d/Area"},
      {"maps/my maps/\"Area\".kmz", "\"Area\""},
  };
  for (const auto& c : cases) {
    std::string in = host / c.input;
    const bool kmz = std::string(c.tiles).rfind("maps/", 0) != 0;
    std::string folder = kmz ? work + "/" + c.tiles : host / c.tiles;
    WriteAll(in, "map");
    fs::remove(out + "/AUR12345.TCV");
    EXPECT_EQ(Run(in), tessera::kConversionDone) << c.input;
    EXPECT_EQ(Lines(log + "/tilewright.exe.args").at(0), kmz ? work + "/" + fs::path(in).filename().string() : in)
        << c.input;
    EXPECT_THAT(Lines(log + "/Map.exe.args"), ElementsAre("AU-R123.45", ext, folder + "\\*.jpg", "F"))
        << c.input;
    EXPECT_THAT(Lines(log + "/Map.tiles"), ElementsAre("S330000_E1510000.JPG")) << c.input;
    EXPECT_TRUE(fs::exists(out + "/AUR12345.TCV")) << c.input;
    EXPECT_FALSE(fs::exists(folder)) << c.input;
    EXPECT_FALSE(fs::exists(work)) << c.input;
    EXPECT_EQ(ReadAll(in), "map") << c.input;
  }
}

TEST_F(Conversion, CodeFromMapNumberAndTiles) {
  struct Case {
    const char* tiles;
    const char* number;
    const char* code;
  };
  const Case cases[] = {
      {"N450000_E0090000.JPG", "12345", "EU-R123.45"},
      {"S330000_E1510000.JPG", "00507", "AU-R005.07"},
      {"N300000_E0090000.JPG", "12", "AF-R12."},
      {"N300000_E0090000.JPG", "123", "AF-R123."},
      {"", "12345", "EU-R123.45"},                 // no image: "EU-R"
      {"photo_1.png", "12345", "CU-R123.45"},      // an image that is not a tile
  };
  for (const auto& c : cases) {
    ::setenv("TESSERA_TEST_TILES", c.tiles, 1);
    Run(input, c.number);
    EXPECT_EQ(Lines(log + "/Map.exe.args").at(0), c.code) << c.tiles << " " << c.number;
  }
}

// The clean-up goes by names: the system's working files, side files of
// them and Map's picture folder go; every other file, whatever it holds or
// ends with, stays, and sub-folders are not entered. A link named as a
// working file goes as a link; what it leads to stays.
TEST(CleanFolder, RemovesTheSystemsFilesByName) {
  TempDir dir;
  const std::string f = dir / "ext";
  for (const char* name : {"percentage.txt", "EUR12345.C04", "G.tmp"}) WriteAll(f + "/" + name, "x");
  ASSERT_FALSE(testutil::KilledWritersSideFile(f + "/percentage.txt").empty());
  WriteAll(f + "/DI/F__11353_7531.JPG", "x");
  for (const char* name : {"a.dic", "A.DIC", "x.exe.bak", "lib.dll", "Map.exe", "notes.txt", "Area.kmz",
                           "notes.txt.new-Ab12Cd", "sub/percentage.txt", "percentage.txt.new-Ab12Cd"})
    WriteAll(f + "/" + name, "mine");
  WriteAll(dir / "outside/precious.txt", "x");
  fs::create_symlink(dir / "outside/precious.txt", f + "/bound.txt");
  fs::create_directory_symlink(dir / "outside", f + "/msors.txt");

  EXPECT_EQ(tessera::CleanFolder(f), 6);
  EXPECT_THAT(Names(f), UnorderedElementsAre("a.dic", "A.DIC", "x.exe.bak", "lib.dll", "Map.exe", "notes.txt",
                                             "Area.kmz", "notes.txt.new-Ab12Cd", "sub", "msors.txt",
                                             "percentage.txt.new-Ab12Cd"));
  EXPECT_TRUE(fs::exists(f + "/sub/percentage.txt"));
  EXPECT_TRUE(fs::exists(dir / "outside/precious.txt"));
  EXPECT_EQ(tessera::CleanFolder(f), 0);
}

// A folder reached through a link is cleaned as the folder it leads to, by
// the same names: the user's files there stay.
TEST(CleanFolder, CleansTheFolderALinkLeadsTo) {
  TempDir dir;
  WriteAll(dir / "real/holiday.jpg", "x");
  WriteAll(dir / "real/percentage.txt", "x");
  WriteAll(dir / "real/EUR12345.TCV", "x");
  fs::create_directory_symlink(dir / "real", dir / "Tessera");
  EXPECT_EQ(tessera::CleanFolder(dir.path() + "\\tessera\\"), 2);
  EXPECT_THAT(Names(dir / "real"), ElementsAre("holiday.jpg"));
  EXPECT_EQ(tessera::CleanFolder(dir / "missing"), 0);
}

TEST(ConversionHelpers, TileFolderAndDottedNumber) {
  EXPECT_EQ(tessera::TileFolderOf("/m/Area.kmz"), "/m/Area");
  EXPECT_EQ(tessera::TileFolderOf("/m/Area.Map"), "/m/Area");
  EXPECT_EQ(tessera::TileFolderOf("/m/Area.tif"), "/m/Area.tif");
  EXPECT_EQ(tessera::TileFolderOf("/m.kmz/Area"), "/m.kmz/Area");
  EXPECT_EQ(tessera::DottedMapNumber("12345"), "123.45");
  EXPECT_EQ(tessera::DottedMapNumber("12"), "12.");
  EXPECT_EQ(tessera::DottedMapNumber(""), ".");
  EXPECT_EQ(tessera::DottedMapNumber("1234567"), "123.4567");
  EXPECT_EQ(tessera::ExtensionFolderOf("/opt/host/"), "/opt/host/extensions/Tessera");
}

}  // namespace

namespace {

// The cartridge is copied to the exact name "<base>.TCV": a file in the
// output folder whose name differs only in case is another file and keeps
// its bytes.
TEST_F(Conversion, CartridgeCopyNeverReplacesAnotherSpellingOfItsName) {
  WriteAll(out + "/eur12345.tcv", "the user's own file");
  WriteAll(out + "/EUR12345.tcv", "another of the user's files");
  EXPECT_EQ(Run(input), tessera::kConversionDone);
  EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
  EXPECT_EQ(ReadAll(out + "/eur12345.tcv"), "the user's own file");
  EXPECT_EQ(ReadAll(out + "/EUR12345.tcv"), "another of the user's files");
}

}  // namespace

namespace {

// A folder beside a KMZ that is named as the map is the user's: a KMZ is
// tiled in the work folder, so whatever the run ends with, that folder keeps
// every file (those named as tiles or as the index too) and the map keeps
// its name and bytes.
TEST_F(Conversion, UsersFolderBesideAKmzIsNeverTouched) {
  for (const char* name : {"photo_1.jpg", "notes.txt", "doc.KML", "N450000_E0090000.JPG", "files/overlay.jpg"})
    WriteAll(host / "maps/Area/" + name, std::string("mine: ") + name);
  const auto mine = Tree(host / "maps");
  for (int code : {1, 7, 4}) {
    ::setenv("TESSERA_TEST_TILEWRIGHT_EXIT", std::to_string(code).c_str(), 1);
    EXPECT_EQ(Run(input), code);
    EXPECT_EQ(Tree(host / "maps"), mine) << code;
    EXPECT_FALSE(fs::exists(work)) << code;
  }
  // Map was given this run's tiles only.
  EXPECT_THAT(Lines(log + "/Map.exe.args"), ElementsAre("EU-R123.45", ext, tiles + "\\*.jpg", "F"));
  EXPECT_THAT(Lines(log + "/Map.tiles"), ElementsAre("N450000_E0090000.JPG", "N450000_E0100000.JPG"));
}

// A ".map" is tiled beside itself. From a folder of the map's name in which
// the user keeps files, only files named as tiles and "doc.KML" go, before
// the run (an earlier run's) and after it, whatever it ends with; the folder
// stays. The region comes from this run's tiles, not from a picture of the
// user's that is listed before them.
TEST_F(Conversion, UsersFolderBesideAMapKeepsItsFiles) {
  const std::string map = host / "maps/Holiday.map", folder = host / "maps/Holiday";
  WriteAll(map, "calibration");
  for (const char* name : {"beach_1.jpg", "doc.kml", "notes.txt", "N45000_E0090000.JPG", "N450000_E0090000.JPG.bak",
                           "sub/N100000_E0100000.JPG", "sub/doc.KML"})
    WriteAll(folder + "/" + name, std::string("mine: ") + name);
  const auto mine = Tree(folder);
  WriteAll(folder + "/S100000_W0100000.JPG", "an earlier run's tile");
  WriteAll(folder + "/doc.KML", "an earlier run's index");
  for (int code : {1, 4}) {
    ::setenv("TESSERA_TEST_TILEWRIGHT_EXIT", std::to_string(code).c_str(), 1);
    EXPECT_EQ(Run(map), code);
    EXPECT_EQ(Tree(folder), mine) << code;
    EXPECT_EQ(ReadAll(map), "calibration");
    if (code != 1) continue;
    EXPECT_THAT(Lines(log + "/tilewright.exe.args"), ElementsAre(map, "F", "stelmarpro"));
    EXPECT_THAT(Lines(log + "/Map.exe.args"), ElementsAre("EU-R123.45", ext, folder + "\\*.jpg", "F"));
    // Map sees the user's pictures beside the tiles (it passes over names
    // that are no tile names), but not the earlier run's tile.
    EXPECT_THAT(Lines(log + "/Map.tiles"), UnorderedElementsAre("beach_1.jpg", "N45000_E0090000.JPG",
                                                                "N450000_E0090000.JPG", "N450000_E0100000.JPG"));
  }
}

// Every input is checked before any program runs and before any file is
// touched, the extension folder's included: what is no ".kmz" or ".map" file,
// a map named "." or ".." before its extension (whose tile folder would be
// the map's folder or the one above, relative paths resolving in the
// extension folder), a map of either kind that is not there, a level other
// than B, D, F and G ("DTED" would convert the map into files beside it), a
// ".map" whose tile folder is a link (to another map's tiles) or a file, and
// a KMZ inside Tessera's own work folder all end with 0; a missing output
// folder ends with -3.
TEST_F(Conversion, RefusesWhatCannotBeConvertedBeforeTouchingAnything) {
  WriteAll(ext + "/left.txt", "left from before");
  WriteAll(ext + "/Kph.txt", "50");
  WriteAll(ext + "/...kmz", kArchive);
  WriteAll(ext + "/..map", "calibration");
  WriteAll(ext + "/KmzWork/Lake.kmz", kArchive);
  WriteAll(ext + "/N450000_E0090000.JPG", "a tile-named file of the host's");
  WriteAll(ext + "/doc.KML", "an index-named file of the host's");
  WriteAll(ext + "/DI/sub/F__11353_7531.JPG", "a picture an earlier Map left");
  for (const char* name :
       {"Holiday/photo.jpg", "Holiday/N450000_E0090000.JPG", "Holiday/doc.KML", "Album.kmz/inner.txt",
        "Album/N450000_E0090000.JPG", "Atlas.MAP/inner.txt", "Atlas/doc.KML", "Atlas/N450000_E0090000.JPG",
        "scan.tif", "scan/N450000_E0090000.JPG", ".kmz", "notes", "...kmz", "..kmz", "...map", "..map",
        "..MAP", "doc.KML", "N450000_E0090000.JPG", "Alps.map", "Alps/N450000_E0090000.JPG", "Linked.map",
        "Other/N460000_E0100000.JPG", "Blocked.map", "Blocked"})
    WriteAll(host / "maps/" + name, name);
  fs::create_directory_symlink(host / "maps/Other", host / "maps/Linked");
  const auto before = Tree(host.path());
  struct Case {
    std::string input, level = "F", output = "out";
    int32_t status = tessera::kNotAMap;
  };
  const Case cases[] = {
      // No map file.
      {host / "maps/Holiday"}, {host / "maps/Holiday/"}, {host / "maps/Album.kmz"}, {host / "maps/Atlas.MAP"},
      {host / "maps/scan.tif"}, {host / "maps/notes"}, {host / "maps"}, {""}, {"maps"},
      // Names that are no name.
      {host / "maps/.kmz"}, {host / "maps/...kmz"}, {host / "maps/..kmz"}, {host / "maps/...map"},
      {host / "maps/..map"}, {host / "maps/..MAP"}, {host.path() + "\\maps\\...kmz"}, {"...kmz"}, {"..map"},
      // Maps that are not there.
      {host / "maps/Missing.kmz"}, {host / "maps/Atlas.map"}, {"Atlas.map"},
      // Levels no raster cartridge is built at.
      {host / "maps/Alps.map", "DTED"}, {host / "maps/Alps.map", "g"}, {host / "maps/Alps.map", "E"},
      {host / "maps/Alps.map", ""}, {host / "maps/Alps.map", "F "}, {host / "maps/...kmz", "DTED"},
      // A tile folder that is a link or a file.
      {host / "maps/Linked.map"}, {host / "maps/Blocked.map"},
      // A KMZ in the work folder, which goes as a whole.
      {"KmzWork/Lake.kmz"}, {ext + "/KmzWork/Lake.kmz"},
      // Nowhere to copy the cartridge to, or a folder the run's clean-up
      // empties: the extension folder ("." resolves there), the KMZ work
      // folder, Map's picture folder.
      {host / "maps/Alps.map", "F", "missing", tessera::kCartridgeNotCopied},
      {host / "maps/Alps.map", "F", ".", tessera::kCartridgeNotCopied},
      {host / "maps/Alps.map", "F", ext, tessera::kCartridgeNotCopied},
      {host / "maps/Alps.map", "F", ext + "/", tessera::kCartridgeNotCopied},
      {input, "F", "../Tessera", tessera::kCartridgeNotCopied},
      {host / "maps/Alps.map", "F", ext + "/KmzWork", tessera::kCartridgeNotCopied},
      {host / "maps/Alps.map", "F", ext + "/DI/sub", tessera::kCartridgeNotCopied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input + " " + c.level + " " + c.output);
    // An output folder given as a path from the extension folder is passed
    // as it is; "out" and "missing" lie in the host's folder.
    const std::string output = c.output == "out" || c.output == "missing" ? host / c.output : c.output;
    EXPECT_EQ(tessera::ConvertImageToCartridgeFrom(host.path() + "/", c.input, output, "12345", c.level),
              c.status);
    EXPECT_FALSE(fs::exists(log + "/calls"));
    EXPECT_EQ(Tree(host.path()), before);
  }
}

TEST(ConversionHelpers, MapPathsAndTileNames) {
  for (const char* path :
       {"/m/Area.kmz", "/m/Area.KMZ", "/m/a.Map", "a.map", "C:\\m\\x.kmz", "/m/.x.kmz", "/m/....kmz", "/m/x..map"})
    EXPECT_TRUE(tessera::IsMapPath(path)) << path;
  for (const char* path : {"/m/Area", "/m/Area.tif", "/m/Area.kmz/", "/m/.kmz", "C:\\m\\.map", ".map", "kmz", "",
                           "/m/Area.kmzx", "/m/Areakmz", "/m/...kmz", "/m/..map", "C:\\m\\...MAP", "..kmz"})
    EXPECT_FALSE(tessera::IsMapPath(path)) << path;

  for (const char* name : {"N453000_E0091500.JPG", "S101020_W0050530.jpg", "n000000_e0000000.Jpg"})
    EXPECT_TRUE(tessera::IsTileFileName(name)) << name;
  for (const char* name : {"N453000_E0091500.JPEG", "N453000_E0091500.JPG.bak", "X453000_E0091500.JPG",
                           "N453000-E0091500.JPG", "N453000_X0091500.JPG", "N45300_E00915000.JPG",
                           "N4530a0_E0091500.JPG", "N453000_E009150a.JPG", "N453000_E0091500.PNG", "doc.KML", ""})
    EXPECT_FALSE(tessera::IsTileFileName(name)) << name;
}

TEST(CleanTileFolder, DeletesOnlyTilesAndTheIndex) {
  TempDir dir;
  const std::string f = dir / "Area";
  for (const char* name : {"N453000_E0091500.JPG", "s101020_w0050530.jpg", "doc.KML"}) WriteAll(f + "/" + name, "x");
  for (const char* name : {"doc.kml", "DOC.KML", "photo_1.jpg", "N453000_E0091500_JPG", "sub/N453000_E0091500.JPG"})
    WriteAll(f + "/" + name, "mine");
  EXPECT_EQ(tessera::CleanTileFolder(f, true), 3);
  EXPECT_THAT(Names(f), UnorderedElementsAre("doc.kml", "DOC.KML", "photo_1.jpg", "N453000_E0091500_JPG", "sub"));
  EXPECT_TRUE(fs::exists(f + "/sub/N453000_E0091500.JPG"));

  // Emptied, a folder the run made goes, any other stays; a folder that is
  // a link is never entered.
  WriteAll(dir / "Tiles/N453000_E0091500.JPG", "x");
  WriteAll(dir / "Kept/N453000_E0091500.JPG", "x");
  EXPECT_EQ(tessera::CleanTileFolder(dir / "Tiles", true), 1);
  EXPECT_EQ(tessera::CleanTileFolder(dir / "Kept", false), 1);
  EXPECT_FALSE(fs::exists(dir / "Tiles"));
  EXPECT_TRUE(fs::is_empty(dir / "Kept"));
  WriteAll(dir / "elsewhere/N453000_E0091500.JPG", "x");
  fs::create_directory_symlink(dir / "elsewhere", dir / "Linked");
  EXPECT_EQ(tessera::CleanTileFolder(dir / "Linked", true), 0);
  EXPECT_TRUE(fs::exists(dir / "elsewhere/N453000_E0091500.JPG"));
  EXPECT_EQ(tessera::CleanTileFolder(dir / "missing", true), 0);
}

// Paths and texts holding quotes, '>', '<', '%', blanks and tabs, in the
// host's folder, the map's folder and the map's name; "\" as separator, in
// front of a quote and at the end of the host's folder; a map number with
// blanks and a quote. tilewright and
// Map get every one as one argument, exactly, and the files that the texts
// name after '>' keep their bytes.
TEST(ConversionCommandLines, EveryTextReachesTheProgramsAsItIs) {
  struct Case {
    std::string host;  // the host's folder under the scratch folder ("{root}" is the scratch folder)
    std::string map;   // the map under the scratch folder
    std::string number, level;
  };
  const Case cases[] = {
      {"host/", "x\" >{root}/victim.txt \"y/map.map", "12345", "F"},
      {"host/", "x\" >{root}/victim.txt \"y/map.kmz", "12345", "F"},
      {"h\" >victim.txt \"o st\t100%/", "maps/t\" <victim.txt \"u.kmz", "12345", "F"},
      {"ho st\\", "maps\\x\\\"q\\%PATH%.map", "12345", "F"},
      {"host/", "maps/Area.map", "123 >victim.txt \"x", "G"},
  };
  auto slashes = [](std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
  };
  for (const auto& c : cases) {
    TempDir root;
    ScopedCwd keepCwd{root.path()};
    auto place = [&](std::string text) {
      for (size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root.path());
      return text;
    };
    const std::string hostFolder = root.path() + "/" + place(c.host);
    const std::string input = root.path() + "/" + place(c.map);
    const std::string ext = tessera::ExtensionFolderOf(hostFolder);
    const std::string log = root / "log", out = root / "out";
    fs::create_directories(slashes(ext));
    fs::create_directories(log);
    fs::create_directories(out);
    for (const char* name : {"tilewright.exe", "Map.exe"})
      fs::copy_file(std::string(NAVIMBRA_BIN) + "/tessera_stand_in", slashes(ext) + "/" + name);
    WriteAll(slashes(input), "the map");
    for (const std::string& victim : {root / "victim.txt", root / "maps/victim.txt", root / "host/victim.txt"})
      WriteAll(victim, "precious");
    ::setenv("TESSERA_TEST_LOG", log.c_str(), 1);
    ::setenv("TESSERA_TEST_TILES", "N450000_E0090000.JPG", 1);

    EXPECT_EQ(tessera::ConvertImageToCartridgeFrom(hostFolder, input, out, c.number, c.level),
              tessera::kConversionDone)
        << input;
    const bool kmz = input.substr(input.size() - 4) == ".kmz";
    const std::string mapPath = kmz ? ext + "/KmzWork/" + input.substr(plat::LastSeparator(input) + 1) : input;
    EXPECT_THAT(Lines(log + "/tilewright.exe.args"), ElementsAre(mapPath, c.level, "stelmarpro")) << input;
    EXPECT_EQ(ReadAll(log + "/tilewright.exe.input"), "the map") << input;
    EXPECT_THAT(Lines(log + "/Map.exe.args"),
                ElementsAre("EU-R" + tessera::DottedMapNumber(c.number), ext,
                            tessera::TileFolderOf(mapPath) + "\\*.jpg", c.level))
        << input;
    EXPECT_THAT(Lines(log + "/Map.tiles"), ElementsAre("N450000_E0090000.JPG")) << input;
    for (const std::string& victim : {root / "victim.txt", root / "maps/victim.txt", root / "host/victim.txt"})
      EXPECT_EQ(ReadAll(victim), "precious") << input << " " << victim;
    EXPECT_EQ(ReadAll(slashes(input)), "the map") << input;
    ::unsetenv("TESSERA_TEST_LOG");
    ::unsetenv("TESSERA_TEST_TILES");
  }
}

}  // namespace

namespace {

// The KMZ work folder a killed request left (its copy of the map and the
// tiles cut from it) goes with the next request, whatever it converts.
TEST_F(Conversion, AKilledRequestsWorkFolderGoesWithTheNextRequest) {
  WriteAll(work + "/Lake.kmz", kArchive);
  WriteAll(work + "/Lake/N450000_E0090000.JPG", "a tile of the killed request");
  WriteAll(host / "maps/Alps.map", "calibration");
  EXPECT_EQ(Run(host / "maps/Alps.map"), tessera::kConversionDone);
  EXPECT_FALSE(fs::exists(work));
  EXPECT_THAT(Names(ext), UnorderedElementsAre("tilewright.exe", "Map.exe"));
}

// A tile folder the run did not make is never removed: a ".map" whose
// output folder is the folder named as the map gets its cartridge there, and
// an empty folder of the map's name that the user made stays. Only the tiles
// and the index go from them.
TEST_F(Conversion, TileFolderTheRunDidNotMakeStays) {
  const std::string alps = host / "maps/Alps", empty = host / "maps/Empty";
  WriteAll(alps + ".map", "calibration");
  WriteAll(alps + "/notes.txt", "mine");
  WriteAll(alps + "/EUR12345.TCV", "the first run's cartridge");
  WriteAll(empty + ".map", "calibration");
  fs::create_directories(empty);

  EXPECT_EQ(tessera::ConvertImageToCartridgeFrom(host.path() + "/", alps + ".map", alps, "12345", "F"),
            tessera::kConversionDone);
  EXPECT_THAT(Names(alps), UnorderedElementsAre("notes.txt", "EUR12345.TCV"));
  EXPECT_EQ(ReadAll(alps + "/EUR12345.TCV"), "cartridge EU-R123.45");

  EXPECT_EQ(Run(empty + ".map"), tessera::kConversionDone);
  EXPECT_TRUE(fs::is_directory(empty));
  EXPECT_TRUE(fs::is_empty(empty));
  EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
}

// The cartridge reaches the output folder whole or not at all: a copy that
// the system stops half-way (here at the file size limit, as a full disk
// would) ends with -3, and the cartridge of an earlier run keeps its bytes,
// with no part of the new one beside it. The conversion runs in a child
// process whose file size limit Map's stand-in lifts for its own cartridge.
TEST_F(Conversion, FailedCopyLeavesTheEarlierCartridgeWhole) {
  const std::string earlier(20000, 'e');
  WriteAll(out + "/EUR12345.TCV", earlier);
  ::setenv("TESSERA_TEST_MAP_BYTES", "300000", 1);
  EXPECT_TRUE(testutil::InChildWithFileLimit(100000, [&] { return Run(input) == tessera::kCartridgeNotCopied; }));
  ::unsetenv("TESSERA_TEST_MAP_BYTES");
  EXPECT_THAT(Names(out), ElementsAre("EUR12345.TCV"));
  EXPECT_TRUE(ReadAll(out + "/EUR12345.TCV") == earlier);
  EXPECT_THAT(Names(ext), UnorderedElementsAre("tilewright.exe", "Map.exe"));
}

}  // namespace
