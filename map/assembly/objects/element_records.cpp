// The shared database records of a cell: attribute encoding, the class
// fix-ups that happen during encoding, record sharing through the cell's
// search tree, and the run-wide multimedia entries.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "map/core/cartridge_output.h"
#include "map/assembly/objects/class_usage.h"
#include "map/core/fatal.h"
#include "map/assembly/objects/indexed_attributes.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/chartdata/attribute_encoder.h"
#include "map/core/bitwriter.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/languages.h"
#include "map/chartdata/scode_dictionary.h"
#include "map/chartdata/ml_string.h"
#include "map/assembly/objects/attribute_values.h"

namespace {

// Created by the first call to Conversion and deleted by ResetConversion.
ConversionState* g_state = nullptr;

// The work buffers, reused for every object.
struct WorkBuffers {
  // The encoded record is built here. ConvertObjectAttributes zeroes the buffer per object and
  // then writes the presence bits and the values into it.
  std::vector<uint8_t> bits = std::vector<uint8_t>(kBitBufferBits / 8);
  std::vector<uint8_t> value = std::vector<uint8_t>(65540);
};
WorkBuffers& Work() {
  static WorkBuffers w;
  return w;
}

// Classes 192 to 194 and 222 to 230 have attribute 129 replaced by its $SCODE text.
bool IsScodeClass(uint16_t c) { return c == 192 || c == 193 || c == 194 || (c >= 222 && c <= 230); }

// The encoding loop skips these codes before any lookup, so they take no value bits and stay out
// of the present list.
bool DroppedCode(uint16_t code, bool roadLevel) {
  if (code == 44 || (code >= 584 && code <= 591)) return true;
  if (roadLevel && (code == 581 || code == 582 || code == 594 || code == 595 || code == 690)) return true;
  return false;
}

// The $SCODE text of a code, with "|" in front of every run of 31
// characters; the code itself when the table lacks it.
std::string ScodeText(const std::string& code) {
  const std::vector<ScodeEntry>& table = ScodeTable();
  // lower_bound needs the table sorted by code.
  auto it = std::lower_bound(table.begin(), table.end(), code,
                             [](const ScodeEntry& e, const std::string& c) { return e.code < c; });
  if (it == table.end() || it->code != code) return code;
  std::string out;
  const std::string& text = it->description;
  // A 70-character description gives "|", 31 characters, "|", 31 characters, "|", then the last 8.
  for (size_t i = 0; i < text.size(); i += 31) {
    out += '|';
    out.append(text, i, 31);
  }
  return out;
}

// Order of the cell's search tree: data size, data bytes (unsigned), then
// the anticlutter byte.
int CompareRecords(const ElementRecord& a, const ElementRecord& b) {
  if (a.dataSize != b.dataSize) return a.dataSize < b.dataSize ? -1 : 1;
  // Sizes are equal here, so dataSize bytes lie in both records.
  int c = std::memcmp(a.data.data(), b.data.data(), a.dataSize);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.anticlutter != b.anticlutter) return a.anticlutter < b.anticlutter ? -1 : 1;
  // Records of indexed classes also keep their address texts: objects whose
  // addresses differ do not share a record.
  static const AddressTexts kNone;
  // A missing address compares as empty texts, so a record without one matches a record whose
  // texts are empty.
  const AddressTexts& x = a.address ? *a.address : kNone;
  const AddressTexts& y = b.address ? *b.address : kNone;
  if (x.codes != y.codes) return x.codes < y.codes ? -1 : 1;
  if (x.texts != y.texts) return x.texts < y.texts ? -1 : 1;
  return 0;
}

// Files the template into the cell: an equal record is shared, else a new
// record is made. Returns the record.
ElementRecord* FileRecord(ConversionState& s, CellElements& cell, ElementRecord& templ, bool& made) {
  made = false;
  // The tree is walked by pointer-to-link, so the empty link where the walk stops is where a new
  // record hangs.
  ElementRecord** link = &cell.recordTree;
  while (*link) {
    int c = CompareRecords(templ, **link);
    // An equal record is shared. Its shareCount grows and the template stays unmoved.
    if (c == 0) {
      ++(*link)->shareCount;
      return *link;
    }
    link = c < 0 ? &(*link)->lower : &(*link)->higher;
  }
  // The template is moved out, so the caller reads the record through the returned pointer from
  // here on.
  s.recordStore.push_back(std::move(templ));
  ElementRecord* r = &s.recordStore.back();
  *link = r;
  // New records are also chained per cell in creation order. A cell's first record enters the cell
  // into s.cells once, and that order is the cell order BuildWrkDBList lays out.
  if (cell.recordTail) {
    cell.recordTail->next = r;
  } else {
    cell.records = r;
    s.cells.push_back(&cell);
  }
  cell.recordTail = r;
  made = true;
  return r;
}

}  // namespace

ConversionState& Conversion() {
  // The state is made lazily. After ResetConversion the next call starts a fresh one.
  if (!g_state) g_state = new ConversionState;
  return *g_state;
}

void ResetConversion() {
  delete g_state;
  g_state = nullptr;
  ClearClassUsage();
}

// The mapping is 0 to 15 and 1 to 0. Values 2 to 17 drop by 2, so 5 gives 3, and anything above 17
// ends the run.
uint8_t AnticlutterLevel(uint8_t value) {
  if (value == 0) return 15;
  if (value == 1) return 0;
  if (value > 17) FatalError("\n\nOlac > 17 !!!");
  return static_cast<uint8_t>(value - 2);
}

MultimediaEntry* AddMultimediaNames(const std::string& value) {
  ConversionState& s = Conversion();
  // The text before the first "&" is the file name and the rest is the description. For example,
  // "a.jpg&Harbour" gives the name "a.jpg" and the description "Harbour".
  const size_t amp = value.find('&');
  const std::string name = value.substr(0, amp);
  auto hit = s.multimediaNames.find(name);
  // A name met again reuses its entry, so one picture record serves every reference to it.
  if (hit != s.multimediaNames.end()) return hit->second;

  const MultimediaEntry* previous = s.multimedia.empty() ? nullptr : &s.multimedia.back();
  s.multimedia.emplace_back();
  MultimediaEntry& e = s.multimedia.back();
  e.name = name;
  // AddDigitalImages prepares the file and sets its kind and size. A name of unknown kind keeps
  // size 0.
  AddDigitalImages(e.image, name);
  e.kind = e.image.kind;
  e.dataSize = static_cast<uint32_t>(e.image.size);
  std::string description;
  if (amp != std::string::npos) {
    description = value.substr(amp + 1);
  } else {
    char text[32];
    // Without a description, the entry's 1-based number is used in three digits, so the third
    // entry gets "Multimedia003".
    std::snprintf(text, sizeof text, "Multimedia%03ld", static_cast<long>(s.multimedia.size()));
    description = text;
  }
  MLString ml;
  uint16_t english = FindLanguageIndex("[EN]");
  // The description is stored under the "[EN]" language index, or under 0 when that language is
  // not known.
  ml.Add8(description, static_cast<uint8_t>(english == kNoLanguage ? 0 : english));
  std::vector<uint8_t> buffer(kMLBufferBytes);
  uint32_t position = 0;
  WriteUnicodeMLHFString(ml, buffer.data(), position, kMLBufferBytes * 8);
  // Bits written are rounded up to whole bytes, so 13 bits take 2.
  e.descriptionSize = (position + 7) / 8;
  e.description.assign(buffer.begin(), buffer.begin() + e.descriptionSize);
  // Where the entry's record will start in the pictures section: right
  // behind the previous entry's record as that section writes it.
  e.offset = previous ? NextPictureOffset(previous->offset, previous->image) : kCartridgeHeaderSize;
  s.multimediaNames[name] = &e;
  return &e;
}

// Builds the object's record template, shares or files it in the cell and returns its DB index
// through dbIndex. The return value is always 1.
int ConvertObjectAttributes(ChartObject* object, uint32_t& dbIndex, int level, CellElements& cell) {
  ConversionState& s = Conversion();
  WorkBuffers& w = Work();
  const uint16_t cls = object->classCode;
  const std::vector<uint16_t> list = GetObjectAttributeList(cls);
  // A class of the indexed-attribute rows in use of this level: its list
  // must keep the indexed attributes in their order, its record keeps the
  // address texts, and the bit positions of its values go to the rows'
  // bit-pointer files.
  const bool indexed = IsIndexedClass(cls, level);
  // Indexed classes record each value's starting bit in positions for WriteBitPointerLines.
  if (indexed) CheckIndexedClass(cls, level);
  EncodedPositions positions;

  // Anticlutter.
  ElementRecord templ;
  uint8_t olac = 0;
  // Without attribute 597, olac stays 0, which AnticlutterLevel maps to 15.
  if (FindAttr(object, 597)) {
    s.anticlutterPresent = true;
    GetAttr(object, 597, &olac, 1);
  }
  uint8_t extra = 0;
  if (FindAttr(object, 598)) GetAttr(object, 598, &extra, 1);
  // For example, olac 5 with extra 1 gives 2 * 3 + 1 = 7.
  templ.anticlutter = static_cast<uint8_t>(2 * AnticlutterLevel(olac) + extra);

  // Class 198 fix-ups.
  bool codeFrom137 = false;
  // Only when attribute 139 is present does the text of 137 move to 239, or "U4108" is set when
  // 137 is absent. The flag written into 239's value below records which case happened.
  if (cls == 198) {
    if (FindAttr(object, 139)) {
      // The text is read before the attribute is deleted, so the copy survives the DelAttr.
      std::string v137 = attrval::GetText(object, 137);
      if (FindAttr(object, 137)) {
        DelAttr(object, 137);
        attrval::SetText(object, 239, v137);
        codeFrom137 = true;
      } else {
        attrval::SetText(object, 239, "U4108");
      }
      std::vector<uint8_t> v139 = attrval::GetBytes(object, 139);
      // Attribute 634 takes the first three bytes of 139 as text when the first has its top bit
      // set and the next two are not 0 or 12 followed by 0. strlen stops the text at its first
      // zero byte.
      if (v139.size() >= 3 && (v139[0] & 0x80) && ((v139[1] != 0 && v139[1] != 12) || v139[2] != 0)) {
        const char value[4] = {static_cast<char>(v139[0]), static_cast<char>(v139[1]),
                               static_cast<char>(v139[2]), 0};
        attrval::SetText(object, 634, std::string(value, std::strlen(value)));
      }
    }
    if (FindAttr(object, 181)) {
      std::vector<uint8_t> v181 = attrval::GetBytes(object, 181);
      SetAttr(object, 181, v181.data());
    }
    // A float 130 moves to 638 truncated toward zero, so 12.9 becomes 12.
    if (FindAttr(object, 130) && AttrDictEntry(130).type == aFLOAT) {
      float f = 0;
      GetAttr(object, 130, &f, sizeof f);
      DelAttr(object, 130);
      attrval::SetNumber(object, 638, static_cast<int32_t>(f));
    }
  }

  // Encoding: presence bits first, then the values in list order.
  std::fill(w.bits.begin(), w.bits.end(), 0);
  // There is one presence bit per list entry, and value bits start right after them.
  const uint32_t presenceBits = static_cast<uint32_t>(list.size());
  uint32_t bits = presenceBits;
  std::vector<uint16_t> present;
  std::string s108, s173, s156;
  for (uint16_t code : list) {
    if (DroppedCode(code, s.roadLevel)) continue;
    // Codes 87 and 633 both read the carried attribute 87 and are encoded as 633.
    const bool multimedia = code == 87 || code == 633;
    const uint16_t carried = multimedia ? 87 : code;
    if (!FindAttr(object, carried)) continue;
    // 597 and 598 are already folded into the anticlutter byte.
    if (code == 597 || code == 598 || code == 637) continue;
    std::vector<uint8_t> value = attrval::GetBytes(object, carried);
    uint16_t encoded = code;
    if (IsScodeClass(cls) && code == 129) {
      std::string t = ScodeText(attrval::GetText(object, 129));
      value.assign(t.begin(), t.end());
      value.push_back(0);
    }
    if (cls == 217) {
      if (code == 108) s108 = attrval::GetText(object, 108);
      if (code == 173) s173 = attrval::GetText(object, 173);
      if (code == 156) s156 = attrval::GetText(object, 156);
    }
    // The value becomes 10 bytes: 239's text padded to 5, three bytes of 139, 1 when the text came
    // from 137 and 2 otherwise, then a zero.
    if (cls == 198 && code == 239) {
      std::string t = attrval::GetText(object, 239);
      t.resize(5, '\0');
      std::vector<uint8_t> v139 = attrval::GetBytes(object, 139);
      v139.resize(3, 0);
      value.assign(t.begin(), t.end());
      value.insert(value.end(), v139.begin(), v139.begin() + 3);
      value.push_back(codeFrom137 ? 1 : 2);
      value.push_back(0);
    }
    // The value is a count byte, the 4-byte offset of each entry's record, then a zero. For
    // example, "a.png|b.mp3" gives 2, 8 offset bytes and 0. Empty pieces, as in "a||b", are
    // skipped.
    if (multimedia) {
      encoded = 633;
      s.multimediaPresent = true;
      if (cls == 261 || cls == 411) ++s.multimediaObjects261or411;
      std::string text = attrval::GetText(object, 87);
      std::vector<uint8_t> refs{0};
      size_t start = 0;
      while (start <= text.size()) {
        size_t bar = text.find('|', start);
        std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (!piece.empty()) {
          // The count is one byte, so a 256th reference ends the run.
          if (refs[0] == 255) FatalError("\n\nToo many multimedia references in one attribute\n");
          MultimediaEntry* e = AddMultimediaNames(piece);
          uint8_t off[4];
          SetLong(off, e->offset);
          refs.insert(refs.end(), off, off + 4);
          ++refs[0];
        }
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      refs.push_back(0);
      value = refs;
    }
    // 8 zero bytes pad the value.
    value.resize(value.size() + 8, 0);  // the encoders may read a text end
    // The codes count is capped at 255; the 256th attribute ends the run.
    if (templ.codes.size() == 255) FatalError("\n\nMore than 255 attributes in one database record\n");
    templ.codes.push_back(encoded);
    present.push_back(code);
    if (indexed) positions.emplace_back(code, bits);
    bits += EncodeObjectAttributes(object, w.bits.data(), bits, value.data(), encoded);
  }

  // For class 217, areas are summed per "173,108,156" text key, with at most 50000 distinct keys.
  if (cls == 217 && !s108.empty() && !s173.empty()) {
    char key[1600];
    std::snprintf(key, sizeof key, "%s,%s,%s", s173.c_str(), s108.c_str(), s156.c_str());
    auto it = s.keyedSums.find(key);
    if (it == s.keyedSums.end()) {
      if (s.keyedSums.size() >= 50000) {
        std::printf("\nERROR: exceeded internal chart list buffer!      \n");
        FatalExit();
      }
      s.keyedSums[key] = object->area;
    } else {
      it->second += object->area;
    }
  }

  WriteAttributePresenceBits(cls, w.bits.data(), present);
  // Bits are rounded up to bytes plus one, so 20 bits give 4 bytes.
  const uint32_t size = (bits + 7) / 8 + 1;
  if (size > 65535) FatalError("\n\nDatabase record larger than 65535 bytes\n");
  templ.groupFlag = object->Kind() == kKindGroup ? 16 : 0;
  templ.dataSize = static_cast<uint16_t>(size);
  templ.data.assign(w.bits.begin(), w.bits.begin() + size);
  templ.column = static_cast<uint16_t>(cell.column);
  templ.row = static_cast<uint16_t>(cell.row);
  if (indexed) CaptureAddressTexts(object, templ);

  bool made = false;
  ElementRecord* r = FileRecord(s, cell, templ, made);
  // Only a new record gets an index and the counters. A shared one only gained shareCount.
  if (made) {
    r->dbIndex = s.nextDbIndex++;
    ++s.totalRecords;
    cell.recordBytes += r->dataSize;
    Cartridge.databaseByteCount += DatabaseRecordSize(*r);
    ++cell.recordCount;
    if (cls == 198)
      ++s.class198Records;
    else
      ++s.objectsConverted;
    if (r->codes.empty()) ++s.objectsWithoutAttributes;
  }
  // Objects sharing a record get the same DB index.
  dbIndex = r->dbIndex;
  // Usage is counted per object, whether its record is shared or new.
  CountClassUsage(cls, r->dbIndex);
  if (indexed) WriteBitPointerLines(cls, level, r->dbIndex, positions);
  return 1;
}

void ReSortWrkDBList() {
  std::printf("Sorting DB Pointers...");
  std::vector<ElementRecord*> slot;
  for (CellElements* cell : Conversion().cells) {
    // Cells with fewer than two records keep their chain.
    if (!cell->records || !cell->records->next) continue;
    slot.clear();
    try {
      for (ElementRecord* r = cell->records; r; r = r->next) slot.push_back(r);
    } catch (const std::bad_alloc&) {
      std::printf("\nERROR: nmalloc fails in ReSortWrkDBList\n");
      FatalExit();
    }
    // Larger first in every key; a stable sort keeps records equal in all
    // four keys in creation order.
    std::stable_sort(slot.begin(), slot.end(), [](const ElementRecord* a, const ElementRecord* b) {
      if (a->shareCount != b->shareCount) return a->shareCount > b->shareCount;
      if (a->column != b->column) return a->column > b->column;
      if (a->row != b->row) return a->row > b->row;
      return DatabaseRecordSize(*a) > DatabaseRecordSize(*b);
    });
    // The chain is relinked in sorted order, and the tail is updated so later appends follow the
    // sorted chain.
    for (size_t i = 0; i + 1 < slot.size(); ++i) slot[i]->next = slot[i + 1];
    slot.back()->next = nullptr;
    cell->records = slot.front();
    cell->recordTail = slot.back();
  }
  std::printf("Done\n");
}

std::vector<WrkDBEntry>& WrkDBList() { return Conversion().dbList; }

void BuildWrkDBList(uint32_t recordAreaStart) {
  ConversionState& s = Conversion();
  // The table is indexed by dbIndex and holds one entry per index handed out.
  s.dbList.assign(s.nextDbIndex, WrkDBEntry{});
  // Offsets follow the cell list and each cell's chain, so reordering the chains before this call
  // changes them.
  uint64_t offset = recordAreaStart;
  for (CellElements* cell : s.cells) {
    for (ElementRecord* r = cell->records; r; r = r->next) {
      if (r->dbIndex >= s.dbList.size() || offset + 1 > 0xFFFFFFFFu)
        FatalError("\n\nDatabase record outside the DB pointer table\n");
      // The stored offset is one past the record's start. For example, with a start of 1000 and a
      // first record of 40 bytes, the entries are 1001 and 1041.
      s.dbList[r->dbIndex] = WrkDBEntry{static_cast<uint32_t>(offset + 1), r};
      offset += DatabaseRecordSize(*r);
    }
  }
}
