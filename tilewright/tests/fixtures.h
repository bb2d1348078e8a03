// Fixtures of the tilewright tests, made at run time: colour-coded JPEGs,
// zip archives written with minizip, KML ground overlays, ".map" files.
#pragma once
#include <minizip/zip.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/image.h"
#include "platform/tests/test_util.h"

namespace fixtures {

// One zip member: its name inside the archive and its bytes, stored deflated by MakeZip.
struct Entry {
  std::string name;
  std::string bytes;
  std::string centralExtra = {};  // extra field of the central directory
  // Passed to minizip's tm_year as given; when zero the whole date stays zero-initialised and the
  // other date fields are ignored.
  int dosYear = 0;           // 0: no date given
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Writes the entries in order into a new archive at path. Once any step fails, the later steps are
// skipped, but the archive is still closed; the result is true only if every step and the close
// succeeded.
inline bool MakeZip(const std::string& path, const std::vector<Entry>& entries) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  bool ok = true;
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    if (e.dosYear) {
      info.tmz_date.tm_year = static_cast<uInt>(e.dosYear);
      // Entry months count from 1, while tm_mon counts from 0, so a month of 3 is stored as 2.
      info.tmz_date.tm_mon = static_cast<uInt>(e.month - 1);
      info.tmz_date.tm_mday = static_cast<uInt>(e.day);
      info.tmz_date.tm_hour = static_cast<uInt>(e.hour);
      info.tmz_date.tm_min = static_cast<uInt>(e.minute);
      info.tmz_date.tm_sec = static_cast<uInt>(e.second);
    }
    ok = ok && zipOpenNewFileInZip64(z, e.name.c_str(), &info, nullptr, 0,
                                     e.centralExtra.empty() ? nullptr : e.centralExtra.data(),
                                     static_cast<uInt>(e.centralExtra.size()), nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(z, e.bytes.data(), static_cast<unsigned>(e.bytes.size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  }
  // zipClose is evaluated before ok, so the archive is closed even after an earlier failure.
  ok = zipClose(z, nullptr) == ZIP_OK && ok;
  return ok;
}

// A distinct colour for each cell of a small grid.
inline void CellColour(int row, int col, uint8_t rgb[3]) {
  // Five levels 55 apart, far beyond the 6 to 12 tolerance the tests allow. Red follows the column
  // and green the row, so each cell of a 5 x 5 grid gets its own pair; for example, row 1, column
  // 2 gives {130, 75, 20}.
  static const uint8_t levels[5] = {20, 75, 130, 185, 240};
  rgb[0] = levels[col % 5];
  rgb[1] = levels[row % 5];
  rgb[2] = levels[(row + 2 * col) % 5];
}

// An image of rows x cols cells of cellW x cellH pixels, each cell a flat
// colour of CellColour, or a colour given by a function.
template <class F>
plat::Bitmap Painted(int width, int height, F colourAt) {
  // The pixels are row-major RGB, three bytes each; colourAt writes the three bytes of pixel (x,
  // y) in place.
  plat::Bitmap b;
  plat::NewBitmap(width, height, 0, 0, 0, &b);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) colourAt(x, y, &b.rgb[(static_cast<size_t>(y) * width + x) * 3]);
  return b;
}

// A pixel's cell is found by integer division. With cells 50 wide and 60 high, pixel (120, 70)
// lies in row 1, column 2.
inline plat::Bitmap ColourGrid(int rows, int cols, int cellW, int cellH) {
  return Painted(cols * cellW, rows * cellH,
                 [&](int x, int y, uint8_t* px) { CellColour(y / cellH, x / cellW, px); });
}

// Returns the bytes of the bitmap coded as a JPEG at quality 95. Every call writes the same
// scratch file, so each call overwrites the previous one.
inline std::string JpegBytes(const plat::Bitmap& b, const testutil::TempDir& scratch) {
  std::string path = scratch / "scratch-image.jpg";
  plat::SaveJpeg(b, path, 95);
  return testutil::ReadAll(path);
}

// Mean colour of a rectangle of a bitmap.
inline void Mean(const plat::Bitmap& b, int x0, int y0, int x1, int y1, double out[3]) {
  // The rectangle is half-open: x0 to x1-1 and y0 to y1-1. It is not checked against the bitmap,
  // so callers must keep it inside. An empty rectangle yields zeros.
  double sum[3] = {0, 0, 0};
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n)
      for (int c = 0; c < 3; ++c) sum[c] += b.rgb[(static_cast<size_t>(y) * b.width + x) * 3 + c];
  for (int c = 0; c < 3; ++c) out[c] = n ? sum[c] / n : 0;
}

// True when every channel is within tolerance, bounds included; a mean of 128 matches 120 at
// tolerance 8.
inline bool Near(const double mean[3], const uint8_t rgb[3], double tolerance) {
  for (int c = 0; c < 3; ++c)
    if (std::fabs(mean[c] - rgb[c]) > tolerance) return false;
  return true;
}

struct Overlay {
  std::string href;
  double north, south, east, west;
  // Only this value leaves out the drawOrder element.
  int drawOrder = -1000000;  // none
  // Written only inside a LatLonBox, so a quad never carries a rotation.
  double rotation = 0;
  bool quad = false;  // corners as a LatLonQuad instead of a LatLonBox
};

// Builds a KML document with CRLF line endings, one GroundOverlay per entry, each with a fixed
// name. Coordinates are printed with twelve decimals.
inline std::string Kml(const std::vector<Overlay>& overlays) {
  std::string k = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                  "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n<Document>\r\n";
  char buf[512];
  for (const Overlay& o : overlays) {
    k += "  <GroundOverlay>\r\n    <name>overlay</name>\r\n";
    if (o.drawOrder != -1000000) {
      std::snprintf(buf, sizeof buf, "    <drawOrder>%d</drawOrder>\r\n", o.drawOrder);
      k += buf;
    }
    k += "    <Icon>\r\n      <href>" + o.href + "</href>\r\n    </Icon>\r\n";
    if (o.quad) {
      // The quad's corners run SW, SE, NE, NW, each as longitude, latitude, 0.
      std::snprintf(buf, sizeof buf,
                    "    <gx:LatLonQuad>\r\n      <coordinates>\r\n"
                    "        %.12f,%.12f,0 %.12f,%.12f,0 %.12f,%.12f,0 %.12f,%.12f,0\r\n"
                    "      </coordinates>\r\n    </gx:LatLonQuad>\r\n",
                    o.west, o.south, o.east, o.south, o.east, o.north, o.west, o.north);
    } else {
      std::snprintf(buf, sizeof buf,
                    "    <LatLonBox>\r\n      <north>%.12f</north>\r\n      <south>%.12f</south>\r\n"
                    "      <east>%.12f</east>\r\n      <west>%.12f</west>\r\n",
                    o.north, o.south, o.east, o.west);
      k += buf;
      if (o.rotation != 0) {
        std::snprintf(buf, sizeof buf, "      <rotation>%g</rotation>\r\n", o.rotation);
        k += buf;
      }
      k += "    </LatLonBox>\r\n";
    }
    // The quad text waits in buf until here, so it follows the Icon element just as the LatLonBox
    // does.
    if (o.quad) k += buf;
    k += "  </GroundOverlay>\r\n";
  }
  k += "</Document>\r\n</kml>\r\n";
  return k;
}

// A ".map" calibration laid out by line numbers: line 3 the image, line 9
// the projection, line 10 a grid point, line 40 the projection setup, lines
// 46/48 pixel corners, 50-53 the corners NW, NE, SE, SW.
inline std::string MapFile(const std::string& image, const std::string& projection, double north,
                           double south, double east, double west, int width, int height,
                           const std::string& point10 = "Point01,xy,    0,    0,in, deg,    ,        ,N,    ,        ,E, grid,   ,           ,           ,N",
                           const std::string& setup40 = "Projection Setup,,,,,,,,,,") {
  std::vector<std::string> lines(53);
  lines[0] = "OziExplorer Map Data File Version 2.2";
  lines[1] = "test map";
  lines[2] = image;
  lines[3] = "1 ,Map Code,";
  lines[4] = "WGS 84,WGS 84,   0.0000,   0.0000,WGS 84";
  lines[5] = "Reserved 1";
  lines[6] = "Reserved 2";
  lines[7] = "Magnetic Variation,,,E";
  lines[8] = "Map Projection," + projection + ",PolyCal,No,AutoCalOnly,No,BSBUseWPX,No";
  lines[9] = point10;
  // Points 10 to 38 are left without coordinates.
  for (int i = 10; i < 39; ++i) lines[i] = "Point" + std::to_string(i) + ",xy,     ,     ,in, deg,    ,        ,N,    ,        ,W, grid,   ,           ,           ,N";
  lines[39] = setup40;
  lines[40] = "Map Feature = MF ; Map Comment = MC     These follow if they exist";
  lines[41] = "Track File = TF      These follow if they exist";
  lines[42] = "Moving Map Parameters = MM?    These follow if they exist";
  lines[43] = "MM0,Yes";
  lines[44] = "MMPNUM,4";
  char buf[160];
  std::snprintf(buf, sizeof buf, "MMPXY,1,0,0");
  lines[45] = buf;
  // Pixel corners count from 0, so a width of 400 puts the east corners at x = 399.
  std::snprintf(buf, sizeof buf, "MMPXY,2,%d,0", width - 1);
  lines[46] = buf;
  std::snprintf(buf, sizeof buf, "MMPXY,3,%d,%d", width - 1, height - 1);
  lines[47] = buf;
  std::snprintf(buf, sizeof buf, "MMPXY,4,0,%d", height - 1);
  lines[48] = buf;
  // Each MMPLL line gives its corner as longitude first, then latitude.
  std::snprintf(buf, sizeof buf, "MMPLL,1, %12.8f, %12.8f", west, north);
  lines[49] = buf;
  std::snprintf(buf, sizeof buf, "MMPLL,2, %12.8f, %12.8f", east, north);
  lines[50] = buf;
  std::snprintf(buf, sizeof buf, "MMPLL,3, %12.8f, %12.8f", east, south);
  lines[51] = buf;
  std::snprintf(buf, sizeof buf, "MMPLL,4, %12.8f, %12.8f", west, south);
  lines[52] = buf;
  std::string text;
  // Every line, the last one included, ends in CRLF.
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

}  // namespace fixtures
