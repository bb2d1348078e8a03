// Writes a KMZ of one ground overlay for benchmarks and the demo: a JPEG
// (width x height pixels) with a KML that places it with its north-west
// corner at the given latitude and longitude, spanning the given degrees.
// The JPEG is also left beside the KMZ for other tools.
//
// The picture is colour cells with a gentle gradient ("cells", the default),
// or ("terrain") what a scanned chart or a shaded relief looks like to a
// palette: smooth gradients, pixel noise and flat-coloured shapes with hard
// edges, so that a palette of few colours has real work to do.
//
//   make_overlay <out.kmz> <width> <height> <north> <west> <span lat> <span lon> [cells|terrain]
#include <minizip/zip.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/image.h"

namespace {

void PaintCells(plat::Bitmap& image) {
  // Cells of 97 pixels with a gentle gradient, so the JPEG is not trivial.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
      int cx = x / 97, cy = y / 97;
      p[0] = static_cast<uint8_t>(40 + (cx * 53) % 180 + (x % 97) / 8);
      p[1] = static_cast<uint8_t>(40 + (cy * 71) % 180 + (y % 97) / 8);
      p[2] = static_cast<uint8_t>(40 + ((cx + cy) * 37) % 180);
    }
}

// A small fixed generator, so every run paints the same picture.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void PaintTerrain(plat::Bitmap& image) {
  const int w = image.width, h = image.height;
  Random random;
  // Smooth colour fields: a few waves of different lengths per channel.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * w + x) * 3];
      const double u = x / 1000.0, v = y / 1000.0;
      const double relief = std::sin(u * 2.1 + std::sin(v * 1.3)) + std::cos(v * 1.7 - u * 0.6);
      const int noise = random.Below(11) - 5;
      p[0] = Clamp(120 + 60 * relief + 30 * std::sin(v * 5.3) + noise);
      p[1] = Clamp(140 + 45 * relief + 35 * std::cos(u * 4.1 + v) + noise);
      p[2] = Clamp(110 - 40 * relief + 50 * std::sin(u * 3.3 - v * 2.2) + noise);
    }
  // Flat shapes with hard edges: discs (lakes, towns) and bands (roads).
  const int shapes = std::max(8, w * h / 40000);
  for (int s = 0; s < shapes; ++s) {
    const uint8_t colour[3] = {static_cast<uint8_t>(random.Below(256)), static_cast<uint8_t>(random.Below(256)),
                               static_cast<uint8_t>(random.Below(256))};
    const int cx = random.Below(w), cy = random.Below(h);
    if (random.Below(3) == 0) {
      const int thick = 2 + random.Below(6), length = 40 + random.Below(400);
      const bool across = random.Below(2) == 0;
      for (int i = 0; i < length; ++i)
        for (int t = 0; t < thick; ++t) {
          const int x = across ? cx + i : cx + t, y = across ? cy + t : cy + i;
          if (x < w && y < h) std::copy(colour, colour + 3, &image.rgb[(static_cast<size_t>(y) * w + x) * 3]);
        }
    } else {
      const int r = 5 + random.Below(60);
      for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
        for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x)
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
            std::copy(colour, colour + 3, &image.rgb[(static_cast<size_t>(y) * w + x) * 3]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pattern = argc == 9 ? argv[8] : "cells";
  if ((argc != 8 && argc != 9) || (pattern != "cells" && pattern != "terrain")) {
    std::fprintf(stderr,
                 "usage: make_overlay <out.kmz> <width> <height> <north> <west> <span lat> <span lon> [cells|terrain]\n");
    return 2;
  }
  const std::string kmz = argv[1];
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const double north = std::atof(argv[4]), west = std::atof(argv[5]);
  const double spanLat = std::atof(argv[6]), spanLon = std::atof(argv[7]);

  plat::Bitmap image;
  if (!plat::NewBitmap(width, height, 0, 0, 0, &image)) return 1;
  if (pattern == "terrain") PaintTerrain(image);
  else PaintCells(image);
  const std::string jpeg = kmz.substr(0, kmz.rfind('.')) + ".jpg";
  if (!plat::SaveJpeg(image, jpeg, 90)) return 1;
  image = plat::Bitmap();
  std::string bytes;
  if (!plat::ReadFileBytes(jpeg, &bytes)) return 1;

  char kml[1024];
  std::snprintf(kml, sizeof kml,
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Folder>\n"
                "  <GroundOverlay>\n    <name>overlay</name>\n"
                "    <Icon>\n      <href>files/map.jpg</href>\n    </Icon>\n"
                "    <LatLonBox>\n      <north>%.12f</north>\n      <south>%.12f</south>\n"
                "      <east>%.12f</east>\n      <west>%.12f</west>\n    </LatLonBox>\n"
                "  </GroundOverlay>\n</Folder>\n</kml>\n",
                north, north - spanLat, west + spanLon, west);

  zipFile z = zipOpen64(kmz.c_str(), APPEND_STATUS_CREATE);
  if (!z) return 1;
  bool ok = true;
  auto add = [&](const char* name, const std::string& data, int level) {
    zip_fileinfo info{};
    ok = ok && zipOpenNewFileInZip64(z, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, level, 1) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  };
  add("doc.kml", kml, Z_DEFAULT_COMPRESSION);
  add("files/map.jpg", bytes, 0);
  ok = zipClose(z, nullptr) == ZIP_OK && ok;
  return ok ? 0 : 1;
}
