// Digital images: kinds, names in DI, real runs of the Hueforge.exe
// stand-in on real JPEG and PNG tiles, prepared pictures, missing pictures
// and palettes, MP3 tags and bytes handed over in memory.
#include "map/assembly/objects/digital_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <string>

#include "map/core/run_settings.h"
#include "map/assembly/objects/tests/png_fixture.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/process.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

using testutil::CaptureRun;
using testutil::ScopedCwd;
using testutil::TempDir;

namespace {

using pngfixture::SavePng;

// The bytes an entry stores, read back as the pictures section reads them.
std::vector<uint8_t> Stored(const DigitalImage& entry) {
  std::vector<uint8_t> out;
  CopyPictureBytes(entry, [&](const uint8_t* bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); });
  return out;
}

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
  // Beyond 60 degrees the last cell, two minutes wide, starts two minutes
  // before 180.
  ASSERT_TRUE(JpegImageName("N795900_E1795800.JPG", name));
  EXPECT_EQ(name, "F__21599_9600.JPG");
  for (const char* tile : {"N795900_E1795900.JPG", "N900000_E0000000.JPG", "N800000_E0091200.JPG", "S800100_E0091200.JPG",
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
  EXPECT_EQ(entry.size, tileBytes.size());
  EXPECT_EQ(Stored(entry), V(tileBytes));
  EXPECT_TRUE(entry.palettes);
  const std::vector<uint8_t> palettes = ReadPicturePalettes(entry);
  std::string pal256, pal16;
  ASSERT_TRUE(plat::ReadFileBytes("DI/F__11353_7531.pal", &pal256));
  ASSERT_TRUE(plat::ReadFileBytes("DI/F__11353_7531_16c.pal", &pal16));
  EXPECT_EQ(palettes, V(pal256 + pal16));
  EXPECT_EQ(palettes.size(), 768u + 48u);
}

// A tile named bare, as the chart loop names it, is read from the tile
// folder of the pattern, however the working folder holds a picture of that
// name in any letter case.
TEST_F(DigitalImages, ABareTileNameIsReadFromTheTileFolder) {
  Settings.TilePattern = dir / "tile folder\\*.jpg";
  plat::Bitmap other;
  plat::NewBitmap(8, 8, 10, 200, 10, &other);
  for (const char* decoy : {"N453000_E0091200.JPG", "n453000_e0091200.jpg"}) {
    ASSERT_TRUE(plat::SaveJpeg(other, dir / decoy, 85));
    DigitalImage entry;
    AddDigitalImages(entry, "N453000_E0091200.JPG");
    EXPECT_EQ(entry.name, "F__11353_7531.JPG");
    EXPECT_EQ(Stored(entry), V(tileBytes)) << decoy;
    plat::RemoveFile(dir / decoy);
  }
}

// A tile the tile folder no longer holds is not taken from the working
// folder, whatever it holds under that name: the run ends naming the tile.
TEST_F(DigitalImages, ABareTileNameMissingFromTheTileFolderEndsTheRun) {
  Settings.TilePattern = dir / "tile folder\\*.jpg";
  plat::Bitmap other;
  plat::NewBitmap(8, 8, 10, 200, 10, &other);
  ASSERT_TRUE(plat::SaveJpeg(other, dir / "N453000_E0091300.JPG", 85));
  DigitalImage entry;
  testutil::Outcome o = CaptureRun([&] { AddDigitalImages(entry, "N453000_E0091300.JPG"); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("ERROR: tile " + dir.path() + "/tile folder\\N453000_E0091300.JPG is missing from its folder: "
                       "it will not be added\n"),
            std::string::npos)
      << o.out;
  EXPECT_FALSE(plat::FileExists(dir / "DI/F__11354_7531.JPG"));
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
  EXPECT_EQ(Stored(entry), V(pngBytes));
  EXPECT_FALSE(entry.palettes);
  EXPECT_TRUE(plat::FileExists(png));  // the tool copies, it does not move
}

TEST_F(DigitalImages, PreparedPicturesAreMovedOrCopiedWithoutTheTool) {
  Settings.ProgramFolder = dir / "no such folder/";
  std::string png = dir / "tile folder/sign.png";
  SavePng(png);
  std::string pngBytes;
  ASSERT_TRUE(plat::ReadFileBytes(png, &pngBytes));
  DigitalImage entry;
  DigitalImageSource prepared;
  prepared.prepared = true;
  AddDigitalImages(entry, png, prepared);
  EXPECT_EQ(Stored(entry), V(pngBytes));
  EXPECT_FALSE(plat::FileExists(png));  // moved

  prepared.noJpegPalettes = true;
  AddDigitalImages(entry, tile, prepared);
  EXPECT_EQ(entry.kind, 3);  // no palettes: stored as a JPEG without them
  EXPECT_EQ(Stored(entry), V(tileBytes));
  EXPECT_FALSE(entry.palettes);
  EXPECT_TRUE(plat::FileExists(tile));  // copied
}

TEST_F(DigitalImages, MissingPictureOrPaletteEndsTheRun) {
  DigitalImageSource prepared;
  prepared.prepared = true;
  struct Case {
    const char* what;
    std::function<void()> setup;
    DigitalImageSource source;
    std::string message;
  };
  const Case cases[] = {
      {"tool missing", [&] { Settings.ProgramFolder = dir / "none/"; }, {},
       "ERROR: can not start " + dir.path() + "/none/Hueforge.exe\n"},
      {"no 256-colour palette", [] {}, prepared,
       "Palette at 256 colors of image file F__11353_7531.JPG missing in DI folder: probably not processed by "
       "Hueforge. Palette F__11353_7531.pal will not be added.\n"},
      {"no 16-colour palette", [] { testutil::WriteAll("DI/F__11353_7531.pal", std::string(768, '\0')); },
       prepared,
       "Palette at 16 colors of image file F__11353_7531.JPG missing in DI folder: probably not processed by "
       "Hueforge. Palette will not be added.\n"},
      {"tool ends well without a picture",
       [&] {
         std::filesystem::create_directories(dir / "quiet");
         std::filesystem::copy_file("/bin/true", dir / "quiet/Hueforge.exe");
         Settings.ProgramFolder = dir / "quiet/";
       },
       {},
       "Image file F__11353_7531.JPG missing in DI folder: probably not processed by Hueforge. Image will not be "
       "added.\n"},
      // The real tool refuses a picture it cannot decode.
      {"tool fails on a damaged tile",
       [&] {
         Settings.ProgramFolder = std::string(NAVIMBRA_BIN) + "/";
         testutil::WriteAll(tile, tileBytes.substr(0, 200));
       },
       {},
       "ERROR: the palette tool Hueforge.exe failed on image file " + tile + " (exit code 1): it will not be added\n"},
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
    EXPECT_EQ(entry.size, c.kept) << c.what;
    EXPECT_EQ(Stored(entry), V(c.file.substr(0, c.kept))) << c.what;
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
  EXPECT_EQ(Stored(entry), big);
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
  EXPECT_EQ(entry.size, 0u);
  EXPECT_TRUE(Stored(entry).empty());
  AddDigitalImages(entry, "notes.txt");
  EXPECT_EQ(entry.kind, 0xFF);
}

// A picture whose bytes are not the format its name says is refused with a
// message: it would be stored under the wrong kind.
TEST_F(DigitalImages, PictureOfAnotherFormatThanItsNameIsRefused) {
  std::string pngAsJpeg = dir / "tile folder/N452200_E0093000.JPG";
  SavePng(pngAsJpeg);
  std::string jpegAsPng = dir / "tile folder/sign.png";
  ASSERT_TRUE(plat::CopyFile(tile, jpegAsPng));
  const std::pair<std::string, const char*> cases[] = {{pngAsJpeg, "JPEG"}, {jpegAsPng, "PNG"}};
  for (const auto& [file, format] : cases) {
    DigitalImage entry;
    auto o = CaptureRun([&, file = file] { AddDigitalImages(entry, file); });
    EXPECT_EQ(o.exitCode, 1) << file;
    EXPECT_EQ(o.out.rfind("ERROR: image file " + file + " is not a " + format + " picture, as its name says", 0), 0u)
        << o.out;
  }
}

// No path becomes another argument or a redirection of the palette tool's
// command line, in either mode (a JPEG with its two palettes, a PNG without):
// folders holding quotes, "<", ">", blanks and trailing backslashes reach
// the tool as they are, and a file named after a redirection is left alone.
TEST_F(DigitalImages, PaletteToolCommandCarriesEveryPathAsItIs) {
  const std::string paths[] = {"a b\\c.jpg", "t\" >victim.txt \"u", "x\"<in \"y", "trailing\\", "q\\\"\\"};
  const std::string tool = Settings.ProgramFolder + "Hueforge.exe";
  for (const std::string& p : paths) {
    EXPECT_EQ(plat::SplitCommandLine(PaletteToolCommand(p, p + "d", p + "1", p + "2")),
              (std::vector<std::string>{tool, "1", p, p + "d", p + "1", p + "2"}))
        << p;
    EXPECT_EQ(plat::SplitCommandLine(PaletteToolCommand(p, p + "d")),
              (std::vector<std::string>{tool, "0", p, p + "d"}))
        << p;
  }
  const std::string folder = dir / "t\" >victim.txt \"u";
  plat::MakeFolder(folder);
  const std::string hostile = folder + "/N453000_E0091200.JPG";
  ASSERT_TRUE(plat::CopyFile(tile, hostile));
  testutil::WriteAll(dir / "victim.txt", "precious");
  DigitalImage entry;
  auto o = CaptureRun([&] { AddDigitalImages(entry, hostile); });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(Stored(entry), V(tileBytes));
  EXPECT_TRUE(entry.palettes);
  EXPECT_EQ(testutil::ReadAll(dir / "victim.txt"), "precious");
}

// The pictures section reads the bytes the entry recorded; a prepared file
// that changed meanwhile ends the run, as the records' offsets were made
// from its size.
TEST_F(DigitalImages, PreparedFileThatChangedEndsTheRun) {
  DigitalImage entry;
  AddDigitalImages(entry, tile);
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"picture grew", [] { testutil::WriteAll("DI/F__11353_7531.JPG", std::string(5000, 'x')); }},
      {"picture gone", [] { plat::RemoveFile("DI/F__11353_7531.JPG"); }},
      {"palette cut", [] { testutil::WriteAll("DI/F__11353_7531_16c.pal", std::string(47, 'x')); }},
  };
  for (const auto& c : cases) {
    plat::RemoveTree("DI");
    AddDigitalImages(entry, tile);
    c.change();
    auto o = CaptureRun([&] {
      ReadPicturePalettes(entry);
      Stored(entry);
    });
    EXPECT_EQ(o.exitCode, 1) << c.what;
    EXPECT_NE(o.out.find("of picture F__11353_7531.JPG changed or went missing"), std::string::npos) << o.out;
  }
}

}  // namespace
