#include "georef.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/files.h"
#include "platform/image.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "mapfile.h"

using plat::ReadNumber;

namespace {

// The WGS84 latitude/longitude system every result is warped to.
constexpr const char* kLatLongWgs84 = "+proj=latlong +datum=WGS84";

std::string Fixed10(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10f", v);
  return buf;
}

// A value with every digit a double holds, for the tools' arguments.
std::string Fixed17(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// Reads one line (without its line end) from a text-mode stream; false at end.
bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int ch;
  bool any = false;
  while ((ch = std::fgetc(f)) != EOF) {
    any = true;
    if (ch == '\n') return true;
    line += static_cast<char>(ch);
  }
  return any;
}

// Splits a line at blanks and tabs.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The file as the tools should see it: separators and letter case resolved.
std::string ToolPath(const std::string& path) { return plat::Resolve(path); }

}  // namespace

void ShowAttention(const std::string& text) {
  std::fprintf(stderr, "Attention: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string ExchangePath(const std::string& folder, const char* name) {
  return folder.empty() ? std::string(name) : folder + "/" + name;
}

std::string FindGdalTool(const std::string& tool) {
  for (const char* suffix : {"", ".exe"}) {
    std::string local = plat::FindProgram("GDALlib/" + tool + suffix);
    if (!local.empty()) return local;
  }
  return plat::FindProgram(tool);
}

bool dotransform(const std::string& tool, const std::vector<std::string>& args, const plat::Redirect& redirect) {
  std::string program = FindGdalTool(tool);
  if (program.empty()) return false;  // nothing runs, so no output appears
  // The tools ran in a hidden window: what they print, to standard output
  // or standard error, is seen by nobody, and tilewright itself prints
  // nothing.
  plat::Redirect r = redirect;
  if (r.output.empty()) r.output = "/dev/null";
  if (r.error.empty()) r.error = "/dev/null";
  const plat::ProcessResult done = plat::RunAndWait(program, args, r);
  return done.started && done.exitCode == 0;
}

int Convert2GeoTif(const std::string& file) {
  if (file.size() > 260) return 0;
  std::string output = file.substr(0, file.size() >= 3 ? file.size() - 3 : 0) + "tif";
  dotransform("gdal_translate", {"-of", "GTiff", "-co", "TFW=YES", ToolPath(file), ToolPath(output)});
  return 1;
}

int gettfw_coord(const std::string& worldFile, int width, int height, double& maxlat, double& maxlon,
                 double& minlat, double& minlon) {
  FILE* f = plat::Fopen(worldFile, "r");
  if (!f) return 0;
  double v[6] = {};
  int read = 0;
  std::string line;
  while (read < 6 && ReadLine(f, line)) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    const std::optional<double> value = ReadNumber(w[0]);
    if (!value) break;
    v[read++] = *value;
  }
  std::fclose(f);
  plat::RemoveFile(worldFile);
  if (read < 6 || v[0] == 0.0 || v[3] == 0.0) return 0;
  // The world file places the centre of the upper-left pixel; the image's
  // edges lie half a pixel further out.
  double pixelX = v[0], pixelY = v[3];
  minlon = v[4] - pixelX / 2;
  maxlat = v[5] - pixelY / 2;
  maxlon = minlon + width * pixelX;
  minlat = maxlat + height * pixelY;
  return 1;
}

bool getoutput_coord(const std::string& file, std::string& nwX, std::string& nwY, std::string& seX,
                     std::string& seY, std::string& neX, std::string& neY, std::string& swX,
                     std::string& swY) {
  FILE* f = plat::Fopen(file, "r");
  if (!f) return false;
  std::string* targets[4][2] = {{&nwX, &nwY}, {&seX, &seY}, {&neX, &neY}, {&swX, &swY}};
  int points = 0;
  std::string line;
  while (points < 4 && ReadLine(f, line)) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w.size() < 2 || !ReadNumber(w[0]) || !ReadNumber(w[1])) break;
    *targets[points][0] = w[0];
    *targets[points][1] = w[1];
    ++points;
  }
  std::fclose(f);
  plat::RemoveFile(file);
  return points == 4;
}

int setMapfile(const std::string& mapFile, const std::string& outputFile) {
  std::string text;
  if (!plat::ReadFileBytes(mapFile, &text)) return 0;
  static const char kMercator[] = "Mercator ";
  size_t at = text.find("(UTM)");
  if (at == std::string::npos) at = text.find("Lambert");
  if (at != std::string::npos) {
    // Overwrite in place; the file keeps its length and its lines even where
    // the name stands closer to the end of its line (or of the file) than
    // the nine letters that replace it.
    size_t lineEnd = text.find_first_of("\r\n", at);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    size_t n = std::min(std::strlen(kMercator), lineEnd - at);
    text.replace(at, n, kMercator, n);
  }
  return plat::WriteFileWhole(outputFile, text, plat::Durability::kUnsynced) ? 1 : 0;
}

bool ReadPictureInfo(const std::string& image, const std::string& folder, PictureInfo& info) {
  const std::string infoFile = ExchangePath(folder, kTifInfoFile);
  plat::RemoveFile(infoFile);
  const bool ran = dotransform("gdalinfo", {"-proj4", "-nomd", "-norat", "-noct", ToolPath(image)},
                               plat::Redirect{"", infoFile, ""});
  std::string text;
  const bool read = plat::ReadFileBytes(infoFile, &text);
  plat::RemoveFile(infoFile);
  if (!ran || !read) return false;
  // "Size is W, H", "Origin = (x,y)", "Pixel Size = (dx,dy)", the PROJ text
  // on the line after "PROJ.4 string is:", in single quotes, and a line
  // "Band n Block=... Type=Byte, ColorInterp=..." per band. A turned grid is
  // given as "GeoTransform =" instead of an origin.
  PictureInfo p;
  DeclaredGrid& g = p.grid;
  bool size = false, origin = false, pixel = false, projNext = false, bytes = true;
  double x = 0, y = 0, dx = 0, dy = 0;
  auto number = [](const std::string& text, double& v) {
    const std::optional<double> value = ReadNumber(text);
    if (value) v = *value;
    return value.has_value();
  };
  // "(a,b)" on a line.
  auto pair = [&number](const std::string& line, double& a, double& b) {
    const size_t open = line.find('('), comma = line.find(',', open), close = line.find(')', comma);
    if (open == std::string::npos || comma == std::string::npos || close == std::string::npos) return false;
    return number(line.substr(open + 1, comma - open - 1), a) && number(line.substr(comma + 1, close - comma - 1), b);
  };
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (projNext) {
      projNext = false;
      if (line.size() > 2 && line.front() == '\'' && line.back() == '\'') g.proj = line.substr(1, line.size() - 2);
    } else if (line.rfind("Size is ", 0) == 0) {
      // "W, H".
      const std::string sizes = line.substr(8);
      const size_t comma = sizes.find(',');
      double width = 0, height = 0;
      if (comma != std::string::npos) {
        width = ReadNumber(sizes.substr(0, comma)).value_or(0);
        height = ReadNumber(sizes.substr(comma + 1)).value_or(0);
      }
      size = width >= 1 && width < 1e9 && height >= 1 && height < 1e9;
      if (size) {
        g.width = static_cast<int>(width);
        g.height = static_cast<int>(height);
      }
    } else if (line.rfind("Origin = ", 0) == 0) {
      origin = pair(line, x, y);
    } else if (line.rfind("Pixel Size = ", 0) == 0) {
      pixel = pair(line, dx, dy);
    } else if (line.rfind("PROJ.4 string is:", 0) == 0) {
      projNext = true;
    } else if (line.rfind("Band ", 0) == 0) {
      const size_t type = line.find(" Type=");
      if (type == std::string::npos) continue;
      ++p.bands;
      bytes = bytes && line.compare(type + 6, 5, "Byte,") == 0;
    }
  }
  if (!size || p.bands == 0) return false;
  p.eightBit = bytes;
  // Only a system of longitudes and latitudes declares its box in degrees.
  if (origin && pixel && dx > 0 && dy < 0 && (" " + g.proj + " ").find(" +proj=longlat ") != std::string::npos) {
    g.west = x;
    g.north = y;
    g.east = x + g.width * dx;
    g.south = y + g.height * dy;
    p.geographic = std::isfinite(g.east) && std::isfinite(g.south);
  }
  info = p;
  return true;
}

namespace {

// GDAL warns about a JPEG cut short and goes on with grey rows; told so, it
// fails the step instead (a cut TIFF or PNG fails it by itself).
const std::vector<std::string> kStopAtDamagedData = {"--config", "GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE"};

// Warps a picture of `bands` bands into "final.tif" with the arguments
// given, and reads the bounds of what came out. The result has an alpha band
// that marks the ground the picture covers: the corners a turned or curved
// picture leaves in its box of latitudes and longitudes are transparent,
// not black. Three bands or more are red, green and blue, as when the
// picture declares them so. 0 when the warp failed (its exit code, or no
// usable "final.tif" with world file), whatever it left.
int WarpToFinal(std::vector<std::string> warp, int bands, const std::string& source, const std::string& folder,
                GeorefResult& out) {
  // An earlier run's output must never pass for this run's.
  plat::RemoveFile(ExchangePath(folder, kFinalTif));
  plat::RemoveFile(ExchangePath(folder, kFinalTfw));
  warp.insert(warp.begin(), kStopAtDamagedData.begin(), kStopAtDamagedData.end());
  warp.push_back("-dstalpha");
  if (bands >= 3) warp.insert(warp.end(), {"-co", "PHOTOMETRIC=RGB"});
  warp.insert(warp.end(), {"-t_srs", kLatLongWgs84, source, ExchangePath(folder, kFinalTif)});
  int width = 0, height = 0;
  if (!dotransform("gdalwarp", warp) || !plat::ImageSize(ExchangePath(folder, kFinalTif), &width, &height)) {
    plat::RemoveFile(ExchangePath(folder, kFinalTif));
    plat::RemoveFile(ExchangePath(folder, kFinalTfw));
    return 0;
  }
  return gettfw_coord(ExchangePath(folder, kFinalTfw), width, height, out.maxlat, out.maxlon, out.minlat, out.minlon);
}

}  // namespace

int reproject_tif(const std::string& image, const std::string& folder, bool usgs, GeorefResult& out) {
  PictureInfo info;
  if (!ReadPictureInfo(image, folder, info)) return 0;
  std::vector<std::string> warp = {"-co", "TFW=yes", "-overwrite", "-et", "err_threshold"};
  if (info.geographic) {
    // The box and the pixels the file declares, in its own system: the
    // warp then neither widens a raster that touches a pole to every
    // longitude nor squares its pixels and so moves its south edge.
    const DeclaredGrid& grid = info.grid;
    warp.insert(warp.end(), {"-te", Fixed17(grid.west), Fixed17(grid.south), Fixed17(grid.east),
                             Fixed17(grid.north), "-te_srs", grid.proj, "-ts", std::to_string(grid.width),
                             std::to_string(grid.height)});
  }
  if (!WarpToFinal(warp, info.bands, ToolPath(image), folder, out)) return 0;
  if (usgs) out.USGS_pixel_y = (out.maxlon - out.minlon >= 1.0) ? 153 : 330;
  return 1;
}

int ReprojectCalibratedImage(const std::string& image, const std::string& mapFile, const std::string& folder,
                             const MapGeodata& geo, GeorefResult& out) {
  out.isreprojected = true;

  // The target system, as one argument: "+proj=utm +zone=.. +datum=WGS84",
  // "+proj=lcc +lat_1=.. +lat_2=.. +lat_0=.. +lon_0=.. +datum=WGS84",
  // "+proj=tmerc +lat_0=.. +lon_0=.. +k=.. +x_0=.. +y_0=.. +datum=WGS84" or
  // "+proj=merc +datum=WGS84".
  std::string target = "+proj=";
  if (geo.projection == "utm") {
    // Calibration files pad their fields with blanks; inside the system text
    // a blank would end the zone's value.
    std::string zone = geo.zoneval;
    while (!zone.empty() && std::isspace(static_cast<unsigned char>(zone.back()))) zone.pop_back();
    zone.erase(0, std::min(zone.size(), zone.find_first_not_of(" \t")));
    if (zone.empty()) return 0;
    target += "utm +zone=" + zone;
  } else if (geo.projection == "lcc") {
    const std::optional<double> lat1 = ReadNumber(geo.lat_1), lat2 = ReadNumber(geo.lat_2),
                                lat0 = ReadNumber(geo.lat_0), lon0 = ReadNumber(geo.lon_0);
    if (!lat1 || !lat2 || !lat0 || !lon0) return 0;
    target += "lcc +lat_1=" + Fixed10(*lat1) + " +lat_2=" + Fixed10(*lat2) + " +lat_0=" + Fixed10(*lat0) +
              " +lon_0=" + Fixed10(*lon0);
  } else if (geo.projection == "tmerc") {
    const std::optional<double> lat0 = ReadNumber(geo.lat_0), lon0 = ReadNumber(geo.lon_0), k = ReadNumber(geo.k),
                                x0 = ReadNumber(geo.x_0), y0 = ReadNumber(geo.y_0);
    if (!lat0 || !lon0 || !k || !x0 || !y0) return 0;
    target += "tmerc +lat_0=" + Fixed10(*lat0) + " +lon_0=" + Fixed10(*lon0) + " +k=" + Fixed10(*k) +
              " +x_0=" + Fixed10(*x0) + " +y_0=" + Fixed10(*y0);
  } else if (geo.projection == "merc") {
    // The rows of a Mercator picture lie ever further apart northward; its
    // central meridian, scale and false origin only move and scale the
    // plane its corners are placed in, so none of them changes the ground.
    target += "merc";
  } else {
    return 0;
  }
  target += " +datum=WGS84";

  // The corners, north-west, south-east, north-east, south-west, as
  // longitude and latitude, one per line.
  const std::string* texts[8] = {&geo.nwLon, &geo.nwLat, &geo.seLon, &geo.seLat,
                                 &geo.neLon, &geo.neLat, &geo.swLon, &geo.swLat};
  double corners[8];
  for (int i = 0; i < 8; ++i) {
    const std::optional<double> value = ReadNumber(*texts[i]);
    if (!value) return 0;
    corners[i] = *value;
  }
  plat::RemoveFile(ExchangePath(folder, kOutputCoordFile));
  FILE* in = plat::Fopen(ExchangePath(folder, kInputCoordFile), "w");
  if (!in) {
    ShowAttention("Failed to open input_coord.txt");
    return 0;
  }
  bool written = true;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) written = std::fputc('\n', in) != EOF && written;
    written = std::fprintf(in, "%.10f %.10f", corners[2 * i], corners[2 * i + 1]) > 0 && written;
  }
  if (std::fclose(in) != 0 || !written) {
    plat::RemoveFile(ExchangePath(folder, kInputCoordFile));
    ShowAttention("Failed to open input_coord.txt");
    return 0;
  }

  const bool transformed =
      dotransform("gdaltransform", {"-s_srs", kLatLongWgs84, "-t_srs", target},
                  plat::Redirect{ExchangePath(folder, kInputCoordFile), ExchangePath(folder, kOutputCoordFile), ""});
  plat::RemoveFile(ExchangePath(folder, kInputCoordFile));
  std::string x[4], y[4];
  if (!getoutput_coord(ExchangePath(folder, kOutputCoordFile), x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3]) ||
      !transformed)
    return 0;
  // getoutput_coord took only points of two numbers.
  double minX = *ReadNumber(x[0]), maxX = minX, minY = *ReadNumber(y[0]), maxY = minY;
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, *ReadNumber(x[i]));
    maxX = std::max(maxX, *ReadNumber(x[i]));
    minY = std::min(minY, *ReadNumber(y[i]));
    maxY = std::max(maxY, *ReadNumber(y[i]));
  }
  std::vector<std::string> ullr = {Fixed10(minX), Fixed10(maxY), Fixed10(maxX), Fixed10(minY)};

  // Georeference the image in the projected system. A picture of 8 bits a
  // band keeps its colours; one of wider bands is stretched band by band
  // into bytes. A translation that fails is tried once more as three
  // copies of the first band.
  PictureInfo info;
  if (!ReadPictureInfo(image, folder, info)) return 0;
  plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
  std::vector<std::string> translate = kStopAtDamagedData;
  if (!info.eightBit) translate.insert(translate.end(), {"-scale", "-ot", "Byte"});
  translate.insert(translate.end(), {"-a_srs", target, "-a_ullr"});
  translate.insert(translate.end(), ullr.begin(), ullr.end());
  translate.insert(translate.end(), {ToolPath(image), ExchangePath(folder, kTempFinalTif)});
  int bands = info.bands;
  if (!dotransform("gdal_translate", translate) || !plat::FileExists(ExchangePath(folder, kTempFinalTif))) {
    plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
    std::vector<std::string> retry = kStopAtDamagedData;
    retry.insert(retry.end(), {"-of", "GTiff", "-co", "TILED=YES", "-b", "1", "-b", "1", "-b", "1", "-a_srs", target,
                               "-a_ullr"});
    retry.insert(retry.end(), ullr.begin(), ullr.end());
    retry.insert(retry.end(), {ToolPath(image), ExchangePath(folder, kTempFinalTif)});
    bands = 3;
    if (!dotransform("gdal_translate", retry)) plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
  }

  out.intermfileimage = ExchangePath(folder, kFinalTif);
  out.intermfileimap = ExchangePath(folder, kFinalMap);
  const int warped = plat::FileExists(ExchangePath(folder, kTempFinalTif)) &&
                     WarpToFinal({"-co", "TFW=yes", "-overwrite", "-r", "bilinear"}, bands,
                                 ExchangePath(folder, kTempFinalTif), folder, out);
  plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
  if (!warped) return 0;

  plat::RemoveFile(ExchangePath(folder, kFinalMap));
  if (!setMapfile(mapFile, ExchangePath(folder, kFinalMap))) ShowAttention("Unable to replace map file");
  return 1;
}

int reproject_image(const std::string& image, const std::string& mapFile, const std::string& folder,
                    GeorefResult& out) {
  MapGeodata geo;
  MapData details;
  int data = GetMapData_fromExtension(mapFile, geo.projection, geo.nwLat, geo.nwLon, geo.seLat, geo.seLon,
                                      geo.swLat, geo.swLon, geo.neLat, geo.neLon, details);
  if (data == 0) return 0;
  if (data == 3) return 3;  // a projection whose parameters cannot be read
  if (data == 2) {
    // No reprojection: the picture is cut within its corner lines.
    out = GeorefResult();
    out.maxlat = details.maxlat;
    out.minlat = details.minlat;
    out.maxlon = details.maxlon;
    out.minlon = details.minlon;
    return 1;
  }
  geo.zoneval = details.zoneval;
  geo.lat_0 = details.lat_0;
  geo.lon_0 = details.lon_0;
  geo.lat_1 = details.lat_1;
  geo.lat_2 = details.lat_2;
  geo.k = details.k;
  geo.x_0 = details.x_0;
  geo.y_0 = details.y_0;
  return ReprojectCalibratedImage(image, mapFile, folder, geo, out);
}
