// The display dictionary section of the cartridge.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/assembly/sections/dictionary_sections.h"
#include "map/core/fatal.h"
#include "map/chartdata/display_dictionary.h"
#include "map/chartdata/kr52_dictionaries.h"

namespace {

// Bytes of a class name written: the first 21 of its 30-byte name field.
constexpr size_t kWrittenNameBytes = 21;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint16_t HeldLength(const std::vector<uint8_t>& record) {
  return record.size() < 3 ? 0 : static_cast<uint16_t>(record[1] | record[2] << 8);
}

// The bytes of a record as held, up to its length field (and never past the
// bytes the record has).
void PutHeld(std::vector<uint8_t>& out, const std::vector<uint8_t>& record, size_t length) {
  size_t n = std::min(length, record.size());
  out.insert(out.end(), record.begin(), record.begin() + static_cast<long>(n));
}

// Planes of an icon (the mask, or one pattern per colour) as the cartridge
// stores them. They are held with each row rounded up to whole bytes, and
// stored with each row rounded down, as the dimension byte says: every row
// gives its first width / 8 bytes, so the stored icon is the held one cut
// to whole bytes, row by row and colour by colour. Bytes the held planes
// lack are zero.
void PutIconPlanes(std::vector<uint8_t>& out, const DisplayIcon& icon, const std::vector<uint8_t>& held,
                   size_t planes) {
  const size_t heldRow = (icon.width + 7u) / 8, keptRow = icon.width / 8u;
  for (size_t p = 0; p < planes; ++p)
    for (size_t y = 0; y < icon.height; ++y)
      for (size_t x = 0; x < keptRow; ++x) {
        const size_t at = (p * icon.height + y) * heldRow + x;
        out.push_back(at < held.size() ? held[at] : 0);
      }
}

void PutGeometry(std::vector<uint8_t>& out, const DisplayGeometry& g) {
  const std::vector<uint8_t>& r = g.record;
  // Every record the loader makes has its code and length field.
  if (r.size() < 3) return;
  uint8_t code = r[0];
  uint16_t length = HeldLength(r);
  if ((code == kGeoPoint || code == kGeoComplex) && g.icon) {
    const DisplayIcon& icon = *g.icon;
    // The mask here rounds the width down to whole bytes.
    size_t m = static_cast<size_t>(icon.width / 8) * icon.height;
    std::vector<uint8_t> head(r.begin(), r.begin() + std::min<size_t>(length, r.size()));
    uint32_t grown = length + static_cast<uint32_t>((icon.colours + 1) * m + 4);
    head[1] = static_cast<uint8_t>(grown);
    head[2] = static_cast<uint8_t>(grown >> 8);
    out.insert(out.end(), head.begin(), head.end());
    out.push_back(static_cast<uint8_t>((icon.width / 8 - 1) * 16 + (icon.height / 8 - 1)));
    out.push_back(static_cast<uint8_t>(icon.colours - 1));
    out.push_back(static_cast<uint8_t>(icon.value1));
    out.push_back(static_cast<uint8_t>(icon.value2));
    PutIconPlanes(out, icon, icon.mask, 1);
    PutIconPlanes(out, icon, icon.pattern, icon.colours);
    return;
  }
  if (code == kGeoVectorSymbols) {
    PutHeld(out, r, 7);
    // Held as colour, number; written as number, colour.
    for (size_t at = 7; at + 6 <= r.size(); at += 6) {
      out.push_back(r[at + 1]);
      out.push_back(r[at]);
      out.insert(out.end(), r.begin() + static_cast<long>(at + 2), r.begin() + static_cast<long>(at + 6));
    }
    return;
  }
  PutHeld(out, r, length);
}

struct IndexEntry {
  uint16_t first = 0;
  uint32_t offset = 0;
  uint16_t second = 0;
};

}  // namespace

void WriteDisplayDictionary() {
  const std::vector<DisplayClass>& classes = DisplayClasses();
  // The file offset each class is written at, for the index.
  std::vector<uint32_t> classOffsets;
  RecordSectionStart(CartridgeSlot::DisplayDictionary);
  uint32_t start = Cartridge.runningOffset;
  size_t indexPatch = AddPatchPosition(start + 4);
  size_t orderPatch = AddPatchPosition(start + 8);

  std::vector<uint8_t> out;
  Put32(out, classes.empty() ? 0 : start + 12);
  Put32(out, 0);
  Put32(out, 0);
  WriteToCartridge(out.data(), out.size());

  uint32_t indexOffset = 0;
  if (!classes.empty()) {
    out.clear();
    Put16(out, static_cast<uint32_t>(classes.size()));
    WriteToCartridge(out.data(), out.size());
    for (const DisplayClass& c : classes) {
      classOffsets.push_back(Cartridge.runningOffset);
      out.assign(kWrittenNameBytes, 0);
      for (size_t i = 0; i < kWrittenNameBytes && i < c.name.size(); ++i) out[i] = static_cast<uint8_t>(c.name[i]);
      out.push_back(c.geometryCount);
      for (const DisplayGeometry& g : c.geometries) PutGeometry(out, g);
      WriteToCartridge(out.data(), out.size());
    }

    indexOffset = Cartridge.runningOffset;
    std::vector<IndexEntry> index;
    for (size_t i = 0; i < classes.size(); ++i)
      for (const DisplayCondition& k : classes[i].conditions) index.push_back({k.first, classOffsets[i], k.second});
    if (index.size() > 65535) {
      std::printf("ERROR: display dictionary holds %zu conditions, more than 65535\n", index.size());
      FatalExit();
    }
    // Exchange sort by the first code: each position in turn takes the
    // smallest remaining first code; equal codes are not exchanged.
    for (size_t i = 0; i + 1 < index.size(); ++i)
      for (size_t j = i + 1; j < index.size(); ++j)
        if (index[j].first < index[i].first) std::swap(index[i], index[j]);
    out.clear();
    Put16(out, static_cast<uint32_t>(index.size()));
    for (const IndexEntry& e : index) {
      Put16(out, e.first);
      Put32(out, e.offset);
      Put16(out, e.second);
    }
    WriteToCartridge(out.data(), out.size());
  }
  SetPatchValue(indexPatch, indexOffset);

  SetPatchValue(orderPatch, Cartridge.runningOffset);
  const std::vector<OrderEntry>& order = OrderTable();
  out.clear();
  Put16(out, static_cast<uint32_t>(order.size()));
  for (const OrderEntry& e : order) Put16(out, e.classCode);
  WriteToCartridge(out.data(), out.size());
}
