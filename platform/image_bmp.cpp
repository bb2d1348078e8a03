// BMP pictures through gdk-pixbuf's BMP loader, fed from memory and decoded
// whole.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/image.h"
#include "platform/image_codecs.h"

namespace plat::codec {

namespace {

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

struct GObjectUnref {
  void operator()(void* object) const { g_object_unref(object); }
};

// Runs the BMP loader (and only it, whatever the bytes look like) over the
// file's bytes. Returns the decoded picture, or null when the bytes are not a
// readable BMP or the run stopped at the size.
std::unique_ptr<GdkPixbuf, GObjectUnref> RunBmpLoader(const std::string& bytes, BmpProbe* probe) {
  GError* error = nullptr;
  std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new_with_type("bmp", &error));
  g_clear_error(&error);
  if (!loader) return nullptr;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(BmpSizePrepared), probe);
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

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint32_t Le16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

// False when the headers cannot be those of a BMP the loader may be given:
// an information header of a size no BMP version has, or a header or colour
// table reaching past the file (the loader allocates what they declare
// before reading them), pixels starting past the file's end.
bool BmpHeaderIsSound(const std::string& b) {
  if (b.size() < 18) return true;  // the loader refuses it anyway
  const uint64_t offset = Le32(b, 10), header = Le32(b, 14);
  static const uint64_t kSizes[] = {12, 16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(kSizes), std::end(kSizes), header) == std::end(kSizes) || 14 + header > b.size() ||
      offset > b.size())
    return false;
  if (header < 40) return true;
  const uint64_t bpp = Le16(b, 28), colours = Le32(b, 46);
  const uint64_t table = colours != 0 ? colours : bpp <= 8 ? uint64_t{1} << bpp : 0;
  return 14 + header + table * 4 <= b.size();
}

// False when the file is too short for the pixel rows its header declares:
// uncompressed rows must all be there; run-length coded ones paint at most
// 255 pixels per two bytes. (The loader would give the missing rows black.)
bool BmpDataCanHoldItsRows(const std::string& b) {
  if (b.size() < 30) return true;  // the loader refuses it anyway
  const uint64_t offset = Le32(b, 10), header = Le32(b, 14);
  uint64_t w = 0, h = 0, bpp = 0, compression = 0;
  if (header == 12) {
    w = Le16(b, 18);
    h = Le16(b, 20);
    bpp = Le16(b, 24);
  } else if (header >= 40 && b.size() >= 34) {
    const int32_t sw = static_cast<int32_t>(Le32(b, 18)), sh = static_cast<int32_t>(Le32(b, 22));
    w = static_cast<uint64_t>(std::llabs(sw));
    h = static_cast<uint64_t>(std::llabs(sh));
    bpp = Le16(b, 28);
    compression = Le32(b, 30);
  } else {
    return true;
  }
  const uint64_t data = b.size() > offset ? b.size() - offset : 0;
  switch (compression) {
    case 0:  // BI_RGB
    case 3:  // BI_BITFIELDS
    case 6:  // BI_ALPHABITFIELDS
      return data >= ((w * bpp + 31) / 32) * 4 * h;
    case 1:  // BI_RLE8
    case 2:  // BI_RLE4
      return static_cast<long double>(data) * 128 >= static_cast<long double>(w) * h;
    default:
      return true;
  }
}

}  // namespace

bool BmpSize(const std::string& bytes, int* w, int* h) {
  if (!BmpHeaderIsSound(bytes)) return false;
  BmpProbe probe;
  probe.sizeOnly = true;
  RunBmpLoader(bytes, &probe);
  *w = probe.width;
  *h = probe.height;
  return probe.width > 0 && probe.height > 0;
}

bool LoadBmp(const std::string& bytes, Bitmap* out) {
  if (!BmpHeaderIsSound(bytes) || !BmpDataCanHoldItsRows(bytes)) return false;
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
  for (int y = 0; y < h; ++y) {
    const guint8* row = pixels + y * stride;
    if (!withAlpha) std::memcpy(out->rgb.data() + y * rowBytes, row, rowBytes);
    else SplitRgba(row, w, out->rgb.data() + static_cast<size_t>(y) * w * 3, out->alpha.data() + static_cast<size_t>(y) * w);
  }
  return true;
}

}  // namespace plat::codec
