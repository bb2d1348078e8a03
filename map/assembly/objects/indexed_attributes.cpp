/*
 * Keeps the indexed-attribute table in one lazily made state, and keeps the bit-pointer files in a
 * separate static vector. IndexedRows exposes only the rows in use, and the class test, the order
 * check and the bit-pointer lines each filter those rows by level and class. The first
 * WriteBitPointerLines call opens one file per row in use. ResetIndexedAttributes closes and
 * clears those files before dropping the state.
 */
#include "map/assembly/objects/indexed_attributes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "map/assembly/objects/attribute_values.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/dictionary_checks.h"
#include "map/core/fatal.h"
#include "platform/files.h"

namespace {

// The rows Map carries: level, bit width, class, attribute, second attribute.
const IndexedAttributeRow kCarriedRows[] = {
    {9, 5, 448, 80, 0}, {9, 5, 198, 650, 139}, {9, 15, 132, 650, 80}, {9, 15, 132, 657, 0}, {9, 15, 132, 656, 0},
};

struct LocateState {
  // Starts with the five carried rows and a count of 0, so IndexedRows is empty until a count is
  // set.
  IndexedAttributeTable table{std::vector<IndexedAttributeRow>(std::begin(kCarriedRows), std::end(kCarriedRows)), 0};
  LocateFilesMade made;
};
LocateState* g_locate = nullptr;

// After ResetIndexedAttributes, the next call builds a fresh state with the carried rows and an
// empty LocateFilesMade.
LocateState& State() {
  if (!g_locate) g_locate = new LocateState;
  return *g_locate;
}

bool RowApplies(const IndexedAttributeRow& row, uint16_t classCode, int level) {
  return row.level == level && row.classCode == classCode;
}

// The value of a captured attribute as text: text attributes as they are,
// numbers in decimal; lists are not address texts.
bool AddressValue(const ChartObject* object, uint16_t code, std::string& text) {
  // A missing attribute gives false, so CaptureAddressTexts skips it without using a slot.
  if (!FindAttr(object, code)) return false;
  switch (AttrDictEntry(code).type) {
    case aSTRING:
    case aCMPLX:
      text = attrval::GetText(object, code);
      return true;
    case aBYTE:
    case aLONG:
    case aWORD10:
    case aFLOAT: {
      double v = 0;
      if (!attrval::GetNumber(object, code, v)) return false;
      char number[32];
      // Up to ten significant digits: 12.5 gives "12.5" and 3.0 gives "3".
      std::snprintf(number, sizeof number, "%.10g", v);
      text = number;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

IndexedAttributeTable& IndexedAttributes() { return State().table; }

LocateFilesMade& LocateFilesMadeByRun() { return State().made; }

std::span<const IndexedAttributeRow> IndexedRows() {
  const IndexedAttributeTable& t = State().table;
  // The min keeps a count above the row total inside the vector: a count of 7 with five rows gives
  // all five.
  return std::span<const IndexedAttributeRow>(t.rows.data(), std::min(t.count, t.rows.size()));
}

void ResetIndexedAttributes() {
  // The files are closed before the vector is cleared, so no open FILE* is dropped; a failed close
  // ends the run.
  CloseBitPointerFiles();
  BitPointerFiles().clear();
  delete g_locate;
  g_locate = nullptr;
}

bool IsIndexedClass(uint16_t classCode, int level) {
  for (const IndexedAttributeRow& row : IndexedRows())
    if (RowApplies(row, classCode, level)) return true;
  return false;
}

void CheckIndexedClass(uint16_t classCode, int level) {
  // Only the rows of this level and class go to the check; with no rows in use it gets an empty
  // list.
  std::vector<BitPointerRow> rows;
  for (const IndexedAttributeRow& row : IndexedRows())
    if (RowApplies(row, classCode, level)) rows.push_back({row.classCode, row.attribute, row.second});
  CheckIndexedAttributes(rows);
}

void CaptureAddressTexts(const ChartObject* object, ElementRecord& record) {
  size_t slot = 0;
  // The slot advances only when a value is stored, so the texts fill slots from 0 without gaps in
  // kAddressAttributes order. Of the thirteen codes, at most ten are kept, and the AddressTexts is
  // made only with the first text.
  for (uint16_t code : kAddressAttributes) {
    if (slot == kAddressTextSlots) break;
    std::string text;
    if (!AddressValue(object, code, text)) continue;
    if (!record.address) record.address = std::make_unique<AddressTexts>();
    record.address->texts[slot] = text;
    record.address->codes[slot] = code;
    ++slot;
  }
}

void WriteBitPointerLines(uint16_t classCode, int level, uint32_t dbIndex, const EncodedPositions& positions) {
  const std::span<const IndexedAttributeRow> rows = IndexedRows();
  std::vector<BitPointerFile>& files = BitPointerFiles();
  // The files are opened only while the vector is empty; with no rows in use nothing opens, so a
  // later call tries again.
  if (files.empty()) {
    for (size_t i = 0; i < rows.size(); ++i) {
      BitPointerFile f;
      f.number = static_cast<int>(i);
      f.attribute = rows[i].attribute;
      const std::string name = BitPointerFileName(f.number);
      f.file = plat::Fopen(name, "w");
      if (!f.file) {
        std::fprintf(stderr, "\nCan't fopen %s for %s\n", name.c_str(), "writing");
        FatalExit();
      }
      files.push_back(f);
    }
  }
  // Row i writes into file i; the second bound guards rows added after the files were opened.
  for (size_t i = 0; i < rows.size() && i < files.size(); ++i) {
    if (!RowApplies(rows[i], classCode, level)) continue;
    if (!files[i].file) {
      std::printf("\nERROR: %s is not open for the object conversion\n", BitPointerFileName(files[i].number).c_str());
      FatalExit();
    }
    // Only the first position with the row's attribute is written.
    for (const auto& [code, position] : positions) {
      if (code != rows[i].attribute) continue;
      // For example, DB index 42 and position 17 give "00000042,17".
      std::fprintf(files[i].file, "%08ld,%ld\n", static_cast<long>(dbIndex), static_cast<long>(position));
      break;
    }
  }
}

// --- Bit-pointer files -----------------------------------------------------

std::vector<BitPointerFile>& BitPointerFiles() {
  static std::vector<BitPointerFile> files;
  return files;
}

std::string BitPointerFileName(int number) { return "BitPtrFile_" + std::to_string(number) + ".txt"; }

void CloseBitPointerFiles() {
  for (BitPointerFile& f : BitPointerFiles()) {
    if (!f.file) continue;
    const int result = std::fclose(f.file);
    f.file = nullptr;
    if (result != 0) {
      std::printf("ERROR: can not close %s\n", BitPointerFileName(f.number).c_str());
      FatalExit();
    }
  }
}
