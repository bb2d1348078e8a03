#include "image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "files.h"
#include "paths.h"

namespace plat {

namespace {

// Larger images than this many pixels are refused rather than allocated
// (three bytes each, so about 6 GB at the limit).
constexpr uint64_t kMaxPixels = uint64_t{1} << 31;

enum class Format { kUnknown, kJpeg, kPng, kGif, kBmp, kTiff };

Format Sniff(const std::string& bytes) {
  auto starts = [&](const char* magic, size_t n) {
    return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
  };
  if (starts("\xFF\xD8\xFF", 3)) return Format::kJpeg;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return Format::kPng;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::kGif;
  if (starts("BM", 2)) return Format::kBmp;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
    return Format::kTiff;
  return Format::kUnknown;
}

bool SizeOk(int64_t w, int64_t h) {
  return w > 0 && h > 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kMaxPixels;
}

bool Allocate(Bitmap* out, int w, int h, bool withAlpha) {
  if (!SizeOk(w, h)) return false;
  out->width = w;
  out->height = h;
  size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
  out->rgb.assign(n * 3, 0);
  if (withAlpha) out->alpha.assign(n, 255);
  else out->alpha.clear();
  return true;
}

// Splits interleaved RGBA into the bitmap's RGB and alpha planes; the alpha
// plane is dropped again when every pixel is opaque.
void FromRgba(const uint8_t* rgba, Bitmap* out) {
  size_t n = static_cast<size_t>(out->width) * static_cast<size_t>(out->height);
  bool opaque = true;
  out->alpha.resize(n);
  for (size_t i = 0; i < n; ++i) {
    out->rgb[i * 3] = rgba[i * 4];
    out->rgb[i * 3 + 1] = rgba[i * 4 + 1];
    out->rgb[i * 3 + 2] = rgba[i * 4 + 2];
    out->alpha[i] = rgba[i * 4 + 3];
    opaque = opaque && rgba[i * 4 + 3] == 255;
  }
  if (opaque) std::vector<uint8_t>().swap(out->alpha);
}

// ---- JPEG (TurboJPEG) ----

bool JpegSize(const std::string& bytes, int* w, int* h) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int sub = 0, cs = 0;
  bool ok = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                                bytes.size(), w, h, &sub, &cs) == 0;
  tjDestroy(tj);
  return ok;
}

bool LoadJpeg(const std::string& bytes, Bitmap* out) {
  tjhandle tj = tjInitDecompress();
  if (!tj) return false;
  int w = 0, h = 0, sub = 0, cs = 0;
  bool ok = tjDecompressHeader3(tj, reinterpret_cast<const unsigned char*>(bytes.data()),
                                bytes.size(), &w, &h, &sub, &cs) == 0;
  // Four-colour (CMYK) JPEGs have no RGB rendering here.
  ok = ok && cs != TJCS_CMYK && cs != TJCS_YCCK && Allocate(out, w, h, false);
  if (ok) {
    ok = tjDecompress2(tj, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                       out->rgb.data(), w, 0, h, TJPF_RGB, TJFLAG_ACCURATEDCT) == 0;
    // A warning (a truncated stream filled with grey) still gives a picture;
    // only a hard error refuses it.
    if (!ok && tjGetErrorCode(tj) == TJERR_WARNING) ok = true;
  }
  tjDestroy(tj);
  return ok;
}

// ---- PNG (libpng simplified interface) ----

bool PngSize(const std::string& bytes, int* w, int* h) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
  *w = static_cast<int>(img.width);
  *h = static_cast<int>(img.height);
  png_image_free(&img);
  return true;
}

bool LoadPng(const std::string& bytes, Bitmap* out) {
  png_image img;
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
  bool withAlpha = (img.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if (!SizeOk(img.width, img.height)) {
    png_image_free(&img);
    return false;
  }
  int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  if (!withAlpha) {
    img.format = PNG_FORMAT_RGB;
    if (!Allocate(out, w, h, false)) {
      png_image_free(&img);
      return false;
    }
    return png_image_finish_read(&img, nullptr, out->rgb.data(), 0, nullptr) != 0;
  }
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  if (!png_image_finish_read(&img, nullptr, rgba.data(), 0, nullptr)) return false;
  if (!Allocate(out, w, h, true)) return false;
  FromRgba(rgba.data(), out);
  return true;
}

// ---- GIF (giflib), the first picture of the file ----

struct GifSource {
  const std::string* bytes;
  size_t pos;
};

int GifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  size_t n = std::min<size_t>(static_cast<size_t>(len), s->bytes->size() - s->pos);
  std::memcpy(buf, s->bytes->data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

bool GifSize(const std::string& bytes, int* w, int* h) {
  GifSource src{&bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &err);
  if (!gif) return false;
  *w = gif->SWidth;
  *h = gif->SHeight;
  DGifCloseFile(gif, &err);
  return *w > 0 && *h > 0;
}

bool LoadGif(const std::string& bytes, Bitmap* out) {
  GifSource src{&bytes, 0};
  int err = 0;
  GifFileType* gif = DGifOpen(&src, GifRead, &err);
  if (!gif) return false;
  bool ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && SizeOk(gif->SWidth, gif->SHeight);
  if (ok) {
    const SavedImage& frame = gif->SavedImages[0];
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb;
    int transparent = NO_TRANSPARENT_COLOR;
    if (DGifSavedExtensionToGCB(gif, 0, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
    ok = map != nullptr && Allocate(out, gif->SWidth, gif->SHeight, true);
    if (ok) {
      // Outside the first picture the canvas is transparent.
      std::fill(out->alpha.begin(), out->alpha.end(), 0);
      const GifImageDesc& d = frame.ImageDesc;
      for (int y = 0; y < d.Height; ++y) {
        int ty = d.Top + y;
        if (ty < 0 || ty >= out->height) continue;
        for (int x = 0; x < d.Width; ++x) {
          int tx = d.Left + x;
          if (tx < 0 || tx >= out->width) continue;
          int index = frame.RasterBits[static_cast<size_t>(y) * d.Width + x];
          if (index == transparent || index >= map->ColorCount) continue;
          size_t p = static_cast<size_t>(ty) * out->width + tx;
          out->rgb[p * 3] = map->Colors[index].Red;
          out->rgb[p * 3 + 1] = map->Colors[index].Green;
          out->rgb[p * 3 + 2] = map->Colors[index].Blue;
          out->alpha[p] = 255;
        }
      }
      if (std::all_of(out->alpha.begin(), out->alpha.end(), [](uint8_t a) { return a == 255; }))
        std::vector<uint8_t>().swap(out->alpha);
    }
  }
  DGifCloseFile(gif, &err);
  return ok;
}

// ---- BMP (gdk-pixbuf's BMP loader, fed from memory) ----

struct BmpProbe {
  bool sizeOnly = false;
  int width = 0;
  int height = 0;
};

// Called by the loader once the header is read, before it allocates the
// picture. A zero size makes it stop there: when only the size is wanted,
// and when the picture is too large to hold.
void BmpSizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* probe = static_cast<BmpProbe*>(data);
  probe->width = width;
  probe->height = height;
  if (probe->sizeOnly || !SizeOk(width, height)) gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Called once the loader has allocated the picture, before any row is
// decoded. Its memory comes uninitialised and the loader leaves the rows of a
// file cut short unwritten, so they are made opaque black first.
void BmpAreaPrepared(GdkPixbufLoader* loader, gpointer) {
  if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gdk_pixbuf_fill(pixbuf, 0x000000FF);
}

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

// Runs the BMP loader (and only it, whatever the bytes look like) over the
// file's bytes. Returns the decoded picture, or null when the bytes are not a
// readable BMP or the run stopped at the size. A file cut short in its pixel
// rows still gives a picture, the missing rows black.
std::unique_ptr<GdkPixbuf, GObjectUnref> RunBmpLoader(const std::string& bytes, BmpProbe* probe) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new_with_type("bmp", &error));
  g_clear_error(&error);
  if (!loader) return nullptr;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(BmpSizePrepared), probe);
  g_signal_connect(loader.get(), "area-prepared", G_CALLBACK(BmpAreaPrepared), nullptr);
  // For the size alone the bytes go in small pieces, so that reading stops
  // soon after the header.
  const size_t piece = probe->sizeOnly ? 4096 : std::max<size_t>(bytes.size(), 1);
  bool ok = true;
  for (size_t pos = 0; ok && pos < bytes.size() && !(probe->sizeOnly && probe->width > 0); pos += piece) {
    size_t n = std::min(piece, bytes.size() - pos);
    ok = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()) + pos, n,
                                 &error) != FALSE;
    g_clear_error(&error);
  }
  ok = gdk_pixbuf_loader_close(loader.get(), &error) != FALSE && ok;
  g_clear_error(&error);
  GdkPixbuf* pixbuf = ok && !probe->sizeOnly ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (pixbuf) g_object_ref(pixbuf);
  return std::unique_ptr<GdkPixbuf, GObjectUnref>(pixbuf);
}

bool BmpSize(const std::string& bytes, int* w, int* h) {
  BmpProbe probe;
  probe.sizeOnly = true;
  RunBmpLoader(bytes, &probe);
  *w = probe.width;
  *h = probe.height;
  return probe.width > 0 && probe.height > 0;
}

bool LoadBmp(const std::string& bytes, Bitmap* out) {
  BmpProbe probe;
  auto pixbuf = RunBmpLoader(bytes, &probe);
  if (!pixbuf) return false;
  GdkPixbuf* pb = pixbuf.get();
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int channels = gdk_pixbuf_get_n_channels(pb);
  const bool withAlpha = gdk_pixbuf_get_has_alpha(pb) != FALSE;
  if (gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8 ||
      channels != (withAlpha ? 4 : 3) || !Allocate(out, w, h, withAlpha))
    return false;
  const guint8* pixels = gdk_pixbuf_read_pixels(pb);
  const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pb));
  const size_t rowBytes = static_cast<size_t>(w) * channels;
  if (!withAlpha) {
    for (int y = 0; y < h; ++y) std::memcpy(out->rgb.data() + y * rowBytes, pixels + y * stride, rowBytes);
    return true;
  }
  std::vector<uint8_t> rgba(rowBytes * h);
  for (int y = 0; y < h; ++y) std::memcpy(rgba.data() + y * rowBytes, pixels + y * stride, rowBytes);
  FromRgba(rgba.data(), out);
  return true;
}

// ---- TIFF (libtiff RGBA interface, read in bands of rows) ----

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

void TiffQuiet(const char*, const char*, va_list) {}

std::unique_ptr<TIFF, TiffCloser> OpenTiff(const std::string& path) {
  TIFFSetWarningHandler(TiffQuiet);
  TIFFSetErrorHandler(TiffQuiet);
  return std::unique_ptr<TIFF, TiffCloser>(TIFFOpen(Resolve(path).c_str(), "r"));
}

bool TiffSize(const std::string& path, int* w, int* h) {
  auto tif = OpenTiff(path);
  if (!tif) return false;
  uint32_t tw = 0, th = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &tw) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &th))
    return false;
  if (!SizeOk(tw, th)) return false;
  *w = static_cast<int>(tw);
  *h = static_cast<int>(th);
  return true;
}

bool LoadTiff(const std::string& path, Bitmap* out) {
  auto tif = OpenTiff(path);
  if (!tif) return false;
  char emsg[1024];
  if (!TIFFRGBAImageOK(tif.get(), emsg)) return false;
  TIFFRGBAImage img;
  if (!TIFFRGBAImageBegin(&img, tif.get(), 0, emsg)) return false;
  img.req_orientation = ORIENTATION_TOPLEFT;
  bool ok = Allocate(out, static_cast<int>(img.width), static_cast<int>(img.height), true);
  const uint32_t band = 256;
  std::vector<uint32_t> raster;
  if (ok) raster.resize(static_cast<size_t>(img.width) * band);
  bool opaque = true;
  for (uint32_t row = 0; ok && row < img.height; row += band) {
    uint32_t rows = std::min(band, img.height - row);
    img.row_offset = static_cast<int>(row);
    img.col_offset = 0;
    ok = TIFFRGBAImageGet(&img, raster.data(), img.width, rows) != 0;
    for (size_t i = 0; ok && i < static_cast<size_t>(img.width) * rows; ++i) {
      size_t p = static_cast<size_t>(row) * img.width + i;
      uint32_t v = raster[i];
      out->rgb[p * 3] = static_cast<uint8_t>(TIFFGetR(v));
      out->rgb[p * 3 + 1] = static_cast<uint8_t>(TIFFGetG(v));
      out->rgb[p * 3 + 2] = static_cast<uint8_t>(TIFFGetB(v));
      out->alpha[p] = static_cast<uint8_t>(TIFFGetA(v));
      opaque = opaque && out->alpha[p] == 255;
    }
  }
  TIFFRGBAImageEnd(&img);
  if (ok && opaque) std::vector<uint8_t>().swap(out->alpha);
  return ok;
}

}  // namespace

bool LoadImage(const std::string& path, Bitmap* out) {
  std::string head;
  {
    FILE* f = Fopen(path, "rb");
    if (!f) return false;
    char buf[8];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    head.assign(buf, n);
  }
  Format format = Sniff(head);
  *out = Bitmap();
  bool ok = false;
  if (format == Format::kTiff) {
    ok = LoadTiff(path, out);
  } else if (format != Format::kUnknown) {
    std::string bytes;
    if (!ReadFileBytes(path, &bytes)) return false;
    switch (format) {
      case Format::kJpeg: ok = LoadJpeg(bytes, out); break;
      case Format::kPng: ok = LoadPng(bytes, out); break;
      case Format::kGif: ok = LoadGif(bytes, out); break;
      case Format::kBmp: ok = LoadBmp(bytes, out); break;
      default: break;
    }
  }
  if (!ok) *out = Bitmap();
  return ok;
}

bool ImageSize(const std::string& path, int* width, int* height) {
  std::string bytes;
  {
    FILE* f = Fopen(path, "rb");
    if (!f) return false;
    char buf[8];
    size_t n = fread(buf, 1, sizeof buf, f);
    fclose(f);
    bytes.assign(buf, n);
  }
  Format format = Sniff(bytes);
  if (format == Format::kTiff) return TiffSize(path, width, height);
  if (format == Format::kUnknown || !ReadFileBytes(path, &bytes)) return false;
  int w = 0, h = 0;
  bool ok = false;
  switch (format) {
    case Format::kJpeg: ok = JpegSize(bytes, &w, &h); break;
    case Format::kPng: ok = PngSize(bytes, &w, &h); break;
    case Format::kGif: ok = GifSize(bytes, &w, &h); break;
    case Format::kBmp: ok = BmpSize(bytes, &w, &h); break;
    default: break;
  }
  if (!ok || !SizeOk(w, h)) return false;
  *width = w;
  *height = h;
  return true;
}

bool NewBitmap(int width, int height, uint8_t r, uint8_t g, uint8_t b, Bitmap* out) {
  if (!Allocate(out, width, height, false)) return false;
  uint8_t* p = out->rgb.data();
  size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    p[i * 3] = r;
    p[i * 3 + 1] = g;
    p[i * 3 + 2] = b;
  }
  return true;
}

void DrawImage(Bitmap& target, const PixelRect& dst, const Bitmap& image, const PixelRect& src) {
  if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0) return;
  if (image.width <= 0 || image.height <= 0) return;
  const double sx = static_cast<double>(src.width) / dst.width;
  const double sy = static_cast<double>(src.height) / dst.height;
  const int x0 = std::max(dst.x, 0), x1 = std::min<int64_t>(int64_t{dst.x} + dst.width, target.width);
  const int y0 = std::max(dst.y, 0), y1 = std::min<int64_t>(int64_t{dst.y} + dst.height, target.height);
  if (x0 >= x1 || y0 >= y1) return;

  // Per target column: the two source columns and the weight of the second
  // (8-bit fixed point); columns whose point lies outside the image draw
  // nothing.
  struct Tap {
    int a, b, w;
    bool inside;
  };
  auto taps = [](int from, int to, int dstStart, int srcStart, double scale, int limit) {
    std::vector<Tap> t(static_cast<size_t>(to - from));
    for (int i = from; i < to; ++i) {
      double pos = srcStart + (i - dstStart + 0.5) * scale;  // point in source pixels
      Tap& k = t[static_cast<size_t>(i - from)];
      k.inside = pos >= 0 && pos < limit;
      double c = std::clamp(pos - 0.5, 0.0, static_cast<double>(limit - 1));
      k.a = static_cast<int>(c);
      k.b = std::min(k.a + 1, limit - 1);
      k.w = static_cast<int>((c - k.a) * 256 + 0.5);
    }
    return t;
  };
  const std::vector<Tap> cols = taps(x0, x1, dst.x, src.x, sx, image.width);
  const std::vector<Tap> rows = taps(y0, y1, dst.y, src.y, sy, image.height);
  const bool hasAlpha = !image.alpha.empty();
  const size_t iw = static_cast<size_t>(image.width);

  // Column offsets into a source row (in bytes) and weights, flat for the
  // inner loops.
  const size_t n = cols.size();
  std::vector<int> offA(n), offB(n), wx(n);
  std::vector<uint8_t> inside(n);
  for (size_t i = 0; i < n; ++i) {
    offA[i] = cols[i].a * 3;
    offB[i] = cols[i].b * 3;
    wx[i] = cols[i].w;
    inside[i] = cols[i].inside;
  }
  const bool allInside = std::all_of(inside.begin(), inside.end(), [](uint8_t v) { return v != 0; });

  for (int y = y0; y < y1; ++y) {
    const Tap& ry = rows[static_cast<size_t>(y - y0)];
    if (!ry.inside) continue;
    const uint8_t* rowA = image.rgb.data() + static_cast<size_t>(ry.a) * iw * 3;
    const uint8_t* rowB = image.rgb.data() + static_cast<size_t>(ry.b) * iw * 3;
    uint8_t* out = target.rgb.data() + (static_cast<size_t>(y) * target.width + x0) * 3;
    uint8_t* outAlpha = target.alpha.empty() ? nullptr : target.alpha.data() + static_cast<size_t>(y) * target.width + x0;
    const int wy = ry.w;

    if (!hasAlpha && allInside) {
      // The common case: an opaque picture wholly inside. Rows that fall on
      // a source row need no vertical blend.
      if (wy == 0) {
        for (size_t i = 0; i < n; ++i) {
          const int w1 = wx[i], w0 = 256 - w1;
          const uint8_t* pa = rowA + offA[i];
          const uint8_t* pb = rowA + offB[i];
          uint8_t* o = out + i * 3;
          o[0] = static_cast<uint8_t>((pa[0] * w0 + pb[0] * w1 + 128) >> 8);
          o[1] = static_cast<uint8_t>((pa[1] * w0 + pb[1] * w1 + 128) >> 8);
          o[2] = static_cast<uint8_t>((pa[2] * w0 + pb[2] * w1 + 128) >> 8);
        }
      } else {
        const int vy1 = wy, vy0 = 256 - wy;
        for (size_t i = 0; i < n; ++i) {
          const int w1 = wx[i], w0 = 256 - w1;
          const uint8_t* a0 = rowA + offA[i];
          const uint8_t* a1 = rowA + offB[i];
          const uint8_t* b0 = rowB + offA[i];
          const uint8_t* b1 = rowB + offB[i];
          uint8_t* o = out + i * 3;
          for (int c = 0; c < 3; ++c) {
            const int top = a0[c] * w0 + a1[c] * w1, bottom = b0[c] * w0 + b1[c] * w1;
            o[c] = static_cast<uint8_t>((top * vy0 + bottom * vy1 + 32768) >> 16);
          }
        }
      }
      if (outAlpha) std::fill(outAlpha, outAlpha + n, 255);
      continue;
    }

    for (size_t i = 0; i < n; ++i) {
      if (!inside[i]) continue;
      const int w1 = wx[i];
      const int w00 = (256 - w1) * (256 - wy), w01 = w1 * (256 - wy), w10 = (256 - w1) * wy, w11 = w1 * wy;
      int alpha = 255;
      if (hasAlpha) {
        const uint8_t* aA = image.alpha.data() + static_cast<size_t>(ry.a) * iw;
        const uint8_t* aB = image.alpha.data() + static_cast<size_t>(ry.b) * iw;
        const int ca = offA[i] / 3, cb = offB[i] / 3;
        alpha = (aA[ca] * w00 + aA[cb] * w01 + aB[ca] * w10 + aB[cb] * w11 + 32768) >> 16;
        if (alpha == 0) continue;
      }
      uint8_t* o = out + i * 3;
      for (int c = 0; c < 3; ++c) {
        int v = (rowA[offA[i] + c] * w00 + rowA[offB[i] + c] * w01 + rowB[offA[i] + c] * w10 +
                 rowB[offB[i] + c] * w11 + 32768) >> 16;
        o[c] = alpha == 255 ? static_cast<uint8_t>(v)
                            : static_cast<uint8_t>((v * alpha + o[c] * (255 - alpha) + 127) / 255);
      }
      if (outAlpha) outAlpha[i] = static_cast<uint8_t>(alpha + outAlpha[i] * (255 - alpha) / 255);
    }
  }
}

bool EncodeJpeg(const Bitmap& bitmap, int quality, std::string* bytes) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return false;
  tjhandle tj = tjInitCompress();
  if (!tj) return false;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  bool ok = tjCompress2(tj, bitmap.rgb.data(), bitmap.width, 0, bitmap.height, TJPF_RGB, &jpeg, &size,
                        TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT) == 0;
  if (ok) bytes->assign(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  return ok;
}

bool SaveJpeg(const Bitmap& bitmap, const std::string& path, int quality) {
  std::string bytes;
  if (!EncodeJpeg(bitmap, quality, &bytes)) return false;
  if (WriteFileBytes(path, bytes)) return true;
  RemoveFile(path);
  return false;
}

}  // namespace plat
