// The sample raster map of the repository in both of its forms: the
// calibration file sample/raster/Sample.map places Sample.jpg where the
// overlay of Sample.kmz places the same picture, so both give the same tiles.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/tests/test_util.h"
#include "tilewright.h"

namespace fs = std::filesystem;

namespace {

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = testutil::ReadAll(e.path().string());
  return files;
}

TEST(SampleMap, CalibrationFileGivesTheTilesOfTheOverlay) {
  const std::string sample = std::string(NAVIMBRA_SOURCE) + "/sample/raster/";
  testutil::TempDir dir;
  fs::create_directories(dir / "map");
  fs::create_directories(dir / "kmz");
  for (const char* name : {"Sample.map", "Sample.jpg"}) fs::copy_file(sample + name, dir / "map/" + name);
  fs::copy_file(sample + "Sample.kmz", dir / "kmz/Sample.kmz");
  {
    testutil::ScopedCwd cwd(dir / "map");
    ASSERT_EQ(TilewrightMain({dir / "map/Sample.map", "F", "stelmarpro"}), 1);
  }
  {
    testutil::ScopedCwd cwd(dir / "kmz");
    ASSERT_EQ(TilewrightMain({dir / "kmz/Sample.kmz", "F", "stelmarpro"}), 1);
  }
  const auto fromMap = Files(dir / "map/Sample"), fromKmz = Files(dir / "kmz/Sample");
  EXPECT_EQ(fromMap.size(), 81u);  // 10 x 8 one-minute tiles and doc.KML
  EXPECT_TRUE(fromMap == fromKmz);
}

}  // namespace
