// The chart loop as a plain walk over every cell of the grid of each
// latitude band (south of -60 degrees, between, north of 60 degrees; cells
// twice as wide beyond 60): every block, every cell row and column of it,
// the tile looked up by the cell's name among the band's tiles, the
// progress file rewritten for every cell. The tests compare the chart
// loop's output with it, and the chart loop benchmark times the loop
// against it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "map/assembly/cells/chart_loop.h"
#include "map/core/run_settings.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/road_network.h"
#include "map/chartdata/chart_model.h"
#include "map/chartdata/chart_services.h"
#include "platform/files.h"
#include "tilegrid/tile_grid.h"

namespace gridwalk {

// One cell of the walk, in walk order.
struct Cell {
  int64_t blockNumber = 0;
  int by = 0, bx = 0, r = 0, c = 0;
  int widthFactor = 1;   // of the cell's band
  std::string tileName;  // empty: no tile names the cell
  std::string cellName;  // the internal name, "F.%06d.%06d.%06d.40Q"
};

inline std::string Upper(std::string s) {
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return s;
}

// Lists the tiles, lays the grid of each latitude band (setting
// RasterExtent and printing the block counts) and walks every cell of them.
inline std::vector<Cell> WalkEveryCell() {
  const double factor = Settings.CellFactor;
  const int fineGrid = Settings.FineGrid;
  std::map<std::string, std::string> tiles[kBandCount];
  TileExtent extents[kBandCount];
  const std::vector<std::string> names = plat::ListNames(Settings.TilePattern).value();
  for (const std::string& name : names) {
    TileNameParts corner;
    if (!ReadTileFileName(name, corner)) {
      std::printf("WARNING: %s is not a tile name, skipped\n", name.c_str());
      continue;
    }
    const double lat = corner.South(), lon = corner.West();
    const int band = TileBand(lat, factor);
    tiles[band].emplace(Upper(name), name);
    extents[band].Add(lat, lon);
  }
  const std::vector<ChartGrid> grids = LayChartBands(extents, factor, fineGrid);
  BandsExtent(grids, RasterExtent);
  for (const ChartGrid& g : grids) std::printf("zx %d zy %d\n", g.blockColumns, g.blockRows);
  const char letter = fineGrid ? 'G' : factor == 1.0 ? 'F' : factor == 10.0 ? 'D' : 'B';

  std::vector<Cell> cells;
  int band = 0;
  for (const ChartGrid& g : grids) {
    while (band < kBandCount && !extents[band].any) ++band;
    const std::map<std::string, std::string>& bandTiles = tiles[std::min(band++, kBandCount - 1)];
    for (int by = 0; by < g.blockRows; ++by) {
      for (int bx = 0; bx < g.blockColumns; ++bx) {
        const double firstLat = g.minLat + by * g.blockHeight * factor / 60;
        const double firstLon = g.minLon + bx * g.blockWidth * g.lonFactor / 60;
        const int64_t blockNumber = g.firstBlock + static_cast<int64_t>(by) * g.blockColumns + bx;
        double lat = firstLat;
        for (int r = 0; r < g.blockHeight; ++r) {
          double lon = firstLon;
          for (int c = 0; c < g.blockWidth; ++c) {
            Cell cell{blockNumber, by, bx, r, c, g.widthFactor, {}, {}};
            auto found = bandTiles.find(Upper(TileFileNameAt(lat, lon)));
            double cornerLat = lat, cornerLon = lon;
            TileNameParts corner;
            if (found != bandTiles.end() && ReadTileFileName(found->second, corner)) {
              cell.tileName = found->second;
              cornerLat = corner.South(), cornerLon = corner.West();
            }
            int column, row;
            CellIndexFromLatLon(factor, cornerLat + factor / 120, cornerLon + factor / 120, column, row);
            char name[64];
            std::snprintf(name, sizeof name, "%c.%06d.%06d.%06d.40Q", letter, static_cast<int>(blockNumber), column,
                          row);
            cell.cellName = name;
            cells.push_back(std::move(cell));
            lon += g.lonFactor / 60;
          }
          lat += factor / 60;
        }
      }
    }
  }
  return cells;
}

// The cells that hold a tile and, per block, every cell of the rectangle of
// rows and columns that holds the block's tiles; in walk order.
inline std::vector<Cell> TiledRectangles(const std::vector<Cell>& cells) {
  struct Box {
    int r0 = 1 << 30, r1 = -1, c0 = 1 << 30, c1 = -1;
  };
  std::map<int64_t, Box> boxes;
  for (const Cell& cell : cells) {
    if (cell.tileName.empty()) continue;
    Box& b = boxes[cell.blockNumber];
    b.r0 = std::min(b.r0, cell.r), b.r1 = std::max(b.r1, cell.r);
    b.c0 = std::min(b.c0, cell.c), b.c1 = std::max(b.c1, cell.c);
  }
  std::vector<Cell> kept;
  for (const Cell& cell : cells) {
    auto b = boxes.find(cell.blockNumber);
    if (b != boxes.end() && cell.r >= b->second.r0 && cell.r <= b->second.r1 && cell.c >= b->second.c0 &&
        cell.c <= b->second.c1)
      kept.push_back(cell);
  }
  return kept;
}

// Loads the cells as the chart loop does, rewriting "percentage.txt" before
// every one of them.
inline void LoadCells(const std::vector<Cell>& cells) {
  const int64_t total = static_cast<int64_t>(cells.size());
  for (int64_t n = 0; n < total; ++n) {
    const int percentage = static_cast<int>(n * 100 / total);
    if (FILE* f = plat::Fopen("percentage.txt", "w")) {
      std::fprintf(f, "%d", percentage);
      std::fclose(f);
    }
    CurrentCell.widthFactor = cells[n].widthFactor;
    LoadChartCell(cells[n].cellName, percentage, cells[n].tileName);
  }
  CurrentCell.widthFactor = 1;
  ReleaseChart();
  std::printf("\n");
  std::printf("\nTIME ELAPSED %f\n", 0.0);
  std::printf("\tRB_Retrieve Time: %f\n", 0.0);
  std::printf("\tLoadQV40Chart Time: %f\n\n", 0.0);
}

// The whole loop as a walk over every cell of the grid.
inline void LoadEveryCell() {
  ReadKphTable();
  std::printf("Reading QV40 Chart Cells\n");
  LoadCells(WalkEveryCell());
}

// The whole loop over the cells the tiles' rectangles keep, found by the
// walk over every cell.
inline void LoadTiledRectangles() {
  ReadKphTable();
  std::printf("Reading QV40 Chart Cells\n");
  LoadCells(TiledRectangles(WalkEveryCell()));
}

}  // namespace gridwalk
