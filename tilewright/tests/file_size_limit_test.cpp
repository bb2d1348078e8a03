// tilewright.exe as a program under a real file size limit.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "fixtures.h"
#include "platform/tests/test_util.h"

namespace {

// A write past the limit (here, inside the picture unpacked from the KMZ)
// fails as on a full disk: the run fails and ends by itself, never by
// SIGXFSZ (left at its default action here, it would end the program with
// 153).
TEST(FileSizeLimit, AWritePastItFailsTheRunInsteadOfEndingIt) {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  const std::string kmz = dir / "Area.kmz";
  const std::string picture = fixtures::JpegBytes(fixtures::ColourGrid(2, 2, 200, 200), dir);
  ASSERT_TRUE(fixtures::MakeZip(
      kmz, {{"doc.kml", fixtures::Kml({{"files/map.jpg", 45.5, 45.5 - 2 / 60.0, 9.5 + 2 / 60.0, 9.5}})},
            {"files/map.jpg", picture}}));
  const int code = testutil::RunWithFileLimit(picture.size() / 2,
                                              {std::string(NAVIMBRA_BIN) + "/tilewright.exe", kmz, "F", "stelmarpro"});
  EXPECT_NE(code, 128 + SIGXFSZ);
  EXPECT_NE(code, 1) << "a run that could not write its files succeeded";
  EXPECT_GE(code, 0);
  EXPECT_LT(code, 128);
}

}  // namespace
