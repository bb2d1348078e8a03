#include "tessera/conversion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/tests/test_util.h"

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

const char* kEnv[] = {"TESSERA_TEST_LOG", "TESSERA_TEST_TILES", "TESSERA_TEST_TILEWRIGHT_EXIT",
                      "TESSERA_TEST_MAP_WRITES", "TESSERA_TEST_EXTRA", "TESSERA_TEST_MAP_EXIT"};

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
  std::string tiles = host / "maps/Area";
};

TEST_F(Conversion, BuildsTheCartridgeThroughTilewrightAndMap) {
  // Files the cleaning deletes and keeps, and a tile folder left from before.
  WriteAll(ext + "/old.txt", "x");
  WriteAll(ext + "/A.DIC", "x");
  WriteAll(ext + "/keep.dic", "x");
  WriteAll(ext + "/lib.dll", "x");
  WriteAll(ext + "/notes.exe.txt", "x");
  WriteAll(ext + "/dat2/qv40obj.dic", "x");
  WriteAll(ext + "/dat1/inner.txt", "x");
  WriteAll(tiles + "/A_stale.jpg", "x");
  WriteAll(out + "/EUR12345.TCV", "an older cartridge");

  EXPECT_EQ(Run(input), tessera::kConversionDone);

  EXPECT_THAT(Calls(), ElementsAre("tilewright.exe", "Map.exe"));
  EXPECT_THAT(Lines(log + "/tilewright.exe.args"), ElementsAre(input, "F", "stelmarpro"));
  EXPECT_THAT(Lines(log + "/Map.exe.args"), ElementsAre("EU-R123.45", ext, tiles + "\\*.jpg", "F"));
  // Both children run in the extension folder, and Map's pattern finds
  // exactly the tiles tilewright wrote (the stale one was cleaned first).
  EXPECT_EQ(fs::canonical(ReadAll(log + "/tilewright.exe.cwd")), fs::canonical(ext));
  EXPECT_EQ(fs::canonical(ReadAll(log + "/Map.exe.cwd")), fs::canonical(ext));
  EXPECT_THAT(Lines(log + "/Map.tiles"), ElementsAre("N450000_E0090000.JPG", "N450000_E0100000.JPG"));
  // The host's current folder is left in the extension folder.
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(ext));

  EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
  EXPECT_FALSE(fs::exists(tiles));
  EXPECT_THAT(Names(ext), UnorderedElementsAre("tilewright.exe", "Map.exe", "keep.dic", "lib.dll",
                                               "notes.exe.txt", "dat1", "dat2"));
  EXPECT_TRUE(fs::exists(ext + "/dat1/inner.txt"));
}

TEST_F(Conversion, WaitsBeforeMapStarts) {
  ASSERT_EQ(Run(input), tessera::kConversionDone);
  long long tilewrightStart = 0, tilewrightEnd = 0, mapStart = 0, mapEnd = 0;
  std::istringstream(ReadAll(log + "/tilewright.exe.times")) >> tilewrightStart >> tilewrightEnd;
  std::istringstream(ReadAll(log + "/Map.exe.times")) >> mapStart >> mapEnd;
  ASSERT_GT(tilewrightEnd, 0);
  EXPECT_GE(mapStart - tilewrightEnd, 300LL * 1000 * 1000);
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
    EXPECT_FALSE(fs::exists(tiles)) << code;
    EXPECT_TRUE(fs::is_empty(out)) << code;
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
}

TEST_F(Conversion, MapThatCannotStartLeavesTheTiles) {
  fs::remove(ext + "/Map.exe");
  EXPECT_EQ(Run(input), tessera::kMapNotStarted);
  EXPECT_THAT(Calls(), ElementsAre("tilewright.exe"));
  EXPECT_TRUE(fs::exists(tiles + "/N450000_E0090000.JPG"));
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
  struct Case {
    const char* input;
    const char* tiles;
  };
  const Case cases[] = {
      {"maps/Area.kmz", "maps/Area"},         {"maps/Area.KMZ", "maps/Area"},
      {"maps/Area.Kmz", "maps/Area"},         {"maps/Area.map", "maps/Area"},
      {"maps/Area.MaP", "maps/Area"},         {"maps/old.map.d/Area.kmz", "maps/old.map.d/Area"},
      {"maps/my maps/\"Area\".kmz", "maps/my maps/\"Area\""},
  };
  for (const auto& c : cases) {
    std::string in = host / c.input, folder = host / c.tiles;
    fs::create_directories(fs::path(in).parent_path());
    fs::remove(out + "/AUR12345.TCV");
    EXPECT_EQ(Run(in), tessera::kConversionDone) << c.input;
    EXPECT_EQ(Lines(log + "/tilewright.exe.args").at(0), in) << c.input;
    EXPECT_THAT(Lines(log + "/Map.exe.args"), ElementsAre("AU-R123.45", ext, folder + "\\*.jpg", "F"))
        << c.input;
    EXPECT_THAT(Lines(log + "/Map.tiles"), ElementsAre("S330000_E1510000.JPG")) << c.input;
    EXPECT_TRUE(fs::exists(out + "/AUR12345.TCV")) << c.input;
    EXPECT_FALSE(fs::exists(folder)) << c.input;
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

TEST(CleanFolder, DeletesOnlyFilesWithoutKeptNames) {
  TempDir dir;
  std::string f = dir / "ext";
  for (const char* name : {"a.dic", "A.DIC", "x.exe.bak", "lib.dll", "Map.exe", "percentage.txt", "EUR12345.C04"})
    WriteAll(f + "/" + name, "x");
  WriteAll(f + "/sub/inner.txt", "x");
  WriteAll(dir / "outside/precious.txt", "x");
  fs::create_symlink(dir / "outside/precious.txt", f + "/link.txt");
  fs::create_directory_symlink(dir / "outside", f + "/linkdir");

  EXPECT_EQ(tessera::CleanFolder(f), 4);  // A.DIC, percentage.txt, EUR12345.C04, link.txt
  EXPECT_THAT(Names(f), UnorderedElementsAre("a.dic", "x.exe.bak", "lib.dll", "Map.exe", "sub", "linkdir"));
  EXPECT_TRUE(fs::exists(f + "/sub/inner.txt"));
  EXPECT_TRUE(fs::exists(dir / "outside/precious.txt"));
  EXPECT_EQ(tessera::CleanFolder(f), 0);
}

TEST(CleanFolder, NeverEntersALinkedFolder) {
  TempDir dir;
  WriteAll(dir / "photos/holiday.jpg", "x");
  fs::create_directory_symlink(dir / "photos", dir / "Area");
  EXPECT_EQ(tessera::CleanFolder(dir / "Area"), 0);
  EXPECT_EQ(tessera::CleanFolder(dir.path() + "\\area\\"), 0);
  EXPECT_TRUE(fs::exists(dir / "photos/holiday.jpg"));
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
