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

#include "map/assembly/geometry/polygon_clipper.h"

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

// Parity test of a point against one contour (a ray towards +x).
bool InsideContour(const GpcContour& c, double x, double y) {
  bool inside = false;
  const size_t n = c.vertices.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const GpcVertex& a = c.vertices[i];
    const GpcVertex& b = c.vertices[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Where the library's overlay gives up on the slivers and needles that
// crossing contours leave, it runs again on a fixed grid of 1e-10 (far below
// the tolerances compared), where its snap-rounding overlay is robust. A
// failed overlay throws, so the test reports the case instead of crashing
// on a null.
constexpr double kGrid = 1e-10;

struct OverlayFailed {};

// Keeps the areal parts of an overlay result (a collapse can leave lines).
Geom Areal(const Geos& g, GEOSGeometry* raw) {
  if (!raw) throw OverlayFailed{};
  Geom r = Wrap(g, raw);
  const int type = GEOSGeomTypeId_r(g.h(), r.get());
  if (type == GEOS_POLYGON || type == GEOS_MULTIPOLYGON) return r;
  std::vector<GEOSGeometry*> parts;
  for (int i = 0; i < GEOSGetNumGeometries_r(g.h(), r.get()); ++i) {
    const GEOSGeometry* part = GEOSGetGeometryN_r(g.h(), r.get(), i);
    if (GEOSGeomTypeId_r(g.h(), part) == GEOS_POLYGON && !GEOSisEmpty_r(g.h(), part))
      parts.push_back(GEOSGeom_clone_r(g.h(), part));
  }
  return Wrap(g, GEOSGeom_createCollection_r(g.h(), GEOS_MULTIPOLYGON, parts.data(), static_cast<unsigned>(parts.size())));
}

GEOSGeometry* RawOverlay(const Geos& g, GpcOperation op, const Geom& a, const Geom& b, double grid) {
  switch (op) {
    case GpcDifference: return grid ? GEOSDifferencePrec_r(g.h(), a.get(), b.get(), grid) : GEOSDifference_r(g.h(), a.get(), b.get());
    case GpcIntersection:
      return grid ? GEOSIntersectionPrec_r(g.h(), a.get(), b.get(), grid) : GEOSIntersection_r(g.h(), a.get(), b.get());
    case GpcExclusiveOr:
      return grid ? GEOSSymDifferencePrec_r(g.h(), a.get(), b.get(), grid) : GEOSSymDifference_r(g.h(), a.get(), b.get());
    case GpcUnion: break;
  }
  return grid ? GEOSUnionPrec_r(g.h(), a.get(), b.get(), grid) : GEOSUnion_r(g.h(), a.get(), b.get());
}

// The library's own overlay first; where it gives up, the same on the fixed
// grid.
Geom Overlay(const Geos& g, GpcOperation op, const Geom& a, const Geom& b) {
  if (GEOSGeometry* r = RawOverlay(g, op, a, b, 0)) return Areal(g, r);
  return Areal(g, RawOverlay(g, op, a, b, kGrid));
}

// The region of one contour by the even-odd rule, also where it crosses,
// touches or runs back over itself: the exclusive-or of the triangles from
// its first vertex to each of its edges. A point lies in as many of them as
// the contour winds round it, give or take an even number, so their parity
// is the contour's.
Geom ContourRegion(const Geos& g, const GpcContour& c) {
  Geom region = Wrap(g, GEOSGeom_createEmptyPolygon_r(g.h()));
  const std::vector<GpcVertex>& v = c.vertices;
  for (size_t i = 1; i + 1 < v.size(); ++i) {
    if ((v[i].x - v[0].x) * (v[i + 1].y - v[0].y) == (v[i + 1].x - v[0].x) * (v[i].y - v[0].y)) continue;  // no area
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(g.h(), 4, 2);
    const GpcVertex corners[4] = {v[0], v[i], v[i + 1], v[0]};
    for (unsigned k = 0; k < 4; ++k) GEOSCoordSeq_setXY_r(g.h(), seq, k, corners[k].x, corners[k].y);
    Geom triangle = Wrap(g, GEOSGeom_createPolygon_r(g.h(), GEOSGeom_createLinearRing_r(g.h(), seq), nullptr, 0));
    region = Overlay(g, GpcExclusiveOr, region, triangle);
  }
  return region;
}

// The clipper reads a polygon by parity: its region is the exclusive-or of
// its contours, whatever their hole flags.
Geom Region(const Geos& g, const GpcPolygon& p) {
  Geom r = Wrap(g, GEOSGeom_createEmptyPolygon_r(g.h()));
  for (const GpcContour& c : p.contours) {
    if (c.vertices.size() < 3) continue;
    Geom part = ContourRegion(g, c);
    r = Overlay(g, GpcExclusiveOr, r, part);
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
  for (const GpcContour& c : p.contours) inside ^= InsideContour(c, x, y);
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

// A random contour: an axis-aligned rectangle, a star-shaped polygon around
// a centre, or the same with its vertices in random order, which crosses
// itself. On the small integer grid, shared vertices, shared and collinear
// edges, horizontal runs and edges through the crossings of another contour
// are common; off it, edges cross at arbitrary points.
GpcContour RandomContour(std::mt19937& rng, bool grid) {
  std::uniform_int_distribution<int> gridCoord(0, 12);
  std::uniform_real_distribution<double> realCoord(0, 12);
  auto coord = [&](std::mt19937& r) { return grid ? double(gridCoord(r)) : realCoord(r); };
  auto snap = [grid](double v) { return grid ? std::round(v) : v; };
  GpcContour c;
  const unsigned kind = rng() % 3;
  if (kind == 0) {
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
  if (kind == 1) std::sort(angles.begin(), angles.end());
  std::uniform_real_distribution<double> radius(1.5, 7);
  for (double a : angles) c.vertices.push_back({snap(cx + radius(rng) * std::cos(a)), snap(cy + radius(rng) * std::sin(a))});
  if (rng() % 2) std::reverse(c.vertices.begin(), c.vertices.end());
  return c;
}

// Whether the contour crosses or touches itself.
bool CrossesItself(const Geos& g, const GpcContour& c) {
  const unsigned n = static_cast<unsigned>(c.vertices.size());
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(g.h(), n + 1, 2);
  for (unsigned i = 0; i <= n; ++i) GEOSCoordSeq_setXY_r(g.h(), seq, i, c.vertices[i % n].x, c.vertices[i % n].y);
  Geom line = Wrap(g, GEOSGeom_createLineString_r(g.h(), seq));
  return GEOSisSimple_r(g.h(), line.get()) != 1;
}

// A polygon of one to three contours; a contour may cross itself (its
// region is the parity of its windings) or, on the grid, enclose no area.
GpcPolygon RandomPolygon(std::mt19937& rng, const Geos& g, bool grid, int& crossing) {
  GpcPolygon p;
  const int contours = 1 + static_cast<int>(rng() % 3);
  while (p.Count() < contours) {
    GpcContour c = RandomContour(rng, grid);
    crossing += CrossesItself(g, c);
    AddContour(p, c, static_cast<int32_t>(rng() % 2));
  }
  return p;
}

std::string Describe(const GpcPolygon& p) {
  std::string s;
  for (const GpcContour& c : p.contours) {
    s += "[";
    for (const GpcVertex& v : c.vertices) {
      s += '(';
      s += std::to_string(v.x) + "," + std::to_string(v.y) + ")";
    }
    s += "] ";
  }
  return s;
}

TEST(PolygonClipperOracle, RandomSmallPolygonsAgreeWithTheLibrary) {
  Geos g;
  std::mt19937 rng(20261212);
  const GpcOperation ops[] = {GpcDifference, GpcIntersection, GpcExclusiveOr, GpcUnion};
  int failures = 0;
  int crossing = 0;
  for (int round = 0; round < 400 && failures < 5; ++round) {
    const bool grid = round % 4 != 3;
    const GpcPolygon subject = RandomPolygon(rng, g, grid, crossing);
    const GpcPolygon clip = RandomPolygon(rng, g, grid, crossing);
    Geom s, c;
    try {
      s = Region(g, subject);
      c = Region(g, clip);
    } catch (const OverlayFailed&) {
      ++failures;
      ADD_FAILURE() << "the library could not overlay the contours of " << Describe(subject) << " or " << Describe(clip);
      continue;
    }
    for (GpcOperation op : ops) {
      GpcPolygon a = subject, b = clip, result;
      ClipPolygon(op, a, b, result);
      const std::string what = "op " + std::to_string(op) + " subject " + Describe(subject) + " clip " + Describe(clip) +
                               " result " + Describe(result);
      try {
        const Geom expected = Overlay(g, op, s, c);
        const double want = Area(g, expected.get());
        const double tolerance = 1e-7 * std::max(1.0, want);
        // The result's region is the expected one: the same area, nothing
        // of either outside the other.
        const Geom got = Region(g, result);
        const Geom apart = Overlay(g, GpcExclusiveOr, expected, got);
        bool ok = std::fabs(Area(g, got.get()) - want) <= tolerance && Area(g, apart.get()) <= tolerance;
        // The hole flags say which contours take area away.
        double flagged = 0;
        for (int i = 0; i < result.Count(); ++i)
          flagged +=
              result.holes[i] ? -std::fabs(SignedArea(result.contours[i])) : std::fabs(SignedArea(result.contours[i]));
        ok = ok && std::fabs(flagged - want) <= tolerance;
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
          ADD_FAILURE() << what << " area " << Area(g, got.get()) << " apart " << Area(g, apart.get()) << " flagged "
                        << flagged << " want " << want;
        }
      } catch (const OverlayFailed&) {
        ++failures;
        ADD_FAILURE() << "the library could not overlay " << what;
      }
    }
  }
  // Contours that cross themselves were among the inputs.
  EXPECT_GT(crossing, 100);
}

}  // namespace
