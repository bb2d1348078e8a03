#include "kml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/files.h"
#include "platform/image.h"
#include "platform/paths.h"
#include "state.h"
#include "kmzarchive.h"

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

void RemoveAll(std::string& s, const std::string& what) {
  for (size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
}

// The text of a one-line element: the trimmed line with its tags removed.
std::string ElementText(const std::string& line, const std::string& tag) {
  std::string s = Trim(line);
  RemoveAll(s, "<" + tag + ">");
  RemoveAll(s, "</" + tag + ">");
  return Trim(s);
}

// The value of a "<north>"-style line; the tag, when there is one, names
// the bound it gives.
double BoundValue(const std::string& line, std::string& tag) {
  std::string s = Trim(line);
  tag.clear();
  if (s.size() > 2 && s[0] == '<') {
    size_t close = s.find('>');
    if (close != std::string::npos) tag = s.substr(1, close - 1);
    size_t colon = tag.find(':');
    if (colon != std::string::npos) tag = tag.substr(colon + 1);
    s = ElementText(s, tag);
  }
  return std::atof(s.c_str());
}

int ClampInt(double v) {
  if (!(v > -2147483647.0)) return std::numeric_limits<int>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

}  // namespace

bool ReadTextLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    line += static_cast<char>(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

bool HrefStaysInside(const std::string& href) {
  std::string relative;
  return !href.empty() && SafeEntryPath(href, relative) && !relative.empty();
}

int CalcImageSize(const std::string& image, int& width, int& height) {
  return plat::ImageSize(image, &width, &height) ? 1 : 0;
}

int CalcImageScale(const std::string& image, double N, double S, double E, double W, double& xScale,
                   double& yScale) {
  int width = 0, height = 0;
  if (!CalcImageSize(image, width, height)) return 0;
  xScale = (E - W) / width;
  yScale = -(N - S) / height;
  return 1;
}

int ReadKML_data(const std::string& KMLPath, std::vector<kmltile>& table) {
  table.clear();
  std::vector<std::string> kmls = plat::ListNames(plat::JoinPath(KMLPath, "*.kml"));
  if (kmls.empty()) return 0;
  const std::string kmlFile = plat::JoinPath(KMLPath, kmls.back());
  std::string line;

  // The overlays.
  bool rotated = false;
  FILE* f = plat::Fopen(kmlFile, "r");
  if (!f) return 0;
  bool inOverlay = false;
  int result = 1;
  while (result == 1 && ReadTextLine(f, line)) {
    if (line.find("</GroundOverlay") != std::string::npos) {
      inOverlay = false;
      continue;
    }
    if (line.find("<GroundOverlay") != std::string::npos) {
      if (static_cast<int>(table.size()) >= kMaxOverlays) {
        result = 0;  // more overlays than the table holds
        break;
      }
      table.emplace_back();
      inOverlay = true;
      continue;
    }
    if (line.find("<rotation") != std::string::npos) {
      if (std::atof(ElementText(line, "rotation").c_str()) != 0) rotated = true;
      continue;
    }
    if (!inOverlay) continue;
    kmltile& t = table.back();
    if (line.find("<drawOrder") != std::string::npos) {
      t.drawOrder = std::atoi(ElementText(line, "drawOrder").c_str());
      t.level = static_cast<uint8_t>(t.drawOrder & 0xFF);
    } else if (line.find("<href") != std::string::npos) {
      std::string href = ElementText(line, "href");
      for (char& c : href)
        if (c == '/') c = '\\';
      if (href.find("http:") != std::string::npos) {
        result = 5;
        break;
      }
      // Overlay images are deleted after tiling: a name that leads out of
      // the unpacked folder is refused before anything touches it.
      if (href.size() > kMaxHref || !HrefStaysInside(href)) {
        result = 0;
        break;
      }
      t.href = href;
    } else if (line.find("<LatLonBox") != std::string::npos) {
      // The next four lines: north, south, east, west. A line whose tag
      // names its bound is taken by that name.
      double* byOrder[4] = {&t.north, &t.south, &t.east, &t.west};
      for (int i = 0; i < 4 && ReadTextLine(f, line); ++i) {
        std::string tag;
        double v = BoundValue(line, tag);
        if (tag == "north") t.north = v;
        else if (tag == "south") t.south = v;
        else if (tag == "east") t.east = v;
        else if (tag == "west") t.west = v;
        else *byOrder[i] = v;
      }
    } else if (line.find("LatLonQuad>") != std::string::npos && line.find("</") == std::string::npos) {
      // The second line after it holds the corners: lon,lat,alt each.
      ReadTextLine(f, line);
      if (!ReadTextLine(f, line)) {
        result = 0;
        break;
      }
      std::string text = ElementText(line, "coordinates");
      std::vector<double> v;
      const char* p = text.c_str();
      while (*p) {
        while (*p == ',' || *p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        char* end = nullptr;
        double d = std::strtod(p, &end);
        if (end == p) break;
        v.push_back(d);
        p = end;
      }
      if (v.size() < 12) {
        result = 0;
        break;
      }
      t.north = v[10];
      t.south = v[4];
      t.east = v[3];
      t.west = v[9];
    }
  }
  std::fclose(f);
  if (result != 1) return result;
  if (table.empty()) return 0;  // nothing to tile is no success

  // Level choice: the overlays of one drawOrder are tiled. At G that is the
  // highest drawOrder of the ground overlays (0 for one without), so that
  // some overlay is always tiled: neither another element's drawOrder (a
  // screen overlay's) nor negative orders leave none.
  const char level = CellLevel();
  int kept = 0;
  if (level == 'G') {
    kept = table[0].drawOrder;
    for (const kmltile& t : table) kept = std::max(kept, t.drawOrder);
  }
  int best = std::numeric_limits<int>::max();
  for (const kmltile& t : table) {
    double xs = 0, ys = 0;
    if (t.href.empty() || !(t.north > t.south) || !(t.east > t.west)) return 0;
    if (!CalcImageScale(KMLPath + "/" + t.href, t.north, t.south, t.east, t.west, xs, ys)) return 0;
    double rowsPerDegree = 1 / -ys;
    int ppc = 0;
    switch (level) {
      case 'G': ppc = ClampInt(rowsPerDegree / 60 / 3); break;
      case 'F': ppc = ClampInt(rowsPerDegree / 60); break;
      case 'D': ppc = ClampInt(rowsPerDegree / 6); break;
      default: ppc = ClampInt(rowsPerDegree); break;
    }
    if (level != 'G') {
      long long distance = std::llabs(600LL - ppc);
      if (distance < best) {
        best = static_cast<int>(distance);
        kept = t.drawOrder;
      }
    }
  }
  // The whole drawOrder is compared: its low byte alone would match no
  // overlay once the order passes 255.
  for (kmltile& t : table)
    if (t.drawOrder != kept) t.use = 0;
  table[0].count = static_cast<int32_t>(table.size());
  plat::RemoveFile(kmlFile);
  return rotated ? 7 : 1;
}
