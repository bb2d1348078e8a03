// Georeferencing through GDAL's command-line utilities. tilewright does no
// projection arithmetic of its own: gdaltransform, gdal_translate and gdalwarp
// run as child processes and exchange data with it through files of fixed
// names in the run's own folder. The result is always a GeoTIFF in WGS84 latitude/longitude,
// "final.tif", whose bounds come from its world file "final.tfw".
#pragma once
#include <string>
#include <vector>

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
  std::string projection;  // "utm", "lcc", "tmerc" or "merc"
  std::string zoneval;     // UTM zone
  std::string lat_0, lon_0, lat_1, lat_2;  // Lambert Conformal Conic parameters (lat_0, lon_0 also tmerc)
  std::string k, x_0, y_0;                 // Transverse Mercator scale, false easting and northing
  std::string nwLat, nwLon, seLat, seLon, swLat, swLon, neLat, neLon;  // corners
};

// Where a GDAL utility is started from: "GDALlib" under the working folder when
// it holds the tool (with or without ".exe"), else PATH. Empty when not found.
std::string FindGdalTool(const std::string& tool);

// Runs one GDAL utility with an argument vector (never through a shell) and
// waits for it. True when it ran and ended with exit code 0; callers also
// judge success by the files that appear (a tool that failed may still leave
// one: gdalwarp writes black rows for a picture it could not read).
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

// What gdalinfo tells of a picture: its bands, whether each holds bytes, and
// for a GeoTIFF in longitudes and latitudes (not turned) the grid it declares.
struct PictureInfo {
  int bands = 0;
  bool eightBit = false;    // every band holds 8 bits a pixel
  bool geographic = false;  // grid is the declared one
  DeclaredGrid grid;        // its size, in any case
};

// Reads a picture's facts through gdalinfo (its answer passes through the
// run's folder). False when gdalinfo cannot say.
bool ReadPictureInfo(const std::string& image, const std::string& folder, PictureInfo& info);

// GeoTIFF input: warps the image to WGS84 latitude/longitude into "final.tif"
// and reads its bounds. A GeoTIFF in geographic coordinates keeps the box and
// the pixel grid it declares: left to itself, the warp widens a raster that
// reaches a pole to every longitude and makes its pixels square, moving an
// edge. "final.tif" marks the ground the picture covers in an alpha band,
// and a picture of three bands or more is red, green and blue. For
// "usgs_tif" input (usgs) also sets USGS_pixel_y. 1 done, 0 when gdalinfo
// cannot read the picture, the warp failed (a picture that cannot be read
// whole) or no usable "final.tif" with world file came out. The exchange
// files lie in folder, the run's own.
int reproject_tif(const std::string& image, const std::string& folder, bool usgs, GeorefResult& out);

// ".map" input: reads the calibration's projection (GetMapData_fromExtension);
// a map that needs no reprojection gives 1 at once with out holding the box
// of its corner lines, otherwise the image goes through
// ReprojectCalibratedImage, with the exchange files in folder, and out holds
// the bounds of "final.tif". 1 done, 0 failure, 3 the projection is one of
// Mercator's whose parameters cannot be read.
int reproject_image(const std::string& image, const std::string& mapFile, const std::string& folder,
                    GeorefResult& out);

// ".map" input that needs a reprojection (UTM, Lambert Conformal Conic,
// Transverse Mercator, Mercator): the corners are projected with
// gdaltransform, the image georeferenced with gdal_translate into
// "tempfinal.tif" (a picture of 8 bits a band keeps its colours, wider bands
// are stretched into bytes) and warped into "final.tif" as a GeoTIFF is;
// "final.map" gets a copy of the calibration. 1 done, 0 failure (a tool
// failed: a picture that cannot be read whole makes gdal_translate fail).
int ReprojectCalibratedImage(const std::string& image, const std::string& mapFile, const std::string& folder,
                             const MapGeodata& geo, GeorefResult& out);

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

// The two user-visible texts of tilewright, with their caption "Attention",
// go to standard error (nobody may wait on a box in a hidden child process).
void ShowAttention(const std::string& text);
