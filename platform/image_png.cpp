// PNG pictures through libpng, read row by row (interlaced ones whole).
#include <png.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/image.h"
#include "platform/image_codecs.h"

namespace plat {

namespace codec {

namespace {

// libpng calls this on any error and it jumps back to the setjmp last armed on png (in Begin,
// Decode or PngSize), which then returns false. Warnings are dropped.
[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// Reads a big-endian 32-bit value, the byte order of PNG chunk lengths and IHDR fields.
uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// Walks the chunks of a PNG: false when the compressed image data present in
// the file cannot inflate to the rows its header declares (deflate expands
// at most 1032 times).
bool PngDataCanHoldItsRows(FILE* f) {
  const long long size = FileSize(f);
  unsigned char head[8];
  if (std::fseek(f, 8, SEEK_SET) != 0) return false;
  long long pos = 8, idat = 0;
  uint64_t rowBits = 0, height = 0;
  // Indexed by IHDR colour type: grey 1, RGB 3, palette 1, grey with alpha 2, RGBA 4. Types 1 and
  // 5 and any type of 7 or more count 0 channels, which gives 0 row bits.
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  // Each chunk is an 8-byte head (length, type), its data and a 4-byte CRC. pos always points at
  // the next head, clamped to the file size when a length runs past the end.
  while (pos + 8 <= size && std::fread(head, 1, 8, f) == 8) {
    const uint32_t length = Be32(head);
    pos += 8;
    if (std::memcmp(head + 4, "IHDR", 4) == 0 && length >= 13) {
      unsigned char ihdr[13];
      if (std::fread(ihdr, 1, 13, f) != 13) return false;
      if (std::fseek(f, -13, SEEK_CUR) != 0) return false;
      const int colourType = ihdr[9];
      const int channels = colourType < 7 ? kChannels[colourType] : 0;
      // Row bits are width × bit depth × channels. For example, a 1000-wide 8-bit RGB image has
      // 24000 bits, that is 3000 bytes per row.
      rowBits = uint64_t{Be32(ihdr)} * ihdr[8] * static_cast<uint64_t>(channels);
      height = Be32(ihdr + 4);
    } else if (std::memcmp(head + 4, "IDAT", 4) == 0) {
      // Only IDAT bytes that are really in the file count, because a length past the end is cut to
      // size - pos.
      idat += std::min<long long>(length, size - pos);
    } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
      break;
    }
    pos += static_cast<long long>(length) + 4;
    if (std::fseek(f, static_cast<long>(std::min(pos, size)), SEEK_SET) != 0) return false;
  }
  std::fseek(f, 0, SEEK_SET);
  // For example, 1000 rows of 3000 bytes need 3,000,000 bytes. With 2000 IDAT bytes the bound is
  // 1032×2000+4096 = 2,068,096, so the file is refused before libpng allocates anything.
  const long double need = static_cast<long double>(height) * ((rowBits + 7) / 8);
  return need <= 1032.0L * idat + 4096;
}

class PngReader final : public ImageReader {
 public:
  static std::unique_ptr<ImageReader> Open(File f, uint64_t memoryLimit) {
    // The chunk walk reads the raw file and rewinds it to offset 0, so libpng then starts at the
    // signature.
    if (!PngDataCanHoldItsRows(f.get())) return nullptr;
    std::unique_ptr<PngReader> r(new PngReader(std::move(f)));
    // If libpng cannot create its structs, or Begin fails, r is dropped and its destructor frees
    // whatever structs were made.
    if (!r->png_ || !r->info_ || !r->Begin(memoryLimit)) return nullptr;
    return r;
  }
  ~PngReader() override { png_destroy_read_struct(&png_, &info_, nullptr); }

 protected:
  // Interlaced images are served from whole_, offset by rowsRead() rows. Other images pull rows
  // from libpng one at a time. RGBA rows pass through row_ and SplitRgba into separate rgb and
  // alpha planes.
  bool Decode(uint8_t* rgb, uint8_t* alpha, int count) override {
    const size_t w = static_cast<size_t>(width());
    const size_t rowBytes = w * channels_;
    if (!whole_.empty()) {
      const uint8_t* from = whole_.data() + static_cast<size_t>(rowsRead()) * rowBytes;
      if (channels_ == 3) std::memcpy(rgb, from, count * rowBytes);
      else SplitRgba(from, count * w, rgb, alpha);
      return true;
    }
    // A libpng error in any row lands here and returns false. Rows already written for this call
    // keep their data.
    if (setjmp(png_jmpbuf(png_))) return false;
    for (int i = 0; i < count; ++i) {
      if (channels_ == 3) {
        png_read_row(png_, rgb + i * rowBytes, nullptr);
      } else {
        png_read_row(png_, row_.data(), nullptr);
        SplitRgba(row_.data(), w, rgb + i * w * 3, alpha + i * w);
      }
    }
    return true;
  }

 private:
  // The base starts at 0×0 without alpha; Begin sets the real size with SetSize.
  explicit PngReader(File f) : ImageReader(0, 0, false), f_(std::move(f)) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }

  bool Begin(uint64_t memoryLimit) {
    // Any libpng error from here to the end of Begin jumps back here and makes Begin fail.
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, f_.get());
    png_read_info(png_, info_);
    const png_uint_32 w = png_get_image_width(png_, info_), h = png_get_image_height(png_, info_);
    if (!RowsOk(w, h)) return false;
    const int colourType = png_get_color_type(png_, info_);
    // Alpha is decided before the transforms, from an alpha colour type or a tRNS chunk.
    // png_set_expand turns tRNS into a real alpha channel, so both cases decode to 4 channels.
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    png_set_expand(png_);  // palette to RGB, small greys to 8 bits, tRNS to alpha
    png_set_scale_16(png_);
    png_set_gray_to_rgb(png_);
    const int passes = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    channels_ = png_get_channels(png_, info_);
    // Requires exactly 3 or 4 bytes per pixel with no padding, because Decode copies and splits
    // rows as w × channels_ bytes.
    if (channels_ != (alpha ? 4 : 3) || png_get_rowbytes(png_, info_) != static_cast<size_t>(w) * channels_)
      return false;
    SetSize(static_cast<int>(w), static_cast<int>(h), alpha);
    if (alpha) row_.resize(static_cast<size_t>(w) * 4);
    if (passes > 1) {
      // Interlaced rows come in seven passes over the whole picture: it is
      // decoded whole here.
      if (!SizeOk(w, h)) return false;
      const size_t rowBytes = static_cast<size_t>(w) * channels_;
      // A memoryLimit of 0 means no limit. For example, a 4000×3000 RGBA image needs 48,000,000
      // bytes and is refused under a 32 MiB limit.
      if (memoryLimit > 0 && static_cast<uint64_t>(rowBytes) * h > memoryLimit) return false;
      whole_.resize(rowBytes * h);
      // A member, as nothing with a destructor may live in this frame: an
      // error jumps back over it.
      rowPointers_.resize(h);
      for (png_uint_32 y = 0; y < h; ++y) rowPointers_[y] = whole_.data() + y * rowBytes;
      png_read_image(png_, rowPointers_.data());
      // The swap frees the pointer array, while whole_ stays for Decode.
      std::vector<png_bytep>().swap(rowPointers_);
    }
    return true;
  }

  File f_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  int channels_ = 3;
  std::vector<uint8_t> row_;
  std::vector<uint8_t> whole_;
  std::vector<png_bytep> rowPointers_;
};

}  // namespace

std::unique_ptr<ImageReader> OpenPng(File f, uint64_t memoryLimit) { return PngReader::Open(std::move(f), memoryLimit); }

bool PngSize(File f, int* w, int* h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Only ok is read after a possible jump. A header error leaves it false even if w and h were
  // already written.
  volatile bool ok = false;  // set after setjmp, read after a jump back
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f.get());
    png_read_info(png, info);
    const png_uint_32 pw = png_get_image_width(png, info), ph = png_get_image_height(png, info);
    ok = RowsOk(pw, ph);
    *w = static_cast<int>(pw);
    *h = static_cast<int>(ph);
  }
  // Runs on both the normal path and the error path, so the structs are always freed.
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

}  // namespace codec

std::unique_ptr<ImageReader> OpenPngImage(const std::string& path, uint64_t memoryLimit) {
  codec::File f = codec::OpenIfFormat(path, ImageFormat::kPng);
  return f ? codec::OpenPng(std::move(f), memoryLimit) : nullptr;
}

}  // namespace plat
