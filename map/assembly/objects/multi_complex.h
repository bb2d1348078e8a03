// The multi-complex pass over the port and tide index (port_tide_index.h):
// the entries that fall in a cell become objects whose attributes are
// converted into the cell's records, and elements of its multi-complex list.
#pragma once
#include <cstdint>
#include <memory>

#include "map/assembly/objects/port_tide_index.h"

struct ChartObject;

// The index files of the port (class 261) and tide-port (class 424)
// objects that the pass writes into the working folder, one line
// "%-150s, %08ld, %02d\n" per object; the port-index sections read them.
constexpr const char* kPortIndexFile = "PPortIndexSortedFiltered.txt";
constexpr const char* kTidePortIndexFile = "ORearIndexSortedFiltered.txt";

// Bytes one multi-complex element counts in its kind's size.
constexpr uint32_t kMultiComplexElementBytes = 13;
// Without the point-cell format only this level gets multi-complex objects.
constexpr int kMultiComplexLevel = 5;
// The one class whose objects may have a geometry other than a point.
constexpr uint16_t kMultiComplexNonPointClass = 309;

// A new object (not in the chart) of the entry's class and geometry holding
// the entry's attributes. A value that does not fit the attribute buffer
// ends the run ("\nERROR: attribute buffer for Multi Complex too small\n").
std::unique_ptr<ChartObject> ReadMultiComplexAttributes(uint32_t entry);
