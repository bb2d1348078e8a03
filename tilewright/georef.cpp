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
#include "state.h"
#include "tilegrid/tilewright_exit.h"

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
  if (program.empty()) {
    // Nothing runs, so no output appears; the user learns why.
    ShowAttention("the GDAL tool " + tool + " was found neither in GDALlib under the working folder nor on PATH "
                  "(install GDAL's tools, Debian's gdal-bin): the map cannot be georeferenced");
    return false;
  }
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
  if (file.size() > 260) return kExitFailed;
  std::string output = file.substr(0, file.size() >= 3 ? file.size() - 3 : 0) + "tif";
  dotransform("gdal_translate", {"-of", "GTiff", "-co", "TFW=YES", ToolPath(file), ToolPath(output)});
  return kExitDone;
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

namespace {

// The first n points of a file gdaltransform wrote, one a line, the values
// separated by blanks, each point's first two values numbers, as texts;
// the file goes. False when it is missing or holds fewer.
bool PointTexts(const std::string& file, size_t n, std::vector<std::pair<std::string, std::string>>& points) {
  points.clear();
  FILE* f = plat::Fopen(file, "r");
  if (!f) return false;
  std::string line;
  while (points.size() < n && ReadLine(f, line)) {
    std::vector<std::string> w = Words(line);
    if (w.empty()) continue;
    if (w.size() < 2 || !ReadNumber(w[0]) || !ReadNumber(w[1])) break;
    points.emplace_back(w[0], w[1]);
  }
  std::fclose(f);
  plat::RemoveFile(file);
  return points.size() == n;
}

// The same points as numbers.
bool ReadPoints(const std::string& file, size_t n, std::vector<GeoPoint>& points) {
  std::vector<std::pair<std::string, std::string>> texts;
  if (!PointTexts(file, n, texts)) return false;
  points.clear();
  for (const auto& [x, y] : texts) points.push_back({*ReadNumber(x), *ReadNumber(y)});
  return true;
}

}  // namespace

bool getoutput_coord(const std::string& file, std::string& nwX, std::string& nwY, std::string& seX,
                     std::string& seY, std::string& neX, std::string& neY, std::string& swX,
                     std::string& swY) {
  std::vector<std::pair<std::string, std::string>> points;
  if (!PointTexts(file, 4, points)) return false;
  std::string* targets[4][2] = {{&nwX, &nwY}, {&seX, &seY}, {&neX, &neY}, {&swX, &swY}};
  for (int i = 0; i < 4; ++i) *targets[i][0] = points[i].first, *targets[i][1] = points[i].second;
  return true;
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

bool PictureWithinLimit(const std::string& picture, long long width, long long height) {
  if (width <= 0 || height <= 0 || width <= kMaxPicturePixels / height) return true;
  ShowAttention("the picture " + plat::ToSlashes(picture) + " has " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels, more than the " + std::to_string(kMaxPicturePixels) +
                " a picture may have: nothing is tiled");
  return false;
}

bool ReadPictureInfo(const std::string& image, const std::string& folder, PictureInfo& info, bool minMax) {
  const std::string infoFile = ExchangePath(folder, kTifInfoFile);
  plat::RemoveFile(infoFile);
  std::vector<std::string> args = {"-proj4", "-nomd", "-norat", "-noct"};
  if (minMax) args.push_back("-mm");
  args.push_back(ToolPath(image));
  const bool ran = dotransform("gdalinfo", args, plat::Redirect{"", infoFile, ""});
  std::string text;
  const bool read = plat::ReadFileBytes(infoFile, &text);
  plat::RemoveFile(infoFile);
  if (!ran || !read) return false;
  // "Size is W, H", "Origin = (x,y)", "Pixel Size = (dx,dy)", the PROJ text
  // on the line after "PROJ.4 string is:", in single quotes, and a line
  // "Band n Block=... Type=Byte, ColorInterp=..." per band, followed by the
  // band's own lines, indented ("NoData Value=0", "Computed
  // Min/Max=0.000,4095.000"). A turned grid is given as "GeoTransform ="
  // instead of an origin.
  PictureInfo p;
  DeclaredGrid& g = p.grid;
  bool size = false, origin = false, pixel = false, projNext = false, bytes = true;
  double x = 0, y = 0, dx = 0, dy = 0;
  auto number = [](const std::string& text, double& v) {
    const std::optional<double> value = ReadNumber(text);
    if (value) v = *value;
    return value.has_value();
  };
  // "(a,b)" on a line, or "a,b" after a key.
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
    const size_t indent = line.find_first_not_of(' ');
    const std::string content = indent == std::string::npos ? "" : line.substr(indent);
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
      BandInfo band;
      const size_t typeEnd = line.find(',', type);
      band.type = line.substr(type + 6, typeEnd == std::string::npos ? std::string::npos : typeEnd - type - 6);
      const size_t colour = line.find("ColorInterp=");
      if (colour != std::string::npos) band.colour = line.substr(colour + 12);
      bytes = bytes && band.type == "Byte";
      p.palette = p.palette || band.colour == "Palette";
      p.band.push_back(band);
    } else if (indent != std::string::npos && indent > 0 && !p.band.empty()) {
      BandInfo& band = p.band.back();
      if (content.rfind("NoData Value=", 0) == 0) {
        band.nodata = true;
      } else if (content.rfind("Computed Min/Max=", 0) == 0) {
        const std::string values = content.substr(17);
        const size_t comma = values.find(',');
        band.hasMinMax = comma != std::string::npos && number(values.substr(0, comma), band.min) &&
                         number(values.substr(comma + 1), band.max);
      }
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

// The largest sample of an integer band, the range of its alpha; a band of
// floating-point samples holds its alpha from 0 to 1.
std::string TypeMax(const std::string& type) {
  if (type == "UInt16") return "65535";
  if (type == "Int16") return "32767";
  if (type == "UInt32") return "4294967295";
  if (type == "Int32") return "2147483647";
  if (type == "UInt64") return "18446744073709551615";
  if (type == "Int64") return "9223372036854775807";
  if (type == "Byte") return "255";
  return "1";
}

// How much gdalinfo's three decimals may have moved a range's ends.
constexpr double kPrintedHalfUnit = 0.0005;

}  // namespace

int ShownSamples(const std::string& image, const std::string& folder, const PictureInfo& info,
                 std::vector<std::string>& args, int& bands) {
  args.clear();
  bands = info.bands;
  // Colours of a table become red, green, blue and alpha before any pixel
  // is resampled: a warp between indices would mix unrelated colours, and
  // an index band's transparent colour would not mark uncovered ground.
  if (info.palette) {
    args = {"-expand", "rgba"};
    bands = 4;
    return kExitDone;
  }
  if (info.eightBit) return kExitDone;
  auto refuse = [&image](const std::string& why) {
    ShowAttention("the picture " + plat::ToSlashes(image) + " " + why + ": no tile can show it; nothing is tiled");
    return kExitImageUnreadable;
  };
  for (const BandInfo& band : info.band)
    if (band.type.empty() || band.type[0] == 'C') return refuse("holds complex samples (" + band.type + ")");
  PictureInfo held;
  if (!ReadPictureInfo(image, folder, held, true) || held.band.size() != info.band.size())
    return kExitReprojectionFailed;
  // One range for the colour bands together, so that their colours keep
  // their balance.
  double low = HUGE_VAL, high = -HUGE_VAL;
  bool missingMarked = false;
  for (const BandInfo& band : held.band) {
    if (band.colour == "Alpha") continue;
    if (!band.hasMinMax) return refuse("holds no sample that is not marked missing");
    low = std::min(low, band.min);
    high = std::max(high, band.max);
    missingMarked = missingMarked || band.nodata;
  }
  if (!(low < high)) return refuse("holds one value only (" + Fixed17(low) + ")");
  // Samples marked missing become 0 and stay missing, so the samples shown
  // take 1 to 255.
  const std::string first = missingMarked ? "1" : "0";
  for (size_t i = 0; i < held.band.size(); ++i) {
    const std::string scale = "-scale_" + std::to_string(i + 1);
    if (held.band[i].colour == "Alpha")
      args.insert(args.end(), {scale, "0", TypeMax(held.band[i].type), "0", "255"});
    else
      args.insert(args.end(), {scale, Fixed17(low - kPrintedHalfUnit), Fixed17(high + kPrintedHalfUnit), first, "255"});
  }
  args.insert(args.end(), {"-ot", "Byte"});
  return kExitDone;
}

namespace {

// GDAL warns about a JPEG cut short and goes on with grey rows; told so, it
// fails the step instead (a cut TIFF or PNG fails it by itself).
const std::vector<std::string> kStopAtDamagedData = {"--config", "GDAL_ERROR_ON_LIBJPEG_WARNING", "TRUE"};

// A path the tools reach from any folder (a VRT names its source by it).
std::string AbsoluteToolPath(const std::string& path) {
  const std::string resolved = ToolPath(path);
  return !resolved.empty() && resolved[0] == '/' ? resolved : plat::CurrentFolder() + "/" + resolved;
}

// Points through gdaltransform with the arguments given: written to
// "input_coord.txt" as "%.10f %.10f", one a line, the lines ended as text
// mode ends them, and read back from "output_coord.txt"; both go. None when
// the tool failed, or refused a point, or the input could not be written
// (said, as the system says it).
std::optional<std::vector<GeoPoint>> TransformPoints(const std::vector<std::string>& args,
                                                     const std::vector<GeoPoint>& points, const std::string& folder) {
  const std::string in = ExchangePath(folder, kInputCoordFile), out = ExchangePath(folder, kOutputCoordFile);
  plat::RemoveFile(out);
  std::string text;
  for (size_t i = 0; i < points.size(); ++i) {
    if (i > 0) text += '\n';
    text += Fixed10(points[i].lon) + " " + Fixed10(points[i].lat);
  }
  if (!plat::WriteFileWhole(in, plat::TextModeBytes(text), plat::Durability::kUnsynced)) {
    ShowAttention("Failed to open input_coord.txt");
    return std::nullopt;
  }
  const bool transformed = dotransform("gdaltransform", args, plat::Redirect{in, out, ""});
  plat::RemoveFile(in);
  std::vector<GeoPoint> result;
  if (!ReadPoints(out, points.size(), result) || !transformed) return std::nullopt;
  return result;
}

// Warps a picture of `bands` bands into "final.tif" with the arguments
// given, and reads the bounds of what came out. The result has an alpha band
// that marks the ground the picture covers: the corners a turned or curved
// picture leaves in its box of latitudes and longitudes are transparent,
// not black. Three bands or more are red, green and blue, as when the
// picture declares them so. False when the warp failed (its exit code, or no
// usable "final.tif" with world file), whatever it left.
bool WarpToFinal(std::vector<std::string> warp, int bands, const std::string& source, const std::string& folder,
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
    return false;
  }
  return gettfw_coord(ExchangePath(folder, kFinalTfw), width, height, out.maxlat, out.maxlon, out.minlat,
                      out.minlon) == 1;
}

// A picture GDAL is to place: what gdalinfo tells of it, its size within
// the limit, and how its samples become what tiles show (ShownSamples).
// Answers 1, or the exit code of the run: 3 a picture refused (said), 8
// one gdalinfo cannot read.
int ReadPicture(const std::string& image, const std::string& folder, PictureInfo& info,
                std::vector<std::string>& samples, int& bands) {
  if (!ReadPictureInfo(image, folder, info)) return kExitReprojectionFailed;
  if (!PictureWithinLimit(image, info.grid.width, info.grid.height)) return kExitImageUnreadable;
  return ShownSamples(image, folder, info, samples, bands);
}

// A longitude difference taken the short way round.
double LonStep(double d) { return std::remainder(d, 360.0); }

// The steps of longitude and latitude that keep a georeferenced picture's
// resolution along both axes, as it places its pixels around its centre
// (gdaltransform takes the picture's pixels to latitudes and longitudes).
// None when they cannot be told (the centre at a pole).
std::optional<DegreeSteps> CentreSteps(const std::string& source, const PictureInfo& info, const std::string& folder) {
  const double cx = info.grid.width / 2.0, cy = info.grid.height / 2.0;
  const double dx = std::max(0.5, info.grid.width / 8.0), dy = std::max(0.5, info.grid.height / 8.0);
  const std::optional<std::vector<GeoPoint>> p =
      TransformPoints({"-t_srs", kLatLongWgs84, source}, {{cx - dx, cy}, {cx + dx, cy}, {cx, cy - dy}, {cx, cy + dy}},
                      folder);
  if (!p) return std::nullopt;
  Affine a;
  a.ax = LonStep((*p)[1].lon - (*p)[0].lon) / (2 * dx), a.bx = ((*p)[1].lat - (*p)[0].lat) / (2 * dx);
  a.ay = LonStep((*p)[3].lon - (*p)[2].lon) / (2 * dy), a.by = ((*p)[3].lat - (*p)[2].lat) / (2 * dy);
  return StepsOf(a);
}

}  // namespace

int reproject_tif(const std::string& image, const std::string& folder, bool usgs, GeorefResult& out) {
  PictureInfo info;
  std::vector<std::string> samples;
  int bands = 0;
  const int read = ReadPicture(image, folder, info, samples, bands);
  if (read != kExitDone) return read;
  std::string source = ToolPath(image);
  const std::string vrt = ExchangePath(folder, kTempFinalVrt);
  plat::RemoveFile(vrt);
  if (!samples.empty()) {
    // The samples made bytes in a virtual picture, which the warp reads
    // the picture through.
    std::vector<std::string> translate = {"-of", "VRT"};
    translate.insert(translate.end(), samples.begin(), samples.end());
    translate.insert(translate.end(), {AbsoluteToolPath(image), vrt});
    if (!dotransform("gdal_translate", translate) || !plat::FileExists(vrt)) {
      plat::RemoveFile(vrt);
      return kExitReprojectionFailed;
    }
    source = vrt;
  }
  std::vector<std::string> warp = {"-co", "TFW=yes", "-overwrite", "-et", "err_threshold"};
  if (info.geographic) {
    // The box and the pixels the file declares, in its own system: the
    // warp then neither widens a raster that touches a pole to every
    // longitude nor squares its pixels and so moves its south edge.
    const DeclaredGrid& grid = info.grid;
    warp.insert(warp.end(), {"-te", Fixed17(grid.west), Fixed17(grid.south), Fixed17(grid.east),
                             Fixed17(grid.north), "-te_srs", grid.proj, "-ts", std::to_string(grid.width),
                             std::to_string(grid.height)});
  } else if (const std::optional<DegreeSteps> steps = CentreSteps(source, info, folder)) {
    // A projected picture keeps its detail along both axes: left to
    // itself, the warp takes square pixels of latitude and longitude, which
    // far north are several times as tall on the ground as the picture's.
    warp.insert(warp.end(), {"-tr", Fixed17(steps->lon), Fixed17(steps->lat)});
  }
  const bool warped = WarpToFinal(warp, bands, source, folder, out);
  plat::RemoveFile(vrt);
  if (!warped) return kExitReprojectionFailed;
  if (usgs) out.USGS_pixel_y = (out.maxlon - out.minlon >= 1.0) ? 153 : 330;
  return kExitDone;
}

namespace {

// Points along the neat line of a picture, the ring of its four corner
// pixels, in its pixels: its corners and the points between them.
constexpr int kOutlineSteps = 16;  // points an edge, its first corner included
std::vector<PixelPoint> NeatLine(const PixelPoint (&corners)[4]) {
  std::vector<PixelPoint> ring;
  for (int i = 0; i < 4; ++i) {
    const PixelPoint &a = corners[i], &b = corners[(i + 1) % 4];
    for (int k = 0; k < kOutlineSteps; ++k) {
      const double t = static_cast<double>(k) / kOutlineSteps;
      ring.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
    }
  }
  return ring;
}

// The box of latitudes and longitudes that a ring of points encloses,
// walked from a longitude near `near` (so that a ring across the date line
// runs past 180 degrees, as the cutter takes it). None when the ring goes
// round a pole: its picture covers every longitude there, which no box of
// its corners can say.
std::optional<GeoBox> RingBox(const std::vector<GeoPoint>& ring, double near) {
  GeoBox box{-HUGE_VAL, HUGE_VAL, -HUGE_VAL, HUGE_VAL};
  double lon = near + LonStep(ring.front().lon - near), start = lon;
  for (size_t i = 0; i < ring.size(); ++i) {
    if (i > 0) lon += LonStep(ring[i].lon - ring[i - 1].lon);
    box.west = std::min(box.west, lon), box.east = std::max(box.east, lon);
    box.south = std::min(box.south, ring[i].lat), box.north = std::max(box.north, ring[i].lat);
  }
  lon += LonStep(ring.front().lon - ring.back().lon);
  if (std::fabs(lon - start) > 180) return std::nullopt;
  return box;
}

}  // namespace

int ReprojectCalibratedImage(const std::string& image, const std::string& mapFile, const std::string& folder,
                             const MapGeodata& geo, GeorefResult& out) {
  out.isreprojected = true;

  // The corners on the ground, north-west, north-east, south-east,
  // south-west, placed as the picture covers the earth.
  const std::string* texts[4][2] = {
      {&geo.nwLon, &geo.nwLat}, {&geo.neLon, &geo.neLat}, {&geo.seLon, &geo.seLat}, {&geo.swLon, &geo.swLat}};
  GeoPoint corner[4];
  for (int i = 0; i < 4; ++i) {
    const std::optional<double> lon = ReadNumber(*texts[i][0]), lat = ReadNumber(*texts[i][1]);
    if (!lon || !lat) return kExitReprojectionFailed;
    corner[i] = {*lon, *lat};
  }
  const std::optional<PicturePlace> place = PlacePicture({corner[0], corner[1], corner[2], corner[3]});
  if (!place) return kExitReprojectionFailed;
  const PictureCorners& placed = place->corners;
  const GeoPoint ground[4] = {placed.nw, placed.ne, placed.se, placed.sw};

  // The map's system, as one argument: "+proj=utm +zone=.. +datum=WGS84",
  // "+proj=lcc +lat_1=.. +lat_2=.. +lat_0=.. +lon_0=.. +datum=WGS84",
  // "+proj=tmerc +lat_0=.. +lon_0=.. +k=.. +x_0=.. +y_0=.. +datum=WGS84",
  // "+proj=merc +lon_0=.. +datum=WGS84", or latitudes and longitudes.
  std::string target = "+proj=";
  if (geo.projection == "utm") {
    // Calibration files pad their fields with blanks; inside the system text
    // a blank would end the zone's value.
    std::string zone = geo.zoneval;
    while (!zone.empty() && std::isspace(static_cast<unsigned char>(zone.back()))) zone.pop_back();
    zone.erase(0, std::min(zone.size(), zone.find_first_not_of(" \t")));
    if (zone.empty()) return kExitReprojectionFailed;
    target += "utm +zone=" + zone;
  } else if (geo.projection == "lcc") {
    const std::optional<double> lat1 = ReadNumber(geo.lat_1), lat2 = ReadNumber(geo.lat_2),
                                lat0 = ReadNumber(geo.lat_0), lon0 = ReadNumber(geo.lon_0);
    if (!lat1 || !lat2 || !lat0 || !lon0) return kExitReprojectionFailed;
    target += "lcc +lat_1=" + Fixed10(*lat1) + " +lat_2=" + Fixed10(*lat2) + " +lat_0=" + Fixed10(*lat0) +
              " +lon_0=" + Fixed10(*lon0);
  } else if (geo.projection == "tmerc") {
    const std::optional<double> lat0 = ReadNumber(geo.lat_0), lon0 = ReadNumber(geo.lon_0), k = ReadNumber(geo.k),
                                x0 = ReadNumber(geo.x_0), y0 = ReadNumber(geo.y_0);
    if (!lat0 || !lon0 || !k || !x0 || !y0) return kExitReprojectionFailed;
    target += "tmerc +lat_0=" + Fixed10(*lat0) + " +lon_0=" + Fixed10(*lon0) + " +k=" + Fixed10(*k) +
              " +x_0=" + Fixed10(*x0) + " +y_0=" + Fixed10(*y0);
  } else if (geo.projection == "merc") {
    // The rows of a Mercator picture lie ever further apart northward; its
    // central meridian, scale and false origin only move and scale the
    // plane its corners are placed in, so none of them changes the ground.
    // The meridian through the map's middle keeps the plane whole: on the
    // meridian of Greenwich a map across the date line would lie at both
    // ends of the world.
    target += "merc +lon_0=" + Fixed10(std::remainder((place->box.west + place->box.east) / 2, 360.0));
  } else if (geo.projection == "latlong") {
    target += "latlong";
  } else {
    return kExitReprojectionFailed;
  }
  target += " +datum=WGS84";

  PictureInfo info;
  std::vector<std::string> samples;
  int bands = 0;
  const int read = ReadPicture(image, folder, info, samples, bands);
  if (read != kExitDone) return read;

  // The corners in the map's plane: gdaltransform projects those of a
  // projected map, given north-west, south-east, north-east, south-west.
  GeoPoint planar[4] = {ground[0], ground[1], ground[2], ground[3]};
  const bool projected = geo.projection != "latlong";
  if (projected) {
    const std::optional<std::vector<GeoPoint>> p =
        TransformPoints({"-s_srs", kLatLongWgs84, "-t_srs", target}, {ground[0], ground[2], ground[1], ground[3]},
                        folder);
    if (!p) return kExitReprojectionFailed;
    planar[0] = (*p)[0], planar[2] = (*p)[1], planar[1] = (*p)[2], planar[3] = (*p)[3];
  }
  // One placement must take each corner's pixel to its place.
  const std::optional<AffineFit> fit = FitAffine(geo.pixels, planar, 4);
  if (!fit || !(fit->worstPixels <= kMostPixelsOff)) {
    // Four pairs can tell that they fit no placement, not which of them is
    // wrong: the best placement misses each by about as much.
    char off[128];
    std::snprintf(off, sizeof off, "misses one by %.1f pixels, more than %.0f", fit ? fit->worstPixels : 0.0,
                  kMostPixelsOff);
    ShowAttention(fit ? "the four corners of " + mapFile + " (MMPXY and MMPLL) do not place one picture: the "
                            "placement that fits them best " + off +
                            " (is the map in the projection it names?): nothing is tiled"
                      : "the corner pixels of " + mapFile + " (MMPXY) enclose nothing: nothing is tiled");
    return kExitReprojectionFailed;
  }

  // The ground the neat line covers: the box of its corners in latitudes
  // and longitudes; a projected map's straight edges may bow out of that
  // box, so their points are taken back from its plane.
  GeoBox box = place->box;
  if (projected) {
    std::vector<GeoPoint> ring;
    for (const PixelPoint& p : NeatLine(geo.pixels)) ring.push_back(fit->affine.At(p));
    const std::optional<std::vector<GeoPoint>> lonLat =
        TransformPoints({"-s_srs", target, "-t_srs", kLatLongWgs84}, ring, folder);
    if (!lonLat) return kExitReprojectionFailed;
    const std::optional<GeoBox> around = RingBox(*lonLat, ground[0].lon);
    if (!around) {
      ShowAttention("the picture of " + mapFile + " goes round a pole, which a map of its corners cannot place: "
                    "nothing is tiled");
      return kExitReprojectionFailed;
    }
    box = *around;
  }
  // The picture's resolution along both axes, as its corners place it.
  const std::optional<AffineFit> degrees = FitAffine(geo.pixels, ground, 4);
  std::optional<DegreeSteps> steps = degrees ? StepsOf(degrees->affine) : std::nullopt;
  if (!steps) return kExitReprojectionFailed;
  const double cell = CellDegrees();
  if (cell > 0) {
    // Pixels that fit the level's cells a whole number of times each way
    // (no coarser than the picture's), on a lattice through the grid lines:
    // every cell is then whole pixels of "final.tif", and the cutter, which
    // takes whole pixels, draws and judges each cell exactly. An edge
    // within a millionth of a pixel of the lattice lies on it.
    constexpr double kOnLattice = 1e-6;
    steps->lon = cell / std::ceil(cell / steps->lon - kOnLattice);
    steps->lat = cell / std::ceil(cell / steps->lat - kOnLattice);
    box.west = std::floor(box.west / steps->lon + kOnLattice) * steps->lon;
    box.east = std::ceil(box.east / steps->lon - kOnLattice) * steps->lon;
    box.south = std::floor(box.south / steps->lat + kOnLattice) * steps->lat;
    box.north = std::ceil(box.north / steps->lat - kOnLattice) * steps->lat;
  }
  const double columns = std::max(1.0, std::round((box.east - box.west) / steps->lon));
  const double rows = std::max(1.0, std::round((box.north - box.south) / steps->lat));
  // What the warp writes is bounded as the picture is.
  if (!PictureWithinLimit(image + " placed on latitudes and longitudes", std::llround(std::min(columns, 1e15)),
                          std::llround(std::min(rows, 1e15))))
    return kExitImageUnreadable;

  // Georeference the image by its four corners in the map's plane. A
  // translation that fails is tried once more as three copies of the first
  // band.
  std::vector<std::string> points;
  for (int i = 0; i < 4; ++i)
    points.insert(points.end(), {"-gcp", Fixed17(geo.pixels[i].x), Fixed17(geo.pixels[i].y), Fixed10(planar[i].lon),
                                 Fixed10(planar[i].lat)});
  plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
  std::vector<std::string> translate = kStopAtDamagedData;
  translate.insert(translate.end(), samples.begin(), samples.end());
  translate.insert(translate.end(), {"-a_srs", target});
  translate.insert(translate.end(), points.begin(), points.end());
  translate.insert(translate.end(), {ToolPath(image), ExchangePath(folder, kTempFinalTif)});
  if (!dotransform("gdal_translate", translate) || !plat::FileExists(ExchangePath(folder, kTempFinalTif))) {
    plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
    std::vector<std::string> retry = kStopAtDamagedData;
    retry.insert(retry.end(), {"-of", "GTiff", "-co", "TILED=YES", "-b", "1", "-b", "1", "-b", "1", "-a_srs", target});
    retry.insert(retry.end(), points.begin(), points.end());
    retry.insert(retry.end(), {ToolPath(image), ExchangePath(folder, kTempFinalTif)});
    bands = 3;
    if (!dotransform("gdal_translate", retry)) plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
  }

  // Warp by the one placement of the four (order 1), keeping what lies
  // inside the neat line (a cut line in the picture's pixels) over the box
  // it covers, at the picture's resolution.
  std::string cutline = "CUTLINE=POLYGON((";
  for (int i = 0; i <= 4; ++i)
    cutline += (i ? "," : "") + Fixed17(geo.pixels[i % 4].x) + " " + Fixed17(geo.pixels[i % 4].y);
  cutline += "))";
  out.intermfileimage = ExchangePath(folder, kFinalTif);
  out.intermfileimap = ExchangePath(folder, kFinalMap);
  const bool warped =
      plat::FileExists(ExchangePath(folder, kTempFinalTif)) &&
      WarpToFinal({"-co", "TFW=yes", "-overwrite", "-r", "bilinear", "-order", "1", "-wo", cutline, "-te",
                   Fixed17(box.west), Fixed17(box.south), Fixed17(box.east), Fixed17(box.north), "-ts",
                   Fixed17(columns), Fixed17(rows)},
                  bands, ExchangePath(folder, kTempFinalTif), folder, out);
  plat::RemoveFile(ExchangePath(folder, kTempFinalTif));
  if (!warped) return kExitReprojectionFailed;

  plat::RemoveFile(ExchangePath(folder, kFinalMap));
  if (!setMapfile(mapFile, ExchangePath(folder, kFinalMap))) ShowAttention("Unable to replace map file");
  return kExitDone;
}

namespace {

// Whether the corner pixels are the picture's own corners, within a pixel
// (calibration files give the far ones as the width and height, or as the
// last pixel's column and row).
bool WholePicture(const PixelPoint (&p)[4], int width, int height) {
  auto near = [](double a, double b) { return std::fabs(a - b) <= 1; };
  return near(p[0].x, 0) && near(p[0].y, 0) && near(p[1].x, width) && near(p[1].y, 0) && near(p[2].x, width) &&
         near(p[2].y, height) && near(p[3].x, 0) && near(p[3].y, height);
}

}  // namespace

int reproject_image(const std::string& image, const std::string& mapFile, const std::string& folder,
                    GeorefResult& out) {
  MapGeodata geo;
  MapData details;
  int data = GetMapData_fromExtension(mapFile, geo.projection, geo.nwLat, geo.nwLon, geo.seLat, geo.seLon,
                                      geo.swLat, geo.swLon, geo.neLat, geo.neLon, details);
  if (data == 0) {
    ShowAttention(details.fault);
    return kExitReprojectionFailed;
  }
  if (data == 3) return kExitUnsupportedProjection;  // a projection whose parameters cannot be read
  for (int i = 0; i < 4; ++i) geo.pixels[i] = details.pixels[i];
  if (data == 2) {
    int width = 0, height = 0;
    if (!plat::ImageSize(image, &width, &height)) return kExitImageUnreadable;
    if (!PictureWithinLimit(image, width, height)) return kExitImageUnreadable;
    if (details.place.northUp && WholePicture(details.pixels, width, height)) {
      // No reprojection: the picture is cut within its corners.
      out = GeorefResult();
      out.maxlat = details.maxlat;
      out.minlat = details.minlat;
      out.maxlon = details.maxlon;
      out.minlon = details.minlon;
      return kExitDone;
    }
    geo.projection = "latlong";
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
