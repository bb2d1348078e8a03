/*
 * Holds the one loaded chart and the operations that build, query and tear it down: entity points
 * in an array, edges, nodes and point sets in linked lists, objects in a doubly linked list kept
 * in drawing order, and each object's attributes packed as records in a byte array. Every call
 * reaches the chart through TheChart, so NewChart must come first and nothing may run after
 * ReleaseChart until a new chart exists. An attribute record starts with its 2-byte code, and the
 * code's catalogue type fixes the record's layout and size. SetAttr validates through TestAttr
 * against the catalogues, and check-mode bit 1 turns most of its errors into warnings. DelObject
 * frees the points and edges that no other object uses.
 */
#include "chart_model.h"

#include <cmath>
#include <cstring>

#include "chart_catalogues.h"
#include "chart_services.h"

// The single chart: null while none is loaded, created by NewChart and deleted by ReleaseChart.
Chart* ChartPtr = nullptr;

namespace {

// Bits from SetCheckMode. Bit 1 makes validation failures warnings instead of errors; bit 8 lets
// InsertObject put plain objects at the head instead of in drawing order.
uint16_t g_checkMode = 0;

bool WarnMode() { return (g_checkMode & 1) != 0; }

Chart& TheChart() {
  // Every entry point goes through here, so a call with no chart loaded reports "No chart loaded."
  // instead of following a null pointer.
  if (!ChartPtr) ChartError("No chart loaded.\n");
  return *ChartPtr;
}

// Rounds a grid value half-way-ish away from zero (0.49) and holds it in the
// 16-bit grid; the clamp comes before the conversion so that no value is out
// of range for it.
int16_t RoundToGrid(double v) {
  if (std::isnan(v)) return 0;
  // With 0.49 an exact half rounds toward zero: 2.6 becomes 3.09 and truncates to 3, 2.5 becomes
  // 2.99 and gives 2, and -2.6 becomes -3.09 and gives -3. A NaN gives 0 above, because every
  // comparison with it is false.
  v = v >= 0 ? v + 0.49 : v - 0.49;
  if (v > 32767) return 32767;
  if (v < -32768) return -32768;
  return static_cast<int16_t>(std::trunc(v));
}

// The area, rounded to the nearest integer, as the unsigned 32-bit number
// the ordering compares: a negative area (a ring walked clockwise) wraps to
// a large value as it always has.
uint32_t AreaValue(double a) {
  if (std::isnan(a)) return 0;
  // The clamp keeps llround inside the 64-bit range; only the low 32 bits are kept, so an area of
  // -5 becomes 4294967291.
  if (a > 9.0e18) a = 9.0e18;
  if (a < -9.0e18) a = -9.0e18;
  return static_cast<uint32_t>(static_cast<uint64_t>(std::llround(a)));
}

// Records are packed with no alignment, so a code can sit at any byte offset; memcpy reads it in
// native byte order.
uint16_t ReadU16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// Size of a stored record by the type of its code.
size_t StoredRecordSize(const uint8_t* record) {
  uint16_t code = ReadU16(record);
  // A code of 3000 or more goes to the default case. Layouts: byte is code plus 1 byte, word10
  // code plus 2, long and float code plus 4, string code plus text and NUL, complex code plus 3
  // bytes plus text and NUL, list code plus a count byte and that many values, so a list of 4
  // takes 7 bytes.
  switch (code < kDictionarySize ? AttributeDictionary[code].type : 99) {
    case aBYTE: return 3;
    case aWORD10: return 4;
    case aLONG: return 6;
    case aFLOAT: return 6;
    case aSTRING: return 2 + std::strlen(reinterpret_cast<const char*>(record + 2)) + 1;
    case aCMPLX: return 5 + std::strlen(reinterpret_cast<const char*>(record + 5)) + 1;
    case aLIST: return 3 + record[2];
    default: ChartError("NextAttr Illegal attribute.\n");
  }
}

// Both ends are inclusive; a NaN fails both comparisons and counts as out of range.
bool InRange(double v, const AttributeEntry& e) { return v >= e.min && v <= e.max; }

// Any value within 0.01 either side of 182.9 becomes exactly 182.9f.
float Snap1829(float v) { return (v > 182.89 && v < 182.91) ? 182.9f : v; }

// Copies n bytes of a text into the caller's buffer, cut to fit, NUL-ended.
void CopyText(void* buffer, size_t bufferSize, const uint8_t* src, size_t n) {
  if (!buffer || bufferSize == 0) return;
  // With a buffer of 4 bytes and a 10-byte text, 3 bytes are copied and the fourth is the NUL.
  size_t m = n < bufferSize - 1 ? n : bufferSize - 1;
  std::memcpy(buffer, src, m);
  static_cast<uint8_t*>(buffer)[m] = 0;
}

// Copies raw bytes with no terminator; a value longer than the buffer is cut, and a zero buffer
// size copies nothing.
void CopyBytes(void* buffer, size_t bufferSize, const void* src, size_t n) {
  if (!buffer) return;
  std::memcpy(buffer, src, n < bufferSize ? n : bufferSize);
}

// Counts point objects in the chart list that use the position, stopping at the second. An object
// being deleted is still in the list and counts as one of the two.
bool PointSharedByTwo(int32_t index) {
  int users = 0;
  for (ChartObject* o = TheChart().objects; o; o = o->next)
    if (o->Kind() == kKindPoint && o->pointIndex == index && ++users >= 2) return true;
  return false;
}

// True when any point object still in the list uses the position; DelObject asks this after a
// group's members are gone.
bool PointInUse(int32_t index) {
  for (ChartObject* o = TheChart().objects; o; o = o->next)
    if (o->Kind() == kKindPoint && o->pointIndex == index) return true;
  return false;
}

// Counts objects, not references: the break makes an object that refers to the edge twice count
// once.
bool EdgeSharedByTwo(const Edge* edge) {
  int users = 0;
  for (ChartObject* o = TheChart().objects; o; o = o->next) {
    if (o->Kind() != kKindLine && o->Kind() != kKindArea) continue;
    for (const EdgeRef& r : o->refs) {
      if (r.edge == edge) {
        if (++users >= 2) return true;
        break;  // each object once
      }
    }
  }
  return false;
}

bool InObjectList(const ChartObject* object) {
  // An object with no neighbours is in the list only when it is the head, so an object never
  // inserted is told apart from a lone listed one.
  return object->prev || object->next || (ChartPtr && ChartPtr->objects == object);
}

}  // namespace

// Only the six low bits are kept.
void SetCheckMode(uint8_t flags) { g_checkMode = flags & 63; }
uint16_t CheckMode() { return g_checkMode; }

// ---------------------------------------------------------------- the chart

void NewChart() {
  // Only one chart exists at a time; Chart{} starts every count at zero and every list empty.
  if (ChartPtr) ChartError("Chart already loaded.\n");
  ChartPtr = new Chart{};
}

void ReleaseChart() {
  // Does nothing with no chart; each list is walked by saving the next link before deleting the
  // current entry.
  if (!ChartPtr) return;
  for (ChartObject* o = ChartPtr->objects; o;) {
    ChartObject* next = o->next;
    delete o;
    o = next;
  }
  for (Edge* e = ChartPtr->edges; e;) {
    Edge* next = e->next;
    delete e;
    e = next;
  }
  for (PointSet* p = ChartPtr->pointSets; p;) {
    PointSet* next = p->next;
    delete p;
    p = next;
  }
  for (Node* n = ChartPtr->nodes; n;) {
    Node* next = n->next;
    delete n;
    n = next;
  }
  delete ChartPtr;
  ChartPtr = nullptr;
}

void SetChartExtent(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY) {
  Chart& c = TheChart();
  c.minX = minX, c.minY = minY, c.maxX = maxX, c.maxY = maxY;
  // Formed in int and cast, so a span wider than int16 still fits: minX -20000 and maxX 20000 give
  // width 40000.
  c.width = static_cast<uint16_t>(maxX - minX);
  c.height = static_cast<uint16_t>(maxY - minY);
}

void LatLonToChart(double lat, double lon, int16_t& gridX, int16_t& gridY) {
  const Chart& c = TheChart();
  double y, x;
  // Projects, clamps the result into the chart's Mercator extent, then scales it linearly onto the
  // grid extent.
  LatLonToMercator(lat, lon, y, x);
  double widthM = AddDoubles(c.maxMercX, -c.minMercX);
  double heightM = c.maxMercY - c.minMercY;
  if (c.maxMercX > c.minMercX) {
    if (x < c.minMercX) x = c.minMercX;
    if (x > c.maxMercX) x = c.maxMercX;
  } else {  // the chart crosses the 180th meridian
    // When maxMercX is not above minMercX the extent wraps across x = 0; a positive x west of
    // minMercX snaps to minMercX, a negative x east of maxMercX snaps to maxMercX, and values
    // inside the wrapped range pass unchanged.
    if (x > 0 && x < c.minMercX) x = c.minMercX;
    if (x < 0 && x > c.maxMercX) x = c.maxMercX;
  }
  if (y < c.minMercY) y = c.minMercY;
  if (y > c.maxMercY) y = c.maxMercY;
  // A chart without Mercator extent maps every point to its grid minimum.
  double fx = widthM != 0 ? AddDoubles(x, -c.minMercX) / widthM : 0;
  double fy = heightM != 0 ? (y - c.minMercY) / heightM : 0;
  // With width 40000, minX -20000 and a point a quarter of the way across, fx is 0.25 and gridX is
  // -10000.
  gridX = RoundToGrid(fx * c.width + c.minX);
  gridY = RoundToGrid(fy * c.height + c.minY);
}

void ChartToMercatorScaled(int16_t x, int16_t y, uint16_t w, uint16_t h, double& mx, double& my) {
  const Chart& c = TheChart();
  // Grid x at minX maps to originX and x at minX + w to originX + sizeX; a zero w or h gives the
  // origin on that axis.
  double dx = w != 0 ? (x - c.minX) * c.sizeX / w : 0;
  double dy = h != 0 ? (y - c.minY) * c.sizeY / h : 0;
  mx = AddDoubles(c.originX, dx);
  my = dy + c.originY;
}

void ChartToMercator(int16_t x, int16_t y, double& mx, double& my) {
  // The inverse of the grid scaling above, using the chart's own width and height.
  ChartToMercatorScaled(x, y, TheChart().width, TheChart().height, mx, my);
}

// ----------------------------------------------------------- entity points

EntityPoint* AddEntityPoint(const EntityPoint& point) {
  Chart& c = TheChart();
  // The count is capped at 65535. push_back may move the array, so EntityPoint pointers taken
  // earlier must not be used afterwards.
  if (c.numPoints == 65535) ChartError("Too many entity points in the chart.\n");
  c.points.push_back(point);
  c.numPoints++;
  for (size_t i = 0; i + 1 < c.points.size(); ++i) c.points[i].w[0] = static_cast<int16_t>(i);
  // Point objects refer to their point by position, so growing the array
  // leaves them pointing at the same points.
  return &c.points.back();
}

long FindEntityPointNo(const EntityPoint* point) {
  const Chart& c = TheChart();
  // A null point reports offset -1 and zero coordinates; a pointer outside the array reports its
  // offset from the array start.
  if (!point) ChartError("Error in FindEntityPointNo OffSet=%ld X=%d Y=%d.\n", -1L, 0, 0);
  if (c.points.empty() || point < c.points.data() || point >= c.points.data() + c.points.size()) {
    long offset = c.points.empty() ? -1 : static_cast<long>(point - c.points.data());
    ChartError("Error in FindEntityPointNo OffSet=%ld X=%d Y=%d.\n", offset, point->w[0], point->w[1]);
  }
  // The position is the pointer's distance from the array start, so only pointers into the current
  // array are accepted.
  return static_cast<long>(point - c.points.data());
}

namespace {

// Deletes the entity point a point object refers to by its position. A
// position past the array (the point was deleted before) ends the run with
// FindEntityPointNo's message, the offset being the position; there is no
// point to take coordinates from, so they read 0.
void DelEntityPointAt(int32_t index) {
  Chart& c = TheChart();
  if (index < 0 || static_cast<size_t>(index) >= c.points.size())
    ChartError("Error in FindEntityPointNo OffSet=%ld X=%d Y=%d.\n", static_cast<long>(index), 0, 0);
  DelEntityPoint(&c.points[static_cast<size_t>(index)]);
}

}  // namespace

void DelEntityPoint(const EntityPoint* point) {
  Chart& c = TheChart();
  // Checks the pointer first. A lone point clears the array; otherwise the point is erased and
  // every point object with a higher position moves down one, so deleting position 2 turns a
  // reference to 5 into 4.
  long index = FindEntityPointNo(point);
  if (c.points.size() == 1) {
    c.points.clear();
    c.numPoints = 0;
    return;
  }
  for (size_t i = 0; i < c.points.size(); ++i) c.points[i].w[0] = static_cast<int16_t>(i);
  c.points.erase(c.points.begin() + index);
  for (ChartObject* o = c.objects; o; o = o->next)
    if (o->Kind() == kKindPoint && o->pointIndex > index) o->pointIndex--;
  c.numPoints--;
}

int PointsDiffer(const EntityPoint& a, const EntityPoint& b) {
  // Returns 1 when any of the four words differs and 0 when all match.
  for (int i = 0; i < 4; ++i)
    if (a.w[i] != b.w[i]) return 1;
  return 0;
}

EntityPoint* ObjectPoint(const ChartObject* object) {
  Chart& c = TheChart();
  // Null for a position outside the array, such as -1; the pointer stays valid only until the
  // array grows or shrinks.
  if (object->pointIndex < 0 || static_cast<size_t>(object->pointIndex) >= c.points.size()) return nullptr;
  return &c.points[object->pointIndex];
}

// ------------------------------------------------------------ edges, nodes

void SetEdgeBounds(Edge* edge) {
  // Bounds come from w[0] and w[1] of every point; an empty edge keeps whatever bounds it had.
  if (edge->points.empty()) return;
  edge->minX = edge->maxX = edge->points[0].w[0];
  edge->minY = edge->maxY = edge->points[0].w[1];
  for (const EntityPoint& p : edge->points) {
    if (p.w[0] < edge->minX) edge->minX = p.w[0];
    if (p.w[0] > edge->maxX) edge->maxX = p.w[0];
    if (p.w[1] < edge->minY) edge->minY = p.w[1];
    if (p.w[1] > edge->maxY) edge->maxY = p.w[1];
  }
}

void AddEdge(Edge* edge) {
  Chart& c = TheChart();
  if (edge->points.size() > 65535) ChartError("Too many points in an edge.\n");
  if (c.numEdges == 65535) ChartError("Too many edges in the chart.\n");
  edge->prev = nullptr;
  // New edges go at the head of the list.
  edge->next = c.edges;
  if (c.edges) c.edges->prev = edge;
  c.edges = edge;
  c.numEdges++;
  // Each endpoint adds one use to its node, but only while the chart already has a node list; with
  // none, no node is made. A closed edge whose ends match adds two uses to one node.
  if (c.nodes && !edge->points.empty()) {
    InsertNode(edge->points.front().w[0], edge->points.front().w[1]);
    InsertNode(edge->points.back().w[0], edge->points.back().w[1]);
  }
  SetEdgeBounds(edge);
}

void RemoveEdge(Edge* edge) {
  // Unlinks and clears the links without deleting; each endpoint drops one node use, and DelNode
  // treats a missing node as an error.
  Chart& c = TheChart();
  if (edge->prev) edge->prev->next = edge->next;
  if (edge->next) edge->next->prev = edge->prev;
  if (c.edges == edge) c.edges = edge->next;
  edge->prev = edge->next = nullptr;
  c.numEdges--;
  if (c.nodes && !edge->points.empty()) {
    DelNode(edge->points.front().w[0], edge->points.front().w[1]);
    DelNode(edge->points.back().w[0], edge->points.back().w[1]);
  }
}

void FreeEdge(Edge* edge) {
  // Unlinks and deletes; the edge must not be used afterwards.
  RemoveEdge(edge);
  delete edge;
}

void InsertNode(int16_t x, int16_t y) {
  Chart& c = TheChart();
  Node** link = &c.nodes;
  while (*link && ((*link)->x < x || ((*link)->x == x && (*link)->y < y))) link = &(*link)->next;
  if (*link && (*link)->x == x && (*link)->y == y) {
    (*link)->uses++;
    return;
  }
  *link = new Node{x, y, 1, *link};
}

void DelNode(int16_t x, int16_t y) {
  Chart& c = TheChart();
  Node** link = &c.nodes;
  while (*link && !((*link)->x == x && (*link)->y == y)) link = &(*link)->next;
  if (!*link) {
    ChartWarning("Delete node not found.\n");
    ChartError("Error In DelNode(x=%d y=%d).\n", x, y);
  }
  // A node used more than once only loses a use; its last use removes it.
  if ((*link)->uses > 1) {
    (*link)->uses--;
    return;
  }
  Node* gone = *link;
  *link = gone->next;
  delete gone;
}

void InsertEdgeRef(ChartObject* object, const EdgeRef& ref, uint16_t position) {
  // refCount is kept next to refs.size(); a position equal to the current count appends.
  if (object->refCount == 65535) ChartError("64k problems with pointers.\n");
  if (position > object->refs.size())
    ChartError("InsertEdgeRef position %d beyond %d references.\n", position, object->refCount);
  object->refs.insert(object->refs.begin() + position, ref);
  object->refCount++;
}

void RemoveEdgeRef(ChartObject* object, uint16_t position) {
  // The position must name an existing reference.
  if (position >= object->refs.size())
    ChartError("RemoveEdgeRef position %d beyond %d references.\n", position, object->refCount);
  object->refs.erase(object->refs.begin() + position);
  object->refCount--;
}

// ------------------------------------------------------------------ objects

double ObjectArea(const ChartObject* object) {
  // Sums trapezoids over w[2] and w[3] of each edge's points in reference order, walking backwards
  // edges in reverse, and stops at the first reference flagged as an inner start, so only the
  // outer ring counts. The ring (0,0),(10,0),(10,10),(0,10) back to (0,0) gives -100; walking it
  // the other way gives +100.
  double sum = 0;
  for (const EdgeRef& r : object->refs) {
    if (r.flags & kRefInnerStart) break;
    const std::vector<EntityPoint>& p = r.edge->points;
    if (p.size() < 2) continue;
    if (r.flags & kRefBackwards) {
      for (size_t i = p.size() - 1; i > 0; --i)
        sum += 0.5 * (p[i - 1].w[2] - p[i].w[2]) * (static_cast<double>(p[i - 1].w[3]) + p[i].w[3]);
    } else {
      for (size_t i = 0; i + 1 < p.size(); ++i)
        sum += 0.5 * (p[i + 1].w[2] - p[i].w[2]) * (static_cast<double>(p[i + 1].w[3]) + p[i].w[3]);
    }
  }
  return sum;
}

int CompareAttrValues(const uint8_t* a, const uint8_t* b, uint16_t code) {
  // Returns -1, 0 or 1.
  auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  switch (AttrDictEntry(code).type) {
    case aFLOAT: {
      float fa, fb;
      std::memcpy(&fa, a + 2, 4);
      std::memcpy(&fb, b + 2, 4);
      return sign(fa, fb);
    }
    case aWORD10:
      // Compared in whole units after integer division, so stored 123 and 127 (12.3 and 12.7)
      // compare equal.
      return sign(ReadU16(a + 2) / 10, ReadU16(b + 2) / 10);
    case aLONG: {
      int32_t la, lb;
      std::memcpy(&la, a + 2, 4);
      std::memcpy(&lb, b + 2, 4);
      return sign(la, lb);
    }
    case aCMPLX: {
      int c = std::strcmp(reinterpret_cast<const char*>(a + 5), reinterpret_cast<const char*>(b + 5));
      // Only the text after the three leading bytes is compared.
      return sign(c, 0);
    }
    default: {
      // Bytes, strings and lists: a shorter record sorts first; records of equal size compare byte
      // by byte after the code.
      size_t sa = StoredRecordSize(a), sb = StoredRecordSize(b);
      if (sa != sb) return sign(sa, sb);
      return sign(std::memcmp(a + 2, b + 2, sa - 2), 0);
    }
  }
}

int CompareObjectAttrs(const ChartObject* a, const ChartObject* b) {
  // The object with more attributes sorts first.
  if (a->numAttrs > b->numAttrs) return -1;
  if (a->numAttrs < b->numAttrs) return 1;
  if (a->numAttrs == 0) return 0;
  // The class's allowed attributes are walked in catalogue order. One that a lacks is skipped; one
  // that only b lacks puts a after b. a's class serves both, since ObjectPrecedes gets here only
  // with equal class codes.
  const ObjectEntry& e = ObjectDictEntry(a->classCode);
  for (int i = 0; i < e.numAttrs; ++i) {
    const uint8_t* ra = FindAttr(a, e.attrs[i]);
    if (!ra) continue;
    const uint8_t* rb = FindAttr(b, e.attrs[i]);
    if (!rb) return 1;
    int c = CompareAttrValues(ra, rb, e.attrs[i]);
    if (c != 0) return c;
  }
  return 0;
}

bool ObjectPrecedes(const ChartObject* a, const ChartObject* b) {
  // True when a belongs before b. Order: higher kind bits first, then lower catalogue priority,
  // then for areas the larger area value, then lower class code, then attributes.
  int ka = a->flags & 7, kb = b->flags & 7;
  if (ka != kb) return kb < ka;
  int pa = ObjectDictEntry(a->classCode).priority, pb = ObjectDictEntry(b->classCode).priority;
  if (pa != pb) return pa < pb;
  // The unsigned area value is compared, so a wrapped negative area such as 4294967291 sorts ahead
  // of 100.
  if (ka == kKindArea && a->area != b->area) return b->area < a->area;
  if (a->classCode != b->classCode) return a->classCode < b->classCode;
  return CompareObjectAttrs(a, b) < 0;
}

void InsertObject(ChartObject* object) {
  Chart& c = TheChart();
  if (c.numObjects == 65535) ChartError("Too many objects in the chart.\n");
  // The area is set before ordering because ObjectPrecedes reads it.
  object->area = object->Kind() == kKindArea ? AreaValue(ObjectArea(object)) : 0;
  object->prev = object->next = nullptr;
  bool ordered = !(g_checkMode & 8) || object->Kind() == kKindGroup || (object->flags & kFlagMember);
  if (!c.objects) {
    c.objects = object;
  } else if (ordered) {
    ChartObject* cur = c.objects;
    ChartObject* last = nullptr;
    // The walk stops at the first object that does not precede the new one, so a new object goes
    // ahead of existing equal ones.
    while (cur && ObjectPrecedes(cur, object)) {
      last = cur;
      cur = cur->next;
    }
    if (cur) {
      object->next = cur;
      object->prev = cur->prev;
      if (cur->prev) cur->prev->next = object;
      else c.objects = object;
      cur->prev = object;
    } else {
      last->next = object;
      object->prev = last;
    }
  } else {
    // Unordered mode: plain objects go to the head without comparison.
    object->next = c.objects;
    c.objects->prev = object;
    c.objects = object;
  }
  c.numObjects++;
}

ChartObject* NewPointObject(uint16_t classCode, const EntityPoint* point) {
  // The point must be in the array; the object keeps its position, not a pointer.
  long index = FindEntityPointNo(point);
  auto* o = new ChartObject{};
  o->classCode = classCode;
  o->flags = kKindPoint;
  o->refCount = 1;
  o->pointIndex = static_cast<int32_t>(index);
  InsertObject(o);
  return o;
}

ChartObject* FindObjectPtr(uint16_t n) {
  Chart& c = TheChart();
  // Position 0 on an empty list gives null; otherwise the position must be below numObjects and
  // counts along the list order, which changes as objects are inserted.
  if (!c.objects && n == 0) return nullptr;
  if (n >= c.numObjects) ChartError("Error in FindObjectPtr.\n");
  ChartObject* o = c.objects;
  for (uint16_t i = 0; i < n && o; ++i) o = o->next;
  if (!o) ChartError("Error in FindObjectPtr.\n");
  return o;
}

void RemovePointSet(PointSet* record) {
  Chart& c = TheChart();
  // Unlinks from the chart's point-set list and deletes the record.
  if (record->prev) record->prev->next = record->next;
  if (record->next) record->next->prev = record->prev;
  if (c.pointSets == record) c.pointSets = record->next;
  c.numPointSets--;
  delete record;
}

void DelObjPtr(ChartObject* member, ChartObject* group) {
  // Removes the first matching entry; an empty group or an absent member is an error.
  if (group->members.empty()) ChartError("Error in DelObjPtr.\n");
  for (size_t i = 0; i < group->members.size(); ++i) {
    if (group->members[i] == member) {
      group->members.erase(group->members.begin() + i);
      return;
    }
  }
  ChartError("Error in DelObjPtr.\n");
}

void FreeObject(ChartObject* object) {
  Chart& c = TheChart();
  // Only objects still in the list are unlinked and counted down. Points, edges and the group's
  // member array are left alone; DelObject handles those.
  if (InObjectList(object)) {
    if (object->prev) object->prev->next = object->next;
    if (object->next) object->next->prev = object->prev;
    if (c.objects == object) c.objects = object->next;
    c.numObjects--;
  }
  delete object;  // its reference, member and attribute arrays go with it
}

void DelObject(ChartObject* object) {
  switch (object->Kind()) {
    case kKindPoint:
      // The object itself is still listed, so the point is deleted only when no other point object
      // uses it.
      if (object->pointIndex >= 0 && !PointSharedByTwo(object->pointIndex)) DelEntityPointAt(object->pointIndex);
      break;
    case kKindLine:
    case kKindArea: {
      // Each edge once, even when the object refers to it twice.
      std::vector<Edge*> edges;
      for (const EdgeRef& r : object->refs) {
        bool seen = false;
        for (Edge* e : edges) seen = seen || e == r.edge;
        if (!seen) edges.push_back(r.edge);
      }
      for (Edge* e : edges)
        if (!EdgeSharedByTwo(e)) FreeEdge(e);
      break;
    }
    case kKindPointSet:
      if (object->pointSet) RemovePointSet(object->pointSet);
      object->pointSet = nullptr;
      break;
    case kKindGroup: {
      // The first member's point is taken before the members are freed.
      int32_t firstPoint = -1;
      if (!object->members.empty() && object->members[0]->Kind() == kKindPoint)
        firstPoint = object->members[0]->pointIndex;
      // Members are freed without DelObject, so only the first member's point is released, and
      // only when nothing else still uses it.
      for (ChartObject* m : object->members) FreeObject(m);
      object->members.clear();
      if (firstPoint >= 0 && !PointInUse(firstPoint)) DelEntityPointAt(firstPoint);
      break;
    }
    default:
      ChartError("Error In DelObject.\n");
  }
  // The group's member array drops this object before it is freed.
  if ((object->flags & kFlagMember) && object->group) DelObjPtr(object, object->group);
  FreeObject(object);
}

// --------------------------------------------------------------- attributes

uint16_t AttrCode(const uint8_t* record) { return ReadU16(record); }

// Steps over one stored record, using its type to find the size.
const uint8_t* NextAttr(const uint8_t* record) { return record + StoredRecordSize(record); }

const uint8_t* FindAttr(const ChartObject* object, uint16_t code) {
  // Walks numAttrs records from the start; null when the code is absent.
  const uint8_t* r = object->attrs.data();
  for (int i = 0; i < object->numAttrs; ++i) {
    if (ReadU16(r) == code) return r;
    r = NextAttr(r);
  }
  return nullptr;
}

uint8_t* FindAttr(ChartObject* object, uint16_t code) {
  // Non-const overload built on the const search.
  return const_cast<uint8_t*>(FindAttr(static_cast<const ChartObject*>(object), code));
}

int AttrIndex(const ChartObject* object, uint16_t code) {
  const uint8_t* r = object->attrs.data();
  for (int i = 0; i < object->numAttrs; ++i) {
    // An absent code also gives 0, the same value as the first record.
    if (ReadU16(r) == code) return i;
    r = NextAttr(r);
  }
  return 0;
}

size_t AttrRecordSize(uint16_t code, const void* value) {
  // Works on a value not yet stored, which has no code: a string value is its text, a complex
  // value is 3 bytes then text, and a list value starts with its count, so a list value of 3
  // entries gives 6.
  const auto* v = static_cast<const uint8_t*>(value);
  switch (code < kDictionarySize ? AttributeDictionary[code].type : 99) {
    case aBYTE: return 3;
    case aWORD10: return 4;
    case aLONG: return 6;
    case aFLOAT: return 6;
    case aSTRING: return 2 + std::strlen(reinterpret_cast<const char*>(v)) + 1;
    case aCMPLX: return 5 + std::strlen(reinterpret_cast<const char*>(v + 3)) + 1;
    case aLIST: return 3 + v[0];
    default: ChartError("Unknown attribute %d.\n", code);
  }
}

size_t AttrBlockSize(uint8_t n, const uint8_t* block) {
  // Sums the sizes of n stored records laid end to end.
  size_t size = 0;
  for (int i = 0; i < n; ++i) {
    size_t s = StoredRecordSize(block + size);
    size += s;
  }
  return size;
}

uint8_t* AppendAttr(ChartObject* object, uint16_t code, size_t size) {
  // The record is filled with 0xFF after its code, which the caller overwrites; the returned
  // pointer lasts only until the array changes again.
  if (object->numAttrs == 255) ChartError("Too many attributes on object %d.\n", object->classCode);
  size_t old = object->attrs.size();
  object->attrs.resize(old + size, 0xFF);
  std::memcpy(object->attrs.data() + old, &code, 2);
  object->flags |= kFlagOwnAttrs;
  object->numAttrs++;
  return object->attrs.data() + old;
}

void DelAttr(ChartObject* object, uint16_t code) {
  uint8_t* r = FindAttr(object, code);
  // An absent code does nothing; erasing moves the later records down, and once the last record is
  // gone the own-attributes flag is cleared.
  if (!r) return;
  size_t at = static_cast<size_t>(r - object->attrs.data());
  size_t size = StoredRecordSize(r);
  object->attrs.erase(object->attrs.begin() + at, object->attrs.begin() + at + size);
  object->numAttrs--;
  if (object->numAttrs == 0) {
    object->attrs.clear();
    object->flags &= static_cast<uint8_t>(~kFlagOwnAttrs);
  }
}

bool ObjectAllowsAttr(uint16_t classCode, uint16_t code) {
  // Linear search of the class's allowed codes.
  const ObjectEntry& e = ObjectDictEntry(classCode);
  for (int i = 0; i < e.numAttrs; ++i)
    if (e.attrs[i] == code) return true;
  return false;
}

int TestAttr(uint16_t classCode, uint16_t code, const void* value) {
  // Returns 1 for a valid value and 0 otherwise. Most failures end the run unless warn mode is
  // set, then they warn and give 0; a disallowed attribute and a failed string check only warn.
  // Word10 and float values are both read as a 4-byte float.
  const auto* v = static_cast<const uint8_t*>(value);
  if (classCode < 1 || classCode > 2999) {
    if (!WarnMode()) ChartError("TestAttr: illegal value for object label %d\n", classCode);
    ChartWarning("TestAttr: illegal value for object label %d.\n", classCode);
    return 0;
  }
  if (code < 1 || code > 2999) {
    if (!WarnMode()) ChartError("TestAttr: illegal value for attribute code %d\n", code);
    ChartWarning("TestAttr: illegal value for attribute code %d \n", code);
    return 0;
  }
  const ObjectEntry& obj = ObjectDictionary[classCode];
  const AttributeEntry& attr = AttributeDictionary[code];
  if (obj.geometry == 0) {
    if (!WarnMode()) ChartError("TestAttr: object %s not implemented.\n", obj.acronym);
    ChartWarning("TestAttr: object %s not implemented.\n", obj.acronym);
    return 0;
  }
  if (!ObjectAllowsAttr(classCode, code)) {
    ChartWarning("TestAttr: attribute %s not allowed for %s.\n", attr.acronym, obj.acronym);
    return 0;
  }
  switch (attr.type) {
    case aBYTE:
      if (!InRange(v[0], attr)) {
        if (!WarnMode()) ChartError("TestAttr: illegal value for attribute %s = %d.\n", attr.acronym, v[0]);
        ChartWarning("TestAttr: illegal value for attribute %s = %d.\n", attr.acronym, v[0]);
        return 0;
      }
      return 1;
    case aWORD10:
    case aFLOAT: {
      float f;
      std::memcpy(&f, v, 4);
      if (!InRange(f, attr)) {
        if (!WarnMode()) ChartError("TestAttr: illegal value for Attribute %s = %f.\n", attr.acronym, f);
        ChartWarning("TestAttr: illegal value for Attribute %s = %f.\n", attr.acronym, f);
        return 0;
      }
      return 1;
    }
    case aLONG: {
      int32_t l;
      std::memcpy(&l, v, 4);
      if (!InRange(l, attr)) {
        if (!WarnMode()) ChartError("TestAttr: illegal value for attribute %s = %ld.\n", attr.acronym, static_cast<long>(l));
        ChartWarning("TestAttr: illegal value for attribute %s = %ld.\n", attr.acronym, static_cast<long>(l));
        return 0;
      }
      return 1;
    }
    case aSTRING: {
      const char* text = reinterpret_cast<const char*>(v);
      if (!CheckString(code, text)) {
        ChartWarning("TestAttr: illegal value for attribute %s (%s).\n", attr.acronym, text);
        return 0;
      }
      return 1;
    }
    case aCMPLX: {
      const char* text = reinterpret_cast<const char*>(v + 3);
      // An empty complex text passes without a string check.
      if (text[0] != '\0' && !CheckString(code, text)) {
        ChartWarning("TestAttr: illegal value for attribute %s (%s).\n", attr.acronym, text);
        return 0;
      }
      return 1;
    }
    case aLIST:
      // A list needs at least one value, and each value byte must lie in the range.
      if (v[0] == 0) {
        if (!WarnMode()) ChartError("TestAttr: no values for list attribute %s.\n", attr.acronym);
        ChartWarning("TestAttr: no values for list attribute %s.\n", attr.acronym);
        return 0;
      }
      for (int i = 1; i <= v[0]; ++i) {
        if (!InRange(v[i], attr)) {
          if (!WarnMode()) ChartError("TestAttr: illegal value for attribute %s = %d.\n", attr.acronym, v[i]);
          ChartWarning("TestAttr: illegal value for attribute %s = %d.\n", attr.acronym, v[i]);
          return 0;
        }
      }
      return 1;
    default:
      ChartError("TestAttr: Attribute(%s) not implemented.\n", attr.acronym);
  }
}

int SetAttr(ChartObject* object, uint16_t code, const void* value) {
  // Nothing is stored unless the value passes TestAttr.
  if (!TestAttr(object->classCode, code, value)) return 0;
  uint32_t type = AttributeDictionary[code].type;
  // Variable-length records are removed and appended afresh because the new size may differ;
  // fixed-size ones are overwritten in place.
  if (type == aSTRING || type == aCMPLX || type == aLIST) DelAttr(object, code);
  uint8_t* r = FindAttr(object, code);
  if (!r) r = AppendAttr(object, code, AttrRecordSize(code, value));
  if (type == aWORD10 || type == aFLOAT) {
    float f;
    std::memcpy(&f, value, 4);
    f = Snap1829(Disp2Store(code, f));
    if (type == aFLOAT) {
      std::memcpy(r + 2, &f, 4);
    } else {
      // Sixteen bits of trunc(v * 10 + 0.49), the value held in their range
      // before the conversion.
      double t = std::trunc(static_cast<double>(f) * 10 + 0.49);
      if (std::isnan(t)) t = 0;
      if (t < -32768) t = -32768;
      if (t > 65535) t = 65535;
      uint16_t s = static_cast<uint16_t>(static_cast<int32_t>(t));
      std::memcpy(r + 2, &s, 2);
    }
  } else {
    // Copies the value bytes after the 2-byte code.
    std::memcpy(r + 2, value, AttrRecordSize(code, value) - 2);
  }
  return 1;
}

uint8_t GetAttr(const ChartObject* object, uint16_t code, void* buffer, size_t bufferSize) {
  const uint8_t* r = FindAttr(object, code);
  // An absent attribute gives 0 and leaves the buffer untouched.
  if (!r) return 0;
  const AttributeEntry& attr = AttrDictEntry(code);
  const char* cls = ObjectDictEntry(object->classCode).acronym;
  switch (attr.type) {
    case aBYTE: {
      uint8_t b = r[2];
      // Code 75 holding 0 is copied without the range check and returns 0; any other byte value is
      // returned itself, so a stored 0 also returns 0.
      if (code == 75 && b == 0) {
        CopyBytes(buffer, bufferSize, &b, 1);
        return 0;
      }
      if (!InRange(b, attr)) {
        if (!WarnMode()) ChartError("Illegal byte attribute.\n");
        // In warn mode an out-of-range value is still copied out.
        ChartWarning("Illegal byte attribute.\n");
      }
      CopyBytes(buffer, bufferSize, &b, 1);
      return b;
    }
    case aWORD10: {
      int16_t s;
      std::memcpy(&s, r + 2, 2);
      // Read back as signed, so a stored 65522 becomes -14 and then -1.4.
      double v = s / 10.0;
      if (!InRange(v, attr)) {
        if (!WarnMode()) ChartError("Illegal word10 attribute.\n");
        ChartWarning("Illegal word10 attribute  %s %s value %f.\n", cls, attr.acronym, v);
      }
      float f = Store2Disp(code, static_cast<float>(v));
      CopyBytes(buffer, bufferSize, &f, 4);
      return 1;
    }
    case aLONG: {
      int32_t l;
      std::memcpy(&l, r + 2, 4);
      if (!InRange(l, attr)) {
        if (!WarnMode()) ChartError("Illegal long attribute.\n");
        ChartWarning("Illegal long attribute.\n");
      }
      CopyBytes(buffer, bufferSize, &l, 4);
      return 1;
    }
    case aFLOAT: {
      float f;
      std::memcpy(&f, r + 2, 4);
      if (!InRange(f, attr)) {
        if (!WarnMode()) ChartError("%s %s = %f illegal.\n", cls, attr.acronym, f);
        ChartWarning("%s %s = %f illegal.\n", cls, attr.acronym, f);
      }
      f = Store2Disp(code, Snap1829(f));
      CopyBytes(buffer, bufferSize, &f, 4);
      return 1;
    }
    case aSTRING: {
      size_t len = std::strlen(reinterpret_cast<const char*>(r + 2));
      if (len > 65534) ChartError("GetAttr strlen Error");
      CopyText(buffer, bufferSize, r + 2, len);
      if (len == 0) {
        // An empty text is still copied, as a bare NUL, but the call returns 0.
        ChartWarning("%s,%s empty string attribute.\n", cls, attr.acronym);
        return 0;
      }
      return 1;
    }
    case aCMPLX: {
      size_t len = std::strlen(reinterpret_cast<const char*>(r + 5));
      if (len > 198) ChartWarning("Size of text string =%d >(%d=Max).\n", static_cast<int>(len), 198);
      if (len > 65534) len = 65534;
      // The three leading bytes and the text are copied together; texts over 198 characters only
      // warn.
      CopyText(buffer, bufferSize, r + 2, 3 + len);
      return 1;
    }
    case aLIST:
      // The count byte and its values are copied, cut to the buffer size.
      CopyBytes(buffer, bufferSize, r + 2, 1 + r[2]);
      return 1;
    default:
      ChartError("Illegal attribute type.\n");
  }
}
