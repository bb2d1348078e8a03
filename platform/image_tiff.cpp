// TIFF pictures through libtiff's RGBA conversion, read by strips or tiles
// in bands of rows.
#include <tiffio.h>

#include <algorithm>
#include <vector>

#include "platform/image.h"
#include "platform/image_codecs.h"
#include "platform/paths.h"

namespace plat::codec {

namespace {

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

void TiffQuiet(const char*, const char*, va_list) {}

std::unique_ptr<TIFF, TiffCloser> OpenTiffFile(const std::string& path) {
  TIFFSetWarningHandler(TiffQuiet);
  TIFFSetErrorHandler(TiffQuiet);
  // "m": read, never map the file: a mapped file's pages would count as the
  // program's memory as they are read.
  return std::unique_ptr<TIFF, TiffCloser>(TIFFOpen(Resolve(path).c_str(), "rm"));
}

// False when a strip or tile lies (partly) outside the file, is empty, or -
// uncompressed - is shorter than its rows.
bool TiffDataCanHoldItsRows(TIFF* tif, uint64_t fileSize) {
  const bool tiled = TIFFIsTiled(tif) != 0;
  const uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (count == 0) return false;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  uint32_t height = 0, rowsPerStrip = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  const uint32_t stripsPerPlane = tiled || rowsPerStrip == 0 ? 1 : (height + rowsPerStrip - 1) / rowsPerStrip;
  for (uint32_t i = 0; i < count; ++i) {
    int err = 0;
    const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &err);
    const uint64_t bytes = err ? 0 : TIFFGetStrileByteCountWithErr(tif, i, &err);
    if (err || bytes == 0 || offset > fileSize || bytes > fileSize - offset) return false;
    if (compression == COMPRESSION_NONE) {
      uint64_t need;
      if (tiled) {
        need = TIFFTileSize64(tif);
      } else {
        const uint64_t first = static_cast<uint64_t>(i % stripsPerPlane) * rowsPerStrip;
        const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(rowsPerStrip, height - std::min<uint64_t>(first, height)));
        need = TIFFVStripSize64(tif, rows);
      }
      if (bytes < need) return false;
    }
  }
  return true;
}

class TiffReader final : public ImageReader {
 public:
  static std::unique_ptr<ImageReader> Open(const std::string& path, uint64_t fileSize) {
    auto tif = OpenTiffFile(path);
    if (!tif) return nullptr;
    std::unique_ptr<TiffReader> r(new TiffReader(std::move(tif)));
    if (!r->Begin(fileSize)) return nullptr;
    return r;
  }
  ~TiffReader() override {
    if (begun_) TIFFRGBAImageEnd(&img_);
  }

 protected:
  bool Decode(uint8_t* rgb, uint8_t* alpha, int count) override {
    const size_t w = static_cast<size_t>(width());
    while (count > 0) {
      if (bandPos_ == bandRows_ && !NextBand()) return false;
      const int n = std::min(count, bandRows_ - bandPos_);
      const uint32_t* from = raster_.data() + static_cast<size_t>(bandPos_) * w;
      for (size_t i = 0; i < n * w; ++i) {
        const uint32_t v = from[i];
        rgb[i * 3] = static_cast<uint8_t>(TIFFGetR(v));
        rgb[i * 3 + 1] = static_cast<uint8_t>(TIFFGetG(v));
        rgb[i * 3 + 2] = static_cast<uint8_t>(TIFFGetB(v));
        if (alpha) alpha[i] = static_cast<uint8_t>(TIFFGetA(v));
      }
      rgb += n * w * 3;
      if (alpha) alpha += n * w;
      bandPos_ += n;
      count -= n;
    }
    return true;
  }

 private:
  explicit TiffReader(std::unique_ptr<TIFF, TiffCloser> tif) : ImageReader(0, 0, false), tif_(std::move(tif)) {}

  bool Begin(uint64_t fileSize) {
    TIFF* t = tif_.get();
    char emsg[1024];
    if (!TIFFRGBAImageOK(t, emsg) || !TiffDataCanHoldItsRows(t, fileSize)) return false;
    // Stop at the first strip or tile that cannot be read, rather than
    // leaving its rows as they were.
    if (!TIFFRGBAImageBegin(&img_, t, 1, emsg)) return false;
    begun_ = true;
    img_.req_orientation = ORIENTATION_TOPLEFT;
    if (!RowsOk(img_.width, img_.height)) return false;
    SetSize(static_cast<int>(img_.width), static_cast<int>(img_.height), img_.alpha != 0);
    const uint64_t rowBytes = static_cast<uint64_t>(img_.width) * 4;
    const uint32_t H = img_.height;

    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    flip_ = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT ||
            orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
    const bool tiled = TIFFIsTiled(t) != 0;
    // Rows in strip order, converted by libtiff's own routine: the strips
    // are decoded once each, however long they are.
    scanlines_ = !tiled && img_.isContig && orientation == ORIENTATION_TOPLEFT &&
                 img_.photometric != PHOTOMETRIC_YCBCR && img_.put.contig != nullptr;
    uint32_t block = 0;
    if (tiled) TIFFGetField(t, TIFFTAG_TILELENGTH, &block);
    else TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &block);
    block = std::clamp<uint32_t>(block, 1, H);
    // About 4 MB of converted rows at a time; by whole strips or tiles where
    // they are not too tall, so that none is decoded twice.
    const uint64_t want = std::max<uint64_t>(1, (uint64_t{4} << 20) / rowBytes);
    uint64_t band;
    if (scanlines_) band = want;
    else if (block >= want) band = block * rowBytes <= (uint64_t{64} << 20) ? block : want;
    else band = (want / block) * block;
    bandCapacity_ = static_cast<int>(std::min<uint64_t>(band, H));
    raster_.resize(static_cast<size_t>(bandCapacity_) * img_.width);
    if (scanlines_) {
      scanlineSize_ = static_cast<size_t>(TIFFScanlineSize64(t));
      if (scanlineSize_ == 0) return false;
      scan_.resize(scanlineSize_ * bandCapacity_);
    }
    return true;
  }

  bool NextBand() {
    const int H = height(), W = width();
    const int first = nextRow_;
    const int n = std::min(bandCapacity_, H - first);
    if (n <= 0) return false;
    if (scanlines_) {
      for (int i = 0; i < n; ++i)
        if (TIFFReadScanline(tif_.get(), scan_.data() + i * scanlineSize_, static_cast<uint32_t>(first + i), 0) < 0)
          return false;
      img_.put.contig(&img_, raster_.data(), 0, 0, static_cast<uint32_t>(W), static_cast<uint32_t>(n), 0, 0,
                      scan_.data());
    } else {
      img_.row_offset = flip_ ? H - first - n : first;
      img_.col_offset = 0;
      if (!TIFFRGBAImageGet(&img_, raster_.data(), static_cast<uint32_t>(W), static_cast<uint32_t>(n))) return false;
    }
    nextRow_ += n;
    bandRows_ = n;
    bandPos_ = 0;
    return true;
  }

  std::unique_ptr<TIFF, TiffCloser> tif_;
  TIFFRGBAImage img_{};
  bool begun_ = false;
  bool flip_ = false;
  bool scanlines_ = false;
  size_t scanlineSize_ = 0;
  std::vector<uint8_t> scan_;
  std::vector<uint32_t> raster_;
  int bandCapacity_ = 0;
  int bandRows_ = 0, bandPos_ = 0;  // rows in raster_, and how many of them went out
  int nextRow_ = 0;                 // first row of the next band
};

}  // namespace

std::unique_ptr<ImageReader> OpenTiff(const std::string& path, uint64_t fileSize) {
  return TiffReader::Open(path, fileSize);
}

bool TiffSize(const std::string& path, int* w, int* h) {
  auto tif = OpenTiffFile(path);
  if (!tif) return false;
  uint32_t tw = 0, th = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &tw) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &th))
    return false;
  if (!RowsOk(tw, th)) return false;
  *w = static_cast<int>(tw);
  *h = static_cast<int>(th);
  return true;
}

}  // namespace plat::codec
