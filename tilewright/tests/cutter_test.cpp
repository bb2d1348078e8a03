// The tile cutter on colour-coded images: names, placement, skip rules,
// merging, progress and failures.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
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
  RunTiles counted;  // the run's count of tiles
  int Cut(const plat::Bitmap& image, double n, double s, double e, double w, const char* name = "img.jpg") {
    plat::SaveJpeg(image, dir / name, 95);
    return CutImageInTiles(tiles, dir / name, n, s, e, w, folder, counted);
  }
};

// Writes a bitmap as a PNG, so that every pixel keeps its colour, and its
// alpha when the bitmap has an alpha plane.
void SavePng(const plat::Bitmap& b, const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(b.width);
  image.height = static_cast<png_uint_32>(b.height);
  image.format = b.alpha.empty() ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels = b.rgb;
  if (!b.alpha.empty()) {
    pixels.clear();
    for (size_t i = 0; i < b.alpha.size(); ++i) pixels.insert(pixels.end(), {b.rgb[3 * i], b.rgb[3 * i + 1], b.rgb[3 * i + 2], b.alpha[i]});
  }
  ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) << image.message;
}

TEST(Cutter, AlignedGridGivesOneTilePerCellWithItsColour) {
  SetLevel('F');
  CutRun run;
  const int rows = 4, cols = 3;
  const double north = 45.5, west = 9.5;
  run.counted.nrtiles = 20;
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
  EXPECT_EQ(run.counted.currenttile, 12);
  EXPECT_EQ(testutil::ReadAll(run.dir / "percentage_KMZ.txt"), "60");  // 12 of 20 expected
}

// The colour of a picture at a point in pixel coordinates (pixel centres at
// .5), blended from its four nearest pixels; edges repeat.
double Sample(const plat::Bitmap& b, double x, double y, int c) {
  x = std::clamp(x - 0.5, 0.0, b.width - 1.0);
  y = std::clamp(y - 0.5, 0.0, b.height - 1.0);
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, b.width - 1), y1 = std::min(y0 + 1, b.height - 1);
  const double fx = x - x0, fy = y - y0;
  auto at = [&](int px, int py) { return b.rgb[(static_cast<size_t>(py) * b.width + px) * 3 + c]; };
  return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

TEST(Cutter, InnerTilesAreTheirCellsCutFromTheSource) {
  // Each inner tile is compared, pixel for pixel, with its cell cut here from
  // the source: the cell's corners from the tile's name, their pixels from
  // the image's bounds, the cell spread over the tile's width and height.
  // The picture is smooth but never flat, so a cell cut two pixels off
  // shows everywhere; the tolerance is that of the tiles' JPEG coding.
  struct Case {
    char level;
    double cellDegrees;
    int cellPixels;
  } cases[] = {{'F', 1 / 60.0, 120}, {'G', 1 / 180.0, 90}, {'D', 1 / 6.0, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("level ") + c.level);
    SetLevel(c.level);
    CutRun run;
    const int cols = 4, rows = 3;
    // North and west on grid lines: the first row is empty, the first column
    // whole; the other cells are covered whole.
    const double north = 45.5, west = 9.5;
    const double south = north - rows * c.cellDegrees, east = west + cols * c.cellDegrees;
    auto picture = fixtures::Painted(cols * c.cellPixels, rows * c.cellPixels, [](int x, int y, uint8_t* p) {
      const double v = 128 + 55 * std::sin(x * 2 * M_PI / 29) + 55 * std::sin(y * 2 * M_PI / 23);
      p[0] = p[1] = p[2] = static_cast<uint8_t>(v);
    });
    ASSERT_EQ(run.Cut(picture, north, south, east, west), 1);
    plat::Bitmap source = Load(run.dir / "img.jpg");  // the picture as the cutter got it
    const double degPerPixelX = (east - west) / source.width, degPerPixelY = (north - south) / source.height;

    int compared = 0;
    for (const std::string& name : Tiles(run.tiles)) {
      TileNameParts cell;
      ASSERT_TRUE(ReadTileFileName(name, cell)) << name;
      const double cellSouth = cell.South(), cellWest = cell.West();
      if (cellWest < west + c.cellDegrees / 2) continue;  // the first column keeps its own rounding
      const double x0 = (cellWest - west) / degPerPixelX;
      const double y0 = (north - (cellSouth + c.cellDegrees)) / degPerPixelY;
      const double cellW = c.cellDegrees / degPerPixelX, cellH = c.cellDegrees / degPerPixelY;
      plat::Bitmap tile = Load(run.tiles + "/" + name);
      double sum = 0;
      int far = 0;
      for (int v = 0; v < tile.height; ++v)
        for (int u = 0; u < tile.width; ++u) {
          const double want = Sample(source, x0 + (u + 0.5) * cellW / tile.width, y0 + (v + 0.5) * cellH / tile.height, 1);
          const double diff = std::fabs(tile.rgb[(static_cast<size_t>(v) * tile.width + u) * 3 + 1] - want);
          sum += diff;
          far += diff > 12;
        }
      const double mean = sum / (tile.width * tile.height);
      EXPECT_LT(mean, 2.5) << name;
      EXPECT_LT(far, tile.width * tile.height / 200) << name;
      ++compared;
    }
    EXPECT_EQ(compared, (cols - 1) * rows);
  }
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

TEST(Cutter, ACellCoveredWithinAHairOfAPixelIsCoveredWhole) {
  // Four F cells of 200 x 200 pixels whose south edge is given a little
  // north of the grid line, as bounds read from a world file of ten
  // decimals are: a fiftieth of a pixel short, the south cells are still
  // covered whole (with no row of background); three tenths short, they are
  // not. (The west, east and north sides count a cell whole while less than
  // a whole tile pixel is uncovered, the tile width being fractional.)
  const uint8_t red[3] = {200, 30, 30};
  auto flat = fixtures::Painted(400, 400, [&](int, int, uint8_t* p) { std::copy(red, red + 3, p); });
  const double pixel = 1 / 60.0 / 200;  // degrees
  for (const auto& [shortBy, tiles] : {std::pair{0.02, size_t{4}}, std::pair{0.3, size_t{2}}}) {
    SCOPED_TRACE(std::to_string(shortBy) + " pixels short");
    SetLevel('F');
    CutRun run;
    ASSERT_EQ(run.Cut(flat, 45.5, 45.5 - 2 / 60.0 + shortBy * pixel, 9.5 + 2 / 60.0, 9.5), 1);
    const std::vector<std::string> names = Tiles(run.tiles);
    EXPECT_EQ(names.size(), tiles);
    for (const std::string& name : names) {
      plat::Bitmap tile = Load(run.tiles + "/" + name);
      double mean[3];
      fixtures::Mean(tile, 0, tile.height - 1, tile.width, tile.height, mean);  // its south row
      EXPECT_TRUE(fixtures::Near(mean, red, 10)) << name << " " << mean[0] << "," << mean[1] << "," << mean[2];
    }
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

TEST(Cutter, RowsAcrossSixtyTakeTheLongitudeCellOfTheirOwnLatitude) {
  // Four rows of one-minute cells across 60 N (east of Greenwich) and across
  // 60 S (west of it), four cells wide. Only the rows wholly beyond 60
  // degrees have cells of two minutes; each tile shows its own cells of the
  // source: a doubled tile the two cells side by side.
  struct Case {
    double north, west;
    std::vector<std::string> tiles;
    bool doubled[4];  // per row, north to south
  } cases[] = {
      {60 + 2 / 60.0, 14,
       {"N600100_E0140000.JPG", "N600100_E0140200.JPG", "N600000_E0140000.JPG", "N600000_E0140200.JPG",
        "N595900_E0140000.JPG", "N595900_E0140100.JPG", "N595900_E0140200.JPG", "N595900_E0140300.JPG",
        "N595800_E0140000.JPG", "N595800_E0140100.JPG", "N595800_E0140200.JPG", "N595800_E0140300.JPG"},
       {true, true, false, false}},
      {-60 + 2 / 60.0, -14,
       {"S595900_W0140000.JPG", "S595900_W0135900.JPG", "S595900_W0135800.JPG", "S595900_W0135700.JPG",
        "S600000_W0140000.JPG", "S600000_W0135900.JPG", "S600000_W0135800.JPG", "S600000_W0135700.JPG",
        "S600100_W0140000.JPG", "S600100_W0135800.JPG", "S600200_W0140000.JPG", "S600200_W0135800.JPG"},
       {false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.north);
    SetLevel('F');
    CutRun run;
    ASSERT_EQ(run.Cut(fixtures::ColourGrid(4, 4, 40, 40), c.north, c.north - 4 / 60.0, c.west + 4 / 60.0, c.west), 1);
    std::vector<std::string> want = c.tiles;
    std::sort(want.begin(), want.end());
    ASSERT_EQ(Tiles(run.tiles), want);
    for (int r = 0; r < 4; ++r) {
      const int step = c.doubled[r] ? 2 : 1;
      for (int col = 0; col < 4; col += step) {
        const std::string name = Degree2DEGMIN(c.north - r / 60.0, c.west + col / 60.0);
        plat::Bitmap tile = Load(run.tiles + "/" + name);
        // The middle of each source cell the tile holds.
        for (int k = 0; k < step; ++k) {
          const int x0 = tile.width * (2 * k + 1) / (2 * step);
          double mean[3];
          fixtures::Mean(tile, x0 - 2, tile.height / 2 - 2, x0 + 2, tile.height / 2 + 2, mean);
          uint8_t expected[3];
          fixtures::CellColour(r, col + k, expected);
          EXPECT_TRUE(fixtures::Near(mean, expected, 12)) << name << " part " << k;
        }
      }
    }
  }
}

TEST(Cutter, CellsSmallerThanAPixelShowThePixelTheyLieIn) {
  // A raster of one pixel a degree, 9-13 E and 45-48 N, each pixel its own
  // colour, cut at D: a cell is a sixth of a pixel each way, so tiles are
  // less than a pixel high and wide by the rules, and each source rectangle
  // less than a pixel. Every cell still gets its one-pixel tile, showing the
  // pixel the cell lies in.
  SetLevel('D');
  CutRun run;
  const int cols = 4, rows = 3;
  const double north = 48, west = 9;
  auto raster = fixtures::Painted(cols, rows, [](int x, int y, uint8_t* p) { fixtures::CellColour(y, x, p); });
  SavePng(raster, run.dir / "coarse.png");
  ASSERT_EQ(CutImageInTiles(run.tiles, run.dir / "coarse.png", north, north - rows, west + cols, west, run.folder,
                            run.counted),
            1);
  const std::vector<std::string> tiles = Tiles(run.tiles);
  ASSERT_EQ(tiles.size(), 6u * rows * 6u * cols);  // north on a grid line: no empty first row
  for (const std::string& name : tiles) {
    TileNameParts cell;
    ASSERT_TRUE(ReadTileFileName(name, cell)) << name;
    const double south = cell.South(), cellWest = cell.West();
    const int x = static_cast<int>(cellWest - west + 1e-9), y = static_cast<int>(north - (south + 1 / 6.0) + 1e-9);
    const plat::Bitmap tile = Load(run.tiles + "/" + name);
    ASSERT_EQ(tile.width, 1) << name;
    ASSERT_EQ(tile.height, 1) << name;
    double mean[3];
    fixtures::Mean(tile, 0, 0, 1, 1, mean);
    uint8_t want[3];
    fixtures::CellColour(y, x, want);
    EXPECT_TRUE(fixtures::Near(mean, want, 6)) << name << " shows " << mean[0] << "," << mean[1] << "," << mean[2]
                                               << " for pixel " << x << "," << y;
  }
}

TEST(Cutter, ASliverAtTheEastEdgeKeepsItsTileAsOneAtTheWestEdgeDoes) {
  // Far north at D the tiles are a few pixels wide: 75-76 N, 20-minute
  // columns of 40 image pixels drawn into tiles about 5 pixels wide. The
  // image reaches 2 minutes (4 pixels, half a tile pixel) into a column at
  // its west edge and as far at its east edge: both columns keep a tile in
  // every row, showing the image at their side against the background.
  SetLevel('D');
  CutRun run;
  const uint8_t red[3] = {200, 30, 30};
  const double west = 10 - 2 / 60.0, east = 11 + 2 / 60.0;
  auto flat = fixtures::Painted(128, 120, [&](int, int, uint8_t* p) { std::copy(red, red + 3, p); });
  ASSERT_EQ(run.Cut(flat, 76, 75, east, west), 1);
  std::map<std::string, std::set<std::string>> columnsOfRow;
  for (const std::string& t : Tiles(run.tiles)) columnsOfRow[t.substr(0, 7)].insert(t.substr(8, 8));
  ASSERT_EQ(columnsOfRow.size(), 6u);
  for (const auto& [row, columns] : columnsOfRow)
    EXPECT_EQ(columns, (std::set<std::string>{"E0094000", "E0100000", "E0102000", "E0104000", "E0110000"})) << row;
  for (const char* name : {"N753000_E0094000.JPG", "N753000_E0110000.JPG"}) {
    const plat::Bitmap tile = Load(run.tiles + "/" + name);
    const bool eastSide = std::string(name).find("E0110000") != std::string::npos;
    double mean[3];
    const int edge = eastSide ? 0 : tile.width - 1, far = eastSide ? tile.width - 1 : 0;
    fixtures::Mean(tile, edge, tile.height / 4, edge + 1, tile.height * 3 / 4, mean);
    EXPECT_GT(mean[0] - mean[1], 60) << name << " at its " << (eastSide ? "west" : "east") << " side";
    fixtures::Mean(tile, far, tile.height / 4, far + 1, tile.height * 3 / 4, mean);
    EXPECT_TRUE(fixtures::Near(mean, kBackground, 20)) << name << " away from the image";
  }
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
  // Each image a flat colour: red first, then blue, over one cell. The
  // merged tile takes the second image's size, the first image's tile drawn
  // scaled onto the whole of it; at F the second image's part of a cell
  // the first covers whole is drawn there too.
  const uint8_t red[3] = {200, 30, 30}, blue[3] = {30, 30, 200};
  struct Image {
    int width, height;
    double north, south, east, west;
    // A PNG whose west half is transparent, taken as ground it does not
    // cover (as GDAL's warp marks it).
    bool westHalfUncovered = false;
  };
  struct Case {
    const char* what;
    char level;
    Image first, second;
    const char* tile;
    int height;  // the merged tile's
  } cases[] = {
      // West half of the cell 45 10'-45 20' N, 9 10'-9 20' E, then its east half.
      {"D: a half, then the other half", 'D', {60, 60, 45 + 20 / 60.0, 45 + 10 / 60.0, 9 + 15 / 60.0, 9 + 10 / 60.0},
       {60, 60, 45 + 20 / 60.0, 45 + 10 / 60.0, 9 + 20 / 60.0, 9 + 15 / 60.0}, "N451000_E0091000.JPG", 60},
      // The cell 45 29'-45 30' N, 9 30'-9 31' E whole, then its east half at
      // one and a half times the pixels.
      {"F: the cell, then its east half finer", 'F', {60, 60, 45.5, 45.5 - 1 / 60.0, 9.5 + 1 / 60.0, 9.5},
       {45, 90, 45.5, 45.5 - 1 / 60.0, 9.5 + 1 / 60.0, 9.5 + 0.5 / 60}, "N452900_E0093000.JPG", 90},
      {"F: the cell, then the cell with its west half uncovered", 'F',
       {60, 60, 45.5, 45.5 - 1 / 60.0, 9.5 + 1 / 60.0, 9.5},
       {60, 60, 45.5, 45.5 - 1 / 60.0, 9.5 + 1 / 60.0, 9.5, true}, "N452900_E0093000.JPG", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLevel(c.level);
    CutRun run;
    auto cut = [&](const Image& i, const uint8_t* rgb, const std::string& name) {
      plat::Bitmap image =
          fixtures::Painted(i.width, i.height, [&](int, int, uint8_t* p) { std::copy(rgb, rgb + 3, p); });
      if (!i.westHalfUncovered) return run.Cut(image, i.north, i.south, i.east, i.west, (name + ".jpg").c_str());
      image.alpha.assign(image.rgb.size() / 3, 255);
      for (size_t k = 0; k < image.alpha.size(); ++k)
        if (static_cast<int>(k % i.width) < i.width / 2) image.alpha[k] = 0;
      SavePng(image, run.dir / (name + ".png"));
      CutSettings settings;
      settings.transparentIsUncovered = true;
      return CutImageInTiles(run.tiles, run.dir / (name + ".png"), i.north, i.south, i.east, i.west, run.folder,
                             run.counted, settings);
    };
    run.counted.nrtiles = 4;
    ASSERT_EQ(cut(c.first, red, "red"), 1);
    EXPECT_EQ(run.counted.currenttile, 1);
    std::string progress = testutil::ReadAll(run.dir / "percentage_KMZ.txt");
    ASSERT_EQ(cut(c.second, blue, "blue"), 1);
    EXPECT_EQ(run.counted.currenttile, 1);
    EXPECT_EQ(run.counted.tilesMerged, 1);
    EXPECT_EQ(testutil::ReadAll(run.dir / "percentage_KMZ.txt"), progress);
    ASSERT_EQ(Tiles(run.tiles), std::vector<std::string>{c.tile});
    plat::Bitmap tile = Load(run.tiles + "/" + c.tile);
    EXPECT_EQ(tile.height, c.height);
    double mean[3];
    // The west and east quarters, top to bottom.
    fixtures::Mean(tile, tile.width / 8, 1, tile.width * 3 / 8, tile.height - 1, mean);
    EXPECT_TRUE(fixtures::Near(mean, red, 10)) << mean[0] << "," << mean[1] << "," << mean[2];
    fixtures::Mean(tile, tile.width * 5 / 8, 1, tile.width * 7 / 8, tile.height - 1, mean);
    EXPECT_TRUE(fixtures::Near(mean, blue, 10)) << mean[0] << "," << mean[1] << "," << mean[2];
  }
}

TEST(Cutter, Failures) {
  SetLevel('F');
  {
    CutRun run;
    testutil::WriteAll(run.dir / "bad.jpg", "\xFF\xD8\xFF not really");
    EXPECT_EQ(CutImageInTiles(run.tiles, run.dir / "bad.jpg", 45.5, 45.4, 9.6, 9.5, run.folder, run.counted), 3);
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

TEST(Cutter, ProgressSays100OnlyWhenTheRunIsDone) {
  SetLevel('F');
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  testutil::WriteAll(dir / "percentage_KMZ.txt", "100");  // an earlier run's
  RunTiles tiles;
  ProgressStart(tiles);
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "0");
  // The count of tiles expected is an estimate a run can reach or pass.
  tiles.nrtiles = 3;
  tiles.currenttile = 2;
  ProgressFile(tiles);
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "66");
  for (int written : {3, 4}) {
    tiles.currenttile = written;
    ProgressFile(tiles);
    EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "99");
  }
  tiles.nrtiles = 0;  // nothing expected: no division by zero
  ProgressFile(tiles);
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "99");
  ProgressComplete(tiles);
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "100");
}

}  // namespace
