// A tile folder whose listing fails: the run ends with its exit code, never
// by an exception, and takes nothing for an empty folder.
#include <errno.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/tests/failing_calls.h"
#include "platform/tests/test_util.h"
#include "tilewright.h"

namespace {

// A ".map" run at F whose picture gives six whole tiles. The tile folder
// is made by the run and first listed empty by the cutter (three reads:
// ".", ".." and the end), then listed again for the index.
TEST(TileFolderListing, AFailedListingEndsTheRunWithItsCode) {
  struct Case {
    const char* what;
    int failedRead;  // of the tile folder's reads, counted over the run
    int exitCode;
    size_t tiles;
  } cases[] = {{"the cutter's listing", 1, 4, 0},
               {"the index's listing, at its first read", 4, 0, 6},
               {"the index's listing, part of the way", 7, 0, 6}};
  for (const Case& c : cases) {
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    testutil::TempDir scratch;
    testutil::WriteAll(dir / "in/chart.jpg", fixtures::JpegBytes(fixtures::ColourGrid(2, 3, 40, 60), scratch));
    testutil::WriteAll(dir / "in/chart.map", fixtures::MapFile("chart.jpg", "Latitude/Longitude", 45.5,
                                                               45.5 - 2 / 60.0, 9.5 + 3 / 60.0, 9.5, 120, 120));
    int code;
    {
      testutil::FailingCalls failing({{"readdir", c.failedRead, EIO, "/in/chart"}});
      code = TilewrightMain({dir / "in/chart.map", "F", "stelmarpro"});
    }
    EXPECT_EQ(code, c.exitCode) << c.what;
    // No index of part of the tiles, nor of none; the tiles written stay
    // for the caller, the run's own folder goes.
    std::vector<std::string> others;
    size_t tiles = 0;
    for (const std::string& name : testutil::Tree(dir.path())) {
      const bool tile = name.rfind("in/chart/", 0) == 0 && name.size() > 13 &&
                        name.compare(name.size() - 4, 4, ".JPG") == 0;
      if (tile) ++tiles;
      else others.push_back(name);
    }
    EXPECT_EQ(tiles, c.tiles) << c.what;
    std::vector<std::string> expected{"in/", "in/chart.jpg", "in/chart.map"};
    if (c.tiles) expected.insert(expected.end(), {"in/chart/", "percentage_KMZ.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(others, expected) << c.what;
  }
}

}  // namespace
