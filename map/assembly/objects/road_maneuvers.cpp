/*
 * Turns a road part's maneuver and signpost attributes into entries of the run-wide ManeuverTable
 * and SignpostTable. Each Add function first zeroes the part's count. It then reads the identifier
 * text and checks it, with the sequence, category and clip-step attributes, through TestAttr; at
 * the first absent or invalid one it prints a message and gives up. SplitIdentifiers cuts the text
 * into identifiers, and AddSequencedEntries pairs them with the sequence list in order. Each kept
 * pair becomes one entry recording the part, its cell and the pair's list values, and the number
 * added becomes the part's count.
 */
#include "map/assembly/objects/road_maneuvers.h"

#include <cstdio>
#include <cstring>

#include "map/chartdata/chart_model.h"

// Appended to only by the lambdas below; ResetRoadNetwork clears both.
std::vector<ManeuverEntry> ManeuverTable;
std::vector<SignpostEntry> SignpostTable;

namespace {

// Attribute codes of the road part's object; kClipStep is read for both maneuvers and signposts.
constexpr uint16_t kManeuverIds = 587, kManSeq = 588, kManCat = 589;
constexpr uint16_t kSignpostIds = 590, kSgnSeq = 591, kClipStep = 593;

// Printed after a missing-attribute warning so the part can be found: its cell and the start and
// end points stored in the part.
void PrintPosition(const RoadPartPlace& place, const ElementGraphPart* part) {
  std::printf("CellX: %ld, CellY: %ld\n", static_cast<long>(place.cellX), static_cast<long>(place.cellY));
  std::printf("StartPointX: %ld, StartPointY: %ld\n", static_cast<long>(part->startX),
              static_cast<long>(part->startY));
  std::printf("EndPointX: %ld, EndPointY: %ld\n", static_cast<long>(part->endX), static_cast<long>(part->endY));
}

// The identifiers of the text, separated by blanks and commas, each cut at
// its first "." and to the length of the table's field.
std::vector<std::string> SplitIdentifiers(const char* text) {
  std::vector<std::string> ids;
  std::string current;
  // Empty runs between adjacent separators add nothing, so "A.1, B" gives "A" and "B".
  auto flush = [&] {
    if (current.empty()) return;
    std::string id = current.substr(0, current.find('.'));
    if (id.size() > kManeuverIdLength) id.resize(kManeuverIdLength);
    ids.push_back(id);
    current.clear();
  };
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || *p == ',') flush();
    else current += *p;
  }
  flush();
  return ids;
}

struct ListValue {
  // Byte 0 holds the element count and the elements follow it, so 256 bytes give room for 255
  // elements.
  uint8_t bytes[256] = {};
  uint8_t count() const { return bytes[0]; }
  uint8_t at(int i) const { return bytes[1 + i]; }
};

// Walks the identifiers beside the sequence list. A sequence number 2 is
// skipped with its message; every other pair becomes one entry through add.
// Returns the number of entries added.
template <class Add>
uint8_t AddSequencedEntries(const std::vector<std::string>& ids, const ListValue& seq, const char* kind,
                            const char* countedWord, Add add) {
  size_t used = 0;
  uint8_t added = 0;
  // Each sequence element uses up one identifier, a skipped one included, and the walk stops when
  // either runs out; fewer identifiers than sequence elements prints nothing.
  for (int i = 0; i < seq.count() && used < ids.size(); ++i) {
    const std::string& id = ids[used++];
    if (seq.at(i) == 2) {
      std::printf("Sequence number 2 for %s will be skipped...\n", kind);
      continue;
    }
    // The index i, not the count added, is passed on so the lambda reads the category at the same
    // position as the sequence.
    add(i, id);
    ++added;
  }
  // Identifiers are left over after the sequence list ran out.
  if (used < ids.size())
    std::printf("Number of %s identifiers not corresponding to the number of %s present for road part.\n", kind,
                countedWord);
  return added;
}

}  // namespace

void AddManeuvers(const RoadPartPlace& place, ChartObject* object, ElementGraphPart* part) {
  // Zeroed first so every early return leaves the part with no maneuvers.
  part->numManeuvers = 0;
  // One static buffer is reused by every call; the text is split before the function returns.
  static char text[65536];
  if (GetAttr(object, kManeuverIds, text, sizeof text) == 0) return;
  if (!TestAttr(object->classCode, kManeuverIds, text)) {
    std::fputs("Maneuver identifier with value not valid.The maneuver will be skipped.\n", stdout);
    return;
  }
  ListValue seq, cat;
  uint8_t clip = 0;
  // The two lists are checked for presence before they are read; the clip step is a single byte.
  if (!FindAttr(object, kManSeq) || !FindAttr(object, kManCat) || GetAttr(object, kClipStep, &clip, 1) == 0) {
    std::fputs("\nWarning: Found maneuver without essential attribute. Missing manseq or mancat or clpstp.\n", stdout);
    PrintPosition(place, part);
    return;
  }
  GetAttr(object, kManSeq, seq.bytes, sizeof seq.bytes);
  GetAttr(object, kManCat, cat.bytes, sizeof cat.bytes);
  if (!TestAttr(object->classCode, kManSeq, seq.bytes)) {
    std::fputs("AttrValue not valid for manseq of road part.\n", stdout);
    return;
  }
  if (!TestAttr(object->classCode, kManCat, cat.bytes)) {
    std::fputs("AttrValue not valid for mancat of road part.\n", stdout);
    return;
  }
  if (!TestAttr(object->classCode, kClipStep, &clip)) {
    std::fputs("AttrValue not valid for clipstep of road part.\n", stdout);
    return;
  }
  // The lambda reads cat.at(i) for every sequence position, so the two lists must have the same
  // length.
  if (seq.count() != cat.count()) {
    std::fputs("manseq and mancat do not have the same number of elements.\n", stdout);
    return;
  }
  part->numManeuvers =
      AddSequencedEntries(SplitIdentifiers(text), seq, "maneuver", "categs", [&](int i, const std::string& id) {
        ManeuverEntry entry;
        entry.id = id;
        entry.part = part;
        entry.sequence = seq.at(i);
        entry.category = cat.at(i);
        entry.clipStep = clip;
        entry.cellX = place.cellX;
        entry.cellY = place.cellY;
        ManeuverTable.push_back(entry);
      });
}

void AddSignposts(const RoadPartPlace& place, ChartObject* object, ElementGraphPart* part) {
  part->numSignposts = 0;
  static char text[65536];
  if (GetAttr(object, kSignpostIds, text, sizeof text) == 0) return;
  if (!TestAttr(object->classCode, kSignpostIds, text)) {
    std::fputs("Signpost identifier with value not valid. The signpost information will be skipped.\n", stdout);
    return;
  }
  ListValue seq;
  uint8_t clip = 0;
  // As with maneuvers, a missing clip step also takes this path.
  if (!FindAttr(object, kSgnSeq) || GetAttr(object, kClipStep, &clip, 1) == 0) {
    std::fputs("\nWarning: Found signpost without essential attribute. Missing sgnseq.\n", stdout);
    PrintPosition(place, part);
    return;
  }
  GetAttr(object, kSgnSeq, seq.bytes, sizeof seq.bytes);
  if (!TestAttr(object->classCode, kSgnSeq, seq.bytes)) {
    std::fputs("AttrValue not valid for sgnseq of road part.\n", stdout);
    return;
  }
  if (!TestAttr(object->classCode, kClipStep, &clip)) {
    std::fputs("AttrValue not valid for clpstp of road part.\n", stdout);
    return;
  }
  part->numSignposts =
      AddSequencedEntries(SplitIdentifiers(text), seq, "signpost", "seqnums", [&](int i, const std::string& id) {
        SignpostEntry entry;
        entry.id = id;
        entry.sequence = seq.at(i);
        entry.part = part;
        entry.clipStep = clip;
        entry.cellX = place.cellX;
        entry.cellY = place.cellY;
        SignpostTable.push_back(entry);
      });
}
