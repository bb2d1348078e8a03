// Area outlines at the cell border. A cell chart is cut out of a larger
// chart, so an area's outer ring often runs along the cell border for a
// stretch and an inner ring can touch it. Before the chain import, the
// outer-ring edges that run along the border are cut down to one-unit stubs
// next to the points where the ring reaches or leaves the border and marked
// as cut (edge flag 32, reference flag 32), and the end points of inner rings
// on the border move two units into the cell. Positions are read from words
// 2-3 of the points, in the cell's scale grid of W by A units.
#pragma once
#include <cstdint>

#include "map/chartdata/chart_model.h"

// Border classes of an edge reference.
enum BorderClass : int {
  kBorderNone = 0,      // neither end on the border
  kBorderLeaves = 1,    // the start is on the border, the end is not
  kBorderReaches = 2,   // the end is on the border, the start is not
  kBorderClosed = 3,    // both ends on the border and equal, more than two points
  kBorderAlong = 4,     // the edge runs along the border
  kBorderBothEnds = 5,  // both ends on the border and different
  kBorderDot = 6,       // both ends on the border and equal, two points
};

constexpr uint8_t kRefBorderCut = 32;   // reference flag of a cut edge
constexpr uint8_t kEdgeBorderCut = 32;  // edge flag of a cut edge

int OnCellBorder(const EntityPoint& point, int16_t w, int16_t a);

// The class of the reference's edge walked in the reference's direction;
// start and end get copies of its first and last point in that direction.
int ClassifyBorderEdge(uint8_t refFlags, const Edge* edge, int16_t w, int16_t a, int level, EntityPoint& start,
                       EntityPoint& end);

// Cuts at most two outer-ring edges of the object at P (words 0-3).
void CutBorderRun(ChartObject* object, const EntityPoint& p, int16_t w, int16_t a, int level);

void PullInnerRingsOffBorder(ChartObject* object, int16_t w, int16_t a);

// The pass over every area object of the chart; w and a are the cell's scale
// width and height units (CellScaleDimensions of the level and chart, taken
// when the pass runs).
void BuildChainGraph(int level, Chart* chart, int16_t w, int16_t a);
