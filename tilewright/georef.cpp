#include "georef.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/image.h"
#include "platform/paths.h"
#include "mapfile.h"
#include "state.h"

namespace {

// The WGS84 latitude/longitude system every result is warped to.
constexpr const char* kLatLongWgs84 = "+proj=latlong +datum=WGS84";

// A number at the start of a text, as the C runtime's atof reads it: leading
// blanks skipped, 0 when no number stands there. Independent of the locale.
double TextToDouble(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0.0;
  auto r = std::from_chars(text.data() + i, text.data() + text.size(), v);
  return r.ec == std::errc() ? v : 0.0;
}

std::string Fixed10(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10f", v);
  return buf;
}

std::string Fixed10(const std::string& text) { return Fixed10(TextToDouble(text)); }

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

// A text that names a finite number and nothing else.
bool IsFiniteNumber(const std::string& text) {
  double v = 0.0;
  const char* b = text.data();
  if (!text.empty() && *b == '+') ++b;
  auto r = std::from_chars(b, text.data() + text.size(), v);
  return r.ec == std::errc() && r.ptr == text.data() + text.size() && std::isfinite(v);
}

// The file as the tools should see it: separators and letter case resolved.
std::string ToolPath(const std::string& path) { return plat::Resolve(path); }

}  // namespace

void ShowAttention(const std::string& text) {
  std::fprintf(stderr, "Attention: %s\n", text.c_str());
  std::fflush(stderr);
}

std::string ExchangePath(const char* name) {
  return Tw.workFolder.empty() ? std::string(name) : Tw.workFolder + "/" + name;
}

std::string FindGdalTool(const std::string& tool) {
  for (const char* suffix : {"", ".exe"}) {
    std::string local = plat::FindProgram("GDALlib/" + tool + suffix);
    if (!local.empty()) return local;
  }
  return plat::FindProgram(tool);
}

void dotransform(const std::string& tool, const std::vector<std::string>& args, const plat::Redirect& redirect) {
  std::string program = FindGdalTool(tool);
  if (program.empty()) return;  // nothing runs, so no output appears
  // The tools ran in a hidden window: what they print, to standard output
  // or standard error, is seen by nobody, and tilewright itself prints
  // nothing.
  plat::Redirect r = redirect;
  if (r.output.empty()) r.output = "/dev/null";
  if (r.error.empty()) r.error = "/dev/null";
  plat::RunAndWait(program, args, r);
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
    if (!IsFiniteNumber(w[0])) break;
    v[read++] = TextToDouble(w[0]);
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
    if (w.size() < 2 || !IsFiniteNumber(w[0]) || !IsFiniteNumber(w[1])) break;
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

bool ReadDeclaredGrid(const std::string& image, DeclaredGrid& grid) {
  const std::string info = ExchangePath(kTifInfoFile);
  plat::RemoveFile(info);
  dotransform("gdalinfo", {"-proj4", "-nomd", "-norat", "-noct", ToolPath(image)}, plat::Redirect{"", info, ""});
  std::string text;
  const bool read = plat::ReadFileBytes(info, &text);
  plat::RemoveFile(info);
  if (!read) return false;
  // "Size is W, H", "Origin = (x,y)", "Pixel Size = (dx,dy)" and the PROJ
  // text on the line after "PROJ.4 string is:", in single quotes. A turned
  // grid is given as "GeoTransform =" instead of an origin.
  DeclaredGrid g;
  bool size = false, origin = false, pixel = false, projNext = false;
  double x = 0, y = 0, dx = 0, dy = 0;
  auto number = [](const std::string& text, double& v) {
    const std::vector<std::string> w = Words(text);
    if (w.size() != 1 || !IsFiniteNumber(w[0])) return false;
    v = TextToDouble(w[0]);
    return true;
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
      const std::vector<std::string> w = Words(line.substr(8));
      const double width = w.size() == 2 ? TextToDouble(w[0]) : 0, height = w.size() == 2 ? TextToDouble(w[1]) : 0;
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
    }
  }
  // Only a system of longitudes and latitudes declares its box in degrees.
  if (!size || !origin || !pixel || !(dx > 0) || !(dy < 0) ||
      (" " + g.proj + " ").find(" +proj=longlat ") == std::string::npos)
    return false;
  g.west = x;
  g.north = y;
  g.east = x + g.width * dx;
  g.south = y + g.height * dy;
  if (!std::isfinite(g.east) || !std::isfinite(g.south)) return false;
  grid = g;
  return true;
}

int reproject_tif(const std::string& image, bool usgs, GeorefResult& out) {
  // An earlier run's output must never pass for this run's.
  plat::RemoveFile(ExchangePath(kFinalTif));
  plat::RemoveFile(ExchangePath(kFinalTfw));
  std::vector<std::string> warp = {"-co", "TFW=yes", "-overwrite", "-et", "err_threshold"};
  DeclaredGrid grid;
  if (ReadDeclaredGrid(image, grid)) {
    // The box and the pixels the file declares, in its own system: the
    // warp then neither widens a raster that touches a pole to every
    // longitude nor squares its pixels and so moves its south edge.
    warp.insert(warp.end(), {"-te", Fixed17(grid.west), Fixed17(grid.south), Fixed17(grid.east),
                             Fixed17(grid.north), "-te_srs", grid.proj, "-ts", std::to_string(grid.width),
                             std::to_string(grid.height)});
  }
  warp.insert(warp.end(), {"-t_srs", kLatLongWgs84, ToolPath(image), ExchangePath(kFinalTif)});
  dotransform("gdalwarp", warp);
  int width = 0, height = 0;
  if (!plat::ImageSize(ExchangePath(kFinalTif), &width, &height)) {
    plat::RemoveFile(ExchangePath(kFinalTfw));
    return 0;
  }
  if (!gettfw_coord(ExchangePath(kFinalTfw), width, height, out.maxlat, out.maxlon, out.minlat, out.minlon)) return 0;
  if (usgs) out.USGS_pixel_y = (out.maxlon - out.minlon >= 1.0) ? 153 : 330;
  return 1;
}

int ReprojectCalibratedImage(const std::string& image, const std::string& mapFile, const MapGeodata& geo,
                             GeorefResult& out) {
  out.isreprojected = true;

  // The target system, as one argument: "+proj=utm +zone=.. +datum=WGS84" or
  // "+proj=lcc +lat_1=.. +lat_2=.. +lat_0=.. +lon_0=.. +datum=WGS84".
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
    if (geo.lat_1.empty() || geo.lat_2.empty() || geo.lat_0.empty() || geo.lon_0.empty()) return 0;
    target += "lcc +lat_1=" + Fixed10(geo.lat_1) + " +lat_2=" + Fixed10(geo.lat_2) + " +lat_0=" +
              Fixed10(geo.lat_0) + " +lon_0=" + Fixed10(geo.lon_0);
  } else {
    return 0;
  }
  target += " +datum=WGS84";

  // The corners, north-west, south-east, north-east, south-west, as
  // longitude and latitude, one per line.
  plat::RemoveFile(ExchangePath(kOutputCoordFile));
  FILE* in = plat::Fopen(ExchangePath(kInputCoordFile), "w");
  if (!in) {
    ShowAttention("Failed to open input_coord.txt");
    return 0;
  }
  const std::string* corners[4][2] = {
      {&geo.nwLon, &geo.nwLat}, {&geo.seLon, &geo.seLat}, {&geo.neLon, &geo.neLat}, {&geo.swLon, &geo.swLat}};
  bool written = true;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) written = std::fputc('\n', in) != EOF && written;
    written = std::fprintf(in, "%.10f %.10f", TextToDouble(*corners[i][0]), TextToDouble(*corners[i][1])) > 0 &&
              written;
  }
  if (std::fclose(in) != 0 || !written) {
    plat::RemoveFile(ExchangePath(kInputCoordFile));
    ShowAttention("Failed to open input_coord.txt");
    return 0;
  }

  dotransform("gdaltransform", {"-s_srs", kLatLongWgs84, "-t_srs", target},
              plat::Redirect{ExchangePath(kInputCoordFile), ExchangePath(kOutputCoordFile), ""});
  plat::RemoveFile(ExchangePath(kInputCoordFile));
  std::string x[4], y[4];
  if (!getoutput_coord(ExchangePath(kOutputCoordFile), x[0], y[0], x[1], y[1], x[2], y[2], x[3], y[3])) return 0;
  double minX = TextToDouble(x[0]), maxX = minX, minY = TextToDouble(y[0]), maxY = minY;
  for (int i = 1; i < 4; ++i) {
    minX = std::min(minX, TextToDouble(x[i]));
    maxX = std::max(maxX, TextToDouble(x[i]));
    minY = std::min(minY, TextToDouble(y[i]));
    maxY = std::max(maxY, TextToDouble(y[i]));
  }
  std::vector<std::string> ullr = {Fixed10(minX), Fixed10(maxY), Fixed10(maxX), Fixed10(minY)};

  // Georeference the image in the projected system; a single-band image that
  // cannot be scaled is tried once more as three bands.
  plat::RemoveFile(ExchangePath(kTempFinalTif));
  std::vector<std::string> translate = {"-scale", "-a_srs", target, "-a_ullr"};
  translate.insert(translate.end(), ullr.begin(), ullr.end());
  translate.insert(translate.end(), {ToolPath(image), ExchangePath(kTempFinalTif)});
  dotransform("gdal_translate", translate);
  if (!plat::FileExists(ExchangePath(kTempFinalTif))) {
    std::vector<std::string> retry = {"-of", "GTiff", "-co", "TILED=YES", "-b", "1", "-b", "1", "-b", "1",
                                      "-a_srs", target, "-a_ullr"};
    retry.insert(retry.end(), ullr.begin(), ullr.end());
    retry.insert(retry.end(), {ToolPath(image), ExchangePath(kTempFinalTif)});
    dotransform("gdal_translate", retry);
  }

  plat::RemoveFile(ExchangePath(kFinalTif));
  plat::RemoveFile(ExchangePath(kFinalTfw));
  dotransform("gdalwarp", {"-co", "TFW=yes", "-overwrite", "-r", "bilinear", "-t_srs", kLatLongWgs84,
                           ExchangePath(kTempFinalTif), ExchangePath(kFinalTif)});
  plat::RemoveFile(ExchangePath(kTempFinalTif));

  out.intermfileimage = ExchangePath(kFinalTif);
  out.intermfileimap = ExchangePath(kFinalMap);
  int width = 0, height = 0;
  if (!plat::ImageSize(ExchangePath(kFinalTif), &width, &height)) {
    plat::RemoveFile(ExchangePath(kFinalTfw));
    return 0;
  }
  if (!gettfw_coord(ExchangePath(kFinalTfw), width, height, out.maxlat, out.maxlon, out.minlat, out.minlon)) return 0;

  plat::RemoveFile(ExchangePath(kFinalMap));
  if (!setMapfile(mapFile, ExchangePath(kFinalMap))) ShowAttention("Unable to replace map file");
  return 1;
}

namespace {

// Hands a reprojection's results to the run's state.
void TakeResult(const GeorefResult& r) {
  Tw.maxlat = r.maxlat;
  Tw.minlat = r.minlat;
  Tw.maxlon = r.maxlon;
  Tw.minlon = r.minlon;
  Tw.isreprojected = r.isreprojected;
  Tw.intermfileimage = r.intermfileimage;
  Tw.intermfileimap = r.intermfileimap;
  if (r.USGS_pixel_y != 0) Tw.USGS_pixel_y = r.USGS_pixel_y;
}

}  // namespace

int reproject_tif(const std::string& image) {
  GeorefResult r;
  int done = reproject_tif(image, Tw.usgsfile, r);
  if (done) TakeResult(r);
  return done;
}

int reproject_image(const std::string& image, const std::string& mapFile) {
  MapGeodata geo;
  int data = GetMapData_fromExtension(mapFile, geo.projection, geo.nwLat, geo.nwLon, geo.seLat, geo.seLon,
                                      geo.swLat, geo.swLon, geo.neLat, geo.neLon);
  if (data == 0) return 0;
  if (data == 2) return 1;  // no reprojection: the corner bounds stand
  geo.zoneval = MapDetails.zoneval;
  geo.lat_0 = MapDetails.lat_0;
  geo.lon_0 = MapDetails.lon_0;
  geo.lat_1 = MapDetails.lat_1;
  geo.lat_2 = MapDetails.lat_2;
  GeorefResult r;
  Tw.isreprojected = true;
  int done = ReprojectCalibratedImage(image, mapFile, geo, r);
  TakeResult(r);
  return done;
}
