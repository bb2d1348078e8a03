#include "palette.h"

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

namespace {

// Sorts the items by a 32-bit key, keeping items of one key in their order:
// a radix sort of the key's four bytes, passing over a byte every item
// shares (a JPEG picture's alpha, the high bytes of small numbers).
template <typename T, typename Key>
void SortByKey(std::vector<T>& items, Key key) {
  std::vector<T> sorted(items.size());
  for (int shift = 0; shift < 32; shift += 8) {
    size_t start[257] = {};
    for (const T& item : items) ++start[((key(item) >> shift) & 0xFF) + 1];
    if (std::find(start + 1, start + 257, items.size()) != start + 257) continue;
    for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
    for (const T& item : items) sorted[start[(key(item) >> shift) & 0xFF]++] = item;
    items.swap(sorted);
  }
}

}  // namespace

ColourHistogram CountColours(const PixelSample& sample) {
  ColourHistogram histogram;
  const size_t pixels = sample.rgba.size() / 4;
  histogram.pixels = static_cast<int64_t>(pixels);
  // Each pixel's colour and place, sorted by colour; a run of one colour
  // starts at its first pixel.
  struct Pixel {
    uint32_t rgba, at;
  };
  std::vector<Pixel> byColour(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &sample.rgba[4 * i];
    byColour[i] = {uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24,
                   static_cast<uint32_t>(i)};
  }
  SortByKey(byColour, [](const Pixel& p) { return p.rgba; });
  struct Run {
    ColourCount count;
    uint32_t first;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < pixels;) {
    size_t j = i + 1;
    while (j < pixels && byColour[j].rgba == byColour[i].rgba) ++j;
    runs.push_back({{byColour[i].rgba, static_cast<uint32_t>(j - i)}, byColour[i].at});
    i = j;
  }
  // The colours in the order the quantiser meets them in a picture, so that
  // it lays out its table of them as it would.
  SortByKey(runs, [](const Run& r) { return r.first; });
  histogram.colours.reserve(runs.size());
  for (const Run& r : runs) histogram.colours.push_back(r.count);
  return histogram;
}

namespace {

// Gives the quantiser the counted colours of a sample of that many pixels.
// It takes counted colours as a picture of (the entries of its first call) x
// (the entries of all calls) pixels, which sizes its table of colours and
// caps each colour's weight at a tenth of it: the first call is made just
// large enough that this is the sample's size (entries of no weight added
// where the colours are too few), so the table stays as small as the
// sample's and the cap is no tighter than the one for the sample itself.
bool AddCounts(liq_histogram* counted, liq_attr* attr, std::vector<liq_histogram_entry>& entries, int64_t pixels) {
  const size_t n = entries.size();
  const size_t rows = std::max<size_t>(n, static_cast<size_t>((pixels + static_cast<int64_t>(n) - 1) / n));
  const size_t first = std::min(n, static_cast<size_t>((pixels + static_cast<int64_t>(rows) - 1) / rows));
  liq_histogram_entry none = entries[0];
  none.count = 0;
  entries.resize(rows, none);
  const auto add = [&](size_t from, size_t to) {
    return from == to ||
           liq_histogram_add_colors(counted, attr, &entries[from], static_cast<int>(to - from), 0) == LIQ_OK;
  };
  return add(0, first) && add(first, rows);
}

}  // namespace

std::vector<uint8_t> PaletteBytes(const liq_palette& palette, int colours) {
  std::vector<uint8_t> bytes(static_cast<size_t>(colours) * 3, 0);
  for (unsigned i = 0; i < palette.count && i < static_cast<unsigned>(colours); ++i) {
    bytes[3 * i] = palette.entries[i].r;
    bytes[3 * i + 1] = palette.entries[i].g;
    bytes[3 * i + 2] = palette.entries[i].b;
  }
  return bytes;
}

bool ComputePalette(const ColourHistogram& histogram, int colours, std::vector<uint8_t>* palette, int speed) {
  if (histogram.colours.empty() || colours < 2 || colours > 256) return false;
  // The quantiser counts a pixel of full weight as 255 and, given a picture,
  // caps a colour's weight at a tenth of its pixels (each 128 such units);
  // the same cap here weighs the sample as it would weigh the picture.
  const uint64_t cap = static_cast<uint64_t>(histogram.pixels) * 128 / 10;
  std::vector<liq_histogram_entry> entries(histogram.colours.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const uint32_t c = histogram.colours[i].rgba;
    entries[i].color = {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                        static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)};
    entries[i].count = static_cast<unsigned>(std::min<uint64_t>(uint64_t{histogram.colours[i].pixels} * 255, cap));
  }
  liq_attr* attr = liq_attr_create();
  if (!attr) return false;
  bool ok = false;
  liq_histogram* counted = nullptr;
  liq_result* result = nullptr;
  if (liq_set_max_colors(attr, colours) == LIQ_OK && liq_set_speed(attr, speed) == LIQ_OK &&
      (counted = liq_histogram_create(attr)) != nullptr && AddCounts(counted, attr, entries, histogram.pixels) &&
      liq_histogram_quantize(counted, attr, &result) == LIQ_OK) {
    *palette = PaletteBytes(*liq_get_palette(result), colours);
    ok = true;
  }
  if (result) liq_result_destroy(result);
  if (counted) liq_histogram_destroy(counted);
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
  // One histogram, quantised twice.
  const ColourHistogram histogram = CountColours(sample);
  std::vector<Palette> palettes{{palette256, {}}, {palette16, {}}};
  if (!ComputePalette(histogram, 256, &palettes[0].colours)) return Fail("cannot compute the palette " + palette256);
  if (!ComputePalette(histogram, 16, &palettes[1].colours)) return Fail("cannot compute the palette " + palette16);
  return WriteOutputs(source, destination, palettes);
}

}  // namespace

int RunPaletteTool(const std::vector<std::string>& args) {
  if (args.size() == 3 && args[0] == "0") return PreparePng(args[1], args[2]);
  if (args.size() == 5 && args[0] == "1") return PrepareJpeg(args[1], args[2], args[3], args[4]);
  return Fail("usage: Hueforge.exe 0 <source> <destination> | 1 <source> <destination> <palette256> <palette16>");
}

}  // namespace hueforge
