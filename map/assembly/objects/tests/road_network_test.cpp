/*
 * Tests the road-network routines in turn. These cover reading the kph speed table from a file,
 * nearest-match speed indexing and classes, packing the fast-database value and splitting the
 * terminal-node byte. They also cover checking house-number texts against a debug log and per-cell
 * budget, and building element graph parts and linking them into the cell's road list. The last
 * groups cover the start value taken from STATEN text and moving chains whose end lies in a
 * neighbouring cell. RoadTest resets the global RoadNetwork before and after each test, and tests
 * that touch Cartridge.levelList reset it themselves.
 */
#include "map/assembly/objects/road_network.h"

#include <cstring>
#include <iterator>
#include <tuple>
#include <vector>

#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/cells/memory_pools.h"
#include "platform/files.h"
#include "platform/tests/capture.h"
#include "map/assembly/objects/tests/roads_fixture.h"

using namespace roadfix;

namespace {

class KphTest : public RoadTest {
 protected:
  // Writes the given content as kph.TXT in a fresh temporary folder (or writes nothing when
  // content is null), makes that folder the working directory and runs ReadKphTable with output
  // captured. The reader therefore finds the file by its relative name.
  testutil::Outcome Read(const std::string* content) {
    testutil::TempDir work;
    if (content) testutil::WriteAll(work / "kph.TXT", *content);
    testutil::ScopedCwd cwd(work.path());
    return testutil::CaptureRun([] { ReadKphTable(); });
  }
};

TEST_F(KphTest, SpeedsZeroesClampAndLimit) {
  auto missing = Read(nullptr);
  EXPECT_FALSE(missing.exited());
  // A missing table only warns: the run goes on with an empty speed list.
  EXPECT_EQ(missing.out, "\n\nWarning : Kph table missing!!!!!!!!!!!!!!!!!!!!!.\n\n");
  EXPECT_TRUE(RoadNetwork.kph.empty());

  // CR LF line ends are accepted, the 0 line adds no entry, and 300 is stored as 250 with a
  // message, giving {30, 250}.
  std::string table = "30\r\n0\r\n300\r\n";
  auto clamped = Read(&table);
  EXPECT_EQ(clamped.out, "Speed limit over 255. It will be set to 250.\n");
  EXPECT_EQ(RoadNetwork.kph, (std::vector<uint8_t>{30, 250}));

  std::string sixteen;
  for (int i = 1; i <= 16; ++i) sixteen += std::to_string(i * 10) + "\n";
  auto full = Read(&sixteen);
  EXPECT_FALSE(full.exited());
  EXPECT_EQ(RoadNetwork.kph.size(), 16u);

  // Sixteen speeds are the most accepted; a seventeenth line ends the run with exit code 1 even
  // though a 0 line is otherwise ignored.
  std::string tooMany = sixteen + "0\n";  // even a 0 after 16 speeds is one line too many
  auto over = Read(&tooMany);
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_EQ(over.out.rfind("Too many kphTable entries. Please reduce it\n", 0), 0u);
}

// SpeedTableIndex returns the position of the nearest speed, the earlier one on a tie: 58 is
// nearer 50 (index 1), and 200 falls to the last entry. SpeedClass resolves its ties toward the
// lower class in the same way.
TEST_F(RoadTest, SpeedIndexNearestFirstOnTies) {
  EXPECT_EQ(SpeedTableIndex(50), 0);  // empty table
  RoadNetwork.kph = {30, 50, 70, 90};
  EXPECT_EQ(SpeedTableIndex(50), 1);
  EXPECT_EQ(SpeedTableIndex(58), 1);
  EXPECT_EQ(SpeedTableIndex(60), 1);  // tie between 50 and 70: the first
  EXPECT_EQ(SpeedTableIndex(200), 3);
  EXPECT_EQ(SpeedClass(0), 0);
  EXPECT_EQ(SpeedClass(20), 1);  // tie 10/30
  EXPECT_EQ(SpeedClass(100), 12);  // tie 90/110
  EXPECT_EQ(SpeedClass(250), 15);
}

TEST_F(RoadTest, FastDatabaseValuePacking) {
  // With this table a raw speed of 60 maps to index 1 and 90 to index 3, so they land as 0x4000
  // and 0xC000 at bit 14. Because the 8-bit speed shrinks to a 4-bit index, d moves from bit 25
  // down to bit 18 (1u << 25 becomes 0x40000) and c from bit 22 to bit 21.
  RoadNetwork.kph = {30, 50, 70, 90};
  // fstdb1: a bits 0-2, b bits 3-13, speed bits 14-21 (its index in the
  // speed table), c bits 22-24, d bits 25-27; f: one-way bits 0 and 1, and
  // bits 2-6. Values worked out by hand from a + 8 x (b + 2048 x (s + 16 x
  // (d + 8 x (c + 2 x X)))).
  struct Case {
    const char* what;
    uint32_t fstdb1;
    uint8_t f;
    uint32_t value;
  } cases[] = {
      {"nothing", 0, 0, 0},
      {"b at its top", 2047u << 3, 0, 0x3FF8},
      {"speed 90: index 3", 90u << 14, 0, 0xC000},
      {"speed 60: the nearer of 50 and 70 first", 60u << 14, 0, 0x4000},
      {"d", 1u << 25, 0, 0x40000},
      {"c", 1u << 22, 0, 0x200000},
      {"first one-way flag", 0, 1, 0x1000000},
      {"second one-way flag", 0, 2, 0x2000000},
      {"f bit 3", 0, 8, 0x40000000},
      {"f bit 6", 0, 64, 0x10000000},
      {"a=5, b=1000, speed 70, c=3, d=6, f=0x77", 5 | (1000u << 3) | (70u << 14) | (3u << 22) | (6u << 25), 0x77,
       0x3F789F45},
  };
  for (const Case& c : cases) EXPECT_EQ(FastDbValue(c.fstdb1, c.f), c.value) << c.what;
  // Index 15 is the largest the 4-bit field holds; with every input bit set the value still leaves
  // bit 31 clear.
  RoadNetwork.kph.assign(16, 1);
  RoadNetwork.kph[15] = 255;
  EXPECT_EQ(FastDbValue(0xFFFFFFFFu, 0x7F), 0x7FFFFFFFu);  // every field at its top, kept in 32 bits
}

// The cases fit kind as the low six bits and extra as the top two: 130 is 2*64 + 2, so kind 2 and
// extra 2, and 200 is 3*64 + 8, so kind 8 and extra 3.
TEST_F(RoadTest, TerminalNodeKinds) {
  struct Case {
    uint8_t value, kind, extra;
  } cases[] = {{3, 3, 0}, {63, 63, 0}, {64, 0, 1}, {130, 2, 2}, {200, 8, 3}};
  for (const Case& c : cases) {
    uint8_t kind = 9, extra = 9;
    SplitTerminalNode(c.value, kind, extra);
    EXPECT_EQ(kind, c.kind) << int(c.value);
    EXPECT_EQ(extra, c.extra) << int(c.value);
  }
}

// Compressed size: each text character counts 8 bits.
uint32_t EightBits(const std::string& text) { return static_cast<uint32_t>(text.size() * 8); }

// Each test gets a fresh DebugGraphFile folder in its own temporary directory, the fixed
// eight-bits-per-character size hook, and an open house-number log.
class HouseNumberTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    RoadNetwork.debugFolder = work_ / "DebugGraphFile";
    plat::MakeFolder(RoadNetwork.debugFolder);
    RoadNetwork.sentenceBits = EightBits;
    OpenHouseNumberLog();
    ASSERT_NE(RoadNetwork.houseNumberLog, nullptr);
  }
  // The log so far, with its CR LF line ends read as LF.
  std::string Log() {
    // Closing flushes what has been written so far; the file is then reopened for append, so later
    // writes continue after it.
    std::fclose(RoadNetwork.houseNumberLog);
    std::string path = work_ / "DebugGraphFile/HN_RemovedHNWrong.txt";
    std::string text = testutil::ReadAll(path), lf;
    RoadNetwork.houseNumberLog = plat::Fopen(path, "a");
    for (char c : text)
      if (c != '\r') lf += c;
    return lf;
  }
  // Runs the house-number step on a fresh part; returns the part.
  ElementGraphPart Run(std::vector<uint8_t> types, const std::string& text, int32_t cx = 1, int32_t cy = 2) {
    // An empty type list or text leaves that attribute off the object.
    ChartObject o = Object(132, kKindLine);
    if (!types.empty()) List(o, 594, types);
    if (!text.empty()) Text(o, 595, text);
    ElementGraphPart part;
    AddHouseNumbers(&o, &part, cx, cy);
    return part;
  }
  testutil::TempDir work_;
};

// Texts with two or fewer spaces, with a letter, or with types 5/4 but no " 0 " are dropped and
// logged with a bracketed reason, the text and the cell. A side of type 1 needs none of these. An
// empty text clears the flags and logs nothing.
TEST_F(HouseNumberTest, KeptAndDroppedTexts) {
  struct Case {
    std::vector<uint8_t> types;
    const char* text;
    uint8_t flags;     // after the step
    const char* log;   // the line written, or "" when kept
  } cases[] = {
      {{2, 3}, "1 2 3 4", 1 | (0 << 2) | 2 | (1 << 4), ""},
      {{2, 3}, "1 2 3", 0, "[Spaces<=2],1,2,1 2 3,1,2\n"},
      {{2, 1}, "12A", 0, "[LetterInHN],1,0,12A,1,2\n"},
      {{5, 4}, "1 2 3 4", 0, "[0 NotPresent],1,2,1 2 3 4,1,2\n"},
      {{5, 4}, "1 0 3 4", 1 | (3 << 2) | 2 | (2 << 4), ""},
      {{5, 1}, "1 3", 1 | (3 << 2), ""},  // a side of type 1: no " 0 " needed
      {{1, 1}, "7", 0, ""},  // neither side: kept text, no flags
      {{2, 3}, "", 0, ""},   // an empty text clears the flags
  };
  for (const Case& c : cases) {
    // Each case compares only what its own run appended to the log.
    std::string before = Log();
    ElementGraphPart part = Run(c.types, c.text);
    EXPECT_EQ(part.houseNumberFlags, c.flags) << c.text;
    EXPECT_EQ(Log().substr(before.size()), c.log) << c.text;
    // A text is kept exactly when nothing was logged and the text is not empty; a kept text is
    // copied to part.houseNumbers.
    bool kept = *c.log == 0 && *c.text != 0;
    EXPECT_EQ(part.houseNumbers != nullptr, kept) << c.text;
    if (kept) { EXPECT_STREQ(part.houseNumbers, c.text); }
  }
}

TEST_F(HouseNumberTest, TooLongAndBudgetCells) {
  // 255 characters + 14 header bits: 258 bytes, too long.
  std::string lng(127, '1');
  for (size_t i = 1; i < lng.size(); i += 2) lng[i] = ' ';
  lng += std::string(128, '2');
  // Both list entries are 2, so only length decides here; the whole text is logged under [TooLong]
  // and no flags are set.
  ElementGraphPart part = Run({2, 2}, lng);
  EXPECT_EQ(part.houseNumberFlags, 0);
  EXPECT_EQ(Log(), "[TooLong],1,2," + lng + ",1,2\n");

  // Cell 11540/7527 has 2000 bytes: 8 texts of 250 bytes use it up.
  std::string text = "1 2 3 " + std::string(244, '4');
  // The ninth 250-byte text in the same cell is refused, logged under [TooHNs] with that cell.
  for (int i = 0; i < 8; ++i) EXPECT_NE(Run({2, 2}, text, 11540, 7527).houseNumbers, nullptr) << i;
  EXPECT_EQ(Run({2, 2}, text, 11540, 7527).houseNumbers, nullptr);
  EXPECT_NE(Log().find("[TooHNs],1,2," + text + ",11540,7527\n"), std::string::npos);
  // The neighbouring cell has no budget, so the same text is still accepted there.
  EXPECT_NE(Run({2, 2}, text, 11541, 7527).houseNumbers, nullptr);  // no budget elsewhere
}

TEST_F(HouseNumberTest, TypeListOfOtherLengthEndsTheRun) {
  ChartObject o = Object(132, kKindLine);
  List(o, 594, {2});
  ElementGraphPart part;
  auto outcome = testutil::CaptureRun([&] { AddHouseNumbers(&o, &part, 0, 0); });
  EXPECT_EQ(outcome.exitCode, 1);
  // A type list of one element ends the run with exit code 1 rather than being skipped.
  EXPECT_EQ(outcome.out.rfind("Error: house number type list with more than 2 elements.\n", 0), 0u);
}

TEST_F(HouseNumberTest, TypesOutsideTheirRangeDoNotSpillIntoOtherBits) {
  ChartObject o = Object(132, kKindLine);
  // Both values lie outside the catalogue's 1..5, so neither may set any flag bits.
  RawList(o, 594, {0, 9});
  Text(o, 595, "5");
  ElementGraphPart part;
  AddHouseNumbers(&o, &part, 0, 0);
  EXPECT_EQ(part.houseNumberFlags, 0);
}

// The part's first point (5,6) and last point (50,60) lie inside the 0..100 cell, and exactly one
// chain is offered, which is what AddNewElementGraphPart needs to accept a part.
class GraphPartTest : public RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    RoadNetwork.debugFolder = work_ / "DebugGraphFile";
    RoadNetwork.sentenceBits = EightBits;
    place_.cellX = 10;
    place_.cellY = 20;
    place_.minX = 0;
    place_.minY = 0;
    place_.maxX = 100;
    place_.maxY = 100;
    place_.firstX = 5;
    place_.firstY = 6;
    place_.lastX = 50;
    place_.lastY = 60;
    place_.chains = {&chain_};
    place_.roads = &roads_;
  }
  // Returns null when the part is skipped; when outcome is given it receives the captured output
  // and exit code, and db becomes the part's dbIndex.
  ElementGraphPart* Add(ChartObject& o, testutil::Outcome* outcome = nullptr, uint32_t db = 7) {
    ElementGraphPart* part = nullptr;
    auto r = testutil::CaptureRun([&] { part = AddNewElementGraphPart(9, &o, place_, true, db); });
    if (outcome) *outcome = r;
    return part;
  }
  testutil::TempDir work_;
  ChainRecord chain_;
  CellRoads roads_;
  RoadPartPlace place_;
};

TEST_F(GraphPartTest, PartCarriesAttributesAndJoinsTheCell) {
  // Speed 90 in fstdb1 maps to index 1 of this table inside fastDb. Attribute 690 value 47 gives
  // speed class 5, 654 value 3 sets both of its flag bits, and ternod 66 (64 + 2) splits into kind
  // 2 and extra 1.
  RoadNetwork.kph = {50, 90};
  ChartObject o = Object(132, kKindLine);
  Byte(o, 690, 47);
  Long(o, 581, static_cast<int32_t>(1 | (90u << 14)));
  Byte(o, 582, 1);
  Byte(o, 584, 2);
  Byte(o, 585, 3);
  Byte(o, 586, 66);
  Byte(o, 654, 3);
  // The chain's direction flag is copied to the part and its low flag is cleared.
  chain_.flags = kChainLow | kChainDirection;
  ElementGraphPart* part = Add(o);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->flags, kPartNewRecord | kPartDirection | kPartFlag654Bit0 | kPartFlag654Bit1);
  EXPECT_EQ(part->dbIndex, 7u);
  EXPECT_EQ(part->fastDb, FastDbValue(1 | (90u << 14), 1));
  EXPECT_EQ(part->speedClass, 5);  // 47 nearest 45
  EXPECT_EQ(part->speedClassFlag, 1);
  EXPECT_EQ(part->fromElevation, 2);
  EXPECT_EQ(part->toElevation, 3);
  EXPECT_EQ(part->terminalKind, 2);
  EXPECT_EQ(part->terminalExtra, 1);
  EXPECT_EQ(part->startX, 5);
  EXPECT_EQ(part->endY, 60);
  EXPECT_EQ(part->chain, &chain_);
  EXPECT_EQ(chain_.flags, kChainDirection);  // low bit cleared
  // The part becomes the head of the cell's road list and is counted as a node.
  EXPECT_EQ(roads_.first, part);
  EXPECT_EQ(roads_.count, 1u);
  EXPECT_EQ(RoadNetwork.stats.nodes, 1u);

  // A second part without direction: its chain is marked as a graph chain.
  ChainRecord second;
  place_.chains = {&second};
  ChartObject o2 = Object(132, kKindLine);
  ElementGraphPart* part2 = Add(o2);
  ASSERT_NE(part2, nullptr);
  EXPECT_EQ(part2->flags, kPartNewRecord);
  EXPECT_EQ(second.flags, kChainGraph);
  EXPECT_EQ(roads_.first->next, part2);
  EXPECT_EQ(roads_.last, part2);
  EXPECT_EQ(roads_.count, 2u);
  EXPECT_EQ(RoadNetwork.graph.size(), 2u);
}

TEST_F(GraphPartTest, PartsOutsideTheCellAreSkippedAndLogged) {
  plat::MakeFolder(RoadNetwork.debugFolder);
  // The earlier "old run" text does not survive: the file ends up holding only this run's numbered
  // lines, each ending in CR LF.
  testutil::WriteAll(work_ / "DebugGraphFile/OutCell.txt", "old run\n");
  ChartObject o = Object(132, kKindLine);
  place_.firstX = 200;
  testutil::Outcome first;
  // Only the first point outside gives one warning; both outside give another; both parts are
  // refused and logged.
  EXPECT_EQ(Add(o, &first), nullptr);
  EXPECT_EQ(first.out, "\nWarning : First Point of road found outside cell. It will be skipped\n");
  place_.lastX = -1;
  testutil::Outcome both;
  EXPECT_EQ(Add(o, &both), nullptr);
  EXPECT_EQ(both.out, "\nWarning : element graph part found completely outside cell.It will be skipped\n");
  EXPECT_EQ(testutil::ReadAll(work_ / "DebugGraphFile/OutCell.txt"),
            "1) CellX: 10, CellY: 20, MinX: 0, MinY: 0, MaxX: 100, MaxY: 100, rd1x: 200, rd1y: 6, rd2x: 50, rd2y: 60\r\n"
            "2) CellX: 10, CellY: 20, MinX: 0, MinY: 0, MaxX: 100, MaxY: 100, rd1x: 200, rd1y: 6, rd2x: -1, rd2y: 60\r\n");
  EXPECT_EQ(roads_.count, 0u);

  // Only the last point outside: kept.
  place_.firstX = 5;
  EXPECT_NE(Add(o), nullptr);
}

// The debug folder is never created here, so only the log write is lost; the part is still refused
// and the run goes on.
TEST_F(GraphPartTest, MissingDebugFolderOnlyLosesTheLog) {
  ChartObject o = Object(132, kKindLine);
  place_.firstX = place_.lastX = 500;
  testutil::Outcome out;
  EXPECT_EQ(Add(o, &out), nullptr);
  EXPECT_FALSE(out.exited());
}

TEST_F(GraphPartTest, InvalidAttributesAndChainCountsEndTheRun) {
  struct Case {
    uint16_t code;
    uint8_t value;
    const char* message;
  } cases[] = {
      {690, 201, "\nROADPT object with kph1 attribute not valid.\n"},
      {582, 200, "\nROADPT object with fstdb2 attribute not valid.\n"},
      {584, 10, "\nROADPT object with _felev attribute not valid.\n"},
      {585, 10, "\nROADPT object with _telev attribute not valid.\n"},
      {586, 201, "\n ROADPT object with ternod attribute not valid.\n"},
  };
  for (const Case& c : cases) {
    ChartObject o = Object(132, kKindLine);
    // AppendAttr skips the catalogue check, so each value just above its catalogue maximum reaches
    // the routine, which ends the run.
    uint8_t* r = AppendAttr(&o, c.code, 3);
    r[2] = c.value;
    testutil::Outcome out;
    Add(o, &out);
    EXPECT_EQ(out.exitCode, 1) << c.code;
    EXPECT_NE(out.out.find(c.message), std::string::npos) << c.code << out.out;
  }
  ChartObject o = Object(132, kKindLine);
  uint8_t* r = AppendAttr(&o, 581, 6);
  int32_t negative = -5;
  // A negative fstdb1 passes the same way and is rejected too.
  std::memcpy(r + 2, &negative, 4);
  testutil::Outcome out;
  Add(o, &out);
  EXPECT_NE(out.out.find("\nROADPT object with fstdb1 attribute not valid.\n"), std::string::npos);

  ChartObject plain = Object(132, kKindLine);
  ChainRecord other;
  // Two chains, and then none, each end the run with an error.
  place_.chains = {&chain_, &other};
  Add(plain, &out);
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.out.find("\nERROR: ROADPT object with more than one chain found.\n"), std::string::npos);
  place_.chains.clear();
  Add(plain, &out);
  EXPECT_EQ(out.exitCode, 1);
  EXPECT_NE(out.out.find("\nERROR: ROADPT object without chain found.\n"), std::string::npos);
  // No refused part ever joined the cell's road list.
  EXPECT_EQ(roads_.count, 0u);
}

// Only the first STATEN text fixes the start value: "X" first gives 1, "A@B@C" first gives 0, and
// later texts leave it alone. An object without STATEN decides nothing.
TEST_F(GraphPartTest, StartValueDecidedByTheFirstStatenText) {
  EXPECT_EQ(RoadNetwork.startValue, 0);
  ChartObject none = Object(132, kKindLine);
  Add(none);
  EXPECT_FALSE(RoadNetwork.startValueSet);
  ChartObject plain = Object(132, kKindLine);
  Text(plain, 650, "X");
  ChartObject split = Object(132, kKindLine);
  Text(split, 650, "A@B@C");
  Add(plain);
  Add(split);
  EXPECT_EQ(RoadNetwork.startValue, 1);
  ResetRoadNetwork();
  Add(split);
  Add(plain);
  EXPECT_EQ(RoadNetwork.startValue, 0);
}

// Road chains whose end lies beyond their cell move into the neighbouring
// cell of the same level that holds the end; where there is none, or the
// lists do not hold the chain, the chain stays and a line says why.
TEST(MoveChains, EndsBeyondTheCellMoveTheChainToTheNeighbour) {
  // Three cells of level 9 and 100 units each are placed at column/row 10/20 (west), 11/20 (east)
  // and 10/21 (north). They are reached through a single node of a level list hung on
  // Cartridge.levelList, where the move looks for neighbours.
  ResetRoadNetwork();
  CellRecord west, east, north;
  for (auto [cell, column, row] : {std::tuple{&west, 10u, 20u}, {&east, 11u, 20u}, {&north, 10u, 21u}}) {
    cell->column = column;
    cell->row = row;
    cell->level = 9;
    cell->scaleWidthUnits = cell->scaleHeightUnits = 100;
  }
  CellNode node;
  node.records = &west;
  west.next = &east;
  east.next = &north;
  LevelRecord level;
  level.level = 9;
  level.nodes = &node;
  Cartridge.levelList = &level;

  ChainRecord kept, eastward, northward, stranded, foreign, shared;
  // foreign stays out of the west list, so a part that names west while its chain is absent there
  // must be refused.
  ChainRecord* westList[] = {&kept, &eastward, &northward, &stranded, &shared};
  for (size_t i = 0; i + 1 < std::size(westList); ++i) westList[i]->next = westList[i + 1];
  west.chains = &kept;
  west.chainCount = 5;
  ChainRecord eastOwn;
  east.chains = &eastOwn;
  east.chainCount = 1;
  // Same place as west but without chains, to reach the chain-less cell case.
  CellRecord empty;  // a cell without chains
  empty.column = 10;
  empty.row = 20;
  empty.level = 9;
  empty.scaleWidthUnits = empty.scaleHeightUnits = 100;

  std::vector<ElementGraphPart> parts(7);
  auto part = [&](size_t i, ChainRecord* chain, CellRecord* cell, int32_t x, int32_t y) {
    parts[i].chain = chain;
    parts[i].cell = cell;
    parts[i].endX = x;
    parts[i].endY = y;
    RoadNetwork.graph.push_back(&parts[i]);
  };
  part(0, &kept, &west, 100, 0);        // on the border: inside
  part(1, &eastward, &west, 101, 50);   // east
  part(2, &northward, &west, 50, 130);  // north
  part(3, &stranded, &west, -1, 50);    // west: no cell there
  part(4, &foreign, &west, 150, 50);    // not in the west cell's list
  part(5, &shared, &west, 150, 50);
  part(6, &shared, &west, 150, 50);     // the same chain again
  ElementGraphPart lonely;
  lonely.chain = &stranded;
  lonely.cell = &empty;
  lonely.endX = 150;
  RoadNetwork.graph.push_back(&lonely);

  testutil::Outcome o = testutil::CaptureRun([] { MoveChainsToCells(); });
  // Four refusals print: stranded finds no cell at column 9, and lonely's cell has no chains; the
  // two middle lines come from foreign and the second shared part.
  EXPECT_EQ(o.out,
            "\nImpossible to move chain from cell to another cell.\n"
            "CellStart: 10,20   CellEnd: 9,20\n"
            "\nMoving chain not existing in this cell\n"
            "\nChain not found in cell\n"
            "\nMoving chain from cell without chains\n");
  auto list = [](const CellRecord& c) {
    std::vector<ChainRecord*> v;
    for (ChainRecord* r = c.chains; r; r = r->next) v.push_back(r);
    return v;
  };
  EXPECT_EQ(list(west), (std::vector<ChainRecord*>{&kept, &stranded}));
  EXPECT_EQ(west.chainCount, 2);
  // shared appears once in east although two parts point at it, and both parts end with east as
  // their cell.
  EXPECT_EQ(list(east), (std::vector<ChainRecord*>{&eastOwn, &eastward, &shared}));
  EXPECT_EQ(east.chainCount, 3);
  EXPECT_EQ(list(north), (std::vector<ChainRecord*>{&northward}));
  EXPECT_EQ(north.chainCount, 1);
  EXPECT_EQ(parts[1].cell, &east);
  EXPECT_EQ(parts[2].cell, &north);
  EXPECT_EQ(parts[3].cell, &west);
  EXPECT_EQ(parts[6].cell, &east);
  // The level list points at records on this stack, so it is cleared before they go away.
  Cartridge.levelList = nullptr;
  ResetRoadNetwork();
}

}  // namespace
