#include "map/assembly/cells/chart_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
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

// Writes the percentage into the progress file when it holds another
// value: rewriting the same number for every cell costs a file creation per
// cell and changes nothing. The file is replaced whole, so a caller reading
// it meanwhile sees the last number or the new one, never an empty file. A
// file that cannot be written leaves the progress unreported and the run
// goes on.
void WriteProgress(int percentage) {
  if (percentage == g_progressWritten) return;
  g_progressWritten = percentage;
  plat::WriteFileWhole(kProgressFile, std::to_string(percentage), plat::Durability::kUnsynced);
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
    // As many blocks as reach round the whole circle, the last one partly:
    // where a block's width does not divide 360 degrees (32 D cells of 10 or
    // 20 minutes), a map nearly all the way round needs that last block for
    // its easternmost columns.
    g.blockColumns = BlockCount(lonSpan, g.blockWidth, g.lonFactor,
                                TruncInt(std::ceil(21600 / (g.blockWidth * g.lonFactor))));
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
    TileNameParts corner;
    ReadTileFileName(tileName, corner);
    double half = Settings.CellFactor / 120;
    EntityPoint p{};
    LatLonToChart(corner.South() + half, corner.West() + half, p.w[0], p.w[1]);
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

// A cell's south-west corner in the seconds of its tile's name: latitude,
// longitude.
using TileCorner = std::pair<int64_t, int64_t>;

// Where a grid cell lies in the walk of its band: block row and column, cell
// row and column within the block.
struct WalkPosition {
  int by, bx, r, c;
};

// The latitudes and longitudes that a walk over every cell of a band's grid
// reaches, each by the same repeated additions (so bit for bit the same
// values), and where in the walk lies the cell of each corner, in the
// seconds a tile name counts.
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
    // The cells lie a whole cell apart, so no two rows (columns) share
    // their seconds.
    for (int by = 0; by < g.blockRows; ++by)
      for (int r = 0; r < g.blockHeight; ++r) rowAt_.emplace(TileNameSeconds(latitudes_[by][r]), std::pair{by, r});
    for (int bx = 0; bx < g.blockColumns; ++bx)
      for (int c = 0; c < g.blockWidth; ++c)
        columnAt_.emplace(TileNameSeconds(longitudes_[bx][c]), std::pair{bx, c});
  }

  const ChartGrid& Grid() const { return g_; }
  double Latitude(int by, int r) const { return latitudes_[by][r]; }
  double Longitude(int bx, int c) const { return longitudes_[bx][c]; }

  // The cell whose south-west corner lies at these seconds, if the walk
  // has one.
  std::optional<WalkPosition> CellAt(const TileCorner& corner) const {
    const auto row = rowAt_.find(corner.first);
    const auto column = columnAt_.find(corner.second);
    if (row == rowAt_.end() || column == columnAt_.end()) return std::nullopt;
    return WalkPosition{row->second.first, column->second.first, row->second.second, column->second.second};
  }

 private:
  ChartGrid g_;
  std::vector<std::vector<double>> latitudes_;   // [block row][cell row]
  std::vector<std::vector<double>> longitudes_;  // [block column][cell column]
  std::unordered_map<int64_t, std::pair<int, int>> rowAt_;     // (block row, cell row) by seconds
  std::unordered_map<int64_t, std::pair<int, int>> columnAt_;  // (block column, cell column) by seconds
};

// The cells of one block that are visited: the rectangle of rows and
// columns that holds the block's tiles.
struct BlockCells {
  int walk = 0;  // the walk (band grid) of the block
  int by = 0, bx = 0;
  int r0 = 0, r1 = -1, c0 = 0, c1 = -1;
  int64_t Count() const { return static_cast<int64_t>(r1 - r0 + 1) * (c1 - c0 + 1); }
};

// A tile of the plan: its name as listed and its corner as the name reads.
struct PlannedTile {
  std::string name;
  TileNameParts corner;
};

}  // namespace

// What the loop visits: the tiles of each band by their corners, the bands'
// walks, and per block number the rectangle of cells that holds the block's
// tiles.
struct ChartPlan::Cells {
  std::map<TileCorner, PlannedTile> tiles[kBandCount];
  std::vector<ChartGrid> grids;  // the bands' grids, and their walks
  std::vector<GridWalk> walks;
  std::map<int64_t, BlockCells> blocks;  // by block number, the walk's order
  PlannedCells counts;
};

ChartPlan::ChartPlan(std::unique_ptr<Cells> cells) : cells_(std::move(cells)) {}
ChartPlan::ChartPlan(ChartPlan&&) noexcept = default;
ChartPlan& ChartPlan::operator=(ChartPlan&&) noexcept = default;
ChartPlan::~ChartPlan() = default;
const PlannedCells& ChartPlan::Counts() const { return cells_->counts; }

namespace {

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

// The letter of the run's level.
char RunLevelLetter() {
  if (Settings.FineGrid) return 'G';
  if (Settings.CellFactor == 1.0) return 'F';
  if (Settings.CellFactor == 10.0) return 'D';
  return 'B';
}

// Lists the tiles once, says which it leaves out, lays the bands' grids and
// finds the blocks' cells. Ends the run when a tile names no cell at all,
// the tiles lie off the level's grid more than on it, two files name one
// cell, or the tiles lie on both sides of the date line.
std::unique_ptr<ChartPlan::Cells> MakeChartPlan(double factor, int fineGrid) {
  auto plan = std::make_unique<ChartPlan::Cells>();
  const int cellSeconds = static_cast<int>(std::lround(factor * 60));
  TileExtent extents[kBandCount];
  std::vector<LongitudeSpan> spans;
  std::vector<std::string> offGrid;
  int64_t onGrid = 0;
  // A tile folder that cannot be listed says nothing of the map's tiles: no
  // cartridge is assembled from part of them, or from none.
  const auto tileNames = plat::ListNames(Settings.TilePattern);
  if (!tileNames) {
    std::printf("ERROR: the tiles %s cannot be listed: Assembling not possible\n", Settings.TilePattern.c_str());
    FatalExit();
  }
  for (const std::string& name : *tileNames) {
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
        // A corner between the grid's lines (a stray copy, or a tile cut
        // at another level): no cell has it. Said once the listing shows
        // whether the map is one of strays or cut at another level.
        offGrid.push_back(name);
        continue;
      case TilePlace::kOutside:
        std::printf("ERROR: tile %s names no cell of the grid (longitudes -180 to 180): Assembling not possible\n",
                    name.c_str());
        FatalExit();
    }
    ++onGrid;
    const int band = TileBand(parts.South(), factor);
    const auto [stored, added] = plan->tiles[band].emplace(TileCorner{south, west}, PlannedTile{name, parts});
    if (!added) {
      std::printf("ERROR: tiles %s and %s name the same cell: Assembling not possible\n", stored->second.name.c_str(),
                  name.c_str());
      FatalExit();
    }
    extents[band].Add(parts.South(), parts.West());
    spans.push_back({west, west + int64_t{cellSeconds} * RowWidthFactor(south, cellSeconds)});
  }
  // Tiles cut at another level lie mostly between this level's lines (of
  // 900 F tiles, 9 lie on D's): assembled, the few on the lines would make
  // a cartridge of a sliver of the map. Only where most tiles have their
  // cells are the others strays, left out while the map is assembled.
  if (static_cast<int64_t>(offGrid.size()) > onGrid) {
    const char level = RunLevelLetter();
    std::printf("ERROR: %lld of the %lld tiles lie on no cell of the grid of level %c: they look cut at another "
                "level than %c; assemble them at the level they were cut at\n",
                static_cast<long long>(offGrid.size()), static_cast<long long>(plan->counts.tiles), level, level);
    FatalExit();
  }
  for (const std::string& name : offGrid)
    std::printf("WARNING: tile %s lies on no cell of the grid, skipped\n", name.c_str());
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
    for (const auto& [corner, tile] : plan->tiles[g.band]) {
      // Every tile on the grid's lines has its cell in its band's grid, which
      // is laid over the band's tiles: one without is a fault of the grid
      // here, not of the map.
      const std::optional<WalkPosition> p = walk.CellAt(corner);
      if (!p)
        FatalError("internal error: tile " + tile.name + " lies on the grid's lines, yet the grid of its band has "
                   "no cell for it");
      ++plan->counts.tiled;
      BlockCells& b = plan->blocks[g.firstBlock + static_cast<int64_t>(p->by) * g.blockColumns + p->bx];
      if (b.r1 < b.r0) {
        b = BlockCells{static_cast<int>(w), p->by, p->bx, p->r, p->r, p->c, p->c};
        continue;
      }
      b.r0 = std::min(b.r0, p->r), b.r1 = std::max(b.r1, p->r);
      b.c0 = std::min(b.c0, p->c), b.c1 = std::max(b.c1, p->c);
    }
  }
  for (const auto& entry : plan->blocks) plan->counts.visited += entry.second.Count();
  return plan;
}

}  // namespace

void CheckTiledCellCount(int64_t tiledCells) {
  if (tiledCells <= static_cast<int64_t>(kDatabaseCellSlots)) return;
  // The level, and the coarser raster levels a map could be cut at.
  const char level = RunLevelLetter();
  const char* coarser = level == 'G' ? "F, D or B" : level == 'F' ? "D or B" : level == 'D' ? "B" : "";
  std::printf("ERROR: the tiles fill %lld cells of level %c, more than the %zu cells a cartridge holds: ",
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

ChartPlan PlanChartCells() {
  ChartPlan plan(MakeChartPlan(Settings.CellFactor, Settings.FineGrid));
  CheckTiledCellCount(plan.Counts().tiled);
  CheckVisitedCellCount(plan.Counts().visited);
  return plan;
}

void LoadChartCells(const ChartPlan& chartPlan) {
  const double factor = Settings.CellFactor;
  ReadKphTable();
  const double start = ProcessorSeconds();
  g_progressWritten = -1;
  std::printf("Reading QV40 Chart Cells\n");

  const ChartPlan::Cells& plan = chartPlan.Walked();
  BandsExtent(plan.grids, RasterExtent);
  for (const ChartGrid& g : plan.grids) std::printf("zx %d zy %d\n", g.blockColumns, g.blockRows);
  const char letter = RunLevelLetter();

  int64_t n = 0;  // running number of the visited cell
  for (const auto& [blockNumber, b] : plan.blocks) {
    const GridWalk& walk = plan.walks[b.walk];
    const std::map<TileCorner, PlannedTile>& tiles = plan.tiles[walk.Grid().band];
    // Every cell of a band is as wide as the band's grid says.
    CurrentCell.widthFactor = walk.Grid().widthFactor;
    for (int r = b.r0; r <= b.r1; ++r) {
      const double lat = walk.Latitude(b.by, r);
      for (int c = b.c0; c <= b.c1; ++c, ++n) {
        const double lon = walk.Longitude(b.bx, c);
        std::string tileName;
        double cornerLat = lat, cornerLon = lon;
        const auto found = tiles.find({TileNameSeconds(lat), TileNameSeconds(lon)});
        if (found != tiles.end()) {
          tileName = found->second.name;
          cornerLat = found->second.corner.South(), cornerLon = found->second.corner.West();
        }
        int column, row;
        CellIndexFromLatLon(factor, cornerLat + factor / 120, cornerLon + factor / 120, column, row);
        const int percentage = static_cast<int>(n * 100 / plan.counts.visited);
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
