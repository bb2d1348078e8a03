/*
 * Walks the cartridge's geometry in file order, rebuilding the level, zone, cell and element
 * records into a Walk and adding a line to its problems for each field that breaks the layout.
 * Reader reads little-endian values (three-byte places big-endian) and turns any byte past the end
 * into a zero plus a problem, so the walk always runs to its end and later checks report the
 * damage. The order of the passes matters: the zone tables fix where the cells start, the cells
 * give each chain block's offset, and the chain block sizes must be known before ParseElements
 * checks the chain references of the elements that follow the cells.
 */
#include "map/core/tests/readers/cartridge_walker.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>

namespace walker {

namespace {

// Record sizes and kinds as the format gives them.
constexpr uint32_t kLevel = 46, kZoneHead = 37;
// Checked against the level field at offset 38 of every level record.
constexpr uint32_t kMarker = 0x87654321u;
// The only order kinds may take inside a cell; a cell may leave kinds out but not reorder them.
const uint8_t kKindOrder[] = {10, 9, 6, 2, 1, 5, 0, 16, 15};

// The cell side of each level in minutes (levels W X Y Z A B ... J), and the
// Mercator sphere, as the format gives them.
const double kCellMinutes[14] = {1200, 600, 400, 600, 300, 100, 30, 10, 3.3333333, 1, 0.3333333,
                                 0.051813472, 0.0163934, 0.0051282};
// LatitudeOf is the inverse Mercator projection on this sphere, lat = 2·atan(e^(y/R)) − π/2, so y
// = 0 gives 0 degrees; LongitudeOf is linear in x.
constexpr double kRadius = 6378388, kDegreesPerRadian = 57.295779;

double LatitudeOf(int32_t y) { return (2 * std::atan(std::exp(y / kRadius)) - M_PI / 2) * kDegreesPerRadian; }
double LongitudeOf(int32_t x) { return x * kDegreesPerRadian / kRadius; }

// A zone's cell width and grid as a reader derives them from its box (south,
// west, north, east) at a level: columns and rows counted with a tolerance
// of a thirtieth of a cell, the columns of a doubled zone twice as wide.
void GridOfBox(const int32_t box[4], uint8_t level, int& widthFactor, uint32_t& columns, uint32_t& rows) {
  const double south = LatitudeOf(box[0]), west = LongitudeOf(box[1]);
  const double north = LatitudeOf(box[2]), east = LongitudeOf(box[3]);
  // g is the side of a level-10 cell in degrees (0.3333333 / 60); levels 14 and above take a side
  // of one minute.
  const double g = kCellMinutes[10] / 60, s = level < 14 ? kCellMinutes[level] : 1;
  // Factor 1 while the box reaches into the band from g−60 to 60−g degrees; a box wholly beyond it
  // on either side gets columns twice as wide.
  widthFactor = south <= 60 - g && north >= g - 60 ? 1 : 2;
  const double f = widthFactor;
  // Adding s/30 before truncating counts a span short of whole cells by up to a thirtieth of a
  // cell as whole: at level 9 (s = 1 minute), 0.5 degrees high gives (30 + 0.033) / 1 → 30 rows,
  // and 1 degree wide at factor 2 gives (60 + 4/30) / 2 → 30 columns.
  const double r = (60 * (north - south) + s / 30) / s, c = (60 * (east - west) + s * f * f / 30) / (s * f);
  // A non-positive, huge or NaN quotient yields 0 rows or columns, so the comparison with the
  // stored grid fails rather than the cast overflowing.
  rows = r > 0 && r < 4e9 ? static_cast<uint32_t>(r) : 0;
  columns = c > 0 && c < 4e9 ? static_cast<uint32_t>(c) : 0;
}

class Reader {
 public:
  // Keeps references only: the bytes and the problem list must outlive the reader.
  Reader(const std::string& bytes, std::vector<std::string>& problems) : b_(bytes), problems_(problems) {}
  // Summed in 64 bits so an offset near 2^32 cannot wrap round and pass the check.
  bool Has(uint32_t at, uint32_t n) const { return uint64_t{at} + n <= b_.size(); }
  uint8_t U8(uint32_t at) { return Has(at, 1) ? static_cast<uint8_t>(b_[at]) : Fail(at); }
  // A read past the end reports each missing byte on its own and reads it as 0.
  uint16_t U16(uint32_t at) { return static_cast<uint16_t>(U8(at) | U8(at + 1) << 8); }
  uint32_t U32(uint32_t at) { return U16(at) | uint32_t{U16(at + 2)} << 16; }
  // For a place 0x123456 the callers take x = 0x123 and y = 0x456 from its two 12-bit halves.
  uint32_t U24Big(uint32_t at) { return uint32_t{U8(at)} << 16 | uint32_t{U8(at + 1)} << 8 | U8(at + 2); }
  void Problem(const std::string& p) { problems_.push_back(p); }

 private:
  uint8_t Fail(uint32_t at) {
    Problem("read past the end of the file at " + std::to_string(at));
    return 0;
  }
  const std::string& b_;
  std::vector<std::string>& problems_;
};

// Parses one kind's elements at `at`; returns the offset behind them.
uint32_t ParseElements(Reader& r, uint8_t kind, uint16_t count, uint32_t at, Cell& cell) {
  // Elements of one kind lie back to back; each records its own start offset before its fields are
  // read.
  for (uint16_t i = 0; i < count; ++i) {
    Element e;
    e.kind = kind;
    e.at = at;
    // A reference is 3 bytes, a flag byte then a u16 chain offset; it must fall below the chain
    // block's size less the block's two count bytes.
    auto reference = [&]() {
      Reference ref{r.U8(at), r.U16(at + 1)};
      at += 3;
      if (ref.chain >= cell.chainBlockSize - 2)
        r.Problem("chain reference " + std::to_string(ref.chain) + " outside its cell's chain block");
      return ref;
    };
    switch (kind) {
      case 5: {  // Multi 1D
        size_t n = 1;
        // A leading u16 of 0 marks the long form, a 9-byte head with class code, record pointer
        // and point count; without it the 6-byte head holds one point.
        if (r.U16(at) == 0) {
          e.classCode = r.U16(at + 2);
          e.dbPointer = r.U32(at + 4);
          n = r.U8(at + 8);
          at += 9;
          if (n < 2) r.Problem("a Multi 1D element with a marker holds fewer than two points");
        } else {
          e.classCode = r.U16(at);
          e.dbPointer = r.U32(at + 2);
          at += 6;
        }
        for (size_t k = 0; k < n; ++k, at += 3) {
          uint32_t v = r.U24Big(at);
          // Each point is 3 bytes, split into two 12-bit halves as in the cell places.
          e.points.emplace_back(v >> 12, v & 0xFFF);
        }
        break;
      }
      case 6:
      case 10: {  // Multi 2DC, Multi Base 2DC
        size_t members = 1;
        // The same two head forms as Multi 1D, with a member count in place of a point count.
        if (r.U16(at) == 0) {
          e.classCode = r.U16(at + 2);
          e.dbPointer = r.U32(at + 4);
          members = r.U8(at + 8);
          at += 9;
        } else {
          e.classCode = r.U16(at);
          e.dbPointer = r.U32(at + 2);
          at += 6;
        }
        e.members = members;
        for (size_t m = 0; m < members; ++m) {
          // Each member starts with its counts of outer and inner references, read before the
          // references themselves.
          uint8_t outer = r.U8(at), inner = r.U8(at + 1);
          at += 2;
          // No reference flag carries bit 7: a 0x80 after a count of 1
          // is the border mark of an area without outer references.
          if (outer == 1 && r.U8(at) == 0x80) {
            outer = 0;
            ++at;
          }
          for (uint8_t k = 0; k < outer + inner; ++k) e.references.push_back(reference());
        }
        break;
      }
      case 1: {  // 2DO
        e.classCode = r.U16(at);
        e.dbPointer = r.U32(at + 2);
        // A 7-byte head whose last byte is the reference count.
        uint8_t n = r.U8(at + 6);
        at += 7;
        for (uint8_t k = 0; k < n; ++k) e.references.push_back(reference());
        break;
      }
      case 16: {  // point list
        e.classCode = r.U16(at);
        // The count is read from offset 3, so the byte at offset 2 is passed over; each entry is
        // then 5 bytes, a 3-byte point and a u16 value.
        uint16_t n = r.U16(at + 3);
        at += 5;
        for (uint16_t k = 0; k < n; ++k, at += 5) {
          uint32_t v = r.U24Big(at);
          e.points.emplace_back(v >> 12, v & 0xFFF);
          e.values.push_back(r.U16(at + 3));
        }
        break;
      }
      default:
        // The offset is returned unchanged for the remaining elements of this kind, so the
        // caller's next kind is compared with where this one began.
        r.Problem("elements of kind " + std::to_string(kind) + ", which the multi-element step leaves none of");
        return at;
    }
    cell.elements.push_back(std::move(e));
  }
  return at;
}

}  // namespace

Walk WalkGeometry(const std::string& bytes, uint32_t levelsAt, uint32_t levelCount, uint32_t chainsAt) {
  Walk w;
  Reader r(bytes, w.problems);
  // The first level's cell table must sit right behind the last level record, and each later
  // level's behind the previous level's last zone table.
  uint32_t expectedTable = levelsAt + kLevel * levelCount;
  for (uint32_t i = 0; i < levelCount; ++i) {
    Level l;
    l.at = levelsAt + kLevel * i;
    l.constant = r.U32(l.at);
    // The stored byte is the level less 4, so a stored 6 gives level 10.
    l.number = static_cast<uint8_t>(r.U8(l.at + 4) + 4);
    for (int k = 0; k < 4; ++k) l.extent[k] = static_cast<int32_t>(r.U32(l.at + 5 + 4 * k));
    // The levels form a doubly linked list in file order: the first's previous link and the last's
    // next link are 0.
    if (r.U32(l.at + 21) != (i == 0 ? 0 : l.at - kLevel)) r.Problem("level " + std::to_string(i) + ": previous");
    if (r.U32(l.at + 25) != (i + 1 == levelCount ? 0 : l.at + kLevel)) r.Problem("level: next");
    l.zoneCount = r.U8(l.at + 29);
    l.cellTable = r.U32(l.at + 30);
    if (r.U32(l.at + 34) != 0 || r.U32(l.at + 38) != kMarker) r.Problem("level: constant fields");
    l.bounding = r.U32(l.at + 42);
    if (l.cellTable != expectedTable) r.Problem("level: cell table not behind the previous one");
    // The zone headers of the level, one after the other.
    uint32_t at = l.cellTable;
    // Zone headers are followed by their next links until a 0; the stop at 100000 zones ends a
    // link that loops back.
    for (size_t z = 0; at != 0; ++z) {
      Zone zone;
      zone.at = at;
      zone.firstByte = r.U8(at);
      for (int k = 0; k < 4; ++k) zone.box[k] = static_cast<int32_t>(r.U32(at + 1 + 4 * k));
      zone.count = r.U32(at + 17);
      zone.columns = r.U32(at + 21);
      zone.rows = r.U32(at + 25);
      // The first zone stores 0 here, every later zone its own offset.
      if (r.U32(at + 29) != (z == 0 ? 0 : at)) r.Problem("zone: own offset");
      if (uint64_t{zone.columns} * zone.rows != zone.count) r.Problem("zone: columns x rows != cells");
      uint32_t columns = 0, rows = 0;
      GridOfBox(zone.box, l.number, zone.widthFactor, columns, rows);
      if (columns != zone.columns || rows != zone.rows)
        r.Problem("zone: " + std::to_string(zone.columns) + " x " + std::to_string(zone.rows) +
                  " cells stored where its box gives " + std::to_string(columns) + " x " + std::to_string(rows) +
                  " (cells " + std::to_string(zone.widthFactor) + " high wide)");
      const uint32_t next = r.U32(at + 33);
      // A zone's table is the 37-byte header plus one u32 cell offset per cell, so a zone of 12
      // cells ends 85 bytes after its start.
      const uint32_t end = at + kZoneHead + 4 * zone.count;
      if (next != 0 && next != end) r.Problem("zone: next header");
      for (uint32_t c = 0; c < zone.count; ++c) {
        Cell cell;
        cell.at = r.U32(at + kZoneHead + 4 * c);
        zone.cells.push_back(cell);
      }
      l.zones.push_back(std::move(zone));
      expectedTable = end;
      at = next;
      if (l.zones.size() > 100000) break;
    }
    // The stored zone count is one byte, so it must equal the real count capped at 255.
    if (std::min<size_t>(l.zones.size(), 255) != l.zoneCount) r.Problem("level: zone count");
    w.levels.push_back(std::move(l));
  }
  w.zonesEnd = expectedTable;

  // Cells follow the zones directly, one after the other in zone order.
  uint32_t cellAt = w.zonesEnd;
  // Pointers into the zones' cell vectors stay valid because no level, zone or cell is added after
  // this pass.
  std::vector<Cell*> cells;
  for (Level& l : w.levels)
    for (Zone& z : l.zones) {
      // Every cell's place lies inside its zone's grid of NumOfCols by
      // NumOfRows, and each place is taken once.
      std::set<std::pair<uint32_t, uint32_t>> places;
      for (Cell& c : z.cells) {
        if (c.at != cellAt) r.Problem("cell not where the previous one ends: " + std::to_string(c.at));
        const uint8_t head = r.U8(c.at);
        // Bit 7 of the head byte is a flag; the low seven bits count the kind entries that follow
        // the 6-byte cell head.
        c.flagged = head & 0x80;
        const uint8_t kinds = head & 0x7F;
        c.gridWidth = r.U8(c.at + 1);
        c.gridHeight = r.U8(c.at + 2);
        const uint32_t pos = r.U24Big(c.at + 3);
        c.x = pos >> 12;
        c.y = pos & 0xFFF;
        if (c.x >= z.columns || c.y >= z.rows)
          r.Problem("cell place " + std::to_string(c.x) + "," + std::to_string(c.y) + " outside its zone's " +
                    std::to_string(z.columns) + " x " + std::to_string(z.rows));
        // A place already in the set gives a failed insert, so a duplicate is reported once for
        // each repeat.
        if (!places.insert({c.x, c.y}).second)
          r.Problem("cell place " + std::to_string(c.x) + "," + std::to_string(c.y) + " taken twice in its zone");
        uint32_t p = c.at + 6;
        // Each kind entry is 7 bytes, a kind byte, a u16 count and a u32 offset, so a cell with
        // two kinds is 6 + 14 + 4 = 24 bytes long.
        for (uint8_t k = 0; k < kinds; ++k, p += 7) {
          const uint8_t kind = r.U8(p);
          c.kinds[kind] = {r.U16(p + 1), r.U32(p + 3)};
          c.kindOrder.push_back(kind);
        }
        std::vector<uint8_t> order;
        for (uint8_t k : kKindOrder)
          if (c.kinds.count(k)) order.push_back(k);
        // A repeated kind stays twice in kindOrder but once in the map, so it fails this
        // comparison, as does a kind outside kKindOrder.
        if (order != c.kindOrder) r.Problem("cell kinds out of order");
        c.chainsAt = r.U32(p);
        cellAt = p + 4;
        cells.push_back(&c);
      }
    }
  w.cellsEnd = cellAt;

  // Chain blocks: each cell's u16 count; a block runs to the next cell's.
  const uint32_t chainBytes = r.U32(chainsAt);
  const uint32_t chainsEnd = chainsAt + 4 + chainBytes;
  for (size_t i = 0; i < cells.size(); ++i) {
    Cell& c = *cells[i];
    const uint32_t next = i + 1 < cells.size() ? cells[i + 1]->chainsAt : chainsEnd;
    // A block must hold at least its 2-byte count; a block out of place keeps a size of 0.
    if (c.chainsAt < chainsAt + 4 || next < c.chainsAt + 2 || next > chainsEnd)
      r.Problem("cell chain block outside the chains section");
    else
      c.chainBlockSize = next - c.chainsAt;
    c.chainCount = r.U16(c.chainsAt);
    if (c.chainCount == 0 && c.chainBlockSize != 2) r.Problem("bytes in a chain block without chains");
  }
  if (!cells.empty() && cells.front()->chainsAt != chainsAt + 4) r.Problem("first chain block not at 4");

  // Elements follow the cells directly, kind after kind, cell after cell.
  uint32_t elementAt = w.cellsEnd;
  for (Cell* c : cells) {
    for (uint8_t kind : c->kindOrder) {
      if (kind == 15) continue;  // road parts: no elements written
      auto [count, at] = c->kinds[kind];
      // Each kind's elements must start exactly where the previous kind's, or the previous cell's,
      // ended.
      if (at != elementAt) r.Problem("elements of kind " + std::to_string(kind) + " not where the previous end");
      elementAt = ParseElements(r, kind, count, at, *c);
    }
  }
  w.elementsEnd = elementAt;
  return w;
}

}  // namespace walker
