// What the cutter's files cost the disk: tiles, merged tiles and the
// progress file are the run's own working files, written whole but never
// synced one by one; the index that names the tiles is written once one
// sync of their file system has put them all on the disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "cutter.h"
#include "fixtures.h"
#include "kmlindex.h"
#include "platform/image.h"
#include "platform/tests/failing_calls.h"
#include "platform/tests/test_util.h"
#include "state.h"

namespace {

// Two images at D, the second merged into the first's tile: three new tiles
// and a merged one, with the progress file rewritten as they come, and not
// one sync. The index then syncs the file system once, before it takes its
// name, and its own data and folder after.
TEST(CutterFiles, TilesAreNeverSyncedOneByOneAndAreOnTheDiskBeforeTheIndex) {
  ResetTilewrightState();
  Tw.CellSize = 10;
  RunTiles tiles;
  tiles.nrtiles = 4;
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  ASSERT_TRUE(plat::SaveJpeg(fixtures::ColourGrid(2, 2, 30, 30), dir / "west.jpg", 95));
  ASSERT_TRUE(plat::SaveJpeg(fixtures::ColourGrid(1, 1, 30, 60), dir / "east.jpg", 95));
  std::string folder;
  int syncs = 0;
  std::vector<bool> indexThere;  // at each sync of the whole file system
  int first, second, tilesMade;
  {
    testutil::SyncWatch watch([&](int, bool fileSystem) {
      if (!fileSystem) {
        ++syncs;
        return;
      }
      struct stat st;
      indexThere.push_back(::stat((dir / "tiles/doc.KML").c_str(), &st) == 0);
    });
    // Two rows of cells and the west halves of two columns, then the east
    // half of the north-west cell.
    first = CutImageInTiles(dir / "tiles", dir / "west.jpg", 45 + 20 / 60.0, 45, 9 + 25 / 60.0, 9 + 10 / 60.0,
                            folder, tiles);
    tilesMade = tiles.currenttile;
    second = CutImageInTiles(dir / "tiles", dir / "east.jpg", 45 + 20 / 60.0, 45 + 10 / 60.0, 9 + 20 / 60.0,
                             9 + 15 / 60.0, folder, tiles);
    EXPECT_EQ(syncs, 0);
    EXPECT_TRUE(indexThere.empty());
    EXPECT_EQ(CreateTilesKML(dir / "tiles", ""), 1);
  }
  ASSERT_EQ(first, 1);
  ASSERT_EQ(second, 1);
  EXPECT_EQ(tilesMade, 4);
  EXPECT_EQ(tiles.tilesMerged, 1);
  EXPECT_EQ(testutil::ReadAll(dir / "percentage_KMZ.txt"), "99");  // 4 of 4: 100 waits for the run's end
  EXPECT_EQ(indexThere, std::vector<bool>{false});
  EXPECT_EQ(syncs, 2);  // the index's data and its folder
}

// Tiles whose write-back the sync reports as failed are no tiles to index:
// the index is not written.
TEST(CutterFiles, NoIndexOfTilesThatDidNotReachTheDisk) {
  testutil::TempDir dir;
  ASSERT_TRUE(plat::SaveJpeg(fixtures::ColourGrid(1, 1, 30, 30), dir / "N453000_E0091500.JPG", 95));
  {
    testutil::FailingCalls failing({{"syncfs", 0, EIO}});
    EXPECT_EQ(CreateTilesKML(dir.path(), ""), 0);
  }
  EXPECT_EQ(testutil::Tree(dir.path()), std::vector<std::string>{"N453000_E0091500.JPG"});
}

}  // namespace
