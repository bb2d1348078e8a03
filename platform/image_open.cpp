// Opening an image file of any format the layer reads: the format is told by
// the file's first bytes, not by its name.
#include <algorithm>
#include <cstdio>

#include "platform/image.h"
#include "platform/image_codecs.h"

namespace plat {

using namespace codec;

namespace {

// Rewinds to the start after sniffing, so each codec reads the file from its first byte.
ImageFormat SniffFile(FILE* f) {
  const ImageFormat format = SniffHead(f);
  std::fseek(f, 0, SEEK_SET);
  return format;
}

// Reads from the current position to the end, with the size used only as a reserve hint; an empty
// file gives true with no bytes, and only a read error gives false.
bool ReadAllOf(FILE* f, std::string* bytes) {
  const long long size = FileSize(f);
  bytes->clear();
  if (size > 0) bytes->reserve(static_cast<size_t>(size));
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->append(buf, n);
  return std::ferror(f) == 0;
}

}  // namespace

// JPEG and PNG readers take over the open file, with no memory limit; TIFF is reopened by libtiff
// from the path; GIF and BMP are decoded whole into a WholeReader; any other format gives null.
std::unique_ptr<ImageReader> OpenImage(const std::string& path) {
  File f(Fopen(path, "rb"));
  if (!f) return nullptr;
  const ImageFormat format = SniffFile(f.get());
  switch (format) {
    case ImageFormat::kJpeg: return codec::OpenJpeg(std::move(f));
    case ImageFormat::kPng: return codec::OpenPng(std::move(f));
    case ImageFormat::kTiff: {
      // The size is taken before the handle is closed, since libtiff opens the file again by its
      // path.
      const uint64_t size = static_cast<uint64_t>(FileSize(f.get()));
      f.reset();
      return codec::OpenTiff(path, size);
    }
    case ImageFormat::kGif:
    case ImageFormat::kBmp: {
      const bool gif = format == ImageFormat::kGif;
      std::string bytes;
      if (!ReadAllOf(f.get(), &bytes)) return nullptr;
      f.reset();
      Bitmap b;
      if (!(gif ? LoadGif(bytes, &b) : LoadBmp(bytes, &b))) return nullptr;
      return std::make_unique<WholeReader>(std::move(b));
    }
    default: return nullptr;
  }
}

bool LoadImage(const std::string& path, Bitmap* out) {
  *out = Bitmap();
  auto reader = OpenImage(path);
  // Row readers accept larger images than kMaxPixels, but a whole bitmap must stay within it.
  if (!reader || !SizeOk(reader->width(), reader->height())) return false;
  const int w = reader->width(), h = reader->height();
  const bool alpha = reader->hasAlpha();
  // The bitmap grows with the rows decoded: a file that breaks off early
  // never costs the memory its header asked for.
  const int band = std::max(1, static_cast<int>((size_t{8} << 20) / (static_cast<size_t>(w) * 3)));
  Bitmap b;
  b.width = w;
  // Each step reads about 8 MiB of RGB, and at least one row: 4000 pixels wide is 12000 bytes a
  // row, so 699 rows a step.
  for (int row = 0; row < h;) {
    const int n = std::min(band, h - row);
    b.rgb.resize(static_cast<size_t>(row + n) * w * 3);
    if (alpha) b.alpha.resize(static_cast<size_t>(row + n) * w);
    // On failure out stays the empty bitmap it was reset to.
    if (!reader->ReadRows(b, row, n)) return false;
    row += n;
  }
  b.height = h;
  if (alpha && std::all_of(b.alpha.begin(), b.alpha.end(), [](uint8_t a) { return a == 255; }))
    std::vector<uint8_t>().swap(b.alpha);
  *out = std::move(b);
  return true;
}

// Width and height are written only on success; GIF and BMP are read whole, the others only
// through their headers.
bool ImageSize(const std::string& path, int* width, int* height) {
  File f(Fopen(path, "rb"));
  if (!f) return false;
  const ImageFormat format = SniffFile(f.get());
  int w = 0, h = 0;
  bool ok = false;
  switch (format) {
    case ImageFormat::kJpeg: ok = JpegSize(std::move(f), &w, &h); break;
    case ImageFormat::kPng: ok = PngSize(std::move(f), &w, &h); break;
    case ImageFormat::kTiff:
      f.reset();
      ok = TiffSize(path, &w, &h);
      break;
    case ImageFormat::kGif:
    case ImageFormat::kBmp: {
      std::string bytes;
      if (!ReadAllOf(f.get(), &bytes)) return false;
      ok = format == ImageFormat::kGif ? GifSize(bytes, &w, &h) : BmpSize(bytes, &w, &h);
      // The GIF and BMP size functions apply no limit themselves, so SizeOk is applied here.
      ok = ok && SizeOk(w, h);
      break;
    }
    default: break;
  }
  if (!ok) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace plat
