// Cutting a georeferenced image into the tiles of the level's grid, and the
// progress file of the run.
#pragma once
#include <string>

#include "platform/image.h"
#include "state.h"

// Background of every tile where the image does not reach.
constexpr unsigned char kTileBackground[3] = {214, 219, 173};

// The rule of covered cells (the rows and columns of cells an image
// reaches, and each tile's share of its cell; at G and F only cells covered
// whole get a tile) reckons in pixels, and counts a pixel quantity within
// this of a whole number as that number, for every kind of input. Bounds
// carry rounding of their own: GDAL's world file holds ten decimals, so the
// south edge of a GeoTIFF of 16,000 rows over a third of a degree lies 0.026
// pixels north of where it is, and the cells along it are still covered.
inline constexpr double kCoverTolerance = 0.05;

// How an image is cut, beyond its level.
struct CutSettings {
  // Every tile at F this many pixels high ("usgs_tif" input); 0: the height
  // follows the image's resolution.
  int fixedTileHeightAtF = 0;
  // The image's transparent pixels are ground it does not cover (what
  // GDAL's warp marks in its alpha band), so at G and F a tile with a pixel
  // the image leaves more than half uncovered is not made. Otherwise
  // transparency is the picture's own, drawn over the background.
  bool transparentIsUncovered = false;
};

// Cuts the image into tiles in the folder KMLPath (given without a trailing
// separator; TilesDirectory receives it with one). The bounds are decimal
// degrees. The tiles written and merged are counted in tiles, whose share of
// those expected goes to the progress file. Returns 1 done, 3 the image
// cannot be decoded, 4 a tile cannot be built or saved.
int CutImageInTiles(const std::string& KMLPath, const std::string& ImageName, double LatNRead,
                    double LatSRead, double LonERead, double LonWRead, std::string& TilesDirectory, RunTiles& tiles,
                    const CutSettings& settings = {});

// How the cutter reads its image: band by band, holding bandRows rows at a
// time (0: some megabytes' worth), or whole. Both give the same tiles; the
// tests hold one against the other.
struct CutterReading {
  bool whole = false;
  int bandRows = 0;
};
extern CutterReading CutterImageReading;

// Saves a tile as JPEG; false when it could not be written whole.
bool SaveJPGWithCompressionSetting(const plat::Bitmap& image, const std::string& fileName);

// The encoder's one parameter: the value the tiles have always been saved
// with is a "compression" setting the JPEG encoder does not take, so the
// encoder's default quality holds.
constexpr int kTileJpegQuality = 75;

// The progress file, in the working folder.
inline constexpr const char* kProgressFileName = "percentage_KMZ.txt";

// A run begins its work: an earlier run's "percentage_KMZ.txt" (100 once
// that run was done) is made to say 0, so that it never stands for this
// run's progress, and this run may fail. Where 0 cannot be written (a full
// disk) the earlier file or link of that name is removed. Without one, the
// file appears with the first tile.
void ProgressStart(RunTiles& tiles);

// Rewrites "percentage_KMZ.txt" in the working folder with the share of
// tiles written, at most 99: 100 says the run is done. The file is replaced
// whole; a name held by anything but a regular file or a link is left alone.
void ProgressFile(RunTiles& tiles);

// The run has made every tile it makes: "percentage_KMZ.txt" says 100. The
// count of tiles expected is only an estimate (it counts cells an image only
// partly covers, which G and F never make, and overlays not tiled).
void ProgressComplete(RunTiles& tiles);
