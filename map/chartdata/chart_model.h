// The one in-memory QV40 chart: its extent and Mercator frame, entity points,
// edges, the optional node list, point sets and the ordered list of chart
// objects with their packed attribute blocks. Every failure ends the run
// through ChartError; warnings go through ChartWarning.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Six 16-bit words. Edges and nodes read (w[0], w[1]) as (x, y), object
// areas (w[2], w[3]). In the chart's entity point array w[0] is also the
// point's position.
struct EntityPoint {
  int16_t w[6];
};

struct Edge {
  uint8_t flags = 0;  // 32: outer-ring edge cut at the cell border; 8, 16: adjacent areas
  int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  Edge* prev = nullptr;
  Edge* next = nullptr;
  std::vector<EntityPoint> points;  // at most 65535
  uint16_t NumPoints() const { return static_cast<uint16_t>(points.size()); }
};

// Edge reference flags.
constexpr uint8_t kRefInnerStart = 2;  // first reference past the outer boundary
constexpr uint8_t kRefBackwards = 4;

struct EdgeRef {
  Edge* edge = nullptr;
  uint8_t flags = 0;
};

struct Node {
  int16_t x = 0, y = 0;
  uint16_t uses = 1;
  Node* next = nullptr;
};

struct PointSet {
  PointSet* prev = nullptr;
  PointSet* next = nullptr;
  std::vector<uint8_t> data;
};

// Geometry kinds (the low five bits of the object flags) and flag bits.
constexpr uint8_t kKindPoint = 1, kKindLine = 2, kKindArea = 4, kKindPointSet = 8, kKindGroup = 16;
constexpr uint8_t kFlagMember = 32;
constexpr uint8_t kFlagOwnAttrs = 128;

struct ChartObject {
  uint16_t classCode = 0;
  uint8_t flags = 0;
  ChartObject* prev = nullptr;
  ChartObject* next = nullptr;
  uint16_t refCount = 0;              // edge references, or 1 for a point
  std::vector<EdgeRef> refs;          // lines and areas
  int32_t pointIndex = -1;            // points: position in the entity point array
  PointSet* pointSet = nullptr;       // kind 8
  std::vector<ChartObject*> members;  // groups (at most 255)
  ChartObject* group = nullptr;       // members (flag 32)
  uint8_t numAttrs = 0;
  std::vector<uint8_t> attrs;  // packed records: u16 code, then the value
  uint32_t area = 0;
  uint8_t reserved[8] = {};
  uint8_t Kind() const { return flags & 31; }
};

struct Chart {
  double minMercY = 0, minMercX = 0, maxMercY = 0, maxMercX = 0;
  uint16_t numEdges = 0, numPointSets = 0, numPoints = 0, numObjects = 0;
  uint16_t width = 0, height = 0;
  int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  double originX = 0, originY = 0, northEastX = 0, northEastY = 0;
  double southLat = 0, northLat = 0, westLon = 0, eastLon = 0;
  double sizeX = 0, sizeY = 0;  // Mercator metres of the grid; no routine here sets them
  Edge* edges = nullptr;
  PointSet* pointSets = nullptr;
  std::vector<EntityPoint> points;
  ChartObject* objects = nullptr;
  Node* nodes = nullptr;  // the node list; none until InsertNode starts one
};

// The one chart, or nullptr.
extern Chart* ChartPtr;

// Check mode: six flag bits. 1: attribute checks warn and refuse instead of
// ending the run; 8: new objects that are neither groups nor members go to
// the front; 16: string checker 0 accepts any non-empty text.
void SetCheckMode(uint8_t flags);
uint16_t CheckMode();

// Chart and coordinates.
void NewChart();
// Releases the chart with every object, edge, node, point and point set, and
// clears ChartPtr, so the next cell's NewChart starts from nothing.
void ReleaseChart();
void SetChartExtent(int16_t minX, int16_t minY, int16_t maxX, int16_t maxY);
void LatLonToChart(double lat, double lon, int16_t& x, int16_t& y);
void ChartToMercator(int16_t x, int16_t y, double& mx, double& my);
void ChartToMercatorScaled(int16_t x, int16_t y, uint16_t w, uint16_t h, double& mx, double& my);

// Entity points. The returned pointers stay valid until the next add or
// delete of an entity point.
EntityPoint* AddEntityPoint(const EntityPoint& point);
void DelEntityPoint(const EntityPoint* point);
long FindEntityPointNo(const EntityPoint* point);
int PointsDiffer(const EntityPoint& a, const EntityPoint& b);
// The entity point of a point object.
EntityPoint* ObjectPoint(const ChartObject* object);

// Edges (created with new; the chart owns them once added) and nodes.
void AddEdge(Edge* edge);
void RemoveEdge(Edge* edge);
void FreeEdge(Edge* edge);
void SetEdgeBounds(Edge* edge);
void InsertNode(int16_t x, int16_t y);
void DelNode(int16_t x, int16_t y);
void InsertEdgeRef(ChartObject* object, const EdgeRef& ref, uint16_t position);
void RemoveEdgeRef(ChartObject* object, uint16_t position);

// Objects (created with new; the chart owns them once inserted).
void InsertObject(ChartObject* object);
ChartObject* NewPointObject(uint16_t classCode, const EntityPoint* point);
ChartObject* FindObjectPtr(uint16_t n);
void DelObject(ChartObject* object);
void FreeObject(ChartObject* object);
void DelObjPtr(ChartObject* member, ChartObject* group);
void RemovePointSet(PointSet* record);
double ObjectArea(const ChartObject* object);
bool ObjectPrecedes(const ChartObject* listed, const ChartObject* added);
int CompareObjectAttrs(const ChartObject* a, const ChartObject* b);
// Compares two records of the same attribute code: -1, 0 or 1.
int CompareAttrValues(const uint8_t* a, const uint8_t* b, uint16_t code);

// Attributes. A value is passed as its bytes by type: "aBYTE" one byte,
// "aWORD10" and "aFLOAT" a float in display units, "aLONG" an int32_t,
// "aSTRING" a NUL-ended text, "aCMPLX" three header bytes and a NUL-ended
// text, "aLIST" a count byte and the count bytes.
//
// GetAttr writes at most bufferSize bytes; texts are cut to fit and always
// NUL-ended. Its result: 0 when absent; the byte itself for "aBYTE" (so a
// stored 0 reads as absent); 0 for an empty "aSTRING"; else 1.
uint8_t GetAttr(const ChartObject* object, uint16_t code, void* buffer, size_t bufferSize);
int SetAttr(ChartObject* object, uint16_t code, const void* value);
int TestAttr(uint16_t classCode, uint16_t code, const void* value);
uint8_t* FindAttr(ChartObject* object, uint16_t code);
const uint8_t* FindAttr(const ChartObject* object, uint16_t code);
const uint8_t* NextAttr(const uint8_t* record);
uint16_t AttrCode(const uint8_t* record);
int AttrIndex(const ChartObject* object, uint16_t code);
size_t AttrRecordSize(uint16_t code, const void* value);
size_t AttrBlockSize(uint8_t n, const uint8_t* block);
uint8_t* AppendAttr(ChartObject* object, uint16_t code, size_t size);
void DelAttr(ChartObject* object, uint16_t code);
bool ObjectAllowsAttr(uint16_t classCode, uint16_t code);
