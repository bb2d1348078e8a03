// The palette tool's work: the 256- and 16-colour palettes of a picture,
// computed by quantisation (libimagequant) from an even sample of its pixels.
//
// Map starts the tool once per tile, so its cost is what a cartridge costs:
// the picture is read a band of rows at a time and only the sample is kept,
// the sample's colours are counted once and both palettes are quantised from
// that one histogram, and the quantiser runs on the calling thread alone.
#pragma once
#include <libimagequant.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/image.h"

namespace hueforge {

// The most pixels a sample keeps. A tile of 600 x 600 pixels is sampled at
// every third pixel of every third row; measured on generated maps, the
// palettes of such a sample map the whole tile as faithfully (within a few
// hundredths of a level per channel) as palettes of all its pixels.
inline constexpr int64_t kSamplePixels = 40000;

// The quantiser's speed (1 slowest to 10 fastest). At 7 it still refines
// its colours (the faster settings skip that and lose a tenth of a level
// for 256 colours, half a level for 16) at a tenth of the default's time.
inline constexpr int kQuantizerSpeed = 7;

// The decoder's working memory for one picture. Pictures are read by rows,
// so only the forms that are decoded whole (progressive JPEGs, interlaced
// PNGs) can reach it; past it a picture is refused.
inline constexpr uint64_t kDecodeMemoryLimit = uint64_t{256} << 20;

// Every step-th pixel of every step-th row, as RGBA.
struct PixelSample {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};

// The sampling step for a picture of this size: the smallest that keeps at
// most kSamplePixels pixels.
int SampleStep(int width, int height);

// Reads the picture's rows to the end and keeps the sample. False when the
// picture turns out damaged or cut short.
bool SamplePicture(plat::ImageReader& picture, PixelSample* sample);

// One colour of a sample (R, G, B, A from the lowest byte up) and the number
// of its pixels.
struct ColourCount {
  uint32_t rgba = 0;
  uint32_t pixels = 0;
};

// A sample's histogram: each colour it holds, once, in the order of its
// first pixel in the sample, and the number of pixels of the whole sample.
struct ColourHistogram {
  std::vector<ColourCount> colours;
  int64_t pixels = 0;
};

// Counts the sample's colours. The work grows linearly with the sample.
ColourHistogram CountColours(const PixelSample& sample);

// The palette of at most 'colours' entries (2 to 256) quantised from the
// histogram, as R, G, B bytes, padded with zero bytes to exactly colours x 3
// bytes, the quantiser working at the given speed. As the quantiser weighs
// the pixels of a picture, no colour counts for more than a tenth of the
// sample, so that one colour covering half a tile (a sea) does not take most
// of the entries. False when the quantiser fails (an empty histogram).
bool ComputePalette(const ColourHistogram& histogram, int colours, std::vector<uint8_t>* palette,
                    int speed = kQuantizerSpeed);

// The quantiser's palette as R, G, B bytes, in its order, padded with zero
// bytes to exactly colours x 3 bytes.
std::vector<uint8_t> PaletteBytes(const liq_palette& palette, int colours);

// Runs the tool on its arguments (after the program name): "0" source
// destination for a PNG picture, "1" source destination palette256
// palette16 for a JPEG picture. The destination is the source's bytes once
// they are known to be a whole picture of the mode's format. The files are
// written beside their paths and renamed onto them once all are written, so
// a run that fails leaves the files at those paths as they were and nothing
// beside them. Returns the exit code; messages go to standard error.
int RunPaletteTool(const std::vector<std::string>& args);

}  // namespace hueforge
