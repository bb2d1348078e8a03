// tilewright's exit codes are its interface to Tessera and to whoever reads
// the README: each name keeps the number written here.
#include <gtest/gtest.h>

#include "tilegrid/tilewright_exit.h"

namespace {

TEST(TilewrightExit, EachNameKeepsItsNumber) {
  struct Case {
    TilewrightExit code;
    int number;
  };
  const Case cases[] = {
      {kExitFailed, 0},
      {kExitDone, 1},
      {kExitImageMissing, 2},
      {kExitImageUnreadable, 3},
      {kExitTileFailed, 4},
      {kExitOnlineImage, 5},
      {kExitUnsupportedProjection, 6},
      {kExitDoneRotated, 7},
      {kExitReprojectionFailed, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(static_cast<int>(c.code), c.number);
}

}  // namespace
