// Raster images for the programs that cut or draw pictures: loading JPEG,
// PNG, GIF, BMP and TIFF files whole or row by row, drawing a scaled part of
// one bitmap into another (also in pieces of rows), and saving a bitmap as
// JPEG (also row by row). The codecs are the system libraries (libjpeg,
// libpng, giflib, libtiff, gdk-pixbuf for BMP); this layer only moves pixels
// between them.
//
// Each format is a library of its own (platform_image_jpeg, ..._png, ...);
// platform_image opens any of them. A program that reads only one format
// calls that format's opener and links only its codec.
#pragma once
#include <cstdint>
#include <memory>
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

// An image file opened for reading its rows top to bottom, a few at a time,
// so that a picture larger than memory can be worked through in bands.
//
// JPEG, TIFF and non-interlaced PNG files are decoded as their rows are asked
// for. Interlaced PNGs (whose rows come in seven passes over the picture),
// GIFs and BMPs are decoded whole when opened: they are small by nature.
// A progressive JPEG keeps its coefficients for the whole picture while it is
// read, as its format requires.
class ImageReader {
 public:
  virtual ~ImageReader() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // The picture may have transparent pixels: rows come with an alpha plane.
  bool hasAlpha() const { return hasAlpha_; }
  // Rows handed out so far.
  int rowsRead() const { return next_; }

  // Decodes the next count rows into rows of `rows` from row `at` on. rows
  // must be as wide as the image, at least at + count rows high, and carry an
  // alpha plane when hasAlpha(). False when the data turns out damaged or cut
  // short, or the rows asked for do not exist; after a failure every call
  // fails.
  bool ReadRows(Bitmap& rows, int at, int count);

  // Decodes and drops the next count rows. False as ReadRows.
  bool SkipRows(int count);

 protected:
  ImageReader(int width, int height, bool hasAlpha) : width_(width), height_(height), hasAlpha_(hasAlpha) {}
  // For readers that learn the size once their header is read.
  void SetSize(int width, int height, bool hasAlpha);
  // Decodes the next count rows: rgb holds count x width x 3 bytes, alpha
  // (null unless hasAlpha()) count x width.
  virtual bool Decode(uint8_t* rgb, uint8_t* alpha, int count) = 0;

 private:
  int width_, height_;
  bool hasAlpha_;
  int next_ = 0;
  bool failed_ = false;
};

// The formats the layer reads, as a file's first bytes tell them.
enum class ImageFormat { kUnknown, kJpeg, kPng, kGif, kBmp, kTiff };

// The format of a file by its first bytes; kUnknown when the file is missing
// or starts as none of them.
ImageFormat SniffImage(const std::string& path);

// Opens an image file for reading by rows; the format is told by its first
// bytes, not by its name. Null when the file is missing, is not a readable
// image, declares a size its data cannot hold (a file far too short for its
// pixels, strips or tiles outside the file), or - for the formats decoded
// whole - turns out damaged or cut short.
std::unique_ptr<ImageReader> OpenImage(const std::string& path);

// The same for one format (platform_image_jpeg, platform_image_png): null as
// OpenImage, and also when the file's bytes are another format. With a
// memoryLimit (bytes, 0 for none) the decoder keeps its working memory within
// it, or the picture is refused: a progressive JPEG, which holds its
// coefficients for the whole picture, when they would not fit (found while
// opening or reading), an interlaced PNG, decoded whole, when its pixels
// would not fit. Pictures read a few rows at a time need little either way.
std::unique_ptr<ImageReader> OpenJpegImage(const std::string& path, uint64_t memoryLimit = 0);
std::unique_ptr<ImageReader> OpenPngImage(const std::string& path, uint64_t memoryLimit = 0);

// Decodes an image file whole. False when the file is missing, cannot be
// opened as OpenImage says, or turns out damaged or cut short anywhere in its
// pixels. The alpha plane is dropped when every pixel is opaque.
bool LoadImage(const std::string& path, Bitmap* out);

// The pixel size of an image file, read from its header. False when the file
// is missing or is not a readable image.
bool ImageSize(const std::string& path, int* width, int* height);

// A new opaque bitmap filled with one colour. False when a side is not
// positive or the bitmap would be too large to hold.
bool NewBitmap(int width, int height, uint8_t r, uint8_t g, uint8_t b, Bitmap* out);

// Draws the part src of an image into the rectangle dst of a target, scaling
// it to fit (bilinear), possibly in pieces of rows as the image's rows arrive.
// The mapping between the two rectangles is kept even where src reaches
// outside the image: that part draws nothing, so the target's pixels stay.
// Pixels outside the target are not drawn. Transparent source pixels are
// blended over the target. An empty rectangle draws nothing.
class ScaledDraw {
 public:
  ScaledDraw(const PixelRect& dst, int targetWidth, int targetHeight, const PixelRect& src, int imageWidth,
             int imageHeight);

  // The image rows target row y blends (first and last, at most one apart);
  // false when the row draws nothing.
  bool SourceRows(int y, int* first, int* last) const;

  // Draws target rows [y0, y1). target holds target rows from targetTop on;
  // rows holds image rows from rowsTop on (as wide as the image, with the
  // image's alpha plane if it has one) and must hold every row SourceRows
  // names for them. A target row whose rows are missing is left as it is.
  // One draw stands for one image: the rows of it scaled across are kept
  // for the next target rows that blend them.
  void DrawRows(Bitmap& target, int targetTop, int y0, int y1, const Bitmap& rows, int rowsTop);

 private:
  struct Tap {
    int a = 0, b = 0, w = 0;
    bool inside = false;
  };
  bool empty_ = true;
  int x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;  // target pixels the draw covers
  int dstY_ = 0, srcY_ = 0, imageWidth_ = 0, imageHeight_ = 0;
  double scaleY_ = 0;
  std::vector<int> offA_, offB_, wx_;  // per target column: source byte offsets and weight
  // Per target column, the weights of its two pixels' channels (w0 w0 w0 w1
  // w1 w1 0 0), for blending both pixels at once.
  std::vector<uint16_t> weights_;
  // Target columns [0, simdColumns_) read their two pixels side by side and
  // eight bytes from the first stay within the image row.
  size_t simdColumns_ = 0;
  void ScaleAcross(const uint8_t* row, uint16_t* sums) const;
  void ScaleAcross(const uint8_t* row, uint8_t* out) const;
  std::vector<uint8_t> inside_;
  bool allInside_ = false;
  // The last two image rows scaled across (opaque pictures wholly inside):
  // per target column and channel, the two pixels' blend before rounding.
  int scaledRow_[2] = {-1, -1};
  std::vector<uint16_t> scaled_[2];
  Tap RowTap(int y) const;
  const uint16_t* ScaledRow(int row, const uint8_t* pixels);
};

// Draws the part src of the image into the rectangle dst of the target, as
// ScaledDraw does, in one piece.
void DrawImage(Bitmap& target, const PixelRect& dst, const Bitmap& image, const PixelRect& src);

// A JPEG encoder fed row by row, into memory: baseline, 4:2:0, the given
// quality (1-100). Every bitmap saved here goes through it, so a picture
// encoded in pieces of rows gives the same bytes as the whole bitmap.
class JpegWriter {
 public:
  JpegWriter();
  ~JpegWriter();
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  bool Start(int width, int height, int quality);
  // Encodes count rows of `rows` from row `from` on (rows as wide as the
  // picture; an alpha plane is ignored).
  bool WriteRows(const Bitmap& rows, int from, int count);
  // Ends the picture (every row must have been written) and hands out its
  // bytes.
  bool Finish(std::string* bytes);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Saves the bitmap as a baseline JPEG of the given quality (1-100), a
// picture of a run's own (a tile), not synced. The file is replaced whole
// or not at all: false when encoding or writing failed, an earlier file
// then as it was.
bool SaveJpeg(const Bitmap& bitmap, const std::string& path, int quality);

// Encodes the bitmap as SaveJpeg does, into memory.
bool EncodeJpeg(const Bitmap& bitmap, int quality, std::string* bytes);

}  // namespace plat
