#include "cutter.h"

#include <cctype>
#include <cmath>
#include <map>
#include <cstdio>
#include <limits>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "state.h"
#include "tilenames.h"

namespace {

// Products of pixel sizes and scales are truncated or rounded up; a value
// that misses a whole number only by floating-point noise counts as that
// number, so a tile that exactly fills its cell is not one pixel short.
constexpr double kNoise = 1e-3;

int Trunc(double v) { return static_cast<int>(std::trunc(v + (v >= 0 ? kNoise : -kNoise))); }
int Ceil(double v) { return static_cast<int>(std::ceil(v - kNoise)); }

bool Fits(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

// Offset, in seconds, of an edge within its cell (cell C seconds; doubled:
// the longitude cell is twice the latitude cell).
double OffsetInCell(double value, char level, bool doubled, double C) {
  double d, m, s, total;
  CalcFromDecDegToDegMinSec(value, d, m, s, total);
  int di = static_cast<int>(std::fabs(d)), mi = static_cast<int>(m);
  switch (level) {
    case 'G': return s - C * std::trunc(s / C);
    case 'F': return doubled ? (mi % 2) * 60 + s : s;
    case 'D': return doubled ? (mi % 20) * 60 + s : (mi % 10) * 60 + s;
    default: {
      int span = doubled ? 200 : 100;
      return (((di * 60) % span + mi) % span) * 60 + s;
    }
  }
}

enum class Part { kFirst, kFurther, kLast };

struct Column {
  Part part;
  double x;      // left edge in image pixels
  double width;  // covered width in image pixels (fw, cw or rw)
  double west;   // west edge of the cell in degrees
  bool firstFurther;
};

struct Row {
  Part part;
  double y;
  double height;
  double north;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Writes a tile whose name is known to be new in the folder.
bool SaveNewTile(const plat::Bitmap& tile, const std::string& path) {
  std::string bytes;
  if (!plat::EncodeJpeg(tile, kTileJpegQuality, &bytes)) return false;
  FILE* f = plat::FopenAsWritten(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) plat::RemoveFile(path);
  return ok;
}

}  // namespace

bool SaveJPGWithCompressionSetting(const plat::Bitmap& image, const std::string& fileName) {
  return plat::SaveJpeg(image, fileName, kTileJpegQuality);
}

void ProgressFile() {
  if (Tw.nrtiles <= 0) return;
  long long value = static_cast<long long>(Tw.currenttile) * 100 / Tw.nrtiles;
  if (value >= 101) return;
  // The file already says so: rewriting the same number thousands of times
  // costs a file creation per tile and changes nothing.
  if (value == Tw.progressWritten) return;
  Tw.progressWritten = static_cast<int32_t>(value);
  FILE* f = plat::Fopen("percentage_KMZ.txt", "w");
  if (!f) return;
  std::fprintf(f, "%lld", value);
  std::fclose(f);
}

int CutImageInTiles(const std::string& KMLPath, const std::string& ImageName, double LatNRead,
                    double LatSRead, double LonERead, double LonWRead, std::string& TilesDirectory) {
  // 1. The tile folder and the image.
  std::string folder = KMLPath + "/";
  TilesDirectory = folder;
  if (!plat::FolderExists(KMLPath)) plat::MakeFolder(KMLPath);
  plat::Bitmap image;
  if (!plat::LoadImage(ImageName, &image)) return 3;
  const double W = image.width, H = image.height;

  const char level = CellLevel();
  // Bounds that cannot place the image (reversed, empty, not finite) would
  // make every size below undefined: no tile can be built from them.
  if (level == 0 || !(LatNRead > LatSRead) || !(LonERead > LonWRead) || !Fits(LatNRead) ||
      !Fits(LatSRead) || !Fits(LonERead) || !Fits(LonWRead))
    return 4;

  const double latCellMin = level == 'G' ? 0.3333333333333333 : Tw.CellSize;
  const bool doubled = LatNRead > 60 || LatNRead <= -60;
  const double lonCellMin = doubled ? 2 * latCellMin : latCellMin;
  const double latC = level == 'G' ? 20 : latCellMin * 60;
  const double lonC = doubled ? 2 * latC : latC;

  // Tile height, one for the whole image.
  double tDouble = (H / (LatNRead - LatSRead)) * latCellMin / 60;
  if (!Fits(tDouble)) return 4;
  int T = Trunc(tDouble);
  if (level != 'G' && T > 600) T = 600;
  if (Tw.usgsfile && level == 'F') T = Tw.USGS_pixel_y;
  if (T <= 0) return 4;

  // 2. Scales.
  const double dppAcross = (LonERead - LonWRead) / W;
  const double dppDown = -(LatNRead - LatSRead) / H;
  const double E = LonWRead + W * dppAcross;
  const double S = LatNRead + H * dppDown;
  double d, m, s, totW, totE, totN, totS;
  CalcFromDecDegToDegMinSec(LonWRead, d, m, s, totW);
  CalcFromDecDegToDegMinSec(E, d, m, s, totE);
  CalcFromDecDegToDegMinSec(LatNRead, d, m, s, totN);
  CalcFromDecDegToDegMinSec(S, d, m, s, totS);
  const double ppsAcross = W / std::fabs(totW - totE);
  const double ppsDown = H / std::fabs(totN - totS);
  const double ppmAcross = W / std::fabs(60 * LonWRead - 60 * E);
  const double ppmDown = H / std::fabs(60 * LatNRead - 60 * S);
  const double cw = ppmAcross * lonCellMin;
  const double ch = ppmDown * latCellMin;
  if (!Fits(cw) || !Fits(ch) || cw <= 0 || ch <= 0) return 4;
  const double sy = T / ch;

  // 3-4. The grid anchored at the north-west corner of the image.
  const double pLon = OffsetInCell(LonWRead, level, doubled, lonC);
  const double pLat = OffsetInCell(LatNRead, level, false, latC);
  double westEdge, fw, northEdge, fh;
  if (LonWRead > 0) {
    westEdge = LonWRead - pLon / 3600;
    fw = (lonC - pLon) * ppsAcross;
  } else {
    westEdge = LonWRead - (lonC - pLon) / 3600;
    fw = pLon * ppsAcross;
  }
  if (LatNRead > 0) {
    northEdge = LatNRead + (latC - pLat) / 3600;
    fh = pLat * ppsDown;
  } else {
    northEdge = LatNRead + pLat / 3600;
    fh = (latC - pLat) * ppsDown;
  }
  if (!Fits(fw) || !Fits(fh)) return 4;

  // 5. Columns and rows of the walk.
  std::vector<Column> cols{{Part::kFirst, 0, fw, westEdge, false}};
  double west = westEdge, x = fw;
  while (W - x >= cw - kNoise) {
    west += lonCellMin / 60;
    cols.push_back({Part::kFurther, x, cw, west, cols.size() == 1});
    x += cw;
  }
  if (W - x > kNoise) cols.push_back({Part::kLast, x, W - x, west + lonCellMin / 60, cols.size() == 1});
  std::vector<Row> rows{{Part::kFirst, 0, fh, northEdge}};
  double north = northEdge, y = fh;
  while (H - y >= ch - kNoise) {
    north -= latCellMin / 60;
    rows.push_back({Part::kFurther, y, ch, north});
    y += ch;
  }
  if (H - y > kNoise) rows.push_back({Part::kLast, y, H - y, north - latCellMin / 60});

  // The order of the tiles: the first row, then the first column of the
  // other rows, then the other rows without their first column.
  std::vector<std::pair<size_t, size_t>> order;
  for (size_t c = 0; c < cols.size(); ++c) order.emplace_back(0, c);
  for (size_t r = 1; r < rows.size(); ++r) order.emplace_back(r, 0);
  for (size_t r = 1; r < rows.size(); ++r)
    for (size_t c = 1; c < cols.size(); ++c) order.emplace_back(r, c);

  // The files already in the tile folder, by their names ignoring case: an
  // earlier image's tiles are merged into. Looking each new tile up on disk
  // would list the folder once per tile.
  std::map<std::string, std::string> existing;
  for (const std::string& n : plat::ListNames(plat::JoinPath(KMLPath, "*"))) existing[Lower(n)] = n;

  // 6-7. Each tile.
  for (auto [ri, ci] : order) {
    const Row& row = rows[ri];
    const Column& col = cols[ci];
    double tileWidth;
    CalcXRezolution(row.north - latCellMin / 60, row.north, T, tileWidth);
    const int tileW = Trunc(tileWidth);
    const double sx = tileWidth / cw;

    plat::PixelRect src, dst;
    // Across.
    if (col.part == Part::kFirst) {
      src.x = 0;
      src.width = Trunc(fw);
      dst.x = Trunc(tileWidth - sx * fw);
      dst.width = Ceil(sx * fw);
    } else if (col.part == Part::kFurther) {
      src.x = Trunc(col.x);
      src.width = (ri == 0 && col.firstFurther) ? Ceil(cw) : Trunc(cw);
      dst.x = 0;
      dst.width = row.part == Part::kFirst ? Trunc(cw * sx) : tileW;
    } else {
      src.x = Trunc(col.x);
      src.width = Ceil(col.width);
      dst.x = 0;
      dst.width = Trunc(col.width * sx);
    }
    // Down.
    if (row.part == Part::kFirst) {
      src.y = 0;
      src.height = Trunc(fh);
      dst.y = Trunc(T - sy * fh);
      dst.height = Ceil(sy * fh);
    } else if (row.part == Part::kFurther) {
      src.y = Trunc(row.y);
      src.height = Trunc(ch);
      dst.y = 0;
      dst.height = col.part == Part::kFurther ? T : Trunc(ch * sy);
    } else {
      src.y = Trunc(row.y);
      src.height = Ceil(row.height);
      dst.y = 0;
      dst.height = Trunc(row.height * sy);
    }

    if (dst.width <= 0 || dst.height <= 0) continue;
    const bool whole = dst.x <= 0 && dst.y <= 0 && dst.x + dst.width >= tileW && dst.y + dst.height >= T;
    if ((level == 'G' || level == 'F') && !whole) continue;

    plat::Bitmap tile;
    if (!plat::NewBitmap(tileW, T, kTileBackground[0], kTileBackground[1], kTileBackground[2], &tile))
      return 4;
    const std::string name = Degree2DEGMIN(row.north, col.west);
    auto found = existing.find(Lower(name));
    if (found != existing.end()) {
      // A tile of an earlier image: the new part is drawn over it.
      const std::string path = folder + found->second;
      plat::Bitmap old;
      if (!plat::LoadImage(path, &old)) return 4;
      plat::DrawImage(tile, {0, 0, old.width, old.height}, old, {0, 0, old.width, old.height});
      plat::DrawImage(tile, dst, image, src);
      const std::string copy = folder + "copy.JPG";
      if (!SaveJPGWithCompressionSetting(tile, copy)) return 4;
      bool copied = plat::CopyFile(copy, path);
      plat::RemoveFile(copy);
      if (!copied) return 4;
    } else {
      plat::DrawImage(tile, dst, image, src);
      if (!SaveNewTile(tile, folder + name)) return 4;
      existing[Lower(name)] = name;
      ++Tw.currenttile;
      ProgressFile();
    }
  }
  return 1;
}
