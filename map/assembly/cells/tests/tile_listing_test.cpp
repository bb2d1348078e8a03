// A tile folder that cannot be listed: the run ends, never taking the
// failed listing for a folder of no tiles (or of part of them).
#include <errno.h>

#include <gtest/gtest.h>

#include <string>

#include "map/assembly/cells/chart_loop.h"
#include "map/assembly/cells/levelgrid.h"
#include "map/core/run_settings.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/tests/capture.h"
#include "platform/tests/failing_calls.h"
#include "platform/tests/test_util.h"

namespace {

TEST(ChartPlan, TilesThatCannotBeListedEndTheRun) {
  InitLevelGrid();
  testutil::TempDir dir;
  plat::Bitmap tile;
  ASSERT_TRUE(plat::NewBitmap(8, 8, 200, 180, 40, &tile));
  ASSERT_TRUE(plat::MakeFolder(dir / "tiles"));
  for (const char* name : {"N453000_E0091500.JPG", "N453100_E0091500.JPG", "N453200_E0091500.JPG"})
    ASSERT_TRUE(plat::SaveJpeg(tile, dir / ("tiles/" + std::string(name)), 80));
  Settings.TilePattern = dir.path() + "\\tiles\\*.jpg";
  Settings.LevelLetter = "F";
  Settings.CellFactor = 1;
  Settings.FineGrid = 0;
  // The listing fails at its first read, or part of the way.
  for (int failedRead : {1, 4}) {
    testutil::FailingCalls failing({{"readdir", failedRead, EIO, "/tiles"}});
    const testutil::Outcome o = testutil::CaptureRun([] { PlanChartCells(); });
    EXPECT_EQ(o.exitCode, 1) << failedRead;
    EXPECT_NE(o.out.find("ERROR: the tiles " + Settings.TilePattern + " cannot be listed"), std::string::npos)
        << o.out;
  }
}

}  // namespace
