// Runs one tilewright job cutting from the image decoded whole, then band by
// band with bands of 2 and 5 rows and of the usual size, each in a fresh
// folder, and expects the same exit code and the same tiles, pixel for pixel.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "cutter.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/tests/test_util.h"
#include "tilenames.h"

namespace bandtest {

// The decoded tiles of a tile folder (or of any folder below the run's
// folder holding tiles), by name.
inline std::map<std::string, plat::Bitmap> TilesUnder(const std::string& dir) {
  std::map<std::string, plat::Bitmap> tiles;
  for (auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || !IsTileFileName(name)) continue;
    plat::Bitmap b;
    EXPECT_TRUE(plat::LoadImage(e.path().string(), &b)) << name;
    tiles[name] = std::move(b);
  }
  return tiles;
}

// Restores the cutter's usual reading when a test ends.
struct ReadingGuard {
  ~ReadingGuard() { CutterImageReading = CutterReading(); }
};

// run(folder) runs the job with folder as its working folder and returns the
// exit code.
inline void ExpectSameTilesEveryWay(const std::function<int(const std::string&)>& run, int expectedExit) {
  ReadingGuard guard;
  testutil::TempDir wholeDir;
  CutterImageReading = {true, 0};
  ASSERT_EQ(run(wholeDir.path()), expectedExit);
  const auto whole = TilesUnder(wholeDir.path());
  ASSERT_FALSE(whole.empty());
  for (int rows : {2, 5, 0}) {
    SCOPED_TRACE("bands of " + std::to_string(rows) + " rows");
    testutil::TempDir dir;
    CutterImageReading = {false, rows};
    ASSERT_EQ(run(dir.path()), expectedExit);
    const auto banded = TilesUnder(dir.path());
    ASSERT_EQ(banded.size(), whole.size());
    for (const auto& [name, b] : banded) {
      auto w = whole.find(name);
      ASSERT_NE(w, whole.end()) << name;
      EXPECT_EQ(b.width, w->second.width) << name;
      EXPECT_EQ(b.height, w->second.height) << name;
      EXPECT_TRUE(b.rgb == w->second.rgb) << name << " differs";
    }
  }
}

}  // namespace bandtest
