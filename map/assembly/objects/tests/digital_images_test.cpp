// Digital images: kinds, names in DI, real runs of the Hueforge.exe
// stand-in on real JPEG and PNG tiles, prepared pictures, missing pictures
// and palettes, MP3 tags and bytes handed over in memory.
#include "map/assembly/objects/digital_images.h"

#include <gtest/gtest.h>

#include <functional>

#include <string>

#include "map/core/run_settings.h"
#include "map/assembly/objects/tests/png_fixture.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

using testutil::CaptureRun;
using testutil::ScopedCwd;
using testutil::TempDir;

namespace {

using pngfixture::SavePng;

TEST(DigitalImageKinds, TheNameTellsTheKind) {
  const std::pair<const char*, int> cases[] = {
      {"N453000_E0091200.JPG", 2}, {"symbol.PNG", 1},  {"tiles.jpg/sign.png", 2}, {"a.png.jpg", 2},
      {"horn.mp3", 5},             {"bell.wl", 4},     {"readme.txt", 0xFF},      {"jpg", 0xFF},
  };
  for (auto [name, kind] : cases) EXPECT_EQ(DigitalImageKind(name), kind) << name;
}

TEST(DigitalImageKinds, JpegNamesInDiFollowTheLevelGrid) {
  struct Case {
    const char* letter;
    double cell;
    const char* name;
  };
  const Case cases[] = {{"G", 1.0 / 3.0, "G__34057_22591.JPG"},
                        {"F", 1.0, "F__11353_7531.JPG"},
                        {"D", 10.0, "D__1136_754.JPG"},
                        {"B", 100.0, "B__115_76.JPG"}};
  for (const Case& c : cases) {
    Settings.LevelLetter = c.letter;
    Settings.CellFactor = c.cell;
    std::string name;
    ASSERT_TRUE(JpegImageName("tiles\\N453000_E0091200.JPG", name)) << c.letter;
    EXPECT_EQ(name, c.name);
  }
  std::string name;
  EXPECT_FALSE(JpegImageName("photo.jpg", name));
}

TEST(DigitalImageKinds, JpegGridNumbersAreTakenAtTheTileCentre) {
  // Tile corners whose degrees fall a hair below their grid line in floating
  // point (0 degrees 7 minutes north reads as row 4806.999...): half a cell
  // north and east of the corner they still name the tile's own cell, in
  // latitude and in longitude.
  struct Case {
    const char* letter;
    double cell;
    const char* tile;
    const char* name;
  };
  const Case cases[] = {
      {"G", 1.0 / 3.0, "S071320_E0091200.JPG", "G__34057_13101.JPG"},
      {"F", 1.0, "N000700_E0091200.JPG", "F__11353_4808.JPG"},
      {"D", 10.0, "S121000_E0091200.JPG", "D__1136_408.JPG"},
      {"B", 100.0, "S632000_E0091200.JPG", "B__115_11.JPG"},
      {"G", 1.0 / 3.0, "N453000_E0160100.JPG", "G__35284_22591.JPG"},
      {"F", 1.0, "N453000_W0000100.JPG", "F__10800_7531.JPG"},
      {"D", 10.0, "N453000_W0585000.JPG", "D__728_754.JPG"},
      {"B", 100.0, "N453000_W0282000.JPG", "B__92_76.JPG"},
  };
  for (const Case& c : cases) {
    Settings.LevelLetter = c.letter;
    Settings.CellFactor = c.cell;
    std::string name;
    ASSERT_TRUE(JpegImageName(c.tile, name)) << c.tile;
    EXPECT_EQ(name, c.name) << c.tile;
  }
}

// A tile named in lower case has the grid numbers of its upper-case name; a
// tile whose cell is not in the grid has none, so it gets no name in DI.
TEST(DigitalImageKinds, JpegNamesOnlyForCellsOfTheGrid) {
  Settings.LevelLetter = "F";
  Settings.CellFactor = 1.0;
  std::string name;
  ASSERT_TRUE(JpegImageName("tiles\\n453000_e0091200.jpg", name));
  EXPECT_EQ(name, "F__11353_7531.jpg");
  ASSERT_TRUE(JpegImageName("s795900_w1795900.JPG", name));
  EXPECT_EQ(name, "F__2_2.JPG");
  ASSERT_TRUE(JpegImageName("N795900_E1795900.JPG", name));
  EXPECT_EQ(name, "F__21600_9600.JPG");
  for (const char* tile : {"N900000_E0000000.JPG", "N800000_E0091200.JPG", "S800100_E0091200.JPG",
                           "N453000_E1800000.JPG", "N453000_W1800100.JPG", "N456000_E0091200.JPG",
                           "N453000_E0091260.JPG", "N453000_E9990000.JPG"}) {
    name = "unchanged";
    EXPECT_FALSE(JpegImageName(tile, name)) << tile;
    EXPECT_EQ(name, "unchanged") << tile;
  }
}

class DigitalImages : public testing::Test {
 protected:
  void SetUp() override {
    saved = Settings;
    Settings.LevelLetter = "F";
    Settings.CellFactor = 1.0;
    Settings.ProgramFolder = std::string(NAVIMBRA_BIN) + "/";
    plat::MakeFolder(dir / "tile folder");
    plat::Bitmap bmp;
    plat::NewBitmap(48, 32, 200, 60, 20, &bmp);
    for (size_t i = 0; i < bmp.rgb.size() / 2; ++i) bmp.rgb[i] = 30;
    ASSERT_TRUE(plat::SaveJpeg(bmp, tile, 85));
    ASSERT_TRUE(plat::ReadFileBytes(tile, &tileBytes));
  }
  void TearDown() override { Settings = saved; }
  std::vector<uint8_t> V(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
  DriverSettings saved;
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  std::string tile = dir / "tile folder/N453000_E0091200.JPG";
  std::string tileBytes;
};

TEST_F(DigitalImages, JpegTileIsPreparedByThePaletteTool) {
  DigitalImage entry;
  AddDigitalImages(entry, tile);
  EXPECT_EQ(entry.kind, 2);
  EXPECT_EQ(entry.name, "F__11353_7531.JPG");
  EXPECT_EQ(entry.data, V(tileBytes));
  EXPECT_EQ(entry.palette256.size(), 768u);
  EXPECT_EQ(entry.palette16.size(), 48u);
  EXPECT_TRUE(plat::FileExists("DI/F__11353_7531.pal"));
  EXPECT_TRUE(plat::FileExists("DI/F__11353_7531_16c.pal"));
}

TEST_F(DigitalImages, PngPictureIsPreparedWithoutPalettes) {
  std::string png = dir / "tile folder/sign.png";
  SavePng(png);
  std::string pngBytes;
  ASSERT_TRUE(plat::ReadFileBytes(png, &pngBytes));
  DigitalImage entry;
  AddDigitalImages(entry, png);
  EXPECT_EQ(entry.kind, 1);
  EXPECT_EQ(entry.name, "sign.png");
  EXPECT_EQ(entry.data, V(pngBytes));
  EXPECT_TRUE(entry.palette256.empty());
  EXPECT_TRUE(plat::FileExists(png));  // the tool copies, it does not move
}

TEST_F(DigitalImages, PreparedPicturesAreMovedOrCopiedWithoutTheTool) {
  Settings.ProgramFolder = dir / "no such folder/";
  std::string png = dir / "tile folder/sign.png";
  ASSERT_TRUE(plat::CopyFile(tile, png));
  DigitalImage entry;
  DigitalImageSource prepared;
  prepared.prepared = true;
  AddDigitalImages(entry, png, prepared);
  EXPECT_EQ(entry.data, V(tileBytes));
  EXPECT_FALSE(plat::FileExists(png));  // moved

  prepared.noJpegPalettes = true;
  AddDigitalImages(entry, tile, prepared);
  EXPECT_EQ(entry.kind, 3);  // no palettes: stored as a JPEG without them
  EXPECT_EQ(entry.data, V(tileBytes));
  EXPECT_TRUE(entry.palette256.empty());
  EXPECT_TRUE(plat::FileExists(tile));  // copied
}

TEST_F(DigitalImages, MissingPictureOrPaletteEndsTheRun) {
  DigitalImageSource prepared;
  prepared.prepared = true;
  struct Case {
    const char* what;
    std::function<void()> setup;
    DigitalImageSource source;
    const char* message;
  };
  const Case cases[] = {
      {"tool missing", [&] { Settings.ProgramFolder = dir / "none/"; }, {},
       "Image file F__11353_7531.JPG missing in DI folder: probably not processed by Hueforge. Image will not be "
       "added.\n"},
      {"no 256-colour palette", [] {}, prepared,
       "Palette at 256 colors of image file F__11353_7531.JPG missing in DI folder: probably not processed by "
       "Hueforge. Palette F__11353_7531.pal will not be added.\n"},
      {"no 16-colour palette", [] { testutil::WriteAll("DI/F__11353_7531.pal", std::string(768, '\0')); },
       prepared,
       "Palette at 16 colors of image file F__11353_7531.JPG missing in DI folder: probably not processed by "
       "Hueforge. Palette will not be added.\n"},
  };
  for (const Case& c : cases) {
    plat::RemoveTree("DI");
    c.setup();
    DigitalImage entry;
    auto o = CaptureRun([&] { AddDigitalImages(entry, tile, c.source); });
    EXPECT_EQ(o.exitCode, 1) << c.what;
    EXPECT_EQ(o.out.rfind(c.message, 0), 0u) << c.what << ": " << o.out;
  }
}

TEST_F(DigitalImages, Mp3TagIsLeftOut) {
  std::string body(172, 'x');
  std::string tag = "TAG" + std::string(125, 't');
  struct Case {
    const char* what;
    std::string file;
    size_t kept;
  };
  const Case cases[] = {{"tagged", body + tag, 172},
                        {"only a tag", tag, 0},
                        {"shorter than a tag", "TAG" + std::string(40, 'y'), 43},
                        {"untagged", body + std::string(128, 'z'), 300}};
  for (const Case& c : cases) {
    testutil::WriteAll(dir / "horn.mp3", c.file);
    DigitalImage entry;
    AddDigitalImages(entry, "horn.mp3");
    EXPECT_EQ(entry.kind, 5) << c.what;
    EXPECT_EQ(entry.data.size(), c.kept) << c.what;
    EXPECT_EQ(std::string(entry.data.begin(), entry.data.end()), c.file.substr(0, c.kept)) << c.what;
  }
  DigitalImage entry;
  auto o = CaptureRun([&] { AddDigitalImages(entry, "gone.mp3"); });
  EXPECT_EQ(o.exitCode, 1);
}

TEST_F(DigitalImages, BytesInMemorySoundsAndUnknownFiles) {
  std::vector<uint8_t> big(524288, 7);
  DigitalImageSource inMemory;
  inMemory.bytes = &big;
  DigitalImage entry;
  testing::internal::CaptureStdout();
  AddDigitalImages(entry, "photo.jpg", inMemory);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(entry.kind, 3);
  EXPECT_EQ(entry.data.size(), big.size());
  EXPECT_EQ(out, "Image photo.jpg dimension exceded the maximum enabled capacity...\n");
  EXPECT_FALSE(plat::FolderExists("DI"));

  std::vector<uint8_t> small(10, 1);
  inMemory.bytes = &small;
  AddDigitalImages(entry, "sign.png", inMemory);
  EXPECT_EQ(entry.kind, 1);
  inMemory.noPalettes = true;
  AddDigitalImages(entry, "sign.png", inMemory);
  EXPECT_EQ(entry.kind, 3);

  AddDigitalImages(entry, "bell.wl");
  EXPECT_EQ(entry.kind, 4);
  EXPECT_TRUE(entry.data.empty());
  AddDigitalImages(entry, "notes.txt");
  EXPECT_EQ(entry.kind, 0xFF);
}

}  // namespace
