#include "region.h"

#include <cctype>
#include <climits>

#include "platform/files.h"
#include "platform/paths.h"

namespace tessera {

namespace {

// One rule: hemisphere and side letters, then inclusive ranges of whole
// degrees. The strict comparisons of the rule table are written as their
// inclusive integer bounds ("lat < 6" is lat <= 5, "30 < lon < 85" is
// 31..84).
struct RegionRule {
  char hemisphere;
  char side;
  int latMin, latMax;
  int lonMin, lonMax;
  const char* region;
};

constexpr int kAny = INT_MIN;
constexpr int kAll = INT_MAX;

// Order matters: the first matching rule wins.
constexpr RegionRule kRegionRules[] = {
    {'N', 'W', kAny, 5, 31, 84, "SA-R"},       // lat < 6, 30 < lon < 85
    {'S', 'W', kAny, 59, 31, 84, "SA-R"},      // lat < 60, 30 < lon < 85
    {'S', 'E', kAny, 10, 70, 160, "AS-R"},     // lat <= 10, 70 <= lon <= 160
    {'N', 'E', kAny, 25, 70, 160, "AS-R"},     // lat <= 25, 70 <= lon <= 160
    {'N', 'E', 35, kAll, kAny, 50, "EU-R"},    // lat > 34, lon <= 50
    {'N', 'W', 35, kAll, kAny, 30, "EU-R"},    // lat > 34, lon <= 30
    {'N', 'W', 6, 25, 60, 120, "CA-R"},        // 6 <= lat <= 25, 60 <= lon <= 120
    {'N', 'W', 26, kAll, 50, 170, "NA-R"},     // lat >= 26, 50 <= lon <= 170
    {'N', 'E', 51, kAll, 51, 180, "RS-R"},     // lat >= 51, 51 <= lon <= 180
    {'N', 'E', kAny, 34, kAny, 54, "AF-R"},    // lat < 35, lon < 55
    {'N', 'W', kAny, 34, kAny, 19, "AF-R"},    // lat < 35, lon < 20
    {'S', 'E', kAny, 34, kAny, 54, "AF-R"},    // lat < 35, lon < 55
    {'S', 'W', kAny, 34, kAny, 19, "AF-R"},    // lat < 35, lon < 20
    {'N', 'E', 44, 49, 31, 70, "ME-R"},        // 43 < lat < 50, 30 < lon <= 70
    {'N', 'E', kAny, 9, 55, 100, "IN-R"},      // lat <= 9, 55 <= lon <= 100
    {'S', 'E', kAny, 24, 55, 100, "IN-R"},     // lat <= 24, 55 <= lon <= 100
    {'N', 'E', 23, 50, 71, 180, "AN-R"},       // 22 < lat <= 50, 70 < lon <= 180
    {'S', 'E', 10, 50, 110, 180, "AU-R"},      // 10 <= lat <= 50, 110 <= lon <= 180
    {'N', 'E', kAny, 29, 160, 180, "PC-R"},    // lat <= 29, 160 <= lon <= 180
    {'S', 'E', kAny, 30, 160, 180, "PC-R"},    // lat <= 30, 160 <= lon <= 180
    {'N', 'W', kAny, 30, 140, 180, "PC-R"},    // lat <= 30, 140 <= lon <= 180
    {'S', 'W', kAny, 30, 140, 180, "PC-R"},    // lat <= 30, 140 <= lon <= 180
};

// The integer value of up to count characters from pos, read as atoi reads
// them: optional blanks and sign, then digits up to the first other character.
int DegreesAt(const std::string& text, size_t pos, size_t count) {
  std::string part = pos < text.size() ? text.substr(pos, count) : std::string();
  size_t i = 0;
  while (i < part.size() && std::isspace(static_cast<unsigned char>(part[i]))) ++i;
  bool negative = false;
  if (i < part.size() && (part[i] == '+' || part[i] == '-')) negative = part[i++] == '-';
  int value = 0;
  while (i < part.size() && std::isdigit(static_cast<unsigned char>(part[i]))) value = value * 10 + (part[i++] - '0');
  return negative ? -value : value;
}

bool IsImageEntry(const std::string& name) {
  std::string lower = name;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto atInner = [&](const char* what) {
    size_t p = lower.find(what);
    return p != std::string::npos && p > 0;
  };
  return (atInner(".jpg") || atInner(".png") || atInner(".gif")) && atInner("_");
}

}  // namespace

std::string RegionFromTileName(const std::string& name) {
  size_t cut = name.find('_');
  if (cut == std::string::npos) return "CU-R";
  std::string latPart = name.substr(0, cut);
  std::string lonPart = name.substr(cut + 1);
  // The hemisphere and side letters are read in either case, as Map reads
  // them: a lower-case name is never taken for the other hemisphere.
  auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  char hemisphere = latPart.empty() ? '\0' : upper(latPart[0]);
  char side = lonPart.empty() ? '\0' : upper(lonPart[0]);
  int lat = DegreesAt(latPart, 1, 2);
  int lon = DegreesAt(lonPart, 1, 3);
  for (const auto& rule : kRegionRules) {
    if (rule.hemisphere == hemisphere && rule.side == side && lat >= rule.latMin && lat <= rule.latMax &&
        lon >= rule.lonMin && lon <= rule.lonMax)
      return rule.region;
  }
  return "CU-R";
}

int RegionFromTileNames(const std::string& folder, std::string* region, const std::set<std::string>& passOver) {
  const auto entries = plat::List(plat::JoinPath(folder, "*"), /*filesOnly=*/false);
  if (!entries) return -1;
  for (const auto& entry : *entries) {
    if (passOver.count(entry.name) || !IsImageEntry(entry.name)) continue;
    *region = RegionFromTileName(entry.name);
    return 1;
  }
  return 0;
}

}  // namespace tessera
