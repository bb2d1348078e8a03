#include "palette.h"

#include <libimagequant.h>
#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/files.h"
#include "platform/run_folder.h"

namespace hueforge {

int SampleStep(int width, int height) {
  const int64_t pixels = int64_t{width} * height;
  int step = 1;
  while (((width + int64_t{step} - 1) / step) * ((height + int64_t{step} - 1) / step) > kSamplePixels &&
         pixels > kSamplePixels)
    ++step;
  return step;
}

bool SamplePicture(plat::ImageReader& picture, PixelSample* sample) {
  const int w = picture.width(), h = picture.height();
  const int step = SampleStep(w, h);
  sample->width = (w + step - 1) / step;
  sample->height = (h + step - 1) / step;
  sample->rgba.assign(static_cast<size_t>(sample->width) * sample->height * 4, 255);
  // A band of rows whose first row is a sampled row: the rows after it are
  // decoded and passed over.
  plat::Bitmap rows;
  rows.width = w;
  rows.rgb.resize(static_cast<size_t>(w) * 3 * step);
  if (picture.hasAlpha()) rows.alpha.resize(static_cast<size_t>(w) * step);
  uint8_t* out = sample->rgba.data();
  for (int y = 0; y < h; y += step) {
    const int count = std::min(step, h - y);
    if (!picture.ReadRows(rows, 0, count)) return false;
    const uint8_t* rgb = rows.rgb.data();
    const uint8_t* alpha = rows.alpha.empty() ? nullptr : rows.alpha.data();
    for (int x = 0; x < w; x += step, out += 4) {
      out[0] = rgb[3 * x];
      out[1] = rgb[3 * x + 1];
      out[2] = rgb[3 * x + 2];
      if (alpha) out[3] = alpha[x];
    }
  }
  return true;
}

bool ComputePalette(const PixelSample& sample, int colours, std::vector<uint8_t>* palette, int speed) {
  if (sample.width <= 0 || sample.height <= 0 || colours < 2 || colours > 256) return false;
  // The quantiser parallelises with OpenMP; a team of one runs every region
  // on this thread and starts no other.
  omp_set_num_threads(1);
  liq_attr* attr = liq_attr_create();
  if (!attr) return false;
  bool ok = false;
  if (liq_set_max_colors(attr, colours) == LIQ_OK && liq_set_speed(attr, speed) == LIQ_OK) {
    liq_image* image = liq_image_create_rgba(attr, sample.rgba.data(), sample.width, sample.height, 0);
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

// Opens the source as the mode's format, within the decoder's budget.
int OpenSource(const std::string& source, plat::ImageFormat format, std::unique_ptr<plat::ImageReader>* reader) {
  const plat::ImageFormat found = plat::SniffImage(source);
  if (!plat::FileExists(source)) return Fail("cannot read the picture " + source);
  if (found != format)
    return Fail(source + " is not a " + (format == plat::ImageFormat::kJpeg ? "JPEG" : "PNG") + " picture");
  *reader = format == plat::ImageFormat::kJpeg ? plat::OpenJpegImage(source, kDecodeMemoryLimit)
                                               : plat::OpenPngImage(source, kDecodeMemoryLimit);
  if (!*reader) return Fail("cannot read the picture " + source + " (damaged, or too large to decode in " +
                            std::to_string(kDecodeMemoryLimit >> 20) + " MiB)");
  return 0;
}

// A palette's bytes and the path they are written to.
struct Palette {
  std::string path;
  std::vector<uint8_t> colours;
};

// Writes the tool's files: the destination picture (a copy of the source)
// and the palettes, all or none (plat::ReplaceFilesTogether): a failure
// leaves every earlier file at the paths as it was, and nothing beside them,
// and so does a kill, once the next run writes in that folder. They are
// Map's working files (its "DI" folder), not synced. Where even the files
// already replaced could not be put back, the earlier ones wait beside them
// with the record of the set, and the next run there puts the set back
// whole: so Map never finds a picture without its palettes, nor a palette
// of another picture.
int WriteOutputs(const std::string& source, const std::string& destination, const std::vector<Palette>& palettes) {
  std::vector<std::string> paths{destination};
  for (const Palette& p : palettes) paths.push_back(p.path);
  const plat::ReplacedTogether result = plat::ReplaceFilesTogether(
      paths,
      [&](size_t i, FILE* f) {
        if (i == 0) return plat::CopyContent(source, f);
        const std::vector<uint8_t>& colours = palettes[i - 1].colours;
        return std::fwrite(colours.data(), 1, colours.size(), f) == colours.size();
      },
      plat::Durability::kUnsynced);
  if (result.done) return 0;
  return Fail((result.failed == 0 ? "cannot write the picture " : "cannot write the palette ") + paths[result.failed]);
}

int PreparePng(const std::string& source, const std::string& destination) {
  std::unique_ptr<plat::ImageReader> picture;
  if (int rc = OpenSource(source, plat::ImageFormat::kPng, &picture)) return rc;
  if (!picture->SkipRows(picture->height())) return Fail("cannot read the picture " + source);
  return WriteOutputs(source, destination, {});
}

int PrepareJpeg(const std::string& source, const std::string& destination, const std::string& palette256,
                const std::string& palette16) {
  std::unique_ptr<plat::ImageReader> picture;
  if (int rc = OpenSource(source, plat::ImageFormat::kJpeg, &picture)) return rc;
  PixelSample sample;
  if (!SamplePicture(*picture, &sample)) return Fail("cannot read the picture " + source);
  picture.reset();
  std::vector<Palette> palettes{{palette256, {}}, {palette16, {}}};
  if (!ComputePalette(sample, 256, &palettes[0].colours)) return Fail("cannot compute the palette " + palette256);
  if (!ComputePalette(sample, 16, &palettes[1].colours)) return Fail("cannot compute the palette " + palette16);
  return WriteOutputs(source, destination, palettes);
}

}  // namespace

int RunPaletteTool(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "0") return PreparePng(args[1], args[2]);
  if (args.size() == 5 && args[0] == "1") return PrepareJpeg(args[1], args[2], args[3], args[4]);
  return Fail("usage: Hueforge.exe 0 <source> <destination> | 1 <source> <destination> <palette256> <palette16>");
}

}  // namespace hueforge
