// Helpers for tests that drive the real GDAL utilities: colour-coded images,
// GDAL's own answers (gdaltransform, gdallocationinfo, gdalinfo) and fake
// tools in a "GDALlib" folder that record their argument vectors.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/tests/test_util.h"

namespace gdaltest {

struct Rgb {
  int r, g, b;
};

// Four quadrants of pure colours; every band holds both 0 and 255, so the
// min..max stretch of "gdal_translate -scale" leaves them as they are.
inline const std::array<Rgb, 4> kQuadrants = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};

// A binary PPM of width x height split into quadrants: upper-left, upper-right,
// lower-left, lower-right take kQuadrants[0..3].
inline void WriteQuadrantPpm(const std::string& path, int width, int height) {
  std::string data = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb& c = kQuadrants[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
      data += static_cast<char>(c.r);
      data += static_cast<char>(c.g);
      data += static_cast<char>(c.b);
    }
  testutil::WriteAll(path, data);
}

// The eight colours whose bands are each 0 or 255.
inline const std::array<Rgb, 8> kPure = {
    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {0, 0, 0}}};

// A binary PPM of width x height in blocks of block x block pixels; block
// (bx, by) takes kPure[(bx + 3 * by) % 8], so neighbours always differ and a
// shift by a block shows.
inline void WriteBlockPpm(const std::string& path, int width, int height, int block) {
  std::string data = "P6 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb& c = kPure[(x / block + 3 * (y / block)) % 8];
      data += static_cast<char>(c.r);
      data += static_cast<char>(c.g);
      data += static_cast<char>(c.b);
    }
  testutil::WriteAll(path, data);
}

// Runs a real GDAL utility from PATH; its standard output.
inline std::string RunTool(const std::string& tool, const std::vector<std::string>& args,
                           const std::string& stdinFile = "") {
  std::string out = (std::filesystem::temp_directory_path() /
                     ("gdaltest-out-" + std::to_string(::getpid()) + ".txt")).string();
  plat::ProcessResult r = plat::RunAndWait(tool, args, plat::Redirect{stdinFile, out, ""});
  EXPECT_TRUE(r.started) << tool;
  std::string text = testutil::ReadAll(out);
  std::filesystem::remove(out);
  return text;
}

using Point = std::pair<double, double>;

// GDAL's own transformation of points between two systems.
inline std::vector<Point> Transform(const std::string& from, const std::string& to, const std::vector<Point>& pts) {
  std::string in = (std::filesystem::temp_directory_path() /
                    ("gdaltest-in-" + std::to_string(::getpid()) + ".txt")).string();
  std::ostringstream s;
  s.precision(12);
  for (const auto& p : pts) s << p.first << " " << p.second << "\n";
  testutil::WriteAll(in, s.str());
  std::istringstream out(RunTool("gdaltransform", {"-s_srs", from, "-t_srs", to}, in));
  std::filesystem::remove(in);
  std::vector<Point> result;
  double x, y, z;
  while (out >> x >> y >> z) result.push_back({x, y});
  EXPECT_EQ(result.size(), pts.size());
  return result;
}

// The colour of a georeferenced raster at a longitude/latitude, as
// gdallocationinfo reads it.
inline Rgb ColourAt(const std::string& raster, double lon, double lat) {
  std::istringstream out(RunTool("gdallocationinfo", {"-valonly", "-wgs84", raster, std::to_string(lon),
                                                      std::to_string(lat)}));
  Rgb c{-1, -1, -1};
  out >> c.r >> c.g >> c.b;
  return c;
}

// The corner coordinates gdalinfo reports: west, north, east, south.
struct Box {
  double west = 0, north = 0, east = 0, south = 0;
};
inline Box InfoBox(const std::string& raster) {
  std::istringstream out(RunTool("gdalinfo", {raster}));
  Box b;
  std::string line;
  while (std::getline(out, line)) {
    double x, y;
    if (std::sscanf(line.c_str(), "Upper Left ( %lf, %lf)", &x, &y) == 2) b.west = x, b.north = y;
    if (std::sscanf(line.c_str(), "Lower Right ( %lf, %lf)", &x, &y) == 2) b.east = x, b.south = y;
  }
  return b;
}

// Writes an executable script.
inline void WriteScript(const std::string& path, const std::string& body) {
  testutil::WriteAll(path, "#!/bin/sh\n" + body);
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A fake tool in <dir>/GDALlib that appends "<<" and its arguments, one per
// line, to log, then runs the real tool from PATH (or, with real empty, exits
// leaving no output). With stdinLog its standard input is appended there
// too, after a line "<<" and followed by a line end, run after run.
inline void RecordingTool(const std::string& dir, const std::string& tool, const std::string& log, bool runReal = true,
                          const std::string& stdinLog = "") {
  std::string real = plat::FindProgram(tool);
  ASSERT_FALSE(real.empty()) << tool << " is not installed";
  std::string body = "{ echo '<<'; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> '" + log + "'\n";
  if (!stdinLog.empty())
    body += "in=\"" + stdinLog + ".$$\"; cat > \"$in\"; { echo '<<'; cat \"$in\"; echo; } >> '" + stdinLog + "'\n";
  if (runReal) body += stdinLog.empty() ? "exec '" + real + "' \"$@\"\n" : "exec '" + real + "' \"$@\" < \"$in\"\n";
  WriteScript(dir + "/GDALlib/" + tool, body);
}

// The argument vectors a recording tool logged, one per run.
inline std::vector<std::vector<std::string>> LoggedRuns(const std::string& log) {
  std::vector<std::vector<std::string>> runs;
  std::istringstream in(testutil::ReadAll(log));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "<<") runs.emplace_back();
    else if (!runs.empty()) runs.back().push_back(line);
  }
  return runs;
}

}  // namespace gdaltest
