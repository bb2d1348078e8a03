#include "cutter.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "state.h"
#include "tilenames.h"
#include "tilegrid/tile_grid.h"
#include "tilegrid/tilewright_exit.h"

namespace {

// Products of pixel sizes and scales are truncated or rounded up; a value
// within kCoverTolerance of a whole number counts as that number, so a tile
// whose image exactly fills its cell is not one pixel short, and a cell the
// image covers whole within that tolerance is covered whole.
int Trunc(double v) { return static_cast<int>(std::trunc(v + (v >= 0 ? kCoverTolerance : -kCoverTolerance))); }
int Ceil(double v) { return static_cast<int>(std::ceil(v - kCoverTolerance)); }

bool Fits(double v) { return std::isfinite(v) && std::fabs(v) < 1e9; }

// Offset, in seconds, of an edge within its cell of C seconds (the latitude
// cell, or the longitude cell in use): counted from the degree, so that the
// cells lie on the grid every map of the place uses.
double OffsetInCell(double value, double C) {
  double d, m, s, total;
  CalcFromDecDegToDegMinSec(value, d, m, s, total);
  return SecondsIntoCell(static_cast<int>(std::fabs(d)), static_cast<int>(m), s, static_cast<int>(std::lround(C)));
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
  bool doubled;  // its cells are twice as wide as high (in minutes)
};

// The columns of one longitude cell, anchored at the image's west edge.
struct ColumnSet {
  double cw = 0;  // cell width in image pixels
  double fw = 0;  // covered width of the first column
  std::vector<Column> cols;
};

// The grid of one image: its cells' columns and rows with their pixel
// extents, and the sizes every tile shares. Rows wholly north of 60 degrees
// or wholly south of -60 degrees take the columns of the doubled longitude
// cell, the other rows those of the single one.
struct Layout {
  char level = 0;
  double latCellMin = 0;  // latitude cell in minutes
  int T = 0;              // tile height
  double ch = 0;          // cell height in image pixels
  double sy = 0;          // vertical scale, image to tile
  double fh = 0;          // covered height of the first row
  ColumnSet across[2];    // single, doubled longitude cell
  std::vector<Row> rows;
  const ColumnSet& Columns(const Row& row) const { return across[row.doubled ? 1 : 0]; }
};

// Whether the row of cells between north and north - cell degrees is twice
// as wide as high (the grid's rule, on the rounded edges).
bool DoubledRow(double north, double cellDegrees) { return DoubleWidthCells(north - cellDegrees, north); }

// One image's columns for the longitude cell of a latitude cell of
// latCellMin minutes (latC seconds): as wide, or twice as wide when doubled.
bool MakeColumns(double W, double LonWRead, double ppsAcross, double ppmAcross, bool doubled,
                 double latCellMin, double latC, ColumnSet* set) {
  const double lonCellMin = doubled ? 2 * latCellMin : latCellMin, C = doubled ? 2 * latC : latC;
  const double cw = ppmAcross * lonCellMin;
  if (!Fits(cw) || cw <= 0) return false;
  const double p = OffsetInCell(LonWRead, C);
  double westEdge, fw;
  if (LonWRead > 0) {
    westEdge = LonWRead - p / 3600;
    fw = (C - p) * ppsAcross;
  } else {
    westEdge = LonWRead - (C - p) / 3600;
    fw = p * ppsAcross;
  }
  if (!Fits(fw)) return false;
  set->cw = cw;
  set->fw = fw;
  set->cols = {{Part::kFirst, 0, fw, westEdge, false}};
  double west = westEdge, x = fw;
  while (W - x >= cw - kCoverTolerance) {
    west += lonCellMin / 60;
    set->cols.push_back({Part::kFurther, x, cw, west, set->cols.size() == 1});
    x += cw;
  }
  if (W - x > kCoverTolerance) set->cols.push_back({Part::kLast, x, W - x, west + lonCellMin / 60, set->cols.size() == 1});
  return true;
}

// The grid anchored at the image's north-west corner; false when the bounds
// cannot place the image (reversed, empty, not finite).
bool MakeLayout(int imageWidth, int imageHeight, double LatNRead, double LatSRead, double LonERead,
                double LonWRead, int fixedTileHeightAtF, Layout* L) {
  const double W = imageWidth, H = imageHeight;
  const char level = CellLevel();
  if (level == 0 || !(LatNRead > LatSRead) || !(LonERead > LonWRead) || !Fits(LatNRead) || !Fits(LatSRead) ||
      !Fits(LonERead) || !Fits(LonWRead))
    return false;
  L->level = level;
  const double latCellMin = level == 'G' ? 0.3333333333333333 : Tw.CellSize;
  const double latC = level == 'G' ? 20 : latCellMin * 60;
  L->latCellMin = latCellMin;

  // Tile height, one for the whole image.
  double tDouble = (H / (LatNRead - LatSRead)) * latCellMin / 60;
  if (!Fits(tDouble)) return false;
  int T = Trunc(tDouble);
  // A raster coarser than the level still gives every cell it covers a
  // tile: one pixel high at least, never none.
  if (T < 1) T = 1;
  if (level != 'G' && T > 600) T = 600;
  if (fixedTileHeightAtF > 0 && level == 'F') T = fixedTileHeightAtF;
  if (T <= 0) return false;
  L->T = T;

  // Scales.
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
  const double ch = ppmDown * latCellMin;
  if (!Fits(ch) || ch <= 0) return false;
  L->ch = ch;
  L->sy = T / ch;

  // The columns of both longitude cells, anchored at the west edge.
  for (bool doubled : {false, true})
    if (!MakeColumns(W, LonWRead, ppsAcross, ppmAcross, doubled, latCellMin, latC, &L->across[doubled ? 1 : 0]))
      return false;

  // The rows, anchored at the north edge.
  const double pLat = OffsetInCell(LatNRead, latC);
  double northEdge, fh;
  if (LatNRead > 0) {
    northEdge = LatNRead + (latC - pLat) / 3600;
    fh = pLat * ppsDown;
  } else {
    northEdge = LatNRead + pLat / 3600;
    fh = (latC - pLat) * ppsDown;
  }
  if (!Fits(fh)) return false;
  L->fh = fh;
  const double cell = latCellMin / 60;
  L->rows = {{Part::kFirst, 0, fh, northEdge, DoubledRow(northEdge, cell)}};
  double north = northEdge, y = fh;
  while (H - y >= ch - kCoverTolerance) {
    north -= cell;
    L->rows.push_back({Part::kFurther, y, ch, north, DoubledRow(north, cell)});
    y += ch;
  }
  if (H - y > kCoverTolerance) L->rows.push_back({Part::kLast, y, H - y, north - cell, DoubledRow(north - cell, cell)});
  return true;
}

// One tile of the grid: its name, size and the two rectangles.
struct TileCut {
  std::string name;
  int width = 0;             // truncated tile width
  plat::PixelRect src, dst;  // in the image, in the tile
  bool draws = false;        // the image reaches the tile
  bool whole = false;        // and covers its cell whole
};

// The tile of row ri and column ci: its rectangles, and whether the image
// reaches it and covers its cell whole.
TileCut MakeTile(const Layout& L, size_t ri, size_t ci) {
  const Row& row = L.rows[ri];
  const ColumnSet& across = L.Columns(row);
  const Column& col = across.cols[ci];
  const int T = L.T;
  const double cw = across.cw, ch = L.ch, sy = L.sy, fw = across.fw, fh = L.fh;
  double tileWidth;
  CalcXRezolution(row.north - L.latCellMin / 60, row.north, T, tileWidth);
  // The width narrows with the latitude; where a coarse raster would make
  // it less than a pixel, the tile is one pixel wide, so that no row of
  // cells the image covers goes without its tiles.
  if (tileWidth < 1) tileWidth = 1;
  const int tileW = Trunc(tileWidth);
  const double sx = tileWidth / cw;

  TileCut t;
  t.width = tileW;
  plat::PixelRect& src = t.src;
  plat::PixelRect& dst = t.dst;
  // Whole tile pixels the image leaves uncovered at the tile's west and
  // east sides; the tile is covered whole when neither side leaves one.
  int westGap = 0, eastGap = 0;
  // Across.
  if (col.part == Part::kFirst) {
    src.x = 0;
    src.width = Trunc(fw);
    dst.x = Trunc(tileWidth - sx * fw);
    dst.width = Ceil(sx * fw);
    westGap = dst.x;
    // The part lies against the tile's east edge, which the truncated tile
    // width may cut off: a part narrower than the cut keeps its last pixel
    // in the tile instead of falling wholly outside it.
    if (dst.x > tileW - 1) dst.x = std::max(tileW - 1, 0);
  } else if (col.part == Part::kFurther) {
    src.x = Trunc(col.x);
    src.width = (ri == 0 && col.firstFurther) ? Ceil(cw) : Trunc(cw);
    dst.x = 0;
    dst.width = row.part == Part::kFirst ? Trunc(cw * sx) : tileW;
  } else {
    // The last column mirrors the first: the image part is rounded up to
    // whole tile pixels, so a sliver narrower than a tile pixel (tiles only
    // a few pixels wide far north) still gets its tile; the tile counts as
    // covered whole when less than a pixel is left at its east side.
    src.x = Trunc(col.x);
    src.width = Ceil(col.width);
    dst.x = 0;
    dst.width = Ceil(col.width * sx);
    eastGap = Trunc(tileWidth - col.width * sx);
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

  // A cell narrower or lower than an image pixel takes the pixel it lies in.
  if (dst.width > 0 && src.width < 1) src.width = 1;
  if (dst.height > 0 && src.height < 1) src.height = 1;

  t.draws = dst.width > 0 && dst.height > 0 && tileW > 0;
  t.whole = westGap <= 0 && dst.x + dst.width >= tileW && eastGap <= 0 && dst.y <= 0 && dst.y + dst.height >= T;
  if (t.draws) t.name = Degree2DEGMIN(row.north, col.west);
  return t;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Writes a tile whose name is known to be new in the folder, whole and not
// synced (a working file of the run). It takes a name nothing has:
// whatever stands there (a FIFO, a link, a folder) fails the write instead
// of being written into, through or over.
bool SaveNewTile(const std::string& bytes, const std::string& path) {
  plat::BesideOptions options;
  options.durability = plat::Durability::kUnsynced;
  plat::FileBeside tile(path, options);
  return tile.file() && std::fwrite(bytes.data(), 1, bytes.size(), tile.file()) == bytes.size() &&
         tile.Commit(/*replace=*/false);
}

// Consecutive rows of an image, [top, top + count), read on as the tiles
// move south; the rows above the first one still needed are dropped.
class RowWindow {
 public:
  // A window of at most capacity rows over a reader.
  RowWindow(plat::ImageReader& reader, int capacity) : reader_(&reader), capacity_(capacity) {
    rows_.width = reader.width();
    rows_.rgb.resize(static_cast<size_t>(capacity) * rows_.width * 3);
    if (reader.hasAlpha()) rows_.alpha.resize(static_cast<size_t>(capacity) * rows_.width);
    rows_.height = capacity;
  }
  // The whole image at once.
  explicit RowWindow(plat::Bitmap&& whole) : rows_(std::move(whole)), count_(rows_.height), capacity_(rows_.height) {}

  int top() const { return top_; }
  int end() const { return top_ + count_; }
  const plat::Bitmap& rows() const { return rows_; }

  // Drops the rows above first and reads on until the window is full or the
  // image ends. False when the image turns out damaged.
  bool Advance(int first) {
    if (!reader_) return true;
    const size_t w = static_cast<size_t>(rows_.width);
    if (first >= end()) {
      if (!reader_->SkipRows(first - end())) return false;
      top_ = first;
      count_ = 0;
    } else if (first > top_) {
      const size_t drop = static_cast<size_t>(first - top_), keep = static_cast<size_t>(count_) - drop;
      std::memmove(rows_.rgb.data(), rows_.rgb.data() + drop * w * 3, keep * w * 3);
      if (!rows_.alpha.empty()) std::memmove(rows_.alpha.data(), rows_.alpha.data() + drop * w, keep * w);
      top_ = first;
      count_ = static_cast<int>(keep);
    }
    const int n = std::min(capacity_ - count_, reader_->height() - end());
    if (n > 0 && !reader_->ReadRows(rows_, count_, n)) return false;
    count_ += std::max(n, 0);
    return true;
  }

 private:
  plat::ImageReader* reader_ = nullptr;
  plat::Bitmap rows_;
  int top_ = 0, count_ = 0, capacity_ = 0;
};

constexpr int kStripRows = 16;  // tile rows encoded at a time

// A tile being made while the image's rows go by: its rows are finished top
// to bottom and encoded in strips of a few rows.
struct TileJob {
  TileCut cut;
  std::string path;  // the file of the tile; for a merge the earlier tile's
  bool merge = false;
  std::unique_ptr<plat::ScaledDraw> draw;
  // An earlier image's tile of the same name, drawn first, unscaled.
  std::unique_ptr<plat::ImageReader> old;
  std::unique_ptr<RowWindow> oldRows;
  std::unique_ptr<plat::ScaledDraw> oldDraw;
  plat::Bitmap strip;  // with an alpha plane: how much of each pixel the image covers
  int stripTop = 0;
  int next = 0;  // the next tile row to finish
  plat::JpegWriter writer;
  // A tile pixel the image left less than half covered: the tile is not
  // made (a level of whole tiles, an image whose transparent pixels are
  // ground it does not cover).
  bool uncovered = false;
};

enum class Step { kWaiting, kDone, kTileFailed };

// Finishes the job's rows for as long as the window holds the image rows
// they need; needFirst is lowered to the first row the job waits for.
Step Advance(TileJob& job, const RowWindow& window, int T, const std::vector<uint8_t>& backgroundRow,
             int* needFirst) {
  const size_t rowBytes = backgroundRow.size();
  while (job.next < T) {
    const int y = job.next;
    int a = 0, b = 0;
    const bool draws = job.draw->SourceRows(y, &a, &b);
    if (draws && b >= window.end()) {
      *needFirst = std::min(*needFirst, a);
      return Step::kWaiting;
    }
    if (draws && a < window.top()) return Step::kTileFailed;  // rows already dropped: cannot happen
    const size_t stripRow = static_cast<size_t>(y - job.stripTop);
    std::memcpy(job.strip.rgb.data() + stripRow * rowBytes, backgroundRow.data(), rowBytes);
    // The coverage of the row counts this image alone, not an earlier
    // image's tile drawn under it.
    std::vector<uint8_t> coverage;
    coverage.swap(job.strip.alpha);
    if (job.old) {
      int oa = 0, ob = 0;
      if (job.oldDraw->SourceRows(y, &oa, &ob)) {
        if (ob >= job.oldRows->end() && !job.oldRows->Advance(oa)) return Step::kTileFailed;
        if (ob >= job.oldRows->end()) return Step::kTileFailed;
        job.oldDraw->DrawRows(job.strip, job.stripTop, y, y + 1, job.oldRows->rows(), job.oldRows->top());
      }
    }
    coverage.swap(job.strip.alpha);
    const size_t width = static_cast<size_t>(job.strip.width);
    if (!job.strip.alpha.empty()) std::fill_n(job.strip.alpha.begin() + stripRow * width, width, 0);
    if (draws) job.draw->DrawRows(job.strip, job.stripTop, y, y + 1, window.rows(), window.top());
    if (!job.strip.alpha.empty())
      for (size_t i = 0; i < width && !job.uncovered; ++i) job.uncovered = job.strip.alpha[stripRow * width + i] < 128;
    ++job.next;
    if (job.next - job.stripTop == kStripRows || job.next == T) {
      if (!job.writer.WriteRows(job.strip, 0, job.next - job.stripTop)) return Step::kTileFailed;
      job.stripTop = job.next;
    }
  }
  return Step::kDone;
}

}  // namespace

CutterReading CutterImageReading;

bool SaveJPGWithCompressionSetting(const plat::Bitmap& image, const std::string& fileName) {
  return plat::SaveJpeg(image, fileName, kTileJpegQuality);
}

namespace {

// False when the value could not be written.
bool WriteProgress(RunTiles& tiles, long long value) {
  // The file already says so: rewriting the same number thousands of times
  // costs a file creation per tile and changes nothing.
  if (value == tiles.progressWritten) return true;
  tiles.progressWritten = static_cast<int32_t>(value);
  // The file is replaced whole, never written through a link; a FIFO, a
  // folder or a device of its name is nobody's progress file and is left
  // alone (plat::WriteFileWhole refuses them; a FIFO would block the run
  // for ever).
  return plat::WriteFileWhole(kProgressFileName, std::to_string(value), plat::Durability::kUnsynced);
}

}  // namespace

void ProgressStart(RunTiles& tiles) {
  tiles.progressWritten = -1;
  // Only a file or link of the name is an earlier run's progress file (its
  // name taken exactly); without one, the file appears with the first tile.
  const plat::EntryKind kind = plat::KindOf(kProgressFileName);
  if (kind != plat::EntryKind::kFile && kind != plat::EntryKind::kLink) return;
  // Where 0 cannot be written (a full disk), the earlier value would stay:
  // the file this run would have replaced goes instead.
  if (!WriteProgress(tiles, 0)) plat::RemoveTarget(kProgressFileName);
}

void ProgressFile(RunTiles& tiles) {
  if (tiles.nrtiles <= 0) return;
  // The count of tiles expected is an estimate that a run can pass: until
  // the run is done the file says at most 99.
  const long long value = std::min(static_cast<long long>(tiles.currenttile) * 100 / tiles.nrtiles, 99LL);
  WriteProgress(tiles, value);
}

void ProgressComplete(RunTiles& tiles) { WriteProgress(tiles, 100); }

int CutImageInTiles(const std::string& KMLPath, const std::string& ImageName, double LatNRead,
                    double LatSRead, double LonERead, double LonWRead, std::string& TilesDirectory, RunTiles& tiles,
                    const CutSettings& settings) {
  // The tile folder and the image. The image is read by bands of rows as
  // the rows of tiles move south, never whole (unless asked to).
  std::string folder = KMLPath + "/";
  TilesDirectory = folder;
  if (!plat::FolderExists(KMLPath)) plat::MakeFolder(KMLPath);
  std::unique_ptr<plat::ImageReader> reader;
  std::unique_ptr<RowWindow> window;
  int W = 0, H = 0;
  if (CutterImageReading.whole) {
    plat::Bitmap whole;
    if (!plat::LoadImage(ImageName, &whole)) return kExitImageUnreadable;
    W = whole.width;
    H = whole.height;
    window = std::make_unique<RowWindow>(std::move(whole));
  } else {
    reader = plat::OpenImage(ImageName);
    if (!reader) return kExitImageUnreadable;
    W = reader->width();
    H = reader->height();
    // Some megabytes of rows: each band is decoded once and feeds every tile
    // that samples it.
    const size_t rowBytes = static_cast<size_t>(W) * 4;
    int capacity = static_cast<int>(std::clamp<size_t>((size_t{8} << 20) / rowBytes, 8, 512));
    if (CutterImageReading.bandRows > 0) capacity = std::max(2, CutterImageReading.bandRows);
    window = std::make_unique<RowWindow>(*reader, std::min(capacity, std::max(H, 2)));
  }

  Layout L;
  if (!MakeLayout(W, H, LatNRead, LatSRead, LonERead, LonWRead, settings.fixedTileHeightAtF, &L))
    return kExitTileFailed;
  const int T = L.T;
  // At G and F every tile is covered whole: where transparent pixels are
  // ground the image does not cover, a tile is made only when the image
  // covers each of its pixels (at least half of it).
  const bool wholeTilesOnly = L.level == 'G' || L.level == 'F';
  const bool checkCover = settings.transparentIsUncovered && wholeTilesOnly && !window->rows().alpha.empty();

  // The files already in the tile folder, by their names ignoring case: an
  // earlier image's tiles are merged into. Looking each new tile up on disk
  // would list the folder once per tile. A folder that cannot be listed
  // cannot tell which tiles are there to merge into: no tile is made.
  std::map<std::string, std::string> existing;
  const auto listed = plat::ListNames(plat::JoinPath(KMLPath, "*"));
  if (!listed) return kExitTileFailed;
  for (const std::string& n : *listed) existing[Lower(n)] = n;

  // A file found damaged part of the way through leaves none of this
  // image's new tiles behind: the image could not be loaded.
  std::vector<std::string> created;
  auto damaged = [&]() {
    for (const std::string& path : created) plat::RemoveFile(path);
    tiles.currenttile -= static_cast<int32_t>(created.size());
    return kExitImageUnreadable;
  };

  // The rows of tiles north to south, each row's tiles west to east.
  std::vector<uint8_t> backgroundRow;
  for (size_t ri = 0; ri < L.rows.size(); ++ri) {
    std::vector<std::unique_ptr<TileJob>> jobs;
    for (size_t ci = 0; ci < L.Columns(L.rows[ri]).cols.size(); ++ci) {
      TileCut cut = MakeTile(L, ri, ci);
      if (!cut.draws) continue;
      auto found = existing.find(Lower(cut.name));
      const bool merge = found != existing.end();
      // At G and F a cell gets a tile only when it is covered whole: by this
      // image, or by an earlier image's tile, into which the part of this
      // one that reaches the cell is drawn.
      if (wholeTilesOnly && !cut.whole && !merge) continue;
      auto job = std::make_unique<TileJob>();
      job->cut = cut;
      job->draw = std::make_unique<plat::ScaledDraw>(cut.dst, cut.width, T, cut.src, W, H);
      job->merge = merge;
      job->path = folder + (job->merge ? found->second : cut.name);
      if (job->merge) {
        // A tile of an earlier image: the new part is drawn over it. Only a
        // regular file is a tile: a FIFO of the name would block the read
        // for ever, a link would be read from and replaced elsewhere.
        if (plat::KindOf(job->path) != plat::EntryKind::kFile) return kExitTileFailed;
        job->old = plat::OpenImage(job->path);
        if (!job->old) return kExitTileFailed;
        // The earlier tile shows its whole cell at its own image's scale:
        // it is drawn scaled onto the whole tile, which takes this image's
        // size, so that the two pictures meet where the ground they show
        // meets.
        const int ow = job->old->width(), oh = job->old->height();
        job->oldRows = std::make_unique<RowWindow>(*job->old, std::min(kStripRows, std::max(oh, 2)));
        job->oldDraw = std::make_unique<plat::ScaledDraw>(plat::PixelRect{0, 0, cut.width, T}, cut.width, T,
                                                          plat::PixelRect{0, 0, ow, oh}, ow, oh);
      }
      if (!plat::NewBitmap(cut.width, kStripRows, 0, 0, 0, &job->strip)) return kExitTileFailed;
      if (checkCover) job->strip.alpha.assign(job->strip.rgb.size() / 3, 0);
      if (!job->writer.Start(cut.width, T, kTileJpegQuality)) return kExitTileFailed;
      jobs.push_back(std::move(job));
    }
    if (jobs.empty()) continue;

    // Every tile of the row takes what the rows in the window give it; then
    // the window moves on to the first row still waited for.
    for (;;) {
      bool allDone = true;
      int needFirst = INT_MAX;
      for (auto& job : jobs) {
        if (backgroundRow.size() != static_cast<size_t>(job->cut.width) * 3) {
          backgroundRow.resize(static_cast<size_t>(job->cut.width) * 3);
          for (size_t i = 0; i < backgroundRow.size(); i += 3) std::memcpy(&backgroundRow[i], kTileBackground, 3);
        }
        Step step = Advance(*job, *window, T, backgroundRow, &needFirst);
        if (step == Step::kTileFailed) return kExitTileFailed;
        if (step == Step::kWaiting) allDone = false;
      }
      if (allDone) break;
      const int before = window->end();
      if (!window->Advance(needFirst)) return damaged();
      if (window->end() == before) return kExitTileFailed;  // no row came: nothing more can be drawn
    }

    // The row's tiles go to their files, west to east.
    for (auto& job : jobs) {
      // An earlier tile covers its cell whatever this image leaves
      // uncovered there.
      if (job->uncovered && !job->merge) continue;
      std::string bytes;
      if (!job->writer.Finish(&bytes)) return kExitTileFailed;
      if (job->merge) {
        job->oldRows.reset();
        job->old.reset();
        // The merged tile replaces the earlier one whole, with no scratch
        // file of a fixed name in the tile folder.
        if (!plat::WriteFileWhole(job->path, bytes, plat::Durability::kUnsynced)) return kExitTileFailed;
        ++tiles.tilesMerged;
      } else {
        if (!SaveNewTile(bytes, job->path)) return kExitTileFailed;
        created.push_back(job->path);
        existing[Lower(job->cut.name)] = job->cut.name;
        ++tiles.currenttile;
        ProgressFile(tiles);
      }
    }
  }
  return kExitDone;
}
