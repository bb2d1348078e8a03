// Map's main loop: the cell grid laid over the extent of the raster map's
// JPEG tiles (one grid per latitude band: beyond 60 degrees the cells are
// twice as wide), one chart per visited cell (per block of the grid, the
// rectangle of cells that holds its tiles) with its frame objects and, where
// a tile names the cell's corner, the tile as a picture point; and the
// progress file "percentage.txt", rewritten when its value changes. Each
// band's grid starts at its south-west-most tile, which lies on the level's
// own grid lines, so that every tile on them has its cell.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The tiles' extent in Mercator metres: west x, south y, east x, north y.
extern int32_t RasterExtent[4];

// Which rows of cells are twice as wide (DoubleWidthCells), and the tile
// names, are the grid's rules shared with tilewright.
#include "tilegrid/tile_grid.h"

// The latitude bands of a run, south to north: tiles whose cells lie wholly
// south of -60 degrees, those between, those wholly north of 60 degrees.
constexpr int kBandCount = 3;
// The band of a tile by its south-west corner, for cells of cellFactor
// minutes.
int TileBand(double latitude, double cellFactor);

// The grid of one band of a run, from the extent of its tiles in degrees.
struct ChartGrid {
  double minLat = 80, maxLat = -80, minLon = 180, maxLon = -180;  // after the one-cell extension
  int widthFactor = 1;   // 2 where the cells are twice as wide
  double lonFactor = 0;  // minutes of longitude per cell: widthFactor x the cell factor
  int rows = 0, columns = 0;
  int blockHeight = 0, blockWidth = 0;  // cells per block, along latitude and longitude
  int blockRows = 0, blockColumns = 0;
  int64_t firstBlock = 0;  // number of the band's first block
  int band = 1;            // the band whose tiles it holds (the middle one for a grid of no tile)
};

// Lays the grid over a tile extent (smallest and largest corner latitude and
// longitude, before the extension by one cell) for a cell of cellFactor
// minutes; fineGrid selects level G's counting in seconds. The cells are
// twice as wide when the extent lies wholly north of 60 or south of -60
// degrees.
ChartGrid LayChartGrid(double minLat, double maxLat, double minLon, double maxLon, double cellFactor,
                       int fineGrid);

// Smallest and largest corner latitude and longitude of one band's tiles.
struct TileExtent {
  bool any = false;
  double minLat = 80, maxLat = -80, minLon = 180, maxLon = -180;
  void Add(double lat, double lon);
};
// One grid per band that holds tiles, south to north, the block numbers
// running on from band to band; a single grid without cells when no band
// holds a tile.
std::vector<ChartGrid> LayChartBands(const TileExtent (&bands)[kBandCount], double cellFactor, int fineGrid);
// The grids' extent, widened by one cell, in Mercator metres (RasterExtent's
// order).
void BandsExtent(const std::vector<ChartGrid>& grids, int32_t extent[4]);

// Cells per block side at most: G 512, F 256, D 32, B 4.
int BlockLimit(double cellFactor, int fineGrid);
// Block side for n cells under a limit.
int BlockSide(int n, int limit);

// What a run's plan holds: tile names found, and cells that hold a tile
// (each fills one cell slot of the database).
struct PlannedCells {
  int64_t tiles = 0;
  int64_t tiled = 0;
  int64_t visited = 0;  // cells of the blocks' rectangles, each a chart and a cell record
};
// The cells a run visits at most. A zone holds every cell of the rectangle
// between its block's tiles, each costing a chart and some 600 bytes of
// records: four full blocks of level G (some seconds, some hundreds of
// megabytes) are the most a run takes on.
constexpr int64_t kVisitedCellLimit = 4 * 512 * 512;

// A run's plan of its cells, made from one listing of the tile folder
// before any cell is visited: the tiles of each band, the bands' grids and,
// per block, the rectangle of cells that holds the block's tiles.
class ChartPlan {
 public:
  struct Cells;  // what the loop walks
  explicit ChartPlan(std::unique_ptr<Cells> cells);
  ChartPlan(ChartPlan&&) noexcept;
  ChartPlan& operator=(ChartPlan&&) noexcept;
  ~ChartPlan();
  const PlannedCells& Counts() const;
  const Cells& Walked() const { return *cells_; }

 private:
  std::unique_ptr<Cells> cells_;
};

// Plans the run's cells. Says which files it leaves out (no tile name, a
// tile beyond 80 degrees, a few corners off the grid's lines), and ends the
// run when a tile names no cell at all, more tiles lie off the level's grid
// than on it (they were cut at another level), two files name one cell,
// the tiles lie on both sides of the date line, they fill more cells than a
// cartridge holds, or their blocks span more cells than a run writes.
ChartPlan PlanChartCells();
// Ends the run when more cells hold a tile than the database has cell
// slots, naming the limit and what the user can do.
void CheckTiledCellCount(int64_t tiledCells);
// Ends the run when its blocks' rectangles hold more cells than
// kVisitedCellLimit, before any of them is visited.
void CheckVisitedCellCount(int64_t visitedCells);

// Map's main loop over a run's plan.
void LoadChartCells(const ChartPlan& plan);
void LoadChartCell(const std::string& cellName, int percentage, const std::string& tileName);
void PrepareChart(int level, int column, int row);
