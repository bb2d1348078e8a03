// Multi elements: grouping of a cell's points, lines and areas that share a
// record, the sizes the cells section relies on, the suppression of border
// chains, and the bytes of the three multi writers.
#include "map/core/tests/cartridge_so_far.h"
#include "map/assembly/sections/multi_elements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/sections/cell_sections.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/objects/object_conversion.h"
#include "platform/tests/capture.h"
#include "platform/tests/test_util.h"

namespace {

class MultiElements : public testing::Test {
 protected:
  void SetUp() override {
    ResetConversion();
    ResetCartridgeOutput();
    Cartridge.fileName = "T.C04";
    Cartridge.description = "T";
    Cartridge.contentLetters = "t";
  }
  void TearDown() override {
    Cartridge.levelList = nullptr;
    ResetCartridgeOutput();
    ResetConversion();
  }
  // A database record with its pointer in the DB pointer table.
  uint32_t Record(uint32_t pointer, uint8_t anticlutter = 30) {
    ConversionState& s = Conversion();
    s.recordStore.emplace_back();
    ElementRecord& r = s.recordStore.back();
    r.dbIndex = s.nextDbIndex++;
    r.anticlutter = anticlutter;
    s.dbList.push_back(WrkDBEntry{pointer, &r});
    return r.dbIndex;
  }
  void AddPoint(uint16_t cls, uint32_t db, int16_t x = 1, int16_t y = 2) {
    PointElement p;
    p.classCode = cls;
    p.dbIndex = db;
    p.x = x;
    p.y = y;
    CountElement(cell, kElem1D, 8);
    cell.points.push_back(p);
  }
  void AddLine(uint16_t cls, uint32_t db, size_t chains) {
    LineElement l;
    l.classCode = cls;
    l.dbIndex = db;
    for (size_t i = 0; i < chains; ++i) {
      l.chains.push_back(&spare);
      l.directions.push_back(0);
    }
    CountElement(cell, kElem2DO, 3 * static_cast<uint32_t>(chains) + 7);
    cell.lines.push_back(std::move(l));
  }
  // An area of the first list whose outer chains carry the given border
  // flags, with one inner chain when hole is set.
  void AddArea(uint16_t cls, uint32_t db, std::vector<ChainRecord*> outer, ChainRecord* hole = nullptr) {
    AreaElement a;
    a.classCode = cls;
    a.dbIndex = db;
    for (ChainRecord* c : outer) {
      a.outerChains.push_back(c);
      a.outerDirections.push_back(0);
      if (c->border) ++a.outerBorderCount;
    }
    a.outerCount = static_cast<uint8_t>(outer.size());
    if (hole) {
      a.innerChains.push_back(hole);
      a.innerDirections.push_back(2);
      a.innerCount = 1;
    }
    const uint32_t refs = a.outerCount - a.outerBorderCount + a.innerCount;
    CountElement(cell, kElem2DC, 3 * refs + 8 + (a.IsBorderArea() ? 1 : 0));
    cell.firstAreas.elements.push_back(std::move(a));
  }
  // The bytes a writer appends for the cell.
  template <class F>
  std::string Appended(F f) {
    testutil::ScopedCwd cwd(dir.path());
    CreateCartridgeFile();
    f();
    CloseCartridgeFile();
    return CartridgeSoFar().substr(kCartridgeHeaderSize);
  }

  testutil::TempDir dir;
  CellRecord cell;
  CellNode node;
  ChainRecord spare;
};

std::string U16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
std::string U32(uint32_t v) { return U16(static_cast<uint16_t>(v)) + U16(static_cast<uint16_t>(v >> 16)); }
std::string Pos(uint32_t x, uint32_t y) {
  const uint32_t v = (x << 12) + y;
  return std::string{static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

TEST_F(MultiElements, OnePointIsAMulti1DOfNineBytes) {
  AddPoint(423, Record(272), 5, 7);
  cell.points.front().newRecord = 1;
  BuildMultiElements1D(9, cell);
  EXPECT_TRUE(cell.points.empty());
  EXPECT_EQ(cell.Kind(kElem1D).count, 0);
  EXPECT_EQ(cell.Kind(kElem1D).size, 0u);
  ASSERT_EQ(cell.multi1D.size(), 1u);
  EXPECT_EQ(cell.Kind(kElemMulti1D).count, 1);
  EXPECT_EQ(cell.Kind(kElemMulti1D).size, 9u);
  const std::string bytes = Appended([&] { WriteMultiElements1D(9, node, cell); });
  EXPECT_EQ(bytes, U16(423) + U32(272) + Pos(5, 7));
}

// Groups are runs of equal class, pointer and anticlutter; within a class the
// pointers ascend unless the class keeps its order; at most 255 a group.
TEST_F(MultiElements, PointGroups) {
  const uint32_t five = Record(5), three = Record(3), other = Record(9);
  const uint32_t quiet = Record(5, 4);  // same pointer, other anticlutter
  struct Case {
    std::vector<std::pair<uint16_t, uint32_t>> points;  // class, record
    std::vector<size_t> groups;                          // sizes, in order
    std::vector<uint32_t> pointers;                      // of the groups
  } cases[] = {
      {{{100, five}, {101, other}, {100, five}}, {1, 1, 1}, {5, 9, 5}},
      {{{100, five}, {100, three}, {100, five}}, {1, 2}, {3, 5}},
      {{{198, five}, {198, three}, {198, five}}, {1, 1, 1}, {5, 3, 5}},
      {{{384, five}, {384, three}, {384, five}}, {1, 1, 1}, {5, 3, 5}},
      {{{100, five}, {100, quiet}}, {1, 1}, {5, 5}},
      {{{100, five}, {101, three}, {100, three}}, {1, 1, 1}, {3, 3, 5}},
  };
  for (const Case& c : cases) {
    cell = CellRecord{};
    for (auto [cls, db] : c.points) {
      AddPoint(cls, db);
      cell.points.back().newRecord = 1;
    }
    BuildMultiElements1D(9, cell);
    std::vector<size_t> groups;
    std::vector<uint32_t> pointers;
    uint32_t size = 0;
    for (const Multi1DElement& m : cell.multi1D) {
      groups.push_back(m.points.size());
      pointers.push_back(m.dbPointer);
      size += m.points.size() == 1 ? 9 : 9 + 3 * static_cast<uint32_t>(m.points.size());
    }
    EXPECT_EQ(groups, c.groups) << c.points.size();
    EXPECT_EQ(pointers, c.pointers);
    EXPECT_EQ(cell.Kind(kElemMulti1D).count, groups.size());
    EXPECT_EQ(cell.Kind(kElemMulti1D).size, size);
  }

  cell = CellRecord{};
  for (int i = 0; i < 256; ++i) {
    AddPoint(100, five, static_cast<int16_t>(i), 1);
    cell.points.back().newRecord = 1;
  }
  BuildMultiElements1D(9, cell);
  ASSERT_EQ(cell.multi1D.size(), 2u);
  EXPECT_EQ(cell.multi1D[0].points.size(), 255u);
  EXPECT_EQ(cell.multi1D[1].points.size(), 1u);
  EXPECT_EQ(cell.multi1D[1].points[0].first, 255);
  const std::string bytes = Appended([&] { WriteMultiElements1D(9, node, cell); });
  EXPECT_EQ(bytes.size(), 9u + 3 * 255 + 9);
  EXPECT_EQ(bytes.substr(0, 9), U16(0) + U16(100) + U32(5) + std::string(1, '\xFF'));
}

TEST_F(MultiElements, ElementsWithoutRecordGetNoPointer) {
  AddPoint(100, Record(77));
  cell.points.back().newRecord = 0;
  BuildMultiElements1D(9, cell);
  ASSERT_EQ(cell.multi1D.size(), 1u);
  EXPECT_EQ(cell.multi1D[0].dbPointer, 0u);
}

TEST_F(MultiElements, LinesOfOneRecordMergeUpTo255Chains) {
  const uint32_t r = Record(40);
  struct Case {
    std::vector<size_t> chains;
    std::vector<size_t> merged;  // chain counts of the elements still written
  } cases[] = {
      {{2, 3}, {5}},
      {{200, 100}, {200, 100}},
      {{0, 1}, {0, 1}},
      {{1, 1, 253}, {255}},
      {{1, 1, 254}, {2, 254}},
  };
  for (const Case& c : cases) {
    cell = CellRecord{};
    for (size_t n : c.chains) {
      AddLine(200, r, n);
      cell.lines.back().newRecord = 1;
    }
    MergeElements2DO(9, cell);
    std::vector<size_t> written;
    uint32_t size = 0;
    for (const LineElement& l : cell.lines) {
      if (l.skip) continue;
      written.push_back(l.chains.size());
      size += 7 + 3 * static_cast<uint32_t>(l.chains.size());
    }
    EXPECT_EQ(written, c.merged) << c.chains.size();
    EXPECT_EQ(cell.Kind(kElem2DO).count, c.merged.size());
    EXPECT_EQ(cell.Kind(kElem2DO).size, size);
  }
}

// Border chains: an area leaves out the outer chains on the cell border and
// writes the byte 0x80 when none is left; a border chain a line also uses
// is written and only the line refers to it.
TEST_F(MultiElements, BorderChainsAreSuppressedForAreasAndKeptForLines) {
  ChainRecord inner, border, shared;
  inner.border = 0;
  inner.length = inner.lengthCopy = 4;
  inner.flags = 1;
  border.border = 1;
  border.length = border.lengthCopy = 5;
  shared.border = 1;
  shared.length = shared.lengthCopy = 6;
  const uint32_t r = Record(50);
  AddArea(300, r, {&border, &shared});  // every outer chain on the border
  AddArea(300, r, {&inner});
  cell.firstAreas.elements[0].newRecord = cell.firstAreas.elements[1].newRecord = 1;
  AddLine(301, r, 0);
  cell.lines.back().chains = {&shared};
  cell.lines.back().directions = {1};
  cell.lines.back().newRecord = 1;
  cell.Kind(kElem2DO).size += 3;

  LevelRecord level;
  level.level = 9;
  level.nodes = &node;
  node.records = &cell;
  node.recordCount = 1;
  Cartridge.levelList = &level;
  SuppressBorderChains();
  EXPECT_EQ(border.length, 0);
  EXPECT_EQ(border.lengthCopy, 5);
  EXPECT_EQ(shared.length, 6);  // given back to the line
  EXPECT_EQ(shared.lineMark, 1);
  EXPECT_EQ(inner.length, 4);

  BuildMultiElements2DC(9, cell);
  ASSERT_EQ(cell.multi2DC.size(), 1u);
  ASSERT_EQ(cell.multi2DC[0].members.size(), 2u);
  // The three chains are the cell's, the suppressed one included.
  cell.chains = &border;
  border.next = &shared;
  shared.next = &inner;
  EXPECT_EQ(cell.Kind(kElem2DC).count, 0);
  EXPECT_EQ(cell.Kind(kElem2DC).size, 0u);
  // Head 9; first member 2 + 0 references + the border byte; second 2 + 3.
  EXPECT_EQ(cell.Kind(kElemMulti2DC).size, 9u + 2 + 1 + 2 + 3);
  cell.chainPieces = {{&shared, 0}, {&inner, 6}};
  std::string bytes;
  testutil::Outcome o = testutil::CaptureRun([&] { bytes = Appended([&] { WriteMultiElements2DC(9, node, cell); }); });
  ASSERT_FALSE(o.exited()) << o.out;
  // A suppressed chain is connected to its cell: nothing is reported.
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(bytes, U16(0) + U16(300) + U32(50) + "\x02" +
                       std::string("\x01\x00\x80", 3) +       // no outer reference left
                       // The other area's chain: the chain's bit 0 alone is dropped.
                       std::string("\x01\x00\x00", 3) + U16(6));
  // The line refers to the shared chain: bit 0 of its direction byte without
  // the chain's becomes bit 5.
  cell.lines.back().dbPointer = 50;
  EXPECT_EQ(MergedReferenceFlags(1, 0), 32);
  EXPECT_EQ(MergedReferenceFlags(1, 1), 1);
  EXPECT_EQ(MergedReferenceFlags(0, 1 | 16), 16);
}

TEST_F(MultiElements, ThreeAreasOfOneRecordMakeOneElement) {
  ChainRecord a, b, c, d;
  for (ChainRecord* ch : {&a, &b, &c, &d}) ch->length = 3, ch->border = 0;
  const uint32_t r = Record(60);
  AddArea(310, r, {&a});
  AddArea(310, r, {&b, &c});
  AddArea(310, r, {&d});
  for (AreaElement& e : cell.firstAreas.elements) e.newRecord = 1;
  BuildMultiElements2DC(9, cell);
  ASSERT_EQ(cell.multi2DC.size(), 1u);
  EXPECT_EQ(cell.Kind(kElemMulti2DC).count, 1);
  EXPECT_EQ(cell.Kind(kElemMulti2DC).size, 9u + (2 + 3) + (2 + 6) + (2 + 3));
  cell.chainPieces = {{&a, 0}, {&b, 3}, {&c, 6}, {&d, 9}};
  const std::string bytes = Appended([&] { WriteMultiElements2DC(9, node, cell); });
  EXPECT_EQ(bytes.size(), cell.Kind(kElemMulti2DC).size);
  EXPECT_EQ(bytes.substr(0, 9), U16(0) + U16(310) + U32(60) + "\x03");
}

TEST_F(MultiElements, WrittenBytesMustMatchTheCellsSize) {
  AddPoint(423, Record(272));
  BuildMultiElements1D(9, cell);
  cell.Kind(kElemMulti1D).size += 1;
  testutil::Outcome o = testutil::CaptureRun([&] { Appended([&] { WriteMultiElements1D(9, node, cell); }); });
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.out.rfind("ERROR: Multi 1D 9 10\n", 0), 0u) << o.out;
}

TEST_F(MultiElements, ChainReferencesStopAt64KAndAtChainsTheCellDoesNotHold) {
  ChainRecord far, missing;
  far.length = 3;
  missing.length = 3;
  cell.column = 11356;
  cell.row = 7531;
  cell.chainPieces = {{&far, 65535}};
  for (const ChainRecord* chain : {&far, &missing}) {
    testutil::Outcome o =
        testutil::CaptureRun([&] { Appended([&] { WriteChainReference(9, node, cell, chain); }); });
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.out.find("Error:  Geometry section too big !!!\nGeometry limit of 64 Kbyte exceeded !!!\n"),
              std::string::npos)
        << o.out;
    EXPECT_EQ(o.out.find("Chain NOT connected\nCellX: 11356 , CellY: 7531\n") != std::string::npos,
              chain == &missing);
  }
}

}  // namespace
