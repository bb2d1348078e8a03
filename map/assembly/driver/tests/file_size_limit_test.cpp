// Map.exe as a program under a real file size limit.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/image.h"
#include "platform/tests/test_util.h"

namespace {

namespace fs = std::filesystem;

// The sample run of one tile, its cartridge larger than the limit: the
// write past the limit fails as on a full disk, and Map ends the run itself
// ("Can't write" on standard error, its fatal text) with exit code 1, never
// by SIGXFSZ (left at its default action here, it would end the program with
// 153).
TEST(FileSizeLimit, AWritePastItEndsTheRunWithItsError) {
  testutil::TempDir dir;
  const std::string prog = dir / "prog", work = dir / "ext";
  fs::create_directories(prog);
  for (const char* program : {"Map.exe", "Load.exe", "Hueforge.exe"})
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, prog + "/" + program);
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
  plat::Bitmap tile;
  ASSERT_TRUE(plat::NewBitmap(16, 16, 10, 120, 200, &tile));
  fs::create_directories(dir / "Lake Garda");
  ASSERT_TRUE(plat::SaveJpeg(tile, dir / "Lake Garda/N453000_E0091500.JPG", 90));
  testutil::ScopedCwd cwd(work);
  const int code = testutil::RunWithFileLimit(
      10000, {prog + "/Map.exe", "EU-R123.45", work, dir / "Lake Garda/*.jpg", "F"}, dir / "out.txt");
  const std::string out = testutil::ReadAll(dir / "out.txt");
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("There has been happened an irregular condition that has terminated the program."),
            std::string::npos)
      << out;
}

}  // namespace
