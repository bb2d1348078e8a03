// Maneuvers and signposts of road parts: each identifier of a road part's
// lists becomes one entry of the run-wide maneuver or signpost table, and the
// part keeps how many it added.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "map/assembly/objects/road_network.h"

struct ChartObject;

constexpr size_t kManeuverIdLength = 49;

struct ManeuverEntry {
  std::string id;  // up to 49 characters, cut at its first "."
  ElementGraphPart* part = nullptr;
  uint8_t sequence = 0;
  uint8_t category = 0;
  uint8_t clipStep = 0;
  int32_t cellX = 0, cellY = 0;
  uint8_t zero1 = 0, zero2 = 0;
  uint8_t one = 1;
};

struct SignpostEntry {
  std::string id;
  uint8_t sequence = 0;
  ElementGraphPart* part = nullptr;
  uint8_t clipStep = 0;
  int32_t cellX = 0, cellY = 0;
};

extern std::vector<ManeuverEntry> ManeuverTable;
extern std::vector<SignpostEntry> SignpostTable;

// Both set the part's count to the entries they added.
void AddManeuvers(const RoadPartPlace& place, ChartObject* object, ElementGraphPart* part);
void AddSignposts(const RoadPartPlace& place, ChartObject* object, ElementGraphPart* part);
