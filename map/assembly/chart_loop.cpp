/*
 * Builds one chart per grid cell over the extent of the raster tiles found through the tile
 * pattern. LoadChartCells lists the tiles once, lays blocks of cells over their extent with
 * LayChartGrid, and visits the cells block by block, row by row. For each cell, LoadChartCell
 * decodes the cell name, PrepareChart swaps the previous chart for a framed empty one, a tile
 * covering the cell adds a picture object, and ProcessCellLevels takes the chart. Only one chart
 * exists at a time, reached through ChartPtr.
 */
#include "chart_loop.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "cell_records.h"
#include "driver.h"
#include "fatal.h"
#include "levelgrid.h"
#include "road_network.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "platform/files.h"

int32_t RasterExtent[4];

namespace {

constexpr const char* kProgressFile = "percentage.txt";
constexpr int16_t kChartSize = 32000;

double g_retrieveSeconds = 0;
double g_chartLoadSeconds = 0;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int TruncInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(v);
}

// Rows or columns of the span for cells of the factor (minutes); level G
// counts in seconds.
int CellCount(double span, double factor, int fineGrid) {
  if (fineGrid) {
    // The 1e-10 keeps a product lying a hair under a whole number from truncating one lower. For a
    // 1-degree span and factor 1/3, 3600 seconds over 20-second cells gives 180, and a partial
    // cell counts as one.
    int spanSeconds = TruncInt(span * 3600 + 1e-10);
    int cellSeconds = TruncInt(factor * 60 + 1e-10);
    if (cellSeconds <= 0) return 0;
    return spanSeconds / cellSeconds + (spanSeconds % cellSeconds != 0 ? 1 : 0);
  }
  // With factor 10, a 90-minute span gives 9 cells and a 93-minute span gives trunc(9.3 + 1) = 10.
  int spanMinutes = TruncInt(span * 60 + 1e-10);
  int whole = TruncInt(factor);
  if (whole != 0 && spanMinutes % whole == 0) return TruncInt(spanMinutes / factor);
  return TruncInt(spanMinutes / factor + 1);
}

// The smallest count of blocks whose cells reach over the span, at most cap.
int BlockCount(double span, int side, double factor, int cap) {
  int i = 0;
  while (i < cap && i * side * factor / 60 + 1e-10 < span) ++i;
  return i;
}

std::string UpperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Writes the percentage into the progress file; a file that cannot be
// created leaves the progress unreported and the run goes on.
void WriteProgress(int percentage) {
  FILE* f = plat::Fopen(kProgressFile, "w");
  if (!f) return;
  std::fprintf(f, "%d", percentage);
  std::fclose(f);
}

// An area object of the class framing the whole chart with its own square
// edge. The object is inserted before its edge is referenced, so its area
// value stays 0.
void AddFrameObject(uint16_t classCode) {
  auto* object = new ChartObject{};
  object->flags = kKindArea;
  object->classCode = classCode;
  InsertObject(object);
  auto* edge = new Edge{};
  edge->flags = 5;
  static const int16_t corners[5][2] = {{0, 0}, {0, kChartSize}, {kChartSize, kChartSize}, {kChartSize, 0}, {0, 0}};
  for (const auto& c : corners) {
    EntityPoint p{};
    p.w[0] = p.w[2] = c[0];
    p.w[1] = p.w[3] = c[1];
    edge->points.push_back(p);
  }
  AddEdge(edge);
  EdgeRef ref;
  ref.edge = edge;
  InsertEdgeRef(object, ref, 0);
}

}  // namespace

int BlockLimit(double cellFactor, int fineGrid) {
  if (fineGrid) return 512;
  if (cellFactor == 1.0) return 256;
  if (cellFactor == 10.0) return 32;
  return 4;
}

int BlockSide(int n, int limit) {
  // Splits n into n / limit + 1 blocks of ceil(n / k) cells each. For n 600 and limit 256, k is 3
  // and the side is 200.
  if (n <= limit) return n;
  int k = n / limit + 1;
  return (n + k - 1) / k;
}

ChartGrid LayChartGrid(double minLat, double maxLat, double minLon, double maxLon, double cellFactor,
                       int fineGrid) {
  ChartGrid g;
  // Longitude cells are twice as wide only when the whole latitude range lies poleward of 60
  // degrees.
  g.lonFactor = (minLat < 60 && maxLat > -60) ? cellFactor : 2 * cellFactor;
  g.minLat = minLat;
  g.minLon = minLon;
  // Tile positions are south-west corners, since LoadChartCell adds half a cell to reach the
  // middle. One cell, factor / 60 degrees, is therefore added to take in the last tile.
  g.maxLat = maxLat + cellFactor / 60;
  g.maxLon = maxLon + g.lonFactor / 60;
  double latSpan = g.maxLat - g.minLat;
  double lonSpan = g.maxLon - g.minLon;
  g.rows = CellCount(latSpan, cellFactor, fineGrid);
  g.columns = CellCount(lonSpan, g.lonFactor, fineGrid);
  int limit = BlockLimit(cellFactor, fineGrid);
  g.blockWidth = BlockSide(g.columns, limit);
  g.blockHeight = BlockSide(g.rows, limit);
  // A grid without cells (no tile) has no blocks.
  if (g.blockHeight > 0 && g.blockWidth > 0) {
    // The caps hold the blocks to 10800 minutes (180 degrees) of latitude and 21600 minutes (360
    // degrees) of longitude.
    g.blockRows = BlockCount(latSpan, g.blockHeight, cellFactor, TruncInt(10800 / (g.blockHeight * cellFactor)));
    g.blockColumns =
        BlockCount(lonSpan, g.blockWidth, g.lonFactor, TruncInt(21600 / (g.blockWidth * g.lonFactor)));
  }
  return g;
}

void PrepareChart(int level, int column, int row) {
  // The previous cell's chart has been filed by its passes: free it.
  ReleaseChart();
  NewChart();
  Chart& c = *ChartPtr;
  double south, west;
  CellToLatLon(level, column, row, south, west);
  // LevelCellSize is in minutes: the cell is s / 60 degrees high, and twice that wide poleward of
  // 60 degrees.
  double s = LevelCellSize[level];
  double north = south + s / 60;
  int multiplier = (south >= 60 || north <= -60) ? 2 : 1;
  double east = west + multiplier * s / 60;
  c.southLat = south, c.northLat = north, c.westLon = west, c.eastLon = east;
  LatLonToMercator(south, west, c.minMercY, c.minMercX);
  LatLonToMercator(north, east, c.maxMercY, c.maxMercX);
  c.originX = c.minMercX, c.originY = c.minMercY;
  c.northEastX = c.maxMercX, c.northEastY = c.maxMercY;
  c.width = c.height = kChartSize;
  int16_t minX, minY, maxX, maxY;
  LatLonToChart(south, west, minX, minY);
  LatLonToChart(north, east, maxX, maxY);
  SetChartExtent(minX, minY, maxX, maxY);

  AddFrameObject(81);
  AddFrameObject(217);
  ChartObject* coverage = nullptr;
  // AddFrameObject hands back no object, so the coverage frame is found again by its class in the
  // object list, and the last match is kept.
  for (ChartObject* o = c.objects; o; o = o->next)
    if (o->classCode == 217) coverage = o;
  int32_t scale = 3000;
  SetAttr(coverage, 151, &scale);
}

void LoadChartCell(const std::string& cellName, int percentage, const std::string& tileName) {
  // The name is a level letter followed by .block.column.row, as LoadChartCells writes it. An
  // empty name falls back to level F, with block, column and row left at 0.
  int level = LevelIndex(cellName.empty() ? 'F' : cellName[0]);
  unsigned block = 0, column = 0, row = 0;
  std::sscanf(cellName.c_str() + (cellName.empty() ? 0 : 1), ".%u.%u.%u", &block, &column, &row);
  double lat, lon;
  CellToLatLon(level, static_cast<int>(column), static_cast<int>(row), lat, lon);
  CurrentCell.blockNumber = block;
  std::printf("Reading Cell: %s (Lat: %+2.3lf, Lon: %+3.3lf)[%d%%] \r", cellName.c_str(), lat, lon, percentage);
  auto retrieveStart = std::chrono::steady_clock::now();
  g_retrieveSeconds += SecondsSince(retrieveStart);
  PrepareChart(level, static_cast<int>(column), static_cast<int>(row));
  CurrentCell.column = column;
  CurrentCell.row = row;

  if (!tileName.empty()) {
    double tileLat, tileLon;
    ParseCellName(tileName, tileLat, tileLon);
    // One cell is factor / 60 degrees, so factor / 120 is half a cell and puts the picture point
    // in the middle of the tile.
    double half = Settings.CellFactor / 120;
    EntityPoint p{};
    LatLonToChart(tileLat + half, tileLon + half, p.w[0], p.w[1]);
    p.w[2] = p.w[0];
    p.w[3] = p.w[1];
    EntityPoint* stored = AddEntityPoint(p);
    ChartObject* picture = NewPointObject(423, stored);
    picture->flags |= kFlagOwnAttrs;
    // A catalogue that refuses the picture's attributes would leave the cell
    // without its picture and say nothing: end the run instead.
    if (!SetAttr(picture, 87, tileName.c_str()) || !SetAttr(picture, 78, "0,0:1,1")) {
      std::printf("\nERROR: the catalogue refuses the picture of tile %s\n", tileName.c_str());
      FatalExit();
    }
  }
  ProcessCellLevels(level, block, ChartPtr);
}

void LoadChartCells() {
  const double factor = Settings.CellFactor;
  const int fineGrid = Settings.FineGrid;
  ReadKphTable();
  auto start = std::chrono::steady_clock::now();
  std::printf("Reading QV40 Chart Cells\n");

  // The tiles by name, found once: upper-case name -> name as stored.
  // Names that are not tile names are skipped.
  std::map<std::string, std::string> tiles;
  double minLat = 80, maxLat = -80, minLon = 180, maxLon = -180;
  for (const std::string& name : plat::ListNames(Settings.TilePattern)) {
    double lat, lon;
    if (!ParseCellName(name, lat, lon)) {
      std::printf("WARNING: %s is not a tile name, skipped\n", name.c_str());
      continue;
    }
    // emplace keeps the first of any names that differ only in case.
    tiles.emplace(UpperAscii(name), name);
    if (lat < minLat) minLat = lat;
    if (lat > maxLat) maxLat = lat;
    if (lon < minLon) minLon = lon;
    if (lon > maxLon) maxLon = lon;
  }

  ChartGrid g = LayChartGrid(minLat, maxLat, minLon, maxLon, factor, fineGrid);
  double sy, wx, ny, ex;
  LatLonToMercator(g.minLat, g.minLon, sy, wx);
  LatLonToMercator(g.maxLat, g.maxLon, ny, ex);
  RasterExtent[0] = TruncInt(wx), RasterExtent[1] = TruncInt(sy);
  RasterExtent[2] = TruncInt(ex), RasterExtent[3] = TruncInt(ny);

  std::printf("zx %d zy %d\n", g.blockColumns, g.blockRows);
  // Counts every cell the loop visits; this is the denominator of the progress percentage.
  int64_t total = static_cast<int64_t>(g.blockRows) * g.blockColumns * g.blockHeight * g.blockWidth;
  char letter = fineGrid ? 'G' : factor == 1.0 ? 'F' : factor == 10.0 ? 'D' : 'B';

  for (int by = 0; by < g.blockRows; ++by) {
    for (int bx = 0; bx < g.blockColumns; ++bx) {
      double firstLat = g.minLat + by * g.blockHeight * factor / 60;
      // The longitude step is set per block from the latitude of its first row, and doubled
      // poleward of 60 degrees as in PrepareChart.
      double step = (firstLat >= -60 && firstLat < 60) ? factor : 2 * factor;
      double firstLon = g.minLon + bx * g.blockWidth * step / 60;
      int64_t blockNumber = static_cast<int64_t>(by) * g.blockColumns + bx;
      double lat = firstLat;
      for (int r = 0; r < g.blockHeight; ++r) {
        double lon = firstLon;
        for (int c = 0; c < g.blockWidth; ++c) {
          // Numbers the cells in visiting order. In block 1 of 4 rows by 5 columns, row 2, column
          // 3 gives (1*4 + 2)*5 + 3 = 33.
          int64_t n = (blockNumber * g.blockHeight + r) * g.blockWidth + c;
          std::string tileName;
          // A matching tile supplies its stored name and its parsed corner, which then place the
          // cell instead of the summed lat and lon. Cells without a tile are still loaded, with no
          // picture.
          auto found = tiles.find(UpperAscii(MakeTileName(lat, lon)));
          double cornerLat = lat, cornerLon = lon;
          if (found != tiles.end()) {
            tileName = found->second;
            ParseCellName(tileName, cornerLat, cornerLon);
          }
          int column, row;
          // Indexing at a point half a cell inside the corner keeps a corner that lies on a border
          // out of the neighbouring cell.
          CellIndexFromLatLon(factor, cornerLat + factor / 120, cornerLon + factor / 120, column, row);
          int percentage = static_cast<int>(n * 100 / total);
          if (percentage < 101) WriteProgress(percentage);
          char cellName[64];
          // For example, block 3, column 12, row 45 gives F.000003.000012.000045.40Q, which
          // LoadChartCell parses back.
          std::snprintf(cellName, sizeof cellName, "%c.%06d.%06d.%06d.40Q", letter,
                        static_cast<int>(blockNumber), column, row);
          LoadChartCell(cellName, percentage, tileName);
          lon += step / 60;
        }
        lat += factor / 60;
      }
    }
  }
  // PrepareChart frees only the previous chart, so the last cell's chart is freed here.
  ReleaseChart();
  std::printf("\n");
  std::printf("\nTIME ELAPSED %f\n", SecondsSince(start) * 1000 / 1000.0);
  std::printf("\tRB_Retrieve Time: %f\n", g_retrieveSeconds);
  std::printf("\tLoadQV40Chart Time: %f\n\n", g_chartLoadSeconds);
}
