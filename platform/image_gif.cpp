// GIF pictures through giflib: the first picture of the file, decoded
// whole.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/image.h"
#include "platform/image_codecs.h"

namespace plat::codec {

namespace {

// Holds the bytes giflib reads and how far it has got; the string must outlive the GifFileType
// opened over it, since GifRead reads through the pointer.
struct GifSource {
  const std::string* bytes;
  size_t pos;
};

// Copies at most len bytes from pos and advances pos, so a short file yields a short read instead
// of reading past the end: with 10 bytes, pos 8 and len 4, two bytes are copied and 2 is returned,
// then 0 on every later call.
int GifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  size_t n = std::min<size_t>(static_cast<size_t>(len), s->bytes->size() - s->pos);
  std::memcpy(buf, s->bytes->data() + s->pos, n);
  s->pos += n;
  return static_cast<int>(n);
}

// Lets unique_ptr close the file on every return path; the close error is discarded.
struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};

// LZW codes are at most 12 bits and stand for at most 4096 pixels, so a GIF
// paints at most 2731 pixels per byte of its file.
bool GifDataCanHold(uint64_t pixels, size_t bytes) { return pixels <= 2731 * static_cast<uint64_t>(bytes) + 4096; }

}  // namespace

// Reads only the header DGifOpen parses, so the size is the logical screen's, not the first
// picture's; no pixel data is decoded.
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
  // The canvas is checked against the pixel limit and against what the file's bytes could paint
  // before anything is allocated.
  if (!SizeOk(sw, sh) || !GifDataCanHold(static_cast<uint64_t>(sw) * sh, bytes.size())) return false;
  // Taken from the last graphics control extension before the first picture; a later one
  // overwrites an earlier one.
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
      // Every sub-block of the extension must be consumed, until ext comes back null, before the
      // next record type can be read.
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
  // The picture's own colour map wins over the global one; with neither there are no colours, so
  // the file is refused.
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  if (!map || d.Width <= 0 || d.Height <= 0 || !SizeOk(d.Width, d.Height) ||
      !GifDataCanHold(static_cast<uint64_t>(d.Width) * d.Height, bytes.size()))
    return false;
  // The picture's rows in file order; interlaced pictures store every eighth
  // row first, then the fourth, the second and the rest.
  std::vector<GifPixelType> indices(static_cast<size_t>(d.Width) * d.Height);
  // The destination row of each line in the order DGifGetLine returns them: for an interlaced
  // picture 10 rows high, 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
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

  // The bitmap has the screen's size; the picture is placed at its Left and Top, and the parts
  // falling off the canvas are clipped.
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
      // Transparent pixels, and indices past the end of the map, keep alpha 0.
      if (index == transparent || index >= map->ColorCount) continue;
      size_t p = static_cast<size_t>(ty) * out->width + tx;
      out->rgb[p * 3] = map->Colors[index].Red;
      out->rgb[p * 3 + 1] = map->Colors[index].Green;
      out->rgb[p * 3 + 2] = map->Colors[index].Blue;
      out->alpha[p] = 255;
    }
  }
  // A canvas that came out wholly opaque drops its alpha plane, so callers see an opaque bitmap.
  if (std::all_of(out->alpha.begin(), out->alpha.end(), [](uint8_t a) { return a == 255; }))
    std::vector<uint8_t>().swap(out->alpha);
  return true;
}

}  // namespace plat::codec
