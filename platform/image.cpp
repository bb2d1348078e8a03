#include "image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gif_lib.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's headers want the standard C declarations before them.
#include <jpeglib.h>
#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files.h"
#include "paths.h"

namespace plat {

namespace {

// Larger bitmaps than this many pixels are refused rather than allocated
// (three bytes each, so about 6 GB at the limit).
constexpr uint64_t kMaxPixels = uint64_t{1} << 31;

// Images read by rows may be larger, but a row must stay addressable.
constexpr int64_t kMaxRowPixels = INT_MAX / 4;

enum class Format { kUnknown, kJpeg, kPng, kGif, kBmp, kTiff };

Format Sniff(const unsigned char* bytes, size_t n) {
  auto starts = [&](const char* magic, size_t m) { return n >= m && std::memcmp(bytes, magic, m) == 0; };
  if (starts("\xFF\xD8\xFF", 3)) return Format::kJpeg;
  if (starts("\x89PNG\r\n\x1A\n", 8)) return Format::kPng;
  if (starts("GIF87a", 6) || starts("GIF89a", 6)) return Format::kGif;
  if (starts("BM", 2)) return Format::kBmp;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return Format::kTiff;
  return Format::kUnknown;
}

bool SizeOk(int64_t w, int64_t h) {
  return w > 0 && h > 0 && static_cast<uint64_t>(w) * static_cast<uint64_t>(h) <= kMaxPixels;
}

bool RowsOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxRowPixels && h <= INT_MAX; }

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

using File = std::unique_ptr<FILE, FileCloser>;

long long FileSize(FILE* f) {
  struct stat st;
  return ::fstat(fileno(f), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Splits n interleaved RGBA pixels into RGB and alpha.
void SplitRgba(const uint8_t* rgba, size_t n, uint8_t* rgb, uint8_t* alpha) {
  for (size_t i = 0; i < n; ++i) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
    if (alpha) alpha[i] = rgba[i * 4 + 3];
  }
}

// A reader over a picture decoded whole when it was opened.
class WholeReader final : public ImageReader {
 public:
  explicit WholeReader(Bitmap&& b) : ImageReader(b.width, b.height, !b.alpha.empty()), b_(std::move(b)) {}

 protected:
  bool Decode(uint8_t* rgb, uint8_t* alpha, int count) override {
    const size_t w = static_cast<size_t>(width()), first = static_cast<size_t>(rowsRead());
    std::memcpy(rgb, b_.rgb.data() + first * w * 3, static_cast<size_t>(count) * w * 3);
    if (alpha) std::memcpy(alpha, b_.alpha.data() + first * w, static_cast<size_t>(count) * w);
    return true;
  }

 private:
  Bitmap b_;
};

// ---- JPEG (libjpeg) ----

// Errors jump back out of the library. Warnings that mean the entropy-coded
// data is damaged or cut short (where the library would fill the rest of the
// picture with grey) count as errors: such a file is not a picture.
struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

void JpegEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  switch (cinfo->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      JpegErrorExit(cinfo);
    default:
      break;  // harmless: unknown JFIF revision, extra bytes between segments and the like
  }
}

void JpegOutputMessage(j_common_ptr) {}

jpeg_error_mgr* QuietJpegErrors(JpegError* err) {
  jpeg_error_mgr* e = jpeg_std_error(&err->pub);
  e->error_exit = JpegErrorExit;
  e->emit_message = JpegEmitMessage;
  e->output_message = JpegOutputMessage;
  return e;
}

// The fewest bytes a Huffman-coded picture of this layout can take: every
// 8 x 8 block of every component codes at least its DC difference, one bit
// at the least (sequential and progressive alike).
long long JpegLeastBytes(const jpeg_decompress_struct& c) {
  int hmax = 1, vmax = 1;
  for (int i = 0; i < c.num_components; ++i) {
    hmax = std::max(hmax, c.comp_info[i].h_samp_factor);
    vmax = std::max(vmax, c.comp_info[i].v_samp_factor);
  }
  long long blocks = 0;
  for (int i = 0; i < c.num_components; ++i) {
    long long w = (static_cast<long long>(c.image_width) * c.comp_info[i].h_samp_factor + hmax - 1) / hmax;
    long long h = (static_cast<long long>(c.image_height) * c.comp_info[i].v_samp_factor + vmax - 1) / vmax;
    blocks += ((w + 7) / 8) * ((h + 7) / 8);
  }
  return blocks / 8;
}

class JpegReader final : public ImageReader {
 public:
  static std::unique_ptr<ImageReader> Open(File f) {
    std::unique_ptr<JpegReader> r(new JpegReader(std::move(f)));
    if (!r->created_ || !r->Begin()) return nullptr;
    return r;
  }
  ~JpegReader() override {
    if (created_) jpeg_destroy_decompress(&cinfo_);
  }

 protected:
  bool Decode(uint8_t* rgb, uint8_t*, int count) override {
    if (setjmp(err_.jump)) return false;
    const size_t stride = static_cast<size_t>(width()) * 3;
    JSAMPROW rows[16];
    for (int done = 0; done < count;) {
      int n = std::min(count - done, 16);
      for (int i = 0; i < n; ++i) rows[i] = rgb + static_cast<size_t>(done + i) * stride;
      JDIMENSION got = jpeg_read_scanlines(&cinfo_, rows, static_cast<JDIMENSION>(n));
      if (got == 0) return false;
      done += static_cast<int>(got);
    }
    return true;
  }

 private:
  explicit JpegReader(File f) : ImageReader(0, 0, false), f_(std::move(f)) {
    cinfo_.err = QuietJpegErrors(&err_);
    if (setjmp(err_.jump)) return;
    jpeg_create_decompress(&cinfo_);
    created_ = true;
  }

  bool Begin() {
    const long long fileSize = FileSize(f_.get());
    if (setjmp(err_.jump)) return false;
    jpeg_stdio_src(&cinfo_, f_.get());
    jpeg_read_header(&cinfo_, TRUE);
    // Four-colour (CMYK) JPEGs have no RGB rendering here.
    if (cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK) return false;
    if (!RowsOk(cinfo_.image_width, cinfo_.image_height)) return false;
    // A header whose size the file cannot hold: a picture cut short, or a
    // size bomb. Arithmetic coding has no such floor.
    if (!cinfo_.arith_code && fileSize < JpegLeastBytes(cinfo_)) return false;
    cinfo_.out_color_space = JCS_EXT_RGB;
    cinfo_.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo_);
    if (cinfo_.output_components != 3) return false;
    SetSize(static_cast<int>(cinfo_.output_width), static_cast<int>(cinfo_.output_height), false);
    return true;
  }

  File f_;
  JpegError err_;
  jpeg_decompress_struct cinfo_{};
  bool created_ = false;
};

bool JpegSize(File f, int* w, int* h) {
  JpegError err;
  jpeg_decompress_struct cinfo{};
  cinfo.err = QuietJpegErrors(&err);
  // Changed after setjmp and read after a jump back: volatile.
  volatile bool created = false;
  volatile bool ok = false;
  if (setjmp(err.jump) == 0) {
    jpeg_create_decompress(&cinfo);
    created = true;
    jpeg_stdio_src(&cinfo, f.get());
    jpeg_read_header(&cinfo, TRUE);
    *w = static_cast<int>(cinfo.image_width);
    *h = static_cast<int>(cinfo.image_height);
    ok = RowsOk(cinfo.image_width, cinfo.image_height);
  }
  if (created) jpeg_destroy_decompress(&cinfo);
  return ok;
}

// ---- PNG (libpng, row by row) ----

[[noreturn]] void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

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
  static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  while (pos + 8 <= size && std::fread(head, 1, 8, f) == 8) {
    const uint32_t length = Be32(head);
    pos += 8;
    if (std::memcmp(head + 4, "IHDR", 4) == 0 && length >= 13) {
      unsigned char ihdr[13];
      if (std::fread(ihdr, 1, 13, f) != 13) return false;
      if (std::fseek(f, -13, SEEK_CUR) != 0) return false;
      const int colourType = ihdr[9];
      const int channels = colourType < 7 ? kChannels[colourType] : 0;
      rowBits = uint64_t{Be32(ihdr)} * ihdr[8] * static_cast<uint64_t>(channels);
      height = Be32(ihdr + 4);
    } else if (std::memcmp(head + 4, "IDAT", 4) == 0) {
      idat += std::min<long long>(length, size - pos);
    } else if (std::memcmp(head + 4, "IEND", 4) == 0) {
      break;
    }
    pos += static_cast<long long>(length) + 4;
    if (std::fseek(f, static_cast<long>(std::min(pos, size)), SEEK_SET) != 0) return false;
  }
  std::fseek(f, 0, SEEK_SET);
  const long double need = static_cast<long double>(height) * ((rowBits + 7) / 8);
  return need <= 1032.0L * idat + 4096;
}

class PngReader final : public ImageReader {
 public:
  static std::unique_ptr<ImageReader> Open(File f) {
    if (!PngDataCanHoldItsRows(f.get())) return nullptr;
    std::unique_ptr<PngReader> r(new PngReader(std::move(f)));
    if (!r->png_ || !r->info_ || !r->Begin()) return nullptr;
    return r;
  }
  ~PngReader() override { png_destroy_read_struct(&png_, &info_, nullptr); }

 protected:
  bool Decode(uint8_t* rgb, uint8_t* alpha, int count) override {
    const size_t w = static_cast<size_t>(width());
    const size_t rowBytes = w * channels_;
    if (!whole_.empty()) {
      const uint8_t* from = whole_.data() + static_cast<size_t>(rowsRead()) * rowBytes;
      if (channels_ == 3) std::memcpy(rgb, from, count * rowBytes);
      else SplitRgba(from, count * w, rgb, alpha);
      return true;
    }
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
  explicit PngReader(File f) : ImageReader(0, 0, false), f_(std::move(f)) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (png_) info_ = png_create_info_struct(png_);
  }

  bool Begin() {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_init_io(png_, f_.get());
    png_read_info(png_, info_);
    const png_uint_32 w = png_get_image_width(png_, info_), h = png_get_image_height(png_, info_);
    if (!RowsOk(w, h)) return false;
    const int colourType = png_get_color_type(png_, info_);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    png_set_expand(png_);  // palette to RGB, small greys to 8 bits, tRNS to alpha
    png_set_scale_16(png_);
    png_set_gray_to_rgb(png_);
    const int passes = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    channels_ = png_get_channels(png_, info_);
    if (channels_ != (alpha ? 4 : 3) || png_get_rowbytes(png_, info_) != static_cast<size_t>(w) * channels_)
      return false;
    SetSize(static_cast<int>(w), static_cast<int>(h), alpha);
    if (alpha) row_.resize(static_cast<size_t>(w) * 4);
    if (passes > 1) {
      // Interlaced rows come in seven passes over the whole picture: it is
      // decoded whole here.
      if (!SizeOk(w, h)) return false;
      const size_t rowBytes = static_cast<size_t>(w) * channels_;
      whole_.resize(rowBytes * h);
      // A member, as nothing with a destructor may live in this frame: an
      // error jumps back over it.
      rowPointers_.resize(h);
      for (png_uint_32 y = 0; y < h; ++y) rowPointers_[y] = whole_.data() + y * rowBytes;
      png_read_image(png_, rowPointers_.data());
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

bool PngSize(File f, int* w, int* h) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  volatile bool ok = false;  // set after setjmp, read after a jump back
  if (info && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f.get());
    png_read_info(png, info);
    const png_uint_32 pw = png_get_image_width(png, info), ph = png_get_image_height(png, info);
    ok = RowsOk(pw, ph);
    *w = static_cast<int>(pw);
    *h = static_cast<int>(ph);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// ---- GIF (giflib), the first picture of the file, decoded whole ----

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

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// LZW codes are at most 12 bits and stand for at most 4096 pixels, so a GIF
// paints at most 2731 pixels per byte of its file.
bool GifDataCanHold(uint64_t pixels, size_t bytes) { return pixels <= 2731 * static_cast<uint64_t>(bytes) + 4096; }

bool GifSize(const std::string& bytes, int* w, int* h) {
  GifSource src{&bytes, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, GifRead, &err));
  if (!gif) return false;
  *w = gif->SWidth;
  *h = gif->SHeight;
  return *w > 0 && *h > 0;
}

bool LoadGif(const std::string& bytes, Bitmap* out) {
  GifSource src{&bytes, 0};
  int err = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&src, GifRead, &err));
  if (!gif) return false;
  const int sw = gif->SWidth, sh = gif->SHeight;
  if (!SizeOk(sw, sh) || !GifDataCanHold(static_cast<uint64_t>(sw) * sh, bytes.size())) return false;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return false;
    if (type == TERMINATE_RECORD_TYPE) return false;  // no picture at all
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &code, &ext) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && ext) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif.get(), &ext) != GIF_OK) return false;
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) return false;
    break;
  }
  const GifImageDesc& d = gif->Image;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || d.Width <= 0 || d.Height <= 0 || !SizeOk(d.Width, d.Height) ||
      !GifDataCanHold(static_cast<uint64_t>(d.Width) * d.Height, bytes.size()))
    return false;
  // The picture's rows in file order; interlaced pictures store every eighth
  // row first, then the fourth, the second and the rest.
  std::vector<GifPixelType> indices(static_cast<size_t>(d.Width) * d.Height);
  std::vector<int> order;
  order.reserve(d.Height);
  if (d.Interlace) {
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = kStart[p]; y < d.Height; y += kStep[p]) order.push_back(y);
  } else {
    for (int y = 0; y < d.Height; ++y) order.push_back(y);
  }
  for (int y : order)
    if (DGifGetLine(gif.get(), indices.data() + static_cast<size_t>(y) * d.Width, d.Width) != GIF_OK) return false;

  if (!Allocate(out, sw, sh, true)) return false;
  // Outside the first picture the canvas is transparent.
  std::fill(out->alpha.begin(), out->alpha.end(), 0);
  for (int y = 0; y < d.Height; ++y) {
    int ty = d.Top + y;
    if (ty < 0 || ty >= out->height) continue;
    for (int x = 0; x < d.Width; ++x) {
      int tx = d.Left + x;
      if (tx < 0 || tx >= out->width) continue;
      int index = indices[static_cast<size_t>(y) * d.Width + x];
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
  return true;
}

// ---- BMP (gdk-pixbuf's BMP loader, fed from memory), decoded whole ----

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

// ---- TIFF (libtiff's RGBA conversion, by strips or tiles) ----

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

void TiffQuiet(const char*, const char*, va_list) {}

std::unique_ptr<TIFF, TiffCloser> OpenTiff(const std::string& path) {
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
    auto tif = OpenTiff(path);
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

bool TiffSize(const std::string& path, int* w, int* h) {
  auto tif = OpenTiff(path);
  if (!tif) return false;
  uint32_t tw = 0, th = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &tw) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &th))
    return false;
  if (!RowsOk(tw, th)) return false;
  *w = static_cast<int>(tw);
  *h = static_cast<int>(th);
  return true;
}

Format SniffFile(FILE* f) {
  unsigned char head[8];
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fseek(f, 0, SEEK_SET);
  return Sniff(head, n);
}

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

// ---- Readers ----

void ImageReader::SetSize(int width, int height, bool hasAlpha) {
  width_ = width;
  height_ = height;
  hasAlpha_ = hasAlpha;
}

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
  next_ += count;
  return true;
}

bool ImageReader::SkipRows(int count) {
  Bitmap scratch;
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

std::unique_ptr<ImageReader> OpenImage(const std::string& path) {
  File f(Fopen(path, "rb"));
  if (!f) return nullptr;
  switch (SniffFile(f.get())) {
    case Format::kJpeg: return JpegReader::Open(std::move(f));
    case Format::kPng: return PngReader::Open(std::move(f));
    case Format::kTiff: {
      const uint64_t size = static_cast<uint64_t>(FileSize(f.get()));
      f.reset();
      return TiffReader::Open(path, size);
    }
    case Format::kGif:
    case Format::kBmp: {
      const bool gif = SniffFile(f.get()) == Format::kGif;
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
  if (!reader || !SizeOk(reader->width(), reader->height())) return false;
  const int w = reader->width(), h = reader->height();
  const bool alpha = reader->hasAlpha();
  // The bitmap grows with the rows decoded: a file that breaks off early
  // never costs the memory its header asked for.
  const int band = std::max(1, static_cast<int>((size_t{8} << 20) / (static_cast<size_t>(w) * 3)));
  Bitmap b;
  b.width = w;
  for (int row = 0; row < h;) {
    const int n = std::min(band, h - row);
    b.rgb.resize(static_cast<size_t>(row + n) * w * 3);
    if (alpha) b.alpha.resize(static_cast<size_t>(row + n) * w);
    if (!reader->ReadRows(b, row, n)) return false;
    row += n;
  }
  b.height = h;
  if (alpha && std::all_of(b.alpha.begin(), b.alpha.end(), [](uint8_t a) { return a == 255; }))
    std::vector<uint8_t>().swap(b.alpha);
  *out = std::move(b);
  return true;
}

bool ImageSize(const std::string& path, int* width, int* height) {
  File f(Fopen(path, "rb"));
  if (!f) return false;
  const Format format = SniffFile(f.get());
  int w = 0, h = 0;
  bool ok = false;
  switch (format) {
    case Format::kJpeg: ok = JpegSize(std::move(f), &w, &h); break;
    case Format::kPng: ok = PngSize(std::move(f), &w, &h); break;
    case Format::kTiff:
      f.reset();
      ok = TiffSize(path, &w, &h);
      break;
    case Format::kGif:
    case Format::kBmp: {
      std::string bytes;
      if (!ReadAllOf(f.get(), &bytes)) return false;
      ok = format == Format::kGif ? GifSize(bytes, &w, &h) : BmpSize(bytes, &w, &h);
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

// ---- Drawing ----

ScaledDraw::ScaledDraw(const PixelRect& dst, int targetWidth, int targetHeight, const PixelRect& src,
                       int imageWidth, int imageHeight) {
  if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0) return;
  if (imageWidth <= 0 || imageHeight <= 0) return;
  x0_ = std::max(dst.x, 0);
  x1_ = static_cast<int>(std::min<int64_t>(int64_t{dst.x} + dst.width, targetWidth));
  y0_ = std::max(dst.y, 0);
  y1_ = static_cast<int>(std::min<int64_t>(int64_t{dst.y} + dst.height, targetHeight));
  if (x0_ >= x1_ || y0_ >= y1_) return;
  empty_ = false;
  dstY_ = dst.y;
  srcY_ = src.y;
  imageWidth_ = imageWidth;
  imageHeight_ = imageHeight;
  scaleY_ = static_cast<double>(src.height) / dst.height;

  // Per target column: the two source columns and the weight of the second
  // (8-bit fixed point); columns whose point lies outside the image draw
  // nothing.
  const double sx = static_cast<double>(src.width) / dst.width;
  const size_t n = static_cast<size_t>(x1_ - x0_);
  offA_.resize(n);
  offB_.resize(n);
  wx_.resize(n);
  inside_.resize(n);
  allInside_ = true;
  for (int i = x0_; i < x1_; ++i) {
    double pos = src.x + (i - dst.x + 0.5) * sx;  // point in source pixels
    const size_t k = static_cast<size_t>(i - x0_);
    inside_[k] = pos >= 0 && pos < imageWidth;
    allInside_ = allInside_ && inside_[k];
    double c = std::clamp(pos - 0.5, 0.0, static_cast<double>(imageWidth - 1));
    int a = static_cast<int>(c);
    offA_[k] = a * 3;
    offB_[k] = std::min(a + 1, imageWidth - 1) * 3;
    wx_[k] = static_cast<int>((c - a) * 256 + 0.5);
  }
  weights_.assign(n * 8, 0);
  for (size_t k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) {
      weights_[k * 8 + c] = static_cast<uint16_t>(256 - wx_[k]);
      weights_[k * 8 + 3 + c] = static_cast<uint16_t>(wx_[k]);
    }
  // The columns up to the first that reads a pixel other than the next one,
  // or eight bytes past the row's end (the columns go left to right).
  const int rowBytes = imageWidth * 3;
  simdColumns_ = 0;
  while (simdColumns_ < n && offB_[simdColumns_] == offA_[simdColumns_] + 3 && offA_[simdColumns_] + 8 <= rowBytes)
    ++simdColumns_;
}

// Scales one image row across: for each target column and channel the sum
// pixelA * (256 - w) + pixelB * w, unrounded (at most 65280), or rounded to
// eight bits. Two pixels side by side are blended in one step with SSE2.
// (The tables are read through locals: the stores could otherwise alias
// them and make every column reload them.)
void ScaledDraw::ScaleAcross(const uint8_t* row, uint16_t* sums) const {
  const size_t n = offA_.size();
  const int* const offA = offA_.data();
  const int* const offB = offB_.data();
  const int* const wx = wx_.data();
  size_t i = 0;
#if defined(__SSE2__)
  const uint16_t* const weights = weights_.data();
  const __m128i zero = _mm_setzero_si128();
  for (const size_t simd = simdColumns_; i < simd; ++i) {
    __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offA[i])), zero);
    __m128i prod = _mm_mullo_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i * 8)));
    __m128i sum = _mm_add_epi16(prod, _mm_srli_si128(prod, 6));
    // Eight bytes out, the last two overwritten by the next column.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(sums + i * 3), sum);
  }
#endif
  for (; i < n; ++i) {
    const int w1 = wx[i], w0 = 256 - w1;
    const uint8_t* pa = row + offA[i];
    const uint8_t* pb = row + offB[i];
    for (int c = 0; c < 3; ++c) sums[i * 3 + c] = static_cast<uint16_t>(pa[c] * w0 + pb[c] * w1);
  }
}

void ScaledDraw::ScaleAcross(const uint8_t* row, uint8_t* out) const {
  const size_t n = offA_.size();
  const int* const offA = offA_.data();
  const int* const offB = offB_.data();
  const int* const wx = wx_.data();
  size_t i = 0;
#if defined(__SSE2__)
  // Four bytes are stored per column; the last column goes the plain way so
  // that nothing past the drawn pixels is touched.
  const uint16_t* const weights = weights_.data();
  const size_t simd = std::min(simdColumns_, n > 0 ? n - 1 : 0);
  const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi16(128);
  for (; i < simd; ++i) {
    __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + offA[i])), zero);
    __m128i prod = _mm_mullo_epi16(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i * 8)));
    __m128i sum = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(prod, _mm_srli_si128(prod, 6)), half), 8);
    const int bytes = _mm_cvtsi128_si32(_mm_packus_epi16(sum, zero));
    std::memcpy(out + i * 3, &bytes, 4);
  }
#endif
  for (; i < n; ++i) {
    const int w1 = wx[i], w0 = 256 - w1;
    const uint8_t* pa = row + offA[i];
    const uint8_t* pb = row + offB[i];
    for (int c = 0; c < 3; ++c) out[i * 3 + c] = static_cast<uint8_t>((pa[c] * w0 + pb[c] * w1 + 128) >> 8);
  }
}

ScaledDraw::Tap ScaledDraw::RowTap(int y) const {
  Tap t;
  double pos = srcY_ + (y - dstY_ + 0.5) * scaleY_;
  t.inside = pos >= 0 && pos < imageHeight_;
  double c = std::clamp(pos - 0.5, 0.0, static_cast<double>(imageHeight_ - 1));
  t.a = static_cast<int>(c);
  t.b = std::min(t.a + 1, imageHeight_ - 1);
  t.w = static_cast<int>((c - t.a) * 256 + 0.5);
  return t;
}

bool ScaledDraw::SourceRows(int y, int* first, int* last) const {
  if (empty_ || y < y0_ || y >= y1_) return false;
  Tap t = RowTap(y);
  if (!t.inside) return false;
  *first = t.a;
  *last = t.b;
  return true;
}

const uint16_t* ScaledDraw::ScaledRow(int row, const uint8_t* pixels) {
  for (int k = 0; k < 2; ++k)
    if (scaledRow_[k] == row) return scaled_[k].data();
  // Replace the one not used by the row before (rows come top to bottom).
  const int k = scaledRow_[0] < scaledRow_[1] ? 0 : 1;
  std::vector<uint16_t>& out = scaled_[k];
  out.resize(offA_.size() * 3 + 2);  // room for the last column's eight bytes
  ScaleAcross(pixels, out.data());
  scaledRow_[k] = row;
  return out.data();
}

void ScaledDraw::DrawRows(Bitmap& target, int targetTop, int y0, int y1, const Bitmap& rows, int rowsTop) {
  if (empty_ || rows.width != imageWidth_) return;
  const bool hasAlpha = !rows.alpha.empty();
  const size_t iw = static_cast<size_t>(imageWidth_);
  const int64_t rowsHeld = static_cast<int64_t>(rows.rgb.size() / (iw * 3));
  const size_t n = offA_.size();
  for (int y = std::max(y0, y0_); y < std::min(y1, y1_); ++y) {
    const Tap ry = RowTap(y);
    if (!ry.inside) continue;
    if (y - targetTop < 0 || y - targetTop >= target.height) continue;
    if (ry.a < rowsTop || ry.b - rowsTop >= rowsHeld) continue;
    const uint8_t* rowA = rows.rgb.data() + static_cast<size_t>(ry.a - rowsTop) * iw * 3;
    const uint8_t* rowB = rows.rgb.data() + static_cast<size_t>(ry.b - rowsTop) * iw * 3;
    const size_t outRow = static_cast<size_t>(y - targetTop) * target.width + x0_;
    uint8_t* out = target.rgb.data() + outRow * 3;
    uint8_t* outAlpha = target.alpha.empty() ? nullptr : target.alpha.data() + outRow;
    const int wy = ry.w;

    if (!hasAlpha && allInside_) {
      // The common case: an opaque picture wholly inside. The image rows are
      // scaled across once each (two target rows mostly share them), then
      // blended down; rows that fall on an image row need no vertical blend.
      // The sums are those of the one-step bilinear blend, to the bit.
      const size_t m = n * 3;
      if (wy == 0 && scaledRow_[0] != ry.a && scaledRow_[1] != ry.a) {
        // A row no other target row blends: scaled across straight into place.
        ScaleAcross(rowA, out);
      } else if (wy == 0) {
        const uint16_t* top = ScaledRow(ry.a, rowA);
        for (size_t i = 0; i < m; ++i) out[i] = static_cast<uint8_t>((top[i] + 128) >> 8);
      } else {
        const uint16_t* top = ScaledRow(ry.a, rowA);
        const uint16_t* bottom = ScaledRow(ry.b, rowB);
        const uint32_t vy1 = static_cast<uint32_t>(wy), vy0 = 256 - vy1;
        for (size_t i = 0; i < m; ++i) out[i] = static_cast<uint8_t>((top[i] * vy0 + bottom[i] * vy1 + 32768) >> 16);
      }
      if (outAlpha) std::fill(outAlpha, outAlpha + n, 255);
      continue;
    }

    for (size_t i = 0; i < n; ++i) {
      if (!inside_[i]) continue;
      const int w1 = wx_[i];
      const int w00 = (256 - w1) * (256 - wy), w01 = w1 * (256 - wy), w10 = (256 - w1) * wy, w11 = w1 * wy;
      int alpha = 255;
      if (hasAlpha) {
        const uint8_t* aA = rows.alpha.data() + static_cast<size_t>(ry.a - rowsTop) * iw;
        const uint8_t* aB = rows.alpha.data() + static_cast<size_t>(ry.b - rowsTop) * iw;
        const int ca = offA_[i] / 3, cb = offB_[i] / 3;
        alpha = (aA[ca] * w00 + aA[cb] * w01 + aB[ca] * w10 + aB[cb] * w11 + 32768) >> 16;
        if (alpha == 0) continue;
      }
      uint8_t* o = out + i * 3;
      for (int c = 0; c < 3; ++c) {
        int v = (rowA[offA_[i] + c] * w00 + rowA[offB_[i] + c] * w01 + rowB[offA_[i] + c] * w10 +
                 rowB[offB_[i] + c] * w11 + 32768) >> 16;
        o[c] = alpha == 255 ? static_cast<uint8_t>(v)
                            : static_cast<uint8_t>((v * alpha + o[c] * (255 - alpha) + 127) / 255);
      }
      if (outAlpha) outAlpha[i] = static_cast<uint8_t>(alpha + outAlpha[i] * (255 - alpha) / 255);
    }
  }
}

void DrawImage(Bitmap& target, const PixelRect& dst, const Bitmap& image, const PixelRect& src) {
  ScaledDraw draw(dst, target.width, target.height, src, image.width, image.height);
  draw.DrawRows(target, 0, 0, target.height, image, 0);
}

// ---- JPEG writing (libjpeg, into memory) ----

// The encoder writes through its own destination into a string the writer
// owns, so that a picture given up half way leaves nothing behind.
struct JpegWriter::State {
  JpegError err;
  jpeg_compress_struct cinfo{};
  jpeg_destination_mgr dest{};
  unsigned char chunk[65536];
  std::string bytes;
  bool created = false;
  bool failed = false;
  int width = 0, height = 0, written = 0;
};

namespace {

JpegWriter::State* WriterOf(j_compress_ptr cinfo) { return static_cast<JpegWriter::State*>(cinfo->client_data); }

void JpegInitDestination(j_compress_ptr cinfo) {
  auto* s = WriterOf(cinfo);
  s->dest.next_output_byte = s->chunk;
  s->dest.free_in_buffer = sizeof s->chunk;
}

boolean JpegEmptyBuffer(j_compress_ptr cinfo) {
  auto* s = WriterOf(cinfo);
  s->bytes.append(reinterpret_cast<const char*>(s->chunk), sizeof s->chunk);
  s->dest.next_output_byte = s->chunk;
  s->dest.free_in_buffer = sizeof s->chunk;
  return TRUE;
}

void JpegTermDestination(j_compress_ptr cinfo) {
  auto* s = WriterOf(cinfo);
  s->bytes.append(reinterpret_cast<const char*>(s->chunk), sizeof s->chunk - s->dest.free_in_buffer);
}

}  // namespace

JpegWriter::JpegWriter() : state_(std::make_unique<State>()) {}

JpegWriter::~JpegWriter() {
  if (state_->created) jpeg_destroy_compress(&state_->cinfo);
}

bool JpegWriter::Start(int width, int height, int quality) {
  State& s = *state_;
  if (s.created || width <= 0 || height <= 0 || width > 65500 || height > 65500) {
    s.failed = true;
    return false;
  }
  s.cinfo.err = QuietJpegErrors(&s.err);
  if (setjmp(s.err.jump)) {
    s.failed = true;
    return false;
  }
  jpeg_create_compress(&s.cinfo);
  s.created = true;
  s.cinfo.client_data = &s;
  s.dest.init_destination = JpegInitDestination;
  s.dest.empty_output_buffer = JpegEmptyBuffer;
  s.dest.term_destination = JpegTermDestination;
  s.cinfo.dest = &s.dest;
  s.cinfo.image_width = static_cast<JDIMENSION>(width);
  s.cinfo.image_height = static_cast<JDIMENSION>(height);
  s.cinfo.input_components = 3;
  s.cinfo.in_color_space = JCS_EXT_RGB;
  jpeg_set_defaults(&s.cinfo);
  jpeg_set_quality(&s.cinfo, std::clamp(quality, 1, 100), TRUE);
  s.cinfo.dct_method = JDCT_ISLOW;
  jpeg_set_colorspace(&s.cinfo, JCS_YCbCr);
  // 4:2:0: full-size luminance, chroma halved both ways.
  s.cinfo.comp_info[0].h_samp_factor = 2;
  s.cinfo.comp_info[0].v_samp_factor = 2;
  for (int i = 1; i < 3; ++i) {
    s.cinfo.comp_info[i].h_samp_factor = 1;
    s.cinfo.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&s.cinfo, TRUE);
  s.width = width;
  s.height = height;
  return true;
}

bool JpegWriter::WriteRows(const Bitmap& rows, int from, int count) {
  State& s = *state_;
  const size_t stride = static_cast<size_t>(s.width) * 3;
  if (!s.created || s.failed || rows.width != s.width || from < 0 || count < 0 || count > s.height - s.written ||
      rows.rgb.size() < (static_cast<size_t>(from) + count) * stride) {
    s.failed = true;
    return false;
  }
  if (setjmp(s.err.jump)) {
    s.failed = true;
    return false;
  }
  JSAMPROW ptrs[16];
  for (int done = 0; done < count;) {
    const int n = std::min(count - done, 16);
    for (int i = 0; i < n; ++i)
      ptrs[i] = const_cast<JSAMPROW>(rows.rgb.data() + (static_cast<size_t>(from) + done + i) * stride);
    JDIMENSION got = jpeg_write_scanlines(&s.cinfo, ptrs, static_cast<JDIMENSION>(n));
    if (got == 0) {
      s.failed = true;
      return false;
    }
    done += static_cast<int>(got);
    s.written += static_cast<int>(got);
  }
  return true;
}

bool JpegWriter::Finish(std::string* bytes) {
  State& s = *state_;
  if (!s.created || s.failed || s.written != s.height) return false;
  if (setjmp(s.err.jump)) {
    s.failed = true;
    return false;
  }
  jpeg_finish_compress(&s.cinfo);
  *bytes = std::move(s.bytes);
  s.bytes.clear();
  return true;
}

bool EncodeJpeg(const Bitmap& bitmap, int quality, std::string* bytes) {
  if (bitmap.width <= 0 || bitmap.height <= 0) return false;
  JpegWriter writer;
  return writer.Start(bitmap.width, bitmap.height, quality) && writer.WriteRows(bitmap, 0, bitmap.height) &&
         writer.Finish(bytes);
}

bool SaveJpeg(const Bitmap& bitmap, const std::string& path, int quality) {
  std::string bytes;
  if (!EncodeJpeg(bitmap, quality, &bytes)) return false;
  if (WriteFileBytes(path, bytes)) return true;
  RemoveFile(path);
  return false;
}

}  // namespace plat
