#include "map/assembly/cells/chart_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "map/assembly/cells/cell_records.h"
#include "map/core/run_settings.h"
#include "map/core/fatal.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/road_network.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "platform/files.h"
#include "tilegrid/tile_grid.h"

int32_t RasterExtent[4];

namespace {

constexpr const char* kProgressFile = "percentage.txt";
constexpr int16_t kChartSize = 32000;

double g_retrieveSeconds = 0;
double g_chartLoadSeconds = 0;
// The value "percentage.txt" holds from this run, -1 before the first write.
int g_progressWritten = -1;

// Processor time of the run, in seconds (time spent waiting is not counted).
double ProcessorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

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
    int spanSeconds = TruncInt(span * 3600 + 1e-10);
    int cellSeconds = TruncInt(factor * 60 + 1e-10);
    if (cellSeconds <= 0) return 0;
    return spanSeconds / cellSeconds + (spanSeconds % cellSeconds != 0 ? 1 : 0);
  }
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

// Writes the percentage into the progress file when it holds another
// value: rewriting the same number for every cell costs a file creation per
// cell and changes nothing. A file that cannot be created leaves the
// progress unreported and the run goes on.
void WriteProgress(int percentage) {
  if (percentage == g_progressWritten) return;
  g_progressWritten = percentage;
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
  if (n <= limit) return n;
  int k = n / limit + 1;
  return (n + k - 1) / k;
}

int TileBand(double latitude, double cellFactor) {
  if (DoubleWidthCells(latitude, latitude + cellFactor / 60)) return latitude > 0 ? 2 : 0;
  return 1;
}

void TileExtent::Add(double lat, double lon) {
  any = true;
  if (lat < minLat) minLat = lat;
  if (lat > maxLat) maxLat = lat;
  if (lon < minLon) minLon = lon;
  if (lon > maxLon) maxLon = lon;
}

ChartGrid LayChartGrid(double minLat, double maxLat, double minLon, double maxLon, double cellFactor,
                       int fineGrid) {
  ChartGrid g;
  // The cells' width follows their latitude from the south edge of the
  // southernmost row to the north edge of the northernmost one. (With no
  // tile, the initial extent makes them twice as wide.)
  g.widthFactor = DoubleWidthCells(minLat, maxLat + cellFactor / 60) ? 2 : 1;
  g.lonFactor = g.widthFactor * cellFactor;
  g.minLat = minLat;
  g.minLon = minLon;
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
    g.blockRows = BlockCount(latSpan, g.blockHeight, cellFactor, TruncInt(10800 / (g.blockHeight * cellFactor)));
    g.blockColumns =
        BlockCount(lonSpan, g.blockWidth, g.lonFactor, TruncInt(21600 / (g.blockWidth * g.lonFactor)));
  }
  return g;
}

std::vector<ChartGrid> LayChartBands(const TileExtent (&bands)[kBandCount], double cellFactor, int fineGrid) {
  std::vector<ChartGrid> grids;
  int64_t nextBlock = 0;
  for (int b = 0; b < kBandCount; ++b) {
    const TileExtent& band = bands[b];
    if (!band.any) continue;
    ChartGrid g = LayChartGrid(band.minLat, band.maxLat, band.minLon, band.maxLon, cellFactor, fineGrid);
    g.band = b;
    g.firstBlock = nextBlock;
    nextBlock += static_cast<int64_t>(g.blockRows) * g.blockColumns;
    grids.push_back(g);
  }
  if (grids.empty()) grids.push_back(LayChartGrid(80, -80, 180, -180, cellFactor, fineGrid));
  return grids;
}

void BandsExtent(const std::vector<ChartGrid>& grids, int32_t extent[4]) {
  // The first grid's corners, widened by the others'; a single grid keeps
  // its own, also the grid without tiles (whose extent runs from north to
  // south).
  double minLat = grids[0].minLat, maxLat = grids[0].maxLat, minLon = grids[0].minLon, maxLon = grids[0].maxLon;
  for (const ChartGrid& g : grids) {
    minLat = std::min(minLat, g.minLat), maxLat = std::max(maxLat, g.maxLat);
    minLon = std::min(minLon, g.minLon), maxLon = std::max(maxLon, g.maxLon);
  }
  double sy, wx, ny, ex;
  LatLonToMercator(minLat, minLon, sy, wx);
  LatLonToMercator(maxLat, maxLon, ny, ex);
  extent[0] = TruncInt(wx), extent[1] = TruncInt(sy);
  extent[2] = TruncInt(ex), extent[3] = TruncInt(ny);
}

void PrepareChart(int level, int column, int row) {
  // The previous cell's chart has been filed by its passes: free it.
  ReleaseChart();
  NewChart();
  Chart& c = *ChartPtr;
  double south, west;
  CellToLatLon(level, column, row, south, west);
  double s = LevelCellSize[level];
  double north = south + s / 60;
  double east = west + CurrentCell.widthFactor * s / 60;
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
  for (ChartObject* o = c.objects; o; o = o->next)
    if (o->classCode == 217) coverage = o;
  int32_t scale = 3000;
  SetAttr(coverage, 151, &scale);
}

void LoadChartCell(const std::string& cellName, int percentage, const std::string& tileName) {
  int level = LevelIndex(cellName.empty() ? 'F' : cellName[0]);
  unsigned block = 0, column = 0, row = 0;
  std::sscanf(cellName.c_str() + (cellName.empty() ? 0 : 1), ".%u.%u.%u", &block, &column, &row);
  double lat, lon;
  CellToLatLon(level, static_cast<int>(column), static_cast<int>(row), lat, lon);
  CurrentCell.blockNumber = block;
  std::printf("Reading Cell: %s (Lat: %+2.3lf, Lon: %+3.3lf)[%d%%] \r", cellName.c_str(), lat, lon, percentage);
  const double retrieveStart = ProcessorSeconds();
  g_retrieveSeconds += ProcessorSeconds() - retrieveStart;
  PrepareChart(level, static_cast<int>(column), static_cast<int>(row));
  CurrentCell.column = column;
  CurrentCell.row = row;

  if (!tileName.empty()) {
    double tileLat, tileLon;
    ParseCellName(tileName, tileLat, tileLon);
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

namespace {

// Where a grid cell lies in the walk of its band: block row and column, cell
// row and column within the block.
struct WalkPosition {
  int by, bx, r, c;
};

// The latitudes and longitudes that a walk over every cell of a band's grid
// reaches, each by the same repeated additions (so bit for bit the same
// values), and the cells whose tile name a tile of the band carries.
class GridWalk {
 public:
  GridWalk(const ChartGrid& g, double factor) : g_(g) {
    latitudes_.resize(g.blockRows);
    for (int by = 0; by < g.blockRows; ++by) {
      double lat = g.minLat + by * g.blockHeight * factor / 60;
      for (int r = 0; r < g.blockHeight; ++r) {
        latitudes_[by].push_back(lat);
        lat += factor / 60;
      }
    }
    longitudes_.resize(g.blockColumns);
    for (int bx = 0; bx < g.blockColumns; ++bx) {
      double lon = g.minLon + bx * g.blockWidth * g.lonFactor / 60;
      for (int c = 0; c < g.blockWidth; ++c) {
        longitudes_[bx].push_back(lon);
        lon += g.lonFactor / 60;
      }
    }
    // The name parts of the latitudes and longitudes (a tile name's
    // latitude part depends on the latitude only, its longitude part on the
    // longitude only).
    for (int by = 0; by < g.blockRows; ++by)
      for (int r = 0; r < g.blockHeight; ++r)
        latitudeParts_[MakeTileName(latitudes_[by][r], 0).substr(0, 7)].emplace_back(by, r);
    for (int bx = 0; bx < g.blockColumns; ++bx)
      for (int c = 0; c < g.blockWidth; ++c)
        longitudeParts_[MakeTileName(0, longitudes_[bx][c]).substr(8, 8)].emplace_back(bx, c);
  }

  const ChartGrid& Grid() const { return g_; }
  double Latitude(int by, int r) const { return latitudes_[by][r]; }
  double Longitude(int bx, int c) const { return longitudes_[bx][c]; }

  // Every cell whose tile name is the key (an upper-case tile name).
  std::vector<WalkPosition> CellsNamed(const std::string& key) const {
    std::vector<WalkPosition> cells;
    if (key.size() != 20 || key[7] != '_' || key.compare(16, 4, ".JPG") != 0) return cells;
    auto rows = latitudeParts_.find(key.substr(0, 7));
    if (rows == latitudeParts_.end()) return cells;
    auto columns = longitudeParts_.find(key.substr(8, 8));
    if (columns == longitudeParts_.end()) return cells;
    for (const auto& [by, r] : rows->second)
      for (const auto& [bx, c] : columns->second) cells.push_back({by, bx, r, c});
    return cells;
  }

 private:
  ChartGrid g_;
  std::vector<std::vector<double>> latitudes_;   // [block row][cell row]
  std::vector<std::vector<double>> longitudes_;  // [block column][cell column]
  std::unordered_map<std::string, std::vector<std::pair<int, int>>> latitudeParts_;
  std::unordered_map<std::string, std::vector<std::pair<int, int>>> longitudeParts_;
};

// The cells of one block that are visited: the rectangle of rows and
// columns that holds the block's tiles.
struct BlockCells {
  int walk = 0;  // the walk (band grid) of the block
  int by = 0, bx = 0;
  int r0 = 0, r1 = -1, c0 = 0, c1 = -1;
  int64_t Count() const { return static_cast<int64_t>(r1 - r0 + 1) * (c1 - c0 + 1); }
};

// What the loop visits: the tiles of each band by name (upper-case name ->
// name as stored), the bands' walks, and per block number the rectangle of
// cells that holds the block's tiles.
struct ChartPlan {
  std::map<std::string, std::string> tiles[kBandCount];
  std::vector<ChartGrid> grids;  // the bands' grids, and their walks
  std::vector<GridWalk> walks;
  std::map<int64_t, BlockCells> blocks;  // by block number, the walk's order
  PlannedCells counts;
};

// The plan a run made before its loop (PlanChartCells), which the loop then
// takes; empty when the loop is to make its own.
std::unique_ptr<ChartPlan> g_plan;

// The tiles' longitudes in seconds, each cell from its west edge to its
// east edge.
struct LongitudeSpan {
  int64_t west, east;
  bool operator<(const LongitudeSpan& o) const { return west < o.west || (west == o.west && east < o.east); }
};

// Whether tiles lie on both sides of the date line: going round the
// circle, the widest stretch without a tile lies elsewhere than across 180
// degrees, so the map is the one that runs from the far east over 180 to
// the far west. A map that runs all the way round, or has its widest empty
// stretch across 180, is one map between 180 W and 180 E.
bool AcrossDateLine(std::vector<LongitudeSpan> spans) {
  if (spans.empty()) return false;
  std::sort(spans.begin(), spans.end());
  int64_t widestInside = 0, reach = spans.front().east;
  for (const LongitudeSpan& span : spans) {
    widestInside = std::max(widestInside, span.west - reach);
    reach = std::max(reach, span.east);
  }
  const int64_t acrossDateLine = spans.front().west + kFullCircle - reach;
  return widestInside > acrossDateLine;
}

// Lists the tiles once, says which it leaves out, lays the bands' grids and
// finds the blocks' cells. Ends the run when a tile names no cell at all,
// two files name one cell, or the tiles lie on both sides of the date line.
std::unique_ptr<ChartPlan> MakeChartPlan(double factor, int fineGrid) {
  auto plan = std::make_unique<ChartPlan>();
  const int cellSeconds = static_cast<int>(std::lround(factor * 60));
  TileExtent extents[kBandCount];
  std::vector<LongitudeSpan> spans;
  for (const std::string& name : plat::ListNames(Settings.TilePattern)) {
    TileNameParts parts;
    if (!ReadTileFileName(name, parts)) {
      std::printf("WARNING: %s is not a tile name, skipped\n", name.c_str());
      continue;
    }
    ++plan->counts.tiles;
    const int64_t south = parts.SouthSeconds(), west = parts.WestSeconds();
    switch (PlaceTile(south, west, cellSeconds)) {
      case TilePlace::kOnGrid:
        break;
      case TilePlace::kBeyond80:
        // The grid, and so a cartridge, ends at 80 degrees: the rest of the
        // map is assembled without the tiles beyond.
        std::printf("WARNING: tile %s lies beyond 80 degrees of latitude, where the grid of a cartridge ends: left "
                    "out\n",
                    name.c_str());
        continue;
      case TilePlace::kOffGrid:
        // A corner between the grid's lines (cut for another grid, or a
        // stray copy): no cell has it; the other tiles keep their places.
        std::printf("WARNING: tile %s lies on no cell of the grid, skipped\n", name.c_str());
        continue;
      case TilePlace::kOutside:
        std::printf("ERROR: tile %s names no cell of the grid (longitudes -180 to 180): Assembling not possible\n",
                    name.c_str());
        FatalExit();
    }
    const double lat = parts.South(), lon = parts.West();
    const int band = TileBand(lat, factor);
    const auto [stored, added] = plan->tiles[band].emplace(UpperAscii(name), name);
    if (!added) {
      std::printf("ERROR: tiles %s and %s name the same cell: Assembling not possible\n", stored->second.c_str(),
                  name.c_str());
      FatalExit();
    }
    extents[band].Add(lat, lon);
    // The bands beyond 60 degrees are those of the cells twice as wide.
    spans.push_back({west, west + int64_t{cellSeconds} * (band == 1 ? 1 : 2)});
  }
  // A cartridge has one box per level, from its westernmost to its
  // easternmost cell: a map on both sides of 180 degrees would claim every
  // longitude between them.
  if (AcrossDateLine(spans)) {
    std::printf("ERROR: the tiles lie on both sides of the date line (180 degrees of longitude), which a cartridge "
                "cannot hold: cut the map at 180 degrees into two maps and assemble each\n");
    FatalExit();
  }
  plan->grids = LayChartBands(extents, factor, fineGrid);
  for (const ChartGrid& g : plan->grids) plan->walks.emplace_back(g, factor);
  // Only the cells that carry a tile, and those needed to keep each cell
  // node a full rectangle of records, are visited: per block, the rectangle
  // of rows and columns that holds its tiles, in the order of the walk over
  // the whole grid (bands south to north; in each, blocks south to north
  // and west to east, rows, columns). A cell without a tile gets frames
  // only, which its passes remove, so it adds no content; but the zones
  // section reads a node's records as a grid of rows by columns over the
  // node's extent, so the rectangle's gaps keep their (empty) records.
  // Blocks without a tile, and the rows and columns of a block beyond its
  // tiles, have no cells at all. A band's tiles are looked for in its own
  // grid only.
  for (size_t w = 0; w < plan->walks.size(); ++w) {
    const GridWalk& walk = plan->walks[w];
    const ChartGrid& g = walk.Grid();
    for (const auto& tile : plan->tiles[g.band]) {
      const std::vector<WalkPosition> cells = walk.CellsNamed(tile.first);
      // Every tile on the grid's lines has its cell in its band's walk; one
      // that had none would be lost, so it is said.
      if (cells.empty()) std::printf("WARNING: tile %s lies on no cell of the grid, skipped\n", tile.second.c_str());
      for (const WalkPosition& p : cells) {
        ++plan->counts.tiled;
        BlockCells& b = plan->blocks[g.firstBlock + static_cast<int64_t>(p.by) * g.blockColumns + p.bx];
        if (b.r1 < b.r0) {
          b = BlockCells{static_cast<int>(w), p.by, p.bx, p.r, p.r, p.c, p.c};
          continue;
        }
        b.r0 = std::min(b.r0, p.r), b.r1 = std::max(b.r1, p.r);
        b.c0 = std::min(b.c0, p.c), b.c1 = std::max(b.c1, p.c);
      }
    }
  }
  for (const auto& entry : plan->blocks) plan->counts.visited += entry.second.Count();
  return plan;
}

}  // namespace

void CheckTiledCellCount(int64_t tiledCells) {
  if (tiledCells <= static_cast<int64_t>(kDatabaseCellSlots)) return;
  // The level, and the coarser raster levels a map could be cut at.
  const char* level = "B";
  const char* coarser = "";
  if (Settings.FineGrid) level = "G", coarser = "F, D or B";
  else if (Settings.CellFactor == 1.0) level = "F", coarser = "D or B";
  else if (Settings.CellFactor == 10.0) level = "D", coarser = "B";
  std::printf("ERROR: the tiles fill %lld cells of level %s, more than the %zu cells a cartridge holds: ",
              static_cast<long long>(tiledCells), level, kDatabaseCellSlots);
  if (*coarser) std::printf("cut the map at a coarser level (%s) or into smaller maps\n", coarser);
  else std::printf("cut the map into smaller maps\n");
  FatalExit();
}

void CheckVisitedCellCount(int64_t visitedCells) {
  if (visitedCells <= kVisitedCellLimit) return;
  std::printf("ERROR: the tiles' cell blocks span %lld cells, more than the %lld a run writes: the tiles lie too far "
              "apart in their blocks to be assembled; cut the map into smaller maps\n",
              static_cast<long long>(visitedCells), static_cast<long long>(kVisitedCellLimit));
  FatalExit();
}

PlannedCells PlanChartCells() {
  g_plan = MakeChartPlan(Settings.CellFactor, Settings.FineGrid);
  CheckTiledCellCount(g_plan->counts.tiled);
  CheckVisitedCellCount(g_plan->counts.visited);
  return g_plan->counts;
}

void ReleaseChartPlan() { g_plan.reset(); }

void LoadChartCells() {
  const double factor = Settings.CellFactor;
  const int fineGrid = Settings.FineGrid;
  ReadKphTable();
  const double start = ProcessorSeconds();
  g_progressWritten = -1;
  std::printf("Reading QV40 Chart Cells\n");

  // The run's plan, made once before the loop; or made here.
  if (!g_plan) PlanChartCells();
  const std::unique_ptr<ChartPlan> plan = std::move(g_plan);
  BandsExtent(plan->grids, RasterExtent);
  for (const ChartGrid& g : plan->grids) std::printf("zx %d zy %d\n", g.blockColumns, g.blockRows);
  char letter = fineGrid ? 'G' : factor == 1.0 ? 'F' : factor == 10.0 ? 'D' : 'B';

  int64_t n = 0;  // running number of the visited cell
  for (const auto& [blockNumber, b] : plan->blocks) {
    const GridWalk& walk = plan->walks[b.walk];
    const std::map<std::string, std::string>& tiles = plan->tiles[walk.Grid().band];
    // Every cell of a band is as wide as the band's grid says.
    CurrentCell.widthFactor = walk.Grid().widthFactor;
    for (int r = b.r0; r <= b.r1; ++r) {
      const double lat = walk.Latitude(b.by, r);
      for (int c = b.c0; c <= b.c1; ++c, ++n) {
        const double lon = walk.Longitude(b.bx, c);
        std::string tileName;
        auto found = tiles.find(UpperAscii(MakeTileName(lat, lon)));
        double cornerLat = lat, cornerLon = lon;
        if (found != tiles.end()) {
          tileName = found->second;
          ParseCellName(tileName, cornerLat, cornerLon);
        }
        int column, row;
        CellIndexFromLatLon(factor, cornerLat + factor / 120, cornerLon + factor / 120, column, row);
        const int percentage = static_cast<int>(n * 100 / plan->counts.visited);
        if (percentage < 101) WriteProgress(percentage);
        char cellName[64];
        std::snprintf(cellName, sizeof cellName, "%c.%06d.%06d.%06d.40Q", letter, static_cast<int>(blockNumber),
                      column, row);
        LoadChartCell(cellName, percentage, tileName);
      }
    }
  }
  CurrentCell.widthFactor = 1;
  ReleaseChart();
  std::printf("\n");
  std::printf("\nTIME ELAPSED %f\n", (ProcessorSeconds() - start) * 1000 / 1000.0);
  std::printf("\tRB_Retrieve Time: %f\n", g_retrieveSeconds);
  std::printf("\tLoadQV40Chart Time: %f\n\n", g_chartLoadSeconds);
}
