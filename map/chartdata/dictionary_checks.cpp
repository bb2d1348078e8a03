/*
 * Checks and reorders the loaded data dictionary tables. Object text records are searched from the
 * end, so that among duplicate class codes the record loaded last is the one compared. That search
 * serves both the twin-class comparison and the bit-pointer ordering check. The ROM part and the
 * LOCAL part are each sorted with one stable index sort whose order is applied to a record table
 * and its text table alike, so the two stay aligned and the ROM-then-LOCAL split is kept. Every
 * failed check ends the run through FatalError.
 */
#include "dictionary_checks.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "data_dictionary.h"
#include "dictionary_files.h"
#include "display_dictionary.h"
#include "kr52_dictionaries.h"
#include "map/core/fatal.h"

namespace {

// The object text record of a class among [first, end), searched from the
// last to the first; nullptr when absent.
const ObjectText* FindObjectText(uint16_t classCode, size_t first, size_t end) {
  const std::vector<ObjectText>& texts = DataDictionary().objectTexts;
  // Clamping end lets callers pass SIZE_MAX for the whole table; with first 2 and end 5 the loop
  // looks at indices 4, 3 and 2.
  end = std::min(end, texts.size());
  for (size_t i = end; i > first; --i)
    if (texts[i - 1].classCode == classCode) return &texts[i - 1];
  return nullptr;
}

void CheckPair(uint16_t a, uint16_t b, const char* message) {
  // Both searches cover ROM and LOCAL, so a LOCAL record for a class shadows its ROM record; when
  // either class is missing nothing is compared.
  const ObjectText* x = FindObjectText(a, 0, SIZE_MAX);
  const ObjectText* y = FindObjectText(b, 0, SIZE_MAX);
  // Vector comparison: the same attribute codes in the same order, so a reordered list also fails.
  if (x && y && x->attributes != y->attributes) FatalError(message);
}

// Sorts [first, first + count) of two parallel tables by the code of the
// first, keeping the records of equal codes in file order.
template <class Record, class Text, class Code>
void SortPart(std::vector<Record>& records, std::vector<Text>& texts, size_t first, size_t count, Code code) {
  // A range reaching past either table is left unsorted rather than reported.
  if (count < 2 || first + count > records.size() || first + count > texts.size()) return;
  // The indices are sorted once so that the same permutation can be applied to both parallel
  // tables.
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), first);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t i, size_t j) { return code(records[i]) < code(records[j]); });
  std::vector<Record> r;
  std::vector<Text> t;
  r.reserve(count);
  t.reserve(count);
  for (size_t i : order) {
    r.push_back(std::move(records[i]));
    t.push_back(std::move(texts[i]));
  }
  // Only [first, first + count) is overwritten; records outside it keep their places.
  std::move(r.begin(), r.end(), records.begin() + static_cast<long>(first));
  std::move(t.begin(), t.end(), texts.begin() + static_cast<long>(first));
}

}  // namespace

void CheckTwinObjectDefinitions() {
  CheckPair(297, 422, "Objects TIDSTR and TIBSTR must have the same definition.\n");
  CheckPair(242, 421, "Objects TIDHGH and TIBHGH must have the same definition.\n");
}

void PrintDictionaryCounts() {
  const DataDictionaryTables& d = DataDictionary();
  std::printf("  DATA OBJ  ROM: %8d, LOCAL: %8d\n", d.romObjects, d.localObjects);
  std::printf("  DATA ATTR ROM: %8d, LOCAL: %8d\n", d.romAttributes, d.localAttributes);
  std::printf("  HINST                    LOCAL: %8d\n", LocalHints().count);
  std::printf("  ORDER OBJ                LOCAL: %8d\n", static_cast<int>(OrderTable().size()));
  std::printf("  DISP  OBJ                LOCAL: %16d\n", static_cast<int>(DisplayClasses().size()));
}

void SortDataAttributes() {
  DataDictionaryTables& d = DataDictionary();
  auto code = [](const DataAttribute& a) { return a.code; };
  // romAttributes is both the ROM count and the start of the LOCAL part, so the two sorts never
  // mix the parts.
  SortPart(d.attributes, d.attributeTexts, 0, d.romAttributes, code);
  SortPart(d.attributes, d.attributeTexts, d.romAttributes, d.localAttributes, code);
}

void SortDataObjects() {
  DataDictionaryTables& d = DataDictionary();
  auto code = [](const DataObject& o) { return o.classCode; };
  SortPart(d.objects, d.objectTexts, 0, d.romObjects, code);
  SortPart(d.objects, d.objectTexts, d.romObjects, d.localObjects, code);
}

void CheckIndexedAttributes(const std::vector<BitPointerRow>& rows) {
  const DataDictionaryTables& d = DataDictionary();
  for (const BitPointerRow& row : rows) {
    if (row.following == 0) continue;
    const ObjectText* t =
        FindObjectText(row.classCode, d.romObjects, static_cast<size_t>(d.romObjects) + d.localObjects);
    if (!t) continue;
    auto at = std::find(t->attributes.begin(), t->attributes.end(), row.attribute);
    if (at == t->attributes.end())
      FatalError(FormatText("\nDics Problem: Obj %d does not have attr %d as possible attribute (This attr must be "
                            "indexed)\n",
                            row.classCode, row.attribute));
    // The end test comes first so at[1] is never read past the list.
    if (at + 1 == t->attributes.end() || at[1] != row.following)
      FatalError(FormatText("\nDics Problem: Obj %d must has attribute %d after %d because indexed by a bit pointer\n",
                            row.classCode, row.following, row.attribute));
  }
}
