#include "palette.h"

#include <libimagequant.h>

#include <cstdio>

#include "platform/files.h"

namespace hueforge {

bool ComputePalette(const plat::Bitmap& picture, int colours, std::vector<uint8_t>* palette) {
  if (picture.width <= 0 || picture.height <= 0 || colours < 2 || colours > 256) return false;
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  std::vector<uint8_t> rgba(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    rgba[4 * i] = picture.rgb[3 * i];
    rgba[4 * i + 1] = picture.rgb[3 * i + 1];
    rgba[4 * i + 2] = picture.rgb[3 * i + 2];
    rgba[4 * i + 3] = picture.alpha.empty() ? 255 : picture.alpha[i];
  }
  liq_attr* attr = liq_attr_create();
  if (!attr) return false;
  bool ok = false;
  if (liq_set_max_colors(attr, colours) == LIQ_OK) {
    liq_image* image = liq_image_create_rgba(attr, rgba.data(), picture.width, picture.height, 0);
    liq_result* result = nullptr;
    if (image && liq_image_quantize(image, attr, &result) == LIQ_OK) {
      const liq_palette* pal = liq_get_palette(result);
      palette->assign(static_cast<size_t>(colours) * 3, 0);
      for (unsigned i = 0; i < pal->count && i < static_cast<unsigned>(colours); ++i) {
        (*palette)[3 * i] = pal->entries[i].r;
        (*palette)[3 * i + 1] = pal->entries[i].g;
        (*palette)[3 * i + 2] = pal->entries[i].b;
      }
      liq_result_destroy(result);
      ok = true;
    }
    if (image) liq_image_destroy(image);
  }
  liq_attr_destroy(attr);
  return ok;
}

namespace {

int Fail(const std::string& text) {
  std::fprintf(stderr, "Hueforge: %s\n", text.c_str());
  return 1;
}

// The destination picture is the source's bytes, once they are known to
// decode as a picture.
int WritePicture(const std::string& source, const std::string& destination, plat::Bitmap* picture) {
  if (!plat::LoadImage(source, picture)) return Fail("cannot read the picture " + source);
  std::string bytes;
  if (!plat::ReadFileBytes(source, &bytes) || !plat::WriteFileBytes(destination, bytes))
    return Fail("cannot write the picture " + destination);
  return 0;
}

int WritePalette(const plat::Bitmap& picture, int colours, const std::string& path) {
  std::vector<uint8_t> palette;
  if (!ComputePalette(picture, colours, &palette)) return Fail("cannot compute the palette " + path);
  if (!plat::WriteFileBytes(path, std::string(palette.begin(), palette.end())))
    return Fail("cannot write the palette " + path);
  return 0;
}

}  // namespace

int RunPaletteTool(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "0") {
    plat::Bitmap picture;
    return WritePicture(args[1], args[2], &picture);
  }
  if (args.size() == 5 && args[0] == "1") {
    plat::Bitmap picture;
    if (int rc = WritePicture(args[1], args[2], &picture)) return rc;
    if (int rc = WritePalette(picture, 256, args[3])) return rc;
    return WritePalette(picture, 16, args[4]);
  }
  return Fail("usage: Hueforge.exe 0 <source> <destination> | 1 <source> <destination> <palette256> <palette16>");
}

}  // namespace hueforge
