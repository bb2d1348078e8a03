// The multi-complex pass over the port and tide index. Map never opens that
// index (its files belong to a set-up this system does not run), so a run
// that asks for the pass ends with a message instead of converting nothing
// silently.
#include <cstdio>

#include "map/assembly/fatal.h"
#include "map/assembly/object_conversion.h"

void BuildMultiComplex(int level, Chart& chart, CellElements& cell) {
  (void)level;
  (void)chart;
  (void)cell;
  std::printf("\nERROR: the port and tide index is not available; multi complex objects cannot be built\n");
  FatalExit();
}
