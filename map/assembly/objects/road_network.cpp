/*
 * Builds the run's road graph from ROADPT chart objects and keeps its run-wide state in
 * RoadNetwork. AddNewElementGraphPart rejects a part whose first point lies outside its cell. It
 * validates and packs the part's attributes into a pool-allocated ElementGraphPart, adds its house
 * numbers, maneuvers and signposts, and links it into the place's road list and RoadNetwork.graph.
 * FastDbValue looks speeds up in the kph table that ReadKphTable fills; with an empty table every
 * speed gives index 0. Once all parts exist, MoveChainsToCells moves each part's chain into the
 * neighbouring cell its end point lies in. ResetRoadNetwork clears this state and both maneuver
 * tables.
 */
#include "map/assembly/objects/road_network.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <tuple>

#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/core/fatal.h"
#include "map/core/read_check.h"
#include "map/assembly/cells/memory_pools.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/ml_string.h"
#include "platform/files.h"
#include "map/assembly/objects/road_maneuvers.h"

RoadNetworkState RoadNetwork;

namespace {

constexpr uint16_t kSpeedClassAttr = 690, kFstdb1 = 581, kFstdb2 = 582, kFromElev = 584, kToElev = 585;
constexpr uint16_t kTerminalNode = 586, kHnTypes = 594, kHnText = 595, kNoManeuvers = 646, kFlags654 = 654;
constexpr uint16_t kStaten = 650;
// At most 16 speeds, so an index into the table fits the 4-bit speed field of FastDbValue.
constexpr size_t kMaxKph = 16;
// House-number texts this long or longer are left out of the st.hnLengths count.
constexpr uint32_t kHnLengthLimit = 640;
// Encoded house numbers of this many bytes or more are dropped.
constexpr uint32_t kHnMaxBytes = 257;

// SpeedClass gives the index of the nearest of these: 100 is 10 from both 90 and 110, and the
// earlier one, 90 at index 12, wins.
const uint8_t kSpeedClasses[16] = {0, 10, 30, 35, 40, 45, 50, 55, 60, 65, 70, 80, 90, 110, 120, 130};

struct BudgetCell {
  int32_t x, y;
  uint32_t budget;
};
// Cells matched by exact cellX and cellY, each with a cap on the house-number bytes kept in it;
// other cells have no cap.
const BudgetCell kBudgets[3] = {{10753, 7109, 8000}, {11540, 7527, 2000}, {10959, 7175, 2000}};

// Only a strictly smaller difference replaces the best, so ties go to the lower index; an empty
// table gives 0.
uint8_t Nearest(const uint8_t* table, size_t n, long speed) {
  size_t best = 0;
  long bestDiff = -1;
  for (size_t i = 0; i < n; ++i) {
    long diff = std::labs(speed - static_cast<long>(table[i]));
    if (bestDiff < 0 || diff < bestDiff) {
      bestDiff = diff;
      best = i;
    }
  }
  return static_cast<uint8_t>(best);
}

// Gives the compressed bit length used for house numbers when no sentenceBits function is set; the
// static buffer is reused by every call.
uint32_t HuffmanBits(const std::string& text) {
  static std::vector<uint8_t> buffer(kBitBufferBits / 8 + 8);
  return HuffmanCompressSentence(text, buffer.data(), 0, kBitBufferBits);
}

std::string DebugPath(const char* name) { return RoadNetwork.debugFolder + "\\" + name; }

void LogOutCell(long kind, const RoadPartPlace& p) {
  std::string path = DebugPath("OutCell.txt");
  // The first line of a run removes the old file, and every line is then appended;
  // ResetRoadNetwork resets outCellLines.
  if (RoadNetwork.outCellLines++ == 0) plat::RemoveFile(path);
  FILE* f = plat::Fopen(path, "a");
  if (!f) return;  // no debug folder: the line is not kept
  std::fprintf(f,
               "%ld) CellX: %ld, CellY: %ld, MinX: %ld, MinY: %ld, MaxX: %ld, MaxY: %ld, rd1x: %ld, rd1y: %ld, "
               "rd2x: %ld, rd2y: %ld\n",
               kind, static_cast<long>(p.cellX), static_cast<long>(p.cellY), static_cast<long>(p.minX),
               static_cast<long>(p.minY), static_cast<long>(p.maxX), static_cast<long>(p.maxY),
               static_cast<long>(p.firstX), static_cast<long>(p.firstY), static_cast<long>(p.lastX),
               static_cast<long>(p.lastY));
  std::fclose(f);
}

bool Inside(const RoadPartPlace& p, int32_t x, int32_t y) {
  // Bounds are inclusive on all four sides.
  return x >= p.minX && x <= p.maxX && y >= p.minY && y <= p.maxY;
}

[[noreturn]] void InvalidRoadAttribute(const char* text) {
  std::fputs(text, stdout);
  FatalExit();
}

// Reads a byte attribute and checks it; absent (or 0) gives 0.
uint8_t CheckedByte(ChartObject* object, uint16_t code, const char* message) {
  uint8_t value = 0;
  if (GetAttr(object, code, &value, 1) == 0) return 0;
  // An invalid value ends the run.
  if (!TestAttr(object->classCode, code, &value)) InvalidRoadAttribute(message);
  return value;
}

}  // namespace

void ResetRoadNetwork() {
  // Closed before the state is replaced, so the open handle is not lost.
  if (RoadNetwork.houseNumberLog) std::fclose(RoadNetwork.houseNumberLog);
  RoadNetwork = RoadNetworkState();
  ManeuverTable.clear();
  SignpostTable.clear();
}

void ReadKphTable() {
  RoadNetwork.kph.clear();
  const plat::UniqueFile f = plat::OpenFile("Kph.txt", "r");
  if (!f) {
    std::fputs("\n\nWarning : Kph table missing!!!!!!!!!!!!!!!!!!!!!.\n\n", stdout);
    return;
  }
  long value = 0;
  // Reading stops at the end of the file or at the first text that is not a number.
  int read;
  // "%ld\n" also skips the blanks and newlines after each number.
  while ((read = std::fscanf(f.get(), "%ld\n", &value)) == 1) {
    // Checked before a value is skipped, so a 17th number ends the run even when it is 0.
    if (RoadNetwork.kph.size() >= kMaxKph) {
      std::fputs("Too many kphTable entries. Please reduce it\n", stdout);
      FatalExit();
    }
    if (value <= 0) continue;  // 0 (and a negative speed) is no speed
    if (value > 255) {
      std::fputs("Speed limit over 255. It will be set to 250.\n", stdout);
      value = 250;
    }
    RoadNetwork.kph.push_back(static_cast<uint8_t>(value));
  }
  // Runs only when reading stopped at the end of the file; a text that is no number stops reading
  // without this check.
  if (read == EOF) RequireFileEnd(f.get(), "Kph.txt");
}

uint8_t SpeedTableIndex(long speed) { return Nearest(RoadNetwork.kph.data(), RoadNetwork.kph.size(), speed); }

uint8_t SpeedClass(long speed) { return Nearest(kSpeedClasses, 16, speed); }

uint32_t FastDbValue(uint32_t fstdb1, uint8_t f) {
  // The fields of fstdb1 are bits 0-2, 3-13, 14-21 (the speed, replaced by its kph-table index),
  // 22-24 and 25-27.
  uint64_t a = fstdb1 & 7, b = (fstdb1 >> 3) & 2047, s = SpeedTableIndex((fstdb1 >> 14) & 255);
  uint64_t c = (fstdb1 >> 22) & 7, d = (fstdb1 >> 25) & 7;
  uint64_t o1 = f & 1, o2 = (f >> 1) & 1;
  uint64_t x = (f & 64) + 4 * (o1 + 2 * (o2 + 4 * (f & 12))) + (f & 32) + (f & 16);
  // Each field is scaled by the widths below it: a at bit 0, b at bit 3, s at bit 14, d at bit 18
  // and the rest from bit 21. The 64-bit sums keep the products from wrapping before the final
  // cut. With fstdb1 5, f 0 and an empty kph table, the result is 5.
  return static_cast<uint32_t>(a + 8 * (b + 2048 * (s + 16 * (d + 8 * (c + 2 * x)))));
}

void SplitTerminalNode(uint8_t value, uint8_t& kind, uint8_t& extra) {
  // Values from 64 up keep their low six bits as the kind and their top two as extra: 131 gives
  // kind 3, extra 2.
  if (value < 64) {
    kind = value;
    extra = 0;
  } else {
    kind = value & 63;
    extra = value >> 6;
  }
}

void OpenHouseNumberLog() {
  if (RoadNetwork.houseNumberLog) std::fclose(RoadNetwork.houseNumberLog);
  // A failed open leaves the log null, and AddHouseNumbers then writes no lines.
  RoadNetwork.houseNumberLog = plat::Fopen(DebugPath("HN_RemovedHNWrong.txt"), "w");
}

void AddHouseNumbers(ChartObject* object, ElementGraphPart* part, int32_t cellX, int32_t cellY) {
  RoadStatistics& st = RoadNetwork.stats;
  uint8_t list[256] = {};
  // Byte 0 of the list is its element count; only 0 or 2 elements are accepted.
  if (GetAttr(object, kHnTypes, list, sizeof list) && list[0] != 0 && list[0] != 2) {
    std::fputs("Error: house number type list with more than 2 elements.\n", stdout);
    FatalExit();
  }
  // A side type outside 2-5 is a side without numbers: its two bits could not hold it.
  uint8_t left = list[0] == 2 ? list[1] : 1, right = list[0] == 2 ? list[2] : 1;
  if (left < 2 || left > 5) left = 1;
  if (right < 2 || right > 5) right = 1;
  uint8_t flags = 0;
  // Bits 0 and 1 mark a numbered left or right side, and the side's type minus 2 goes in bits 2-3
  // (left) or 4-5 (right). Left 4 with no right side gives 1 | 2 << 2 = 9.
  if (left != 1) flags |= 1 | ((left - 2) << 2);
  if (right != 1) flags |= 2 | ((right - 2) << 4);
  part->houseNumberFlags = flags;
  part->houseNumbers = nullptr;

  static std::vector<char> buffer(65536);
  // No text, or an empty one, leaves the part with no numbers at all, whatever the type list said.
  if (GetAttr(object, kHnText, buffer.data(), buffer.size()) == 0 || buffer[0] == 0) {
    part->houseNumberFlags = 0;
    return;
  }
  std::string text(buffer.data());
  if (text.size() >= kHnLengthLimit)
    std::printf("\nHouse number too long (%ld > %ld) to be counted. Lenght skipped.\n",
                static_cast<long>(text.size()), static_cast<long>(kHnLengthLimit));
  else
    ++st.hnLengths[text.size()];

  long leftFlag = flags & 1, rightFlag = flags & 2;
  // Every drop counts its reason and clears the part's flags; if the log is open it also writes
  // the reason, both side flags, the text and the cell. houseNumbers stays null.
  auto drop = [&](const char* format, uint32_t& counter) {
    ++counter;
    part->houseNumberFlags = 0;
    if (RoadNetwork.houseNumberLog)
      std::fprintf(RoadNetwork.houseNumberLog, format, leftFlag, rightFlag, text.c_str(), static_cast<long>(cellX),
                   static_cast<long>(cellY));
  };
  size_t blanks = 0;
  bool onlyDigits = true;
  for (char c : text) {
    if (c == ' ') ++blanks;
    else if (c < '0' || c > '9') onlyDigits = false;
  }
  // The rules are tried in this order, and the first that matches drops the text.
  if (leftFlag && rightFlag && blanks < 3) return drop("[Spaces<=2],%ld,%ld,%s,%ld,%ld\n", st.hnSpaces);
  if (!onlyDigits) return drop("[LetterInHN],%ld,%ld,%s,%ld,%ld\n", st.hnLetter);
  if ((left == 5 || right == 5) && left != 1 && right != 1 && text.find(" 0 ") == std::string::npos)
    return drop("[0 NotPresent],%ld,%ld,%s,%ld,%ld\n", st.hnZero);
  SentenceBitsFn bitsOf = RoadNetwork.sentenceBits ? RoadNetwork.sentenceBits : HuffmanBits;
  // The header is 10 bits plus 2 for each numbered side: 100 text bits with both sides give (100 +
  // 14 + 7) / 8 = 15 bytes.
  uint32_t header = 10 + (leftFlag ? 2 : 0) + (rightFlag ? 2 : 0);
  uint32_t size = (bitsOf(text) + header + 7) / 8;
  if (size >= kHnMaxBytes) return drop("[TooLong],%ld,%ld,%s,%ld,%ld\n", st.hnTooLong);
  for (int i = 0; i < 3; ++i) {
    if (kBudgets[i].x != cellX || kBudgets[i].y != cellY) continue;
    // A cell is refused only once its use has reached the cap, so the last text kept may carry it
    // past the cap.
    if (RoadNetwork.budgetUsed[i] >= kBudgets[i].budget) return drop("[TooHNs],%ld,%ld,%s,%ld,%ld\n", st.hnTooMany);
    RoadNetwork.budgetUsed[i] += size;
  }
  ++st.hnKept;
  for (char c : text)
    if (c != ' ') ++st.hnDigits;
  // The kept text is copied with its NUL into the graph-parts pool, because buffer is reused by
  // the next call.
  char* kept = static_cast<char*>(PoolAlloc(static_cast<uint32_t>(text.size() + 1), kPoolGraphParts));
  std::memcpy(kept, text.c_str(), text.size() + 1);
  part->houseNumbers = kept;
}

ElementGraphPart* AddNewElementGraphPart(int level, ChartObject* object, RoadPartPlace& place, bool newRecord,
                                         uint32_t dbIndex) {
  (void)level;
  // Only the first point must lie inside. A last point outside is kept and later decides where
  // MoveChainsToCells moves the chain.
  bool firstIn = Inside(place, place.firstX, place.firstY), lastIn = Inside(place, place.lastX, place.lastY);
  if (!firstIn && !lastIn) {
    LogOutCell(2, place);
    std::fputs("\nWarning : element graph part found completely outside cell.It will be skipped\n", stdout);
    ++RoadNetwork.stats.outside;
    return nullptr;
  }
  if (!firstIn) {
    LogOutCell(1, place);
    std::fputs("\nWarning : First Point of road found outside cell. It will be skipped\n", stdout);
    ++RoadNetwork.stats.firstOutside;
    return nullptr;
  }

  uint8_t speed = 0;
  bool hasSpeed = GetAttr(object, kSpeedClassAttr, &speed, 1) != 0;
  if (hasSpeed && !TestAttr(object->classCode, kSpeedClassAttr, &speed))
    InvalidRoadAttribute("\nROADPT object with kph1 attribute not valid.\n");
  int32_t fstdb1 = 0;
  if (GetAttr(object, kFstdb1, &fstdb1, 4) && !TestAttr(object->classCode, kFstdb1, &fstdb1))
    InvalidRoadAttribute("\nROADPT object with fstdb1 attribute not valid.\n");
  uint8_t fstdb2 = CheckedByte(object, kFstdb2, "\nROADPT object with fstdb2 attribute not valid.\n");
  uint32_t fast = FastDbValue(static_cast<uint32_t>(fstdb1), fstdb2);
  // Counts parts by whether bits 25-27 of fstdb1 are set.
  if ((static_cast<uint32_t>(fstdb1) >> 25) & 7) ++RoadNetwork.stats.partsWithD;
  else ++RoadNetwork.stats.partsWithoutD;
  uint8_t fromElev = CheckedByte(object, kFromElev, "\nROADPT object with _felev attribute not valid.\n");
  uint8_t toElev = CheckedByte(object, kToElev, "\nROADPT object with _telev attribute not valid.\n");
  uint8_t terminal = CheckedByte(object, kTerminalNode, "\n ROADPT object with ternod attribute not valid.\n");
  uint8_t kind = 0, extra = 0;
  SplitTerminalNode(terminal, kind, extra);
  // A terminal kind 3 adds two nodes, and kinds 1 and 2 add one.
  RoadNetwork.stats.nodes += kind == 3 ? 2 : (kind == 1 || kind == 2) ? 1 : 0;

  if (place.chains.size() > 1) InvalidRoadAttribute("\nERROR: ROADPT object with more than one chain found.\n");
  // A road part needs its chain: without one the graph would point nowhere.
  if (place.chains.empty()) InvalidRoadAttribute("\nERROR: ROADPT object without chain found.\n");

  // Constructed with placement new in the graph-parts pool; nothing here deletes it.
  auto* part = new (PoolAlloc(sizeof(ElementGraphPart), kPoolGraphParts)) ElementGraphPart();
  part->flags = newRecord ? kPartNewRecord : 0;
  part->dbIndex = dbIndex;
  part->fastDb = fast;
  part->speedClass = hasSpeed ? SpeedClass(speed) : 0;
  part->speedClassFlag = hasSpeed ? 1 : 0;
  part->terminalExtra = extra;
  part->terminalKind = kind;
  part->fromElevation = fromElev;
  part->toElevation = toElev;
  part->startX = static_cast<int16_t>(place.firstX);
  part->startY = static_cast<int16_t>(place.firstY);
  part->endX = place.lastX;
  part->endY = place.lastY;
  // Called after the part's fields are set, because it overwrites houseNumberFlags and
  // houseNumbers.
  AddHouseNumbers(object, part, place.cellX, place.cellY);
  uint8_t bits654 = 0;
  GetAttr(object, kFlags654, &bits654, 1);
  if (bits654 & 1) part->flags |= kPartFlag654Bit0;
  if (bits654 & 2) part->flags |= kPartFlag654Bit1;
  ChainRecord* chain = place.chains.front();
  part->chain = chain;
  part->cell = place.cell;
  chain->flags &= static_cast<uint8_t>(~kChainLow);
  if (FindAttr(object, kNoManeuvers)) part->flags |= kPartNoManeuvers;

  if (!(part->flags & kPartNoManeuvers)) {
    AddManeuvers(place, object, part);
    AddSignposts(place, object, part);
  }
  // A chain with a direction marks the part; a part without one marks its chain as part of the
  // graph.
  if (chain->flags & kChainDirection) part->flags |= kPartDirection;
  if (!(part->flags & kPartDirection)) chain->flags |= kChainGraph;

  if (place.roads) {
    // Appended at the tail of the place's singly linked road list.
    if (place.roads->last) place.roads->last->next = part;
    else place.roads->first = part;
    place.roads->last = part;
    ++place.roads->count;
  }
  RoadNetwork.graph.push_back(part);
  ++RoadNetwork.stats.parts;

  if (!RoadNetwork.startValueSet) {
    static char staten[1024];
    if (GetAttr(object, kStaten, staten, sizeof staten) && staten[0] != 0) {
      // Set once per run by the first part with a non-empty value: 0 when the text holds an '@',
      // else 1.
      RoadNetwork.startValue = std::strchr(staten, '@') ? 0 : 1;
      RoadNetwork.startValueSet = true;
    }
  }
  return part;
}

namespace {

// The cell records of the run, sorted by level, row and column.
struct CellKey {
  int level;
  uint32_t row, column;
  CellRecord* cell;
  // The cell pointer is left out of the comparison, so a key with a null cell can find a record
  // through lower_bound.
  bool operator<(const CellKey& o) const {
    return std::tie(level, row, column) < std::tie(o.level, o.row, o.column);
  }
};

std::vector<CellKey> SortedCells() {
  std::vector<CellKey> cells;
  // Collects every cell record of every level.
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next)
    for (CellNode* n = l->nodes; n; n = n->next)
      for (CellRecord* r = n->records; r; r = r->next) cells.push_back({l->level, r->row, r->column, r});
  std::sort(cells.begin(), cells.end());
  return cells;
}

// One step toward the side of the grid the coordinate lies beyond.
int32_t Step(int32_t v, int32_t size) { return v < 0 ? -1 : v > size ? 1 : 0; }

bool HoldsChain(const CellRecord* cell, const ChainRecord* chain) {
  for (const ChainRecord* c = cell->chains; c; c = c->next)
    if (c == chain) return true;
  return false;
}

}  // namespace

void MoveChainsToCells() {
  std::vector<CellKey> cells;
  bool sorted = false;
  for (ElementGraphPart* part : RoadNetwork.graph) {
    CellRecord* from = part->cell;
    ChainRecord* chain = part->chain;
    if (!from || !chain) continue;
    // A coordinate equal to the size still counts as inside; only beyond it does the chain move,
    // by one cell, diagonally when both steps are set.
    const int32_t dx = Step(part->endX, from->scaleWidthUnits);
    const int32_t dy = Step(part->endY, from->scaleHeightUnits);
    if (dx == 0 && dy == 0) continue;
    // The cells are collected and sorted only when the first chain needs moving, and only once per
    // call.
    if (!sorted) {
      cells = SortedCells();
      sorted = true;
    }
    const long toColumn = static_cast<long>(from->column) + dx, toRow = static_cast<long>(from->row) + dy;
    CellRecord* to = nullptr;
    // A negative row or column has no cell, so the chain stays.
    if (toColumn >= 0 && toRow >= 0) {
      const CellKey key{from->level, static_cast<uint32_t>(toRow), static_cast<uint32_t>(toColumn), nullptr};
      auto it = std::lower_bound(cells.begin(), cells.end(), key);
      // lower_bound gives the first key not below; !(key < *it) confirms that key has the same
      // level, row and column.
      if (it != cells.end() && !(key < *it)) to = it->cell;
    }
    if (!to) {
      std::printf("\nImpossible to move chain from cell to another cell.\n");
      std::printf("CellStart: %ld,%ld   CellEnd: %ld,%ld\n", static_cast<long>(from->column),
                  static_cast<long>(from->row), toColumn, toRow);
      continue;
    }
    if (!from->chains) {
      std::printf("\nMoving chain from cell without chains\n");
      continue;
    }
    if (HoldsChain(to, chain)) {
      // Another road part on the same chain has moved it already.
      std::printf("\nChain not found in cell\n");
      part->cell = to;
      continue;
    }
    // Walks the links by address so the chain can be unlinked wherever it sits, the head included.
    ChainRecord** link = &from->chains;
    while (*link && *link != chain) link = &(*link)->next;
    if (!*link) {
      std::printf("\nMoving chain not existing in this cell\n");
      continue;
    }
    *link = chain->next;
    --from->chainCount;
    chain->next = nullptr;
    // Appended at the tail, keeping the target cell's chain order.
    ChainRecord** tail = &to->chains;
    while (*tail) tail = &(*tail)->next;
    *tail = chain;
    // Checked before the count goes up, so the count never passes 65535.
    if (to->chainCount == 65535) FatalError("\n\nMore than 65535 chains in one cell\n");
    ++to->chainCount;
    part->cell = to;
  }
}
