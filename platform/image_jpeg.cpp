// JPEG pictures through libjpeg: reading row by row, and writing row by
// row into memory.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>

// libjpeg's headers want the standard C declarations before them.
#include <jpeglib.h>
#include <jerror.h>

#include "platform/image.h"
#include "platform/image_codecs.h"

namespace plat {

namespace codec {

namespace {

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
  static std::unique_ptr<ImageReader> Open(File f, uint64_t memoryLimit) {
    std::unique_ptr<JpegReader> r(new JpegReader(std::move(f)));
    if (!r->created_ || !r->Begin(memoryLimit)) return nullptr;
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

  bool Begin(uint64_t memoryLimit) {
    const long long fileSize = FileSize(f_.get());
    if (setjmp(err_.jump)) return false;
    // The library's memory manager counts what it allocates; with no backing
    // store here, arrays past the limit (a progressive picture's
    // coefficients) end the decoding with an error instead.
    if (memoryLimit > 0) cinfo_.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(memoryLimit, LONG_MAX));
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

}  // namespace

std::unique_ptr<ImageReader> OpenJpeg(File f, uint64_t memoryLimit) {
  return JpegReader::Open(std::move(f), memoryLimit);
}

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

}  // namespace codec

std::unique_ptr<ImageReader> OpenJpegImage(const std::string& path, uint64_t memoryLimit) {
  codec::File f = codec::OpenIfFormat(path, ImageFormat::kJpeg);
  return f ? codec::OpenJpeg(std::move(f), memoryLimit) : nullptr;
}

// ---- JPEG writing (libjpeg, into memory) ----

// The encoder writes through its own destination into a string the writer
// owns, so that a picture given up half way leaves nothing behind.
struct JpegWriter::State {
  codec::JpegError err;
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
  s.cinfo.err = codec::QuietJpegErrors(&s.err);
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
  return WriteFileWhole(path, bytes, Durability::kUnsynced);
}


}  // namespace plat
