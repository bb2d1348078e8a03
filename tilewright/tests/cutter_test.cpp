// The tile cutter on colour-coded images: names, placement, skip rules,
// merging, progress and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <cmath>

#include "cutter.h"
#include "fixtures.h"
#include "platform/files.h"
#include "state.h"
#include "tilenames.h"

namespace fs = std::filesystem;

namespace {

void SetLevel(char level) {
  ResetTilewrightState();
  if (level == 'G') Tw.CellSizeG = 1.0 / 3;
  else Tw.CellSize = level == 'F' ? 1 : level == 'D' ? 10 : 100;
}

std::vector<std::string> Tiles(const std::string& folder) {
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

plat::Bitmap Load(const std::string& path) {
  plat::Bitmap b;
  EXPECT_TRUE(plat::LoadImage(path, &b)) << path;
  return b;
}

const uint8_t kBackground[3] = {214, 219, 173};

struct CutRun {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd{dir.path()};
  std::string tiles = dir / "tiles";
  std::string folder;
  int Cut(const plat::Bitmap& image, double n, double s, double e, double w, const char* name = "img.jpg") {
    plat::SaveJpeg(image, dir / name, 95);
    return CutImageInTiles(tiles, dir / name, n, s, e, w, folder);
  }
};

TEST(Cutter, AlignedGridGivesOneTilePerCellWithItsColour) {
  SetLevel('F');
  CutRun run;
  const int rows = 4, cols = 3;
  const double north = 45.5, west = 9.5;
  Tw.nrtiles = 20;
  ASSERT_EQ(run.Cut(fixtures::ColourGrid(rows, cols, 50, 60), north, north - rows / 60.0,
                    west + cols / 60.0, west),
            1);
  EXPECT_EQ(run.folder, run.tiles + "/");
  std::vector<std::string> expected;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) expected.push_back(Degree2DEGMIN(north - r / 60.0, west + c / 60.0));
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(Tiles(run.tiles), expected);
  EXPECT_EQ(expected.front(), "N452600_E0093000.JPG");
  EXPECT_EQ(expected.back(), "N452900_E0093200.JPG");
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      std::string name = Degree2DEGMIN(north - r / 60.0, west + c / 60.0);
      plat::Bitmap tile = Load(run.tiles + "/" + name);
      EXPECT_EQ(tile.height, 60);
      EXPECT_EQ(tile.width, static_cast<int>(std::cos((north - (r + 0.5) / 60) * M_PI / 180) * 60));
      double mean[3];
      fixtures::Mean(tile, tile.width / 4, tile.height / 4, tile.width * 3 / 4, tile.height * 3 / 4, mean);
      uint8_t want[3];
      fixtures::CellColour(r, c, want);
      EXPECT_TRUE(fixtures::Near(mean, want, 8)) << name << " " << mean[0] << "," << mean[1] << "," << mean[2];
    }
  EXPECT_EQ(Tw.currenttile, 12);
  EXPECT_EQ(testutil::ReadAll(run.dir / "percentage_KMZ.txt"), "60");  // 12 of 20 expected
}

TEST(Cutter, PartlyCoveredCellsAreWrittenAtDButNotAtF) {
  const uint8_t red[3] = {200, 30, 30};
  auto flat = fixtures::Painted(120, 120, [&](int, int, uint8_t* p) { std::copy(red, red + 3, p); });
  {
    // D: the image's north-west corner at 45 15' N 9 15' E fills the
    // south-east quarter of the cell 45 10'-45 20' N, 9 10'-9 20' E.
    SetLevel('D');
    CutRun run;
    ASSERT_EQ(run.Cut(flat, 45.25, 45.25 - 10 / 60.0, 9.25 + 10 / 60.0, 9.25), 1);
    EXPECT_EQ(Tiles(run.tiles), (std::vector<std::string>{"N450000_E0091000.JPG", "N450000_E0092000.JPG",
                                                           "N451000_E0091000.JPG", "N451000_E0092000.JPG"}));
    plat::Bitmap nw = Load(run.tiles + "/N451000_E0091000.JPG");
    double mean[3];
    int w = nw.width, h = nw.height;
    fixtures::Mean(nw, w * 5 / 8, h * 5 / 8, w * 7 / 8, h * 7 / 8, mean);
    EXPECT_TRUE(fixtures::Near(mean, red, 8)) << mean[0];
    fixtures::Mean(nw, w / 8, h / 8, w * 3 / 8, h * 3 / 8, mean);
    EXPECT_TRUE(fixtures::Near(mean, kBackground, 8)) << mean[0];
    fixtures::Mean(nw, w * 5 / 8, h / 8, w * 7 / 8, h * 3 / 8, mean);  // north-east quarter
    EXPECT_TRUE(fixtures::Near(mean, kBackground, 8)) << mean[0];
  }
  {
    // F: an image from 30" inside one cell to 30" inside another, two and a
    // half cells each way: only the four cells it covers whole get tiles.
    SetLevel('F');
    CutRun run;
    auto grid = fixtures::ColourGrid(5, 5, 30, 30);
    double n = 45.5 + 30 / 3600.0, w = 9.5 + 30 / 3600.0;
    ASSERT_EQ(run.Cut(grid, n, n - 2.5 / 60, w + 2.5 / 60, w), 1);
    EXPECT_EQ(Tiles(run.tiles), (std::vector<std::string>{"N452800_E0093100.JPG", "N452800_E0093200.JPG",
                                                           "N452900_E0093100.JPG", "N452900_E0093200.JPG"}));
  }
}

TEST(Cutter, GridLinesAnchorByHemisphere) {
  // A west edge on a grid line at a positive longitude gives a whole first
  // column; at a negative one the first column is empty and the tiles start
  // one column further. North edges the other way round.
  struct Case {
    double north, west;
    std::vector<std::string> tiles;
  } cases[] = {
      {45.5, 9.5, {"N452800_E0093000.JPG", "N452800_E0093100.JPG", "N452900_E0093000.JPG", "N452900_E0093100.JPG"}},
      {45.5, -9.5, {"N452800_W0093000.JPG", "N452800_W0092900.JPG", "N452900_W0093000.JPG", "N452900_W0092900.JPG"}},
      {-45.5, 9.5, {"S453100_E0093000.JPG", "S453100_E0093100.JPG", "S453200_E0093000.JPG", "S453200_E0093100.JPG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.north) + " " + std::to_string(c.west));
    SetLevel('F');
    CutRun run;
    ASSERT_EQ(run.Cut(fixtures::ColourGrid(2, 2, 40, 40), c.north, c.north - 2 / 60.0, c.west + 2 / 60.0, c.west), 1);
    std::vector<std::string> want = c.tiles;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Tiles(run.tiles), want);
  }
}

TEST(Cutter, HighLatitudesDoubleTheLongitudeCell) {
  SetLevel('G');
  CutRun run;
  // West edge 10 0' 50" E, north of 60: 40-second columns from 10 0' 40".
  double n = 60.5, w = 10 + 50 / 3600.0;
  ASSERT_EQ(run.Cut(fixtures::ColourGrid(3, 3, 40, 40), n, n - 60 / 3600.0, w + 120 / 3600.0, w), 1);
  std::set<std::string> columns;
  for (const std::string& t : Tiles(run.tiles)) columns.insert(t.substr(8, 8));
  EXPECT_EQ(columns, (std::set<std::string>{"E0100120", "E0100200"}));
  // The first, partial column (10 0' 40") is skipped at G; its neighbour
  // starts 40 seconds further.
}

TEST(Cutter, TileHeightIsCappedAt600ExceptAtG) {
  SetLevel('F');
  CutRun run;
  ASSERT_EQ(run.Cut(fixtures::ColourGrid(1, 1, 300, 1000), 45.5, 45.5 - 1 / 60.0, 9.5 + 1 / 60.0, 9.5), 1);
  ASSERT_EQ(Tiles(run.tiles).size(), 1u);
  EXPECT_EQ(Load(run.tiles + "/" + Tiles(run.tiles)[0]).height, 600);

  SetLevel('G');
  CutRun g;
  ASSERT_EQ(g.Cut(fixtures::ColourGrid(1, 1, 300, 700), 45.5, 45.5 - 20 / 3600.0, 9.5 + 20 / 3600.0, 9.5), 1);
  ASSERT_EQ(Tiles(g.tiles).size(), 1u);
  EXPECT_EQ(Load(g.tiles + "/" + Tiles(g.tiles)[0]).height, 700);
}

TEST(Cutter, ASecondImageMergesIntoExistingTiles) {
  SetLevel('D');
  CutRun run;
  const uint8_t red[3] = {200, 30, 30}, blue[3] = {30, 30, 200};
  auto redImage = fixtures::Painted(60, 60, [&](int, int, uint8_t* p) { std::copy(red, red + 3, p); });
  auto blueImage = fixtures::Painted(60, 60, [&](int, int, uint8_t* p) { std::copy(blue, blue + 3, p); });
  Tw.nrtiles = 4;
  // West half of the cell 45 10'-45 20' N, 9 10'-9 20' E, then its east half.
  ASSERT_EQ(run.Cut(redImage, 45 + 20 / 60.0, 45 + 10 / 60.0, 9 + 15 / 60.0, 9 + 10 / 60.0, "red.jpg"), 1);
  EXPECT_EQ(Tw.currenttile, 1);
  std::string progress = testutil::ReadAll(run.dir / "percentage_KMZ.txt");
  ASSERT_EQ(run.Cut(blueImage, 45 + 20 / 60.0, 45 + 10 / 60.0, 9 + 20 / 60.0, 9 + 15 / 60.0, "blue.jpg"), 1);
  EXPECT_EQ(Tw.currenttile, 1);
  EXPECT_EQ(testutil::ReadAll(run.dir / "percentage_KMZ.txt"), progress);
  ASSERT_EQ(Tiles(run.tiles), std::vector<std::string>{"N451000_E0091000.JPG"});
  plat::Bitmap tile = Load(run.tiles + "/N451000_E0091000.JPG");
  double mean[3];
  fixtures::Mean(tile, tile.width / 8, tile.height / 4, tile.width * 3 / 8, tile.height * 3 / 4, mean);
  EXPECT_TRUE(fixtures::Near(mean, red, 10)) << mean[0] << "," << mean[2];
  fixtures::Mean(tile, tile.width * 5 / 8, tile.height / 4, tile.width * 7 / 8, tile.height * 3 / 4, mean);
  EXPECT_TRUE(fixtures::Near(mean, blue, 10)) << mean[0] << "," << mean[2];
}

TEST(Cutter, Failures) {
  SetLevel('F');
  {
    CutRun run;
    testutil::WriteAll(run.dir / "bad.jpg", "\xFF\xD8\xFF not really");
    EXPECT_EQ(CutImageInTiles(run.tiles, run.dir / "bad.jpg", 45.5, 45.4, 9.6, 9.5, run.folder), 3);
    EXPECT_TRUE(Tiles(run.tiles).empty());
  }
  {
    // A tile that cannot be saved: a folder stands where it would go.
    CutRun run;
    fs::create_directories(run.tiles + "/N452900_E0093100.JPG");
    EXPECT_EQ(run.Cut(fixtures::ColourGrid(2, 2, 40, 40), 45.5, 45.5 - 2 / 60.0, 9.5 + 2 / 60.0, 9.5), 4);
  }
  {
    // Bounds that place nothing.
    CutRun run;
    EXPECT_EQ(run.Cut(fixtures::ColourGrid(1, 1, 40, 40), 45.5, 45.5, 9.6, 9.5), 4);
    EXPECT_EQ(run.Cut(fixtures::ColourGrid(1, 1, 40, 40), 45.4, 45.5, 9.6, 9.5), 4);
    EXPECT_EQ(run.Cut(fixtures::ColourGrid(1, 1, 40, 40), NAN, 45.5, 9.6, 9.5), 4);
  }
}

TEST(Cutter, ProgressNeverPasses100) {
  SetLevel('F');
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  Tw.nrtiles = 3;
  Tw.currenttile = 3;
  ProgressFile();
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "100");
  Tw.currenttile = 4;
  ProgressFile();
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "100");
  Tw.nrtiles = 0;  // nothing expected: no division by zero
  ProgressFile();
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "100");
}

}  // namespace
