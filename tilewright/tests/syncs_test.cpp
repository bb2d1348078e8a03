// What the cutter's files cost the disk: tiles, merged tiles and the
// progress file are the run's own working files, written whole but never
// synced.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

#include "cutter.h"
#include "fixtures.h"
#include "platform/image.h"
#include "platform/tests/test_util.h"
#include "state.h"

namespace {
// Every fsync of this program while counting is on.
bool counting = false;
int syncs = 0;
}  // namespace

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync next = reinterpret_cast<Fsync>(::dlsym(RTLD_NEXT, "fsync"));
  if (counting) ++syncs;
  return next(fd);
}

namespace {

// Two images at D, the second merged into the first's tile: three new tiles
// and a merged one, with the progress file rewritten as they come, and not
// one sync.
TEST(CutterFiles, TilesAndTheProgressFileAreNeverSynced) {
  ResetTilewrightState();
  Tw.CellSize = 10;
  RunTiles tiles;
  tiles.nrtiles = 4;
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(plat::SaveJpeg(fixtures::ColourGrid(2, 2, 30, 30), dir / "west.jpg", 95));
  ASSERT_TRUE(plat::SaveJpeg(fixtures::ColourGrid(1, 1, 30, 60), dir / "east.jpg", 95));
  std::string folder;
  syncs = 0;
  counting = true;
  // Two rows of cells and the west halves of two columns, then the east
  // half of the north-west cell.
  const int first = CutImageInTiles(dir / "tiles", dir / "west.jpg", 45 + 20 / 60.0, 45, 9 + 25 / 60.0, 9 + 10 / 60.0,
                                    folder, tiles);
  const int tilesMade = tiles.currenttile;
  const int second = CutImageInTiles(dir / "tiles", dir / "east.jpg", 45 + 20 / 60.0, 45 + 10 / 60.0,
                                     9 + 20 / 60.0, 9 + 15 / 60.0, folder, tiles);
  counting = false;
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 1);
  EXPECT_EQ(tilesMade, 4);
  EXPECT_EQ(tiles.tilesMerged, 1);
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "99");  // 4 of 4: 100 waits for the run's end
  EXPECT_EQ(syncs, 0);
}

}  // namespace
