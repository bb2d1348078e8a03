// Bounding polygons: the helpers of a level run, the cutting of a level
// outline into pieces with their cut edges set off, and whole runs that
// append the bounding sections to a real cartridge file.
#include "map/core/tests/cartridge_so_far.h"
#include "map/assembly/sections/bounding_polygons.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "map/core/cartridge_file.h"
#include "map/chartdata/chart_services.h"
#include "platform/files.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"
#include "map/assembly/sections/zone_index.h"

using testutil::CaptureRun;
using testutil::ScopedCwd;
using testutil::TempDir;

namespace {

GpcContour Contour(std::initializer_list<GpcVertex> v) {
  GpcContour c;
  c.vertices = v;
  return c;
}

GpcPolygon Rectangle(double x0, double y0, double x1, double y1) {
  GpcPolygon p;
  AddContour(p, Contour({{x1, y0}, {x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}), 0);
  return p;
}

TEST(BoundingHelpers, AreaBoxAndHoleCleaning) {
  GpcContour square = Contour({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
  GpcContour flat = Contour({{0, 0}, {10, 0}, {20, 0}, {0, 0}});
  EXPECT_DOUBLE_EQ(PolygonArea(square), 100.0);
  EXPECT_DOUBLE_EQ(PolygonArea(Contour({{0, 0}, {0, 10}, {10, 10}, {10, 0}})), 100.0);  // closing pair
  EXPECT_EQ(PolygonArea(flat), 0.0);
  IntBox box = ContourBox(Contour({{-1.7, 2.9}, {5.9, -3.2}, {100, 100}}));  // last vertex ignored
  EXPECT_EQ(box.minX, -1);
  EXPECT_EQ(box.maxX, 5);
  EXPECT_EQ(box.minY, -3);
  EXPECT_EQ(box.maxY, 2);

  GpcPolygon in;
  AddContour(in, square, 0);
  AddContour(in, flat, 1);    // empty hole: dropped
  AddContour(in, square, 1);  // real hole: kept
  AddContour(in, square, 2);  // neither: dropped
  AddContour(in, flat, 0);    // outer contours stay whatever their area
  GpcPolygon clean = CleanBoundHoles(in);
  EXPECT_EQ(clean.holes, (std::vector<int32_t>{0, 1, 0}));
  EXPECT_EQ(clean.contours[2].Count(), 4);
}

TEST(BoundingHelpers, GridTileRectNumbersRowsFromTheSouthAndClamps) {
  IntBox box{100, 200, 350, 300};  // 3 columns, 2 rows of 100 x 100
  struct Case {
    int n;
    bool ok;
    IntBox tile;
  };
  const Case cases[] = {{0, true, {100, 200, 200, 300}}, {2, true, {300, 200, 350, 300}},
                        {3, true, {100, 300, 200, 300}}, {5, true, {300, 300, 350, 300}},
                        {6, false, {}}};
  for (const Case& c : cases) {
    IntBox t{};
    ASSERT_EQ(GridTileRect(box, c.n, 100, 100, t), c.ok) << c.n;
    if (!c.ok) continue;
    EXPECT_EQ(t.minX, c.tile.minX) << c.n;
    EXPECT_EQ(t.minY, c.tile.minY) << c.n;
    EXPECT_EQ(t.maxX, c.tile.maxX) << c.n;
    EXPECT_EQ(t.maxY, c.tile.maxY) << c.n;
  }
}

TEST(BoundingHelpers, MarkCutEdgesSetsOffRunsAlongTheCut) {
  GpcContour uncut = Contour({{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}});
  BoundaryRecord piece;
  // Left half cut at x = 100: the edge (100,0)-(100,100) is made by the cut;
  // the diagonal stands on no axis and counts as outline.
  for (auto [x, y] : {std::pair{0, 0}, {100, 0}, {100, 100}, {10, 100}, {0, 90}, {0, 0}})
    piece.points.push_back(BoundaryPoint{0, x, y});
  MarkCutEdges(uncut, piece);
  std::vector<int> kinds, xs;
  for (const auto& p : piece.points) kinds.push_back(p.kind), xs.push_back(int32_t(p.x));
  EXPECT_EQ(kinds, (std::vector<int>{0, 0, 1, 0, 1, 0, 0, 0}));
  EXPECT_EQ(xs, (std::vector<int>{0, 100, 0, 100, 0, 10, 0, 0}));
}

TEST(BoundingHelpers, MarkCutEdgesToleratesSmallOffsetsFromTheOutline) {
  // One side of a piece runs near a side of the uncut outline, the other two
  // sides are diagonals (always outline). Within 15 across the outline's
  // side and 1 beyond its ends the piece's side is the outline's; farther
  // off it is a cut, set off by a separator on each side of its end point.
  GpcContour uncut = Contour({{0, 0}, {200, 0}, {200, 100}, {0, 100}, {0, 0}});
  struct Case {
    bool vertical;  // near the west side x = 0 (y 0 to 100), else the south side y = 0 (x 0 to 200)
    int across;     // the side's offset from the outline's side
    int from, to;   // its ends along it
    bool outline;
  };
  const Case cases[] = {
      {true, 0, 0, 100, true},    {true, 15, 0, 100, true},   {true, -15, 100, 0, true},
      {true, 16, 0, 100, false},  {true, -16, 0, 100, false}, {true, 0, -1, 101, true},
      {true, 0, -2, 100, false},  {true, 0, 0, 102, false},   {true, 3, 20, 60, true},
      {false, 0, 0, 200, true},   {false, 15, 200, 0, true},  {false, -16, 0, 200, false},
      {false, 0, -1, 201, true},  {false, 0, 0, 202, false},
  };
  for (const Case& c : cases) {
    auto at = [&](int along, int off) {
      return c.vertical ? BoundaryPoint{0, c.across + off, along} : BoundaryPoint{0, along, c.across + off};
    };
    BoundaryRecord piece;
    piece.points = {at(c.from, 0), at(c.to, 0), at(c.to + 50, 50), at(c.from, 0)};
    MarkCutEdges(uncut, piece);
    int separators = 0;
    for (const auto& p : piece.points) separators += p.kind;
    EXPECT_EQ(separators, c.outline ? 0 : 2)
        << (c.vertical ? "vertical " : "horizontal ") << c.across << " " << c.from << ".." << c.to;
  }
}

TEST(BoundingHelpers, TableGrowsWhenFullAndSaysSo) {
  WrkBoundaries table;
  testing::internal::CaptureStdout();
  for (int i = 0; i < 25000; ++i) AddBoundaryRecord(table, BoundaryRecord{});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Realloc space for Boundaries (Current Num of Bounds 25000)\n");
  EXPECT_EQ(table.capacity, 50000u);
}

// Follows the separators of a piece: every point in a run set off from the
// outline must lie on an inner cut line x = west + k * size.
void ExpectCutRunsOnCutLines(const BoundaryRecord& r, int32_t west, int32_t east, int32_t size, int& separators) {
  bool cut = false;
  for (const auto& p : r.points) {
    if (p.kind == 1) {
      cut = !cut;
      ++separators;
      continue;
    }
    if (cut) {
      bool onLine = (p.x - west) % size == 0 && p.x != west && p.x != east;
      EXPECT_TRUE(onLine) << int32_t(p.x) << "," << int32_t(p.y);
    }
  }
}

TEST(BoundingPieces, OutlineCutIntoTilesOfBoundedSize) {
  // Level F near 45 degrees north.
  double y = 0, x = 0;
  LatLonToMercator(45.0, 9.0, y, x);
  int32_t south = int32_t(y), west = int32_t(x);
  IntBox probe{west, south, west + 10, south + 10000};
  int32_t size = MaxPieceSize(probe, 9);
  EXPECT_NEAR(size, 6144.0 / std::cos(45.0 / 57.295779) * 10935 / 3000.0, 40.0);

  struct Case {
    const char* what;
    int64_t width;
    size_t pieces;
  };
  const Case cases[] = {
      {"smaller than a piece", size / 2, 1},
      {"two and a half pieces wide", size * 5 / 2, 3},
      {"exact multiple: the empty last column gives nothing", int64_t(size) * 2, 2},
  };
  for (const Case& c : cases) {
    int32_t east = int32_t(west + c.width), north = south + 10000;
    WrkBoundaries table;
    CutIntoPieces(Rectangle(west, south, east, north), 9, table);
    ASSERT_EQ(table.records.size(), c.pieces) << c.what;
    int separators = 0;
    for (const auto& r : table.records) {
      ASSERT_GE(r.points.size(), 5u) << c.what;
      EXPECT_EQ(int32_t(r.points.front().x), int32_t(r.points.back().x)) << c.what;
      EXPECT_EQ(int32_t(r.points.front().y), int32_t(r.points.back().y)) << c.what;
      for (const auto& p : r.points) EXPECT_LE(p.x - west, c.width) << c.what;
      ExpectCutRunsOnCutLines(r, west, east, size, separators);
    }
    if (c.pieces == 1) EXPECT_EQ(separators, 0) << c.what;
    else EXPECT_GE(separators, 2 * (int(c.pieces) - 1)) << c.what;
  }
}

// A rectangle of so many piece sizes across and up, at level G on the
// equator (the box is centred on northing 0), each side a little short of
// the whole pieces so that every column and row has an extent.
GpcPolygon PiecesRectangle(int64_t columns, int64_t rows, int32_t& size) {
  size = MaxPieceSize(IntBox{0, -10, 10, 10}, 10);
  const int64_t width = columns * size - 1, height = rows * size - 1;
  const double south = double(-(height / 2));
  return Rectangle(0, south, double(width), south + double(height));
}

TEST(BoundingPieces, CountedWithoutCuttingAsTheCutMakesThem) {
  int32_t size = 0;
  PiecesRectangle(1, 1, size);
  EXPECT_EQ(size, int32_t(6144.0 * 3645 / 3000.0));
  struct Case {
    const char* what;
    GpcPolygon polygon;
    int64_t pieces;
  };
  GpcPolygon two = PiecesRectangle(3, 2, size);
  AddContour(two, Contour({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}), 1);
  AddContour(two, Contour({{1, 1}, {2, 2}, {1, 1}}), 0);  // 3 vertices: not cut
  const Case cases[] = {
      {"within one piece", Rectangle(0, -100, 7000, 100), 1},
      {"no extent", Rectangle(0, 0, 0, 0), 1},
      {"a line longer than a piece", Rectangle(0, 0, 20000, 0), 0},
      {"3 x 1", PiecesRectangle(3, 1, size), 3},
      {"exact multiple: no empty column", Rectangle(0, -100, 2.0 * size, 100), 2},
      {"one over the exact multiple", Rectangle(0, -100, 2.0 * size + 1, 100), 3},
      {"7 x 5", PiecesRectangle(7, 5, size), 35},
      {"3 x 2 with a hole and a 3-vertex contour", two, 7},
  };
  for (const Case& c : cases) {
    WrkBoundaries table;
    CutIntoPieces(c.polygon, 10, table);
    EXPECT_EQ(int64_t(table.records.size()), c.pieces) << c.what;
    EXPECT_EQ(BoundingPieceCount(c.polygon, 10), c.pieces) << c.what;
  }
  // Far past any table: the count saturates instead of wrapping.
  GpcPolygon huge = Rectangle(-2e9, -2e9, 2e9, 2e9);
  EXPECT_GT(BoundingPieceCount(huge, 13), int64_t(1) << 40);
}

// The cut stops at 65535 pieces: an outline that needs more ends the run
// before a single piece is cut or printed.
TEST(BoundingPieces, MoreThan65535PiecesEndTheRunBeforeCutting) {
  int32_t size = 0;
  WrkBoundaries table;
  auto o = CaptureRun([&] { CutIntoPieces(PiecesRectangle(255, 257, size), 10, table); });
  ASSERT_FALSE(o.exited()) << o.out.substr(0, 200);
  EXPECT_EQ(table.records.size(), 65535u);

  for (auto [columns, rows] : {std::pair<int64_t, int64_t>{256, 256}, {65536, 1}, {1, 65537}}) {
    WrkBoundaries refused;
    o = CaptureRun([&, columns = columns, rows = rows] {
      CutIntoPieces(PiecesRectangle(columns, rows, size), 10, refused);
    });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out.rfind("\nERROR: the outline of level G needs " + std::to_string(columns * rows) +
                              " bounding pieces, more than 65535: its tiles lie too far apart to be assembled\n",
                          0),
              0u)
        << o.out.substr(0, 200);
    EXPECT_TRUE(refused.records.empty());
    EXPECT_EQ(refused.capacity, 0u);
  }
}

TEST(BoundingPieces, HolesAreCutAndStoredReversed) {
  GpcPolygon p = Rectangle(0, 0, 100000, 1000);
  AddContour(p, Contour({{10, 10}, {60000, 10}, {60000, 900}, {10, 900}, {10, 10}}), 1);
  AddContour(p, Contour({{1, 1}, {2, 2}, {1, 1}}), 1);  // 3 vertices: skipped
  WrkBoundaries table;
  CutIntoPieces(p, 9, table);
  int holes = 0;
  for (const auto& r : table.records) holes += r.hole;
  EXPECT_GE(holes, 2);
  EXPECT_LT(holes, int(table.records.size()));

  // The clipper gives its pieces one way round; outer pieces are stored so,
  // holes the other way round, each closed on its first point.
  auto turn = [](const std::vector<BoundaryPoint>& points) {
    std::vector<std::pair<double, double>> v;
    for (const BoundaryPoint& q : points)
      if (q.kind == 0) v.emplace_back(double(q.x), double(q.y));
    double twice = 0;
    for (size_t i = 0; i + 1 < v.size(); ++i) twice += v[i].first * v[i + 1].second - v[i + 1].first * v[i].second;
    return twice > 0 ? 1 : twice < 0 ? -1 : 0;
  };
  GpcPolygon a = Rectangle(0, 0, 100, 100), b = Rectangle(50, 50, 150, 150), piece;
  ClipPolygon(GpcIntersection, a, b, piece);
  ASSERT_EQ(piece.Count(), 1);
  std::vector<BoundaryPoint> clipped;
  for (const GpcVertex& v : piece.contours[0].vertices) clipped.push_back(BoundaryPoint{0, int32_t(v.x), int32_t(v.y)});
  clipped.push_back(clipped.front());
  const int clipperTurn = turn(clipped);
  ASSERT_NE(clipperTurn, 0);
  for (const auto& r : table.records) {
    ASSERT_GE(r.points.size(), 5u);
    EXPECT_EQ(int32_t(r.points.front().x), int32_t(r.points.back().x));
    EXPECT_EQ(int32_t(r.points.front().y), int32_t(r.points.back().y));
    EXPECT_EQ(turn(r.points), r.hole ? -clipperTurn : clipperTurn) << "hole " << r.hole;
  }
}

class BoundingRun : public testing::Test {
 protected:
  void SetUp() override {
    ResetCartridgeOutput();
    Cartridge.fileName = "T.C04";
    double y = 0, x = 0;
    LatLonToMercator(45.5, 9.25, y, x);
    extent.west = int32_t(x), extent.south = int32_t(y);
    LatLonToMercator(45.9, 9.85, y, x);
    extent.east = int32_t(x), extent.north = int32_t(y);
    for (int level : {5, 9}) {
      BoundingLevel l;
      l.level = level;
      l.letter = level == 5 ? 'B' : 'F';
      l.west = extent.west, l.south = extent.south, l.east = extent.east, l.north = extent.north;
      l.cells = {{extent.south, extent.west, extent.north, extent.east, 0}};
      levels.push_back(l);
    }
  }
  void TearDown() override { ResetCartridgeOutput(); }
  TempDir dir;
  ScopedCwd cwd{dir.path()};
  BoundingExtent extent;
  std::vector<BoundingLevel> levels;
};

TEST_F(BoundingRun, EachLevelSectionIsAppendedAndRecorded) {
  testutil::WriteAll(dir / "msors.txt", "Level B\n1,2,3,4,5,6\nLevel F\n1,2,3,4,5,6\n");
  CreateCartridgeFile();
  auto o = CaptureRun([&] { GenerateBoundingPolygons(levels, extent); });
  CloseCartridgeFile();
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_NE(o.out.find("Loading boundings file msorsP_B_U.txt\n"), std::string::npos);
  EXPECT_NE(o.out.find("Loading boundings file msorsP_F_U.txt\n"), std::string::npos);
  EXPECT_NE(o.out.find("Clipping boundaries time: "), std::string::npos);
  EXPECT_EQ(LevelBoundings[5].offset, 271u);
  EXPECT_EQ(LevelBoundings[9].offset, 271u + LevelBoundings[5].size);
  EXPECT_EQ(LevelBoundings[0].size, 0xFFFFFFFFu);
  const std::string file = CartridgeSoFar();
  EXPECT_EQ(file.size(), 271u + LevelBoundings[5].size + LevelBoundings[9].size);
  EXPECT_TRUE(plat::FileExists("bound.txt"));
  EXPECT_EQ(testutil::ReadAll("bound.txt"), "");
  EXPECT_FALSE(plat::FileExists("msorsP_B_U.txt"));
  // Level B: the map is far smaller than a piece, so the root's one item is
  // the five-vertex rectangle without separators, meeting the one cell.
  std::string b = file.substr(271, LevelBoundings[5].size);
  ASSERT_GE(b.size(), 3u);
  EXPECT_EQ(b[0], 0);  // no children
  EXPECT_EQ(uint8_t(b[1]) | uint8_t(b[2]) << 8, 1);
  EXPECT_EQ(uint8_t(b[3]) | uint8_t(b[4]) << 8, 5);
  // The rectangle from its south-east corner westward and round, each point
  // relative to the level's south-west corner in the root's coordinate
  // width (the corner itself, 0/0, is written as 1/0); then the one cell
  // it meets.
  const int w = CoordinateWidth(extent.west, extent.south, extent.east, extent.north);
  ASSERT_EQ(b.size(), 5u + 5 * 2 * w + 2 + 4);
  auto number = [&](size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < w; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return int64_t(v);
  };
  const int64_t width = int64_t(extent.east) - extent.west, height = int64_t(extent.north) - extent.south;
  const std::pair<int64_t, int64_t> corners[5] = {{width, 0}, {1, 0}, {0, height}, {width, height}, {width, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(number(5 + 2 * w * i), corners[i].first) << i;
    EXPECT_EQ(number(5 + 2 * w * i + w), corners[i].second) << i;
  }
  // Level F is cut into several pieces.
  EXPECT_GT(LevelBoundings[9].size, LevelBoundings[5].size);
}

TEST_F(BoundingRun, LevelSectionsPairWithTheLevelList) {
  struct Case {
    const char* msors;
    size_t levels;
    std::vector<int> built;
  };
  const Case cases[] = {
      {"1,2,3,4,5,6\n", 2, {5}},                          // no Level line: one run, first level
      {"Level B\nLevel F\nLevel G\n", 2, {5, 9}},        // more sections than levels: the rest passed over
      {"Level B\n", 0, {}},                               // empty level list: no run
  };
  for (const Case& c : cases) {
    ResetCartridgeOutput();
    Cartridge.fileName = "T.C04";
    testutil::WriteAll(dir / "msors.txt", c.msors);
    CreateCartridgeFile();
    std::vector<BoundingLevel> given(levels.begin(), levels.begin() + c.levels);
    auto o = CaptureRun([&] { GenerateBoundingPolygons(given, extent); });
    CloseCartridgeFile();
    ASSERT_FALSE(o.exited()) << c.msors;
    std::vector<int> built;
    for (int i = 0; i < kLevelBoundingCount; ++i)
      if (LevelBoundings[i].size != 0xFFFFFFFF) built.push_back(i);
    EXPECT_EQ(built, c.built) << c.msors;
  }
}

// Two tiles at opposite corners of the grid: the level's outline is the
// whole world, which at level F needs millions of pieces. The run ends in
// the level run, with nothing cut, printed per piece or appended.
TEST_F(BoundingRun, WorldWideOutlineEndsTheRunBeforeCutting) {
  double y = 0, x = 0;
  LatLonToMercator(-80, -180, y, x);
  extent.west = int32_t(x), extent.south = int32_t(y);
  LatLonToMercator(80, 180, y, x);
  extent.east = int32_t(x), extent.north = int32_t(y);
  BoundingLevel level = levels[1];
  level.west = extent.west, level.south = extent.south;
  level.east = level.west + 1000, level.north = level.south + 1000;  // one cell at the south-west corner
  level.cells = {{level.south, level.west, level.north, level.east, 0}};
  testutil::WriteAll(dir / "msors.txt", "Level: F\n1,2,3,4,5,6\n");
  CreateCartridgeFile();
  auto o = CaptureRun([&] { GenerateBoundingPolygons({level}, extent); });
  CloseCartridgeFile();
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("Clipping boundaries...\n\nERROR: the outline of level F needs "), std::string::npos)
      << o.out.substr(0, 2000);
  EXPECT_NE(o.out.find(" bounding pieces, more than 65535: its tiles lie too far apart to be assembled\n"),
            std::string::npos);
  EXPECT_EQ(o.out.find('\b'), std::string::npos);  // not one spinner frame
  EXPECT_LT(o.out.size(), 2000u);
  EXPECT_EQ(LevelBoundings[9].size, 0xFFFFFFFFu);
  EXPECT_EQ(CartridgeSoFar().size(), 271u);
}

TEST_F(BoundingRun, MissingMsorsEndsTheRun) {
  auto o = CaptureRun([&] { GenerateBoundingPolygons(levels, extent); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("\nError: msor.txt does not exist\n", 0), 0u);
}

}  // namespace
