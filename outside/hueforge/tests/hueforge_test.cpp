// Real runs of the Hueforge.exe stand-in on real JPEG and PNG pictures.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "palette.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"

using testutil::TempDir;

namespace {

const std::string kTool = std::string(NAVIMBRA_BIN) + "/Hueforge.exe";

struct Rgb {
  int r, g, b;
};

// A picture of four quadrants of the given colours.
plat::Bitmap Quadrants(int side, const Rgb (&c)[4]) {
  plat::Bitmap bmp;
  plat::NewBitmap(side, side, 0, 0, 0, &bmp);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const Rgb& q = c[(y >= side / 2) * 2 + (x >= side / 2)];
      uint8_t* p = &bmp.rgb[3 * (size_t(y) * side + x)];
      p[0] = uint8_t(q.r), p[1] = uint8_t(q.g), p[2] = uint8_t(q.b);
    }
  return bmp;
}

void SavePng(const plat::Bitmap& bmp, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, bmp.width, bmp.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bmp.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&bmp.rgb[3 * size_t(y) * bmp.width]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

int RunTool(const std::vector<std::string>& args) {
  plat::ProcessResult r = plat::RunAndWait(kTool, args);
  EXPECT_TRUE(r.started);
  return r.exitCode;
}

std::string Bytes(const std::string& path) {
  std::string b;
  plat::ReadFileBytes(path, &b);
  return b;
}

// Is there an entry within 'slack' of the colour on every channel?
bool HasColour(const std::string& palette, const Rgb& c, int slack) {
  for (size_t i = 0; i + 2 < palette.size(); i += 3) {
    int r = uint8_t(palette[i]), g = uint8_t(palette[i + 1]), b = uint8_t(palette[i + 2]);
    if (std::abs(r - c.r) <= slack && std::abs(g - c.g) <= slack && std::abs(b - c.b) <= slack) return true;
  }
  return false;
}

TEST(Hueforge, JpegPictureGetsItsPicturesAndBothPalettes) {
  TempDir dir;
  const Rgb colours[4] = {{220, 30, 30}, {30, 180, 40}, {20, 40, 200}, {250, 250, 240}};
  std::string src = dir / "N453000_E0091500.JPG";
  ASSERT_TRUE(plat::SaveJpeg(Quadrants(64, colours), src, 90));
  plat::MakeFolder(dir / "DI");
  std::string dst = dir / "DI/F__1_2.JPG", pal = dir / "DI/F__1_2.pal", pal16 = dir / "DI/F__1_2_16c.pal";
  ASSERT_EQ(RunTool({"1", src, dst, pal, pal16}), 0);
  EXPECT_EQ(Bytes(dst), Bytes(src));
  std::string p256 = Bytes(pal), p16 = Bytes(pal16);
  ASSERT_EQ(p256.size(), 768u);
  ASSERT_EQ(p16.size(), 48u);
  for (const Rgb& c : colours) {
    EXPECT_TRUE(HasColour(p256, c, 12)) << c.r << "," << c.g << "," << c.b;
    EXPECT_TRUE(HasColour(p16, c, 12)) << c.r << "," << c.g << "," << c.b;
  }
  // The same picture gives the same palettes again.
  ASSERT_EQ(RunTool({"1", src, dst, pal, pal16}), 0);
  EXPECT_EQ(Bytes(pal), p256);
  EXPECT_EQ(Bytes(pal16), p16);
}

TEST(Hueforge, PngPictureIsWrittenWithoutPalettes) {
  TempDir dir;
  const Rgb colours[4] = {{10, 200, 30}, {10, 200, 30}, {10, 200, 30}, {10, 200, 30}};
  std::string src = dir / "symbol.png", dst = dir / "out.png";
  SavePng(Quadrants(8, colours), src);
  ASSERT_EQ(RunTool({"0", src, dst}), 0);
  EXPECT_EQ(Bytes(dst), Bytes(src));
  // A one-colour picture: the palette's first entry is that colour exactly.
  plat::Bitmap bmp;
  ASSERT_TRUE(plat::LoadImage(src, &bmp));
  std::vector<uint8_t> palette;
  ASSERT_TRUE(hueforge::ComputePalette(bmp, 16, &palette));
  ASSERT_EQ(palette.size(), 48u);
  EXPECT_EQ((std::vector<int>{palette[0], palette[1], palette[2]}), (std::vector<int>{10, 200, 30}));
}

TEST(Hueforge, FailuresEndWithExitCodeOneAndWriteNothing) {
  TempDir dir;
  testutil::WriteAll(dir / "text.jpg", "not a picture");
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"missing source", {"1", dir / "none.jpg", dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}},
      {"not a picture", {"1", dir / "text.jpg", dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}},
      {"palette paths missing", {"1", dir / "text.jpg", dir / "d.jpg"}},
      {"unknown mode", {"2", dir / "text.jpg", dir / "d.jpg"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunTool(c.args), 1) << c.what;
    EXPECT_FALSE(plat::FileExists(dir / "d.jpg")) << c.what;
    EXPECT_FALSE(plat::FileExists(dir / "p.pal")) << c.what;
  }
}

}  // namespace
