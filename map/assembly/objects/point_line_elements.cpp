// Line elements, sounding sets, and the descriptions of beacons, buoys and
// topmarks that their names carry. Point elements are made with the
// dispatch (object_dispatch.cpp).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "map/assembly/objects/attribute_values.h"
#include "map/core/fatal.h"
#include "map/assembly/objects/object_conversion.h"

// Builds one open-line element with one chain and the low four direction bits per edge reference.
// It counts 7 bytes plus 3 per chain, so 2 chains give 13.
void ConvertLine(CellElements& cell, ChartObject* object, uint8_t newRecord, uint32_t dbIndex) {
  // The chain count is one byte, as for areas.
  if (object->refs.size() > 255) {
    std::printf("\nERROR: num of chains for One Line Object >255\n");
    FatalExit();
  }
  LineElement l;
  l.classCode = object->classCode;
  l.newRecord = newRecord;
  l.dbIndex = dbIndex;
  for (const EdgeRef& r : object->refs) {
    uint8_t mark = 0;
    l.chains.push_back(ChainOfEdgeRef(cell, r, mark));
    l.directions.push_back(r.flags & 15);
  }
  CountElement(cell, kElem2DO, 3 * static_cast<uint32_t>(l.chains.size()) + 7);
  cell.lines.push_back(std::move(l));
}

// Depths up to 3000 are stored as whole decimetres: 12.34 gives 123, and 3000 gives 30000, still
// below the top bit. Deeper values are stored as truncated metres with bit 15 set, capped at
// 32767: 4500.7 gives 4500 | 32768 = 37268.
uint16_t SoundingDepthCode(float depth) {
  // Drying heights (negative depths) would set the top bit that marks whole
  // metres; they are stored as 0.
  if (!(depth > 0)) return 0;
  if (depth <= 3000) return static_cast<uint16_t>(static_cast<int32_t>(depth * 10));
  const double metres = std::trunc(static_cast<double>(depth));
  const uint16_t whole = metres > 32767 ? 32767 : static_cast<uint16_t>(metres);
  return static_cast<uint16_t>(whole | 32768);
}

void ConvertSounding(int level, Chart& chart, CellElements& cell, ChartObject* object, bool first) {
  (void)chart;
  // Every run of consecutive class-147 points has a set of its own, grown
  // as its points come. A set counts its entries in 16 bits: a run longer
  // than 65535 points goes on in a further set.
  if (first || cell.soundings.empty() || cell.soundings.back().entries.size() == 65535) cell.soundings.emplace_back();
  // Entries always go to the last set, so first must be true to start a separate run.
  SoundingSet& set = cell.soundings.back();
  SoundingEntry e;
  int32_t mx = 0, my = 0;
  PointPosition(level, object, e.x, e.y, mx, my);
  double depth = 0;
  // Without attribute 116 the entry keeps its default depth.
  if (attrval::GetNumber(object, 116, depth)) e.depth = SoundingDepthCode(static_cast<float>(depth));
  uint8_t olac = 0;
  // Attribute 597 counts as 0 when absent before AnticlutterLevel maps it.
  if (FindAttr(object, 597)) GetAttr(object, 597, &olac, 1);
  e.anticlutter = AnticlutterLevel(olac);
  set.entries.push_back(e);
}

namespace {

// Number is read just after "(". List is comma-separated numbers inside the parentheses. Blank is
// read from the first space after the label.
enum class Value { Number, List, Blank };

// A label found in a piece of the name moves its value into its attribute. removes60 deletes
// attribute 60 once the label has applied.
struct Label {
  uint16_t cls;
  const char* text;
  uint16_t attribute;
  Value value;
  bool removes60;
};

// Labels match case-sensitively, which is why some appear in two spellings. Per piece, only the
// first label of the object's class found in it is tried, so table order matters.
const Label kLabels[] = {
    {9, "Function of notice mark:", 625, Value::Number, true},
    {9, "Orientation:", 85, Value::Blank, false},
    {9, "Category of notice mark:", 626, Value::Number, false},
    {9, "Category of waterway mark:", 627, Value::Number, false},
    {9, "Colour:", 59, Value::List, true},
    {9, "Beacon shape:", 103, Value::Number, true},
    {9, "Beacon Shape:", 103, Value::Number, true},
    {20, "Category of waterway mark:", 627, Value::Number, false},
    {20, "CATEGORY OF WATERWAY MARK:", 627, Value::Number, false},
    {20, "Colour:", 59, Value::List, true},
    {20, "Beacon", 636, Value::Number, false},
    {20, "BEACON", 636, Value::Number, false},
    {157, "Colour:", 59, Value::List, false},
    {157, "Topmark shape:", 106, Value::Number, false},
    {157, "Topmark Shape:", 106, Value::Number, false},
};

// Parses the number at text; false when none stands there.
bool ParseNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text;
}

// Applies one label to the object; false when the piece holds no value
// (the piece then stays in the name).
bool ApplyLabel(ChartObject* object, const Label& label, const std::string& piece, size_t at) {
  const std::string after = piece.substr(at + std::string(label.text).size());
  if (label.value == Value::Blank) {
    const size_t blank = after.find(' ');
    double v = 0;
    // "Orientation: 45" leaves " 45"; the space is at 0 and strtod reads 45.
    if (blank == std::string::npos || !ParseNumber(after.c_str() + blank, v)) return false;
    attrval::SetNumber(object, label.attribute, v);
    return true;
  }
  const size_t open = after.find('(');
  if (open == std::string::npos) return false;
  if (label.value == Value::Number) {
    double v = 0;
    // "Beacon shape: stake (1)" stores 1.
    if (!ParseNumber(after.c_str() + open + 1, v)) return false;
    attrval::SetNumber(object, label.attribute, v);
    return true;
  }
  // "Colour: red (1,3)" stores the list [1, 3]. Items that do not parse are skipped, and a missing
  // ")" reads to the end.
  std::vector<uint8_t> values;
  const size_t close = after.find(')', open);
  std::string inside = after.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  size_t start = 0;
  while (start <= inside.size()) {
    size_t comma = inside.find(',', start);
    std::string item = inside.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double v = 0;
    if (ParseNumber(item.c_str(), v)) values.push_back(static_cast<uint8_t>(static_cast<int>(v)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.empty()) return false;
  attrval::SetList(object, label.attribute, values);
  return true;
}

}  // namespace

// Splits attribute 78 on "|" and moves each piece that holds a usable label into its attribute.
// The name is rebuilt from the remaining pieces, or deleted when none remain. Flag 624 and the
// shared counter mark an aid with at least one piece used.
void DescribeNavigationAid(ChartObject* object) {
  const uint16_t cls = object->classCode;
  if ((cls != 9 && cls != 20 && cls != 157) || !FindAttr(object, 78)) return;
  const std::string name = attrval::GetText(object, 78);
  std::vector<std::string> kept;
  bool found = false;
  size_t start = 0;
  while (start <= name.size()) {
    const size_t bar = name.find('|', start);
    const std::string piece = name.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    bool used = false;
    for (const Label& label : kLabels) {
      if (label.cls != cls) continue;
      const size_t at = piece.find(label.text);
      if (at == std::string::npos) continue;
      if (ApplyLabel(object, label, piece, at)) {
        used = true;
        if (label.removes60) DelAttr(object, 60);
      }
      // Only the first matching label is tried, even when it yields no value.
      break;
    }
    if (used)
      found = true;
    else
      kept.push_back(piece);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (!found) return;
  std::string joined;
  for (size_t i = 0; i < kept.size(); ++i) joined += (i ? "|" : "") + kept[i];
  if (joined.empty())
    DelAttr(object, 78);
  else
    attrval::SetText(object, 78, joined);
  attrval::SetNumber(object, 624, 1);
  ++Conversion().describedAids;
}

// Links a topmark to a class-9 or class-20 point at the same chart coordinates whose attribute 624
// is already 1, storing 2 or 3 in 628 by that object's class. A beacon or buoy not yet described
// when this runs does not count.
void LinkTopmark(ChartObject* object, Chart& chart) {
  if (object->classCode != 157) return;
  const EntityPoint* here = ObjectPoint(object);
  for (ChartObject* o = chart.objects; here && o; o = o->next) {
    if (o == object || (o->classCode != 9 && o->classCode != 20) || o->Kind() != kKindPoint) continue;
    const EntityPoint* there = ObjectPoint(o);
    if (!there || there->w[2] != here->w[2] || there->w[3] != here->w[3]) continue;
    double described = 0;
    if (!attrval::GetNumber(o, 624, described) || described != 1) continue;
    attrval::SetNumber(object, 628, o->classCode == 9 ? 2 : 3);
    break;
  }
  // A topmark that is not itself described loses 628; a described one with no link gets 1.
  if (!FindAttr(object, 624))
    DelAttr(object, 628);
  else if (!FindAttr(object, 628))
    attrval::SetNumber(object, 628, 1);
}
