// Administrative areas of road parts: each distinct place (name, state,
// region, municipality) named by a class-132 object is kept once in a
// run-wide ordered tree with the DB index of the first road part naming it.
#pragma once
#include <cstdint>
#include <set>
#include <string>

struct ChartObject;

constexpr size_t kAdminNameField = 50, kAdminStateField = 400;
constexpr size_t kAdminPlaceLength = 10, kAdminMaxPlaces = 10, kAdminLongName = 32;

struct AdminArea {
  std::string name, state, region, municipality;  // upper-cased, cut to their fields
  char code[10] = {};
  uint32_t dbIndex = 0;
};

// By state, name, region and municipality, each ignoring letter case.
int CompareAdminAreas(const AdminArea& a, const AdminArea& b);
struct AdminAreaLess {
  bool operator()(const AdminArea& a, const AdminArea& b) const { return CompareAdminAreas(a, b) < 0; }
};

struct AdminAreaState {
  std::set<AdminArea, AdminAreaLess> tree;
  AdminArea cache[2];
  int cached = 0;  // entries of the cache in use
  uint32_t roadParts = 0, found = 0, cacheHits = 0, repeats = 0, added = 0;
  std::set<std::string> longNames;
  int badStaten = 0;  // bad "staten" texts so far (messages stop after ten)
};

extern AdminAreaState AdminAreas;
void ResetAdminAreas();

// Splits "state@region@municipality"; bad texts give the default names.
void SplitStaten(const std::string& text, std::string& state, std::string& region, std::string& municipality);

// Collects the areas of a class-132 object (other classes: false). True
// when the object added or met an area.
bool CollectAdminAreas(const ChartObject* object, uint32_t dbIndex);
