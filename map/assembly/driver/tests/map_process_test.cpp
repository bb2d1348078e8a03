// Map.exe run as a real process in a scratch working folder, with a
// recording stand-in for Load.exe beside it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "map/chartdata/linear_tree.h"
#include "map/core/tests/io_fault.h"
#include "map/core/tests/readers/envelope_reader.h"
#include "platform/image.h"
#include "platform/process.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

using testutil::ReadAll;
using testutil::TempDir;
using testutil::WriteAll;
namespace fs = std::filesystem;

namespace {

const std::string kFatalText =
    "There has been happened an irregular condition that has terminated the program. Contact the author.\n";

struct RunResult {
  int code;
  std::string out;
};

// Runs a shell command line; its exit code and output.
RunResult RunCommand(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Runs "<prog>/Map.exe args..." with the working folder work; words go in
// front of the program (a file fault, a bound).
RunResult RunMap(const std::string& prog, const std::string& work, const std::string& args,
                 const std::string& words = "") {
  return RunCommand("cd '" + work + "' && " + words + "'" + prog + "/Map.exe' " + args + " 2>&1");
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A cartridge that never passes for whole: none, or one whose header keeps
// only its fixed fields (no section offset, length or checksum).
void ExpectNoWholeCartridge(const std::string& path, const std::string& trace) {
  if (!fs::exists(path)) return;
  const envelope::Envelope e = envelope::Read(path);
  EXPECT_EQ(e.lengthField, 0u) << trace;
  EXPECT_EQ(e.checksum, 0u) << trace;
  for (const auto& [name, offset] : e.offsets) EXPECT_EQ(offset, 0u) << trace << ": " << name;
  EXPECT_FALSE(e.problems.empty()) << trace;
}

class MapProcess : public testing::Test {
 protected:
  void SetUp() override {
    prog = dir / "prog";
    work = dir / "ext";
    fs::create_directories(prog);
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/Map.exe", prog + "/Map.exe");
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/load_recorder", prog + "/Load.exe");
    // The sample catalogues, in the working folder's "dat2" and, without the
    // $SCODE dictionary, in the scratch folder's own "dat2".
    for (const char* name : {"qv40attr.dic", "qv40obj.dic", "hosource.dic", "$scode.dic", "COUNTRY.DIC"}) {
      std::string from = std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat2/" + name;
      WriteAll(work + "/dat2/" + name, ReadAll(from));
      WriteAll(dir / ("dat2/" + std::string(name)), ReadAll(from));
    }
    WriteAll(work + "/dat2/$SCODE.R52", "AB|first\r\n");
    fs::create_directories(work + "/dat1");
    fs::create_directories(dir / "Lake Garda");
    // The recording Load.exe leaves no tables: empty linear trees stand for
    // them, and the sample's display dictionary is the one read.
    WriteAll(work + "/EUR12345.HFX", "");
    WriteAll(work + "/EUR12345.16HFX", "");
    fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat1", work + "/dat1", fs::copy_options::recursive);
    fs::copy_file(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/RealKR52Obj.ENG.dic", work + "/RealKR52Obj.ENG.dic");
  }
  // The real Load.exe and Hueforge.exe beside Map.exe, the sample data set
  // as the working folder, and one tile; SampleArgs assembles it.
  void PrepareSampleRun() {
    for (const char* program : {"Load.exe", "Hueforge.exe"}) {
      fs::remove(prog + "/" + program);
      fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, prog + "/" + program);
    }
    fs::remove_all(work);
    fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
    plat::Bitmap tile;
    ASSERT_TRUE(plat::NewBitmap(16, 16, 10, 120, 200, &tile));
    ASSERT_TRUE(plat::SaveJpeg(tile, dir / "Lake Garda/N453000_E0091500.JPG", 90));
  }
  std::string SampleArgs() const { return "EU-R123.45 '" + work + "' '" + dir.path() + "/Lake Garda/*.jpg' F"; }
  TempDir dir;
  std::string prog, work;
};


// The dictionary counts of the sample data set (dat1 and RealKR52Obj.ENG.dic).
const std::string kSampleCounts =
    "  DATA OBJ  ROM:        2, LOCAL:        1\n"
    "  DATA ATTR ROM:        2, LOCAL:        2\n"
    "  HINST                    LOCAL:        1\n"
    "  ORDER OBJ                LOCAL:        3\n"
    "  DISP  OBJ                LOCAL:                2\n";
// The chart loop's warning when the working folder has no speed table.
const std::string kNoKph = "\n\nWarning : Kph table missing!!!!!!!!!!!!!!!!!!!!!.\n\n";
}  // namespace

TEST_F(MapProcess, StartsLoadWithItsParameterText) {
  std::string pattern = dir.path() + "\\Lake Garda\\*.jpg";
  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' '" + pattern + "' F");
  // The run stops where this build's assembly ends, leaving its marker.
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_EQ(ReadAll(work + "/ErrorAssemblingCdg.dbg"), "Assembling");
  EXPECT_NE(r.out.find("\n" + prog + "/Map.exe\n\nLoad.exe to be called\n\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nCommon used: " + work + "\\dat2\\\n\nLoading $SCODE.R52\n"), std::string::npos);
  // Load.exe got exactly the split parameter text, run from the working folder.
  EXPECT_EQ(ReadAll(work + "/LoadArgs.txt"),
            "EUR12345.LST\nblob\n" + work + "\\dat1\n2\n1\n/NoML\n/NoMC\n/PROD:PLENA\n/qv40dicpath:" +
                work + "\\dat2\n/REL:233\n/txtdscPath:.\\\n" + pattern + "\nF\n");
  // The language list is read before Load.exe is started.
  EXPECT_NE(r.out.find("Loading $SCODE.R52\nASCII Reader\nReading Languages.Dic\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(work + "/msors.txt"));
  EXPECT_TRUE(fs::exists(work + "/msorsP.txt"));
  EXPECT_NE(r.out.find("Reading huffman linear tree...\nReading KR52ORDR.DIC file\nReading KR52DISP.DIC file\n"),
            std::string::npos)
      << r.out;
  // No tile: the chart loop visits no cell, and the run ends before any
  // cartridge is written.
  EXPECT_NE(r.out.find(kSampleCounts + "Managing ROYALTY section\n" + kNoKph + "Reading QV40 Chart Cells\nzx 0 zy 0\n\n\nTIME ELAPSED "), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\tLoadQV40Chart Time: 0.000000\n\n"
                       "Database records: 0\n"
                       "Elements: points 0, lines 0, areas 0, base areas 0, sounding sets 0, road parts 0\n"
                       "Chains: 0 (0 bytes)\n"
                       "Pictures: 0 of 0 multimedia entries\n"
                       "ERROR: no tile found through " + pattern + ": there is nothing to assemble\n" + kFatalText),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(fs::exists(work + "/EUR12345.C04"));
  EXPECT_EQ(ReadAll(work + "/msors.txt"), "");
  EXPECT_FALSE(fs::exists(work + "/percentage.txt"));
}

TEST_F(MapProcess, SampleRunsThroughTheLoadStandInAndTheDisplayDictionary) {
  fs::remove(prog + "/Load.exe");
  fs::copy_file(std::string(NAVIMBRA_BIN) + "/Load.exe", prog + "/Load.exe");
  fs::copy_file(std::string(NAVIMBRA_BIN) + "/Hueforge.exe", prog + "/Hueforge.exe");
  fs::remove_all(work);
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
  plat::Bitmap tile;
  ASSERT_TRUE(plat::NewBitmap(16, 16, 10, 120, 200, &tile));
  ASSERT_TRUE(plat::SaveJpeg(tile, dir / "Lake Garda/N453000_E0091500.JPG", 90));
  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' '" + dir.path() + "/Lake Garda/*.jpg' F");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Reading huffman linear tree...\nReading KR52ORDR.DIC file\nReading KR52DISP.DIC file\n"),
            std::string::npos)
      << r.out;
  // One tile, found through "*.jpg": one block and one cell, whose chart
  // passes the sample catalogues (frames, coverage scale, picture).
  // The sample's speed table is read without a word.
  EXPECT_EQ(r.out.find("Kph table missing"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kSampleCounts + "Managing ROYALTY section\n" + "Reading QV40 Chart Cells\nzx 1 zy 1\n"
                       "Reading Cell: F.000000.011356.007531.40Q (Lat: +45.500, Lon: +9.250)[0%] \r\n"),
            std::string::npos)
      << r.out;
  // The tile's picture point becomes one point element with its record,
  // and the palette tool stand-in prepares the picture.
  EXPECT_NE(r.out.find("\tLoadQV40Chart Time: 0.000000\n\n"
                       "Database records: 1\n"
                       "Elements: points 1, lines 0, areas 0, base areas 0, sounding sets 0, road parts 0\n"
                       "Chains: 0 (0 bytes)\n"
                       "Pictures: 1 of 1 multimedia entries\n"
                       "Assembling KR-52 cartridge.\n"
                       "Sorting DB Pointers...Done\n"
                       "Writing all...\n"
                       "Writing Language dictionary...\n"),
            std::string::npos)
      << r.out;
  // The end of the run: the picture folder and the run marker are gone, the
  // cartridge stays.
  const std::string end = "Delete DI Directory for Digital Images\nEnd of ASSEMBLING\n";
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), end.size())), end);
  EXPECT_FALSE(fs::exists(work + "/DI"));
  EXPECT_FALSE(fs::exists(work + "/ErrorAssemblingCdg.dbg"));
  EXPECT_GT(fs::file_size(work + "/EUR12345.C04"), 271u);
  EXPECT_EQ(ReadAll(work + "/percentage.txt"), "0");
  // Text files of the working folder have Windows line ends. The cell's
  // coverage line carries its south-west corner twice.
  EXPECT_EQ(ReadAll(work + "/msors.txt"), "Level: F\r\n11356,7531,1029745,5700807,1029745,5700807\r\n");
  // The level line, then the tiles' extent (the tile widened by one cell) as
  // one closed rectangle.
  std::string rect = ReadAll(work + "/msorsP.txt");
  long v[10];
  ASSERT_EQ(std::sscanf(rect.c_str(), "Level: F\nPoly[0] NumOfPoints[5]\n%ld,%ld\n%ld,%ld\n%ld,%ld\n%ld,%ld\n%ld,%ld\n",
                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]),
            10)
      << rect;
  long west = v[0], south = v[1], north = v[3], east = v[4];
  EXPECT_EQ(std::vector<long>(v, v + 10),
            (std::vector<long>{west, south, west, north, east, north, east, south, west, south}));
  EXPECT_NEAR(west, 1029705, 1000);     // 9.25 degrees east
  EXPECT_NEAR(north - south, 2630, 40);  // one minute of latitude at 45.5 degrees north
  EXPECT_NEAR(east - west, 1855, 5);     // one minute of longitude
  for (const char* ext : {".HFX", ".16HFX", ".HFT", ".16HFT", ".ROY"})
    EXPECT_TRUE(fs::exists(work + "/EUR12345" + ext)) << ext;
  // The display dictionary was cut down to the production type.
  std::string g = ReadAll(work + "/G.tmp");
  EXPECT_EQ(g.rfind("NumberOfClasses:2\r\nCELL_FRAME\r\n", 0), 0u) << g;
  EXPECT_EQ(g.find("SEA_DEPTH"), std::string::npos);
}

// A data folder holding quotes, blanks, '>', '<' and '%', and a tile pattern
// that holds the same or ends in a backslash: Load.exe still gets each as one
// argument, unchanged, and the files the texts name after '>' keep their
// bytes.
TEST_F(MapProcess, LoadGetsAwkwardFoldersAsTheyAre) {
  WriteAll(dir / "victim.txt", "precious");
  const std::string victim = dir / "victim.txt";
  struct Case {
    std::string data, pattern;
  };
  const Case cases[] = {
      {dir / "my \"maps\" x", dir.path() + "\\Lake Garda\\"},
      {dir / "x\" >victim.txt <in.txt \"y %PATH%", dir.path() + "/t\" >" + victim + " \"u\\*.jpg"},
  };
  for (const auto& c : cases) {
    fs::rename(work, c.data);
    RunResult r = RunMap(prog, c.data, "EU-R123.45 '" + c.data + "' '" + c.pattern + "' F");
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_EQ(ReadAll(c.data + "/LoadArgs.txt"),
              "EUR12345.LST\nblob\n" + c.data + "\\dat1\n2\n1\n/NoML\n/NoMC\n/PROD:PLENA\n/qv40dicpath:" + c.data +
                  "\\dat2\n/REL:233\n/txtdscPath:.\\\n" + c.pattern + "\nF\n");
    fs::rename(c.data, work);
  }
  EXPECT_EQ(ReadAll(victim), "precious");
}

// The real stand-in reads the dictionaries of a data folder whose name holds
// a quote: its 8-bit table has a word of their texts ("Cell" is in two object
// names of kr52obj.rom).
TEST_F(MapProcess, LoadStandInReadsTheDictionariesOfAFolderWithAQuote) {
  fs::remove(prog + "/Load.exe");
  fs::copy_file(std::string(NAVIMBRA_BIN) + "/Load.exe", prog + "/Load.exe");
  std::string data = dir / "da\"ta";
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", data, fs::copy_options::recursive);
  RunResult r = RunMap(prog, data, "EU-R123.45 '" + data + "' '" + dir.path() + "/Lake Garda/*.jpg' F");
  EXPECT_EQ(r.code, 1) << r.out;
  testutil::ScopedCwd cwd(data);
  testutil::Outcome o = testutil::CaptureRun([] { ReadLinearTree3("EUR12345.HFT"); });
  ASSERT_FALSE(o.exited()) << o.out;
  const uint32_t cell[] = {'C', 'E', 'L', 'L', 0};
  EXPECT_NE(FindTreeNode(0, UnicodeString(cell, 5)), nullptr);
}

// The sample raster map cut into tiles by the real tilewright.exe: every
// tile's picture point becomes a point element with its record, and the
// palette tool stand-in prepares every picture.
TEST_F(MapProcess, EveryTileOfTheSampleMapIsConverted) {
  for (const char* program : {"Load.exe", "Hueforge.exe"}) {
    fs::remove(prog + "/" + program);
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, prog + "/" + program);
  }
  fs::remove_all(work);
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
  fs::copy_file(std::string(NAVIMBRA_SOURCE) + "/sample/raster/Sample.kmz", dir / "Sample.kmz");
  const std::string cut = "cd '" + work + "' && '" + NAVIMBRA_BIN + "/tilewright.exe' '" + dir.path() +
                          "/Sample.kmz' F stelmarpro";
  ASSERT_EQ(WEXITSTATUS(std::system(cut.c_str())), 1);
  size_t tiles = 0;
  for (const auto& e : fs::directory_iterator(dir / "Sample")) tiles += e.path().extension() == ".JPG";
  ASSERT_GT(tiles, 10u);

  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' '" + dir.path() + "/Sample/*.jpg' F");
  const std::string n = std::to_string(tiles);
  EXPECT_NE(r.out.find("Database records: " + n + "\n"
                       "Elements: points " + n + ", lines 0, areas 0, base areas 0, sounding sets 0, road parts 0\n"
                       "Chains: 0 (0 bytes)\n"
                       "Pictures: " + n + " of " + n + " multimedia entries\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.code, 0) << r.out;
}

// A fatal end inside the section sequence (here the font list is missing)
// leaves the cartridge as far as it was written, its header the placeholder
// with length and checksum zero, so it never passes for a whole file.
TEST_F(MapProcess, AFatalEndWhileWritingLeavesThePartialFileWithAZeroHeader) {
  for (const char* program : {"Load.exe", "Hueforge.exe"}) {
    fs::remove(prog + "/" + program);
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, prog + "/" + program);
  }
  fs::remove_all(work);
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
  fs::remove(work + "/dat1/fonts.txt");
  plat::Bitmap tile;
  ASSERT_TRUE(plat::NewBitmap(16, 16, 10, 120, 200, &tile));
  ASSERT_TRUE(plat::SaveJpeg(tile, dir / "Lake Garda/N453000_E0091500.JPG", 90));
  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' '" + dir.path() + "/Lake Garda/*.jpg' F");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Error: Can not open fonts.txt file\n" + kFatalText), std::string::npos) << r.out;
  const std::string file = ReadAll(work + "/EUR12345.C04");
  ASSERT_GT(file.size(), 271u);
  EXPECT_EQ(file.substr(0, 6), std::string("\x0F\x01\xAA\xFF\xAA\xFF", 6));
  EXPECT_EQ(file.substr(6, 8), std::string(8, '\0'));  // checksum and length
  EXPECT_EQ(file.substr(0xE3, 4), std::string(4, '\0'));  // no section offset yet
  EXPECT_TRUE(fs::exists(work + "/ErrorAssemblingCdg.dbg"));
}

// A run that fails after the palette tool has prepared its pictures (a
// fatal end while the cartridge is written: a missing font list, or a full
// disk, here a file size limit below the cartridge's size) takes its
// picture folder "DI" away with it, as a finished run does.
TEST_F(MapProcess, AFailedRunRemovesItsPictureFolder) {
  for (const char* program : {"Load.exe", "Hueforge.exe"}) {
    fs::remove(prog + "/" + program);
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, prog + "/" + program);
  }
  plat::Bitmap tile;
  ASSERT_TRUE(plat::NewBitmap(16, 16, 10, 120, 200, &tile));
  ASSERT_TRUE(plat::SaveJpeg(tile, dir / "Lake Garda/N453000_E0091500.JPG", 90));
  const std::string args = "EU-R123.45 '" + work + "' '" + dir.path() + "/Lake Garda/*.jpg' F";
  for (const bool fullDisk : {false, true}) {
    SCOPED_TRACE(fullDisk ? "full disk" : "no font list");
    fs::remove_all(work);
    fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
    if (fullDisk) {
      EXPECT_TRUE(testutil::InChildWithFileLimit(10000, [&] { return RunMap(prog, work, args).code == 1; }));
      EXPECT_EQ(fs::file_size(work + "/EUR12345.C04"), 10000u);  // it failed at the limit
    } else {
      fs::remove(work + "/dat1/fonts.txt");
      EXPECT_EQ(RunMap(prog, work, args).code, 1);
    }
    EXPECT_TRUE(fs::exists(work + "/ErrorAssemblingCdg.dbg"));
    EXPECT_FALSE(fs::exists(work + "/DI"));
  }
  // A folder of that name there before the run (another run's pictures) is
  // replaced by an empty one of the run's own, which goes with the run.
  fs::remove_all(work);
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
  fs::remove(work + "/dat1/fonts.txt");
  WriteAll(work + "/DI/before.txt", "there before the run");
  EXPECT_EQ(RunMap(prog, work, args).code, 1);
  EXPECT_FALSE(fs::exists(work + "/DI"));
}

// A killed run leaves its prepared pictures in "DI", named by the grid as
// every run names them. A tile the palette tool cannot prepare (damaged)
// ends the run naming the tile: the picture of that name left in DI, another
// map's, is never stored in its place.
TEST_F(MapProcess, ADamagedTileEndsTheRunThoughAKilledRunLeftAPictureOfItsName) {
  PrepareSampleRun();
  plat::Bitmap other;
  ASSERT_TRUE(plat::NewBitmap(16, 16, 200, 30, 30, &other));
  ASSERT_TRUE(plat::SaveJpeg(other, dir / "other.jpg", 90));
  fs::create_directories(work + "/DI");
  const std::string left = work + "/DI/F__11356_7531";
  ASSERT_EQ(plat::RunAndWait(prog + "/Hueforge.exe", {"1", dir / "other.jpg", left + ".JPG", left + ".pal",
                                                      left + "_16c.pal"})
                .exitCode,
            0);
  const std::string tile = dir / "Lake Garda/N453000_E0091500.JPG";
  WriteAll(tile, ReadAll(tile).substr(0, 200));
  RunResult r = RunMap(prog, work, SampleArgs());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("ERROR: the palette tool Hueforge.exe failed on image file " + tile +
                       " (exit code 1): it will not be added\n" + kFatalText),
            std::string::npos)
      << r.out;
  ExpectNoWholeCartridge(work + "/EUR12345.C04", "damaged tile");
  EXPECT_FALSE(fs::exists(work + "/DI"));
}

// A read of Map's that fails (EIO) or ends before the end of its file (cut
// while it is read) ends the run naming the file: without the check it
// would pass for the end of a shorter file, and the run would end 0 with a
// cartridge made from what was read. One row for each way Map reads: the
// dictionaries and their working copies through the text readers, the
// reverters, the catalogues of the chart library, the $SCODE dictionary,
// the order and display dictionaries, the font codes, the speed table, the
// linear trees, the Huffman tables, the font list and a font, the coverage
// file and a level's outline. The fault strikes in Map.exe alone.
TEST_F(MapProcess, AReadThatFailsOrEndsEarlyEndsTheRunNamingTheFile) {
  PrepareSampleRun();
  // Most faults strike at the last byte of a file, where the content read
  // up to them still makes a run that ends well.
  const auto lastByte = [&](const std::string& file) {
    return "eio:" + std::to_string(fs::file_size(work + "/" + file) - 1);
  };
  const std::string canNot = "ERROR: can not read ", cannot = "ERROR: Cannot read ",
                    reverter = "Can't read input file \"";
  struct Case {
    std::string file, fault, text;
    int code;
  };
  const Case cases[] = {
      {"Languages.Dic", lastByte("dat1/Languages.Dic"), canNot, 1},
      {"RealKR52Obj.ENG.dic", "eio:60", canNot, 1},
      {"RealKR52Obj.ENG.dic", "end:60", canNot, 1},
      {"KR52Strings.ENG.dic", lastByte("dat1/ENG/KR52Strings.ENG.dic"), canNot, 1},
      {"A.tmp", "eio:4", canNot, 1},
      {"kr52ordr.dic", lastByte("dat1/kr52ordr.dic"), reverter, 255},
      {"kr52disp.dic", lastByte("dat1/kr52disp.dic"), reverter, 255},
      {"8.tmp", "eio:29", canNot, 1},
      {"G.tmp", "end:380", canNot, 1},
      {"FONT_CODES.txt", lastByte("dat1/FONT_CODES.txt"), canNot, 1},
      {"qv40attr.dic", lastByte("dat2/qv40attr.dic"), cannot, 1},
      {"qv40obj.dic", lastByte("dat2/qv40obj.dic"), cannot, 1},
      {"hosource.dic", lastByte("dat2/hosource.dic"), cannot, 1},
      {"$scode.dic", lastByte("dat2/$scode.dic"), cannot, 1},
      {"COUNTRY.DIC", lastByte("dat2/COUNTRY.DIC"), cannot, 1},
      {"$SCODE.R52", lastByte("dat2/$SCODE.R52"), canNot, 1},
      {"Kph.txt", "end:6", canNot, 1},
      {"EUR12345.16HFX", "eio:1000", canNot, 1},
      {"EUR12345.HFX", "end:1000", canNot, 1},
      {"EUR12345.HFT", "end:1000", canNot, 1},
      {"EUR12345.16HFT", "end:1000", canNot, 1},
      {"fonts.txt", "end:" + std::to_string(fs::file_size(work + "/dat1/fonts.txt") - 1), canNot, 1},
      {"NavimbraSymbols.ttf", "end:1000", canNot, 1},
      {"msors.txt", "eio:3", canNot, 1},
      {"msorsP_F_U.txt", "end:10", canNot, 1},
  };
  for (const Case& c : cases) {
    const std::string trace = c.file + " " + c.fault;
    fs::remove(work + "/EUR12345.C04");
    RunResult r = RunMap(prog, work, SampleArgs(), iofault::Words(c.file, c.fault, "Map.exe"));
    EXPECT_EQ(r.code, c.code) << trace << "\n" << r.out;
    const size_t at = r.out.find(c.text);
    EXPECT_NE(at, std::string::npos) << trace << "\n" << r.out;
    if (at != std::string::npos) {
      // The file as Map names it, in any letter case ("$scode.r52").
      const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
      EXPECT_NE(Lower(line).find(Lower(c.file)), std::string::npos) << trace << ": " << line;
    }
    EXPECT_EQ(r.out.find("End of ASSEMBLING"), std::string::npos) << trace;
    ExpectNoWholeCartridge(work + "/EUR12345.C04", trace);
  }
}

// The cartridge is written beside its name and takes it in one step once
// whole: Map killed at any write to it (SIGKILL, every write in turn until
// the run gets past the last), or failing at its close (a full disk answers
// there), leaves the earlier cartridge byte for byte. The next run that ends
// well replaces it whole and leaves nothing else of that name behind.
TEST_F(MapProcess, AKilledOrFailedRunLeavesTheEarlierCartridgeByteForByte) {
  PrepareSampleRun();
  const std::string cartridge = work + "/EUR12345.C04";
  // The earlier cartridge is another map's (its description names another
  // tile folder), so it differs from the one this run would write.
  fs::copy(dir / "Lake Garda", dir / "Lake Como", fs::copy_options::recursive);
  ASSERT_EQ(RunMap(prog, work, "EU-R123.45 '" + work + "' '" + dir.path() + "/Lake Como/*.jpg' F").code, 0);
  const std::string earlier = ReadAll(cartridge);
  ASSERT_TRUE(envelope::Read(cartridge).problems.empty());
  int k = 1;
  for (;; ++k) {
    ASSERT_LE(k, 100) << "the run writes its cartridge more often than the sample needs";
    const std::string trace = "killed at write " + std::to_string(k);
    RunResult r = RunMap(prog, work, SampleArgs(),
                         iofault::Words("EUR12345.C04", "kill:" + std::to_string(k), "Map.exe", iofault::kCartridgeHead));
    if (r.code == 0) break;
    EXPECT_EQ(r.code, 128 + SIGKILL) << trace << "\n" << r.out;
    EXPECT_EQ(ReadAll(cartridge), earlier) << trace;
  }
  EXPECT_GT(k, 5);
  // Past the last write the run ended well and replaced it.
  EXPECT_NE(ReadAll(cartridge), earlier);
  WriteAll(cartridge, earlier);
  RunResult r = RunMap(prog, work, SampleArgs(),
                       iofault::Words("EUR12345.C04", "close:1", "Map.exe", iofault::kCartridgeHead));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("Can't close EUR12345.C04\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadAll(cartridge), earlier);

  ASSERT_EQ(RunMap(prog, work, SampleArgs()).code, 0);
  const envelope::Envelope e = envelope::Read(cartridge);
  EXPECT_TRUE(e.problems.empty()) << testing::PrintToString(e.problems);
  EXPECT_EQ(e.description, "LAKE GARDA 1:25000<SCALE<1:50000");
  for (const auto& entry : fs::directory_iterator(work)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.rfind("EUR12345.C04", 0) != 0 || name == "EUR12345.C04") << name;
  }
}

// Map's working files are made anew whole, as files of the run's own: a
// link in the place of one, leading to a file of the user's, is replaced
// and never written through, and the run ends well.
TEST_F(MapProcess, WorkingFilesAreNeverWrittenThroughALink) {
  PrepareSampleRun();
  const char* names[] = {"ErrorAssemblingCdg.dbg", "percentage.txt", "bound.txt", "msorsP_F_U.txt",
                         "A.tmp",                  "8.tmp",          "G.tmp"};
  for (const std::string name : names) {
    WriteAll(dir / ("mine/" + name), "the user's file");
    fs::create_symlink(dir / ("mine/" + name), work + "/" + name);
  }
  RunResult r = RunMap(prog, work, SampleArgs());
  EXPECT_EQ(r.code, 0) << r.out;
  for (const std::string name : names) EXPECT_EQ(ReadAll(dir / ("mine/" + name)), "the user's file") << name;
  EXPECT_TRUE(envelope::Read(work + "/EUR12345.C04").problems.empty());
}

// A cartridge the run reports done is on the disk before it takes its name,
// in place of an earlier one or where there was none: a power cut after the
// run leaves the earlier cartridge or the whole new one.
TEST_F(MapProcess, TheCartridgeIsSyncedBeforeItTakesItsName) {
  PrepareSampleRun();
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier cartridge" : "no earlier cartridge");
    if (earlier) WriteAll(work + "/EUR12345.C04", "an earlier cartridge");
    else fs::remove(work + "/EUR12345.C04");
    RunResult r = RunMap(prog, work, SampleArgs(),
                         iofault::Words("EUR12345.C04", "named:0", "Map.exe", iofault::kCartridgeHead));
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("io_fault: EUR12345.C04 took its name synced\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("unsynced"), std::string::npos) << r.out;
  }
}

// Load.exe that meets a read error on a dictionary ends with 1 rather than
// reading on for ever, and Map ends with it.
TEST_F(MapProcess, ALoadThatCannotReadADictionaryEndsTheRun) {
  PrepareSampleRun();
  RunResult r = RunMap(prog, work, SampleArgs(),
                       iofault::kCpuBound + iofault::Words("RealKR52Obj.ENG.dic", "eio:20", "Load.exe"));
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("Load.exe: can not read RealKR52Obj.ENG.dic"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ERROR: Load.exe ended with exit code 1: its tables are not whole\n" + kFatalText),
            std::string::npos)
      << r.out;
  EXPECT_FALSE(fs::exists(work + "/EUR12345.HFT"));
  EXPECT_FALSE(fs::exists(work + "/EUR12345.C04"));
}

// Map reads the object classes of its languages from the folder it is
// started in, its data folder. Started in another folder it ends naming the
// file and that folder, before Load.exe runs or a working file is made: the
// folder keeps nothing of the run but its marker.
TEST_F(MapProcess, StartedOutsideItsDataFolderItLeavesOnlyItsMarker) {
  PrepareSampleRun();
  const std::string elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  RunResult r = RunMap(prog, elsewhere, SampleArgs());
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Reading Languages.Dic\nError: Can not open RealObj file " + elsewhere +
                       "/RealKR52Obj.ENG.dic\n" + kFatalText),
            std::string::npos)
      << r.out;
  EXPECT_EQ(testutil::Tree(elsewhere), std::vector<std::string>{"ErrorAssemblingCdg.dbg"});
}

TEST_F(MapProcess, LoadThatLeavesNoTablesEndsTheRun) {
  fs::remove(work + "/EUR12345.16HFX");
  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' 'x\\*.jpg' F");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("Cannot open EUR12345.16HFX\n" + kFatalText), std::string::npos) << r.out;
}

TEST_F(MapProcess, FatalStartsEndWithOneAndTheirTexts) {
  struct Case {
    std::string args;
    std::string text;
    bool marker;
  } cases[] = {
      {"EU-R123.45 '" + work + "' x", "ERROR: usage:", false},
      {"EU-R123.45 '" + work + "' x g", "ERROR: usage:", false},
      {"EU-R123.4 '" + work + "' x F",
       "ERROR: CdgCode len wrong\nERROR: Cdg code bad, Assembling not possible\n" + kFatalText, true},
      {"XX-R123.45 '" + work + "' x F",
       "ERROR: The Zone Code does not exist in the current Zone Code list\n"
       "ERROR: Cdg code bad, Assembling not possible\n" + kFatalText, true},
      {"EU-R123.45 '" + dir.path() + "' x F",
       "Loading $SCODE.R52\nERROR: can not open $SCODE.R52 dictionary file\n" + kFatalText, true},
      // The chart library's own errors print with a bell and no further text.
      {"EU-R123.45 '" + prog + "' x F",
       "\nCommon used: " + prog + "\\dat2\\\n\nERROR: Cannot open attribute file " + prog +
           "\\dat2\\qv40attr.dic.\n\a",
       true},
  };
  for (const auto& c : cases) {
    fs::remove(work + "/ErrorAssemblingCdg.dbg");
    RunResult r = RunMap(prog, work, c.args);
    EXPECT_EQ(r.code, 1) << c.args;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.args << "\n" << r.out;
    EXPECT_EQ(fs::exists(work + "/ErrorAssemblingCdg.dbg"), c.marker) << c.args;
    if (c.marker) { EXPECT_EQ(ReadAll(work + "/ErrorAssemblingCdg.dbg"), "Assembling"); }
  }
}

TEST_F(MapProcess, LoadThatCannotStartEndsTheRun) {
  fs::remove(prog + "/Load.exe");
  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' 'x\\*.jpg' F");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("ERROR: can not start " + prog + "/Load.exe \n" + kFatalText), std::string::npos) << r.out;
}

// However Map.exe is started - by its bare name from PATH, as an installed
// Map.exe is, or through a link in another folder, by the link's path or by
// its name from PATH, as a package's links are - it starts Load.exe from the
// folder of the program itself, not from the link's or the working folder.
TEST_F(MapProcess, ItStartsLoadFromTheFolderOfTheProgramItself) {
  const std::string links = dir / "links";
  fs::create_directories(links);
  fs::create_symlink(prog + "/Map.exe", links + "/Map.exe");
  const std::string starts[] = {
      "PATH='" + prog + "':/usr/bin:/bin Map.exe",
      "'" + links + "/Map.exe'",
      "PATH='" + links + "':/usr/bin:/bin Map.exe",
  };
  for (const std::string& start : starts) {
    fs::remove(work + "/LoadArgs.txt");
    RunResult r = RunCommand("cd '" + work + "' && " + start + " EU-R123.45 '" + work + "' 'x\\*.jpg' F 2>&1");
    EXPECT_EQ(r.out.find("can not start"), std::string::npos) << start << "\n" << r.out;
    EXPECT_TRUE(fs::exists(work + "/LoadArgs.txt")) << start << "\n" << r.out;
  }
}

// The reverters end the process with -1, seen here as 255.
TEST_F(MapProcess, MissingDisplayDictionaryEndsWithTheReverterCode) {
  fs::remove(work + "/dat1/kr52disp.dic");
  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' 'x\\\\*.jpg' F");
  EXPECT_EQ(r.code, 255) << r.out;
  EXPECT_NE(r.out.find("Can't open input file \"" + work + "\\dat1\\kr52disp.dic\"\n"), std::string::npos) << r.out;
  EXPECT_EQ(ReadAll(work + "/ErrorAssemblingCdg.dbg"), "Assembling");
}

// A missing dictionary ends the run with its loader's message; without the
// language list Load.exe is never started.
TEST_F(MapProcess, MissingDictionariesEndTheRunWithTheirMessages) {
  struct Case {
    const char* remove;
    std::string message;
    bool loadStarted;
  } cases[] = {
      {"dat1/Languages.Dic", "Loading $SCODE.R52\nError: Can not open Languages.Dic file\n", false},
      {"dat1/kr52hins.ROM", "Error: Can not open kr52hins.ROM file\n", true},
      // Looked for in the working folder before Load.exe is started.
      {"RealKR52Obj.ENG.dic",
       "Reading Languages.Dic\nError: Can not open RealObj file " + work + "/RealKR52Obj.ENG.dic\n", false},
  };
  for (const Case& c : cases) {
    fs::remove(work + "/" + c.remove);
    fs::remove(work + "/LoadArgs.txt");
    RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' 'x\\\\*.jpg' F");
    EXPECT_EQ(r.code, 1) << c.remove;
    EXPECT_NE(r.out.find(c.message + kFatalText), std::string::npos) << c.remove << "\n" << r.out;
    EXPECT_EQ(fs::exists(work + "/LoadArgs.txt"), c.loadStarted) << c.remove;
    fs::copy_file(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/" + c.remove, work + "/" + c.remove);
  }
}

// Tiles that fill more cells than the database's 3000 slots end the run
// with a message that names the limit and the way out, before a dictionary
// is read, Load.exe is started or a working file is made. The tiles are
// empty files: the count takes their names only.
TEST_F(MapProcess, MoreTilesThanCellSlotsEndTheRunAtOnce) {
  for (int r = 0; r < 51; ++r)
    for (int c = 0; c < (r < 50 ? 60 : 1); ++c) {
      char name[32];
      std::snprintf(name, sizeof name, "N%02d%02d00_E%03d%02d00.JPG", 45 + r / 6, r % 6 * 10, 9 + c / 6, c % 6 * 10);
      WriteAll(dir / ("Lake Garda/" + std::string(name)), "");
    }
  RunResult r = RunMap(prog, work, "EU-R123.45 '" + work + "' '" + dir.path() + "\\Lake Garda\\*.jpg' D");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("\nLoad.exe to be called\n\nERROR: the tiles fill 3001 cells of level D, more than the 3000 "
                       "cells a cartridge holds: cut the map at a coarser level (B) or into smaller maps\n" +
                       kFatalText),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadAll(work + "/ErrorAssemblingCdg.dbg"), "Assembling");
  EXPECT_FALSE(fs::exists(work + "/LoadArgs.txt"));
  EXPECT_FALSE(fs::exists(work + "/msors.txt"));
  EXPECT_FALSE(fs::exists(work + "/EUR12345.C04"));
}
