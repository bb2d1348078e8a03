// The cutter reads its image band by band; these runs hold its tiles against
// those cut from the same image decoded whole, pixel for pixel, with bands of
// a few rows and of the usual size, for KMZ and ".map" input. (GeoTIFF input
// and reprojected ".map" input are in gdal_run_test.cpp.)
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <set>

#include "band_compare.h"
#include "cutter.h"
#include "fixtures.h"
#include "state.h"
#include "tilenames.h"
#include "tilewright.h"

namespace fs = std::filesystem;

namespace {

// A picture with gradients, stripes and hard edges, so that a row or column
// out of place shows.
plat::Bitmap Busy(int w, int h) {
  return fixtures::Painted(w, h, [](int x, int y, uint8_t* p) {
    p[0] = static_cast<uint8_t>((x * 7 + y * 3) % 256);
    p[1] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 13.0));
    p[2] = static_cast<uint8_t>(((x / 17 + y / 11) % 2) ? 230 : 20);
  });
}

// A PNG written row by row with libpng: RGBA (alpha from a circle) or RGB,
// interlaced or not.
std::string PngBytes(const plat::Bitmap& b, bool alpha, bool interlaced, const testutil::TempDir& dir) {
  const std::string path = dir / "scratch.png";
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    ADD_FAILURE() << "libpng failed";
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return "";
  }
  png_init_io(png, f);
  const int channels = alpha ? 4 : 3;
  png_set_IHDR(png, info, b.width, b.height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> px(static_cast<size_t>(b.width) * b.height * channels);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const size_t i = static_cast<size_t>(y) * b.width + x;
      for (int c = 0; c < 3; ++c) px[i * channels + c] = b.rgb[i * 3 + c];
      if (alpha) {
        const double d = std::hypot(x - b.width / 2.0, y - b.height / 2.0) / (b.width / 2.0);
        px[i * 4 + 3] = d > 1 ? 0 : d > 0.8 ? static_cast<uint8_t>((1 - d) * 5 * 255) : 255;
      }
    }
  std::vector<png_bytep> rows(b.height);
  for (int y = 0; y < b.height; ++y) rows[y] = px.data() + static_cast<size_t>(y) * b.width * channels;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return testutil::ReadAll(path);
}

// A tiled TIFF (16 x 16 tiles) whose rows are stored bottom-up.
std::string TiledBottomUpTiff(const plat::Bitmap& b, const testutil::TempDir& dir) {
  const std::string path = dir / "scratch.tif";
  TIFF* t = TIFFOpen(path.c_str(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, b.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, b.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
  TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
  std::vector<uint8_t> tile(16 * 16 * 3);
  for (int ty = 0; ty < b.height; ty += 16)
    for (int tx = 0; tx < b.width; tx += 16) {
      std::fill(tile.begin(), tile.end(), 0);
      for (int y = 0; y < 16 && ty + y < b.height; ++y)
        for (int x = 0; x < 16 && tx + x < b.width; ++x) {
          // File row ty + y holds picture row height - 1 - (ty + y).
          const size_t from = (static_cast<size_t>(b.height - 1 - (ty + y)) * b.width + tx + x) * 3;
          std::copy(&b.rgb[from], &b.rgb[from] + 3, &tile[(y * 16 + x) * 3]);
        }
      TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
    }
  TIFFClose(t);
  return testutil::ReadAll(path);
}

struct Map {
  const char* what;
  const char* level;
  int width, height;
  std::function<std::string(const plat::Bitmap&, const testutil::TempDir&)> encode;
  std::vector<fixtures::Overlay> overlays;  // all on "files/map.img"
};

TEST(CutterBands, KmzTilesAreThoseOfTheWholeImage) {
  auto jpeg = [](const plat::Bitmap& b, const testutil::TempDir& d) { return fixtures::JpegBytes(b, d); };
  auto pngAlpha = [](const plat::Bitmap& b, const testutil::TempDir& d) { return PngBytes(b, true, false, d); };
  auto pngInterlaced = [](const plat::Bitmap& b, const testutil::TempDir& d) { return PngBytes(b, false, true, d); };
  auto tiff = [](const plat::Bitmap& b, const testutil::TempDir& d) { return TiledBottomUpTiff(b, d); };
  const double n = 45.5 + 7 / 3600.0, w = 9.5 + 13 / 3600.0;  // off the grid lines
  const Map maps[] = {
      // 4:2:0 JPEG of odd size, partial edge cells skipped at F.
      {"jpeg at F", "F", 1013, 877, jpeg, {{"files/map.img", n, n - 0.09, w + 0.11, w}}},
      // Partial edge cells written at D, and a second overlay drawn into the
      // first one's tiles.
      {"jpeg twice at D", "D", 641, 533, jpeg,
       {{"files/map.img", n, n - 0.4, w + 0.5, w}, {"files/map.img", n - 0.1, n - 0.5, w + 0.6, w + 0.1}}},
      // Cells far taller than a tile: most rows are passed over.
      {"jpeg at B", "B", 300, 2900, jpeg, {{"files/map.img", 46.1, 44.9, 9.9, 9.4}}},
      // Transparent pixels; tiles as tall as the cell.
      {"png with alpha at G", "G", 420, 390, pngAlpha, {{"files/map.img", n, n - 0.03, w + 0.04, w}}},
      {"interlaced png at F", "F", 500, 480, pngInterlaced, {{"files/map.img", n, n - 0.07, w + 0.09, w}}},
      {"tiled bottom-up tiff at D", "D", 333, 444, tiff, {{"files/map.img", n, n - 0.5, w + 0.3, w}}},
  };
  for (const Map& m : maps) {
    SCOPED_TRACE(m.what);
    testutil::TempDir scratch;
    const std::string image = m.encode(Busy(m.width, m.height), scratch);
    ASSERT_FALSE(image.empty());
    auto run = [&](const std::string& dir) {
      testutil::ScopedCwd cwd(dir);
      EXPECT_TRUE(fixtures::MakeZip(dir + "/Area.kmz", {{"doc.kml", fixtures::Kml(m.overlays)}, {"files/map.img", image}}));
      return TilewrightMain({dir + "/Area.kmz", m.level, "stelmarpro"});
    };
    bandtest::ExpectSameTilesEveryWay(run, 1);
  }
}

TEST(CutterBands, MapTilesAreThoseOfTheWholeImage) {
  // A ".map" calibration needing no reprojection, its image a JPEG.
  testutil::TempDir scratch;
  const std::string jpeg = fixtures::JpegBytes(Busy(777, 655), scratch);
  auto run = [&](const std::string& dir) {
    testutil::ScopedCwd cwd(dir);
    testutil::WriteAll(dir + "/chart.jpg", jpeg);
    testutil::WriteAll(dir + "/Chart.map",
                       fixtures::MapFile("chart.jpg", "Latitude/Longitude", 45.52, 45.41, 9.68, 9.51, 777, 655));
    return TilewrightMain({dir + "/Chart.map", "F", "stelmarpro"});
  };
  bandtest::ExpectSameTilesEveryWay(run, 1);
}

}  // namespace
