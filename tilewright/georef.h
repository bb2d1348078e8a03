// Georeferencing through GDAL's command-line utilities. tilewright does no
// projection arithmetic of its own: gdaltransform, gdal_translate and gdalwarp
// run as child processes and exchange data with it through files of fixed
// names in the run's own folder. The result is always a GeoTIFF in WGS84 latitude/longitude,
// "final.tif", whose bounds come from its world file "final.tfw".
#pragma once
#include <string>
#include <vector>

#include "corners.h"
#include "platform/process.h"

// The exchange files, under these names of the system's own in the run's
// own folder (ExchangePath), never among the user's files.
inline constexpr const char* kInputCoordFile = "input_coord.txt";
inline constexpr const char* kOutputCoordFile = "output_coord.txt";
inline constexpr const char* kTempFinalTif = "tempfinal.tif";
inline constexpr const char* kFinalTif = "final.tif";
inline constexpr const char* kFinalTfw = "final.tfw";
inline constexpr const char* kFinalMap = "final.map";
inline constexpr const char* kTifInfoFile = "tifinfo.txt";  // what gdalinfo says of a GeoTIFF
inline constexpr const char* kTempFinalVrt = "tempfinal.vrt";  // a GeoTIFF's samples made bytes

// The most pixels a picture of any input may have: a larger one is refused
// before it is cut or handed to GDAL, whatever its file holds (a sparse
// GeoTIFF of a few kilobytes may declare 100,000 x 100,000 pixels, which the
// warp would write out whole, 30 GB). 32,768 x 32,768; a sheet scanned at
// 21,000 x 21,000 is well within it.
inline constexpr long long kMaxPicturePixels = 1LL << 30;

// Whether a picture of width x height pixels is within kMaxPicturePixels;
// says on standard error why not, naming the picture.
bool PictureWithinLimit(const std::string& picture, long long width, long long height);

// Where an exchange file of a run lies: in the run's own folder, or in the
// current folder when folder is empty.
std::string ExchangePath(const std::string& folder, const char* name);

// What a reprojection hands back to the program: the bounds of "final.tif" in
// decimal degrees and the names of the intermediate files to remove at the end.
struct GeorefResult {
  double maxlat = 0.0, minlat = 0.0, maxlon = 0.0, minlon = 0.0;
  bool isreprojected = false;
  std::string intermfileimage, intermfileimap;
  int USGS_pixel_y = 0;  // fixed tile height for "usgs_tif" input at level F
};

// The projection details of a ".map" calibration that the GDAL chain needs, as
// the ".map" reader found them (all values are texts, as in the file).
struct MapGeodata {
  std::string projection;  // "utm", "lcc", "tmerc", "merc", or "latlong" for latitudes and longitudes
  std::string zoneval;     // UTM zone
  std::string lat_0, lon_0, lat_1, lat_2;  // Lambert Conformal Conic parameters (lat_0, lon_0 also tmerc)
  std::string k, x_0, y_0;                 // Transverse Mercator scale, false easting and northing
  std::string nwLat, nwLon, seLat, seLon, swLat, swLon, neLat, neLon;  // corners
  // The pixels of the four corners (MMPXY,1 to 4: north-west, north-east,
  // south-east, south-west), the corners of the neat line of the map.
  PixelPoint pixels[4];
};

// Where a GDAL utility is started from: "GDALlib" under the working folder when
// it holds the tool (with or without ".exe"), else PATH. Empty when not found.
std::string FindGdalTool(const std::string& tool);

// Runs one GDAL utility with an argument vector (never through a shell) and
// waits for it. True when it ran and ended with exit code 0; callers also
// judge success by the files that appear (a tool that failed may still leave
// one: gdalwarp writes black rows for a picture it could not read). A tool
// that is nowhere to be found is said on standard error.
bool dotransform(const std::string& tool, const std::vector<std::string>& args,
                 const plat::Redirect& redirect = {});

// "DTED" mode: converts an elevation file to a GeoTIFF beside it (its last three
// characters replaced by "tif") with a world file. 0 when the path is longer
// than 260 characters, else 1 once the conversion was run.
int Convert2GeoTif(const std::string& file);

// The grid a GeoTIFF in geographic coordinates declares: its size in pixels,
// its box in its own degrees and its system as PROJ text.
struct DeclaredGrid {
  int width = 0, height = 0;
  double west = 0, north = 0, east = 0, south = 0;
  std::string proj;
};

// One band of a picture as gdalinfo tells it.
struct BandInfo {
  std::string type;    // "Byte", "UInt16", "Int16", "Float32", ...
  std::string colour;  // "Red", "Gray", "Palette", "Alpha", ...
  bool nodata = false;  // a value marks samples missing
  bool hasMinMax = false;  // the smallest and largest sample it holds, when asked for and any
  double min = 0, max = 0;
};

// What gdalinfo tells of a picture: its bands, whether each holds bytes, and
// for a GeoTIFF in longitudes and latitudes (not turned) the grid it declares.
struct PictureInfo {
  int bands = 0;
  bool eightBit = false;    // every band holds 8 bits a pixel
  bool palette = false;     // its samples index a colour table
  bool geographic = false;  // grid is the declared one
  DeclaredGrid grid;        // its size, in any case
  std::vector<BandInfo> band;
};

// Reads a picture's facts through gdalinfo (its answer passes through the
// run's folder); with minMax also the range of samples each band holds,
// which reads the whole picture. False when gdalinfo cannot say.
bool ReadPictureInfo(const std::string& image, const std::string& folder, PictureInfo& info, bool minMax = false);

// How a picture's samples become what tiles show, 8 bits a band, as
// gdal_translate arguments: palette colours expanded to red, green, blue
// and alpha; samples wider than a byte stretched from the range the
// picture's colour bands hold together (so their colours keep their
// balance; an alpha band from its type's range) onto 0-255, or 1-255 where
// a band marks missing samples, whose 0 then stays missing. None for a
// picture of bytes. bands is the count of bands that come out. 1 done; 3
// the picture cannot be shown (complex samples, no sample that is not
// missing, one value only), said on standard error; 8 gdalinfo cannot read
// its samples.
int ShownSamples(const std::string& image, const std::string& folder, const PictureInfo& info,
                 std::vector<std::string>& args, int& bands);

// GeoTIFF input: warps the image to WGS84 latitude/longitude into "final.tif"
// and reads its bounds. A GeoTIFF in geographic coordinates keeps the box and
// the pixel grid it declares: left to itself, the warp widens a raster that
// reaches a pole to every longitude and makes its pixels square, moving an
// edge. A projected one keeps its resolution along both axes, as it has it
// at its centre. Its samples become bytes first (ShownSamples), through
// "tempfinal.vrt". "final.tif" marks the ground the picture covers in an
// alpha band, and a picture of three bands or more is red, green and blue.
// For "usgs_tif" input (usgs) also sets USGS_pixel_y. The exchange files lie
// in folder, the run's own. Answers tilewright's exit code: 1 done; 3 a
// picture of more than kMaxPicturePixels or that cannot be shown, said on
// standard error; 8 when gdalinfo cannot read the picture, the warp failed
// (a picture that cannot be read whole) or no usable "final.tif" with world
// file came out.
int reproject_tif(const std::string& image, const std::string& folder, bool usgs, GeorefResult& out);

// ".map" input: reads the calibration (GetMapData_fromExtension). A picture
// of latitudes and longitudes that stands north up, its four corner pixels
// those of the picture (within a pixel), is cut as it is: 1 at once with
// out holding the box of its corners. Any other (in a projection, turned,
// with a collar) goes through ReprojectCalibratedImage, with the exchange
// files in folder, and out holds the bounds of "final.tif". Answers
// tilewright's exit code: 1 done; 3 the picture cannot be measured, is
// larger than kMaxPicturePixels or cannot be shown; 6 the projection is one
// of Mercator's whose parameters cannot be read; 8 the calibration places
// no picture, or a step failed. Each refusal of the calibration or the
// picture is said on standard error.
int reproject_image(const std::string& image, const std::string& mapFile, const std::string& folder,
                    GeorefResult& out);

// A ".map"'s picture placed by its four corners: ground control points
// pair the corners' pixels with their places in the map's projection
// (gdaltransform projects the corners given in latitudes and longitudes;
// a Mercator's central meridian is the map's middle), and the one affine
// placement through them, which covers a picture turned or with a collar,
// must meet each pair within kMostPixelsOff pixels. gdal_translate gives
// the picture its points, and bytes (ShownSamples), in "tempfinal.tif";
// gdalwarp places it by them on latitudes and longitudes into "final.tif",
// keeping what lies inside the neat line (the ring of the four corner
// pixels) over the box the neat line covers, at the picture's resolution
// along both axes. "final.map" gets a copy of the calibration. Answers as
// reproject_image (a tool that fails, a picture that cannot be read whole
// among them: 8).
int ReprojectCalibratedImage(const std::string& image, const std::string& mapFile, const std::string& folder,
                             const MapGeodata& geo, GeorefResult& out);

// How far, in pixels of the picture, a ".map"'s corner may lie from the
// one placement of its four: the calibration's own rounding and a click
// beside the corner; a corner further off means the four do not describe
// one picture (a misread corner, a map in another projection than it says).
inline constexpr double kMostPixelsOff = 2.0;

// Reads a six-line world file (pixel width, two rotation terms, pixel height,
// centre of the upper-left pixel x and y), sets the bounds of an image of
// width x height pixels from it, and deletes it. 0 when it cannot be read.
int gettfw_coord(const std::string& worldFile, int width, int height, double& maxlat, double& maxlon,
                 double& minlat, double& minlon);

// Reads the four points gdaltransform wrote (one per line, values separated by
// blanks) as texts, north-west, south-east, north-east, south-west, and deletes
// the file. False when the file is missing or holds fewer than four points.
bool getoutput_coord(const std::string& file, std::string& nwX, std::string& nwY, std::string& seX,
                     std::string& seY, std::string& neX, std::string& neY, std::string& swX,
                     std::string& swY);

// Copies the ".map" file to outputFile with its first "(UTM)", or when there is
// none its first "Lambert", overwritten by "Mercator ". 0 on failure.
int setMapfile(const std::string& mapFile, const std::string& outputFile);

// What tilewright tells the user (the system's two message boxes, and why a
// map is refused), with the caption "Attention", goes to standard error:
// nobody may wait on a box in a hidden child process.
void ShowAttention(const std::string& text);
