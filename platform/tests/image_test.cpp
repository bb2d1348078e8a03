// Image loading, drawing and JPEG saving, on files written by the codec
// libraries themselves.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>

#include "platform/image.h"
#include "test_util.h"

using plat::Bitmap;
using plat::PixelRect;

namespace {

// A 40 x 30 picture: left half red, right half blue, bottom third green.
uint8_t Expected(int x, int y, int c) {
  // The bottom third (rows 20 to 29 of 30) is tested first, so it overrides the left/right split;
  // for example (35, 27) gives 20, 200, 20 rather than blue.
  if (y >= 20) return c == 1 ? 200 : 20;
  if (x < 20) return c == 0 ? 220 : 10;
  return c == 2 ? 210 : 30;
}

// Builds interleaved, row-major bytes where pixel (x, y) channel c sits at (y * w + x) * channels
// + c; a fourth channel, if asked for, is filled with alpha, and the size is computed in size_t so
// the product cannot overflow int.
std::vector<uint8_t> Pattern(int w, int h, int channels, uint8_t alpha = 255) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c)
        px[(static_cast<size_t>(y) * w + x) * channels + c] = c < 3 ? Expected(x, y, c) : alpha;
  return px;
}

// The ASSERTs here only end this helper, not the calling test; tolerance 0 demands exact bytes,
// which fits the lossless formats.
void ExpectPattern(const Bitmap& b, int tolerance) {
  ASSERT_EQ(b.width, 40);
  ASSERT_EQ(b.height, 30);
  // Sample away from the colour edges so JPEG ringing stays out.
  for (auto [x, y] : {std::pair{5, 5}, {35, 5}, {5, 27}, {35, 27}, {12, 12}})
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(b.rgb[(static_cast<size_t>(y) * 40 + x) * 3 + c], Expected(x, y, c), tolerance)
          << x << "," << y << " channel " << c;
}

void WritePng(const std::string& path, int channels, uint8_t alpha) {
  auto px = Pattern(40, 30, channels, alpha);
  png_image img;
  // The simplified libpng API expects every field not set below to be zero, so the struct is
  // cleared before version, size and format are filled in.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = 40;
  img.height = 30;
  img.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  // The row stride is 40 * channels bytes, so 120 for RGB and 160 for RGBA, matching the rows
  // Pattern packs.
  ASSERT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, px.data(), 40 * channels, nullptr));
}

// An uncompressed 24-bit BMP of the RGB pixels (rows top to bottom), its rows
// stored bottom-up (or top-down, with a negative height), each padded to a
// multiple of four bytes.
std::string BmpBytes(int w, int h, const std::vector<uint8_t>& rgb, bool topDown = false) {
  // Rounds the 3-byte-per-pixel row up to a multiple of four: width 3 gives 9 + 3 = 12, masked to
  // 12; width 40 gives 120 + 3 = 123, masked down to 120, so no padding.
  const uint32_t stride = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  const uint32_t dataSize = stride * h;
  std::string b;
  // BMP header fields are little-endian, so the low byte goes first.
  auto put16 = [&](uint32_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  b += "BM";
  // The 54 is the 14-byte file header plus the 40-byte info header written below, so the total
  // size is headers plus padded rows.
  put32(54 + dataSize);
  put32(0);
  put32(54);  // pixel data offset
  put32(40);  // info header size
  put32(w);
  // A top-down BMP stores its height negated; the cast keeps the two's-complement bits of -h.
  put32(static_cast<uint32_t>(topDown ? -h : h));
  put16(1);   // planes
  put16(24);  // bits per pixel
  put32(0);   // no compression
  put32(dataSize);
  // The horizontal and vertical resolution fields, followed by two zero palette counts.
  put32(2835);
  put32(2835);
  put32(0);
  put32(0);
  for (int row = 0; row < h; ++row) {
    // Bottom-up storage writes the picture's last row first, so row 0 of the file is y = h - 1.
    int y = topDown ? row : h - 1 - row;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      // Pixels are stored blue, green, red, the reverse of the rgb input.
      b.push_back(static_cast<char>(p[2]));
      b.push_back(static_cast<char>(p[1]));
      b.push_back(static_cast<char>(p[0]));
    }
    b.append(stride - static_cast<uint32_t>(w) * 3, '\0');
  }
  return b;
}

void WriteBmp(const std::string& path) { testutil::WriteAll(path, BmpBytes(40, 30, Pattern(40, 30, 3))); }

void WriteTiff(const std::string& path) {
  auto px = Pattern(40, 30, 3);
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 40);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 30);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Seven rows a strip splits the 30 rows into five strips, the last holding only 2, so the loader
  // must handle a partial final strip.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 7);
  // Each scanline is 40 * 3 = 120 bytes of the packed pattern; TIFFWriteScanline returns 1 on
  // success.
  for (int y = 0; y < 30; ++y) ASSERT_EQ(TIFFWriteScanline(t, px.data() + y * 120, y, 0), 1);
  TIFFClose(t);
}

void WriteGif(const std::string& path) {
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  ASSERT_NE(g, nullptr);
  // Entries 0, 1 and 2 equal Expected's red, blue and green exactly, so the GIF can be checked
  // with tolerance 0; entry 3 is never indexed.
  GifColorType colours[4] = {{220, 10, 10}, {30, 30, 210}, {20, 200, 20}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  std::vector<GifByteType> idx(40 * 30);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) idx[y * 40 + x] = y >= 20 ? 2 : (x < 20 ? 0 : 1);
  ASSERT_EQ(EGifPutScreenDesc(g, 40, 30, 2, 0, map), GIF_OK);
  ASSERT_EQ(EGifPutImageDesc(g, 0, 0, 40, 30, false, nullptr), GIF_OK);
  for (int y = 0; y < 30; ++y) ASSERT_EQ(EGifPutLine(g, idx.data() + y * 40, 40), GIF_OK);
  GifFreeMapObject(map);
  EGifCloseFile(g, &err);
}

TEST(Image, EveryFormatLoadsWithItsSize) {
  testutil::TempDir dir;
  WritePng(dir / "a.png", 3, 255);
  WriteBmp(dir / "a.bmp");
  WriteTiff(dir / "a.tif");
  WriteGif(dir / "a.gif");
  Bitmap jpegSource;
  // The JPEG is encoded from the decoded PNG at quality 95, so it carries the same pattern with
  // small lossy error.
  ASSERT_TRUE(plat::LoadImage(dir / "a.png", &jpegSource));
  ASSERT_TRUE(plat::SaveJpeg(jpegSource, dir / "a.jpg", 95));
  // The names carry no weight: a JPEG under a ".png" name still loads.
  std::filesystem::copy_file(dir / "a.jpg", dir / "jpeg-named.png");
  for (std::string name : {"a.png", "a.bmp", "a.tif", "a.gif", "a.jpg", "jpeg-named.png", "A.PNG"}) {
    SCOPED_TRACE(name);
    Bitmap b;
    ASSERT_TRUE(plat::LoadImage(dir / name, &b));
    // The substring "jp" picks out a.jpg and jpeg-named.png, which get tolerance 6; every other
    // name must match exactly.
    bool lossy = name.find("jp") != std::string::npos;
    ExpectPattern(b, lossy ? 6 : 0);
    // None of these sources has an alpha channel, so the loader must leave alpha empty rather than
    // fill it with 255.
    EXPECT_TRUE(b.alpha.empty());
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ImageSize(dir / name, &w, &h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
  }
}

// A program that reads one format opens it by that format's opener: the
// file's bytes, not its name, decide, and another format is refused.
TEST(Image, OneFormatOpenersTakeOnlyTheirFormat) {
  testutil::TempDir dir;
  WritePng(dir / "a.png", 3, 255);
  Bitmap source;
  ASSERT_TRUE(plat::LoadImage(dir / "a.png", &source));
  ASSERT_TRUE(plat::SaveJpeg(source, dir / "a.jpg", 95));
  std::filesystem::copy_file(dir / "a.png", dir / "png-named.JPG");
  WriteGif(dir / "a.gif");
  struct Case {
    const char* name;
    plat::ImageFormat format;
  } cases[] = {{"a.jpg", plat::ImageFormat::kJpeg},
               {"a.png", plat::ImageFormat::kPng},
               {"png-named.JPG", plat::ImageFormat::kPng},
               {"a.gif", plat::ImageFormat::kGif},
               {"missing.jpg", plat::ImageFormat::kUnknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // png-named.JPG checks that sniffing reads the bytes, and missing.jpg checks that an absent
    // file gives kUnknown; the GIF has neither opener, so both come back null for it.
    EXPECT_EQ(plat::SniffImage(dir / c.name), c.format);
    auto jpeg = plat::OpenJpegImage(dir / c.name);
    auto png = plat::OpenPngImage(dir / c.name);
    EXPECT_EQ(jpeg != nullptr, c.format == plat::ImageFormat::kJpeg);
    EXPECT_EQ(png != nullptr, c.format == plat::ImageFormat::kPng);
    for (auto* reader : {jpeg.get(), png.get()}) {
      if (!reader) continue;
      EXPECT_EQ(reader->width(), 40);
      EXPECT_EQ(reader->height(), 30);
    }
  }
}

TEST(Image, UndecodableAndMissingFilesAreRefused) {
  testutil::TempDir dir;
  // The bytes start like a JPEG but hold no picture, so a decoder has to fail past the signature
  // check.
  testutil::WriteAll(dir / "noise.jpg", std::string("\xFF\xD8\xFF\xE0 this is no picture", 23));
  testutil::WriteAll(dir / "text.png", "hello");
  testutil::WriteAll(dir / "empty.gif", "");
  std::string png(1000, '\0');
  {
    WritePng(dir / "whole.png", 3, 255);
    png = testutil::ReadAll(dir / "whole.png");
    // Half of a valid PNG keeps a correct signature and header but loses image data, so only
    // decoding can reject it.
    testutil::WriteAll(dir / "cut.png", png.substr(0, png.size() / 2));
  }
  for (std::string name : {"noise.jpg", "text.png", "empty.gif", "cut.png", "missing.bmp"}) {
    SCOPED_TRACE(name);
    Bitmap b;
    EXPECT_FALSE(plat::LoadImage(dir / name, &b));
    // A failed load must leave the Bitmap at width 0, not half-filled.
    EXPECT_EQ(b.width, 0);
  }
  int w = 0, h = 0;
  EXPECT_FALSE(plat::ImageSize(dir / "text.png", &w, &h));
  EXPECT_FALSE(plat::ImageSize(dir / "missing.bmp", &w, &h));
}

TEST(Image, BmpRowsArePaddedAndMayRunTopDown) {
  // 3 x 2 pixels: 9 bytes a row, stored padded to 12.
  const std::vector<uint8_t> rgb = {1, 2, 3,    40, 50, 60,  70, 80, 90,
                                    100, 110, 120, 130, 140, 150, 160, 170, 180};
  testutil::TempDir dir;
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    testutil::WriteAll(dir / "small.bmp", BmpBytes(3, 2, rgb, topDown));
    Bitmap b;
    ASSERT_TRUE(plat::LoadImage(dir / "small.bmp", &b));
    EXPECT_EQ(b.width, 3);
    EXPECT_EQ(b.height, 2);
    EXPECT_EQ(b.rgb, rgb);
    EXPECT_TRUE(b.alpha.empty());
    int w = 0, h = 0;
    ASSERT_TRUE(plat::ImageSize(dir / "small.bmp", &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
  }
}

TEST(Image, BrokenAndOversizedBmpsAreRefused) {
  testutil::TempDir dir;
  std::string whole = BmpBytes(40, 30, Pattern(40, 30, 3));
  testutil::WriteAll(dir / "header-only.bmp", whole.substr(0, 20));
  // A header claiming 65536 x 65536 pixels, more than an image may have.
  std::string huge = BmpBytes(1, 1, {1, 2, 3});
  // Offset 18 is the width and 22 the height (14-byte file header plus the 4-byte header-size
  // field); each little-endian 00 00 01 00 reads as 65536.
  huge.replace(18, 8, std::string("\0\0\1\0\0\0\1\0", 8));
  testutil::WriteAll(dir / "huge.bmp", huge);
  for (std::string name : {"header-only.bmp", "huge.bmp"}) {
    SCOPED_TRACE(name);
    Bitmap b;
    EXPECT_FALSE(plat::LoadImage(dir / name, &b));
    EXPECT_EQ(b.width, 0);
    EXPECT_TRUE(b.rgb.empty());
    int w = 0, h = 0;
    EXPECT_FALSE(plat::ImageSize(dir / name, &w, &h));
  }
}

TEST(Image, BmpCutInItsRowsIsRefused) {
  // The loader would give the missing rows black: a picture that is not
  // there is not loaded, though its header still gives its size.
  testutil::TempDir dir;
  std::string whole = BmpBytes(40, 30, Pattern(40, 30, 3));
  // whole is 54 + 120 * 30 = 3654 bytes; dropping just the last byte removes the red byte of the
  // top-right pixel, since the top row is stored last.
  for (size_t keep : {whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(keep);
    testutil::WriteAll(dir / "cut.bmp", whole.substr(0, keep));
    Bitmap b;
    EXPECT_FALSE(plat::LoadImage(dir / "cut.bmp", &b));
    EXPECT_EQ(plat::OpenImage(dir / "cut.bmp"), nullptr);
    int w = 0, h = 0;
    // The size comes from the header alone, so it still succeeds while the pixel load is refused.
    ASSERT_TRUE(plat::ImageSize(dir / "cut.bmp", &w, &h));
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 30);
  }
  testutil::WriteAll(dir / "whole.bmp", whole);
  Bitmap b;
  EXPECT_TRUE(plat::LoadImage(dir / "whole.bmp", &b));
}

TEST(Image, TransparentPixelsBlendOverTheTarget) {
  testutil::TempDir dir;
  WritePng(dir / "half.png", 4, 128);
  Bitmap src, target;
  ASSERT_TRUE(plat::LoadImage(dir / "half.png", &src));
  // A four-channel PNG yields one alpha byte per pixel, 1200 here.
  ASSERT_EQ(src.alpha.size(), 40u * 30u);
  ASSERT_TRUE(plat::NewBitmap(40, 30, 0, 0, 0, &target));
  plat::DrawImage(target, {0, 0, 40, 30}, src, {0, 0, 40, 30});
  // Red 220 at half opacity over black.
  EXPECT_NEAR(target.rgb[(5 * 40 + 5) * 3], 110, 2);
}

TEST(Image, DrawScalesAndKeepsTheMappingPastTheImageEdge) {
  Bitmap src, target;
  ASSERT_TRUE(plat::NewBitmap(10, 10, 0, 0, 0, &src));
  for (int y = 0; y < 10; ++y)
    for (int x = 5; x < 10; ++x) src.rgb[(y * 10 + x) * 3] = 255;  // right half red
  ASSERT_TRUE(plat::NewBitmap(40, 20, 9, 9, 9, &target));
  // Source 5..15 across (half of it outside the image) onto 40 pixels: the
  // image part fills the left 20 pixels, the rest keeps the background.
  plat::DrawImage(target, {0, 0, 40, 20}, src, {5, 0, 10, 10});
  auto px = [&](int x, int y) { return target.rgb[(y * 40 + x) * 3]; };
  // Target x 2 maps to source x 5 + 2 / 4 = 5.5, inside the red half; x 17 maps to 9.25, still
  // red; x 22 maps to 10.5, past the image, so the background 9 stays.
  EXPECT_EQ(px(2, 10), 255);
  EXPECT_EQ(px(17, 10), 255);
  EXPECT_EQ(px(22, 10), 9);
  EXPECT_EQ(px(39, 19), 9);
  // A destination reaching outside the target is cut, not wrapped.
  plat::DrawImage(target, {30, 15, 40, 40}, src, {0, 0, 10, 10});
  EXPECT_EQ(px(39, 19), 0);
  // Column 29 is left of the destination, so it keeps the background.
  EXPECT_EQ(px(29, 19), 9);
  // Empty rectangles draw nothing.
  Bitmap before = target;
  plat::DrawImage(target, {0, 0, 0, 10}, src, {0, 0, 10, 10});
  plat::DrawImage(target, {0, 0, 10, 10}, src, {0, 0, 10, 0});
  EXPECT_EQ(before.rgb, target.rgb);
}

TEST(Image, NewBitmapRefusesImpossibleSizes) {
  Bitmap b;
  EXPECT_FALSE(plat::NewBitmap(0, 10, 1, 2, 3, &b));
  EXPECT_FALSE(plat::NewBitmap(10, -1, 1, 2, 3, &b));
  // 2^20 by 2^20 is 2^40 pixels, which must be refused rather than allocated.
  EXPECT_FALSE(plat::NewBitmap(1 << 20, 1 << 20, 1, 2, 3, &b));
  ASSERT_TRUE(plat::NewBitmap(3, 2, 214, 219, 173, &b));
  EXPECT_EQ(b.rgb.size(), 18u);
  // Byte 15 is the red channel of pixel 5, the last of the 3 * 2 pixels, so the fill reaches the
  // end of the 18 bytes.
  EXPECT_EQ(b.rgb[15], 214);
}

TEST(Image, SaveJpegReportsAFailedWrite) {
  testutil::TempDir dir;
  Bitmap b;
  ASSERT_TRUE(plat::NewBitmap(16, 16, 100, 150, 200, &b));
  // The folder is never created, so opening the output fails and SaveJpeg must report it.
  EXPECT_FALSE(plat::SaveJpeg(b, dir / "no-such-folder/x.jpg", 75));
  ASSERT_TRUE(plat::SaveJpeg(b, dir / "x.jpg", 75));
  Bitmap back;
  ASSERT_TRUE(plat::LoadImage(dir / "x.jpg", &back));
  EXPECT_NEAR(back.rgb[0], 100, 3);
  EXPECT_NEAR(back.rgb[2], 200, 3);
  // Quality changes the encoding.
  ASSERT_TRUE(plat::SaveJpeg(b, dir / "low.jpg", 10));
  std::string hi = testutil::ReadAll(dir / "x.jpg"), lo = testutil::ReadAll(dir / "low.jpg");
  // Quality 10 and quality 75 of the same flat picture must produce different bytes, which shows
  // the quality argument reaches the encoder.
  EXPECT_NE(hi, lo);
}

}  // namespace
