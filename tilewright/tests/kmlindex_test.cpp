// doc.KML on its own: what it lists and when it fails.
#include <gtest/gtest.h>

#include <filesystem>

#include "kmlindex.h"
#include "platform/tests/test_util.h"
#include "state.h"

namespace fs = std::filesystem;

// Of the four files, only the two named as tile corners are listed; "copy.JPG" and "notes.txt" are
// skipped.
TEST(TilesKml, ListsOnlyTilesAndFoldsTheirBounds) {
  ResetTilewrightState();
  Tw.CellSize = 10;  // D: cells of 10 minutes
  testutil::TempDir dir;
  for (const char* name : {"S101000_W0052000.JPG", "N000000_E0000000.jpg", "copy.JPG", "notes.txt"})
    testutil::WriteAll(dir / name, "x");
  ASSERT_EQ(CreateTilesKML(dir.path() + "/", ""), 1);
  std::string kml = testutil::ReadAll(dir / "doc.KML");
  EXPECT_EQ(kml.find("copy"), std::string::npos);
  EXPECT_EQ(kml.find("notes"), std::string::npos);
  EXPECT_NE(kml.find("<IMGName>N000000_E0000000.jpg</IMGName>"), std::string::npos);
  // The href spells the extension in lower case even for a ".JPG" file, while IMGName keeps the
  // name as written.
  EXPECT_NE(kml.find("<href>S101000_W0052000.jpg</href>"), std::string::npos);
  // Each name gives a tile's south-west corner, and the tile spans CellSize minutes north and
  // east: S101000 is -10.166667 south, W0052000 is -5.333333 west, and N000000_E0000000 reaches
  // 0.166667 north and east.
  EXPECT_NE(kml.find("<BoundsBox>\r\n<north>0.166667</north>\r\n<south>-10.166667</south>\r\n"
                     "<east>0.166667</east>\r\n<west>-5.333333</west>\r\n</BoundsBox>"),
            std::string::npos)
      << kml;
}

TEST(TilesKml, AnIndexThatCannotBeWrittenIsAFailure) {
  ResetTilewrightState();
  Tw.CellSize = 1;
  testutil::TempDir dir;
  fs::create_directories(dir / "doc.KML");  // a folder stands in its place
  EXPECT_EQ(CreateTilesKML(dir.path() + "/", ""), 0);
  // A folder that does not exist fails the same way.
  EXPECT_EQ(CreateTilesKML(dir / "missing/", ""), 0);
}
