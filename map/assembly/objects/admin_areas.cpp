/*
 * Gathers the administrative areas named by class-132 road parts into the run-wide AdminAreas
 * state. CollectAdminAreas reads attribute 653 first and falls back to the place words of
 * attribute 665. Each name is joined with the object's "staten" text, split into state, region and
 * municipality, then cut and upper-cased by MakeArea. Collect first checks a two-entry cache of
 * recent areas and only on a miss inserts into the tree ordered by CompareAdminAreas, updating the
 * counters. ResetAdminAreas clears everything.
 */
#include "map/assembly/objects/admin_areas.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "map/chartdata/chart_model.h"
#include "map/chartdata/upper.h"
#include "platform/numbers.h"

AdminAreaState AdminAreas;

namespace {

constexpr uint16_t kAdminClass = 132;
constexpr uint16_t kStaten = 650, kAreaList = 653, kAreaPlaces = 665;

// Compares byte by byte after UpperChar; a shorter text that is a prefix of the longer one sorts
// first, so "ab" before "ABC" gives -1.
int CompareNoCase8(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = UpperChar(static_cast<unsigned char>(a[i])), y = UpperChar(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Keeps at most field-1 characters, so a field of 50 allows 49; field must be at least 1.
std::string Cut(std::string text, size_t field) {
  if (text.size() > field - 1) text.resize(field - 1);
  return text;
}

// Every call reads into one static 64 KiB buffer; a zero result from GetAttr gives "", and the
// text ends at the first NUL.
std::string GetText(const ChartObject* object, uint16_t code) {
  static std::vector<char> buffer(65536);
  if (GetAttr(object, code, buffer.data(), buffer.size()) == 0) return std::string();
  return std::string(buffer.data());
}

AdminArea MakeArea(const std::string& name, const std::string& staten) {
  AdminArea area;
  std::string state, region, municipality;
  SplitStaten(staten, state, region, municipality);
  area.name = Cut(name, kAdminNameField);
  area.state = Cut(state, kAdminStateField);
  area.region = Cut(region, kAdminStateField);
  area.municipality = Cut(municipality, kAdminStateField);
  UpperCaseString(area.name);
  UpperCaseString(area.state);
  UpperCaseString(area.region);
  UpperCaseString(area.municipality);
  return area;
}

// A cache hit returns before the tree is touched. On a miss, the new area takes slot 0 and the old
// slot 0 moves to slot 1. std::set never replaces an equal element, so the tree keeps the dbIndex
// of the first road part that named the area, and later ones only raise repeats.
void Collect(AdminArea area, uint32_t dbIndex) {
  AdminAreaState& s = AdminAreas;
  ++s.found;
  for (int i = 0; i < s.cached; ++i) {
    if (CompareAdminAreas(s.cache[i], area) == 0) {
      ++s.cacheHits;
      return;
    }
  }
  s.cache[1] = s.cache[0];
  s.cache[0] = area;
  if (s.cached < 2) ++s.cached;
  area.dbIndex = dbIndex;
  if (!s.tree.insert(area).second) ++s.repeats;
  else ++s.added;
  if (area.name.size() > kAdminLongName) s.longNames.insert(area.name);
}

// Attribute 653: one unmarked name names both sides; "+ " and "- " mark the
// two sides' names.
bool CollectAreaList(const ChartObject* object, uint32_t dbIndex) {
  std::string list = GetText(object, kAreaList);
  if (list.empty()) return false;
  std::string first, second;
  // "+ NORTH - SOUTH" gives plus 0 and minus 8. The first name is the text between the markers,
  // trimmed to "NORTH", and the second is everything after "- ", "SOUTH".
  size_t plus = list.find("+ "), minus = list.find("- ");
  if (plus == std::string::npos && minus == std::string::npos) {
    first = second = plat::Trim(list);
  } else {
    if (plus != std::string::npos) {
      size_t end = minus != std::string::npos && minus > plus ? minus : std::string::npos;
      first = plat::Trim(list.substr(plus + 2, end == std::string::npos ? std::string::npos : end - plus - 2));
    }
    if (minus != std::string::npos) {
      size_t end = plus != std::string::npos && plus > minus ? plus : std::string::npos;
      second = plat::Trim(list.substr(minus + 2, end == std::string::npos ? std::string::npos : end - minus - 2));
    }
  }
  std::string staten = GetText(object, kStaten);
  bool any = false;
  if (!first.empty()) {
    Collect(MakeArea(first, staten), dbIndex);
    any = true;
  }
  if (!second.empty()) {  // the same name as the first one is met again in the cache
    Collect(MakeArea(second, staten), dbIndex);
    any = true;
  }
  return any;
}

// Attribute 665: place names separated by blanks, "+", "-" and "@" skipped.
bool CollectAreaPlaces(const ChartObject* object, uint32_t dbIndex) {
  // Splitting at single blanks leaves empty words for doubled blanks, and these are skipped. Each
  // kept word is cut to 10 characters, and at most 10 kept words are used. For example, "OSLO +
  // BERGEN" collects OSLO and BERGEN.
  std::string places = GetText(object, kAreaPlaces);
  if (places.empty()) return false;
  std::string staten = GetText(object, kStaten);
  bool any = false;
  size_t used = 0, pos = 0;
  while (pos < places.size() && used < kAdminMaxPlaces) {
    size_t end = places.find(' ', pos);
    if (end == std::string::npos) end = places.size();
    std::string word = places.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty() || word == "+" || word == "-" || word == "@") continue;
    if (word.size() > kAdminPlaceLength) word.resize(kAdminPlaceLength);
    ++used;
    Collect(MakeArea(word, staten), dbIndex);
    any = true;
  }
  return any;
}

}  // namespace

// Used both by the tree's ordering and by the cache, so two areas are the same only when all four
// fields match ignoring case.
int CompareAdminAreas(const AdminArea& a, const AdminArea& b) {
  if (int c = CompareNoCase8(a.state, b.state)) return c;
  if (int c = CompareNoCase8(a.name, b.name)) return c;
  if (int c = CompareNoCase8(a.region, b.region)) return c;
  return CompareNoCase8(a.municipality, b.municipality);
}

void ResetAdminAreas() { AdminAreas = AdminAreaState(); }

// "A@B@C" gives A, B and C; with more than two '@', the rest goes to the municipality ("A@B@C@D"
// gives "C@D"). Any bad text gives the UNK_ defaults.
void SplitStaten(const std::string& text, std::string& state, std::string& region, std::string& municipality) {
  size_t at1 = text.find('@');
  size_t at2 = at1 == std::string::npos ? std::string::npos : text.find('@', at1 + 1);
  const char* message = nullptr;
  if (text.empty()) message = "!!!State is null!!!";
  else if (at1 == std::string::npos)
    message = "!!!No @ found in staten!!!Please Check!!!\nAssigned default value to state,region and municipality.";
  else if (at2 == std::string::npos) message = "!!!Only one @ found in staten!!!Please Check!!!";
  if (!message) {
    state = text.substr(0, at1);
    region = text.substr(at1 + 1, at2 - at1 - 1);
    municipality = text.substr(at2 + 1);
    return;
  }
  // Only the first ten bad texts print, and the tenth adds a notice that further messages stop.
  int n = ++AdminAreas.badStaten;
  if (n <= 10) {
    std::printf("\n%s\n", message);
    std::fputs("Assigned default value to state,region and municipality.\n", stdout);
    if (n == 10) {
      std::fputs("Message For this error will not be given anymore!!!\n", stdout);
      std::fputs("But it could be that it will happen again!!!\n", stdout);
      std::fputs("Default value will be assigned but no message will be shown!!!\n", stdout);
    }
  }
  state = "UNK_STATE";
  region = "UNK_REGION";
  municipality = "UNK_MUN";
}

// roadParts counts every class-132 object; attribute 665 is read only when attribute 653 yields no
// name.
bool CollectAdminAreas(const ChartObject* object, uint32_t dbIndex) {
  if (object->classCode != kAdminClass) return false;
  ++AdminAreas.roadParts;
  if (CollectAreaList(object, dbIndex)) return true;
  return CollectAreaPlaces(object, dbIndex);
}
