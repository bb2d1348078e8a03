// Map's main loop: the cell grid laid over the extent of the raster map's
// JPEG tiles, one chart per visited cell (per block of the grid, the
// rectangle of cells that holds its tiles) with its frame objects and, where
// a tile names the cell's corner, the tile as a picture point; and the
// progress file "percentage.txt", rewritten when its value changes.
#pragma once
#include <cstdint>
#include <string>

// The tiles' extent in Mercator metres: west x, south y, east x, north y.
extern int32_t RasterExtent[4];

// The grid of one run, from the tile extent in degrees.
struct ChartGrid {
  double minLat = 80, maxLat = -80, minLon = 180, maxLon = -180;  // after the one-cell extension
  double lonFactor = 0;  // minutes of longitude per cell
  int rows = 0, columns = 0;
  int blockHeight = 0, blockWidth = 0;  // cells per block, along latitude and longitude
  int blockRows = 0, blockColumns = 0;
};

// Lays the grid over a tile extent (smallest and largest corner latitude and
// longitude, before the extension by one cell) for a cell of cellFactor
// minutes; fineGrid selects level G's counting in seconds.
ChartGrid LayChartGrid(double minLat, double maxLat, double minLon, double maxLon, double cellFactor,
                       int fineGrid);
// Cells per block side at most: G 512, F 256, D 32, B 4.
int BlockLimit(double cellFactor, int fineGrid);
// Block side for n cells under a limit.
int BlockSide(int n, int limit);

void LoadChartCells();
void LoadChartCell(const std::string& cellName, int percentage, const std::string& tileName);
void PrepareChart(int level, int column, int row);
