// The sliding window that thins the points of a chain before it is encoded:
// points are fed in one at a time, and whenever the window fills, the point
// farthest along the line that the anchor can reach without leaving a skipped
// point farther than the tolerance from the straight segment is taken out as
// the next kept point and becomes the new anchor.
#pragma once
#include <array>
#include <cstdint>

constexpr int kWindowSize = 15;

struct WindowPoint {
  int32_t x = 0;
  int32_t y = 0;
  uint16_t extra1 = 0;  // carried with the point, never looked at
  uint16_t extra2 = 0;
};

struct WindowState {
  std::array<WindowPoint, kWindowSize> points{};  // entry 0 is the anchor
  int32_t count = 0;
  float tolerance = 0;
};

// One window per run; its users never nest it.
extern WindowState Window;

void StartWindow(int32_t x, int32_t y, uint16_t extra1, uint16_t extra2, float tolerance);
// 1 while more points may be added; 0 once the window holds 14 entries (take
// a point first). With 15 entries held, nothing is stored and 0 is returned.
int AddWindowPoint(int32_t x, int32_t y, uint16_t extra1, uint16_t extra2);
// Takes the next kept point and returns the new count; 0 with nothing taken
// when only the anchor is left.
int TakeWindowPoint(int32_t& x, int32_t& y, uint16_t& extra1, uint16_t& extra2);

// Distances in single precision, as the chains are measured.
float PointDistance(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
float SegmentDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py);
// Sort comparator of the geometry code: -1, 0 or 1.
int CompareInts(int32_t a, int32_t b);
