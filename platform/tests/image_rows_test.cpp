// Reading images by rows, and refusing damaged ones: every format read in
// uneven bands gives the pixels the codec library's own whole-picture reader
// gives; files cut short, corrupted or declaring sizes their data cannot hold
// are refused, without the memory their headers ask for. Drawing and JPEG
// encoding in pieces give what they give in one piece.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <climits>
#include <functional>
#include <memory>

#include "platform/image.h"
#include "test_util.h"

using plat::Bitmap;

namespace {

// A picture whose every pixel differs from its neighbours in some channel.
Bitmap Busy(int w, int h) {
  Bitmap b;
  plat::NewBitmap(w, h, 0, 0, 0, &b);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Each channel varies differently: red is x * 5 + y wrapped to a byte (x = 60, y = 52 gives
      // 352, stored as 96), green follows a sine wave, and blue alternates 220 and 30 in 8 x 8
      // blocks. So a row or column that is shifted, dropped or swapped changes some pixel.
      uint8_t* p = &b.rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(x * 5 + y);
      p[1] = static_cast<uint8_t>(128 + 90 * std::sin(x / 5.0 + y / 7.0));
      p[2] = static_cast<uint8_t>((x / 8 + y / 8) % 2 ? 220 : 30);
    }
  return b;
}

// Encodes the RGB picture at quality 90 with the accurate DCT and the given chroma subsampling. A
// pitch of 0 lets TurboJPEG take rows as width * 3 bytes.
std::string JpegBytes(const Bitmap& b, bool progressive, int subsamp = TJSAMP_420) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int flags = TJFLAG_ACCURATEDCT | (progressive ? TJFLAG_PROGRESSIVE : 0);
  EXPECT_EQ(tjCompress2(tj, b.rgb.data(), b.width, 0, b.height, TJPF_RGB, &out, &size, subsamp, 90, flags), 0);
  // TurboJPEG allocates the output buffer, so the bytes are copied out before tjFree releases it.
  std::string bytes(reinterpret_cast<char*>(out), size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// TurboJPEG's own decoding of a whole JPEG.
Bitmap TurboDecode(const std::string& bytes) {
  tjhandle tj = tjInitDecompress();
  int w = 0, h = 0, sub = 0, cs = 0;
  // The size comes from the header first, so the bitmap can be allocated before the whole picture
  // is decoded into it.
  tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &w, &h, &sub, &cs);
  Bitmap b;
  plat::NewBitmap(w, h, 0, 0, 0, &b);
  EXPECT_EQ(tjDecompress2(tj, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), b.rgb.data(), w, 0,
                          h, TJPF_RGB, TJFLAG_ACCURATEDCT),
            0);
  tjDestroy(tj);
  return b;
}

// A default PngOptions gives 8-bit RGB without interlacing. The test cases fill the fields in
// order, as {colour type, depth, interlaced}.
struct PngOptions {
  int colourType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlaced = false;
};

// A PNG of the picture; alpha from the red channel, grey from green, the
// palette from the top bits.
std::string PngBytes(const Bitmap& b, const PngOptions& o, const testutil::TempDir& dir) {
  // Every call writes the same scratch.png in dir and returns its bytes, so each call overwrites
  // the one before.
  const std::string path = dir / "scratch.png";
  FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, b.width, b.height, o.bitDepth, o.colourType,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (o.colourType == PNG_COLOR_TYPE_PALETTE) {
    // Sixteen palette entries, with entry 3 fully transparent and the rest opaque. The tRNS chunk
    // is why the palette case counts as having alpha.
    png_color palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16), 77};
    png_set_PLTE(png, info, palette, 16);
    png_byte trans[16];
    for (int i = 0; i < 16; ++i) trans[i] = i == 3 ? 0 : 255;
    png_set_tRNS(png, info, trans, 16, nullptr);
  }
  png_write_info(png, info);
  // Grey and palette pictures carry one sample per pixel, so only v[0] is written for them.
  const int channels = o.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : o.colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  const int bytesPerSample = o.bitDepth == 16 ? 2 : 1;
  std::vector<uint8_t> px(static_cast<size_t>(b.width) * b.height * channels * bytesPerSample);
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      const uint8_t* p = &b.rgb[(static_cast<size_t>(y) * b.width + x) * 3];
      // The alpha sample is red with its low four bits set. Red 0x20 gives alpha 0x2F, so alpha is
      // never zero.
      uint8_t v[4] = {p[0], p[1], p[2], static_cast<uint8_t>(p[0] | 0x0F)};
      if (o.colourType == PNG_COLOR_TYPE_GRAY) v[0] = p[1];
      if (o.colourType == PNG_COLOR_TYPE_PALETTE) v[0] = p[0] >> 4;
      for (int c = 0; c < channels; ++c) {
        const size_t at = ((static_cast<size_t>(y) * b.width + x) * channels + c) * bytesPerSample;
        px[at] = v[c];
        // 16-bit samples are stored big-endian: the high byte is v and the low byte is v * 7,
        // wrapped to a byte. Scaled16 relies on exactly this pair.
        if (bytesPerSample == 2) px[at + 1] = static_cast<uint8_t>(v[c] * 7);
      }
    }
  std::vector<png_bytep> rows(b.height);
  // Each row pointer steps width * channels * bytesPerSample bytes into the packed buffer. For the
  // 16-bit RGB case that is 61 * 3 * 2 = 366 bytes.
  for (int y = 0; y < b.height; ++y) rows[y] = px.data() + static_cast<size_t>(y) * b.width * channels * bytesPerSample;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return testutil::ReadAll(path);
}

// The 16-bit samples PngBytes writes (v, v * 7), scaled to 8 bits as libpng
// scales them: without a gamma curve, the nearest of 256 levels.
Bitmap Scaled16(const Bitmap& b) {
  Bitmap e = b;
  for (uint8_t& v : e.rgb) {
    int tmp = v;
    // High byte tmp = v, low byte = v * 7 mod 256. With v = 35 the low byte is 245, so (245 - 35 +
    // 128) * 65535 >> 24 adds 1 and gives 36. That is the nearest level to 9205 * 255 / 65535 =
    // 35.8. For v = 10 (low byte 70) it adds 0.
    tmp += (((static_cast<uint8_t>(v * 7)) - tmp + 128) * 65535) >> 24;
    v = static_cast<uint8_t>(tmp);
  }
  return e;
}

// libpng's own whole-picture reading (RGB or RGBA, 8 bits).
Bitmap PngDecode(const std::string& bytes) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()));
  // Whatever the file's colour type, the simplified API is asked for 8-bit RGB, or RGBA when the
  // file has any alpha. Grey, palette and 16-bit pictures are converted by libpng itself.
  const bool alpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  img.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(img));
  EXPECT_TRUE(png_image_finish_read(&img, nullptr, px.data(), 0, nullptr));
  Bitmap b;
  plat::NewBitmap(img.width, img.height, 0, 0, 0, &b);
  if (alpha) b.alpha.resize(static_cast<size_t>(img.width) * img.height);
  // With alpha the loop runs once per pixel over the alpha plane. Without alpha it runs over the
  // RGB pixels, i * 3 < size.
  for (size_t i = 0; i < b.alpha.size() || (!alpha && i * 3 < b.rgb.size()); ++i) {
    for (int c = 0; c < 3; ++c) b.rgb[i * 3 + c] = px[i * (alpha ? 4 : 3) + c];
    if (alpha) b.alpha[i] = px[i * 4 + 3];
  }
  return b;
}

// The default is uncompressed RGB in strips of 7 rows, top row first, with no alpha.
struct TiffOptions {
  int compression = COMPRESSION_NONE;
  int rowsPerStrip = 7;  // 0: tiled, 16 x 16
  int orientation = ORIENTATION_TOPLEFT;
  bool alpha = false;
};

std::string TiffBytes(const Bitmap& b, const TiffOptions& o, const testutil::TempDir& dir) {
  const std::string path = dir / "scratch.tif";
  // As with PngBytes, all calls share one scratch.tif in dir.
  TIFF* t = TIFFOpen(path.c_str(), "w");
  const int spp = o.alpha ? 4 : 3;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, b.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, b.height);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, o.orientation);
  TIFFSetField(t, TIFFTAG_COMPRESSION, o.compression);
  if (o.compression == COMPRESSION_JPEG) {
    // JPEG in TIFF as orthophotos come: YCbCr, subsampled, fed as RGB.
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    // JPEGCOLORMODE_RGB makes libtiff take RGB scanlines and convert them to YCbCr itself, so the
    // writer below still feeds plain RGB.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else {
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  }
  if (o.alpha) {
    // The alpha sample is always 255 (see sample below), so associated alpha leaves the colours
    // unchanged.
    uint16_t extra = EXTRASAMPLE_ASSOCALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // Channels 0 to 2 come from the picture; a fourth channel, when there is one, is opaque.
  auto sample = [&](int x, int y, int c) -> uint8_t {
    const uint8_t* p = &b.rgb[(static_cast<size_t>(y) * b.width + x) * 3];
    return c < 3 ? p[c] : 255;
  };
  if (o.rowsPerStrip > 0) {
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, o.rowsPerStrip);
    std::vector<uint8_t> row(static_cast<size_t>(b.width) * spp);
    for (int y = 0; y < b.height; ++y) {
      for (int x = 0; x < b.width; ++x)
        for (int c = 0; c < spp; ++c) row[x * spp + c] = sample(x, y, c);
      // Rows are written in order, one scanline at a time. libtiff groups them into strips of
      // rowsPerStrip rows.
      TIFFWriteScanline(t, row.data(), y, 0);
    }
  } else {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    // Edge tiles of the 61 x 53 picture reach past it: 4 columns times 16 = 64. The part outside
    // the picture is zero-filled before each tile is drawn in.
    std::vector<uint8_t> tile(16 * 16 * spp);
    for (int ty = 0; ty < b.height; ty += 16)
      for (int tx = 0; tx < b.width; tx += 16) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = 0; y < 16 && ty + y < b.height; ++y)
          for (int x = 0; x < 16 && tx + x < b.width; ++x)
            for (int c = 0; c < spp; ++c) tile[(y * 16 + x) * spp + c] = sample(tx + x, ty + y, c);
        TIFFWriteTile(t, tile.data(), tx, ty, 0, 0);
      }
  }
  TIFFClose(t);
  return testutil::ReadAll(path);
}

// libtiff's own whole-picture reading, top row first.
Bitmap TiffDecode(const std::string& path) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(static_cast<size_t>(w) * h);
  // ORIENTATION_TOPLEFT makes bottom-up files come out top row first. stopOnError = 1 makes a
  // damaged file fail instead of being partly filled.
  EXPECT_TRUE(TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1));
  TIFFClose(t);
  Bitmap b;
  plat::NewBitmap(w, h, 0, 0, 0, &b);
  for (size_t i = 0; i < raster.size(); ++i) {
    // The raster is packed ABGR words. Only R, G and B are kept, so the reference never carries
    // alpha, even for the alpha TIFF.
    b.rgb[i * 3] = TIFFGetR(raster[i]);
    b.rgb[i * 3 + 1] = TIFFGetG(raster[i]);
    b.rgb[i * 3 + 2] = TIFFGetB(raster[i]);
  }
  return b;
}

std::string GifBytes(const Bitmap& b, bool interlaced, const testutil::TempDir& dir) {
  const std::string path = dir / "scratch.gif";
  int err = 0;
  GifFileType* g = EGifOpenFileName(path.c_str(), false, &err);
  GifColorType colours[256];
  // Colour i maps to (i, 255 - i, 90), and each pixel's index is its red value. So GifExpected can
  // predict every decoded pixel without a decoder.
  for (int i = 0; i < 256; ++i) colours[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i), 90};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  EGifPutScreenDesc(g, b.width, b.height, 8, 0, map);
  EGifPutImageDesc(g, 0, 0, b.width, b.height, interlaced, nullptr);
  std::vector<GifPixelType> line(b.width);
  std::vector<int> order;
  if (interlaced) {
    for (int p : {0, 4, 2, 1})
      for (int y = p; y < b.height; y += (p == 0 || p == 4) ? 8 : p == 2 ? 4 : 2) order.push_back(y);
  } else {
    for (int y = 0; y < b.height; ++y) order.push_back(y);
  }
  for (int y : order) {
    for (int x = 0; x < b.width; ++x) line[x] = b.rgb[(static_cast<size_t>(y) * b.width + x) * 3];
    EGifPutLine(g, line.data(), b.width);
  }
  GifFreeMapObject(map);
  EGifCloseFile(g, &err);
  return testutil::ReadAll(path);
}

// The picture a reader should give back from GifBytes: red kept, green 255 - red, blue 90. Nothing
// is lost to the palette because every red value has its own entry.
Bitmap GifExpected(const Bitmap& b) {
  Bitmap e = b;
  for (size_t i = 0; i * 3 < e.rgb.size(); ++i) {
    const uint8_t v = b.rgb[i * 3];
    e.rgb[i * 3] = v;
    e.rgb[i * 3 + 1] = static_cast<uint8_t>(255 - v);
    e.rgb[i * 3 + 2] = 90;
  }
  return e;
}

// Reads every row through OpenImage in bands of 1, 2, 3, ... rows.
bool ReadInBands(const std::string& path, Bitmap* out) {
  // OpenImage gives a row reader. Rows are requested in growing bands, so band edges fall at
  // different offsets into strips, tiles and MCU rows.
  auto r = plat::OpenImage(path);
  if (!r) return false;
  Bitmap all;
  all.width = r->width();
  all.height = r->height();
  all.rgb.resize(static_cast<size_t>(all.width) * all.height * 3);
  if (r->hasAlpha()) all.alpha.resize(static_cast<size_t>(all.width) * all.height);
  Bitmap band;
  band.width = all.width;
  // For 53 rows the bands start at 0, 1, 3, 6, 10, 15, 21, 28, 36 and 45. The last wanted 10 rows
  // and is cut to the 8 that remain.
  for (int row = 0, n = 1; row < all.height; row += n, ++n) {
    n = std::min(n, all.height - row);
    // One spare row is allocated in front of the band and left zero, so a reader that ignored "at"
    // and wrote from row 0 would misplace the band.
    band.rgb.assign(static_cast<size_t>(band.width) * (n + 1) * 3, 0);
    band.alpha.assign(r->hasAlpha() ? static_cast<size_t>(band.width) * (n + 1) : 0, 0);
    // Into the band at row 1, so "at" is honoured.
    if (!r->ReadRows(band, 1, n)) return false;
    // The copy starts one row (width * 3 bytes) into the band, matching the offset the rows were
    // read to.
    std::memcpy(all.rgb.data() + static_cast<size_t>(row) * all.width * 3, band.rgb.data() + all.width * 3,
                static_cast<size_t>(n) * all.width * 3);
    if (!all.alpha.empty())
      std::memcpy(all.alpha.data() + static_cast<size_t>(row) * all.width, band.alpha.data() + all.width,
                  static_cast<size_t>(n) * all.width);
  }
  // No row past the last.
  band.rgb.resize(static_cast<size_t>(band.width) * 3);
  // Every row has been handed out by now, so one more row must be refused rather than repeated or
  // made up.
  EXPECT_FALSE(r->ReadRows(band, 0, 1));
  *out = std::move(all);
  return true;
}

// Each case is checked two ways against the library's reading of the same file: read in bands
// through OpenImage, and read whole through LoadImage.
TEST(ImageRows, EveryFormatReadInBandsGivesTheLibraryPicture) {
  testutil::TempDir dir;
  const Bitmap busy = Busy(61, 53);  // not a multiple of 8 or 16 either way
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    std::function<Bitmap(const std::string& path)> expected;
    bool alpha;
  } cases[] = {
      {"baseline jpeg", [&] { return JpegBytes(busy, false); },
       [&](const std::string& p) { return TurboDecode(testutil::ReadAll(p)); }, false},
      {"progressive jpeg", [&] { return JpegBytes(busy, true); },
       [&](const std::string& p) { return TurboDecode(testutil::ReadAll(p)); }, false},
      {"4:4:4 jpeg", [&] { return JpegBytes(busy, false, TJSAMP_444); },
       [&](const std::string& p) { return TurboDecode(testutil::ReadAll(p)); }, false},
      {"grey jpeg", [&] { return JpegBytes(busy, false, TJSAMP_GRAY); },
       [&](const std::string& p) { return TurboDecode(testutil::ReadAll(p)); }, false},
      {"png rgb", [&] { return PngBytes(busy, {}, dir); }, [&](const std::string& p) { return PngDecode(testutil::ReadAll(p)); }, false},
      {"png rgba", [&] { return PngBytes(busy, {PNG_COLOR_TYPE_RGB_ALPHA}, dir); },
       [&](const std::string& p) { return PngDecode(testutil::ReadAll(p)); }, true},
      {"png interlaced", [&] { return PngBytes(busy, {PNG_COLOR_TYPE_RGB, 8, true}, dir); },
       [&](const std::string& p) { return PngDecode(testutil::ReadAll(p)); }, false},
      {"png 16-bit", [&] { return PngBytes(busy, {PNG_COLOR_TYPE_RGB, 16}, dir); },
       [&](const std::string&) { return Scaled16(busy); }, false},
      {"png grey", [&] { return PngBytes(busy, {PNG_COLOR_TYPE_GRAY}, dir); },
       [&](const std::string& p) { return PngDecode(testutil::ReadAll(p)); }, false},
      {"png palette with transparency", [&] { return PngBytes(busy, {PNG_COLOR_TYPE_PALETTE, 4}, dir); },
       [&](const std::string& p) { return PngDecode(testutil::ReadAll(p)); }, true},
      {"tiff strips", [&] { return TiffBytes(busy, {}, dir); }, [&](const std::string& p) { return TiffDecode(p); }, false},
      {"tiff one deflate strip", [&] { return TiffBytes(busy, {COMPRESSION_ADOBE_DEFLATE, 1000}, dir); },
       [&](const std::string& p) { return TiffDecode(p); }, false},
      {"tiff lzw tiles", [&] { return TiffBytes(busy, {COMPRESSION_LZW, 0}, dir); },
       [&](const std::string& p) { return TiffDecode(p); }, false},
      {"tiff bottom-up strips", [&] { return TiffBytes(busy, {COMPRESSION_NONE, 5, ORIENTATION_BOTLEFT}, dir); },
       [&](const std::string& p) { return TiffDecode(p); }, false},
      {"tiff bottom-up tiles", [&] { return TiffBytes(busy, {COMPRESSION_PACKBITS, 0, ORIENTATION_BOTLEFT}, dir); },
       [&](const std::string& p) { return TiffDecode(p); }, false},
      {"tiff jpeg ycbcr strips", [&] { return TiffBytes(busy, {COMPRESSION_JPEG, 16}, dir); },
       [&](const std::string& p) { return TiffDecode(p); }, false},
      {"tiff jpeg ycbcr tiles", [&] { return TiffBytes(busy, {COMPRESSION_JPEG, 0}, dir); },
       [&](const std::string& p) { return TiffDecode(p); }, false},
      {"tiff with alpha", [&] { return TiffBytes(busy, {COMPRESSION_NONE, 9, ORIENTATION_TOPLEFT, true}, dir); },
       [&](const std::string& p) { return TiffDecode(p); }, true},
      {"gif", [&] { return GifBytes(busy, false, dir); }, [&](const std::string&) { return GifExpected(busy); }, false},
      {"gif interlaced", [&] { return GifBytes(busy, true, dir); }, [&](const std::string&) { return GifExpected(busy); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "picture";
    testutil::WriteAll(path, c.bytes());
    // The reference is taken from the file on disk, before the reader under test opens it.
    const Bitmap want = c.expected(path);
    Bitmap banded, whole;
    ASSERT_TRUE(ReadInBands(path, &banded));
    ASSERT_TRUE(plat::LoadImage(path, &whole));
    ASSERT_EQ(banded.width, 61);
    ASSERT_EQ(banded.height, 53);
    EXPECT_TRUE(banded.rgb == want.rgb);
    EXPECT_TRUE(whole.rgb == want.rgb);
    // Alpha planes are compared only when the reference has one. TiffDecode never fills alpha, so
    // for "tiff with alpha" only the plane's presence is checked.
    EXPECT_EQ(!banded.alpha.empty(), c.alpha);
    if (c.alpha && !want.alpha.empty()) {
      EXPECT_TRUE(banded.alpha == want.alpha);
    }
  }
}

// The largest resident size of this process so far, in KiB.
long PeakKiB() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  // ru_maxrss is a high-water mark and never falls. A difference therefore measures only growth
  // past the highest point reached before.
  return u.ru_maxrss;
}

void Put32(std::string& s, size_t at, uint32_t v, bool bigEndian) {
  // Writes v over four bytes already in s, most significant byte first when bigEndian is set. s
  // must already reach at + 4.
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i));
}
void Put16Le(std::string& s, size_t at, uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}

// A little-endian TIFF of width x height RGB pixels in strips of
// rowsPerStrip rows, each strip `stripBytes` bytes of 0x80 (all of them in
// the file), the given compression and orientation.
std::string HandTiff(uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint32_t stripBytes, int compression,
                     uint32_t orientation = ORIENTATION_TOPLEFT) {
  // Number of strips, rounding up: height 20000 in 16-row strips gives 1250, and 32758 rows in
  // 32758-row strips gives 1.
  const uint32_t strips = (height + rowsPerStrip - 1) / rowsPerStrip;
  struct E {
    uint16_t tag, type;
    uint32_t count, value;
  };
  // Standard TIFF tags: width, length, bits per sample, compression, photometric (2 = RGB), strip
  // offsets, orientation, samples per pixel, rows per strip and strip byte counts. Type 3 is SHORT
  // and 4 is LONG. The two strip values are filled in below.
  std::vector<E> e = {{256, 4, 1, width},      {257, 4, 1, height}, {258, 3, 1, 8},
                      {259, 3, 1, static_cast<uint32_t>(compression)}, {262, 3, 1, 2},
                      {273, 4, strips, 0},     {274, 3, 1, orientation},
                      {277, 3, 1, 3},          {278, 4, 1, rowsPerStrip},
                      {279, 4, strips, 0}};
  // The layout is an 8-byte header, then the IFD at 8 (count, 12 bytes per entry, next-IFD word),
  // then two arrays, then the strip data. With 10 entries the arrays start at 8 + 2 + 120 + 4 =
  // 134.
  const uint32_t ifd = 8, arrays = ifd + 2 + static_cast<uint32_t>(e.size()) * 12 + 4;
  // A single strip's offset and count fit in the entry itself, so the arrays take no room. For
  // 1250 strips, offsets sit at 134, counts at 5134, and data at 10134.
  const uint32_t offsets = arrays, counts = arrays + (strips > 1 ? strips * 4 : 0);
  const uint32_t data = counts + (strips > 1 ? strips * 4 : 0);
  // Filling the whole file with 0x80 makes every strip byte 0x80 without a separate pass. The
  // header and IFD are then written over it.
  std::string t(data + strips * stripBytes, '\x80');
  t.replace(0, 4, std::string("II*\0", 4));
  Put32(t, 4, ifd, false);
  Put16Le(t, ifd, static_cast<uint32_t>(e.size()));
  for (size_t i = 0; i < e.size(); ++i) {
    size_t at = ifd + 2 + i * 12;
    uint32_t value = e[i].value;
    // More than one strip means the entry points at an array. A single strip stores its value
    // directly.
    if (e[i].tag == 273) value = strips > 1 ? offsets : data;
    if (e[i].tag == 279) value = strips > 1 ? counts : stripBytes;
    Put16Le(t, at, e[i].tag);
    Put16Le(t, at + 2, e[i].type);
    Put32(t, at + 4, e[i].count, false);
    // A SHORT value sits in the first two bytes of the 4-byte value field, and the rest is zeroed.
    if (e[i].type == 3) {
      Put16Le(t, at + 8, value);
      Put16Le(t, at + 10, 0);
    } else {
      Put32(t, at + 8, value, false);
    }
  }
  // A next-IFD offset of 0 marks this IFD as the only one.
  Put32(t, ifd + 2 + e.size() * 12, 0, false);
  if (strips > 1)
    for (uint32_t i = 0; i < strips; ++i) {
      Put32(t, offsets + i * 4, data + i * stripBytes, false);
      Put32(t, counts + i * 4, stripBytes, false);
    }
  return t;
}

// An uncompressed 24-bit BMP of the picture, bottom-up.
std::string Bmp24(const Bitmap& b) {
  // BMP rows are padded to a multiple of 4 bytes: 64 * 3 = 192 stays 192, while 61 * 3 = 183 would
  // become 184.
  const uint32_t stride = (b.width * 3 + 3) & ~3u, data = stride * b.height;
  std::string s = "BM";
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>(v >> (8 * i));
  };
  // A 14-byte file header and a 40-byte information header: pixel data at 54, a positive height
  // (bottom-up), 1 plane, 24 bits, no compression.
  le(54 + data, 4), le(0, 4), le(54, 4), le(40, 4), le(b.width, 4), le(b.height, 4), le(1, 2), le(24, 2);
  le(0, 4), le(data, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
  for (int r = 0; r < b.height; ++r) {
    const int y = b.height - 1 - r;
    for (int x = 0; x < b.width; ++x)
      for (int c = 2; c >= 0; --c) s += static_cast<char>(b.rgb[(static_cast<size_t>(y) * b.width + x) * 3 + c]);
    s.append(stride - b.width * 3, '\0');
  }
  return s;
}

// Each damaged file is refused by the row reader (at open or at some row), and by LoadImage,
// without memory growth larger than a small file could need.
TEST(ImageRows, DamagedFilesAndSizeBombsAreRefused) {
  testutil::TempDir dir;
  const Bitmap busy = Busy(64, 48);
  const std::string jpeg = JpegBytes(busy, false);
  const std::string progressive = JpegBytes(busy, true);
  const std::string png = PngBytes(busy, {}, dir);
  const std::string tiff = TiffBytes(busy, {COMPRESSION_NONE, 8}, dir);
  const std::string gif = GifBytes(busy, false, dir);
  const std::string bmp = Bmp24(busy);
  // BMP headers whose declared sizes the loader would allocate before
  // reading: a colour table of 2^32 entries, an information header of 3 GB.
  std::string bmpTable = bmp, bmpHeader = bmp;
  Put32(bmpTable, 46, 0xFFFFFFFF, false);
  Put32(bmpHeader, 14, 0xC0000000, false);

  // A JPEG's size sits in its frame header (SOF0, after the marker, length
  // and precision: height, then width, big-endian).
  auto resizedJpeg = [](std::string j, int w, int h) {
    size_t sof = j.find("\xFF\xC0");
    // A progressive file has an SOF2 frame header instead of SOF0.
    if (sof == std::string::npos) sof = j.find("\xFF\xC2");
    j[sof + 5] = static_cast<char>(h >> 8);
    j[sof + 6] = static_cast<char>(h);
    j[sof + 7] = static_cast<char>(w >> 8);
    j[sof + 8] = static_cast<char>(w);
    return j;
  };
  // A marker in the middle of the entropy-coded data: the data breaks off
  // there.
  auto corrupted = [](std::string j) {
    size_t sos = j.rfind("\xFF\xDA");
    // The middle of the bytes after the last SOS marker is overwritten with an end-of-image
    // marker.
    j.replace(sos + (j.size() - sos) / 2, 2, "\xFF\xD9");
    return j;
  };
  // A PNG whose header claims 30000 x 30000 pixels over its few bytes of data.
  std::string pngBomb = png;
  // IHDR's width and height are at bytes 16 and 20 (8-byte signature, 4-byte length, 4-byte type),
  // stored big-endian.
  Put32(pngBomb, 16, 30000, true);
  Put32(pngBomb, 20, 30000, true);
  // The IHDR checksum must stay right, or libpng refuses it for that.
  {
    // The CRC covers the chunk type and the 13 data bytes (17 bytes from offset 12) and is stored
    // just after them, at 29.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(pngBomb.data() + 12), 17);
    Put32(pngBomb, 29, static_cast<uint32_t>(crc), true);
  }
  // A GIF whose screen and picture are 40000 x 40000 pixels.
  std::string gifBomb = gif;
  // The logical screen width and height follow the 6-byte signature, little-endian.
  Put16Le(gifBomb, 6, 40000);
  Put16Le(gifBomb, 8, 40000);
  size_t desc = gifBomb.find(',', 13);
  Put16Le(gifBomb, desc + 5, 40000);
  Put16Le(gifBomb, desc + 7, 40000);

  struct Case {
    const char* what;
    std::string bytes;
    bool opens;  // the header alone does not give it away
  } cases[] = {
      {"jpeg cut in half", jpeg.substr(0, jpeg.size() / 2), true},
      {"jpeg without its last bytes", jpeg.substr(0, jpeg.size() - 40), true},
      {"jpeg with a marker inside its data", corrupted(jpeg), true},
      {"progressive jpeg cut short", progressive.substr(0, progressive.size() * 2 / 3), false},
      {"jpeg declaring 46000 x 46000", resizedJpeg(jpeg, 46000, 46000), false},
      {"png cut in half", png.substr(0, png.size() / 2), true},
      {"png declaring 30000 x 30000", pngBomb, false},
      {"tiff cut in half", tiff.substr(0, tiff.size() / 2), false},
      {"tiff of 9482 x 32758 in 10 bytes", HandTiff(9482, 32758, 32758, 10, COMPRESSION_NONE), false},
      {"deflate tiff of 20000 x 20000 in bytes that do not inflate", HandTiff(20000, 20000, 16, 8, COMPRESSION_ADOBE_DEFLATE), true},
      {"the same stored bottom-up", HandTiff(20000, 20000, 16, 8, COMPRESSION_ADOBE_DEFLATE, ORIENTATION_BOTLEFT), true},
      {"gif cut in half", gif.substr(0, gif.size() / 2), false},
      {"gif declaring 40000 x 40000", gifBomb, false},
      {"bmp cut in its rows", bmp.substr(0, bmp.size() - 100), false},
      {"bmp declaring a colour table of 2^32 entries", bmpTable, false},
      {"bmp declaring a 3 GB header", bmpHeader, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "damaged";
    testutil::WriteAll(path, c.bytes);
    const long before = PeakKiB();
    auto r = plat::OpenImage(path);
    // A file whose damage shows in its header must fail to open. One damaged only in its data may
    // open but must then fail on some row.
    EXPECT_EQ(r != nullptr, c.opens);
    if (r) {
      Bitmap rows;
      rows.width = r->width();
      rows.rgb.resize(static_cast<size_t>(r->width()) * 16 * 3);
      rows.alpha.resize(r->hasAlpha() ? static_cast<size_t>(r->width()) * 16 : 0);
      bool failed = false;
      // Rows are read in bands of 16 into row 0 of a 16-row buffer until a read fails. The case
      // passes only if one does.
      for (int row = 0; row < r->height() && !failed; row += 16) failed = !r->ReadRows(rows, 0, std::min(16, r->height() - row));
      EXPECT_TRUE(failed);
    }
    Bitmap b;
    EXPECT_FALSE(plat::LoadImage(path, &b));
    // A refused load must leave the bitmap empty, not partly filled.
    EXPECT_TRUE(b.rgb.empty());
    // Refusing costs no more than the data there is.
    EXPECT_LT(PeakKiB() - before, 64 * 1024);
  }
}

// A memory limit on the one-format openers: a progressive JPEG keeps its
// coefficients for the whole picture (here 2 bytes x 1.5 samples x 1.44 M
// pixels, about 4 MB) and an interlaced PNG is decoded whole (4.3 MB), so
// under a 2 MB limit both are refused, while the sequential forms of the same
// pictures, read a few rows at a time, are read whole. Without the limit
// every one is read.
TEST(ImageRows, DecoderMemoryStaysWithinTheLimitOrThePictureIsRefused) {
  testutil::TempDir dir;
  const Bitmap picture = Busy(1200, 1200);
  testutil::WriteAll(dir / "progressive.jpg", JpegBytes(picture, true));
  testutil::WriteAll(dir / "baseline.jpg", JpegBytes(picture, false));
  PngOptions interlaced;
  interlaced.interlaced = true;
  testutil::WriteAll(dir / "interlaced.png", PngBytes(picture, interlaced, dir));
  testutil::WriteAll(dir / "plain.png", PngBytes(picture, PngOptions{}, dir));
  // 2 << 20 is 2 MiB. The interlaced PNG's 4.3 MB and the progressive JPEG's roughly 4 MB both
  // exceed it.
  const uint64_t limit = 2 << 20;
  struct Case {
    const char* name;
    bool fitsTheLimit;
  } cases[] = {{"progressive.jpg", false}, {"baseline.jpg", true}, {"interlaced.png", false}, {"plain.png", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool jpeg = std::string(c.name).find(".jpg") != std::string::npos;
    // A limit of 0 is the unlimited run, in which all four files must be read.
    for (uint64_t memoryLimit : {uint64_t{0}, limit}) {
      auto reader = jpeg ? plat::OpenJpegImage(dir / c.name, memoryLimit) : plat::OpenPngImage(dir / c.name, memoryLimit);
      // "Read" means the file opened and every row came back. A refusal at open or at any row
      // counts as not read.
      const bool expectRead = memoryLimit == 0 || c.fitsTheLimit;
      bool read = reader != nullptr;
      if (reader) {
        Bitmap rows;
        rows.width = reader->width();
        rows.rgb.resize(static_cast<size_t>(reader->width()) * 3 * 16);
        for (int y = 0; read && y < reader->height(); y += 16)
          read = reader->ReadRows(rows, 0, std::min(16, reader->height() - y));
      }
      EXPECT_EQ(read, expectRead) << "limit " << memoryLimit;
    }
  }
}

TEST(ImageRows, DrawingInPiecesOfRowsDrawsWhatOneDrawDoes) {
  const Bitmap image = Busy(97, 83);
  Bitmap withAlpha = image;
  withAlpha.alpha.resize(97 * 83);
  // Alpha is i * 13 wrapped to a byte, so neighbouring pixels differ in alpha too, and blends over
  // the background are exercised.
  for (size_t i = 0; i < withAlpha.alpha.size(); ++i) withAlpha.alpha[i] = static_cast<uint8_t>(i * 13);
  struct Case {
    plat::PixelRect dst, src;
  } cases[] = {
      {{0, 0, 50, 40}, {0, 0, 97, 83}},     // shrink
      {{-3, 5, 140, 170}, {10, 7, 60, 50}}, // enlarge, reaching out of the target
      {{4, -6, 30, 60}, {80, 70, 40, 40}},  // source reaching out of the image
  };
  // Every case is drawn once from the opaque picture and once from the copy with alpha.
  for (const Bitmap* src : std::vector<const Bitmap*>{&image, &withAlpha})
    for (const Case& c : cases) {
      Bitmap whole, pieces;
      plat::NewBitmap(64, 48, 9, 8, 7, &whole);
      // Both targets start as the same filled 64 x 48 bitmap, so pixels outside the drawn
      // rectangle must match as well.
      pieces = whole;
      plat::DrawImage(whole, c.dst, *src, c.src);
      // ScaledDraw fixes the mapping from target to image once. The strips below then ask it which
      // image rows each target row needs.
      plat::ScaledDraw draw(c.dst, 64, 48, c.src, src->width, src->height);
      // Target rows in strips of 5, each from only the image rows it needs.
      for (int top = 0; top < 48; top += 5) {
        Bitmap strip;
        plat::NewBitmap(64, 5, 0, 0, 0, &strip);
        // The strip starts as a copy of the target's rows, so blending draws onto the same
        // background as the whole draw. The last strip (top 45) covers only 3 rows.
        std::memcpy(strip.rgb.data(), pieces.rgb.data() + top * 64 * 3, std::min(5, 48 - top) * 64 * 3);
        int first = INT_MAX, last = -1;
        for (int y = top; y < std::min(top + 5, 48); ++y) {
          int a, b;
          if (draw.SourceRows(y, &a, &b)) {
            // Each target row may need at most two neighbouring image rows, the pair a bilinear
            // blend reads.
            EXPECT_LE(b - a, 1);
            first = std::min(first, a);
            last = std::max(last, b);
          }
        }
        if (last >= 0) {
          Bitmap rows;
          rows.width = src->width;
          rows.height = last - first + 1;
          // Only image rows first to last are handed over, and first is passed along, so the
          // drawer has to index rows relative to it.
          rows.rgb.assign(src->rgb.begin() + first * src->width * 3, src->rgb.begin() + (last + 1) * src->width * 3);
          if (!src->alpha.empty())
            rows.alpha.assign(src->alpha.begin() + first * src->width, src->alpha.begin() + (last + 1) * src->width);
          draw.DrawRows(strip, top, top, top + 5, rows, first);
        }
        std::memcpy(pieces.rgb.data() + top * 64 * 3, strip.rgb.data(), std::min(5, 48 - top) * 64 * 3);
      }
      // Drawing strip by strip must give the same bytes as one DrawImage call, not merely close
      // ones.
      EXPECT_TRUE(pieces.rgb == whole.rgb);
    }
}

TEST(ImageRows, DrawingIsTheBilinearBlendToTheBit) {
  // Every drawn pixel of an opaque picture is the blend of the four image
  // pixels around the point its centre maps to, weights in 256ths, as
  // written out here; shrinking, enlarging, sources reaching the right edge
  // (where the fast blend of side-by-side pixels gives way), and rows that
  // need no blend down.
  const Bitmap image = Busy(97, 83);
  struct Case {
    plat::PixelRect dst, src;
  } cases[] = {{{0, 0, 64, 48}, {0, 0, 97, 83}}, {{0, 0, 64, 48}, {60, 50, 37, 33}}, {{-5, 3, 70, 40}, {3, 9, 30, 61}},
               {{2, 2, 61, 47}, {96, 0, 1, 83}},
               // A third of the rows: each target row falls on one image row
               // of its own, scaled across straight into place.
               {{0, 0, 64, 16}, {0, 0, 97, 48}}};
  for (const Case& c : cases) {
    Bitmap target;
    // The background (1, 2, 3) is what every pixel outside the drawn area must keep.
    plat::NewBitmap(64, 48, 1, 2, 3, &target);
    const Bitmap before = target;
    plat::DrawImage(target, c.dst, image, c.src);
    auto tap = [](int i, int dstStart, int dstLen, int srcStart, int srcLen, int limit, int* a, int* b, int* w) {
      // pos is the image coordinate of the target pixel's centre. Example, shrinking 97 to 64: x =
      // 0 gives 0.5 * 97 / 64 = 0.758, p = 0.258, a = 0, b = 1, w = round(66.0) = 66.
      const double pos = srcStart + (i - dstStart + 0.5) * (static_cast<double>(srcLen) / dstLen);
      // Clamping to the last pixel makes b equal a at the right or bottom edge, so no pixel past
      // the image is read.
      const double p = std::clamp(pos - 0.5, 0.0, static_cast<double>(limit - 1));
      *a = static_cast<int>(p);
      *b = std::min(*a + 1, limit - 1);
      *w = static_cast<int>((p - *a) * 256 + 0.5);
      // The pixel is drawn only when its centre maps inside the image. A pixel whose centre falls
      // outside keeps the background.
      return pos >= 0 && pos < limit;
    };
    int mismatches = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        int xa = 0, xb = 0, wx = 0, ya = 0, yb = 0, wy = 0;
        const bool inX = x >= c.dst.x && x < c.dst.x + c.dst.width &&
                         tap(x, c.dst.x, c.dst.width, c.src.x, c.src.width, 97, &xa, &xb, &wx);
        const bool inY = y >= c.dst.y && y < c.dst.y + c.dst.height &&
                         tap(y, c.dst.y, c.dst.height, c.src.y, c.src.height, 83, &ya, &yb, &wy);
        for (int ch = 0; ch < 3; ++ch) {
          const size_t at = (static_cast<size_t>(y) * 64 + x) * 3 + ch;
          int want = before.rgb[at];
          if (inX && inY) {
            auto px = [&](int px, int py) { return image.rgb[(static_cast<size_t>(py) * 97 + px) * 3 + ch]; };
            const int top = px(xa, ya) * (256 - wx) + px(xb, ya) * wx;
            const int bottom = px(xa, yb) * (256 - wx) + px(xb, yb) * wx;
            // A two-stage blend in 256ths, with the total scaled by 65536 and rounded by adding
            // half of it before the shift. In the one-third case pos is 1.5, 4.5, ..., so p is
            // whole and wy is 0.
            want = (top * (256 - wy) + bottom * wy + 32768) >> 16;
          }
          mismatches += target.rgb[at] != want;
        }
      }
    EXPECT_EQ(mismatches, 0) << c.src.x << "," << c.src.y << " " << c.src.width << "x" << c.src.height;
  }
}

TEST(ImageRows, JpegWrittenInPiecesIsTheSameFile) {
  const Bitmap b = Busy(75, 41);
  std::string whole, pieces;
  // The one-call encoder and the piecewise writer, at the same quality, must produce
  // byte-identical files.
  ASSERT_TRUE(plat::EncodeJpeg(b, 75, &whole));
  plat::JpegWriter w;
  ASSERT_TRUE(w.Start(75, 41, 75));
  // 41 rows in pieces of 6: six full pieces, then 5 rows.
  for (int row = 0; row < 41; row += 6) ASSERT_TRUE(w.WriteRows(b, row, std::min(6, 41 - row)));
  ASSERT_TRUE(w.Finish(&pieces));
  EXPECT_EQ(pieces, whole);
  // TurboJPEG reads back the picture.
  const Bitmap back = TurboDecode(pieces);
  EXPECT_EQ(back.width, 75);
  EXPECT_EQ(back.height, 41);
  // A picture ended before its last row is refused.
  plat::JpegWriter early;
  ASSERT_TRUE(early.Start(75, 41, 75));
  // 40 of the 41 rows are written, so Finish must refuse, and two more rows would run past the
  // picture's height.
  ASSERT_TRUE(early.WriteRows(b, 0, 40));
  EXPECT_FALSE(early.Finish(&pieces));
  EXPECT_FALSE(early.WriteRows(b, 0, 2));  // more rows than the picture has
  // A large picture given up half way: what was encoded goes with the writer
  // (the sanitizer build sees a double free or a leak otherwise).
  const Bitmap big = Busy(640, 480);
  auto halfWay = std::make_unique<plat::JpegWriter>();
  ASSERT_TRUE(halfWay->Start(640, 480, 95));
  ASSERT_TRUE(halfWay->WriteRows(big, 0, 400));
  // The writer is destroyed mid-picture. Its destructor alone must release what the encoder holds.
  halfWay.reset();
}

}  // namespace
