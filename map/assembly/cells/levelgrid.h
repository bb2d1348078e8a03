// The 14-level cell grid (levels W X Y Z A B C D E F G H I J) and the position
// of a cell of a level. The tile names are the grid's (tilegrid/tile_grid.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kLevelCount = 14;
// Cell size of each level in minutes of arc, filled by InitLevelGrid.
extern double LevelCellSize[kLevelCount];

void InitLevelGrid();
int LevelKind(int16_t level);
char LevelLetter(int index);
int LevelIndex(char letter);
void HalveOnKind1(int16_t& a, int16_t& b, int level);
uint16_t TwoBitBytes(uint16_t n);

// South-west corner, in degrees, of the cell at column and row (from 1).
void CellToLatLon(int level, int column, int row, double& latitude, double& longitude);
// Column and row (from 1) of the cell of f minutes that holds the point.
void CellIndexFromLatLon(double f, double latitude, double longitude, int& column, int& row);

// Whether the cell a tile name stands for lies within the bounds of the
// grid of a level whose cells are cellMinutes high: within latitudes -80 to
// 80 and longitudes -180 to 180, on the grid's lines or between them. False
// too for a name that is not of the tile form.
bool TileWithinGridBounds(const std::string& name, double cellMinutes);

struct Chart;
// The scale denominator of a chart at a level (0-13): fixed for levels 5, 7
// and 9; otherwise the smallest attribute 151 of the chart's class-217
// objects held at the level's lower bound, or the level's own value when the
// chart has no such object. A level outside 0-13 ends the run.
uint32_t LevelScale(const Chart* chart, int level);
// The scale denominator of a level (0-13) when its chart has no class-217
// object: the display grid of the cell records and the coverage snapping
// use it. A level outside 0-13 ends the run.
uint32_t LevelTableScale(int level);

// An ordered tree of names (left: smaller), searched by FindLevelName.
struct LevelNameNode {
  std::string name;
  int left = -1;
  int right = -1;
};
struct LevelNameTree {
  static constexpr int kEnd = -1;  // the end marker
  std::vector<LevelNameNode> nodes;
};
// Index of the node named key, searching down from start; -1 when absent.
int FindLevelName(const LevelNameTree& tree, int start, const std::string& key);
