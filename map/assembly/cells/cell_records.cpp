#include "map/assembly/cells/cell_records.h"

#include <cmath>
#include <vector>

#include "map/assembly/cells/border_outlines.h"
#include "map/core/cartridge_output.h"
#include "map/assembly/cells/chain_import.h"
#include "map/core/run_settings.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "tilegrid/tile_grid.h"

CurrentCellPosition CurrentCell;
FILE* MsorsFile = nullptr;
FILE* MsorsPFile = nullptr;

namespace {

// A run that ends while the coverage files are open (any fatal end after the
// driver's start-up) still has them flushed and closed.
struct CoverageFilesCloser {
  ~CoverageFilesCloser() {
    if (MsorsFile) std::fclose(MsorsFile);
    if (MsorsPFile) std::fclose(MsorsPFile);
    MsorsFile = MsorsPFile = nullptr;
  }
} g_coverageFilesCloser;

// A real value taken as an unsigned 16-bit field: truncated toward zero, then
// its low 16 bits (the conversion stays defined for any input).
uint16_t AsU16(double v) {
  if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return 0;
  return static_cast<uint16_t>(static_cast<int64_t>(std::trunc(v)));
}

int32_t TruncI32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(v);
}

// The grid of a cell at scale denominator s with the given factor: height
// units from the Mercator height of a box of the chart's size at the
// equator, width units from the chart's Mercator width, shrunk by how much
// taller the chart is in Mercator metres than that box.
struct GridUnits {
  uint16_t width;
  uint16_t height;
};

GridUnits CellGrid(const Chart* chart, double factor, double s) {
  double h = chart->northLat - chart->southLat;
  double w = chart->eastLon - chart->westLon;
  double y0, x0, y1, x1;
  LatLonToMercator(-h / 2, -w / 2, y0, x0);
  LatLonToMercator(h / 2, w / 2, y1, x1);
  double h0 = y1 - y0;
  uint16_t a = AsU16(factor * h0 / s);
  uint16_t b = AsU16(factor * (chart->maxMercX - chart->minMercX) / s);
  uint16_t c = AsU16(factor * (chart->maxMercY - chart->minMercY) / s);
  // Real division of the 16-bit values; a box of no height keeps the width.
  uint16_t d = (a == 0 || c == 0) ? b : AsU16(b / (static_cast<double>(c) / a));
  return {d, a};
}

void WidenBox(MercatorBox& box, const MercatorBox& by) {
  if (by.south < box.south) box.south = by.south;
  if (by.west < box.west) box.west = by.west;
  if (by.north > box.north) box.north = by.north;
  if (by.east > box.east) box.east = by.east;
}

void WriteLine(FILE* f, const char* text) {
  if (f) std::fputs(text, f);
}

// The Mercator extent a cell of a raster level adds to its zone's box: that
// of the grid lines its edges stand for. Every line of those levels lies on
// a whole second of arc, while a chart's corners come from the level's cell
// size in minutes, for G the decimal 0.3333333, which puts a G cell at 60 S
// two millionths of a degree (some 0.3 m of northing) south of its lines. A
// reader takes a zone's cell width from its box: twice as wide where the
// box lies beyond 60 degrees by more than a G cell. The single cells just
// north of 60 S would so read as doubled. Taken from the lines and then
// truncated toward 0, each edge of a box next to 60 degrees lies on its
// cells' side of the reader's bound. Other levels keep the chart's extent.
void GridLineExtent(int level, const Chart& chart, double& south, double& west, double& north, double& east) {
  if (RasterCellSeconds(LevelLetter(level)) <= 0) return;
  auto line = [](double degrees) { return std::round(degrees * kSecondsPerDegree) / kSecondsPerDegree; };
  LatLonToMercator(line(chart.southLat), line(chart.westLon), south, west);
  LatLonToMercator(line(chart.northLat), line(chart.eastLon), north, east);
}

}  // namespace

// ------------------------------------------------------------ level list

void ProcessCellLevels(int level, uint32_t blockNumber, Chart* chart) {
  LevelRecord* record = Cartridge.levelList;
  LevelRecord* last = nullptr;
  while (record && record->level != level) {
    last = record;
    record = record->next;
  }
  if (!record) {
    if (Cartridge.levelList && MsorsPFile) std::fprintf(MsorsPFile, "Poly[%d] NumOfPoints[%d]\n", 0, 0);
    char line[16];
    std::snprintf(line, sizeof line, "Level: %c\n", LevelLetter(level));
    WriteLine(MsorsPFile, line);
    WriteLine(MsorsFile, line);
    Cartridge.levelCount++;
    record = new LevelRecord{};
    record->level = static_cast<uint8_t>(level);
    if (last) last->next = record;
    else Cartridge.levelList = record;
  }
  AddCellNode(record, level, blockNumber, chart);
  if (record->box.west < Cartridge.boxMinX) Cartridge.boxMinX = record->box.west;
  if (record->box.south < Cartridge.boxMinY) Cartridge.boxMinY = record->box.south;
  if (record->box.east > Cartridge.boxMaxX) Cartridge.boxMaxX = record->box.east;
  if (record->box.north > Cartridge.boxMaxY) Cartridge.boxMaxY = record->box.north;
}

void AddCellNode(LevelRecord* record, int level, uint32_t blockNumber, Chart* chart) {
  CellNode* node = record->nodes;
  CellNode* last = nullptr;
  while (node && node->blockNumber != blockNumber) {
    last = node;
    node = node->next;
  }
  if (!node) {
    record->nodeCount++;
    node = new CellNode{};
    node->blockNumber = blockNumber;
    node->widthFactor = CurrentCell.widthFactor;
    if (last) last->next = node;
    else record->nodes = node;
  }
  ProcessCellChart(node, level, chart);
  WidenBox(record->box, node->box);
}

void ProcessCellChart(CellNode* node, int level, Chart* chart) {
  node->recordCount++;
  Cartridge.cellRecordCount++;
  auto* cell = new CellRecord{};
  cell->column = CurrentCell.column;
  cell->row = CurrentCell.row;
  cell->blockNumber = CurrentCell.blockNumber;
  CellDimensions(level, chart, cell->widthUnits, cell->heightUnits, cell->chartArea);
  CellScaleDimensions(level, chart, cell->scaleWidthUnits, cell->scaleHeightUnits);
  WriteCellCoverages(level);
  cell->framesRemoved = RemoveFrameObjects(cell);
  // The border pass reads the scale grid as it stands now, after the frames went.
  uint16_t borderWidth = 0, borderHeight = 0;
  CellScaleDimensions(level, chart, borderWidth, borderHeight);
  BuildChainGraph(level, chart, static_cast<int16_t>(borderWidth), static_cast<int16_t>(borderHeight));
  cell->chains = ImportQZChain(level, chart, cell->chainCount, static_cast<int16_t>(cell->scaleWidthUnits),
                               static_cast<int16_t>(cell->scaleHeightUnits), ChartToScaleUnits);
  for (const ChainRecord* c = cell->chains; c; c = c->next) Cartridge.chainByteCount += c->length;
  LinkEdgeChains(*chart, cell->chains, *cell);
  DispatchObject(level, *chart, *cell);
  if (Settings.PortsFlag) BuildMultiComplex(level, *chart, *cell);

  if (node->lastRecord) node->lastRecord->next = cell;
  else node->records = cell;
  node->lastRecord = cell;

  double south = chart->minMercY, west = chart->minMercX, north = chart->maxMercY, east = chart->maxMercX;
  GridLineExtent(level, *chart, south, west, north, east);
  auto widen = [](int32_t& side, double value, bool lower) {
    if (lower ? value < side : value > side) side = TruncI32(value);
  };
  widen(node->box.south, south, true);
  widen(node->box.west, west, true);
  widen(node->box.north, north, false);
  widen(node->box.east, east, false);
}

uint8_t RemoveFrameObjects(const CellRecord* record) {
  std::vector<ChartObject*> coverage, frames;
  uint64_t sum = 0;
  for (ChartObject* o = ChartPtr ? ChartPtr->objects : nullptr; o; o = o->next) {
    if (o->classCode == 217) coverage.push_back(o);
    if (o->classCode == 81) {
      frames.push_back(o);
      sum += o->area;
    }
  }
  for (ChartObject* o : coverage) DelObject(o);
  if (sum != record->expectedFrameArea) return 0;
  for (ChartObject* o : frames) DelObject(o);
  return 1;
}

void CellDimensions(int level, const Chart* chart, uint16_t& widthUnits, uint16_t& heightUnits,
                    uint32_t& chartArea) {
  GridUnits g = CellGrid(chart, 3000, LevelTableScale(level));
  if (LevelKind(static_cast<int16_t>(level)) == 1) {
    if (g.height % 2) g.height++;
    if (g.width % 2) g.width++;
  }
  widthUnits = g.width;
  heightUnits = g.height;
  chartArea = static_cast<uint32_t>(chart->width) * chart->height;
}

void CellScaleDimensions(int level, const Chart* chart, uint16_t& widthUnits, uint16_t& heightUnits) {
  GridUnits g = CellGrid(chart, 10000, LevelScale(chart, level));
  widthUnits = g.width;
  heightUnits = g.height;
}

void ReleaseLevelList() {
  for (LevelRecord* l = Cartridge.levelList; l;) {
    for (CellNode* n = l->nodes; n;) {
      for (CellRecord* r = n->records; r;) {
        CellRecord* next = r->next;
        delete r;
        r = next;
      }
      CellNode* next = n->next;
      delete n;
      n = next;
    }
    LevelRecord* next = l->next;
    delete l;
    l = next;
  }
  Cartridge.levelList = nullptr;
}

// -------------------------------------------------------- coverage lines

void WriteCellCoverages(int level) {
  if (!ChartPtr) return;
  for (const ChartObject* o = ChartPtr->objects; o; o = o->next) WriteCellCoverage(level, o);
}

void WriteCellCoverage(int level, const ChartObject* object) {
  if (object->classCode != 217) return;
  bool any = false;
  int16_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (const EdgeRef& r : object->refs) {
    for (const EntityPoint& p : r.edge->points) {
      if (!any || p.w[0] < minX) minX = p.w[0];
      if (!any || p.w[1] < minY) minY = p.w[1];
      if (!any || p.w[0] > maxX) maxX = p.w[0];
      if (!any || p.w[1] > maxY) maxY = p.w[1];
      any = true;
    }
  }
  double westX, southY, eastX, northY;
  ChartToMercator(minX, minY, westX, southY);
  ChartToMercator(maxX, maxY, eastX, northY);
  SnapBoxToCell(westX, southY, eastX, northY, level);
  if (MsorsFile)
    std::fprintf(MsorsFile, "%ld,%ld,%ld,%ld,%ld,%ld\n", static_cast<long>(CurrentCell.column),
                 static_cast<long>(CurrentCell.row), static_cast<long>(TruncI32(westX)),
                 static_cast<long>(TruncI32(southY)), static_cast<long>(TruncI32(eastX)),
                 static_cast<long>(TruncI32(northY)));
}

void SnapBoxToCell(double& westX, double& southY, double& eastX, double& northY, int level) {
  double c = LevelCellSize[level] / 60;
  double t = static_cast<double>(2 * static_cast<uint64_t>(LevelTableScale(level)) / 3000);
  double lat, lon;
  MercatorToLatLon((northY - southY) / 2 + southY, (eastX - westX) / 2 + westX, lat, lon);
  double w = (lat > 60 || lat < -60) ? 2 * c : c;
  long i = static_cast<long>(std::trunc(lon / w));
  if (lon < 0) i--;
  long j = static_cast<long>(std::trunc(lat / c));
  if (lat < 0) j--;
  double gridSouth, gridWest, gridNorth, gridEast;
  LatLonToMercator(j * c, i * w, gridSouth, gridWest);
  LatLonToMercator((j + 1) * c, (i + 1) * w, gridNorth, gridEast);
  if (std::fabs(westX - gridWest) <= t) westX = gridWest;
  if (std::fabs(southY - gridSouth) <= t) southY = gridSouth;
  if (std::fabs(eastX - gridEast) <= t) eastX = gridEast;
  if (std::fabs(northY - gridNorth) <= t) northY = gridNorth;
}

// ------------------------------------------------- scale and display units

namespace {

void ChartToGridUnits(const Chart* chart, GridUnits g, int16_t x, int16_t y, int& sx, int& sy) {
  double mx, my;
  ChartToMercator(x, y, mx, my);
  double mercW = chart->maxMercX - chart->minMercX;
  double mercH = chart->maxMercY - chart->minMercY;
  sx = mercW != 0 ? static_cast<int>(std::floor((mx - chart->minMercX) * g.width / mercW + 0.5)) : 0;
  sy = mercH != 0 ? static_cast<int>(std::floor((my - chart->minMercY) * g.height / mercH + 0.5)) : 0;
  int W = g.width, A = g.height;
  if (sx > W && x <= chart->maxX) sx = W;
  if (sx < 0 && x >= chart->minX) sx = 0;
  if (sy > A && y <= chart->maxY) sy = A;
  if (sy < 0 && y >= chart->minY) sy = 0;
}

}  // namespace

void ChartToScaleUnits(int level, const Chart* chart, int16_t x, int16_t y, int16_t& sx, int16_t& sy,
                       int convert) {
  if (!convert) {
    sx = x, sy = y;
    return;
  }
  GridUnits g = CellGrid(chart, 10000, LevelScale(chart, level));
  int ox, oy;
  ChartToGridUnits(chart, g, x, y, ox, oy);
  int W = g.width, A = g.height;
  if (ox == 0 && x != chart->minX) ox = 1;
  if (oy == 0 && y != chart->minY) oy = 1;
  if (ox == W && x != chart->maxX) ox = W - 1;
  if (oy == A && y != chart->maxY) oy = A - 1;
  sx = static_cast<int16_t>(ox), sy = static_cast<int16_t>(oy);
}

void ChartToDisplayUnits(int level, const Chart* chart, int16_t x, int16_t y, int16_t& sx, int16_t& sy,
                         int convert) {
  if (!convert) {
    sx = x, sy = y;
    return;
  }
  GridUnits g = CellGrid(chart, 3000, LevelTableScale(level));
  bool kind1 = LevelKind(static_cast<int16_t>(level)) == 1;
  if (kind1) {
    if (g.height % 2) g.height++;
    if (g.width % 2) g.width++;
  }
  int ox, oy;
  ChartToGridUnits(chart, g, x, y, ox, oy);
  int W = g.width, A = g.height;
  if (!kind1) {
    if (ox == 0 && x != chart->minX) ox = 1;
    if (oy == 0 && y != chart->minY) oy = 1;
    if (ox == W && x != chart->maxX) ox = W - 1;
    if (oy == A && y != chart->maxY) oy = A - 1;
  } else {
    if (ox == 0 && x != chart->minX) ox = 2;
    if (oy == 0 && y != chart->minY) oy = 2;
    if (ox == W && x != chart->maxX) ox = W - 2;
    if (oy == A && y != chart->maxY) oy = A - 2;
    if (ox == 1) ox = 2;
    if (oy == 1) oy = 2;
    if (ox == W - 1) ox = W - 2;
    if (oy == A - 1) oy = A - 2;
  }
  sx = static_cast<int16_t>(ox), sy = static_cast<int16_t>(oy);
}
