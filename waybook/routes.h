// Routes: the in-memory route records, the host's route XML file (read, and
// appended to one route at a time) and GPX 1.0 routes (read, and written
// from either source).
//
// The route XML file holds "Root" > "RoutePointCollection" >
// "RoutePointList" elements, one per route, every value in an attribute
// "Value" and positions in Mercator metres.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace waybook {

struct RoutePointRecord {
  int32_t y = 0;  // Mercator metres
  int32_t x = 0;
  int32_t roadPtr = 0;
  int32_t beginRoadPtr = 0;
  int32_t endRoadPtr = 0;
  uint8_t type = 0;  // 0 start, 1 intermediate, 2 destination
  std::array<char16_t, 100> description{};
};

struct RouteRecord {
  std::array<char16_t, 100> name{};
  int32_t icon = 0;
  std::vector<RoutePointRecord> points;
  int32_t pointCount = 0;
  int32_t routeCount = 0;  // number of routes of the array; first record only
};

// The text of a new route XML file (63 bytes, line feeds only).
extern const char kNewRouteXmlText[];

// The routes of a route XML file, or of a GPX file's "rte" elements; empty
// (no route) when the file cannot be read.
std::vector<RouteRecord> ReadRouteXml(const std::string& path);
std::vector<RouteRecord> ReadGpxRoute(const std::string& path);
// By the file name's own extension: a name that ends with ".xml" (in any
// letter case) is a route XML file, any other a GPX file.
bool IsRouteXmlPath(const std::string& path);
std::vector<RouteRecord> ReadRoutes(const std::string& sourcePath);

// The "RoutePointList" text of one route (point types recomputed: first 0,
// last 2, others 1), ending with CR LF.
std::u16string RoutePointListText(const RouteRecord& route);

// Appends the source's route named routeName (or its first route when none
// has that name) to the route XML file, creating the file when there is
// none or it is empty. Returns 1 when the route was appended; 0 when the
// source has no route, the route XML file is not one well-formed document
// that ends with the end tag of a "RoutePointCollection" and that of its
// top element (whatever its length), or the file cannot be read or written.
int AppendRouteXml(const std::u16string& routeName, const std::string& sourcePath,
                   const std::string& routeXmlPath);

// Writes the source's routes as a GPX document. Returns 1 when written, 0
// when the source holds no route or the GPX file cannot be written.
int WriteGpxRoute(const std::string& sourcePath, const std::string& gpxPath);

}  // namespace waybook
