// Raster images for the programs that cut or draw pictures: loading JPEG,
// PNG, GIF, BMP and TIFF files, drawing a scaled part of one bitmap into
// another, and saving a bitmap as JPEG. The codecs are the system libraries
// (TurboJPEG, libpng, giflib, libtiff, gdk-pixbuf for BMP); this layer only
// moves pixels between them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// 8-bit RGB pixels, rows top to bottom. alpha is empty for an opaque image,
// otherwise one byte per pixel (0 transparent, 255 opaque).
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  std::vector<uint8_t> alpha;
};

// A rectangle in pixels: x, y of its top-left corner, width and height.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Decodes an image file; the format is told by its first bytes, not by its
// name. False when the file is missing or cannot be decoded.
bool LoadImage(const std::string& path, Bitmap* out);

// The pixel size of an image file, read from its header where the format
// allows. False when the file is missing or is not a readable image.
bool ImageSize(const std::string& path, int* width, int* height);

// A new opaque bitmap filled with one colour. False when a side is not
// positive or the bitmap would be too large to hold.
bool NewBitmap(int width, int height, uint8_t r, uint8_t g, uint8_t b, Bitmap* out);

// Draws the part src of the image into the rectangle dst of the target,
// scaling it to fit (bilinear). The mapping between the two rectangles is
// kept even where src reaches outside the image: that part draws nothing,
// so the target's pixels stay. Pixels outside the target are not drawn.
// Transparent source pixels are blended over the target. An empty rectangle
// draws nothing.
void DrawImage(Bitmap& target, const PixelRect& dst, const Bitmap& image, const PixelRect& src);

// Saves the bitmap as a baseline JPEG of the given quality (1-100). The file
// is written whole or not at all: false when encoding or writing failed.
bool SaveJpeg(const Bitmap& bitmap, const std::string& path, int quality);

// Encodes the bitmap as SaveJpeg does, into memory.
bool EncodeJpeg(const Bitmap& bitmap, int quality, std::string* bytes);

}  // namespace plat
