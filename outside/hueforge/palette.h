// The palette tool's work: the colour palettes of a picture, computed from
// its pixels by quantisation (libimagequant).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/image.h"

namespace hueforge {

// The picture's palette of at most 'colours' entries as R, G, B bytes, padded
// with zero bytes to exactly colours x 3 bytes. False when the quantiser
// fails (an empty picture).
bool ComputePalette(const plat::Bitmap& picture, int colours, std::vector<uint8_t>* palette);

// Runs the tool on its arguments (after the program name): "0" source
// destination for a PNG picture, "1" source destination palette256
// palette16 for a JPEG picture. Returns the exit code; messages go to
// standard error.
int RunPaletteTool(const std::vector<std::string>& args);

}  // namespace hueforge
