#include "map/assembly/cells/window_simplifier.h"

#include <cmath>

WindowState Window;

void StartWindow(int32_t x, int32_t y, uint16_t extra1, uint16_t extra2, float tolerance) {
  Window.tolerance = tolerance;
  Window.points[0] = WindowPoint{x, y, extra1, extra2};
  Window.count = 1;
}

int AddWindowPoint(int32_t x, int32_t y, uint16_t extra1, uint16_t extra2) {
  if (Window.count >= kWindowSize) return 0;
  Window.points.at(Window.count) = WindowPoint{x, y, extra1, extra2};
  ++Window.count;
  return Window.count < kWindowSize - 1 ? 1 : 0;
}

int TakeWindowPoint(int32_t& x, int32_t& y, uint16_t& extra1, uint16_t& extra2) {
  const int n = Window.count;
  if (n <= 1) return 0;
  const WindowPoint& anchor = Window.points[0];
  int k = 1;
  for (int candidate = n - 1; candidate >= 2; --candidate) {
    const WindowPoint& end = Window.points[candidate];
    float distance = 0;
    for (int j = candidate - 1; j >= 1; --j) {
      const WindowPoint& p = Window.points[j];
      distance = SegmentDistance(anchor.x, anchor.y, end.x, end.y, p.x, p.y);
      if (distance > Window.tolerance) break;
    }
    if (distance < Window.tolerance) {
      k = candidate;
      break;
    }
  }
  const WindowPoint taken = Window.points[k];
  x = taken.x;
  y = taken.y;
  extra1 = taken.extra1;
  extra2 = taken.extra2;
  for (int i = k; i < n; ++i) Window.points[i - k] = Window.points[i];
  Window.count = n - k;
  return Window.count;
}

float PointDistance(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The differences are taken in 64 bits: two far-apart i32 values would
  // overflow a 32-bit subtraction.
  const float dx = static_cast<float>(int64_t{x1} - x0);
  const float dy = static_cast<float>(int64_t{y1} - y0);
  const float sum = dx * dx + dy * dy;
  if (!(sum > 0.0f)) return 0.0f;
  return std::sqrt(sum);
}

float SegmentDistance(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t px, int32_t py) {
  const float a = PointDistance(ax, ay, bx, by);
  const float b = PointDistance(px, py, ax, ay);
  const float c = PointDistance(px, py, bx, by);
  if (b == 0.0f || c == 0.0f) return 0.0f;
  if (a == 0.0f) return b;
  float t = (c * c - b * b - a * a) / (2.0f * b * a);
  if (t > 1.0f) t = 1.0f;
  if (t < -1.0f) t = -1.0f;
  // t is minus the cosine of the angle at A. A positive t puts the
  // projection of P behind A, where the nearest point of the segment is A
  // itself: without this the angle's sine would measure P against the whole
  // line and a spike pointing backwards would measure (nearly) 0.
  if (t > 0.0f) return b;
  const float angle = std::acos(t);
  if (a <= std::fabs(b * std::cos(angle))) return c <= b ? c : b;
  return static_cast<float>(std::fabs(b * std::sin(angle)));
}

int CompareInts(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
