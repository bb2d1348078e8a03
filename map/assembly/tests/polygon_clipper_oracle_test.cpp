// The clipper against an independent polygon library on many small random
// polygons: the regions must agree (area and sampled points), whatever the
// vertex order.
#include <gtest/gtest.h>

#include <geos_c.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "map/assembly/polygon_clipper.h"

namespace {

class Geos {
 public:
  Geos() : h_(GEOS_init_r()) {}
  ~Geos() { GEOS_finish_r(h_); }
  GEOSContextHandle_t h() const { return h_; }

 private:
  GEOSContextHandle_t h_;
};

struct GeomDeleter {
  GEOSContextHandle_t h;
  void operator()(GEOSGeometry* g) const {
    if (g) GEOSGeom_destroy_r(h, g);
  }
};
using Geom = std::unique_ptr<GEOSGeometry, GeomDeleter>;

Geom Wrap(const Geos& g, GEOSGeometry* p) { return Geom(p, GeomDeleter{g.h()}); }

// The region of one contour: a ring made valid, so a contour touching itself
// still has its area.
Geom ContourRegion(const Geos& g, const GpcContour& c) {
  const unsigned n = static_cast<unsigned>(c.vertices.size());
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(g.h(), n + 1, 2);
  for (unsigned i = 0; i <= n; ++i) {
    const GpcVertex& v = c.vertices[i % n];
    GEOSCoordSeq_setXY_r(g.h(), seq, i, v.x, v.y);
  }
  GEOSGeometry* ring = GEOSGeom_createLinearRing_r(g.h(), seq);
  Geom poly = Wrap(g, GEOSGeom_createPolygon_r(g.h(), ring, nullptr, 0));
  if (GEOSisValid_r(g.h(), poly.get())) return poly;
  return Wrap(g, GEOSMakeValid_r(g.h(), poly.get()));
}

// The clipper reads a polygon by parity: its region is the exclusive-or of
// its contours, whatever their hole flags.
Geom Region(const Geos& g, const GpcPolygon& p) {
  Geom r = Wrap(g, GEOSGeom_createEmptyPolygon_r(g.h()));
  for (const GpcContour& c : p.contours) {
    if (c.vertices.size() < 3) continue;
    Geom part = ContourRegion(g, c);
    r = Wrap(g, GEOSSymDifference_r(g.h(), r.get(), part.get()));
  }
  return r;
}

double Area(const Geos& g, const GEOSGeometry* geom) {
  double a = 0;
  GEOSArea_r(g.h(), geom, &a);
  return a;
}

// Parity test of a point against every contour of the clipper's result.
bool InsideByParity(const GpcPolygon& p, double x, double y) {
  bool inside = false;
  for (const GpcContour& c : p.contours) {
    const size_t n = c.vertices.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
      const GpcVertex& a = c.vertices[i];
      const GpcVertex& b = c.vertices[j];
      if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
  }
  return inside;
}

bool NearAnEdge(const GpcPolygon& p, double x, double y) {
  for (const GpcContour& c : p.contours) {
    const size_t n = c.vertices.size();
    for (size_t i = 0; i < n; ++i) {
      const GpcVertex& a = c.vertices[i];
      const GpcVertex& b = c.vertices[(i + 1) % n];
      const double dx = b.x - a.x, dy = b.y - a.y;
      const double len2 = dx * dx + dy * dy;
      double t = len2 == 0 ? 0 : ((x - a.x) * dx + (y - a.y) * dy) / len2;
      t = std::max(0.0, std::min(1.0, t));
      if (std::hypot(x - a.x - t * dx, y - a.y - t * dy) < 1e-6) return true;
    }
  }
  return false;
}

double SignedArea(const GpcContour& c) {
  double a = 0;
  const size_t n = c.vertices.size();
  for (size_t i = 0; i < n; ++i) {
    const GpcVertex& p = c.vertices[i];
    const GpcVertex& q = c.vertices[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a / 2;
}

// A random contour: either an axis-aligned rectangle or a star-shaped
// polygon around a centre. On the small integer grid, shared vertices, shared
// and collinear edges and horizontal runs are common; off it, edges cross at
// arbitrary points.
GpcContour RandomContour(std::mt19937& rng, bool grid) {
  std::uniform_int_distribution<int> gridCoord(0, 12);
  std::uniform_real_distribution<double> realCoord(0, 12);
  auto coord = [&](std::mt19937& r) { return grid ? double(gridCoord(r)) : realCoord(r); };
  auto snap = [grid](double v) { return grid ? std::round(v) : v; };
  GpcContour c;
  if (rng() % 3 == 0) {
    double x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
    if (x0 == x1) ++x1;
    if (y0 == y1) ++y1;
    c.vertices = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return c;
  }
  const double cx = coord(rng), cy = coord(rng);
  const int n = 3 + static_cast<int>(rng() % 6);
  std::vector<double> angles;
  std::uniform_real_distribution<double> turn(0, 2 * M_PI);
  for (int i = 0; i < n; ++i) angles.push_back(turn(rng));
  std::sort(angles.begin(), angles.end());
  std::uniform_real_distribution<double> radius(1.5, 7);
  for (double a : angles) c.vertices.push_back({snap(cx + radius(rng) * std::cos(a)), snap(cy + radius(rng) * std::sin(a))});
  if (rng() % 2) std::reverse(c.vertices.begin(), c.vertices.end());
  return c;
}

// A polygon of one to three contours whose regions are each simple.
GpcPolygon RandomPolygon(std::mt19937& rng, const Geos& g, bool grid) {
  GpcPolygon p;
  const int contours = 1 + static_cast<int>(rng() % 3);
  while (p.Count() < contours) {
    GpcContour c = RandomContour(rng, grid);
    Geom region = ContourRegion(g, c);
    if (std::fabs(Area(g, region.get()) - std::fabs(SignedArea(c))) > 1e-9) continue;  // crosses itself
    if (std::fabs(SignedArea(c)) < 1e-9) continue;
    AddContour(p, c, static_cast<int32_t>(rng() % 2));
  }
  return p;
}

std::string Describe(const GpcPolygon& p) {
  std::string s;
  for (const GpcContour& c : p.contours) {
    s += "[";
    for (const GpcVertex& v : c.vertices) s += "(" + std::to_string(v.x) + "," + std::to_string(v.y) + ")";
    s += "] ";
  }
  return s;
}

TEST(PolygonClipperOracle, RandomSmallPolygonsAgreeWithTheLibrary) {
  Geos g;
  std::mt19937 rng(20261212);
  const GpcOperation ops[] = {GpcDifference, GpcIntersection, GpcExclusiveOr, GpcUnion};
  int failures = 0;
  for (int round = 0; round < 400 && failures < 5; ++round) {
    const bool grid = round % 4 != 3;
    const GpcPolygon subject = RandomPolygon(rng, g, grid);
    const GpcPolygon clip = RandomPolygon(rng, g, grid);
    const Geom s = Region(g, subject);
    const Geom c = Region(g, clip);
    for (GpcOperation op : ops) {
      Geom expected;
      switch (op) {
        case GpcDifference: expected = Wrap(g, GEOSDifference_r(g.h(), s.get(), c.get())); break;
        case GpcIntersection: expected = Wrap(g, GEOSIntersection_r(g.h(), s.get(), c.get())); break;
        case GpcExclusiveOr: expected = Wrap(g, GEOSSymDifference_r(g.h(), s.get(), c.get())); break;
        case GpcUnion: expected = Wrap(g, GEOSUnion_r(g.h(), s.get(), c.get())); break;
      }
      GpcPolygon a = subject, b = clip, result;
      ClipPolygon(op, a, b, result);
      const std::string what = "op " + std::to_string(op) + " subject " + Describe(subject) + " clip " + Describe(clip) +
                               " result " + Describe(result);
      const double want = Area(g, expected.get());
      const Geom got = Region(g, result);
      bool ok = std::fabs(Area(g, got.get()) - want) <= 1e-7 * std::max(1.0, want);
      // The hole flags say which contours take area away.
      double flagged = 0;
      for (int i = 0; i < result.Count(); ++i)
        flagged += result.holes[i] ? -std::fabs(SignedArea(result.contours[i])) : std::fabs(SignedArea(result.contours[i]));
      ok = ok && std::fabs(flagged - want) <= 1e-7 * std::max(1.0, want);
      // Points off the boundary lie in both results or in neither.
      const GEOSPreparedGeometry* prepared = GEOSPrepare_r(g.h(), expected.get());
      for (int i = 0; i < 40 && ok; ++i) {
        const double x = -1 + 0.37 * i, y = -1 + std::fmod(0.61 * i * 7.3, 22.0);
        Geom pt = Wrap(g, GEOSGeom_createPointFromXY_r(g.h(), x, y));
        // Every boundary of a result lies on an edge of the inputs.
        if (NearAnEdge(subject, x, y) || NearAnEdge(clip, x, y)) continue;
        ok = (GEOSPreparedContains_r(g.h(), prepared, pt.get()) == 1) == InsideByParity(result, x, y);
      }
      GEOSPreparedGeom_destroy_r(g.h(), prepared);
      if (!ok) {
        ++failures;
        ADD_FAILURE() << what << " area " << Area(g, got.get()) << " flagged " << flagged << " want " << want;
      }
    }
  }
}

}  // namespace
