#include "map/assembly/geometry/polygon_clipper.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <set>

#include "platform/exit.h"

void GpcAllocFailure(const char* stage, long bytes) {
  std::fprintf(stderr, "gpc malloc failure: %s, %ld\n", stage, bytes);
  // The run cannot go on: it ends as a failure, like every other fatal end.
  plat::Exit(1);
}

namespace {

// Two coordinates or slopes closer than one step of a double at 1.0 are one.
constexpr double kEpsilon = 2.220446049250313e-16;
constexpr double kLargest = 1.7976931348623157e+308;

bool Near(double a, double b) { return std::fabs(a - b) <= kEpsilon; }

// Index of the two input polygons in the per-polygon flags.
constexpr int kClip = 0;
constexpr int kSubject = 1;
// Index of the two sides of a scanbeam boundary.
constexpr int kAbove = 0;
constexpr int kBelow = 1;
// Sides of a bundle and parities: 0 outside (left), 1 inside (right).
constexpr int kLeft = 0;
constexpr int kRight = 1;

enum class Bundle { kSingle, kHead, kTail };

// Whether a horizontal stretch of a polygon's outline runs along the current
// boundary to the left of the edge being visited, and on which side of it
// the polygon lies.
enum Horizontal { kNone = 0, kBottom = 1, kTop = 2 };

// Next horizontal state by the current one and by where the edge's polygon
// meets the boundary (above only, below only, both) and the parity after it.
constexpr Horizontal kNextHorizontal[3][6] = {
    {kBottom, kTop, kTop, kBottom, kNone, kNone},
    {kNone, kNone, kNone, kNone, kTop, kTop},
    {kNone, kNone, kNone, kNone, kBottom, kBottom},
};

// Classes of an output vertex by which of its four quadrants lie in the
// result: top right 1, top left 2, bottom right 4, bottom left 8.
enum VertexClass {
  kExternalMax = 1,
  kExternalLeft = 2,
  kExternalRight = 4,
  kRightEdge = 5,
  kInternalMaxMin = 6,
  kInternalMin = 7,
  kExternalMin = 8,
  kExternalMaxMin = 9,
  kLeftEdge = 10,
  kInternalLeft = 11,
  kInternalRight = 13,
  kInternalMax = 14,
};

// One edge of a bound (a chain of edges rising from a local minimum).
struct Edge {
  GpcVertex bot;
  GpcVertex top;
  double xb = 0;  // x at the bottom of the current scanbeam
  double xt = 0;  // x at its top
  double dx = 0;  // change of x per unit of y
  int polygon = kSubject;
  bool bundle[2][2] = {};  // [above/below][clip/subject]: the bundle holds an odd number of that polygon's edges
  int bside[2] = {kLeft, kLeft};
  Bundle bstate[2] = {Bundle::kSingle, Bundle::kSingle};
  int out[2] = {-1, -1};  // output contour being built on each side, -1 none
  Edge* successor = nullptr;
};

struct LocalMinimum {
  double y;
  std::vector<Edge*> bounds;  // by x at the minimum, then by slope
};

struct Crossing {
  Edge* left;
  Edge* right;
  double x;
  double y;  // above the scanbeam's bottom
};

struct SortedEdge {
  Edge* edge;
  double xb;
  double xt;
  double dx;
};

// Output contours are lists of vertices grown at both ends; contours that
// meet are merged, the absorbed one pointing at the survivor.
struct OutVertex {
  double x;
  double y;
  int next;
};

struct OutContour {
  int left;
  int right;
  int proxy;
  bool active;
  bool hole;
};

struct Box {
  double xmin = kLargest, ymin = kLargest, xmax = -kLargest, ymax = -kLargest;
};

template <class T>
void Append(std::vector<T>& list, const T& item, const char* stage) {
  try {
    list.push_back(item);
  } catch (const std::bad_alloc&) {
    GpcAllocFailure(stage, static_cast<long>(sizeof(T)));
  }
}

template <class T>
void Size(std::vector<T>& list, size_t count, const char* stage) {
  try {
    list.resize(count);
  } catch (const std::bad_alloc&) {
    GpcAllocFailure(stage, static_cast<long>(count * sizeof(T)));
  }
}

std::vector<Box> ContourBoxes(const GpcPolygon& p) {
  std::vector<Box> boxes;
  Size(boxes, p.contours.size(), "Bounding box creation");
  for (size_t c = 0; c < p.contours.size(); ++c) {
    Box& b = boxes[c];
    for (const GpcVertex& v : p.contours[c].vertices) {
      b.xmin = std::min(b.xmin, v.x);
      b.xmax = std::max(b.xmax, v.x);
      b.ymin = std::min(b.ymin, v.y);
      b.ymax = std::max(b.ymax, v.y);
    }
  }
  return boxes;
}

class Clipper {
 public:
  explicit Clipper(GpcOperation op) : op_(op) {}

  void Run(GpcPolygon& subject, GpcPolygon& clip, GpcPolygon& result);

 private:
  bool Combine(bool clipIn, bool subjectIn) const {
    switch (op_) {
      case GpcExclusiveOr:
        return clipIn != subjectIn;
      case GpcUnion:
        return clipIn || subjectIn;
      default:
        return clipIn && subjectIn;
    }
  }

  void MarkContributing(const GpcPolygon& subject, const GpcPolygon& clip, std::vector<char>& skipSubject,
                        std::vector<char>& skipClip);
  void BuildBounds(const GpcPolygon& p, const std::vector<char>& skip, int polygon, std::vector<Edge>& store);
  void InsertBound(double y, Edge* first);
  void InsertIntoActive(Edge* e);
  void AddCrossing(Edge* left, Edge* right, double x, double y);
  void BuildCrossings(double dy);
  void BoundaryPass(double yb, int parity[2]);
  void CrossingPass(double yb);
  bool Adjacent(const Edge* e0, const Edge* e1) const;
  void OrderCrossings();
  void SwapInActive(Edge* e0, Edge* e1);

  int StartContour(Edge* e, double x, double y);
  void AddLeft(int c, double x, double y);
  void AddRight(int c, double x, double y);
  void MergeLeft(int p, int q);
  void MergeRight(int p, int q);
  void Redirect(int from, int to);
  void Collect(GpcPolygon& result);

  GpcOperation op_;
  std::vector<LocalMinimum> minima_;  // ascending y
  std::set<double> beamSet_;
  std::vector<Edge*> active_;  // by x, left to right
  std::vector<Crossing> crossings_;
  std::vector<SortedEdge> sorted_;
  std::vector<OutVertex> vertices_;
  std::vector<OutContour> contours_;  // in the order they were started
};

void Clipper::MarkContributing(const GpcPolygon& subject, const GpcPolygon& clip, std::vector<char>& skipSubject,
                               std::vector<char>& skipClip) {
  const std::vector<Box> s = ContourBoxes(subject);
  const std::vector<Box> c = ContourBoxes(clip);
  std::vector<char> overlap;
  Size(overlap, s.size() * c.size(), "overlap table creation");
  for (size_t j = 0; j < c.size(); ++j)
    for (size_t i = 0; i < s.size(); ++i)
      overlap[j * s.size() + i] = !(s[i].xmax < c[j].xmin || s[i].xmin > c[j].xmax) &&
                                  !(s[i].ymax < c[j].ymin || s[i].ymin > c[j].ymax);
  // A clip contour that meets no subject contour can change neither a
  // difference nor an intersection.
  for (size_t j = 0; j < c.size(); ++j) {
    bool any = false;
    for (size_t i = 0; i < s.size() && !any; ++i) any = overlap[j * s.size() + i];
    skipClip[j] = !any;
  }
  // A subject contour that meets no clip contour is left out of an
  // intersection (a difference keeps it whole).
  if (op_ == GpcIntersection) {
    for (size_t i = 0; i < s.size(); ++i) {
      bool any = false;
      for (size_t j = 0; j < c.size() && !any; ++j) any = overlap[j * s.size() + i];
      skipSubject[i] = !any;
    }
  }
}

void Clipper::InsertBound(double y, Edge* first) {
  auto at = std::lower_bound(minima_.begin(), minima_.end(), y,
                             [](const LocalMinimum& m, double value) { return m.y < value; });
  if (at == minima_.end() || at->y != y) {
    try {
      at = minima_.insert(at, LocalMinimum{y, {}});
    } catch (const std::bad_alloc&) {
      GpcAllocFailure("LMT insertion", static_cast<long>(sizeof(LocalMinimum)));
    }
  }
  std::vector<Edge*>& bounds = at->bounds;
  auto before = [](const Edge* a, const Edge* b) {
    return a->bot.x < b->bot.x || (a->bot.x == b->bot.x && a->dx < b->dx);
  };
  auto pos = std::upper_bound(bounds.begin(), bounds.end(), first, before);
  try {
    bounds.insert(pos, first);
  } catch (const std::bad_alloc&) {
    GpcAllocFailure("LMT insertion", static_cast<long>(sizeof(Edge*)));
  }
}

void Clipper::BuildBounds(const GpcPolygon& p, const std::vector<char>& skip, int polygon,
                          std::vector<Edge>& store) {
  // A vertex between two neighbours of its own height lies inside a
  // horizontal run and adds nothing.
  auto optimal = [](const std::vector<GpcVertex>& v, size_t i) {
    const size_t n = v.size();
    return v[(i + n - 1) % n].y != v[i].y || v[(i + 1) % n].y != v[i].y;
  };
  size_t total = 0;
  for (size_t c = 0; c < p.contours.size(); ++c) {
    if (skip[c]) continue;
    const std::vector<GpcVertex>& v = p.contours[c].vertices;
    for (size_t i = 0; i < v.size(); ++i) total += optimal(v, i);
  }
  // The store is sized once, so the edges never move.
  try {
    store.reserve(total);
  } catch (const std::bad_alloc&) {
    GpcAllocFailure("edge table creation", static_cast<long>(total * sizeof(Edge)));
  }
  std::vector<GpcVertex> kept;
  for (size_t c = 0; c < p.contours.size(); ++c) {
    if (skip[c]) continue;
    const std::vector<GpcVertex>& v = p.contours[c].vertices;
    kept.clear();
    for (size_t i = 0; i < v.size(); ++i) {
      if (!optimal(v, i)) continue;
      Append(kept, v[i], "edge table creation");
      try {
        beamSet_.insert(v[i].y);
      } catch (const std::bad_alloc&) {
        GpcAllocFailure("scanbeam tree insertion", static_cast<long>(sizeof(double)));
      }
    }
    const int n = static_cast<int>(kept.size());
    if (n == 0) continue;
    // Each local minimum starts two bounds: one rising through the
    // following vertices, one through the preceding ones.
    for (int direction = 0; direction < 2; ++direction) {
      auto step = [n, direction](int i) { return direction == 0 ? (i + 1) % n : (i + n - 1) % n; };
      auto back = [n, direction](int i) { return direction == 0 ? (i + n - 1) % n : (i + 1) % n; };
      for (int m = 0; m < n; ++m) {
        // A bound starts where the outline rises strictly in its direction
        // and does not fall behind it.
        if (!(kept[back(m)].y >= kept[m].y && kept[step(m)].y > kept[m].y)) continue;
        int edges = 1;
        for (int top = step(m); kept[step(top)].y > kept[top].y; top = step(top)) ++edges;
        Edge* first = store.data() + store.size();
        int v0 = m;
        for (int i = 0; i < edges; ++i) {
          Edge e;
          e.bot = kept[v0];
          e.xb = e.bot.x;
          v0 = step(v0);
          e.top = kept[v0];
          e.dx = (e.top.x - e.bot.x) / (e.top.y - e.bot.y);
          e.polygon = polygon;
          e.bside[kClip] = op_ == GpcDifference ? kRight : kLeft;
          e.bside[kSubject] = kLeft;
          store.push_back(e);  // within the reserved room
        }
        for (int i = 0; i + 1 < edges; ++i) first[i].successor = &first[i + 1];
        InsertBound(first->bot.y, first);
      }
    }
  }
}

void Clipper::InsertIntoActive(Edge* e) {
  auto before = [](const Edge* a, const Edge* b) { return a->xb < b->xb || (a->xb == b->xb && a->dx < b->dx); };
  active_.insert(std::upper_bound(active_.begin(), active_.end(), e, before), e);
}

int Clipper::StartContour(Edge* e, double x, double y) {
  const int v = static_cast<int>(vertices_.size());
  Append(vertices_, OutVertex{x, y, -1}, "vertex node creation");
  const int c = static_cast<int>(contours_.size());
  Append(contours_, OutContour{v, v, c, true, false}, "polygon node creation");
  e->out[kAbove] = c;
  return c;
}

void Clipper::AddLeft(int c, double x, double y) {
  if (c < 0) return;
  OutContour& k = contours_[contours_[c].proxy];
  const int v = static_cast<int>(vertices_.size());
  Append(vertices_, OutVertex{x, y, k.left}, "vertex node creation");
  k.left = v;
}

void Clipper::AddRight(int c, double x, double y) {
  if (c < 0) return;
  const int owner = contours_[c].proxy;
  const int v = static_cast<int>(vertices_.size());
  Append(vertices_, OutVertex{x, y, -1}, "vertex node creation");
  OutContour& k = contours_[owner];
  vertices_[k.right].next = v;
  k.right = v;
}

void Clipper::Redirect(int from, int to) {
  for (OutContour& k : contours_) {
    if (k.proxy == from) {
      k.active = false;
      k.proxy = to;
    }
  }
}

// p's vertices go before q's; a contour closed this way is a hole.
void Clipper::MergeLeft(int p, int q) {
  if (p < 0 || q < 0) return;
  const int P = contours_[p].proxy, Q = contours_[q].proxy;
  contours_[Q].hole = true;
  if (P == Q) return;
  vertices_[contours_[P].right].next = contours_[Q].left;
  contours_[Q].left = contours_[P].left;
  Redirect(P, Q);
}

// p's vertices go after q's; a contour closed this way is an outer one.
void Clipper::MergeRight(int p, int q) {
  if (p < 0 || q < 0) return;
  const int P = contours_[p].proxy, Q = contours_[q].proxy;
  contours_[Q].hole = false;
  if (P == Q) return;
  vertices_[contours_[Q].right].next = contours_[P].left;
  contours_[Q].right = contours_[P].right;
  Redirect(P, Q);
}

void Clipper::BoundaryPass(double yb, int parity[2]) {
  // Group coincident edges (same x and slope above the boundary) into
  // bundles: the rightmost edge of a bundle is its head and carries the
  // parity of the whole group, the others are tails.
  if (active_.empty()) return;
  auto setUp = [yb](Edge* e) {
    e->bundle[kAbove][e->polygon] = e->top.y != yb;
    e->bundle[kAbove][!e->polygon] = false;
    e->bstate[kAbove] = Bundle::kSingle;
  };
  Edge* head = active_[0];
  setUp(head);
  for (size_t i = 1; i < active_.size(); ++i) {
    Edge* e = active_[i];
    setUp(e);
    if (!e->bundle[kAbove][e->polygon]) continue;
    if (Near(head->xb, e->xb) && Near(head->dx, e->dx) && head->top.y != yb) {
      e->bundle[kAbove][e->polygon] ^= head->bundle[kAbove][e->polygon];
      e->bundle[kAbove][!e->polygon] = head->bundle[kAbove][!e->polygon];
      e->bstate[kAbove] = Bundle::kHead;
      head->bundle[kAbove][kClip] = false;
      head->bundle[kAbove][kSubject] = false;
      head->bstate[kAbove] = Bundle::kTail;
    }
    head = e;
  }

  int horizontal[2] = {kNone, kNone};
  double px = -kLargest;  // x of the last vertex written on this boundary
  int carried = -1;       // contour passed from one edge to the next
  for (Edge* e : active_) {
    const int exists[2] = {e->bundle[kAbove][kClip] + (e->bundle[kBelow][kClip] << 1),
                           e->bundle[kAbove][kSubject] + (e->bundle[kBelow][kSubject] << 1)};
    if (!exists[kClip] && !exists[kSubject]) continue;
    e->bside[kClip] = parity[kClip];
    e->bside[kSubject] = parity[kSubject];

    bool contributing;
    const bool hC = horizontal[kClip] != kNone, hS = horizontal[kSubject] != kNone;
    const bool bothMeet = exists[kClip] && exists[kSubject] && parity[kClip] == parity[kSubject];
    switch (op_) {
      case GpcExclusiveOr:
        contributing = exists[kClip] || exists[kSubject];
        break;
      case GpcUnion:
        contributing = (exists[kClip] && (!parity[kSubject] || hS)) || (exists[kSubject] && (!parity[kClip] || hC)) ||
                       bothMeet;
        break;
      default:
        contributing = (exists[kClip] && (parity[kSubject] || hS)) || (exists[kSubject] && (parity[kClip] || hC)) ||
                       bothMeet;
        break;
    }
    const bool br = Combine(parity[kClip], parity[kSubject]);
    const bool bl = Combine(parity[kClip] ^ e->bundle[kAbove][kClip], parity[kSubject] ^ e->bundle[kAbove][kSubject]);
    const bool tr = Combine(parity[kClip] ^ hC, parity[kSubject] ^ hS);
    const bool tl = Combine(parity[kClip] ^ hC ^ e->bundle[kBelow][kClip],
                            parity[kSubject] ^ hS ^ e->bundle[kBelow][kSubject]);

    parity[kClip] ^= e->bundle[kAbove][kClip];
    parity[kSubject] ^= e->bundle[kAbove][kSubject];
    for (int k = 0; k < 2; ++k)
      if (exists[k]) horizontal[k] = kNextHorizontal[horizontal[k]][((exists[k] - 1) << 1) + parity[k]];

    if (!contributing) continue;
    const double xb = e->xb;
    switch (tr + (tl << 1) + (br << 2) + (bl << 3)) {
      case kExternalMin:
      case kInternalMin:
        carried = StartContour(e, xb, yb);
        px = xb;
        break;
      case kExternalRight:
        if (xb != px) {
          AddRight(carried, xb, yb);
          px = xb;
        }
        e->out[kAbove] = carried;
        carried = -1;
        break;
      case kExternalLeft:
        AddLeft(e->out[kBelow], xb, yb);
        px = xb;
        carried = e->out[kBelow];
        break;
      case kExternalMax:
        if (xb != px) {
          AddLeft(carried, xb, yb);
          px = xb;
        }
        MergeRight(carried, e->out[kBelow]);
        carried = -1;
        break;
      case kInternalLeft:
        if (xb != px) {
          AddLeft(carried, xb, yb);
          px = xb;
        }
        e->out[kAbove] = carried;
        carried = -1;
        break;
      case kInternalRight:
        AddRight(e->out[kBelow], xb, yb);
        px = xb;
        carried = e->out[kBelow];
        e->out[kBelow] = -1;
        break;
      case kInternalMax:
        if (xb != px) {
          AddRight(carried, xb, yb);
          px = xb;
        }
        MergeLeft(carried, e->out[kBelow]);
        carried = -1;
        e->out[kBelow] = -1;
        break;
      case kInternalMaxMin:
        if (xb != px) {
          AddRight(carried, xb, yb);
          px = xb;
        }
        MergeLeft(carried, e->out[kBelow]);
        e->out[kBelow] = -1;
        carried = StartContour(e, xb, yb);
        break;
      case kExternalMaxMin:
        if (xb != px) {
          AddLeft(carried, xb, yb);
          px = xb;
        }
        MergeRight(carried, e->out[kBelow]);
        e->out[kBelow] = -1;
        carried = StartContour(e, xb, yb);
        break;
      case kLeftEdge:
        if (e->bot.y == yb) AddLeft(e->out[kBelow], xb, yb);
        e->out[kAbove] = e->out[kBelow];
        px = xb;
        break;
      case kRightEdge:
        if (e->bot.y == yb) AddRight(e->out[kBelow], xb, yb);
        e->out[kAbove] = e->out[kBelow];
        px = xb;
        break;
      default:
        break;
    }
  }
}

void Clipper::AddCrossing(Edge* left, Edge* right, double x, double y) {
  // Sorted by height; crossings at the same height keep the order found.
  auto pos = std::upper_bound(crossings_.begin(), crossings_.end(), y,
                              [](double value, const Crossing& c) { return value < c.y; });
  try {
    crossings_.insert(pos, Crossing{left, right, x, y});
  } catch (const std::bad_alloc&) {
    GpcAllocFailure("IT insertion", static_cast<long>(sizeof(Crossing)));
  }
}

void Clipper::BuildCrossings(double dy) {
  // The edges are taken in their order at the bottom of the beam and sorted
  // by x at its top; every pair that changes places crosses in the beam.
  crossings_.clear();
  sorted_.clear();
  for (Edge* e : active_) {
    if (e->bstate[kAbove] != Bundle::kHead && !e->bundle[kAbove][kClip] && !e->bundle[kAbove][kSubject]) continue;
    size_t pos = sorted_.size();
    while (pos > 0) {
      const SortedEdge& s = sorted_[pos - 1];
      const double den = (s.xt - s.xb) - (e->xt - e->xb);
      if (e->xt >= s.xt || e->dx == s.dx || std::fabs(den) <= kEpsilon) break;
      const double r = (e->xb - s.xb) / den;
      AddCrossing(s.edge, e, s.xb + r * (s.xt - s.xb), r * dy);
      --pos;
    }
    try {
      sorted_.insert(sorted_.begin() + static_cast<long>(pos), SortedEdge{e, e->xb, e->xt, e->dx});
    } catch (const std::bad_alloc&) {
      GpcAllocFailure("ST insertion", static_cast<long>(sizeof(SortedEdge)));
    }
  }
}

// The bundle ending in e1 moves in front of the bundle ending in e0.
void Clipper::SwapInActive(Edge* e0, Edge* e1) {
  const auto i0 = std::find(active_.begin(), active_.end(), e0) - active_.begin();
  const auto i1 = std::find(active_.begin(), active_.end(), e1) - active_.begin();
  const auto n = static_cast<long>(active_.size());
  if (i0 >= n || i1 >= n || i1 <= i0) return;
  long start = i0;
  if (e0->bstate[kAbove] == Bundle::kHead && start > 0) {
    --start;
    while (start > 0 && active_[start - 1]->bstate[kAbove] == Bundle::kTail) --start;
  }
  std::rotate(active_.begin() + start, active_.begin() + i0 + 1, active_.begin() + i1 + 1);
}

// Whether e1's bundle follows e0 directly in the active table: only e1's
// own tails lie between them.
bool Clipper::Adjacent(const Edge* e0, const Edge* e1) const {
  const auto i0 = std::find(active_.begin(), active_.end(), e0);
  if (i0 == active_.end()) return false;
  for (auto i = i0 + 1; i != active_.end(); ++i) {
    if (*i == e1) return true;
    if ((*i)->bstate[kAbove] != Bundle::kTail) return false;
  }
  return false;
}

// The crossings are taken by height, but where several edges cross at one
// point (two edges of a polygon crossing each other and an edge of the other
// polygon passing through the same place) the heights found for the pairs
// differ only by rounding and may come in an order that would swap edges
// which are not next to each other, skipping the edges between them. Each
// crossing is therefore taken only when its two bundles are neighbours; if
// not, the next crossing in the table whose bundles are neighbours goes
// first. The crossings are exactly the pairs out of order between the
// bottom and the top of the beam, so such a crossing always exists while
// any are left, and the active table ends in its order at the top.
void Clipper::OrderCrossings() {
  // Replays the swaps on a copy of the active table's order.
  const std::vector<Edge*> saved = active_;
  for (size_t i = 0; i < crossings_.size(); ++i) {
    if (!Adjacent(crossings_[i].left, crossings_[i].right)) {
      size_t j = i + 1;
      while (j < crossings_.size() && !Adjacent(crossings_[j].left, crossings_[j].right)) ++j;
      if (j == crossings_.size()) break;  // only through inconsistent rounding: keep the order found
      std::swap(crossings_[i], crossings_[j]);
    }
    SwapInActive(crossings_[i].left, crossings_[i].right);
  }
  active_ = saved;
}

void Clipper::CrossingPass(double yb) {
  OrderCrossings();
  for (const Crossing& c : crossings_) {
    Edge* e0 = c.left;
    Edge* e1 = c.right;
    const bool e0Above = e0->bundle[kAbove][kClip] || e0->bundle[kAbove][kSubject];
    const bool e1Above = e1->bundle[kAbove][kClip] || e1->bundle[kAbove][kSubject];
    if (e0Above && e1Above) {
      const int p = e0->out[kAbove];
      const int q = e1->out[kAbove];
      const double ix = c.x, iy = c.y + yb;
      bool in[2];
      for (int k = 0; k < 2; ++k)
        in[k] = (e0->bundle[kAbove][k] && !e0->bside[k]) || (e1->bundle[kAbove][k] && e1->bside[k]) ||
                (!e0->bundle[kAbove][k] && !e1->bundle[kAbove][k] && e0->bside[k] && e1->bside[k]);
      const bool* a0 = e0->bundle[kAbove];
      const bool* a1 = e1->bundle[kAbove];
      const bool tr = Combine(in[kClip], in[kSubject]);
      const bool tl = Combine(in[kClip] ^ a1[kClip], in[kSubject] ^ a1[kSubject]);
      const bool br = Combine(in[kClip] ^ a0[kClip], in[kSubject] ^ a0[kSubject]);
      const bool bl = Combine(in[kClip] ^ a1[kClip] ^ a0[kClip], in[kSubject] ^ a1[kSubject] ^ a0[kSubject]);
      switch (tr + (tl << 1) + (br << 2) + (bl << 3)) {
        case kExternalMin:
        case kInternalMin:
          e1->out[kAbove] = StartContour(e0, ix, iy);
          break;
        case kExternalRight:
          if (p >= 0) {
            AddRight(p, ix, iy);
            e1->out[kAbove] = p;
            e0->out[kAbove] = -1;
          }
          break;
        case kExternalLeft:
          if (q >= 0) {
            AddLeft(q, ix, iy);
            e0->out[kAbove] = q;
            e1->out[kAbove] = -1;
          }
          break;
        case kExternalMax:
          if (p >= 0 && q >= 0) {
            AddLeft(p, ix, iy);
            MergeRight(p, q);
            e0->out[kAbove] = -1;
            e1->out[kAbove] = -1;
          }
          break;
        case kInternalLeft:
          if (p >= 0) {
            AddLeft(p, ix, iy);
            e1->out[kAbove] = p;
            e0->out[kAbove] = -1;
          }
          break;
        case kInternalRight:
          if (q >= 0) {
            AddRight(q, ix, iy);
            e0->out[kAbove] = q;
            e1->out[kAbove] = -1;
          }
          break;
        case kInternalMax:
          if (p >= 0 && q >= 0) {
            AddRight(p, ix, iy);
            MergeLeft(p, q);
            e0->out[kAbove] = -1;
            e1->out[kAbove] = -1;
          }
          break;
        case kInternalMaxMin:
          if (p >= 0 && q >= 0) {
            AddRight(p, ix, iy);
            MergeLeft(p, q);
            e1->out[kAbove] = StartContour(e0, ix, iy);
          }
          break;
        case kExternalMaxMin:
          if (p >= 0 && q >= 0) {
            AddLeft(p, ix, iy);
            MergeRight(p, q);
            e1->out[kAbove] = StartContour(e0, ix, iy);
          }
          break;
        default:
          break;
      }
    }
    // Crossing an edge of a polygon turns the other edge's side of it.
    for (int k = 0; k < 2; ++k) {
      if (e0->bundle[kAbove][k]) e1->bside[k] = !e1->bside[k];
      if (e1->bundle[kAbove][k]) e0->bside[k] = !e0->bside[k];
    }
    SwapInActive(e0, e1);
  }
}

void Clipper::Collect(GpcPolygon& result) {
  GpcPolygon out;
  // Contours come out newest first.
  std::vector<int> kept;
  for (int c = static_cast<int>(contours_.size()) - 1; c >= 0; --c) {
    if (!contours_[c].active) continue;
    int n = 0;
    for (int v = contours_[c].left; v >= 0; v = vertices_[v].next) ++n;
    if (n > 2) kept.push_back(c);
  }
  Size(out.holes, kept.size(), "hole flag table creation");
  Size(out.contours, kept.size(), "contour creation");
  for (size_t i = 0; i < kept.size(); ++i) {
    const OutContour& k = contours_[kept[i]];
    out.holes[i] = contours_[k.proxy].hole ? 1 : 0;
    std::vector<GpcVertex> list;
    for (int v = k.left; v >= 0; v = vertices_[v].next) Append(list, GpcVertex{vertices_[v].x, vertices_[v].y}, "vertex creation");
    // The list runs from the left end to the right end; the contour is
    // stored the other way round.
    std::reverse(list.begin(), list.end());
    out.contours[i].vertices = std::move(list);
  }
  result = std::move(out);
}

void Clipper::Run(GpcPolygon& subject, GpcPolygon& clip, GpcPolygon& result) {
  const bool subjectEmpty = subject.contours.empty(), clipEmpty = clip.contours.empty();
  if ((subjectEmpty && clipEmpty) || (subjectEmpty && (op_ == GpcIntersection || op_ == GpcDifference)) ||
      (clipEmpty && op_ == GpcIntersection)) {
    result = GpcPolygon{};
    return;
  }
  std::vector<char> skipSubject(subject.contours.size(), 0), skipClip(clip.contours.size(), 0);
  if ((op_ == GpcIntersection || op_ == GpcDifference) && !subjectEmpty && !clipEmpty)
    MarkContributing(subject, clip, skipSubject, skipClip);

  std::vector<Edge> subjectEdges, clipEdges;
  BuildBounds(subject, skipSubject, kSubject, subjectEdges);
  BuildBounds(clip, skipClip, kClip, clipEdges);
  if (minima_.empty()) {
    result = GpcPolygon{};
    return;
  }
  std::vector<double> beams;
  try {
    beams.assign(beamSet_.begin(), beamSet_.end());
  } catch (const std::bad_alloc&) {
    GpcAllocFailure("sbt creation", static_cast<long>(beamSet_.size() * sizeof(double)));
  }
  beamSet_.clear();
  // The edges hold their own copies of the vertices: an input that is also
  // the result can go now.
  if (&subject == &result) FreePolygon(subject);
  if (&clip == &result) FreePolygon(clip);

  int parity[2] = {kLeft, kLeft};
  if (op_ == GpcDifference) parity[kClip] = kRight;  // the clip polygon counts inverted
  size_t nextMinimum = 0;
  double yt = 0, dy = 0;
  for (size_t beam = 0; beam < beams.size();) {
    const double yb = beams[beam++];
    if (beam < beams.size()) {
      yt = beams[beam];
      dy = yt - yb;
    }
    if (nextMinimum < minima_.size() && minima_[nextMinimum].y == yb) {
      for (Edge* e : minima_[nextMinimum].bounds) InsertIntoActive(e);
      ++nextMinimum;
    }
    BoundaryPass(yb, parity);

    // Edges ending here leave; a bundle head that leaves hands its contour
    // below to the tail beside it.
    for (size_t i = 0; i < active_.size();) {
      Edge* e = active_[i];
      if (e->top.y == yb) {
        active_.erase(active_.begin() + static_cast<long>(i));
        if (e->bstate[kBelow] == Bundle::kHead && i > 0) {
          Edge* prev = active_[i - 1];
          if (prev->bstate[kBelow] == Bundle::kTail) {
            prev->out[kBelow] = e->out[kBelow];
            prev->bstate[kBelow] = Bundle::kSingle;
            if (i > 1 && active_[i - 2]->bstate[kBelow] == Bundle::kTail) prev->bstate[kBelow] = Bundle::kHead;
          }
        }
      } else {
        e->xt = e->top.y == yt ? e->top.x : e->bot.x + e->dx * (yt - e->bot.y);
        ++i;
      }
    }
    if (beam >= beams.size()) break;

    BuildCrossings(dy);
    CrossingPass(yb);

    // Edges that end at the top of the beam give way to their successors;
    // the others move their x up to it.
    for (Edge*& e : active_) {
      Edge* old = e;
      if (old->top.y == yt && old->successor) {
        Edge* s = old->successor;
        s->out[kBelow] = old->out[kAbove];
        s->bstate[kBelow] = old->bstate[kAbove];
        s->bundle[kBelow][kClip] = old->bundle[kAbove][kClip];
        s->bundle[kBelow][kSubject] = old->bundle[kAbove][kSubject];
        e = s;
      } else {
        old->out[kBelow] = old->out[kAbove];
        old->bstate[kBelow] = old->bstate[kAbove];
        old->bundle[kBelow][kClip] = old->bundle[kAbove][kClip];
        old->bundle[kBelow][kSubject] = old->bundle[kAbove][kSubject];
        old->xb = old->xt;
      }
      old->out[kAbove] = -1;
    }
  }
  Collect(result);
}

}  // namespace

void ClipPolygon(GpcOperation op, GpcPolygon& subject, GpcPolygon& clip, GpcPolygon& result) {
  Clipper clipper(op);
  clipper.Run(subject, clip, result);
}

void FreePolygon(GpcPolygon& polygon) {
  polygon.contours.clear();
  polygon.contours.shrink_to_fit();
  polygon.holes.clear();
  polygon.holes.shrink_to_fit();
}

void AddContour(GpcPolygon& polygon, const GpcContour& contour, int32_t hole) {
  GpcContour copy;
  try {
    copy.vertices = contour.vertices;
  } catch (const std::bad_alloc&) {
    GpcAllocFailure("contour addition", static_cast<long>(contour.vertices.size() * sizeof(GpcVertex)));
  }
  Append(polygon.holes, hole, "contour hole addition");
  try {
    polygon.contours.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    polygon.holes.pop_back();
    GpcAllocFailure("contour addition", static_cast<long>((polygon.contours.size() + 1) * sizeof(GpcContour)));
  }
}

bool ReadPolygon(std::FILE* file, int readHoles, GpcPolygon& polygon) {
  polygon = GpcPolygon{};
  int contours = 0;
  if (std::fscanf(file, "%d", &contours) != 1) return false;
  for (int c = 0; c < contours; ++c) {
    int count = 0;
    if (std::fscanf(file, "%d", &count) != 1) return false;
    int hole = 0;
    if (readHoles && std::fscanf(file, "%d", &hole) != 1) return false;
    Append(polygon.holes, static_cast<int32_t>(hole), "hole flag array creation");
    Append(polygon.contours, GpcContour{}, "contour creation");
    std::vector<GpcVertex>& vertices = polygon.contours.back().vertices;
    for (int i = 0; i < count; ++i) {
      GpcVertex v;
      if (std::fscanf(file, "%lf %lf", &v.x, &v.y) != 2) return false;
      Append(vertices, v, "vertex creation");
    }
  }
  return true;
}
