/*
 * Within each cell record, this code combines elements that share a class, database pointer and
 * anticlutter value, and later writes the combined elements. For points and for both area lists,
 * OrderedTable fills each element's database pointer and sorts the entries within each class.
 * Groups then splits the table into runs, and each run becomes one multi element while the source
 * list is emptied. Lines are handled differently: each run's chains are folded into its first
 * line, and the other lines are marked skip. Each build step moves counts and bytes from the
 * source kind's totals to the multi kind's totals. The writers read the multi lists and check the
 * bytes they append against those totals.
 */
#include "map/assembly/sections/multi_elements.h"

#include <cstdio>
#include <unordered_set>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/sections/cell_sections.h"
#include "map/assembly/cells/chain_import.h"
#include "map/core/fatal.h"
#include "map/assembly/sections/locate_index.h"
#include "map/assembly/objects/object_conversion.h"

namespace {

// Elements of one group at most, and chain references of one merged line.
constexpr size_t kMaxGroup = 255;
// MergeElements2DO starts a new group before a line's chains would push the group's running chain
// sum past this limit.
constexpr uint32_t kMaxMergedChains = 255;

// Classes whose elements keep their order within the list.
bool Excluded1D(uint16_t c) { return c == 198 || c == 384; }
bool Excluded2DO(uint16_t c) { return c == 132; }
// OrderEntries skips an excluded class's entry as the first of a pair, and a pair needs one class,
// so entries of an excluded class never move; ExcludedNone lets every class be ordered.
bool ExcludedNone(uint16_t) { return false; }
bool ExcludedBase2DC(uint16_t c) { return c == 44; }

// The file offset of an element's record plus one, when the element made or
// shares a record; 0 otherwise.
uint32_t DatabasePointer(uint8_t newRecord, uint32_t dbIndex) {
  // An element without a record of its own gets 0 whatever its dbIndex, and its index is not
  // checked.
  if (!newRecord) return 0;
  const std::vector<WrkDBEntry>& list = WrkDBList();
  if (dbIndex >= list.size()) FatalError("\n\nElement refers to a database record that does not exist\n");
  return list[dbIndex].pointer;
}

uint8_t RecordAnticlutter(uint32_t dbIndex) {
  const std::vector<WrkDBEntry>& list = WrkDBList();
  // Unlike DatabasePointer, an out-of-range index or an entry without a record gives 0 here rather
  // than ending the run.
  return dbIndex < list.size() && list[dbIndex].record ? list[dbIndex].record->anticlutter : 0;
}

// One row of the grouping table: the three values SameGroup compares, plus the element's position
// in its list.
struct Entry {
  uint16_t cls = 0;
  uint32_t pointer = 0;
  uint8_t anticlutter = 0;
  size_t element = 0;  // index in the element list
};

// Within each class that is not excluded, the entries trade places so that
// their database pointers ascend: entry i and a later entry j of i's class
// are exchanged whenever i's pointer is the greater. Entries of different
// classes never trade places. Returns whether any exchange was made.
bool OrderEntries(std::vector<Entry>& table, bool (*excluded)(uint16_t)) {
  bool exchanged = false;
  // This is an exchange sort. After the inner loop, position i holds the smallest pointer of i's
  // class from i onward. With one class holding pointers 30, 10, 20: at i=0, 30 and 10 swap,
  // giving 10, 30, 20; at i=1, 30 and 20 swap, giving 10, 20, 30. Entries of other classes keep
  // their positions.
  for (size_t i = 0; i + 1 < table.size(); ++i) {
    if (excluded(table[i].cls)) continue;
    for (size_t j = i + 1; j < table.size(); ++j) {
      if (table[j].cls == table[i].cls && table[i].pointer > table[j].pointer) {
        std::swap(table[i], table[j]);
        exchanged = true;
      }
    }
  }
  return exchanged;
}

// Each entry is compared with the group's first entry. Because only neighbours join, two equal
// entries with another class's entry between them land in separate groups.
bool SameGroup(const Entry& first, const Entry& e) {
  return e.cls == first.cls && e.pointer == first.pointer && e.anticlutter == first.anticlutter;
}

// Runs of consecutive equal entries, each at most `limit` entries.
std::vector<std::vector<size_t>> Groups(const std::vector<Entry>& table, size_t limit) {
  std::vector<std::vector<size_t>> groups;
  for (size_t i = 0; i < table.size(); ++i) {
    // A full group starts a new one. With a limit of 255, 300 equal entries split into groups of
    // 255 and 45.
    if (groups.empty() || !SameGroup(table[groups.back().front()], table[i]) || groups.back().size() >= limit)
      groups.emplace_back();
    groups.back().push_back(i);
  }
  return groups;
}

// Fills the database pointers of a list, then its grouping table in list
// order, ordered; the list follows the table's order.
template <typename List>
std::vector<Entry> OrderedTable(List& list, bool (*excluded)(uint16_t)) {
  std::vector<Entry> table;
  table.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    auto& e = list[i];
    // The pointer is stored on the element too, since the build steps copy it from each group's
    // first element.
    e.dbPointer = DatabasePointer(e.newRecord, e.dbIndex);
    table.push_back(Entry{e.classCode, e.dbPointer, RecordAnticlutter(e.dbIndex), i});
  }
  // When nothing moved, element indices already equal positions. Otherwise the list is rebuilt in
  // table order and each index is reset, so that afterwards table[i].element is i in both cases.
  if (OrderEntries(table, excluded)) {
    List relinked;
    for (Entry& t : table) {
      relinked.push_back(std::move(list[t.element]));
      t.element = relinked.size() - 1;
    }
    list.swap(relinked);
  }
  return table;
}

// Removes a group's elements or bytes from a kind's totals. Going below zero means the totals no
// longer match the elements, and the run ends. The count is kept as 16 bits.
void Shrink(KindTotals& t, uint32_t count, uint32_t bytes) {
  if (t.count < count || t.size < bytes) FatalError("\n\nElement counts of a cell out of step\n");
  t.count = static_cast<uint16_t>(t.count - count);
  t.size -= bytes;
}

void BuildMultiAreas(CellRecord& cell, OnDemandDeque<AreaElement>& list, ElementKind source, ElementKind multi,
                     OnDemandDeque<MultiAreaElement>& out, bool (*excluded)(uint16_t)) {
  std::vector<Entry> table = OrderedTable(list, excluded);
  for (const std::vector<size_t>& group : Groups(table, kMaxGroup)) {
    MultiAreaElement m;
    const AreaElement& first = list[table[group.front()].element];
    m.classCode = first.classCode;
    m.dbPointer = first.dbPointer;
    m.dbIndex = first.dbIndex;
    for (size_t k = 0; k < group.size(); ++k) {
      AreaElement& a = list[table[group[k]].element];
      const uint32_t refs = static_cast<uint32_t>(a.outerCount - a.outerBorderCount) + (a.innerCount - a.innerBorderCount);
      const uint32_t border = a.IsBorderArea() ? 1 : 0;
      Shrink(cell.Kind(source), 0, 3 * refs + 8 + border);
      // Each reference costs 3 bytes, plus the header written by WriteMultiAreas. A lone member
      // has a 6-byte head and 2 count bytes, 8 in all. The first of several has a zero word,
      // class, pointer and member count plus 2 count bytes, 11 in all. Each further member adds
      // only its 2 count bytes. For example, two members with 4 and 1 references and no border add
      // 12+11 + 3+2 = 28 bytes to the multi kind and remove 31 bytes from the source kind.
      const uint32_t head = group.size() == 1 ? 8 : (k == 0 ? 11 : 2);
      cell.Kind(multi).size += 3 * refs + head + border;
      m.members.push_back(MultiAreaMember{a.outerCount, a.innerCount, a.outerBorderCount, a.innerBorderCount,
                                          a.outerDirections, a.innerDirections, a.outerChains, a.innerChains});
      a.skip = 1;
    }
    // Bytes leave the source kind member by member above; the element count leaves once per group
    // here.
    Shrink(cell.Kind(source), static_cast<uint32_t>(group.size()), 0);
    // The run stops here rather than let the multi count pass 65535.
    if (cell.Kind(multi).count == 65535) FatalError("\n\nMore than 65535 multi area elements in one cell\n");
    ++cell.Kind(multi).count;
    out.push_back(std::move(m));
  }
  // Every area now belongs to some group, so the list can be emptied; its counts and bytes have
  // already moved to the multi kind.
  list.clear();
}

// The chains of the cell's chain list, written or not: a border chain that
// an area suppressed is the cell's, though it takes no bytes.
std::unordered_set<const ChainRecord*> ChainListOf(const CellRecord& cell) {
  std::unordered_set<const ChainRecord*> chains;
  for (const ChainRecord* c = cell.chains; c; c = c->next) chains.insert(c);
  return chains;
}

// The references of one multi area member, as the writers append them.
void WriteAreaReferences(int level, const CellNode& node, const CellRecord& cell,
                         const std::unordered_set<const ChainRecord*>& cellChains, std::vector<uint8_t>& directions,
                         const std::vector<ChainRecord*>& chains, bool outer, const char* writer) {
  for (size_t i = 0; i < chains.size(); ++i) {
    const ChainRecord* chain = chains[i];
    const uint8_t direction = directions[i];
    // The chain's flags are ORed into the stored direction in place, whether or not the reference
    // is written.
    const uint8_t merged = static_cast<uint8_t>(direction | chain->flags);
    directions[i] = merged;
    const bool connected = cellChains.count(chain) != 0;
    // A chain outside the cell's list is reported but still written, with the not-connected flag
    // passed on.
    if (!connected) ReportChainNotConnected(cell);
    // A zero-length chain or one marked by a line gets no flag byte and no reference.
    if (chain->length == 0 || chain->lineMark) continue;
    uint8_t flags;
    // For a border chain the merged byte is written as it stands; for other chains
    // MergedReferenceFlags derives the byte.
    if (chain->border) {
      flags = merged;
      if (outer && !(merged & 32))
        std::printf("\nWARNING: %s: Writing chain on border not marked as FAKE.Check it!!!\n", writer);
      if (!outer) std::printf("\nWARNING: %s: Hole on border is impossible.Check it!!!\n", writer);
    } else {
      flags = MergedReferenceFlags(direction, chain->flags);
    }
    WriteByteToCartridge(flags);
    WriteChainReference(level, node, cell, chain, !connected);
  }
}

void WriteMultiAreas(int level, const CellNode& node, CellRecord& cell, OnDemandDeque<MultiAreaElement>& list,
                     ElementKind kind, const char* writer, const char* error) {
  // The start offset lets CheckElementBytes compare the bytes appended with the kind's total.
  const uint32_t start = Cartridge.runningOffset;
  // The cell's chains, looked up by every reference; none when no element
  // refers to any.
  std::unordered_set<const ChainRecord*> cellChains;
  // The set is built only when the list has elements to look chains up for.
  if (!list.empty()) cellChains = ChainListOf(cell);
  for (MultiAreaElement& m : list) {
    // The lone-member layout is class and pointer. With several members, a zero word comes first,
    // then class, pointer and a count byte, matching the head sizes counted in BuildMultiAreas.
    if (m.members.size() == 1) {
      WriteWordToCartridge(m.classCode);
      WriteLongToCartridge(m.dbPointer);
    } else {
      WriteWordToCartridge(0);
      WriteWordToCartridge(m.classCode);
      WriteLongToCartridge(m.dbPointer);
      WriteByteToCartridge(static_cast<uint8_t>(m.members.size()));
    }
    for (MultiAreaMember& a : m.members) {
      const uint8_t outer = static_cast<uint8_t>(a.outerCount - a.outerBorderCount);
      // An outer count of 0 is written as 1. When every outer chain is a border chain, a single
      // 0x80 byte follows the outer references.
      WriteByteToCartridge(outer == 0 ? 1 : outer);
      WriteByteToCartridge(static_cast<uint8_t>(a.innerCount - a.innerBorderCount));
      WriteAreaReferences(level, node, cell, cellChains, a.outerDirections, a.outerChains, true, writer);
      if (a.outerCount == a.outerBorderCount) WriteByteToCartridge(0x80);
      WriteAreaReferences(level, node, cell, cellChains, a.innerDirections, a.innerChains, false, writer);
    }
  }
  CheckElementBytes(start, cell.Kind(kind).size, error);
}

}  // namespace

// Classes 198 and 384 keep their list order here.
void BuildMultiElements1D(int level, CellRecord& cell) {
  if (cell.points.empty()) return;
  std::vector<Entry> table = OrderedTable(cell.points, Excluded1D);
  for (const std::vector<size_t>& group : Groups(table, kMaxGroup)) {
    Multi1DElement m;
    const PointElement& first = cell.points[table[group.front()].element];
    m.classCode = first.classCode;
    m.dbPointer = first.dbPointer;
    m.dbIndex = first.dbIndex;
    for (size_t i : group) {
      PointElement& p = cell.points[table[i].element];
      m.points.emplace_back(p.x, p.y);
      p.skip = 1;
    }
    const uint32_t n = static_cast<uint32_t>(group.size());
    // Each point gives up 8 bytes of the 1D kind.
    Shrink(cell.Kind(kElem1D), n, 8 * n);
    // Three bytes of position per point (a packed position of 12 + 12 bits).
    cell.Kind(kElemMulti1D).size += n == 1 ? 3 * n + 6 : 3 * n + 9;
    if (cell.Kind(kElemMulti1D).count == 65535) FatalError("\n\nMore than 65535 multi point elements in one cell\n");
    ++cell.Kind(kElemMulti1D).count;
    cell.multi1D.push_back(std::move(m));
  }
  cell.points.clear();
  // The run ends when the list holds more elements than the multi count records.
  if (cell.multi1D.size() > cell.Kind(kElemMulti1D).count) {
    std::printf("\nERROR: too many ElemIDs");
    FatalExit();
  }
  WriteIndexRecord(level, cell, kElemMulti1D);
  BuildLocateIndex(level, cell, kElemMulti1D);
}

void MergeElements2DO(int level, CellRecord& cell) {
  if (cell.lines.empty()) return;
  std::vector<Entry> table = OrderedTable(cell.lines, Excluded2DO);
  // Groups of equal lines whose chains add up to at most 255.
  std::vector<std::vector<size_t>> groups;
  uint32_t chains = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    const uint32_t n = cell.lines[table[i].element].ChainCount();
    // Chain counts 200, 50 and 10 on equal lines give the groups {200, 50} and {10}, since 260
    // would pass 255. A single line with more than 255 chains forms a group of its own.
    if (groups.empty() || !SameGroup(table[groups.back().front()], table[i]) || chains + n > kMaxMergedChains) {
      groups.emplace_back();
      chains = 0;
    }
    groups.back().push_back(i);
    chains += n;
  }
  for (const std::vector<size_t>& group : groups) {
    uint32_t sum = 0;
    for (size_t i : group) sum += cell.lines[table[i].element].ChainCount();
    // A group with at most one chain in all is left unmerged.
    if (sum <= 1) continue;
    LineElement& first = cell.lines[table[group.front()].element];
    // The members' directions and chains are appended in group order, and each member is emptied
    // and skipped.
    for (size_t k = 1; k < group.size(); ++k) {
      LineElement& member = cell.lines[table[group[k]].element];
      first.directions.insert(first.directions.end(), member.directions.begin(), member.directions.end());
      first.chains.insert(first.chains.end(), member.chains.begin(), member.chains.end());
      member.directions.clear();
      member.chains.clear();
      member.skip = 1;
      // The member's references stay in the merged element: only its head goes.
      Shrink(cell.Kind(kElem2DO), 1, 7);
    }
  }
  WriteIndexRecord(level, cell, kElem2DO);
}

void BuildMultiElements2DC(int level, CellRecord& cell) {
  if (cell.firstAreas.elements.empty()) return;
  // Every class of the first area list may be ordered.
  BuildMultiAreas(cell, cell.firstAreas.elements, kElem2DC, kElemMulti2DC, cell.multi2DC, ExcludedNone);
  WriteIndexRecord(level, cell, kElemMulti2DC);
}

void BuildMultiBaseElements2DC(int level, CellRecord& cell) {
  if (cell.secondAreas.elements.empty()) return;
  // The second list keeps class 44 in its list order.
  BuildMultiAreas(cell, cell.secondAreas.elements, kElemBase2DC, kElemMultiBase2DC, cell.multiBase2DC,
                  ExcludedBase2DC);
  WriteIndexRecord(level, cell, kElemMultiBase2DC);
}

uint32_t PrepareMultiElements() {
  std::printf("Preparing multi elements ...\n");
  // The sum is kept in 64 bits so that the 4 GB check below can see a total that 32 bits would
  // wrap.
  uint64_t cellsSize = 0;
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next) {
    for (CellNode* n = l->nodes; n; n = n->next) {
      for (CellRecord* r = n->records; r; r = r->next) {
        BuildMultiElements1D(l->level, *r);
        MergeElements2DO(l->level, *r);
        BuildMultiElements2DC(l->level, *r);
        BuildMultiBaseElements2DC(l->level, *r);
        WriteIndexRecord(l->level, *r, kElemMultiComplex);
        cellsSize += CellRecordBytes(*r);
      }
    }
  }
  if (cellsSize > 0xFFFFFFFFu) FatalError("\n\nThe cells section would pass 4 GB\n");
  return static_cast<uint32_t>(cellsSize);
}

void SuppressBorderChains() {
  auto suppress = [](ChainRecord* chain) {
    // Only a nonzero length is saved, so a chain that several areas suppress keeps its first saved
    // length.
    if (chain->length != 0) {
      chain->lengthCopy = chain->length;
      chain->length = 0;
    }
  };
  for (LevelRecord* l = Cartridge.levelList; l; l = l->next) {
    for (CellNode* n = l->nodes; n; n = n->next) {
      for (CellRecord* r = n->records; r; r = r->next) {
        for (const AreaList* list : {&r->firstAreas, &r->secondAreas}) {
          for (const AreaElement& a : list->elements) {
            for (size_t i = 0; i < a.outerChains.size(); ++i)
              if (a.outerChains[i]->border && !(a.outerDirections[i] & 32)) suppress(a.outerChains[i]);
            for (ChainRecord* c : a.innerChains)
              if (c->border) suppress(c);
          }
        }
        // Within one record, areas are handled before lines, so a line gets back a length that
        // this record's areas set to 0.
        for (const LineElement& line : r->lines) {
          for (ChainRecord* c : line.chains) {
            if (c->border && c->length == 0) {
              c->length = c->lengthCopy;
              c->lineMark = 1;
            }
          }
        }
      }
    }
  }
}

void WriteMultiElements1D(int level, const CellNode& node, CellRecord& cell) {
  (void)level;
  (void)node;
  const uint32_t start = Cartridge.runningOffset;
  for (const Multi1DElement& m : cell.multi1D) {
    // The same two layouts as WriteMultiAreas, with 3 bytes of packed position per point, matching
    // the sizes counted in BuildMultiElements1D.
    const bool many = m.points.size() >= 2;
    if (many) WriteWordToCartridge(0);
    WriteWordToCartridge(m.classCode);
    WriteLongToCartridge(m.dbPointer);
    if (many) WriteByteToCartridge(static_cast<uint8_t>(m.points.size()));
    for (auto [x, y] : m.points) WritePackedPosition(x, y, "point");
  }
  CheckElementBytes(start, cell.Kind(kElemMulti1D).size, "ERROR: Multi 1D %ld %ld\n");
}

void WriteMultiElements2DC(int level, const CellNode& node, CellRecord& cell) {
  WriteMultiAreas(level, node, cell, cell.multi2DC, kElemMulti2DC, "WriteMultiElements2DC",
                  "ERROR: Multi 2DC: %ld %ld\n");
}

void WriteMultiBaseElements2DC(int level, const CellNode& node, CellRecord& cell) {
  WriteMultiAreas(level, node, cell, cell.multiBase2DC, kElemMultiBase2DC, "WriteMultiBaseElements2DC",
                  "ERROR: Multi Base 2DC: %ld %ld\n");
}
