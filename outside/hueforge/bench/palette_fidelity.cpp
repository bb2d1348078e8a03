// Benchmark: the palettes Hueforge.exe writes for every tile of a folder,
// against the quantiser at its default settings on every pixel of the tile
// (the reference: the best palettes the quantiser makes, at its full cost).
// For each it prints how faithfully the palettes show the tiles - the mean
// absolute difference per channel between a tile and the tile mapped
// through its palette (each pixel to the nearest entry, as the navigator
// shows it), averaged over the tiles - and the processor time per tile: for ours the whole Hueforge.exe process (start,
// decoding, sampling, both palettes, writing), for the reference the two
// quantisations alone. Then the ratios ours / reference and the goals they
// hold: a difference at most 0.1 level (256 colours) and 0.2 level (16
// colours) above the reference's, in at most half its processor time.
//
//   palette_fidelity <Hueforge.exe> <tile folder>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "palette.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/process.h"

namespace {

double ProcessSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

double ChildSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Mean absolute difference per channel between the picture and the picture
// mapped through the palette, summed over its pixels (divide by 3 x pixels).
double MappedError(const hueforge::PixelSample& picture, const std::vector<uint8_t>& palette) {
  double sum = 0;
  const size_t entries = palette.size() / 3;
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    const uint8_t* p = &picture.rgba[i];
    int best = 1 << 30;
    size_t at = 0;
    for (size_t k = 0; k < entries; ++k) {
      const int dr = p[0] - palette[3 * k], dg = p[1] - palette[3 * k + 1], db = p[2] - palette[3 * k + 2];
      const int d = dr * dr + dg * dg + db * db;
      if (d < best) best = d, at = k;
    }
    sum += std::abs(p[0] - palette[3 * at]) + std::abs(p[1] - palette[3 * at + 1]) + std::abs(p[2] - palette[3 * at + 2]);
  }
  return sum;
}

// The quantiser at its default speed on every pixel of the picture, given
// to it whole (it counts the colours itself, weighted by its own map of the
// picture's noisy areas): the best palette it makes, at its full cost.
bool ReferencePalette(const hueforge::PixelSample& picture, int colours, std::vector<uint8_t>* palette) {
  liq_attr* attr = liq_attr_create();
  liq_image* image = attr ? liq_image_create_rgba(attr, picture.rgba.data(), picture.width, picture.height, 0) : nullptr;
  liq_result* result = nullptr;
  const bool ok = image && liq_set_max_colors(attr, colours) == LIQ_OK &&
                  liq_image_quantize(image, attr, &result) == LIQ_OK;
  if (ok) *palette = hueforge::PaletteBytes(*liq_get_palette(result), colours);
  if (result) liq_result_destroy(result);
  if (image) liq_image_destroy(image);
  if (attr) liq_attr_destroy(attr);
  return ok;
}

std::vector<uint8_t> Palette(const std::string& path) {
  std::string bytes;
  plat::ReadFileBytes(path, &bytes);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: palette_fidelity <Hueforge.exe> <tile folder>\n");
    return 2;
  }
  const std::string tool = argv[1], folder = argv[2];
  const auto names = plat::ListNames(folder + "/*.jpg");
  if (!names) {
    std::fprintf(stderr, "palette_fidelity: cannot list %s\n", folder.c_str());
    return 1;
  }
  const std::string scratch = plat::CurrentFolder() + "/palette_fidelity.tmp";
  plat::MakeFolder(scratch);
  struct Totals {
    double error256 = 0, error16 = 0, seconds = 0;
  } ours, reference;
  double channels = 0;
  int tiles = 0;
  for (const std::string& name : *names) {
    const std::string tile = folder + "/" + name;
    // Every pixel of the tile, to measure against.
    auto reader = plat::OpenJpegImage(tile);
    if (!reader) continue;
    hueforge::PixelSample whole;
    whole.width = reader->width();
    whole.height = reader->height();
    plat::Bitmap bitmap;
    bitmap.width = whole.width;
    bitmap.rgb.resize(size_t{3} * whole.width * whole.height);
    if (!reader->ReadRows(bitmap, 0, whole.height)) continue;
    for (size_t i = 0; i < bitmap.rgb.size(); i += 3)
      whole.rgba.insert(whole.rgba.end(), {bitmap.rgb[i], bitmap.rgb[i + 1], bitmap.rgb[i + 2], 255});

    const double before = ChildSeconds();
    const plat::ProcessResult run = plat::RunAndWait(
        tool, std::vector<std::string>{"1", tile, scratch + "/t.jpg", scratch + "/t.pal", scratch + "/t_16c.pal"});
    ours.seconds += ChildSeconds() - before;
    if (!run.started || run.exitCode != 0) {
      std::fprintf(stderr, "%s failed on %s\n", tool.c_str(), tile.c_str());
      return 1;
    }
    ours.error256 += MappedError(whole, Palette(scratch + "/t.pal"));
    ours.error16 += MappedError(whole, Palette(scratch + "/t_16c.pal"));

    const double start = ProcessSeconds();
    std::vector<uint8_t> p256, p16;
    if (!ReferencePalette(whole, 256, &p256) || !ReferencePalette(whole, 16, &p16)) return 1;
    reference.seconds += ProcessSeconds() - start;
    reference.error256 += MappedError(whole, p256);
    reference.error16 += MappedError(whole, p16);
    channels += 3.0 * whole.width * whole.height;
    ++tiles;
  }
  plat::RemoveTree(scratch);
  if (tiles == 0) {
    std::fprintf(stderr, "no JPEG tile in %s\n", folder.c_str());
    return 1;
  }
  std::printf("palettes of %d tiles: mean absolute difference per channel, and processor time per tile\n", tiles);
  std::printf("  %-44s %6s %6s %10s\n", "", "256", "16", "ms/tile");
  auto line = [&](const char* what, const Totals& t) {
    std::printf("  %-44s %6.2f %6.2f %10.1f\n", what, t.error256 / channels, t.error16 / channels,
                1000 * t.seconds / tiles);
  };
  line("Hueforge.exe (sample, speed 7, whole process)", ours);
  line("quantiser defaults, every pixel", reference);
  // A ratio over a figure of 0 means nothing: "n/a".
  auto ratio = [](double a, double b) {
    char text[16];
    if (b > 0)
      std::snprintf(text, sizeof text, "%.2f", a / b);
    else
      std::snprintf(text, sizeof text, "n/a");
    return std::string(text);
  };
  std::printf("  %-44s %6s %6s %10s\n", "ours / reference", ratio(ours.error256, reference.error256).c_str(),
              ratio(ours.error16, reference.error16).c_str(), ratio(ours.seconds, reference.seconds).c_str());
  std::printf("  goal: differences at most 0.1 (256) and 0.2 (16) above the reference's; time at most 0.5 x\n");
  return 0;
}
