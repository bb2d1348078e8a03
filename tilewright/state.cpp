#include "state.h"

#include <cmath>
#include <limits>

TilewrightState Tw;

void ResetTilewrightState() { Tw = TilewrightState(); }

double CellDegrees() { return Tw.CellSizeG != 0 ? Tw.CellSizeG / 60 : Tw.CellSize / 60.0; }

char CellLevel() {
  if (Tw.CellSizeG != 0) return 'G';
  switch (Tw.CellSize) {
    case 1: return 'F';
    case 10: return 'D';
    case 100: return 'B';
    default: return 0;
  }
}

void AddExpectedTiles(RunTiles& tiles, double north, double south, double east, double west) {
  double cell = CellDegrees();
  if (cell <= 0) return;
  double sum = tiles.nrtiles + (std::fabs((east - west) / cell) + 1) * (std::fabs((north - south) / cell) + 1);
  // Bounds that make no sense (not finite, absurdly wide) must not turn the
  // count into an undefined conversion.
  if (!(sum < std::numeric_limits<int32_t>::max())) sum = std::numeric_limits<int32_t>::max();
  tiles.nrtiles = static_cast<int32_t>(sum);
}
