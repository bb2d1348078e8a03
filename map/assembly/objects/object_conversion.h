// Object conversion: every object of a cell's chart becomes cartridge
// content here. Its attributes are encoded into one shared database record
// per distinct attribute block of the cell (ElementRecord, numbered by its
// DB index), and its geometry becomes an area, line or point element of the
// cell that refers to that record.
//
// The per-cell element lists live in CellElements, the converter's part of
// a cell record; the run-wide tables (DB index, multimedia entries, flags
// for the cartridge header, statistics) live in ConversionState.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "map/assembly/objects/digital_images.h"
#include "map/assembly/objects/road_network.h"
#include "map/chartdata/chart_model.h"
#include "map/core/on_demand_deque.h"

// The chain record of the chain import; the converters only refer to it.
struct ChainRecord;
struct CellRecord;

// Element kinds of a cell, by their code in the cells section.
enum ElementKind : uint8_t {
  kElem1D = 0,             // point elements
  kElem2DO = 1,            // line elements
  kElem2DC = 2,            // areas of the first area list
  kElemMulti1D = 5,        // groups of point elements
  kElemMulti2DC = 6,       // groups of first-list areas
  kElemBase2DC = 9,        // areas of the second area list
  kElemMultiBase2DC = 10,  // groups of second-list areas
  kElemMultiComplex = 12,  // port and tide objects of the multi-complex pass
  kElemRoads = 15,         // element graph parts of the road network
  kElemPointList = 16,     // sounding sets
};
constexpr int kElementKindCount = 17;

// How many elements of one kind a cell holds and how many bytes their
// writer appends for the cell.
struct KindTotals {
  uint16_t count = 0;
  uint32_t size = 0;
};

// One distinct attribute block of a cell.
// Address texts of the location index, captured for the classes of the
// indexed-attribute rows: texts[k] is the value of attribute codes[k]
// (0: the slot is empty).
struct AddressTexts {
  std::array<std::string, 10> texts;
  std::array<uint16_t, 10> codes{};
};

struct ElementRecord {
  uint8_t groupFlag = 0;          // 16 for a group's record
  std::vector<uint16_t> codes;    // encoded codes, in encoding order (at most 255)
  uint16_t dataSize = 0;          // bytes of data
  std::vector<uint8_t> data;      // presence bits, then the encoded values
  // Only records of indexed classes capture address texts (a raster run's
  // have none), so a record holds them apart, made with the first text.
  std::unique_ptr<AddressTexts> address;
  uint8_t anticlutter = 0;        // 2 x level, plus attribute 598
  uint32_t dbIndex = 0;
  uint16_t shareCount = 0;        // further objects of the cell that reuse it
  uint16_t column = 0, row = 0;   // the cell being converted
  ElementRecord* next = nullptr;  // the cell's record list, in creation order
  ElementRecord* lower = nullptr;  // the cell's search tree
  ElementRecord* higher = nullptr;
  uint8_t CodeCount() const { return static_cast<uint8_t>(codes.size()); }
};

// The chain an edge became in the chain import, with the chain's mark byte
// (its border flag) and whether the edge was cut at the cell border (the
// chain's flag 32). The chain import fills CellElements::edgeChains.
struct ChainLink {
  ChainRecord* chain = nullptr;
  uint8_t mark = 0;
  bool flag32 = false;
};

struct AreaElement {
  uint8_t skip = 0;  // 1: the element is not written (merged into another)
  uint16_t classCode = 0;
  uint8_t newRecord = 1;
  uint32_t dbIndex = 0;
  uint32_t dbPointer = 0;  // file offset of the record plus one; 0 until the multi-element step
  uint8_t outerCount = 0, innerCount = 0;
  uint8_t outerBorderCount = 0;  // outer chains with a mark and without flag 32
  uint8_t innerBorderCount = 0;  // inner chains with a mark
  std::vector<uint8_t> outerDirections, innerDirections;
  std::vector<ChainRecord*> outerChains, innerChains;
  bool IsBorderArea() const { return outerBorderCount == outerCount; }
};

struct AreaList {
  OnDemandDeque<AreaElement> elements;  // in list order
};

struct PointElement {
  uint8_t skip = 0;  // 1: the element is not written (merged into another)
  uint16_t classCode = 0;
  uint8_t newRecord = 1;
  uint32_t dbIndex = 0;
  uint32_t dbPointer = 0;  // file offset of the record plus one; 0 until the multi-element step
  int16_t x = 0, y = 0;            // cell coordinates
  int32_t mercX = 0, mercY = 0;    // metres, truncated toward zero
};

struct LineElement {
  uint8_t skip = 0;  // 1: the element is not written (merged into another)
  uint16_t classCode = 0;
  uint8_t newRecord = 1;
  uint32_t dbIndex = 0;
  uint32_t dbPointer = 0;  // file offset of the record plus one; 0 until the multi-element step
  std::vector<uint8_t> directions;  // reference flags & 15
  std::vector<ChainRecord*> chains;
  uint8_t ChainCount() const { return static_cast<uint8_t>(chains.size()); }
};

// A port or tide object of the multi-complex pass: its class, the entry of
// the port and tide index it came from, its record, and its anticlutter
// level for each of the eight levels. Counted as 13 bytes of its kind.
struct MultiComplexElement {
  uint16_t classCode = 0;
  uint32_t entry = 0;
  uint8_t newRecord = 1;
  uint32_t dbIndex = 0;
  std::array<uint8_t, 8> anticlutter{};
};

struct SoundingEntry {
  int16_t x = 0, y = 0;
  uint16_t depth = 0;
  uint8_t anticlutter = 0;
};

// One run of consecutive class-147 points.
struct SoundingSet {
  uint16_t classCode = 147;
  std::vector<SoundingEntry> entries;
};

struct GroupMember {
  uint8_t morePoints = 0;
  uint16_t classCode = 0;
  uint8_t newRecord = 1;
  uint32_t dbIndex = 0;
  std::vector<std::pair<int16_t, int16_t>> points;  // cell coordinates
};

struct GroupRecord {
  uint16_t classCode = 0;
  uint8_t newRecord = 1;
  uint32_t dbIndex = 0;
  std::vector<GroupMember> members;
};

// A group of point elements of one class and record: the cell coordinates of
// its members, in member order.
struct Multi1DElement {
  uint16_t classCode = 0;
  uint32_t dbPointer = 0;
  uint32_t dbIndex = 0;  // the first member's
  std::vector<std::pair<int16_t, int16_t>> points;  // 1 to 255
};

// One member of a multi area element: the area element's counts and chains.
struct MultiAreaMember {
  uint8_t outerCount = 0, innerCount = 0;
  uint8_t outerBorderCount = 0, innerBorderCount = 0;
  std::vector<uint8_t> outerDirections, innerDirections;
  std::vector<ChainRecord*> outerChains, innerChains;
};

// A group of area elements of one class and record.
struct MultiAreaElement {
  uint16_t classCode = 0;
  uint32_t dbPointer = 0;
  uint32_t dbIndex = 0;  // the first member's
  std::vector<MultiAreaMember> members;  // 1 to 255
};

// The converter's part of one cell record: what the cell's objects became.
struct CellElements {
  uint32_t column = 0, row = 0;  // the cell's grid position, set by the dispatch
  int level = 0;
  // Filled by the chain import: the chain of every edge of the cell's chart.
  std::unordered_map<const Edge*, ChainLink> edgeChains;
  uint32_t chartArea = 1024000000;  // the cell's chart area in chart units

  // The cell's database records: the list (in creation order until the
  // records are sorted for the writer) and the search tree that finds an
  // equal record while the cell is converted.
  ElementRecord* records = nullptr;
  ElementRecord* recordTail = nullptr;
  ElementRecord* recordTree = nullptr;
  uint32_t recordBytes = 0;  // sum of the records' data sizes
  uint32_t recordCount = 0;

  AreaList firstAreas, secondAreas;
  std::vector<PointElement> points;  // found by position, never by address
  OnDemandDeque<LineElement> lines;
  OnDemandDeque<MultiComplexElement> multiComplex;  // the multi-complex pass's elements
  OnDemandDeque<SoundingSet> soundings;
  OnDemandDeque<GroupRecord> groups;
  CellRoads roads;  // the road parts of the cell, in conversion order
  // Made from the points and areas by the multi-element step.
  OnDemandDeque<Multi1DElement> multi1D;
  OnDemandDeque<MultiAreaElement> multi2DC, multiBase2DC;

  // Per element kind: count and byte size, kept as elements are made.
  std::array<KindTotals, kElementKindCount> kinds{};
  KindTotals& Kind(ElementKind k) { return kinds[k]; }
  const KindTotals& Kind(ElementKind k) const { return kinds[k]; }

  CellElements() = default;
  CellElements(const CellElements&) = delete;
  CellElements& operator=(const CellElements&) = delete;
  CellElements(CellElements&&) = default;
  CellElements& operator=(CellElements&&) = default;
};

// One distinct multimedia file name of the run.
struct MultimediaEntry {
  uint8_t kind = 0;  // set by the digital-image step
  uint32_t imageFields[3] = {0, 0, 0};  // the digital-image step's fields
  std::vector<uint8_t> description;  // compressed, whole bytes
  uint32_t dataSize = 0;
  uint32_t descriptionSize = 0;
  uint32_t offset = 0;  // section offset
  std::string name;
  DigitalImage image;  // the prepared picture or sound
};

// One entry of the DB pointer table.
struct WrkDBEntry {
  uint32_t pointer = 0;  // file offset of the record plus one
  ElementRecord* record = nullptr;
};

// Cell slots of the database: every cell that made a record takes the next
// one, and the database index numbers them 0-2999.
constexpr size_t kDatabaseCellSlots = 3000;

// Run-wide state of the conversion.
struct ConversionState {
  uint32_t nextDbIndex = 0;     // running DB index
  uint32_t totalRecords = 0;
  uint32_t dbListCount = 0;     // the DB pointer table's count
  std::deque<ElementRecord> recordStore;  // owns every record of the run
  std::vector<CellElements*> cells;       // cells with records, in order: the slots
  std::vector<WrkDBEntry> dbList;         // the DB pointer table, by DB index

  bool roadLevel = false;
  bool multimediaPresent = false;
  bool anticlutterPresent = false;
  bool class446 = false, class423 = false, class446or423 = false;

  std::deque<MultimediaEntry> multimedia;  // in creation order
  std::map<std::string, MultimediaEntry*> multimediaNames;
  std::map<std::string, double> keyedSums;  // class-217 "%s,%s,%s" keys
  std::vector<std::string> missingImages;

  // Class 217's attribute 84, kept for the symbol codes of later objects.
  std::vector<uint8_t> remembered84;

  // Statistics.
  uint32_t objectsConverted = 0, objectsWithoutAttributes = 0;
  uint32_t class198Records = 0, class198Objects = 0, class198With646 = 0;
  uint32_t multimediaObjects261or411 = 0;
  uint32_t describedAids = 0;
};

ConversionState& Conversion();
// Starts a new run (tests); records, entries and flags are dropped.
void ResetConversion();
// Prints what the cells' objects became, after the chart loop: database
// records, elements per kind, road parts, chains and pictures.
void PrintConversionStatistics();

// Anticlutter level of attribute 597 read as a byte: absent (0) 15, 1 gives
// 0, 2-17 give v - 2; above 17 the run ends ("\n\nOlac > 17 !!!").
uint8_t AnticlutterLevel(uint8_t value);

// Counts one more element of a kind and the bytes its writer appends; a
// 65536th element of one kind in one cell ends the run.
void CountElement(CellElements& cell, ElementKind kind, uint32_t bytes);

// Converts every object of the chart, in list order, into the cell record:
// its grid position is first taken from the current cell of the chart loop.
// An object whose geometry has no element ends the run with a message.
void DispatchObject(int level, Chart& chart, CellRecord& cell);
bool IsSkippedObject(const ChartObject* object);
bool UsesSecondAreaList(uint16_t classCode);
// Encodes the object's attributes into the cell's shared records; always 1.
int ConvertObjectAttributes(ChartObject* object, uint32_t& dbIndex, int level, CellElements& cell);
void ConvertGroupObject(int level, Chart& chart, CellElements& cell, ChartObject* group);
// One multimedia reference ("name" or "name&description"): the run-wide
// entry of the name, made on first use.
MultimediaEntry* AddMultimediaNames(const std::string& value);
// The picture-reference fix-up of ".TIF"/".TIFF" names (step 9 of the
// dispatch), searching the working folder.
void ReplaceTiffReference(ChartObject* object);

// Areas.
void ConvertArea(int level, CellElements& cell, ChartObject* object, uint8_t newRecord, uint32_t dbIndex);
void ConvertSecondListArea(int level, CellElements& cell, ChartObject* object, uint8_t newRecord, uint32_t dbIndex);
// The chain of an edge reference; mark is the chain's mark, or 0 when the
// chain has flag 32. A reference whose edge has no chain ends the run.
ChainRecord* ChainOfEdgeRef(const CellElements& cell, const EdgeRef& ref, uint8_t& mark);
void WriteChainOverflowLog(int level, const CellElements& cell);
// Fills the cell's edge-to-chain table from the chain import's list, which
// holds one chain per edge in the order of the chart's edge list. A list
// that does not match the edges one to one ends the run.
void LinkEdgeChains(const Chart& chart, ChainRecord* chains, CellElements& cell);

// Points and lines.
// A point object's position in cell units and in Mercator metres.
void PointPosition(int level, const ChartObject* object, int16_t& sx, int16_t& sy, int32_t& mx, int32_t& my);
void ConvertPoint(int level, Chart& chart, CellElements& cell, ChartObject* object, uint8_t newRecord,
                  uint32_t dbIndex);
void ConvertLine(CellElements& cell, ChartObject* object, uint8_t newRecord, uint32_t dbIndex);
void ConvertSounding(int level, Chart& chart, CellElements& cell, ChartObject* object, bool first);
uint16_t SoundingDepthCode(float depth);
void DescribeNavigationAid(ChartObject* object);
void LinkTopmark(ChartObject* object, Chart& chart);

// Symbol codes of buoys and beacons (attribute 231).
bool ComputeSymbolCode(ChartObject* object);
// Byte 0 of a symbol code from the name's fourth and fifth characters.
uint8_t SymbolCodeByte0(char c3, char c4);

// The multi-complex pass (run when the ports flag is on): the entries of
// the port and tide index that fall in the cell become objects whose
// attributes are converted into the cell's records, and elements of the
// cell's multi-complex list (see multi_complex.h).
void BuildMultiComplex(int level, Chart& chart, CellElements& cell);

// The database records of every cell, ordered for the writer: in each cell
// with two records or more, by share count, cell column and cell row, then
// record size, each larger first; equal records keep their creation order.
void ReSortWrkDBList();

// The DB pointer table (ConversionState::dbList): per DB index, the file
// offset of its record plus one, and the record. Records are laid out cell
// after cell in the order of ConversionState::cells, each cell's in list
// order, starting at recordAreaStart; a record takes its leading byte and
// its data.
std::vector<WrkDBEntry>& WrkDBList();
void BuildWrkDBList(uint32_t recordAreaStart);
// Bytes a record takes in the database: its leading byte and its data.
inline uint32_t DatabaseRecordSize(const ElementRecord& r) { return r.dataSize + 1u; }
