// The data dictionary section of the cartridge: what the cartridge adds to
// the device's own dictionary.
#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/chartdata/data_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"
#include "map/chartdata/ml_string.h"
#include "map/chartdata/small_helpers.h"

namespace {

// The group of library strings that holds the quantity names.
constexpr uint32_t kQuantityGroup = 1;


// The offsets the five placeholders receive, in placeholder order.
enum Part { kAttributeTable, kObjectTable, kLibraryStrings, kQuantities, kUnused, kParts };

// Pairs each part's patch position, taken from WritePatchPlaceholder, with the offset later set
// into it; a part whose value stays 0 counts as absent when the section decides whether it is
// empty.
struct Placeholders {
  size_t patch[kParts] = {};
  uint32_t value[kParts] = {};
};

// The offset is taken before the leading byte 6, so the placeholder points at that byte rather
// than at the first string.
void WriteLibraryStringsPart(Placeholders& p) {
  std::printf("\n\nLibrary Strings \n\n");
  p.value[kLibraryStrings] = Cartridge.runningOffset;
  WriteByteToCartridge(6);
  WriteLibraryStrings();
}

// The count byte comes from romQuantityCount, which is zeroed here so a second call writes
// nothing; the entries come from every non-zero slot of localQuantityUsage, each as its index byte
// plus, when group 1 exists and the index is below kLibrarySlots, its name.
void WriteGreatnessList(Placeholders& p) {
  std::printf("\n\nGreatenes List\n\n");
  std::printf("Added greatenesses\n");
  DataDictionaryTables& d = DataDictionary();
  uint16_t count = d.romQuantityCount;
  d.romQuantityCount = 0;
  if (count == 0) {
    p.value[kQuantities] = 0;
    return;
  }
  p.value[kQuantities] = Cartridge.runningOffset;
  WriteByteToCartridge(static_cast<uint8_t>(count));
  LibraryStrings* names = LibraryStringList(kQuantityGroup);
  for (size_t q = 0; q < d.localQuantityUsage.size(); ++q) {
    if (d.localQuantityUsage[q] == 0) continue;
    WriteByteToCartridge(static_cast<uint8_t>(q));
    if (names && q < kLibrarySlots) WriteUnicodeMLHFString(names->slots[q]);
  }
}

// Bounds the local range by the texts actually held: with romAttributes 40, localAttributes 5 and
// 43 texts the range is 40 to 42.
size_t LocalAttributeEnd(const DataDictionaryTables& d) {
  return std::min(d.attributeTexts.size(), static_cast<size_t>(d.romAttributes) + d.localAttributes);
}
size_t LocalObjectEnd(const DataDictionaryTables& d) {
  return std::min(d.objectTexts.size(), static_cast<size_t>(d.romObjects) + d.localObjects);
}

// Must run before WriteLocalAttributes, which copies these nameOffset values into the packed
// records.
void WriteAttributeNames() {
  DataDictionaryTables& d = DataDictionary();
  for (size_t i = d.romAttributes; i < LocalAttributeEnd(d); ++i) {
    d.attributeTexts[i].nameOffset = Cartridge.runningOffset;
    WriteUnicodeMLHFString(d.attributeTexts[i].name);
  }
}

// Every value of an attribute is written in turn, so the attribute's table entry needs only the
// first offset and the count.
void WriteAttributeValueNames() {
  DataDictionaryTables& d = DataDictionary();
  for (size_t i = d.romAttributes; i < LocalAttributeEnd(d); ++i)
    for (AttributeValue& v : d.attributeTexts[i].values) {
      v.offset = Cartridge.runningOffset;
      WriteUnicodeMLHFString(v.text);
    }
}

// Uses the offsets that the two name writers just stored, so it must follow them in
// WriteDataDictionary.
void WriteLocalAttributes(Placeholders& p) {
  DataDictionaryTables& d = DataDictionary();
  if (d.localAttributes == 0) {
    p.value[kAttributeTable] = 0;
    return;
  }
  p.value[kAttributeTable] = Cartridge.runningOffset;
  WriteWordToCartridge(d.localAttributes);
  // Bounded by attributes, not attributeTexts, so an attribute whose text lies past the texts' end
  // is still written.
  size_t end = std::min(d.attributes.size(), static_cast<size_t>(d.romAttributes) + d.localAttributes);
  for (size_t i = d.romAttributes; i < end; ++i) {
    DataAttribute& a = d.attributes[i];
    // Scans from the back, so the last text with a matching code wins; with no match, the
    // attribute keeps the offsets it already held.
    for (size_t t = d.attributeTexts.size(); t-- > 0;) {
      const AttributeText& text = d.attributeTexts[t];
      if (text.code != a.code) continue;
      a.nameOffset = text.nameOffset;
      a.valueCount = static_cast<uint16_t>(text.values.size());
      a.firstValueOffset = text.values.empty() ? 0 : text.values.front().offset;
      break;
    }
    std::array<uint8_t, DataAttribute::kSize> bytes = a.Pack();
    WriteToCartridge(bytes.data(), bytes.size());
  }
}

void WriteObjectNames() {
  DataDictionaryTables& d = DataDictionary();
  for (size_t i = d.romObjects; i < LocalObjectEnd(d); ++i) {
    d.objectTexts[i].nameOffset = Cartridge.runningOffset;
    WriteUnicodeMLHFString(d.objectTexts[i].name);
  }
}

// An object with no attributes gets list offset 0; every other list is a run of 16-bit codes.
void WriteObjectAttributeLists() {
  DataDictionaryTables& d = DataDictionary();
  for (size_t i = d.romObjects; i < LocalObjectEnd(d); ++i) {
    ObjectText& o = d.objectTexts[i];
    if (o.attributes.empty()) {
      o.attributeListOffset = 0;
      continue;
    }
    o.attributeListOffset = Cartridge.runningOffset;
    for (uint16_t code : o.attributes) WriteWordToCartridge(code);
  }
}

// Unlike attributes, texts are matched by index, not by code; each record is word, byte, long,
// byte, long.
void WriteLocalObjects(Placeholders& p) {
  DataDictionaryTables& d = DataDictionary();
  if (d.localObjects == 0) {
    p.value[kObjectTable] = 0;
    return;
  }
  p.value[kObjectTable] = Cartridge.runningOffset;
  WriteWordToCartridge(d.localObjects);
  size_t end = std::min(d.objects.size(), static_cast<size_t>(d.romObjects) + d.localObjects);
  for (size_t i = d.romObjects; i < end; ++i) {
    DataObject& o = d.objects[i];
    if (i < d.objectTexts.size()) {
      const ObjectText& text = d.objectTexts[i];
      o.nameOffset = text.nameOffset;
      o.attributeCount = static_cast<uint8_t>(text.attributes.size());
      o.attributeListOffset = text.attributeListOffset;
    }
    WriteWordToCartridge(o.classCode);
    WriteByteToCartridge(o.bitPointerKind);
    WriteLongToCartridge(o.nameOffset);
    WriteByteToCartridge(o.attributeCount);
    WriteLongToCartridge(o.attributeListOffset);
  }
}

}  // namespace

// The five placeholders come first so that the header precedes the parts; each writer then fills
// its slot, and names precede the tables that copy their offsets.
void WriteDataDictionary() {
  RecordSectionStart(CartridgeSlot::DataDictionary);
  Placeholders p;
  for (size_t& patch : p.patch) patch = WritePatchPlaceholder();

  WriteLibraryStringsPart(p);
  WriteGreatnessList(p);
  WriteAttributeNames();
  WriteAttributeValueNames();
  WriteLocalAttributes(p);
  WriteObjectNames();
  WriteObjectAttributeLists();
  WriteLocalObjects(p);

  // Every patch is set even when its part is absent, so an absent part reads 0 at its placeholder.
  bool empty = true;
  for (int i = 0; i < kParts; ++i) {
    SetPatchValue(p.patch[i], p.value[i]);
    if (p.value[i] != 0) empty = false;
  }
  // A section with none of its parts is left out of the header.
  if (empty) Cartridge.sectionOffsets[static_cast<size_t>(CartridgeSlot::DataDictionary)] = 0;

  // Runs only after all offsets have been patched, leaving the dictionary and both hint lists
  // empty for the next cartridge.
  ClearDataDictionary();
  LocalHints() = HintList();
  RomHints() = HintList();
}
