// The chart loop over real JPEG tiles in a scratch folder, the cell charts it
// builds, the level list and the coverage lines they are filed into, and the
// conversion of chart points into the cell grids.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/cells/chart_loop.h"
#include "map/core/run_settings.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/road_network.h"
#include "map/assembly/cells/tests/grid_walk_reference.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

using testutil::CaptureRun;
using testutil::ReadAll;
using testutil::ScopedCwd;
using testutil::TempDir;

namespace {

void SaveTile(const std::string& path) {
  plat::Bitmap b;
  ASSERT_TRUE(plat::NewBitmap(8, 8, 200, 180, 40, &b));
  ASSERT_TRUE(plat::SaveJpeg(b, path, 80));
}

// The chart loop as a run makes it: the plan, then the loop over it.
void PlanAndLoad() { LoadChartCells(PlanChartCells()); }

class ChartLoop : public testing::Test {
 protected:
  void SetUp() override {
    InitLevelGrid();
    LoadChartDictionaries(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat2/qv40attr.dic",
                          std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat2/qv40obj.dic");
    SetCheckMode(16);
    ReleaseChart();
    ReleaseLevelList();
    ResetCartridgeOutput();
    CurrentCell = {};
  }
  void TearDown() override {
    ReleaseChart();
    ReleaseLevelList();
    if (MsorsFile) std::fclose(MsorsFile);
    if (MsorsPFile) std::fclose(MsorsPFile);
    MsorsFile = MsorsPFile = nullptr;
  }
  // Runs the loop over the tiles of the scratch folder, with the working
  // files in its "work" folder.
  testutil::Outcome RunLoop(const std::string& letter, double factor) {
    plat::MakeFolder(dir / "work");
    ScopedCwd cwd(dir / "work");
    Settings.TilePattern = dir.path() + "\\tiles\\*.jpg";
    Settings.LevelLetter = letter;
    Settings.CellFactor = factor;
    Settings.FineGrid = letter == "G";
    MsorsFile = plat::Fopen("msors.txt", "w");
    MsorsPFile = plat::Fopen("msorsP.txt", "w");
    testutil::Outcome o = CaptureRun(PlanAndLoad);
    std::fclose(MsorsFile);
    std::fclose(MsorsPFile);
    MsorsFile = MsorsPFile = nullptr;
    return o;
  }
  // The loop over a tile folder of these tiles alone, from an empty level
  // list.
  testutil::Outcome RunLoopOn(const std::vector<std::string>& names, const std::string& letter, double factor) {
    ReleaseLevelList();
    ResetCartridgeOutput();
    plat::RemoveTree(dir / "tiles");
    plat::MakeFolder(dir / "tiles");
    for (const std::string& name : names) SaveTile(dir / ("tiles/" + name));
    return RunLoop(letter, factor);
  }
  TempDir dir;
};

std::vector<std::string> CellNames(const std::string& out) {
  std::vector<std::string> names;
  for (size_t at = out.find("Reading Cell: "); at != std::string::npos; at = out.find("Reading Cell: ", at + 1))
    names.push_back(out.substr(at + 14, 26));
  return names;
}

const ChartObject* FindClass(uint16_t classCode) {
  for (const ChartObject* o = ChartPtr ? ChartPtr->objects : nullptr; o; o = o->next)
    if (o->classCode == classCode) return o;
  return nullptr;
}

}  // namespace

TEST(ChartGridTest, CountsAndBlocks) {
  struct Case {
    const char* what;
    double minLat, maxLat, minLon, maxLon, factor;
    int fine;
    double lonFactor;
    int rows, columns, blockHeight, blockWidth, blockRows, blockColumns;
  };
  const Case cases[] = {
      {"one F tile", 45.5, 45.5, 9.25, 9.25, 1, 0, 1, 1, 1, 1, 1, 1, 1},
      {"no tile", 80, -80, 180, -180, 1, 0, 2, 0, 0, 0, 0, 0, 0},
      {"2 x 3 F tiles", 45.5, 45.5 + 1.0 / 60, 9.25, 9.25 + 2.0 / 60, 1, 0, 1, 2, 3, 2, 3, 1, 1},
      {"D tiles at 60 north", 60, 60 + 10.0 / 60, 9, 9 + 20.0 / 60, 10, 0, 20, 2, 2, 2, 2, 1, 1},
      // The cells of the top row lie north of -60 degrees: single width.
      {"F tiles up to 60 south", -60 - 1.0 / 60, -60, -14, -14 + 1.0 / 60, 1, 0, 1, 2, 2, 2, 2, 1, 1},
      {"F tiles down to 60 south", -60 - 2.0 / 60, -60 - 1.0 / 60, -14, -14 + 2.0 / 60, 1, 0, 2, 2, 2, 2, 2, 1, 1},
      {"G tiles below 60", 45.5, 45.5 + 1.0 / 180, 9.25, 9.25 + 2.0 / 180, 1.0 / 3, 1, 1.0 / 3, 2, 3, 2, 3, 1, 1},
      {"600 F columns", 45, 45, 0, 599.0 / 60, 1, 0, 1, 1, 600, 1, 200, 1, 3},
      // All the way round: 2160 D columns in blocks of 32, the last one
      // partly (1080 of 20 minutes beyond 60).
      {"a D row round the world", 0, 0, -180, 180 - 10.0 / 60, 10, 0, 10, 1, 2160, 1, 32, 1, 68},
      {"a D row round the world at 65 N", 65, 65, -180, 180 - 20.0 / 60, 10, 0, 20, 1, 1080, 1, 32, 1, 34},
  };
  for (const Case& c : cases) {
    ChartGrid g = LayChartGrid(c.minLat, c.maxLat, c.minLon, c.maxLon, c.factor, c.fine);
    if (c.rows > 0) {
      EXPECT_DOUBLE_EQ(g.lonFactor, c.lonFactor) << c.what;
      EXPECT_EQ(g.rows, c.rows) << c.what;
      EXPECT_EQ(g.columns, c.columns) << c.what;
      EXPECT_EQ(g.blockHeight, c.blockHeight) << c.what;
      EXPECT_EQ(g.blockWidth, c.blockWidth) << c.what;
    }
    EXPECT_EQ(g.blockRows, c.blockRows) << c.what;
    EXPECT_EQ(g.blockColumns, c.blockColumns) << c.what;
  }
  // k = n / limit + 1 blocks even where fewer would do.
  EXPECT_EQ(BlockSide(256, 256), 256);
  EXPECT_EQ(BlockSide(512, 256), 171);
  EXPECT_EQ(BlockSide(600, 256), 200);
  EXPECT_EQ(BlockLimit(1.0 / 3, 1), 512);
  EXPECT_EQ(BlockLimit(10, 0), 32);
  EXPECT_EQ(BlockLimit(100, 0), 4);
}

TEST_F(ChartLoop, WalksEveryCellOfTheGridAndFilesItsRecord) {
  // Five tiles of a 2 x 3 block; N453100_E0091600 is missing. A file that is
  // no tile name stays out of the extent.
  plat::MakeFolder(dir / "tiles");
  for (const char* name : {"N453000_E0091500.JPG", "N453000_E0091600.jpg", "N453000_E0091700.JPG",
                           "N453100_E0091500.JPG", "N453100_E0091700.JPG"})
    SaveTile(dir / ("tiles/" + std::string(name)));
  SaveTile(dir / "tiles/photo.jpg");
  testutil::Outcome o = RunLoop("F", 1);
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_NE(o.out.find("Reading QV40 Chart Cells\n"), std::string::npos);
  EXPECT_NE(o.out.find("WARNING: photo.jpg is not a tile name, skipped\n"), std::string::npos);
  EXPECT_NE(o.out.find("zx 1 zy 1\n"), std::string::npos) << o.out;
  EXPECT_EQ(CellNames(o.out),
            (std::vector<std::string>{"F.000000.011356.007531.40Q", "F.000000.011357.007531.40Q",
                                      "F.000000.011358.007531.40Q", "F.000000.011356.007532.40Q",
                                      "F.000000.011357.007532.40Q", "F.000000.011358.007532.40Q"}));
  EXPECT_NE(o.out.find("[83%] \r\n\nTIME ELAPSED "), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("\tLoadQV40Chart Time: 0.000000\n\n"), std::string::npos);
  EXPECT_EQ(ReadAll(dir / "work/percentage.txt"), "83");

  // One level, one block node holding the six cells in walk order.
  ASSERT_NE(Cartridge.levelList, nullptr);
  const LevelRecord& level = *Cartridge.levelList;
  EXPECT_EQ(level.level, 9);
  EXPECT_EQ(level.next, nullptr);
  EXPECT_EQ(Cartridge.levelCount, 1);
  EXPECT_EQ(Cartridge.cellRecordCount, 6u);
  ASSERT_EQ(level.nodeCount, 1u);
  const CellNode& node = *level.nodes;
  EXPECT_EQ(node.blockNumber, 0u);
  EXPECT_EQ(node.recordCount, 6u);
  int i = 0;
  for (const CellRecord* r = node.records; r; r = r->next, ++i) {
    EXPECT_EQ(r->column, 11356u + i % 3) << i;
    EXPECT_EQ(r->row, 7531u + i / 3) << i;
    EXPECT_EQ(r->chartArea, 1024000000u);
    EXPECT_EQ(r->framesRemoved, 1);
  }
  EXPECT_EQ(i, 6);
  // The boxes are the union of the six cells: 3 minutes by 2 minutes.
  double sy, wx, ny, ex;
  LatLonToMercator(45.5, 9.25, sy, wx);
  LatLonToMercator(45.5 + 2.0 / 60, 9.25 + 3.0 / 60, ny, ex);
  EXPECT_NEAR(node.box.south, sy, 1);
  EXPECT_NEAR(node.box.west, wx, 1);
  EXPECT_NEAR(node.box.north, ny, 1);
  EXPECT_NEAR(node.box.east, ex, 1);
  EXPECT_EQ(Cartridge.boxMinX, level.box.west);
  EXPECT_EQ(Cartridge.boxMaxY, level.box.north);
  // The extent of the tiles, widened by one cell.
  EXPECT_EQ(RasterExtent[0], static_cast<int32_t>(wx));
  EXPECT_EQ(RasterExtent[1], static_cast<int32_t>(sy));
  EXPECT_NEAR(RasterExtent[2], ex, 1);
  EXPECT_NEAR(RasterExtent[3], ny, 1);

  // One level line in each file, no polygon line in front of it, and one
  // coverage line per cell.
  EXPECT_EQ(ReadAll(dir / "work/msorsP.txt"), "Level: F\r\n");
  std::string msors = ReadAll(dir / "work/msors.txt");
  EXPECT_EQ(msors.rfind("Level: F\r\n11356,7531,", 0), 0u) << msors;
  size_t lines = 0;
  for (char c : msors) lines += c == '\n';
  EXPECT_EQ(lines, 7u);
  EXPECT_NE(msors.find("\r\n11358,7532,"), std::string::npos);
}

TEST_F(ChartLoop, EmptyTileFolderVisitsNoCell) {
  plat::MakeFolder(dir / "tiles");
  testutil::Outcome o = RunLoop("F", 1);
  EXPECT_NE(o.out.find("Reading QV40 Chart Cells\nzx 0 zy 0\n\n\nTIME ELAPSED "), std::string::npos) << o.out;
  EXPECT_EQ(Cartridge.levelList, nullptr);
  EXPECT_FALSE(plat::FileExists(dir / "work/percentage.txt"));
}

// Tiles named in lower case are read as their upper-case names: north and
// east stay north and east, and the tile lands in its cell.
TEST_F(ChartLoop, LowerCaseTileNamesAreReadAsTheirHemispheres) {
  plat::MakeFolder(dir / "tiles");
  SaveTile(dir / "tiles/n453000_e0091500.jpg");
  SaveTile(dir / "tiles/N453000_E0091600.JPG");
  testutil::Outcome o = RunLoop("F", 1);
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(CellNames(o.out), (std::vector<std::string>{"F.000000.011356.007531.40Q", "F.000000.011357.007531.40Q"}));
  double sy, wx, ny, ex;
  LatLonToMercator(45.5, 9.25, sy, wx);
  LatLonToMercator(45.5 + 1.0 / 60, 9.25 + 2.0 / 60, ny, ex);
  EXPECT_EQ(RasterExtent[0], static_cast<int32_t>(wx));
  EXPECT_EQ(RasterExtent[1], static_cast<int32_t>(sy));
  EXPECT_NEAR(RasterExtent[2], ex, 1);
  EXPECT_NEAR(RasterExtent[3], ny, 1);
}

// A tile that names no cell of the grid at all (a longitude past 180), a
// second file naming the same cell (in another letter case, or 0 degrees in
// the other hemisphere), or tiles that lie off the level's grid more than on
// it, end the run before any cell is visited.
TEST_F(ChartLoop, TilesThatNameNoCellEndTheRunBeforeAnyCell) {
  const struct {
    std::vector<std::string> names;
    const char* letter;
    double factor;
    std::string message;
  } cases[] = {
      {{"N453000_E0091500.JPG", "N453000_E1800000.JPG"}, "F", 1,
       "ERROR: tile N453000_E1800000.JPG names no cell of the grid (longitudes -180 to 180): Assembling not "
       "possible\n"},
      {{"N000000_W1800010.JPG"}, "G", 1.0 / 3, "ERROR: tile N000000_W1800010.JPG names no cell of the grid"},
      {{"N453000_E0091500.JPG", "n453000_e0091500.jpg"}, "F", 1,
       " name the same cell: Assembling not possible\n"},
      // 0 degrees is "N" and "E" in a name, but a file may say "S" or "W".
      {{"N000000_E0091500.JPG", "S000000_E0091500.JPG"}, "F", 1, " name the same cell: Assembling not possible\n"},
      // More tiles off the level's lines than on them: cut at another level.
      {{"N453000_E0091500.JPG", "N453030_E0091530.JPG", "N453130_E0091530.JPG"}, "F", 1,
       "ERROR: 2 of the 3 tiles lie on no cell of the grid of level F: they look cut at another level than F; "
       "assemble them at the level they were cut at\n"},
      {{"N453000_E0091500.JPG"}, "D", 10, "ERROR: 1 of the 1 tiles lie on no cell of the grid of level D"},
  };
  for (const auto& c : cases) {
    testutil::Outcome o = RunLoopOn(c.names, c.letter, c.factor);
    EXPECT_EQ(o.exitCode, 1) << o.out;
    EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("zx "), std::string::npos) << o.out;
    EXPECT_TRUE(CellNames(o.out).empty()) << o.out;
    EXPECT_EQ(Cartridge.levelList, nullptr);
  }
}

// A tile beyond 80 degrees (where the grid ends), one whose corner lies
// between the grid's lines (a stray copy, or a tile cut for another grid)
// and a file that is no tile name are each named and left out; every other
// tile takes its own cell, on the grid every map of the place uses.
TEST_F(ChartLoop, TilesOffTheGridAreLeftOutByNameAndTheOthersPlaced) {
  const struct {
    const char* what;
    std::vector<std::string> names;
    const char* letter;
    double factor;
    std::vector<std::string> warnings;
    std::vector<std::string> cells;
  } cases[] = {
      {"a stray tile south-west of the others",
       {"N453000_E0091500.JPG", "N453000_E0091600.JPG", "N452130_E0092930.JPG"},
       "F",
       1,
       {"WARNING: tile N452130_E0092930.JPG lies on no cell of the grid, skipped\n"},
       {"F.000000.011356.007531.40Q", "F.000000.011357.007531.40Q"}},
      {"the pole",
       {"N453000_E0091500.JPG", "N900000_E0000000.JPG"},
       "F",
       1,
       {"WARNING: tile N900000_E0000000.JPG lies beyond 80 degrees of latitude, where the grid of a cartridge ends: "
        "left out\n"},
       {"F.000000.011356.007531.40Q"}},
      {"the last row below 80 at G and one past it",
       {"N795940_E0000000.JPG", "N795950_E0000000.JPG"},
       "G",
       1.0 / 3,
       {"WARNING: tile N795950_E0000000.JPG lies beyond 80 degrees of latitude"},
       {"G.000000.032401.028800.40Q"}},
      {"south of 80 S, and a doubled column's odd minutes",
       {"S800000_W1800000.JPG", "S800000_W1795000.JPG", "S801000_W1800000.JPG"},
       "D",
       10,
       {"WARNING: tile S801000_W1800000.JPG lies beyond 80 degrees of latitude",
        "WARNING: tile S800000_W1795000.JPG lies on no cell of the grid, skipped\n"},
       {"D.000000.000001.000001.40Q"}},
      // Off in latitude only, south of the real tile: the band's grid stays
      // on the level's lines.
      {"a stray tile off the grid in latitude only",
       {"N453000_E0091500.JPG", "N452930_E0091500.JPG"},
       "F",
       1,
       {"WARNING: tile N452930_E0091500.JPG lies on no cell of the grid, skipped\n"},
       {"F.000000.011356.007531.40Q"}},
      {"sixty minutes",
       {"N456000_E0091500.JPG", "N453000_E0091500.JPG"},
       "F",
       1,
       {"WARNING: N456000_E0091500.JPG is not a tile name, skipped\n"},
       {"F.000000.011356.007531.40Q"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testutil::Outcome o = RunLoopOn(c.names, c.letter, c.factor);
    ASSERT_FALSE(o.exited()) << o.out;
    for (const std::string& w : c.warnings) EXPECT_NE(o.out.find(w), std::string::npos) << o.out;
    EXPECT_EQ(CellNames(o.out), c.cells) << o.out;
  }
}

TEST_F(ChartLoop, DoubleWidthCellsNorthOfSixty) {
  plat::MakeFolder(dir / "tiles");
  SaveTile(dir / "tiles/N600000_E0090000.JPG");
  SaveTile(dir / "tiles/N600000_E0092000.JPG");
  testutil::Outcome o = RunLoop("D", 10);
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_NE(o.out.find("zx 1 zy 1\n"), std::string::npos) << o.out;
  // Two cells of 20 minutes of longitude, both with their tile.
  EXPECT_EQ(CellNames(o.out),
            (std::vector<std::string>{"D.000000.001135.000841.40Q", "D.000000.001137.000841.40Q"}));
  // The last chart is released after the loop.
  EXPECT_EQ(ChartPtr, nullptr);
  ASSERT_NE(Cartridge.levelList, nullptr);
  const MercatorBox& box = Cartridge.levelList->nodes->box;
  double sy, wx, ny, ex;
  LatLonToMercator(60, 9, sy, wx);
  LatLonToMercator(60 + 10.0 / 60, 9 + 40.0 / 60, ny, ex);
  EXPECT_NEAR(box.west, wx, 1);
  EXPECT_NEAR(box.east, ex, 1);
  EXPECT_NEAR(box.north, ny, 1);
}

// The three latitude bands in their order, written out: beyond 60 S, then
// between, then beyond 60 N, each its own grid whose blocks number on from
// the band before; the zones follow the blocks, south to north.
TEST_F(ChartLoop, BandsRunSouthToNorth) {
  plat::MakeFolder(dir / "tiles");
  for (const char* name : {"N600000_W0100000.JPG", "N000000_W0100000.JPG", "S614000_W0100000.JPG"})
    SaveTile(dir / ("tiles/" + std::string(name)));
  testutil::Outcome o = RunLoop("B", 100);
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_NE(o.out.find("Reading QV40 Chart Cells\nzx 1 zy 1\nzx 1 zy 1\nzx 1 zy 1\n"), std::string::npos) << o.out;
  EXPECT_EQ(CellNames(o.out), (std::vector<std::string>{"B.000000.000103.000012.40Q", "B.000001.000103.000049.40Q",
                                                        "B.000002.000103.000085.40Q"}));
  ASSERT_NE(Cartridge.levelList, nullptr);
  std::vector<std::string> zones;
  for (const CellNode* n = Cartridge.levelList->nodes; n; n = n->next) {
    double south, west;
    MercatorToLatLon(n->box.south, n->box.west, south, west);
    zones.push_back(std::to_string(n->blockNumber) + " from " + std::to_string(std::lround(south * 60)) +
                    "' width " + std::to_string(n->widthFactor));
  }
  EXPECT_EQ(zones, (std::vector<std::string>{"0 from -3700' width 2", "1 from 0' width 1", "2 from 3600' width 2"}));
}

TEST_F(ChartLoop, CellChartHasFramesAndTheTilePicture) {
  ScopedCwd cwd(dir.path());
  Settings.CellFactor = 1;
  PrepareChart(9, 11356, 7531);
  ASSERT_NE(ChartPtr, nullptr);
  EXPECT_DOUBLE_EQ(ChartPtr->southLat, 45.5);
  EXPECT_DOUBLE_EQ(ChartPtr->eastLon, 9.25 + 1.0 / 60);
  EXPECT_EQ(ChartPtr->minX, 0);
  EXPECT_EQ(ChartPtr->maxX, 32000);
  EXPECT_EQ(ChartPtr->maxY, 32000);
  EXPECT_EQ(ChartPtr->numObjects, 2);
  EXPECT_EQ(ChartPtr->numEdges, 2);
  for (uint16_t cls : {81, 217}) {
    const ChartObject* frame = FindClass(cls);
    ASSERT_NE(frame, nullptr) << cls;
    EXPECT_EQ(frame->Kind(), kKindArea);
    // Inserted before its edge was referenced: no area value, which lets
    // the frame removal take the class-81 frame away.
    EXPECT_EQ(frame->area, 0u);
    ASSERT_EQ(frame->refs.size(), 1u);
    const Edge& e = *frame->refs[0].edge;
    EXPECT_EQ(e.flags, 5);
    ASSERT_EQ(e.points.size(), 5u);
    EXPECT_EQ(e.points[2].w[0], 32000);
    EXPECT_EQ(e.points[2].w[3], 32000);
  }
  int32_t scale = 0;
  EXPECT_EQ(GetAttr(FindClass(217), 151, &scale, sizeof scale), 1);
  EXPECT_EQ(scale, 3000);

  // In a band of doubled cells a cell of level D is twice as wide as high.
  CurrentCell.widthFactor = 2;
  PrepareChart(7, 1, 841);
  CurrentCell.widthFactor = 1;
  EXPECT_DOUBLE_EQ(ChartPtr->southLat, 60);
  EXPECT_NEAR(ChartPtr->eastLon - ChartPtr->westLon, 20.0 / 60, 1e-12);

  // With a tile the cell keeps its picture point after the passes; the
  // frames are gone.
  CaptureRun([] { LoadChartCell("F.000000.011356.007531.40Q", 0, "N453000_E0091500.jpg"); });
  ASSERT_NE(ChartPtr, nullptr);
  EXPECT_EQ(ChartPtr->numObjects, 1);
  const ChartObject* picture = FindClass(423);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->flags, kKindPoint | kFlagOwnAttrs);
  char text[64];
  EXPECT_EQ(GetAttr(picture, 87, text, sizeof text), 1);
  EXPECT_STREQ(text, "N453000_E0091500.jpg");
  EXPECT_EQ(GetAttr(picture, 78, text, sizeof text), 1);
  EXPECT_STREQ(text, "0,0:1,1");
  const EntityPoint& p = *ObjectPoint(picture);
  EXPECT_NEAR(p.w[2], 16000, 2);
  EXPECT_NEAR(p.w[3], 16000, 2);
  EXPECT_EQ(CurrentCell.column, 11356u);
  EXPECT_EQ(CurrentCell.row, 7531u);

  // Without a tile nothing is left in the chart.
  CaptureRun([] { LoadChartCell("F.000000.011357.007531.40Q", 0, ""); });
  EXPECT_EQ(ChartPtr->numObjects, 0);
  EXPECT_EQ(ChartPtr->numEdges, 0);
}

TEST_F(ChartLoop, RefusedPictureEndsTheRun) {
  // A catalogue whose picture class does not allow the file name attribute.
  testutil::WriteAll(dir / "qv40obj.dic",
                     "FRMARE|81|A|0|Cell frame area\nCELLFR|217|A|0|Cell coverage frame|CSCALE\n"
                     "PICPNT|423|P|10|Raster tile picture|NAMTXT\n");
  LoadChartDictionaries(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat2/qv40attr.dic", dir / "qv40obj.dic");
  SetCheckMode(16);
  SetMessageHook([](const char*) {});
  Settings.CellFactor = 1;
  testutil::Outcome o = CaptureRun([] { LoadChartCell("F.000000.011356.007531.40Q", 0, "N453000_E0091500.JPG"); });
  SetMessageHook(nullptr);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("\nERROR: the catalogue refuses the picture of tile N453000_E0091500.JPG\n"),
            std::string::npos)
      << o.out;
}

namespace {

// One cell record's fields that the loop and the cell passes set.
std::string CellText(const CellRecord& r) {
  return std::to_string(r.column) + "/" + std::to_string(r.row) + " block " + std::to_string(r.blockNumber) +
         " units " + std::to_string(r.widthUnits) + "x" + std::to_string(r.heightUnits) + " scale " +
         std::to_string(r.scaleWidthUnits) + "x" + std::to_string(r.scaleHeightUnits) + " area " +
         std::to_string(r.chartArea) + " frames " + std::to_string(r.framesRemoved) + " chains " +
         std::to_string(r.chainCount) + " points " + std::to_string(r.points.size()) + " records " +
         std::to_string(r.recordCount);
}

std::string BoxText(const MercatorBox& b) {
  return std::to_string(b.south) + "," + std::to_string(b.west) + "," + std::to_string(b.north) + "," +
         std::to_string(b.east);
}

// The level list with its nodes and records, one line each.
std::string LevelListText() {
  std::string t;
  for (const LevelRecord* l = Cartridge.levelList; l; l = l->next) {
    t += "level " + std::to_string(l->level) + " " + BoxText(l->box) + " nodes " + std::to_string(l->nodeCount) + "\n";
    for (const CellNode* n = l->nodes; n; n = n->next) {
      t += " node " + std::to_string(n->blockNumber) + " " + BoxText(n->box) + " records " +
           std::to_string(n->recordCount) + "\n";
      for (const CellRecord* r = n->records; r; r = r->next) t += "  " + CellText(*r) + "\n";
    }
  }
  t += "levels " + std::to_string(Cartridge.levelCount) + " cells " + std::to_string(Cartridge.cellRecordCount) + "\n";
  t += "extent " + std::to_string(RasterExtent[0]) + "," + std::to_string(RasterExtent[1]) + "," +
       std::to_string(RasterExtent[2]) + "," + std::to_string(RasterExtent[3]) + "\n";
  return t;
}

// Everything a chart loop leaves: its standard output (timings blanked),
// the working files, and the level list with the tiles' extent.
struct LoopOutput {
  std::string out, msors, msorsP, progress, levels;
  bool operator==(const LoopOutput&) const = default;
};

void PrintTo(const LoopOutput& o, std::ostream* os) {
  *os << "out:\n" << o.out << "\nmsors:\n" << o.msors << "\nprogress: " << o.progress << "\nlevels:\n" << o.levels;
}

// The loop's printed times, each number after its label replaced by "_".
std::string BlankTimings(std::string out) {
  for (const std::string label : {"TIME ELAPSED ", "RB_Retrieve Time: ", "LoadQV40Chart Time: "}) {
    for (size_t at = out.find(label); at != std::string::npos; at = out.find(label, at + 1)) {
      const size_t from = at + label.size();
      size_t to = from;
      while (to < out.size() && (std::isdigit(static_cast<unsigned char>(out[to])) || out[to] == '.')) ++to;
      if (to > from) out.replace(from, to - from, "_");
    }
  }
  return out;
}

class ChartLoopCells : public ChartLoop {
 protected:
  // Tiles (empty files: the loop reads their names only) in base/tiles.
  void Tiles(const std::string& base, const std::vector<std::string>& names) {
    plat::MakeFolder(dir / base);
    plat::MakeFolder(dir / (base + "/tiles"));
    for (const std::string& name : names) testutil::WriteAll(dir / (base + "/tiles/" + name), "");
  }
  // Runs one loop over the tiles of base/tiles in the working folder
  // base/work, from a fresh run state.
  LoopOutput Run(const std::function<void()>& loop, const std::string& letter, double factor, const std::string& base,
                 const std::string& work) {
    ReleaseChart();
    ReleaseLevelList();
    ResetCartridgeOutput();
    ResetConversion();
    ResetChainImport();
    ResetRoadNetwork();
    CurrentCell = {};
    const std::string folder = dir / (base + "/" + work);
    plat::MakeFolder(folder);
    ScopedCwd cwd(folder);
    Settings.TilePattern = dir / (base + "\\tiles\\*.jpg");
    Settings.LevelLetter = letter;
    Settings.CellFactor = factor;
    Settings.FineGrid = letter == "G";
    MsorsFile = plat::Fopen("msors.txt", "w");
    MsorsPFile = plat::Fopen("msorsP.txt", "w");
    testutil::Outcome o = CaptureRun(loop);
    std::fclose(MsorsFile);
    std::fclose(MsorsPFile);
    MsorsFile = MsorsPFile = nullptr;
    EXPECT_FALSE(o.exited()) << o.out;
    LoopOutput r;
    r.out = BlankTimings(o.out);
    r.msors = ReadAll(folder + "/msors.txt");
    r.msorsP = ReadAll(folder + "/msorsP.txt");
    r.progress = plat::FileExists(folder + "/percentage.txt") ? ReadAll(folder + "/percentage.txt") : "none";
    r.levels = LevelListText();
    return r;
  }
};

struct Layout {
  const char* what;
  const char* letter;
  double factor;
  std::vector<std::string> tiles;
  size_t visited;  // cells the loop visits
  size_t grid;     // cells of the whole grid
};

const Layout kLayouts[] = {
    {"one block with a gap", "F", 1,
     {"N453000_E0091500.JPG", "N453000_E0091600.jpg", "N453000_E0091700.JPG", "N453100_E0091500.JPG",
      "N453100_E0091700.JPG"},
     6, 6},
    // 301 columns: two blocks of 151; the first holds one tile, the second
    // two, diagonally.
    {"two blocks far apart, the second with a gap", "F", 1,
     {"N453000_E0091500.JPG", "N453000_E0141400.JPG", "N453100_E0141500.JPG"}, 1 + 4, 2 * 2 * 151},
    {"a diagonal in one block", "D", 10, {"N450000_E0090000.JPG", "N451000_E0091000.JPG", "N453000_E0093000.JPG"},
     16, 16},
    // Cells of 20 minutes of longitude.
    {"north of sixty", "D", 10, {"N600000_E0090000.JPG", "N600000_E0092000.JPG", "N601000_E0094000.JPG"}, 6, 6},
    // Across 60 degrees the tiles are cut as tilewright cuts them: the rows
    // wholly beyond 60 in cells twice as wide. Each band has its own grid.
    {"across sixty north", "D", 10, {"N595000_E0090000.JPG", "N595000_E0091000.JPG", "N600000_E0090000.JPG"}, 3, 3},
    {"across sixty south, west", "F", 1,
     {"S600000_W0140000.JPG", "S600000_W0135900.JPG", "S600100_W0140000.JPG", "S600200_W0140000.JPG"}, 4, 4},
    // The doubled columns start 20 seconds east of the single ones.
    {"across sixty north at G", "G", 1.0 / 3,
     {"N595940_E0100020.JPG", "N595940_E0100040.JPG", "N600000_E0100040.JPG", "N600000_E0100120.JPG"}, 4, 4},
    // Both bands beyond 60 and the one between, whose 72 rows make 18 block
    // rows of B.
    {"from beyond 60 south to beyond 60 north", "B", 100,
     {"S614000_W0100000.JPG", "S600000_W0100000.JPG", "S600000_W0082000.JPG", "N000000_W0100000.JPG",
      "N582000_W0100000.JPG", "N600000_W0100000.JPG", "N600000_W0064000.JPG"},
     1 + 2 + 1 + 1 + 2, 1 + 72 * 2 + 2},
    // Names of 0 degrees and 0 minutes take N and E whatever their side.
    {"round the equator and the prime meridian", "G", 1.0 / 3,
     {"S000020_W0000020.JPG", "N000000_E0000000.JPG", "N000020_E0000020.JPG", "N000040_E0000000.JPG"}, 12, 12},
    // Six B columns in two blocks of three.
    {"more columns than a block takes", "B", 100,
     {"N450000_E0000000.JPG", "N450000_E0082000.JPG", "N464000_E0050000.JPG"}, 1 + 6, 12},
};

// The cell nodes whose records do not make the grid of rows and columns
// over the node's extent that the zones section writes: rows and columns of
// the level's cell, columns twice as wide for a node wholly beyond 60
// degrees (with a tolerance of half a G cell), and the node itself holding
// that width; their product must be the record count. Empty when every node
// agrees.
std::string ZoneMismatches() {
  std::string out;
  for (const LevelRecord* l = Cartridge.levelList; l; l = l->next)
    for (const CellNode* n = l->nodes; n; n = n->next) {
      double south, west, north, east;
      MercatorToLatLon(n->box.south, n->box.west, south, west);
      MercatorToLatLon(n->box.north, n->box.east, north, east);
      const double s = LevelCellSize[l->level], g = LevelCellSize[10] / 60;
      const int f = (south <= 60 - g / 2 && north >= g / 2 - 60) ? 1 : 2;
      if (n->widthFactor != f) out += "node " + std::to_string(n->blockNumber) + ": width " + std::to_string(f) + "\n";
      const long rows = static_cast<long>((60 * (north - south) + s / 30) / s);
      const long columns = static_cast<long>((60 * (east - west) + s * f * f / 30) / (s * f));
      if (rows * columns != static_cast<long>(n->recordCount))
        out += "node " + std::to_string(n->blockNumber) + ": " + std::to_string(n->recordCount) + " records, " +
               std::to_string(rows) + " x " + std::to_string(columns) + "\n";
    }
  return out;
}

size_t Visited(const std::string& out) {
  size_t n = 0;
  for (size_t at = out.find("Reading Cell: "); at != std::string::npos; at = out.find("Reading Cell: ", at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(ChartLoopCells, VisitsTheTiledRectanglesOfTheWalkOverEveryCell) {
  // The loop visits, per block, the rectangle of rows and columns that
  // holds the block's tiles, and files them exactly as the walk over every
  // cell of the grid does, restricted to those cells: the same cell names,
  // percentages of the cells visited, coverage lines, level list, records.
  int i = 0;
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.what);
    const std::string base = "case" + std::to_string(i++);
    Tiles(base, l.tiles);
    const LoopOutput loop = Run(PlanAndLoad, l.letter, l.factor, base, "loop");
    EXPECT_EQ(ZoneMismatches(), "");
    const LoopOutput walk = Run(gridwalk::LoadTiledRectangles, l.letter, l.factor, base, "walk");
    EXPECT_EQ(loop, walk);
    EXPECT_EQ(Visited(loop.out), l.visited);
    const LoopOutput every = Run(gridwalk::LoadEveryCell, l.letter, l.factor, base, "every");
    EXPECT_EQ(Visited(every.out), l.grid);
    if (l.visited == l.grid) {
      // Every cell of the grid is visited: nothing changes at all.
      EXPECT_EQ(loop, every);
      continue;
    }
    // Otherwise the cells with a tile keep their records and coverage lines
    // (a cell's record line and coverage line start with its column/row).
    auto lines = [](const std::string& text, bool records) {
      std::map<std::string, std::string> byCell;
      size_t start = 0;
      while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (records ? line.rfind("  ", 0) != 0 : line.find(',') == std::string::npos) continue;
        const size_t key = records ? line.find(' ', 2) : line.find(',', line.find(',') + 1);
        byCell[line.substr(0, key)] = line;
      }
      return byCell;
    };
    const auto loopRecords = lines(loop.levels, true), everyRecords = lines(every.levels, true);
    const auto loopCoverage = lines(loop.msors, false), everyCoverage = lines(every.msors, false);
    size_t tiled = 0;
    for (const auto& [cell, line] : loopRecords) {
      if (line.find(" points 1 ") == std::string::npos) continue;  // the tile's picture
      ++tiled;
      ASSERT_EQ(everyRecords.count(cell), 1u) << cell;
      EXPECT_EQ(line, everyRecords.at(cell));
      std::string coverage = cell.substr(2);
      coverage[coverage.find('/')] = ',';
      ASSERT_EQ(loopCoverage.count(coverage), 1u) << coverage;
      EXPECT_EQ(loopCoverage.at(coverage), everyCoverage.at(coverage));
    }
    EXPECT_EQ(tiled, l.tiles.size());
  }
}

TEST_F(ChartLoopCells, ProgressFileIsWrittenWhenItsValueChanges) {
  // 250 cells: the percentages 0 to 99 each once, so 100 writes of the
  // progress file, not one per cell. Each write replaces the file whole: it
  // takes its name in one step (a new entry or a rename onto it, which the
  // folder's watch sees), so a caller reading it never finds it empty.
  std::vector<std::string> names;
  for (int r = 0; r < 10; ++r)
    for (int c = 0; c < 25; ++c) {
      char name[32];
      std::snprintf(name, sizeof name, "N45%02d00_E009%02d00.JPG", r, c);
      names.push_back(name);
    }
  Tiles("map", names);
  plat::MakeFolder(dir / "map/loop");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, (dir / "map/loop").c_str(), IN_CREATE | IN_MOVED_TO | IN_MODIFY), 0);
  const LoopOutput loop = Run(PlanAndLoad, "F", 1, "map", "loop");
  int named = 0, writtenInPlace = 0;
  alignas(inotify_event) char buffer[1 << 16];
  for (ssize_t got; (got = read(watch, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      if (e->len > 0 && std::string(e->name) == "percentage.txt") {
        if (e->mask & (IN_CREATE | IN_MOVED_TO)) ++named;
        if (e->mask & IN_MODIFY) ++writtenInPlace;
      }
      at += sizeof(inotify_event) + e->len;
    }
  close(watch);
  EXPECT_EQ(Visited(loop.out), 250u);
  EXPECT_EQ(named, 100);
  EXPECT_EQ(writtenInPlace, 0);
  EXPECT_EQ(loop.progress, "99");
}

// Something in the progress file's place that is no regular file (a FIFO
// a caller made) is never written through: the loop goes on without its
// progress, and the FIFO holds nothing (opened for reading and writing
// here, so that a write into it would neither block nor be lost).
TEST_F(ChartLoopCells, AFifoInTheProgressFilesPlaceIsNotWrittenThrough) {
  Tiles("map", {"N453000_E0091500.JPG", "N453000_E0091600.JPG"});
  plat::MakeFolder(dir / "map/loop");
  const std::string fifo = dir / "map/loop/percentage.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  const LoopOutput loop = Run(PlanAndLoad, "F", 1, "map", "loop");
  char byte;
  EXPECT_EQ(read(fd, &byte, 1), -1);  // nothing was written into it
  EXPECT_EQ(errno, EAGAIN);
  close(fd);
  EXPECT_EQ(Visited(loop.out), 2u);
  struct stat st {};
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(ChartLoopCells, TimeElapsedIsProcessorTime) {
  // The coverage file the loop writes a line into for its cell is a pipe,
  // full when the loop starts, whose reader comes a while later: the loop
  // waits for it without using the processor, and the time it prints leaves
  // the wait out. It is held against the process's processor time around
  // the loop (which it cannot exceed, and which a printed wall time would),
  // so no threshold of the machine's speed is assumed.
  Tiles("map", {"N453000_E0091500.JPG"});
  plat::MakeFolder(dir / "map/loop");
  const std::string pipe = dir / "map/loop/msors.txt";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  // Held for reading and writing, so the open does not wait; filled to the
  // brim, so the loop's first line waits for the reader.
  const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  size_t filled = 0;
  const std::string block(4096, 'x');
  for (ssize_t put; (put = write(fd, block.data(), block.size())) > 0;) filled += static_cast<size_t>(put);
  ASSERT_GT(filled, 0u);
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);
  constexpr auto kWait = std::chrono::milliseconds(300);
  std::string received;
  // Wall time counts from before the reader starts its wait, so the loop's
  // share of it is at least the wait however slowly the set-up below runs.
  const auto start = std::chrono::steady_clock::now();
  std::thread reader([&] {
    std::this_thread::sleep_for(kWait);
    const int in = open(pipe.c_str(), O_RDONLY);
    char buffer[4096];
    for (ssize_t got; in >= 0 && (got = read(in, buffer, sizeof buffer)) > 0;) received.append(buffer, got);
    if (in >= 0) close(in);
  });
  auto processorSeconds = [] {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
  };
  ReleaseChart();
  ReleaseLevelList();
  ResetCartridgeOutput();
  ScopedCwd cwd(dir / "map/loop");
  Settings.TilePattern = dir / "map\\tiles\\*.jpg";
  Settings.LevelLetter = "F";
  Settings.CellFactor = 1;
  Settings.FineGrid = 0;
  // Unbuffered: each line reaches the pipe as it is written.
  MsorsFile = fdopen(fd, "w");
  ASSERT_NE(MsorsFile, nullptr);
  std::setvbuf(MsorsFile, nullptr, _IONBF, 0);
  MsorsPFile = plat::Fopen("msorsP.txt", "w");
  const double processorStart = processorSeconds();
  testutil::Outcome o = CaptureRun(PlanAndLoad);
  const double processor = processorSeconds() - processorStart;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The reader reads to the end once the pipe's last writer is gone.
  std::fclose(MsorsFile);
  MsorsFile = nullptr;
  reader.join();
  EXPECT_GT(received.size(), filled);  // the loop's line came through
  ASSERT_GE(wall, 0.3);
  const size_t at = o.out.find("\nTIME ELAPSED ");
  ASSERT_NE(at, std::string::npos) << o.out;
  const double elapsed = std::stod(o.out.substr(at + 14));
  EXPECT_GE(elapsed, 0.0);
  // Printed with six decimals: within a microsecond of the processor time.
  EXPECT_LE(elapsed, processor + 1e-6) << o.out << "wall " << wall;
}

TEST_F(ChartLoopCells, CountsTheCellsThatHoldATileBeforeVisitingAny) {
  // Two tiles, a tile of the band north of 60 degrees, a name between the
  // grid's lines (no cell has it) and a file that is no tile: three cells
  // hold a tile, as the loop then finds.
  Tiles("map", {"N453000_E0091500.JPG", "N453000_E0091600.JPG", "N600000_E0091600.JPG", "N453030_E0091700.JPG",
                "photo.jpg"});
  Settings.TilePattern = dir / "map\\tiles\\*.jpg";
  Settings.LevelLetter = "F";
  Settings.CellFactor = 1;
  Settings.FineGrid = 0;
  std::optional<ChartPlan> plan;
  testutil::Outcome counted = CaptureRun([&] { plan.emplace(PlanChartCells()); });
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->Counts().tiles, 4);
  EXPECT_EQ(plan->Counts().tiled, 3);
  // The plan says which tile it could not place; the loop then walks it.
  EXPECT_NE(counted.out.find("WARNING: tile N453030_E0091700.JPG lies on no cell of the grid, skipped\n"),
            std::string::npos)
      << counted.out;
  // The loop walks that plan: the folder is listed once a run, so a tile
  // that turns up in between is not taken in half-way.
  testutil::WriteAll(dir / "map/tiles/N453000_E0091800.JPG", "");
  const LoopOutput o = Run([&] { LoadChartCells(*plan); }, "F", 1, "map", "loop");
  EXPECT_EQ(o.out.find("WARNING"), std::string::npos) << o.out;
  size_t pictures = 0;
  for (const LevelRecord* l = Cartridge.levelList; l; l = l->next)
    for (const CellNode* n = l->nodes; n; n = n->next)
      for (const CellRecord* r = n->records; r; r = r->next) pictures += r->points.size();
  EXPECT_EQ(pictures, 3u);
}

// A zone holds every cell of the rectangle between its block's tiles. Two
// G tiles at opposite corners of a block make 512 x 512 cells, which a run
// writes (in about a second); tiles at the corners of every block of a grid
// of 2048 x 2048 G cells would make 4 million, and the run ends before the
// first of them.
TEST_F(ChartLoopCells, BlocksSpanningMoreCellsThanARunWritesEndTheRunBeforeAnyCell) {
  auto name = [](int row, int column) { return TileFileName(45 * 3600 + row * 20, 9 * 3600 + column * 20); };
  Tiles("one", {name(0, 0), name(511, 511)});
  Settings.TilePattern = dir / "one\\tiles\\*.jpg";
  Settings.LevelLetter = "G";
  Settings.CellFactor = 1.0 / 3;
  Settings.FineGrid = 1;
  PlannedCells planned;
  testutil::Outcome o = CaptureRun([&] { planned = PlanChartCells().Counts(); });
  EXPECT_FALSE(o.exited()) << o.out;
  EXPECT_EQ(planned.tiled, 2);
  EXPECT_EQ(planned.visited, 512 * 512);

  // 2048 columns and rows make blocks of 410 (5 a side); a tile at each
  // corner of each block.
  std::vector<std::string> names;
  for (int b = 0; b < 5; ++b)
    for (int a = 0; a < 5; ++a) {
      names.push_back(name(b * 410, a * 410));
      names.push_back(name(std::min(b * 410 + 409, 2047), std::min(a * 410 + 409, 2047)));
    }
  Tiles("spread", names);
  Settings.TilePattern = dir / "spread\\tiles\\*.jpg";
  o = CaptureRun([&] { PlanChartCells(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("ERROR: the tiles' cell blocks span 4194304 cells, more than the 1048576 a run writes: the "
                       "tiles lie too far apart in their blocks to be assembled; cut the map into smaller maps\n"),
            std::string::npos)
      << o.out;
  Settings.FineGrid = 0;
}

TEST(ChartCellLimit, MoreCellsThanTheDatabaseSlotsEndTheRun) {
  // The database numbers 3000 cell slots. The message names the limit and
  // the coarser levels there are.
  struct Case {
    const char* letter;
    double factor;
    const char* advice;
  } cases[] = {{"G", 1.0 / 3, "cut the map at a coarser level (F, D or B) or into smaller maps"},
               {"F", 1, "cut the map at a coarser level (D or B) or into smaller maps"},
               {"D", 10, "cut the map at a coarser level (B) or into smaller maps"},
               {"B", 100, "cut the map into smaller maps"}};
  for (const Case& c : cases) {
    Settings.LevelLetter = c.letter;
    Settings.CellFactor = c.factor;
    Settings.FineGrid = c.letter == std::string("G");
    testutil::Outcome o = CaptureRun([] { CheckTiledCellCount(3000); });
    EXPECT_FALSE(o.exited()) << o.out;
    EXPECT_EQ(o.out, "");
    o = CaptureRun([] { CheckTiledCellCount(3001); });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.out.rfind("ERROR: the tiles fill 3001 cells of level " + std::string(c.letter) +
                              ", more than the 3000 cells a cartridge holds: " + c.advice + "\n",
                          0),
              0u)
        << o.out;
  }
  Settings.FineGrid = 0;
}
