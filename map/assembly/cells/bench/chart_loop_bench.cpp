// Prints how long Map's chart loop takes over the tiles of a few maps (ours)
// against the walk over every cell of the grid that rewrites the progress
// file before every cell (the peer, tests/grid_walk_reference.h), and the
// ratio ours / peer with the goal it holds: the loop's time follows the
// tiles, not the area they span. Where every cell of the walk has its tile
// the loop is faster for its fewer progress writes (at most 1.0 x); where
// the walk visits only the tiled cells too, it costs about as much (at
// most 1.2 x); where the tiles lie far apart within one band, a small part
// of the walk (at most 0.01 x).
// The loop runs with the sample's chart catalogues and no data dictionary,
// as in the tests: the cells are built, filed and converted, the tiles'
// pictures are not prepared. The tiles are empty files (the loop reads
// their names only). Standard output of the loops goes to /dev/null. A loop
// that ends within a few milliseconds is run again until its runs add up to
// a tenth of a second, and its time is the mean of a run.
// Usage: chart_loop_bench [folder]   (default: a new folder under /tmp)
// The walk over every cell takes a minute or two in all.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "map/core/cartridge_file.h"
#include "map/assembly/cells/cell_records.h"
#include "map/assembly/cells/chain_import.h"
#include "map/assembly/cells/chart_loop.h"
#include "map/core/run_settings.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/assembly/objects/object_conversion.h"
#include "map/assembly/objects/road_network.h"
#include "map/assembly/cells/tests/grid_walk_reference.h"
#include "map/chartdata/chart_catalogues.h"
#include "map/chartdata/chart_model.h"
#include "platform/files.h"

namespace {

struct Map {
  const char* what;
  const char* letter;
  double factor;
  const char* goal;  // the most ours / peer may be
  std::vector<std::string> tiles;
};

std::string TileName(int latMinutes, int lonMinutes) {
  return TileFileNameAt(latMinutes / 60.0, lonMinutes / 60.0);
}

// Runs one loop from a fresh run state in a new working folder; returns the
// wall-clock seconds and the cells it visited.
double Run(void (*loop)(), const Map& map, const std::string& tiles, const std::string& work, long& cells) {
  plat::RemoveTree(work);
  ReleaseChart();
  ReleaseLevelList();
  ResetCartridgeOutput();
  ResetConversion();
  ResetChainImport();
  ResetRoadNetwork();
  CurrentCell = {};
  plat::MakeFolder(work);
  const std::string home = plat::CurrentFolder();
  plat::SetCurrentFolder(work);
  Settings.TilePattern = tiles + "/*.jpg";
  Settings.LevelLetter = map.letter;
  Settings.CellFactor = map.factor;
  Settings.FineGrid = std::string(map.letter) == "G";
  MsorsFile = plat::Fopen("msors.txt", "w");
  MsorsPFile = plat::Fopen("msorsP.txt", "w");
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  const auto start = std::chrono::steady_clock::now();
  loop();
  std::fflush(stdout);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  dup2(saved, 1);
  close(saved);
  std::fclose(MsorsFile);
  std::fclose(MsorsPFile);
  MsorsFile = MsorsPFile = nullptr;
  cells = static_cast<long>(Cartridge.cellRecordCount);
  plat::SetCurrentFolder(home);
  return seconds;
}

// The seconds of one run of the loop: the mean of as many runs as add up to
// a tenth of a second (one, for a loop that takes longer), so that a loop
// of a few milliseconds is not measured at the clock's grain.
double Time(void (*loop)(), const Map& map, const std::string& tiles, const std::string& work, long& cells) {
  double total = 0;
  int rounds = 0;
  do {
    total += Run(loop, map, tiles, work, cells);
    ++rounds;
  } while (total < 0.1 && rounds < 1000);
  return total / rounds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    char pattern[] = "/tmp/chart-loop-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  }
  InitLevelGrid();
  const std::string dat2 = std::string(NAVIMBRA_SOURCE) + "/sample/Tessera/dat2/";
  LoadChartDictionaries(dat2 + "qv40attr.dic", dat2 + "qv40obj.dic");
  SetCheckMode(16);

  std::vector<Map> maps;
  {
    // 60 x 40 tiles of one minute at 45 degrees north: every grid cell has
    // its tile, so both visit the same 2,400 cells.
    Map m{"2,400 F tiles, 60 x 40", "F", 1, "1.0", {}};
    for (int r = 0; r < 40; ++r)
      for (int c = 0; c < 60; ++c) m.tiles.push_back(TileName(45 * 60 + r, 9 * 60 + c));
    maps.push_back(m);
  }
  maps.push_back({"2 D tiles 10 degrees apart", "D", 10, "0.01", {TileName(40 * 60, 0), TileName(50 * 60, 10 * 60)}});
  // Cells of 100 minutes from 78 20' S, 178 20' W to 75 N, 175 E (beyond 60
  // degrees the cells are 200 minutes wide): one tile in each of the bands
  // beyond 60 degrees, so both visit the same 2 cells.
  maps.push_back({"2 B tiles at opposite ends of the world", "B", 100, "1.2",
                  {TileName(-4700, -10700), TileName(-4700 + 92 * 100, -10700 + 212 * 100)}});

  std::printf("%-42s %22s %22s %11s  %s\n", "map", "tiled cells (ours)", "every cell, each write", "ours/peer",
              "goal");
  int index = 0;
  for (const Map& map : maps) {
    const std::string base = folder + "/map" + std::to_string(index++);
    plat::MakeFolder(base);
    plat::MakeFolder(base + "/tiles");
    for (const std::string& t : map.tiles) {
      FILE* f = plat::Fopen(base + "/tiles/" + t, "w");
      if (f) std::fclose(f);
    }
    long peerCells = 0, ourCells = 0;
    const double peer = Time(gridwalk::LoadEveryCell, map, base + "/tiles", base + "/every", peerCells);
    const double ours = Time([] { LoadChartCells(PlanChartCells()); }, map, base + "/tiles", base + "/loop", ourCells);
    char a[64], b[64], ratio[32];
    std::snprintf(a, sizeof a, "%9.5f s %8ld cells", ours, ourCells);
    std::snprintf(b, sizeof b, "%9.5f s %8ld cells", peer, peerCells);
    if (peer > 0)
      std::snprintf(ratio, sizeof ratio, "%8.5f x", ours / peer);
    else
      std::snprintf(ratio, sizeof ratio, "%11s", "n/a");
    std::printf("%-42s %22s %22s %11s  at most %s x\n", map.what, a, b, ratio, map.goal);
    std::fflush(stdout);
  }
  if (argc <= 1) plat::RemoveTree(folder);
  return 0;
}
