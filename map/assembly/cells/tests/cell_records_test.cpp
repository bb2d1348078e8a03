// Cell records of the level list, the frame removal, the cell grids and the
// conversion of chart points into them, and the snapping of coverage boxes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chart_loop.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "platform/files.h"
#include "platform/tests/test_util.h"

using testutil::ReadAll;
using testutil::ScopedCwd;
using testutil::TempDir;

namespace {

class CellRecords : public testing::Test {
 protected:
  void SetUp() override {
    InitLevelGrid();
    LoadChartDictionaries(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat2/qv40attr.dic",
                          std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat2/qv40obj.dic");
    SetCheckMode(16);
    ReleaseChart();
    ReleaseLevelList();
    ResetCartridgeOutput();
  }
  void TearDown() override {
    ReleaseChart();
    ReleaseLevelList();
  }
  TempDir dir;
};

// The F cell with its south-west corner at 45.5 N, 9.25 E.
constexpr int kF = 9, kG = 10;
constexpr int kColumn = 11356, kRow = 7531;

}  // namespace

TEST_F(CellRecords, CellGridsFollowTheLatitude) {
  PrepareChart(kF, kColumn, kRow);
  uint16_t w, h, sw, sh;
  uint32_t area;
  CellDimensions(kF, ChartPtr, w, h, area);
  EXPECT_EQ(area, 1024000000u);
  EXPECT_EQ(w % 2, 0);
  EXPECT_EQ(h % 2, 0);
  // A minute of latitude at 1:10935 is about 509 units, raised to even; the
  // width follows the ground: a minute of longitude is cos(latitude) of it.
  EXPECT_EQ(h, 510);
  EXPECT_NEAR(static_cast<double>(w) / h, std::cos((45.5 + 1.0 / 120) * M_PI / 180), 0.01);
  // The scale grid at 1:10000 (level F), not raised to even.
  CellScaleDimensions(kF, ChartPtr, sw, sh);
  EXPECT_EQ(sh, 1855);
  EXPECT_NEAR(static_cast<double>(sw) / sh, std::cos((45.5 + 1.0 / 120) * M_PI / 180), 0.002);

  // Level G: the scale grid is taken while the coverage frame (scale 3000)
  // is in the chart; the display grid at the level's 1:3645.
  PrepareChart(kG, 3 * kColumn - 2, 3 * kRow - 2);
  CellScaleDimensions(kG, ChartPtr, sw, sh);
  EXPECT_EQ(sh, 2061);
  CellDimensions(kG, ChartPtr, w, h, area);
  EXPECT_EQ(h, 510);  // 509 raised to even
}

TEST_F(CellRecords, FrameRemovalKeepsFramesWithAnArea) {
  PrepareChart(kF, kColumn, kRow);
  CellRecord record;
  EXPECT_EQ(RemoveFrameObjects(&record), 1);
  EXPECT_EQ(ChartPtr->numObjects, 0);
  EXPECT_EQ(ChartPtr->numEdges, 0);

  // A class-81 frame whose edge was referenced before it was inserted has an
  // area value that does not match the expected frame area: it stays, the
  // coverage frame goes.
  PrepareChart(kF, kColumn, kRow);
  auto* frame = new ChartObject{};
  frame->classCode = 81;
  frame->flags = kKindArea;
  auto* edge = new Edge{};
  for (auto [x, y] : {std::pair{0, 0}, {0, 100}, {100, 100}, {100, 0}, {0, 0}}) {
    EntityPoint p{};
    p.w[0] = p.w[2] = static_cast<int16_t>(x);
    p.w[1] = p.w[3] = static_cast<int16_t>(y);
    edge->points.push_back(p);
  }
  AddEdge(edge);
  EdgeRef ref;
  ref.edge = edge;
  InsertEdgeRef(frame, ref, 0);
  InsertObject(frame);
  ASSERT_NE(frame->area, 0u);
  EXPECT_EQ(RemoveFrameObjects(&record), 0);
  int frames81 = 0, frames217 = 0;
  for (const ChartObject* o = ChartPtr->objects; o; o = o->next) {
    frames81 += o->classCode == 81;
    frames217 += o->classCode == 217;
  }
  EXPECT_EQ(frames81, 2);
  EXPECT_EQ(frames217, 0);
}

TEST_F(CellRecords, LevelsBlocksAndTheirLines) {
  ScopedCwd cwd(dir.path());
  MsorsFile = plat::Fopen("msors.txt", "w");
  MsorsPFile = plat::Fopen("msorsP.txt", "w");
  struct Cell {
    int level;
    uint32_t block;
    int column, row;
  };
  const Cell cells[] = {{kF, 0, kColumn, kRow}, {kF, 1, kColumn + 1, kRow}, {kF, 0, kColumn, kRow + 1},
                        {kG, 4, 3 * kColumn - 2, 3 * kRow - 2}};
  for (const Cell& c : cells) {
    PrepareChart(c.level, c.column, c.row);
    CurrentCell = {c.block, static_cast<uint32_t>(c.column), static_cast<uint32_t>(c.row)};
    ProcessCellLevels(c.level, c.block, ChartPtr);
  }
  std::fclose(MsorsFile);
  std::fclose(MsorsPFile);
  MsorsFile = MsorsPFile = nullptr;

  EXPECT_EQ(ReadAll(dir / "msorsP.txt"), "Level: F\r\nPoly[0] NumOfPoints[0]\r\nLevel: G\r\n");
  std::string msors = ReadAll(dir / "msors.txt");
  EXPECT_EQ(msors.rfind("Level: F\r\n11356,7531,", 0), 0u) << msors;
  EXPECT_NE(msors.find("\r\nLevel: G\r\n34066,22591,"), std::string::npos) << msors;

  EXPECT_EQ(Cartridge.levelCount, 2);
  EXPECT_EQ(Cartridge.cellRecordCount, 4u);
  const LevelRecord* f = Cartridge.levelList;
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->next, nullptr);
  EXPECT_EQ(f->level, kF);
  EXPECT_EQ(f->next->level, kG);
  ASSERT_EQ(f->nodeCount, 2u);
  const CellNode* block0 = f->nodes;
  EXPECT_EQ(block0->blockNumber, 0u);
  EXPECT_EQ(block0->recordCount, 2u);
  EXPECT_EQ(block0->records->row, static_cast<uint32_t>(kRow));
  EXPECT_EQ(block0->records->next->row, static_cast<uint32_t>(kRow + 1));
  EXPECT_EQ(block0->next->blockNumber, 1u);
  // Block 0 spans two cells north to south, the level both blocks.
  double sy, wx, ny, ex;
  LatLonToMercator(45.5, 9.25, sy, wx);
  LatLonToMercator(45.5 + 2.0 / 60, 9.25 + 2.0 / 60, ny, ex);
  EXPECT_NEAR(block0->box.north, ny, 1);
  EXPECT_NEAR(f->box.east, ex, 1);
  EXPECT_NEAR(f->box.south, sy, 1);
  // The cartridge's box holds both levels (a G cell's corner lies a little
  // south of the F cell's: the G cell size is a rounded decimal).
  EXPECT_EQ(Cartridge.boxMinY, std::min(f->box.south, f->next->box.south));
  EXPECT_EQ(Cartridge.boxMaxX, std::max(f->box.east, f->next->box.east));
}

TEST_F(CellRecords, ChartPointsInScaleAndDisplayUnits) {
  PrepareChart(kF, kColumn, kRow);
  int16_t sx, sy;
  ChartToScaleUnits(kF, ChartPtr, 123, -5, sx, sy, 0);
  EXPECT_EQ(sx, 123);
  EXPECT_EQ(sy, -5);
  // The cell charts carry no Mercator grid size, so every point lands on the
  // chart's origin: inner points are kept off the border lines.
  ChartToScaleUnits(kF, ChartPtr, 16000, 16000, sx, sy, 1);
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sy, 1);
  ChartToScaleUnits(kF, ChartPtr, 0, 16000, sx, sy, 1);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, 1);
  ChartToDisplayUnits(kF, ChartPtr, 16000, 0, sx, sy, 1);
  EXPECT_EQ(sx, 2);
  EXPECT_EQ(sy, 0);

  // With the grid size given, the whole grid is reached.
  ChartPtr->sizeX = ChartPtr->maxMercX - ChartPtr->minMercX;
  ChartPtr->sizeY = ChartPtr->maxMercY - ChartPtr->minMercY;
  uint16_t W, A, dW, dA;
  uint32_t area;
  CellScaleDimensions(kF, ChartPtr, W, A);
  CellDimensions(kF, ChartPtr, dW, dA, area);
  struct Case {
    int16_t x, y;
    int scaleX, scaleY, displayX, displayY;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},
      {32000, 32000, W, A, dW, dA},
      {1, 1, 1, 1, 2, 2},              // one unit inside never gives 0; on display never 1
      {31999, 31999, W - 1, A - 1, dW - 2, dA - 2},  // rounds onto the border: kept inside
      {8000, 24000, (W + 2) / 4, (3 * A + 2) / 4, (dW + 2) / 4, (3 * dA + 2) / 4},
  };
  for (const Case& c : cases) {
    ChartToScaleUnits(kF, ChartPtr, c.x, c.y, sx, sy, 1);
    EXPECT_EQ(sx, c.scaleX) << c.x;
    EXPECT_EQ(sy, c.scaleY) << c.y;
    ChartToDisplayUnits(kF, ChartPtr, c.x, c.y, sx, sy, 1);
    EXPECT_EQ(sx, c.displayX) << c.x;
    EXPECT_EQ(sy, c.displayY) << c.y;
  }
}

TEST(CoverageSnap, SidesWithinTheToleranceTakeTheGridLine) {
  InitLevelGrid();
  struct Case {
    int level;
    double offset;  // metres off the grid cell's sides
    bool snaps;
  };
  const Case cases[] = {{kG, 2, true}, {kG, 3, false}, {kF, 7, true}, {kF, 8, false}};
  for (const Case& c : cases) {
    double size = LevelCellSize[c.level] / 60;
    double south, west, north, east;
    LatLonToMercator(2730 * size, 555 * size, south, west);
    LatLonToMercator(2731 * size, 556 * size, north, east);
    double w = west + c.offset, s = south - c.offset, e = east - c.offset, n = north + c.offset;
    SnapBoxToCell(w, s, e, n, c.level);
    if (c.snaps) {
      EXPECT_DOUBLE_EQ(w, west) << c.level << " " << c.offset;
      EXPECT_DOUBLE_EQ(s, south);
      EXPECT_DOUBLE_EQ(e, east);
      EXPECT_DOUBLE_EQ(n, north);
    } else {
      EXPECT_DOUBLE_EQ(w, west + c.offset) << c.level << " " << c.offset;
      EXPECT_DOUBLE_EQ(n, north + c.offset);
    }
  }
  // West of Greenwich the grid cell is the one west of the point; north of
  // 60 degrees the cells are twice as wide.
  double size = LevelCellSize[kF] / 60;
  double south, west, north, east;
  LatLonToMercator(70, -2 * size * 10, south, west);
  LatLonToMercator(70 + size, -2 * size * 9, north, east);
  double w = west + 5, s = south + 5, e = east - 5, n = north - 5;
  SnapBoxToCell(w, s, e, n, kF);
  EXPECT_DOUBLE_EQ(w, west);
  EXPECT_DOUBLE_EQ(e, east);
}
