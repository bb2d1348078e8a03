// The image layer's own part: the row reader every format's reader builds
// on, the bitmap helpers, and telling a file's format by its first bytes.
// The codecs are in one file each (image_jpeg.cpp, image_png.cpp, ...), and
// image_open.cpp opens a file of any of them.
#include "platform/image.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/image_codecs.h"

namespace plat {

namespace codec {

// Each check first requires at least as many bytes as the prefix, so a file shorter than every
// prefix comes out kUnknown rather than reading past n.
ImageFormat Sniff(const unsigned char* bytes, size_t n) {
  auto starts = [&](const char* magic, size_t m) { return n >= m && std::memcmp(bytes, magic, m) == 0; };
  if (starts("\xFF\xD8\xFF", 3)) return ImageFormat::kJpeg;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return ImageFormat::kPng;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return ImageFormat::kGif;
  if (starts("BM", 2)) return ImageFormat::kBmp;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return ImageFormat::kTiff;
  return ImageFormat::kUnknown;
}

// Zero and negative sides are rejected before the product, and the product is taken in 64-bit
// unsigned so two int-sized sides cannot wrap.
bool SizeOk(int64_t w, int64_t h) {
  return w > 0 && h > 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kMaxPixels;
}

// Only the row width is capped here, since row readers hold a band of rows rather than the whole
// picture; the height need only fit in an int.
bool RowsOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxRowPixels && h <= INT_MAX; }

// On a refused size out is left untouched; otherwise rgb starts black and alpha fully opaque, and
// a reused bitmap loses any stale alpha plane.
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

// A failed fstat gives 0, the same as an empty file.
long long FileSize(FILE* f) {
  struct stat st;
  return ::fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Pixel i reads rgba[4i..4i+3] and writes rgb[3i..3i+2], so pixel 1 reads bytes 4 to 7 and writes
// 3 to 5; a null alpha drops the fourth byte.
void SplitRgba(const uint8_t* rgba, size_t n, uint8_t* rgb, uint8_t* alpha) {
  for (size_t i = 0; i < n; ++i) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
    if (alpha) alpha[i] = rgba[i * 4 + 3];
  }
}

WholeReader::WholeReader(Bitmap&& b) : ImageReader(b.width, b.height, !b.alpha.empty()), b_(std::move(b)) {}

// Copies from row rowsRead() on; ReadRows has already checked that count rows remain, so the copy
// stays inside b_.
bool WholeReader::Decode(uint8_t* rgb, uint8_t* alpha, int count) {
  const size_t w = static_cast<size_t>(width()), first = static_cast<size_t>(rowsRead());
  std::memcpy(rgb, b_.rgb.data() + first * w * 3, static_cast<size_t>(count) * w * 3);
  if (alpha) std::memcpy(alpha, b_.alpha.data() + first * w, static_cast<size_t>(count) * w);
  return true;
}

// The byte count fread returns is passed on, so a short file is sniffed on what it holds; the file
// is left positioned after those bytes.
ImageFormat SniffHead(FILE* f) {
  unsigned char head[8];
  return Sniff(head, std::fread(head, 1, sizeof head, f));
}

// Rewinds after sniffing so the codec reads the file from its first byte.
File OpenIfFormat(const std::string& path, ImageFormat format) {
  File f = OpenFile(path, "rb");
  if (!f || SniffHead(f.get()) != format || std::fseek(f.get(), 0, SEEK_SET) != 0) return nullptr;
  return f;
}

}  // namespace codec

using codec::Allocate;

ImageFormat SniffImage(const std::string& path) {
  UniqueFile f = OpenFile(path, "rb");
  return f ? codec::SniffHead(f.get()) : ImageFormat::kUnknown;
}

// ---- Readers ----

void ImageReader::SetSize(int width, int height, bool hasAlpha) {
  width_ = width;
  height_ = height;
  hasAlpha_ = hasAlpha;
}

// at places rows in the caller's buffer only; the image rows decoded are always the next ones. For
// width 10, at 2 and count 3, rgb needs at least 150 bytes.
bool ImageReader::ReadRows(Bitmap& rows, int at, int count) {
  if (failed_) return false;
  if (count == 0) return true;
  const size_t w = static_cast<size_t>(width_);
  const size_t end = static_cast<size_t>(at) + static_cast<size_t>(count);
  if (count < 0 || at < 0 || count > height_ - next_ || rows.width != width_ || rows.rgb.size() < end * w * 3 ||
      (hasAlpha_ && rows.alpha.size() < end * w)) {
    failed_ = true;
    return false;
  }
  uint8_t* alpha = hasAlpha_ ? rows.alpha.data() + at * w : nullptr;
  if (!Decode(rows.rgb.data() + at * w * 3, alpha, count)) {
    failed_ = true;
    return false;
  }
  // The position advances only on success, and any failure above is sticky through failed_.
  next_ += count;
  return true;
}

bool ImageReader::SkipRows(int count) {
  Bitmap scratch;
  // About 1 MiB of RGB per band: width 1000 gives 1048576 / 3001 = 349 rows, reused at row 0 each
  // time.
  const int band = std::max(1, static_cast<int>((size_t{1} << 20) / (static_cast<size_t>(width_) * 3 + 1)));
  scratch.width = width_;
  scratch.rgb.resize(static_cast<size_t>(width_) * 3 * std::min(band, std::max(count, 1)));
  if (hasAlpha_) scratch.alpha.resize(static_cast<size_t>(width_) * std::min(band, std::max(count, 1)));
  while (count > 0) {
    const int n = std::min(band, count);
    if (!ReadRows(scratch, 0, n)) return false;
    count -= n;
  }
  return true;
}

// Allocate rejects bad sizes before any pixel is written.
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

}  // namespace plat
