// What the image format files share: the limits on what is decoded, the
// bitmap helpers, and each format's entry points, which image_open.cpp calls
// by the file's first bytes. Programs include image.h; a program that reads
// one format links that format's library and calls its opener (image.h),
// so it does not carry the codecs of the others.
#pragma once
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/image.h"

namespace plat::codec {

// Larger bitmaps than this many pixels are refused rather than allocated
// (three bytes each, so about 6 GB at the limit).
constexpr uint64_t kMaxPixels = uint64_t{1} << 31;

// Images read by rows may be larger, but a row must stay addressable.
constexpr int64_t kMaxRowPixels = INT_MAX / 4;

using File = UniqueFile;

bool SizeOk(int64_t w, int64_t h);
bool RowsOk(int64_t w, int64_t h);
bool Allocate(Bitmap* out, int w, int h, bool withAlpha);
long long FileSize(FILE* f);
// Splits n interleaved RGBA pixels into RGB and alpha.
void SplitRgba(const uint8_t* rgba, size_t n, uint8_t* rgb, uint8_t* alpha);
// The format told by a file's first bytes.
ImageFormat Sniff(const unsigned char* bytes, size_t n);
// The format told by the first bytes read from f, which is left just after
// them.
ImageFormat SniffHead(FILE* f);
// The file opened for reading, at its start, when its first bytes are of
// the format; null otherwise.
File OpenIfFormat(const std::string& path, ImageFormat format);

// A reader over a picture decoded whole when it was opened.
class WholeReader final : public ImageReader {
 public:
  explicit WholeReader(Bitmap&& b);

 protected:
  bool Decode(uint8_t* rgb, uint8_t* alpha, int count) override;

 private:
  Bitmap b_;
};

// JPEG (image_jpeg.cpp) and PNG (image_png.cpp): read row by row from the
// open file, within memoryLimit bytes of decoder memory when it is not 0.
std::unique_ptr<ImageReader> OpenJpeg(File f, uint64_t memoryLimit = 0);
bool JpegSize(File f, int* w, int* h);
std::unique_ptr<ImageReader> OpenPng(File f, uint64_t memoryLimit = 0);
bool PngSize(File f, int* w, int* h);

// GIF (image_gif.cpp) and BMP (image_bmp.cpp): decoded whole from the file's
// bytes.
bool LoadGif(const std::string& bytes, Bitmap* out);
bool GifSize(const std::string& bytes, int* w, int* h);
bool LoadBmp(const std::string& bytes, Bitmap* out);
bool BmpSize(const std::string& bytes, int* w, int* h);

// TIFF (image_tiff.cpp): libtiff opens the file by its path.
std::unique_ptr<ImageReader> OpenTiff(const std::string& path, uint64_t fileSize);
bool TiffSize(const std::string& path, int* w, int* h);

}  // namespace plat::codec
