/*
 * Trims the outer rings of area objects where they follow the cell border and moves inner-ring
 * ends off it, working in place on the chart's edges and reference flags. ClassifyBorderEdge gives
 * each reference a border class from where its walked ends and points fall against 0, w and a in
 * words 2-3. BuildChainGraph walks each area's outer references in order, with one state per
 * object. It records where the ring leaves or reaches the border and calls CutBorderRun at those
 * points. CutBorderRun shortens the neighbouring along-border edge to a stub with CutBack or
 * CutForward.
 */
#include "map/assembly/cells/border_outlines.h"

#include "map/assembly/cells/levelgrid.h"

namespace {

// The no-point marker held in p1, p2 and p3 between references: every word is -1.
EntityPoint Unset() {
  EntityPoint p{};
  for (int k = 0; k < 4; ++k) p.w[k] = -1;
  return p;
}

bool Same(const EntityPoint& a, const EntityPoint& b) { return PointsDiffer(a, b) == 0; }

bool IsInner(const EdgeRef& r) { return (r.flags & kRefInnerStart) != 0; }

// Truncates toward zero to an even value: 7 gives 6, -3 gives -2.
int16_t Even(int16_t v) { return static_cast<int16_t>(v / 2 * 2); }

enum Side { kWest, kSouth, kEast, kNorth, kNoSide };

// The tests run in this order, so a corner takes the first side that matches: (0,a) is west, (w,0)
// is south, (w,a) is east.
Side SideOf(const EntityPoint& p, int16_t w, int16_t a) {
  if (p.w[2] == 0) return kWest;
  if (p.w[3] == 0) return kSouth;
  if (p.w[2] == w) return kEast;
  if (p.w[3] == a) return kNorth;
  return kNoSide;
}

int16_t S16(int v) { return static_cast<int16_t>(v); }

// Point 0 of a cut edge of the reference that ends at P: one unit back along the side.
bool CutBack(std::vector<EntityPoint>& pts, const EntityPoint& p, Side side, int16_t w, int16_t a) {
  // Point 0 lies one unit before P in a walk that goes north up the west side, east along the
  // north, south down the east and west along the south. Words 0-1 move with words 2-3. The result
  // is false when the step would leave the side, e.g. P at v 0 on the west side.
  const int px = p.w[0], py = p.w[1], pu = p.w[2], pv = p.w[3];
  EntityPoint& q = pts[0];
  switch (side) {
    case kWest:
      q.w[0] = S16(px), q.w[2] = 0;
      if (pv < 1) return false;
      q.w[1] = S16(py - 1), q.w[3] = S16(pv - 1);
      return true;
    case kSouth:
      q.w[1] = S16(py), q.w[3] = 0;
      if (pu > w - 1) return false;
      q.w[0] = S16(px + 1), q.w[2] = S16(pu + 1);
      return true;
    case kEast:
      q.w[0] = S16(px), q.w[2] = w;
      if (pv > a - 1) return false;
      q.w[1] = S16(py + 1), q.w[3] = S16(pv + 1);
      return true;
    default:
      q.w[1] = S16(py), q.w[3] = a;
      if (pu < 1) return false;
      q.w[0] = S16(px - 1), q.w[2] = S16(pu - 1);
      return true;
  }
}

// Point 1 of a cut edge of the reference after the one that ends at P: one
// unit forward along the side.
bool CutForward(std::vector<EntityPoint>& pts, const EntityPoint& p, Side side, int16_t w, int16_t a) {
  // The mirror of CutBack: one unit after P in the same walk. The result is false where P is
  // already at the side's last unit, e.g. v equal to a on the west side.
  const int px = p.w[0], py = p.w[1], pu = p.w[2], pv = p.w[3];
  EntityPoint& q = pts[1];
  switch (side) {
    case kWest:
      q.w[0] = S16(px), q.w[2] = 0;
      if (pv > a - 1) return false;
      q.w[1] = S16(py + 1), q.w[3] = S16(pv + 1);
      return true;
    case kSouth:
      q.w[1] = S16(py), q.w[3] = 0;
      if (pu < 1) return false;
      q.w[0] = S16(px - 1), q.w[2] = S16(pu - 1);
      return true;
    case kEast:
      q.w[0] = S16(px), q.w[2] = w;
      if (pv < 1) return false;
      q.w[1] = S16(py - 1), q.w[3] = S16(pv - 1);
      return true;
    default:
      q.w[1] = S16(py), q.w[3] = a;
      if (pu > w - 1) return false;
      q.w[0] = S16(px + 1), q.w[2] = S16(pu + 1);
      return true;
  }
}

int Classify(const EdgeRef& r, int16_t w, int16_t a, int level, EntityPoint& s, EntityPoint& e) {
  return ClassifyBorderEdge(r.flags, r.edge, w, a, level, s, e);
}

int Classify(const EdgeRef& r, int16_t w, int16_t a, int level) {
  EntityPoint s, e;
  return Classify(r, w, a, level, s, e);
}

}  // namespace

// Reads only words 2-3: a point is on the border when either grid coordinate is 0 or its side's
// far bound.
int OnCellBorder(const EntityPoint& point, int16_t w, int16_t a) {
  const int16_t u = point.w[2], v = point.w[3];
  return (u == 0 || v == 0 || u == w || v == a) ? 1 : 0;
}

int ClassifyBorderEdge(uint8_t refFlags, const Edge* edge, int16_t w, int16_t a, int level, EntityPoint& start,
                       EntityPoint& end) {
  const std::vector<EntityPoint>& pts = edge->points;
  if (pts.empty()) {  // no end to test
    start = end = Unset();
    return kBorderNone;
  }
  start = pts.front();
  end = pts.back();
  // A backwards reference walks the edge from its last point, so its ends swap.
  if (refFlags & kRefBackwards) std::swap(start, end);
  // On levels of kind 1, words 0-1 of the copies are made even; the border tests below read words
  // 2-3 and are unchanged by this.
  if (LevelKind(static_cast<int16_t>(level)) == 1) {
    for (EntityPoint* p : {&start, &end}) {
      p->w[0] = Even(p->w[0]);
      p->w[1] = Even(p->w[1]);
    }
  }
  const int s = OnCellBorder(start, w, a), e = OnCellBorder(end, w, a);
  if (!s && !e) return kBorderNone;
  if (s && !e) return kBorderLeaves;
  if (!s && e) return kBorderReaches;
  int c;
  // With both ends at one point, exactly two points make a dot, while more points make a closed
  // ring that can still qualify as along the border below.
  if (Same(start, end)) {
    if (pts.size() == 2) return kBorderDot;
    c = kBorderClosed;
  } else {
    c = kBorderBothEnds;
  }
  // Along needs every point and every integer midpoint of neighbouring points on the border. With
  // w and a 10, the chord (0,5) to (10,0) has midpoint (5,2) inside the cell, so it stays
  // kBorderBothEnds.
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!OnCellBorder(pts[i], w, a)) return c;
    if (i + 1 < pts.size()) {
      EntityPoint mid{};
      mid.w[2] = static_cast<int16_t>((pts[i].w[2] + pts[i + 1].w[2]) / 2);
      mid.w[3] = static_cast<int16_t>((pts[i].w[3] + pts[i + 1].w[3]) / 2);
      if (!OnCellBorder(mid, w, a)) return c;
    }
  }
  return kBorderAlong;
}

void CutBorderRun(ChartObject* object, const EntityPoint& p, int16_t w, int16_t a, int level) {
  // Counts the matching references that reached a cut attempt; the search stops at the second.
  int handled = 0;
  const size_t count = object->refs.size();
  for (size_t j = 0; j < count; ++j) {
    EdgeRef& ref = object->refs[j];
    if (IsInner(ref)) continue;
    EntityPoint s, e;
    const int c = Classify(ref, w, a, level, s, e);
    // Only forward references whose walked end is P match.
    if ((ref.flags & kRefBackwards) || !Same(e, p)) continue;
    const Side side = SideOf(p, w, a);
    if (side == kNoSide) continue;
    // The edge ending at P follows the border, so it becomes a two-point stub: point 1 is P and
    // point 0 is one unit back. The flags are set only when that step stays on the side.
    if (c == kBorderAlong) {
      std::vector<EntityPoint>& pts = ref.edge->points;
      pts.resize(2);
      for (int k = 0; k < 4; ++k) pts[1].w[k] = p.w[k];
      if (CutBack(pts, p, side, w, a)) {
        ref.flags |= kRefBorderCut;
        ref.edge->flags = kEdgeBorderCut;
      }
    } else {
      // Otherwise the ring leaves the border at P. The following reference, wrapping from the last
      // to the first, is cut only if it runs along the border; its first point is kept and point 1
      // is one unit forward.
      EdgeRef& next = object->refs[j + 1 < count ? j + 1 : 0];
      if (Classify(next, w, a, level) != kBorderAlong) continue;
      std::vector<EntityPoint>& pts = next.edge->points;
      pts.resize(2);
      if (CutForward(pts, p, side, w, a)) {
        next.flags |= kRefBorderCut;
        next.edge->flags = kEdgeBorderCut;
      }
    }
    if (++handled == 2) return;
  }
}

void PullInnerRingsOffBorder(ChartObject* object, int16_t w, int16_t a) {
  for (EdgeRef& r : object->refs) {
    // Every non-empty inner edge of the object is moved, not only the one found on the border.
    if (!IsInner(r) || r.edge->points.empty()) continue;
    std::vector<EntityPoint>& pts = r.edge->points;
    // A one-point edge has front and back as the same point, so it moves once.
    const size_t ends = pts.size() == 1 ? 1 : 2;
    for (size_t k = 0; k < ends; ++k) {
      EntityPoint* q = k == 0 ? &pts.front() : &pts.back();
      // Each border the point touches moves it two units inward in both word pairs: corner (0,0)
      // goes to (2,2), and with w 100 a point at u 100 goes to 98.
      if (q->w[2] == 0) q->w[0] = S16(q->w[0] + 2), q->w[2] = S16(q->w[2] + 2);
      if (q->w[3] == 0) q->w[1] = S16(q->w[1] + 2), q->w[3] = S16(q->w[3] + 2);
      if (q->w[2] == w) q->w[0] = S16(q->w[0] - 2), q->w[2] = S16(q->w[2] - 2);
      if (q->w[3] == a) q->w[1] = S16(q->w[1] - 2), q->w[3] = S16(q->w[3] - 2);
    }
  }
}

void BuildChainGraph(int level, Chart* chart, int16_t w, int16_t a) {
  // Holds the end of a closed first ring until the object's references have been walked.
  EntityPoint p3 = Unset();
  for (ChartObject* o = chart->objects; o; o = o->next) {
    if (!(o->flags & kKindArea)) continue;
    // first means no outer reference seen yet; pending means cut at p1 if the next outer reference
    // runs along the border; closing means the first reference was a closed ring; run means the
    // previous outer reference lay on the border.
    bool first = true, pending = false, closing = false, run = false;
    EntityPoint p1 = Unset(), p2 = Unset();
    for (size_t i = 0; i < o->refs.size(); ++i) {
      const EdgeRef ref = o->refs[i];
      EntityPoint s, e;
      if (IsInner(ref)) {
        Classify(ref, w, a, level, s, e);
        // Inner references change no outer-ring state.
        if (OnCellBorder(e, w, a)) PullInnerRingsOffBorder(o, w, a);
        continue;
      }
      const int c = Classify(ref, w, a, level, s, e);
      // A closed first ring survives to the final cut only if the reference at index 1 runs along
      // the border.
      if (closing && i == 1 && c != kBorderAlong) closing = false;
      if (pending) {
        // With wrap set the edge may be classified under the last reference's
        // direction; whether it runs along the border does not depend on it.
        if (c == kBorderAlong) CutBorderRun(o, p1, w, a, level);
        p1 = Unset();
        pending = false;
      }
      switch (c) {
        case kBorderAlong:
        case kBorderDot:
          run = true;
          break;
        case kBorderLeaves:
          // A border run ends at s. If the ring reached the border at that same point (p2), that
          // point is cut now; otherwise s waits in p1 for the ring to come back to it.
          if (run) {
            if (Same(p2, s)) {
              CutBorderRun(o, p2, w, a, level);
              p2 = Unset();
            } else {
              p1 = s;
            }
          }
          if (first) p1 = s;  // the run wraps round to the ring's last references
          run = false;
          break;
        case kBorderReaches:
          // Coming back to the point where the ring left marks a pending cut for the next
          // reference; any other arrival point is kept in p2.
          if (Same(p1, e))
            pending = true;
          else
            p2 = e;
          run = false;
          break;
        case kBorderClosed:
          // A closed edge that comes first waits for the ring's last reference; a later one after
          // a run makes its end a pending cut.
          if (first) {
            closing = true;
            p3 = e;
          } else if (run) {
            p1 = e;
            pending = true;
          }
          run = false;
          break;
        default:
          run = false;
          break;
      }
      first = false;
    }
    // A cut still pending after the last reference wraps round to reference 0.
    if (pending && !o->refs.empty() && Classify(o->refs[0], w, a, level) == kBorderAlong) CutBorderRun(o, p1, w, a, level);
    if (closing) {
      // The last outer reference is found by skipping inner ones from the end; a ring of a single
      // reference is cut at p3 whatever its class.
      size_t k = o->refs.size();
      while (k > 0 && IsInner(o->refs[k - 1])) --k;
      if (k > 0 && (Classify(o->refs[k - 1], w, a, level) == kBorderAlong || o->refs.size() == 1))
        CutBorderRun(o, p3, w, a, level);
      closing = false;
    }
  }
}
