#include "kml.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/image.h"
#include "corners.h"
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

int ClampInt(double v) {
  if (!(v > -2147483647.0)) return std::numeric_limits<int>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

// Character data with XML's five named entities and its numeric character
// references resolved; anything else stays as written.
std::string DecodeText(const char* p, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != '&') {
      out += p[i];
      continue;
    }
    size_t semi = i + 1;
    while (semi < n && semi - i <= 10 && p[semi] != ';') ++semi;
    if (semi >= n || p[semi] != ';') {
      out += p[i];
      continue;
    }
    const std::string name(p + i + 1, semi - i - 1);
    static const struct {
      const char* name;
      char c;
    } kNamed[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& e : kNamed)
      if (name == e.name) {
        out += e.c;
        done = true;
      }
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string digits = name.substr(hex ? 2 : 1);
      char* end = nullptr;
      const unsigned long cp = digits.empty() ? 0 : std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
      if (end && *end == '\0' && cp > 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        plat::AppendUtf8(out, static_cast<char32_t>(cp));
        done = true;
      }
    }
    if (!done) {
      out += p[i];
      continue;
    }
    i = semi;
  }
  return out;
}

// An element's name without its namespace prefix ("gx:LatLonQuad" is a
// "LatLonQuad").
std::string LocalName(const std::string& name) {
  const size_t colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// The markup of an XML document taken apart wherever its pieces stand, on
// one line or many: start tags (with whether they close themselves), end
// tags and the character data between them. Comments, processing
// instructions and declarations are passed over; a CDATA section is
// character data as written. Entities other than XML's own are not
// expanded. A tag that never closes ends the document.
class XmlPieces {
 public:
  enum Kind { kStart, kEnd, kText };
  struct Piece {
    Kind kind = kText;
    std::string name;  // local name of a tag
    bool selfClosing = false;
    std::string text;  // character data
  };

  explicit XmlPieces(const std::string& doc) : d_(doc) {}

  bool Next(Piece& piece) {
    while (p_ < d_.size()) {
      if (d_[p_] != '<') {
        size_t lt = d_.find('<', p_);
        if (lt == std::string::npos) lt = d_.size();
        piece = Piece();
        piece.text = DecodeText(d_.data() + p_, lt - p_);
        p_ = lt;
        return true;
      }
      if (Starts("<!--")) {
        if (!SkipPast("-->")) return false;
        continue;
      }
      if (Starts("<![CDATA[")) {
        const size_t from = p_ + 9, end = d_.find("]]>", from);
        if (end == std::string::npos) return Stop();
        piece = Piece();
        piece.text = d_.substr(from, end - from);
        p_ = end + 3;
        return true;
      }
      if (Starts("<?")) {
        if (!SkipPast("?>")) return false;
        continue;
      }
      if (Starts("<!")) {
        // A declaration; an internal subset in brackets may hold '>'.
        size_t i = p_ + 2;
        int brackets = 0;
        while (i < d_.size() && (d_[i] != '>' || brackets > 0)) {
          if (d_[i] == '[') ++brackets;
          else if (d_[i] == ']' && brackets > 0) --brackets;
          ++i;
        }
        if (i >= d_.size()) return Stop();
        p_ = i + 1;
        continue;
      }
      // A tag: its end is the first '>' outside quoted attribute values.
      size_t i = p_ + 1;
      char quote = 0;
      while (i < d_.size() && (quote || d_[i] != '>')) {
        if (quote) {
          if (d_[i] == quote) quote = 0;
        } else if (d_[i] == '"' || d_[i] == '\'') {
          quote = d_[i];
        }
        ++i;
      }
      if (i >= d_.size()) return Stop();
      const std::string tag = d_.substr(p_ + 1, i - p_ - 1);
      p_ = i + 1;
      piece = Piece();
      size_t at = 0;
      if (!tag.empty() && tag[0] == '/') {
        piece.kind = kEnd;
        at = 1;
      } else {
        piece.kind = kStart;
        piece.selfClosing = !tag.empty() && tag.back() == '/';
      }
      size_t nameEnd = at;
      while (nameEnd < tag.size() && !std::isspace(static_cast<unsigned char>(tag[nameEnd])) && tag[nameEnd] != '/')
        ++nameEnd;
      piece.name = LocalName(tag.substr(at, nameEnd - at));
      return true;
    }
    return false;
  }

 private:
  bool Starts(const char* s) const { return d_.compare(p_, std::strlen(s), s) == 0; }
  bool SkipPast(const char* s) {
    const size_t at = d_.find(s, p_);
    if (at == std::string::npos) return Stop();
    p_ = at + std::strlen(s);
    return true;
  }
  bool Stop() {
    p_ = d_.size();
    return false;
  }

  const std::string& d_;
  size_t p_ = 0;
};

// The numbers of a text, separated by commas and white space, up to the
// first text that is no number.
std::vector<double> Numbers(const std::string& text) {
  std::vector<double> v;
  const char* p = text.c_str();
  while (*p) {
    while (*p == ',' || std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) break;
    char* end = nullptr;
    double d = std::strtod(p, &end);
    if (end == p) break;
    v.push_back(d);
    p = end;
  }
  return v;
}

// Reads the ground overlays of a KML document into the table: each
// GroundOverlay element is an entry with its drawOrder, its href and its
// bounds, from a LatLonBox's north, south, east and west or from the
// corners of a LatLonQuad; a rotation other than 0 anywhere marks the
// result as rotated. Returns 1, 7, 5 or 0 as ReadKML_data does.
int ReadOverlays(const std::string& doc, std::vector<kmltile>& table) {
  XmlPieces pieces(doc);
  XmlPieces::Piece piece;
  bool rotated = false, inOverlay = false, inBox = false, inQuad = false;
  std::string capture, text;  // the element whose text is being read
  auto take = [&](const std::string& name, const std::string& raw) -> int {
    const std::string value = Trim(raw);
    if (name == "rotation") {
      if (std::atof(value.c_str()) != 0) rotated = true;
      return 1;
    }
    kmltile& t = table.back();
    if (name == "drawOrder") {
      t.drawOrder = std::atoi(value.c_str());
      t.level = static_cast<uint8_t>(t.drawOrder & 0xFF);
    } else if (name == "href") {
      std::string href = value;
      for (char& c : href)
        if (c == '/') c = '\\';
      if (href.find("http:") != std::string::npos) return 5;
      // Overlay images are deleted after tiling: a name that leads out of
      // the unpacked folder is refused before anything touches it.
      if (href.size() > kMaxHref || !HrefStaysInside(href)) return 0;
      t.href = href;
    } else if (name == "north") {
      t.north = std::atof(value.c_str());
    } else if (name == "south") {
      t.south = std::atof(value.c_str());
    } else if (name == "east") {
      t.east = std::atof(value.c_str());
    } else if (name == "west") {
      t.west = std::atof(value.c_str());
    } else if (name == "coordinates") {
      // Longitude, latitude and altitude of the lower-left, lower-right,
      // upper-right and upper-left corners.
      const std::vector<double> v = Numbers(value);
      if (v.size() < 12) return 0;
      PictureCorners c;
      c.sw = {v[0], v[1]};
      c.se = {v[3], v[4]};
      c.ne = {v[6], v[7]};
      c.nw = {v[9], v[10]};
      // An east corner west of its edge's west corner (a picture mirrored,
      // or across the date line) cannot be placed.
      if (c.se.lon < c.sw.lon || c.ne.lon < c.nw.lon) return 0;
      // A turned quad is cut north up over its whole extent, as a rotated
      // box is cut unrotated, and says so.
      if (!NorthUp(c)) rotated = true;
      t.north = std::max({c.nw.lat, c.ne.lat, c.se.lat, c.sw.lat});
      t.south = std::min({c.nw.lat, c.ne.lat, c.se.lat, c.sw.lat});
      t.east = std::max(c.ne.lon, c.se.lon);
      t.west = std::min(c.nw.lon, c.sw.lon);
    }
    return 1;
  };
  while (pieces.Next(piece)) {
    if (piece.kind == XmlPieces::kText) {
      if (!capture.empty()) text += piece.text;
      continue;
    }
    const std::string& name = piece.name;
    if (piece.kind == XmlPieces::kEnd) {
      if (!capture.empty() && name == capture) {
        const int r = take(capture, text);
        capture.clear();
        if (r != 1) return r;
      }
      if (name == "GroundOverlay") inOverlay = inBox = inQuad = false;
      else if (name == "LatLonBox") inBox = false;
      else if (name == "LatLonQuad") inQuad = false;
      continue;
    }
    if (name == "GroundOverlay") {
      if (static_cast<int>(table.size()) >= kMaxOverlays) return 0;  // more than the table holds
      table.emplace_back();
      inOverlay = true;
      inBox = inQuad = false;
      capture.clear();
      continue;
    }
    if (name == "LatLonBox" && inOverlay) inBox = !piece.selfClosing;
    else if (name == "LatLonQuad" && inOverlay) inQuad = !piece.selfClosing;
    const bool wanted = name == "rotation" || (inOverlay && (name == "drawOrder" || name == "href")) ||
                        (inBox && (name == "north" || name == "south" || name == "east" || name == "west")) ||
                        (inQuad && name == "coordinates");
    if (!wanted) continue;
    if (piece.selfClosing) {
      const int r = take(name, "");
      if (r != 1) return r;
      continue;
    }
    capture = name;
    text.clear();
  }
  return rotated ? 7 : 1;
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
  const auto kmls = plat::ListNames(plat::JoinPath(KMLPath, "*.kml"));
  if (!kmls || kmls->empty()) return 0;
  const std::string kmlFile = plat::JoinPath(KMLPath, kmls->back());
  // The overlays, read from the document's elements wherever they stand
  // (a KML written on one line is as good as one written an element a line).
  std::string doc;
  if (!plat::ReadFileBytes(kmlFile, &doc)) return 0;
  const int read = ReadOverlays(doc, table);
  if (read != 1 && read != 7) return read;
  const bool rotated = read == 7;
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
