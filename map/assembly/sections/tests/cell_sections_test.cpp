// The chains, levels, zones, cells and elements of a cartridge, written for
// hand-made cells with every kind of element and read back by the test-side
// walker, which shares nothing with the writers.
#include "map/core/tests/cartridge_so_far.h"
#include "map/assembly/sections/cell_sections.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/assembly/sections/bounding_polygons.h"
#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/core/tests/readers/cartridge_walker.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/cells/chart_loop.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/chartdata/chart_services.h"
#include "map/assembly/objects/object_conversion.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

constexpr int kLevel = 9;  // F: one-minute cells

class CellSections : public testing::Test {
 protected:
  void SetUp() override {
    InitLevelGrid();
    ResetConversion();
    ResetCartridgeOutput();
    Cartridge.fileName = "T.C04";
    Cartridge.description = "T";
    Cartridge.contentLetters = "t";
    level.level = kLevel;
    Cartridge.levelList = &level;
  }
  void TearDown() override {
    Cartridge.levelList = nullptr;
    ResetCartridgeOutput();
    ResetConversion();
  }
  uint32_t Record(uint32_t pointer) {
    ConversionState& s = Conversion();
    s.recordStore.emplace_back();
    ElementRecord& r = s.recordStore.back();
    r.dbIndex = s.nextDbIndex++;
    s.dbList.push_back(WrkDBEntry{pointer, &r});
    return r.dbIndex;
  }
  // A zone of columns x rows cells from (column, row), one cell record each,
  // appended to a level (the fixture's F level unless another is given).
  // A zone of rows by columns of cells from column and row; cells step grid
  // columns wide (2: twice as wide as high, as beyond 60 degrees).
  CellNode& Zone(uint32_t block, uint32_t column, uint32_t row, uint32_t columns, uint32_t rows,
                 LevelRecord* into = nullptr, uint32_t step = 1) {
    LevelRecord& level = into ? *into : this->level;
    const double size = LevelCellSize[level.level] / 60;  // degrees
    nodes.emplace_back();
    CellNode& n = nodes.back();
    n.blockNumber = block;
    for (uint32_t r = 0; r < rows; ++r) {
      for (uint32_t c = 0; c < columns; ++c) {
        cells.emplace_back();
        CellRecord& cell = cells.back();
        cell.column = column + c * step;
        cell.row = row + r;
        cell.level = level.level;
        cell.widthUnits = 360;
        cell.heightUnits = 510;
        cell.framesRemoved = 1;
        double south, west, ys, xw, yn, xe;
        CellToLatLon(level.level, static_cast<int>(cell.column), static_cast<int>(cell.row), south, west);
        LatLonToMercator(south, west, ys, xw);
        LatLonToMercator(south + size, west + step * size, yn, xe);
        n.box.south = std::min(n.box.south, static_cast<int32_t>(ys));
        n.box.west = std::min(n.box.west, static_cast<int32_t>(xw));
        n.box.north = std::max(n.box.north, static_cast<int32_t>(yn));
        n.box.east = std::max(n.box.east, static_cast<int32_t>(xe));
        CellRecord** link = &n.records;
        while (*link) link = &(*link)->next;
        *link = &cell;
        ++n.recordCount;
      }
    }
    CellNode** link = &level.nodes;
    while (*link) link = &(*link)->next;
    *link = &n;
    ++level.nodeCount;
    level.box.south = std::min(level.box.south, n.box.south);
    level.box.west = std::min(level.box.west, n.box.west);
    level.box.north = std::max(level.box.north, n.box.north);
    level.box.east = std::max(level.box.east, n.box.east);
    return n;
  }
  ChainRecord& Chain(CellRecord& cell, std::string bytes, uint8_t border = 0, uint8_t flags = 0) {
    chainStore.emplace_back();
    ChainRecord& c = chainStore.back();
    data.push_back(bytes);
    c.data = reinterpret_cast<const uint8_t*>(data.back().data());
    c.length = c.lengthCopy = static_cast<uint16_t>(bytes.size());
    c.border = border;
    c.flags = flags;
    ChainRecord** link = &cell.chains;
    while (*link) link = &(*link)->next;
    *link = &c;
    ++cell.chainCount;
    return c;
  }
  // The sections of this group, in the sequence's order, into a new file.
  walker::Walk WriteAndWalk(std::string* file = nullptr) {
    testutil::ScopedCwd cwd(dir.path());
    testutil::WriteAll(dir / "msors.txt", "Level: F\n");
    CreateCartridgeFile();
    WriteChains();
    WriteLevels();
    PrepareCellsAndElements();
    WriteZones();
    WriteCells();
    WriteElements();
    CloseCartridgeFile();
    std::string bytes = CartridgeSoFar();
    if (file) *file = bytes;
    return walker::WalkGeometry(bytes, Cartridge.sectionOffsets[static_cast<int>(CartridgeSlot::Levels)],
                                Cartridge.levelCount,
                                Cartridge.sectionOffsets[static_cast<int>(CartridgeSlot::Chains)]);
  }

  testutil::TempDir dir;
  LevelRecord level;
  std::deque<CellNode> nodes;
  std::deque<CellRecord> cells;
  std::deque<ChainRecord> chainStore;
  std::deque<std::string> data;
};

// One cell with points, a line on two chains, an area on the cell border, an
// inner area and a run of soundings: every element reads back with its
// pointer, positions and chain references, in the kinds' order.
TEST_F(CellSections, EveryKindReadsBack) {
  Cartridge.levelCount = 1;
  CellNode& n = Zone(3, 11356, 7531, 1, 1);
  CellRecord& c = *n.records;
  ChainRecord& a = Chain(c, "AAAA", 0, 8);
  ChainRecord& border = Chain(c, "BBBBB", 1);
  ChainRecord& b = Chain(c, "CCC", 0, 1);
  const uint32_t r1 = Record(300), r2 = Record(400);

  for (int16_t x : {10, 20}) {
    PointElement p;
    p.classCode = 102;
    p.dbIndex = r1;
    p.x = x;
    p.y = 7;
    CountElement(c, kElem1D, 8);
    c.points.push_back(p);
  }
  LineElement line;
  line.classCode = 101;
  line.dbIndex = r2;
  line.chains = {&a, &b};
  line.directions = {1, 4};
  CountElement(c, kElem2DO, 3 * 2 + 7);
  c.lines.push_back(line);
  AreaElement frame;  // every outer chain on the border, no hole
  frame.classCode = 217;
  frame.dbIndex = r1;
  frame.outerCount = frame.outerBorderCount = 1;
  frame.outerChains = {&border};
  frame.outerDirections = {0};
  CountElement(c, kElem2DC, 3 * 0 + 8 + 1);
  c.firstAreas.elements.push_back(frame);
  AreaElement base;
  base.classCode = 44;
  base.dbIndex = r2;
  base.outerCount = 1;
  base.outerChains = {&b};
  base.outerDirections = {0};
  CountElement(c, kElemBase2DC, 3 * 1 + 8);
  c.secondAreas.elements.push_back(base);
  c.soundings.emplace_back();
  c.soundings.back().entries = {{1, 2, 125, 3}, {4095, 4095, 32767, 0}};
  CountElement(c, kElemPointList, 5 + 5 * 2);

  std::string file;
  walker::Walk w = WriteAndWalk(&file);
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels.size(), 1u);
  const walker::Level& l = w.levels[0];
  EXPECT_EQ(l.number, kLevel);
  EXPECT_EQ(l.constant, 10935u);
  EXPECT_EQ(l.zoneCount, 1);
  EXPECT_EQ(l.bounding, LevelBoundings[kLevel].offset);
  EXPECT_GT(l.bounding, 0u);
  ASSERT_EQ(l.zones.size(), 1u);
  const walker::Zone& z = l.zones[0];
  EXPECT_EQ(z.firstByte, 3);
  EXPECT_EQ(z.columns * z.rows, 1u);
  ASSERT_EQ(z.cells.size(), 1u);
  const walker::Cell& cell = z.cells[0];
  EXPECT_TRUE(cell.flagged);
  EXPECT_EQ(cell.gridWidth, 180);
  EXPECT_EQ(cell.gridHeight, 255);
  EXPECT_EQ(cell.kindOrder, (std::vector<uint8_t>{10, 6, 1, 5, 16}));
  // The border chain went for the area: two chains remain.
  EXPECT_EQ(cell.chainCount, 2);
  EXPECT_EQ(cell.chainBlockSize, 2u + 4 + 3);

  std::map<uint8_t, std::vector<walker::Element>> byKind;
  for (const walker::Element& e : cell.elements) byKind[e.kind].push_back(e);
  ASSERT_EQ(byKind[5].size(), 1u);
  EXPECT_EQ(byKind[5][0].dbPointer, 300u);
  EXPECT_EQ(byKind[5][0].points, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 7}, {20, 7}}));
  ASSERT_EQ(byKind[1].size(), 1u);
  ASSERT_EQ(byKind[1][0].references.size(), 2u);
  EXPECT_EQ(byKind[1][0].references[0].chain, 0);
  EXPECT_EQ(byKind[1][0].references[0].flags, 32 | 8);  // bit 0 on the line only
  EXPECT_EQ(byKind[1][0].references[1].chain, 4);
  EXPECT_EQ(byKind[1][0].references[1].flags, 4);
  ASSERT_EQ(byKind[6].size(), 1u);
  EXPECT_EQ(byKind[6][0].classCode, 217);
  EXPECT_TRUE(byKind[6][0].references.empty());
  ASSERT_EQ(byKind[10].size(), 1u);
  EXPECT_EQ(byKind[10][0].classCode, 44);
  EXPECT_EQ(byKind[10][0].dbPointer, 400u);
  ASSERT_EQ(byKind[10][0].references.size(), 1u);
  EXPECT_EQ(byKind[10][0].references[0].chain, 4);
  ASSERT_EQ(byKind[16].size(), 1u);
  EXPECT_EQ(byKind[16][0].points, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {4095, 4095}}));
  EXPECT_EQ(byKind[16][0].values, (std::vector<uint16_t>{125, 32767}));
  EXPECT_EQ(w.elementsEnd, file.size());
  // The chain bytes where the references say.
  EXPECT_EQ(file.substr(cell.chainsAt + 2, 4), "AAAA");
  EXPECT_EQ(file.substr(cell.chainsAt + 2 + 4, 3), "CCC");
}

// Port and tide elements of the multi-complex pass have no place in the
// cells section: the run says so, and the cell is written without them.
TEST_F(CellSections, MultiComplexElementsAreReportedNotDropped) {
  Cartridge.levelCount = 1;
  CellNode& n = Zone(3, 11356, 7531, 2, 1);
  CellRecord& c = *n.records;
  PointElement p;
  p.classCode = 102;
  p.dbIndex = Record(300);
  CountElement(c, kElem1D, 8);
  c.points.push_back(p);
  for (uint16_t cls : {261, 424}) {
    MultiComplexElement m;
    m.classCode = cls;
    m.dbIndex = Record(500);
    CountElement(c, kElemMultiComplex, 13);
    c.multiComplex.push_back(m);
  }
  walker::Walk w;
  testutil::Outcome o = testutil::CaptureRun([&] { w = WriteAndWalk(); });
  ASSERT_FALSE(o.exited()) << o.out;
  EXPECT_TRUE(w.problems.empty()) << w.problems.front();
  EXPECT_NE(o.out.find("WARNING: 2 multi-complex (port and tide) elements of 1 cells are not written: the cells "
                       "section has no place for them\n"),
            std::string::npos)
      << o.out;
}

// Two zones of a level, one of 2 x 2 cells: cells in zone order, their
// places inside their zone, zone headers linked.
TEST_F(CellSections, ZonesListTheirCellsInOrder) {
  Cartridge.levelCount = 1;
  Zone(0, 11356, 7531, 2, 2);
  Zone(1, 11358, 7531, 1, 1);
  for (CellRecord& c : cells) {
    PointElement p;
    p.classCode = 423;
    p.dbIndex = Record(1000 + c.column);
    CountElement(c, kElem1D, 8);
    c.points.push_back(p);
  }
  walker::Walk w = WriteAndWalk();
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels[0].zones.size(), 2u);
  const walker::Zone& z = w.levels[0].zones[0];
  EXPECT_EQ(z.columns, 2u);
  EXPECT_EQ(z.rows, 2u);
  std::vector<std::pair<uint32_t, uint32_t>> places;
  std::vector<uint32_t> pointers;
  for (const walker::Cell& c : z.cells) {
    places.emplace_back(c.x, c.y);
    pointers.push_back(c.elements.at(0).dbPointer);
  }
  EXPECT_EQ(places, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(pointers, (std::vector<uint32_t>{1000 + 11356, 1000 + 11357, 1000 + 11356, 1000 + 11357}));
  EXPECT_EQ(w.levels[0].zones[1].cells.size(), 1u);
}

// Two levels, three zones of other shapes than squares (3 x 2 and 1 x 4
// cells at F, 2 x 3 at G), cells of unequal grid values, some flagged, some
// with chains: every field of every level, zone and cell record reads back
// as the cells and their extents were laid out here.
TEST_F(CellSections, LevelsZonesAndCellsReadBackFieldByField) {
  LevelRecord g;
  g.level = 10;  // G: cells of a third of a minute
  level.next = &g;
  Cartridge.levelCount = 2;
  const CellNode& a = Zone(4, 11356, 7531, 3, 2);
  const CellNode& b = Zone(7, 11400, 7540, 1, 4);
  const CellNode& c = Zone(2, 34080, 22600, 2, 3, &g);
  uint16_t i = 0;
  for (CellRecord& cell : cells) {
    cell.widthUnits = static_cast<uint16_t>(300 + 2 * i);
    cell.heightUnits = static_cast<uint16_t>(400 + 4 * i);
    cell.framesRemoved = i % 3 == 0;
    for (uint16_t k = 0; k < i % 3; ++k) Chain(cell, std::string(1 + i, 'x'));
    ++i;
  }
  walker::Walk w;
  testutil::Outcome o = testutil::CaptureRun([&] { w = WriteAndWalk(); });
  ASSERT_FALSE(o.exited()) << o.out;
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  ASSERT_EQ(w.levels.size(), 2u);

  const struct {
    uint32_t constant;
    uint8_t number;
    const LevelRecord* record;
    uint8_t zones;
  } levels[] = {{10935, 9, &level, 2}, {3645, 10, &g, 1}};
  for (size_t k = 0; k < 2; ++k) {
    const walker::Level& l = w.levels[k];
    SCOPED_TRACE("level " + std::to_string(k));
    EXPECT_EQ(l.constant, levels[k].constant);
    EXPECT_EQ(l.number, levels[k].number);
    const MercatorBox& box = levels[k].record->box;
    EXPECT_EQ(std::vector<int32_t>(l.extent, l.extent + 4),
              (std::vector<int32_t>{box.south, box.west, box.north, box.east}));
    EXPECT_EQ(l.zoneCount, levels[k].zones);
    EXPECT_EQ(l.bounding, LevelBoundings[levels[k].number].offset);
  }
  EXPECT_NE(w.levels[0].bounding, w.levels[1].bounding);
  // The F level reaches from zone a's south-west corner to zone b's
  // north-east one.
  EXPECT_EQ(level.box.south, a.box.south);
  EXPECT_EQ(level.box.west, a.box.west);
  EXPECT_EQ(level.box.north, b.box.north);
  EXPECT_EQ(level.box.east, b.box.east);

  const struct {
    const CellNode* node;
    size_t level, index;
    uint8_t block;
    uint32_t columns, rows;
    std::vector<std::pair<uint32_t, uint32_t>> places;
  } zones[] = {
      {&a, 0, 0, 4, 3, 2, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}},
      {&b, 0, 1, 7, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {&c, 1, 0, 2, 2, 3, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}, {1, 2}}},
  };
  i = 0;
  for (const auto& expected : zones) {
    ASSERT_GT(w.levels[expected.level].zones.size(), expected.index);
    const walker::Zone& z = w.levels[expected.level].zones[expected.index];
    SCOPED_TRACE("zone of block " + std::to_string(expected.block));
    EXPECT_EQ(z.firstByte, expected.block);
    const MercatorBox& box = expected.node->box;
    EXPECT_EQ(std::vector<int32_t>(z.box, z.box + 4), (std::vector<int32_t>{box.south, box.west, box.north, box.east}));
    EXPECT_EQ(z.columns, expected.columns);
    EXPECT_EQ(z.rows, expected.rows);
    EXPECT_EQ(z.count, expected.places.size());
    ASSERT_EQ(z.cells.size(), expected.places.size());
    for (size_t k = 0; k < z.cells.size(); ++k, ++i) {
      const walker::Cell& cell = z.cells[k];
      SCOPED_TRACE("cell " + std::to_string(k));
      EXPECT_EQ(std::make_pair(cell.x, cell.y), expected.places[k]);
      // Grid values halved on these levels, each in its byte.
      EXPECT_EQ(cell.gridWidth, 150 + i);
      EXPECT_EQ(cell.gridHeight, 200 + 2 * i);
      EXPECT_EQ(cell.flagged, i % 3 == 0);
      EXPECT_EQ(cell.chainCount, i % 3);
      EXPECT_EQ(cell.chainBlockSize, 2u + (i % 3) * (1u + i));
      EXPECT_TRUE(cell.kinds.empty());
    }
  }
  EXPECT_EQ(i, cells.size());
}

// A zone counts its columns in the width of its own cells: two cells twice
// as wide as high (at 70 N) make two columns, the same extent of single
// cells four.
TEST_F(CellSections, ZoneColumnsAreAsWideAsItsCells) {
  Cartridge.levelCount = 1;
  CellNode& n = Zone(0, 11355, 9001, 2, 1, nullptr, 2);
  n.widthFactor = 2;
  walker::Walk w = WriteAndWalk();
  ASSERT_TRUE(w.problems.empty()) << w.problems.front();
  const walker::Zone& zone = w.levels[0].zones.at(0);
  EXPECT_EQ(zone.columns, 2u);
  // The cells' places count the zone's own columns: 0 and 1.
  ASSERT_EQ(zone.cells.size(), 2u);
  EXPECT_EQ(zone.cells[0].x, 0u);
  EXPECT_EQ(zone.cells[1].x, 1u);

  n.widthFactor = 1;
  TearDown();
  SetUp();
  Cartridge.levelCount = 1;
  testutil::Outcome o = testutil::CaptureRun([&] { WriteAndWalk(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("ERROR: Zone, NumOfRows and NumOfCols not correct 2, 1, 4, "), std::string::npos) << o.out;
}

TEST_F(CellSections, AZoneWhoseGridDoesNotHoldItsCellsEndsTheRun) {
  Cartridge.levelCount = 1;
  CellNode& n = Zone(0, 11356, 7531, 2, 1);
  n.box.east += 2000;  // widened by more than half a cell
  testutil::Outcome o = testutil::CaptureRun([&] { WriteAndWalk(); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.out.find("ERROR: Zone, NumOfRows and NumOfCols not correct 2, 1, 3, "), std::string::npos) << o.out;
}

}  // namespace
