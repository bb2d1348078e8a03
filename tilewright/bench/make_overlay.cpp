// Writes a KMZ of one ground overlay for benchmarks and the demo: a JPEG of
// colour cells (width x height pixels) with a KML that places it with its
// north-west corner at the given latitude and longitude, spanning the given
// degrees. The JPEG is also left beside the KMZ for other tools.
//
//   make_overlay <out.kmz> <width> <height> <north> <west> <span lat> <span lon>
#include <minizip/zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/image.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: make_overlay <out.kmz> <width> <height> <north> <west> <span lat> <span lon>\n");
    return 2;
  }
  const std::string kmz = argv[1];
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  const double north = std::atof(argv[4]), west = std::atof(argv[5]);
  const double spanLat = std::atof(argv[6]), spanLon = std::atof(argv[7]);

  plat::Bitmap image;
  if (!plat::NewBitmap(width, height, 0, 0, 0, &image)) return 1;
  // Cells of 97 pixels with a gentle gradient, so the JPEG is not trivial.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &image.rgb[(static_cast<size_t>(y) * width + x) * 3];
      int cx = x / 97, cy = y / 97;
      p[0] = static_cast<uint8_t>(40 + (cx * 53) % 180 + (x % 97) / 8);
      p[1] = static_cast<uint8_t>(40 + (cy * 71) % 180 + (y % 97) / 8);
      p[2] = static_cast<uint8_t>(40 + ((cx + cy) * 37) % 180);
    }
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
