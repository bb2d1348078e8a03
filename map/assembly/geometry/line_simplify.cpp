#include "map/assembly/geometry/line_simplify.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/exit.h"

namespace {

constexpr long kDepthLimit = 10000000;

struct WorkRecord {
  uint8_t flag;
  double x;
  double y;
  uint32_t keep;  // 1 = the vertex stays
};

struct SubLine {
  int first;
  int last;
};

// The state of one call: the work buffer of the line and the sub-line table.
struct SimplifyState {
  std::vector<WorkRecord> work;
  std::vector<SubLine> subLines;  // kSubLineLimit entries and the scratch one
  int subLineCount = 0;
  double tolerance = 0;
  bool relocate = false;
  int iterations = 0;
  long depth = 0;
};

double SegmentDistance(const WorkRecord& p, const WorkRecord& a, const WorkRecord& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  if (dx == 0 && dy == 0) return std::hypot(p.x - a.x, p.y - a.y);
  const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
  if (t < 0) return std::hypot(p.x - a.x, p.y - a.y);
  if (t > 1) return std::hypot(p.x - b.x, p.y - b.y);
  return std::fabs((p.x - a.x) * dy - (p.y - a.y) * dx) / std::hypot(dx, dy);
}

struct Farthest {
  int index = -1;  // -1: no vertex between the ends
  double distance = 0;
};

// The vertex of the stretch (first, last) farthest from its chord, walking
// from first + 1 towards last and wrapping from the last index to 0; of equal
// distances the first met wins.
Farthest FarthestVertex(const SimplifyState& s, int first, int last) {
  Farthest best;
  const int n = static_cast<int>(s.work.size());
  int i = first + 1;
  if (i >= n) i = 0;
  while (i != last) {
    const double d = SegmentDistance(s.work[i], s.work[first], s.work[last]);
    if (best.index < 0 || d > best.distance) best = {i, d};
    if (++i >= n) i = 0;
  }
  return best;
}

// The best vertex: the farthest one when it lies beyond the tolerance, else -1.
int BestVertex(const SimplifyState& s, int first, int last) {
  const Farthest f = FarthestVertex(s, first, last);
  return f.index >= 0 && f.distance > s.tolerance ? f.index : -1;
}

int Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// True when p and q lie on the same side of the line through a and b: the
// signs of both coordinates of their perpendicular offsets agree (a zero
// offset coordinate agrees only with another zero).
bool SameSide(const WorkRecord& p, const WorkRecord& q, const WorkRecord& a, const WorkRecord& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  auto offset = [&](const WorkRecord& r, double& ox, double& oy) {
    const double t = len2 == 0 ? 0 : ((r.x - a.x) * dx + (r.y - a.y) * dy) / len2;
    ox = r.x - (a.x + t * dx);
    oy = r.y - (a.y + t * dy);
  };
  double px, py, qx, qy;
  offset(p, px, py);
  offset(q, qx, qy);
  return Sign(px) == Sign(qx) && Sign(py) == Sign(qy);
}

// Whether vertex v of (a, b) sits where both stretches it closes stay within
// the tolerance (the two farthest distances, unsigned).
bool Passes(const SimplifyState& s, int a, int v, int b) {
  const Farthest f1 = FarthestVertex(s, a, v);
  const Farthest f2 = FarthestVertex(s, v, b);
  return (f1.index < 0 || f1.distance <= s.tolerance) && (f2.index < 0 || f2.distance <= s.tolerance);
}

// Moves the chosen vertex v of the stretch (a, b) by up to the tolerance, in
// the direction that brings both new stretches closer to their vertices.
void Relocate(SimplifyState& s, int a, int v, int b) {
  // The stretches are measured through the scratch sub-line.
  SubLine& scratch = s.subLines[kSubLineLimit];
  scratch = {a, v};
  const int p1 = BestVertex(s, scratch.first, scratch.last);
  scratch = {v, b};
  const int p2 = BestVertex(s, scratch.first, scratch.last);
  if (p1 < 0 || p2 < 0) return;
  WorkRecord& V = s.work[v];
  const WorkRecord& A = s.work[a];
  const WorkRecord& B = s.work[b];
  double d1 = SegmentDistance(s.work[p1], A, V);
  double d2 = SegmentDistance(s.work[p2], V, B);
  if (SameSide(s.work[p1], B, A, V)) d1 = -d1;
  if (SameSide(s.work[p2], A, V, B)) d2 = -d2;
  if (d1 == 0 && d2 == 0) return;
  const double l1 = std::hypot(V.x - A.x, V.y - A.y);
  const double l2 = std::hypot(V.x - B.x, V.y - B.y);
  if (l1 == 0 || l2 == 0) return;
  const double e1x = (V.x - A.x) / l1, e1y = (V.y - A.y) / l1;
  const double e2x = (V.x - B.x) / l2, e2y = (V.y - B.y) / l2;
  double wx = e1x * d2 + e2x * d1, wy = e1y * d2 + e2y * d1;
  const double lw = std::hypot(wx, wy);
  if (lw == 0) return;
  wx /= lw;
  wy /= lw;
  const double x0 = V.x, y0 = V.y;
  const double T = s.tolerance;
  V.x = x0 + wx * T;
  V.y = y0 + wy * T;
  bool passed = Passes(s, a, v, b);
  if (passed) return;
  double step = T, change = T;
  for (int i = 0; i < s.iterations; ++i) {
    change /= 2;
    step = passed ? step + change : step - change;
    V.x = x0 + wx * step;
    V.y = y0 + wy * step;
    passed = Passes(s, a, v, b);
  }
  if (!passed) {
    V.x = x0;
    V.y = y0;
  }
}

// Takes a new sub-line slot; the table's end ends the process.
int NewSubLine(SimplifyState& s) {
  ++s.subLineCount;
  if (s.subLineCount >= kSubLineLimit) {
    std::fprintf(stderr, "Line buffer is too small. The current size is %d.\n", kSubLineLimit);
    plat::Exit(1);
  }
  return s.subLineCount;
}

// The recursive split, run on an explicit stack so that a long line cannot
// exhaust the process stack. Each frame is one split at vertex m of the
// stretch (s, e) reusing slot p; it first divides (s, m), then (m, e), in
// the order the recursion would.
void SplitAll(SimplifyState& st, int m0, int s0, int e0, int p0) {
  struct Frame {
    int m, s, e, p, q;
    int phase;  // 0: not started, 1: left side done
  };
  std::vector<Frame> stack;
  stack.push_back({m0, s0, e0, p0, -1, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.phase == 0) {
      if (++st.depth > kDepthLimit) {
        stack.pop_back();
        continue;
      }
      f.q = NewSubLine(st);
      st.work[f.m].keep = 1;
      st.subLines[f.p] = {f.s, f.m};
      st.subLines[f.q] = {f.m, f.e};
      f.phase = 1;
      const int v = BestVertex(st, f.s, f.m);
      if (v >= 0) {
        if (st.relocate) Relocate(st, f.s, v, f.m);
        const Frame left{v, f.s, f.m, f.p, -1, 0};
        stack.push_back(left);
      }
      continue;
    }
    const Frame done = f;
    stack.pop_back();
    const int v = BestVertex(st, done.m, done.e);
    if (v >= 0) {
      if (st.relocate) Relocate(st, done.m, v, done.e);
      stack.push_back({v, done.m, done.e, done.q, -1, 0});
    }
  }
}

}  // namespace

int SimplifyLine(SimplifyRecord* records, int32_t& count, double tolerance, int relocate, int iterations) {
  const int32_t n = count;
  count = 0;
  if (n <= 0) return 0;
  SimplifyState st;
  // One work buffer for the whole line. The line is never cut into chunks:
  // a result that depended on how much memory happened to be free would make
  // the same map come out differently.
  try {
    st.work.resize(static_cast<size_t>(n));
    st.subLines.resize(kSubLineLimit + 1);
  } catch (const std::bad_alloc&) {
    count = n;
    return 1;
  }
  st.tolerance = tolerance;
  st.relocate = relocate != 0;
  st.iterations = iterations;
  for (int32_t i = 0; i < n; ++i) st.work[i] = {records[i].flag, records[i].x, records[i].y, 0};
  st.work[0].keep = 1;
  st.subLines[0] = {0, 0};
  st.subLineCount = 0;
  SplitAll(st, n - 1, 0, 0, 0);
  for (const WorkRecord& w : st.work) {
    if (!w.keep) continue;
    records[count++] = SimplifyRecord{w.flag, w.x, w.y};
  }
  return 0;
}
