// Boolean operations on polygons of several contours, each an outer boundary
// or a hole, by Vatti's scan-line method: the level outlines are read with
// it, cut into tiles and tested against the cells' rectangles.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

struct GpcVertex {
  double x = 0;  // longitude (or easting) in the caller's units
  double y = 0;  // latitude (or northing)
};

// One contour, closed implicitly: the last vertex joins the first, which is
// not repeated.
struct GpcContour {
  std::vector<GpcVertex> vertices;
  int32_t Count() const { return static_cast<int32_t>(vertices.size()); }
};

// Contours and their hole flags (non-zero = a hole), one flag per contour.
// An empty polygon has no contours.
struct GpcPolygon {
  std::vector<int32_t> holes;
  std::vector<GpcContour> contours;
  int32_t Count() const { return static_cast<int32_t>(contours.size()); }
};

enum GpcOperation { GpcDifference = 0, GpcIntersection = 1, GpcExclusiveOr = 2, GpcUnion = 3 };

// Reads a polygon in the clipper's text form: the contour count, then for
// each contour its vertex count, its hole flag (only when readHoles is
// non-zero) and that many "x y" pairs, all separated by white space.
// Reading stops at the first number that cannot be read: the polygon keeps
// the contours and vertices read so far. Negative counts read as 0. True
// when every number the counts announce was read; false when the file (or a
// read) stopped before.
bool ReadPolygon(std::FILE* file, int readHoles, GpcPolygon& polygon);
// Appends a copy of the contour with the given hole flag.
void AddContour(GpcPolygon& polygon, const GpcContour& contour, int32_t hole);
// result = subject op clip. The result may be the subject or the clip record
// itself; otherwise its old contents are replaced.
void ClipPolygon(GpcOperation op, GpcPolygon& subject, GpcPolygon& clip, GpcPolygon& result);
// Releases every contour and sets the contour count to 0.
void FreePolygon(GpcPolygon& polygon);

// An allocation of the clipper failed: "gpc malloc failure: <stage>, <bytes>"
// on standard error, then the run ends as a failure, with exit code 1.
[[noreturn]] void GpcAllocFailure(const char* stage, long bytes);
