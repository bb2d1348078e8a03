#include "kml.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include "corners.h"
#include "georef.h"
#include "kmzarchive.h"
#include "markup/XmlFileReader.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "state.h"
#include "tilegrid/tilewright_exit.h"

using plat::ReadNumber;
using plat::ReadWholeNumber;
using plat::Trim;

namespace {

int ClampInt(double v) {
  if (!(v > -2147483647.0)) return std::numeric_limits<int>::min();
  if (!(v < 2147483647.0)) return std::numeric_limits<int>::max();
  return static_cast<int>(v);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An href that names a picture online: one that holds "http:" or "https:",
// the scheme in any letter case as URLs allow ("HTTP:", "Https:").
bool IsOnlineHref(const std::string& href) {
  auto same = [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  };
  for (const std::string_view scheme : {"http:", "https:"})
    if (std::search(href.begin(), href.end(), scheme.begin(), scheme.end(), same) != href.end()) return true;
  return false;
}

// An href is a URL: each "%" and two hexadecimal digits stands for the
// byte they name ("my%20map.png" is the picture "my map.png"); a "%" before
// anything else stands for itself. False for an escaped NUL, which no file
// name holds (the name would end there).
bool DecodeEscapes(const std::string& href, std::string& name) {
  name.clear();
  for (size_t i = 0; i < href.size(); ++i) {
    const int high = href[i] == '%' && i + 2 < href.size() ? plat::HexDigit(href[i + 1]) : -1;
    const int low = high >= 0 ? plat::HexDigit(href[i + 2]) : -1;
    if (low < 0) {
      name += href[i];
      continue;
    }
    const char byte = static_cast<char>(high * 16 + low);
    if (byte == '\0') return false;
    name += byte;
    i += 2;
  }
  return true;
}

// The corners of a LatLonQuad's coordinates: four tuples of longitude,
// latitude and an optional altitude, separated by blanks, the numbers of a
// tuple by commas (blanks beside a comma stay within the tuple), in the
// order lower-left, lower-right, upper-right, upper-left of the picture.
bool QuadCorners(const std::string& text, PictureCorners& c) {
  std::vector<std::string> tuples;
  std::string tuple;
  bool gap = false;
  for (char ch : text) {
    if (IsBlank(ch)) {
      gap = true;
      continue;
    }
    if (gap && !tuple.empty() && tuple.back() != ',' && ch != ',') {
      tuples.push_back(tuple);
      tuple.clear();
    }
    gap = false;
    tuple += ch;
  }
  if (!tuple.empty()) tuples.push_back(tuple);
  if (tuples.size() != 4) return false;
  GeoPoint* corners[4] = {&c.sw, &c.se, &c.ne, &c.nw};
  for (size_t i = 0; i < 4; ++i) {
    std::vector<std::optional<double>> v;
    size_t from = 0;
    for (size_t comma; (comma = tuples[i].find(',', from)) != std::string::npos; from = comma + 1)
      v.push_back(ReadNumber(std::string_view(tuples[i]).substr(from, comma - from)));
    v.push_back(ReadNumber(std::string_view(tuples[i]).substr(from)));
    if (v.size() < 2 || v.size() > 3) return false;
    for (const auto& n : v)
      if (!n) return false;
    *corners[i] = {*v[0], *v[1]};
  }
  return true;
}

// The ground overlays of a KML document, read through expat: each
// GroundOverlay element is an entry of the table with the drawOrder, the
// Icon's href and the bounds of a LatLonBox (north, south, east, west) or a
// LatLonQuad (coordinates) that stand in it; values of the same names
// elsewhere (a Region's LatLonAltBox, a Style's icon) are not the overlay's.
// A rotation other than 0 anywhere marks the result as rotated. Element
// names are compared without their namespace prefix ("gx:LatLonQuad").
static_assert(markup::kMaxElementDepth == 1000, "the refusal names the depth");

class OverlayReader {
 public:
  explicit OverlayReader(std::vector<kmltile>& table) : table_(table) {}

  // 1, or 7 when rotated; 5 an href is online; 0 the document is not
  // well-formed, holds more overlays than the table, or a value that cannot
  // be read.
  int Read(FILE* f) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return kExitFailed;
    parser_ = parser;
    XML_SetUserData(parser, this);
    XML_SetUnknownEncodingHandler(parser, &OverlayReader::Encoding, nullptr);
    XML_SetElementHandler(parser, &OverlayReader::Start, &OverlayReader::End);
    XML_SetCharacterDataHandler(parser, &OverlayReader::Text);
    // The file is read into expat's buffer in pieces of 64 KiB. Expat scans
    // a token that a piece leaves unfinished (one long comment or value)
    // again from its start with every later piece, so a piece is never
    // shorter than what expat holds back: each byte is scanned at most about
    // twice, and the time grows linearly with the file.
    bool ok = true;
    size_t fed = 0;
    for (bool last = false; ok && !last;) {
      constexpr size_t kChunk = size_t{1} << 16;
      constexpr size_t kLongest = 0x3FFFFFFF;  // expat counts a piece's bytes in an int
      const XML_Index at = XML_GetCurrentByteIndex(parser);
      const size_t pending = at < 0 ? 0 : fed - static_cast<size_t>(at);
      const size_t chunk = std::min(std::max(kChunk, pending), kLongest);
      void* buffer = XML_GetBuffer(parser, static_cast<int>(chunk));
      if (!buffer) {
        ok = false;
        break;
      }
      const size_t n = std::fread(buffer, 1, chunk, f);
      if (n < chunk) {
        if (std::ferror(f)) ok = false;
        last = true;
      }
      fed += n;
      ok = ok && XML_ParseBuffer(parser, static_cast<int>(n), last) == XML_STATUS_OK;
    }
    XML_ParserFree(parser);
    if (result_ != kExitDone) return result_;
    if (!ok) return kExitFailed;
    return rotated_ ? kExitDoneRotated : kExitDone;
  }

 private:
  // Expat reads UTF-8, UTF-16, ISO-8859-1 and US-ASCII itself. ISO-8859-1
  // by its other names (latin1, ...) is read as ISO-8859-1, and KML written
  // on Windows may declare windows-1252 (also named cp1252): one character a
  // byte, by that code page's table. The names are those every XML file
  // of the system is read by. Any other encoding is not read.
  static int XMLCALL Encoding(void*, const XML_Char* name, XML_Encoding* info) {
    const markup::XmlEncoding encoding = markup::EncodingNamed(name);
    if (encoding != markup::XmlEncoding::kLatin1 && encoding != markup::XmlEncoding::kWindows1252)
      return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b)
      info->map[b] = encoding == markup::XmlEncoding::kLatin1
                         ? b
                         : static_cast<int>(plat::AnsiCodePoint(static_cast<unsigned char>(b)));
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
  }

  enum class Field { kNone, kRotation, kDrawOrder, kHref, kNorth, kSouth, kEast, kWest, kCoordinates };
  struct Element {
    std::string name;  // without its prefix
    Field field = Field::kNone;
    size_t overlay = 0;  // a GroundOverlay's entry in the table
    std::string text;    // the character data of a field
  };

  static std::string LocalName(const XML_Char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
  }

  // Whether the element n levels above the one to come is named so.
  bool Above(size_t n, const char* name) const { return open_.size() >= n && open_[open_.size() - n].name == name; }

  static Field BoxField(const std::string& name) {
    if (name == "north") return Field::kNorth;
    if (name == "south") return Field::kSouth;
    if (name == "east") return Field::kEast;
    if (name == "west") return Field::kWest;
    return Field::kNone;
  }

  // Every element gets its entry in open_, also one whose start stops the
  // reading: expat still reports the end of an empty element.
  static void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
    auto* self = static_cast<OverlayReader*>(data);
    Element e;
    e.name = LocalName(name);
    const std::string& n = e.name;
    if (self->open_.size() >= markup::kMaxElementDepth) {
      // Nesting far beyond any real file is refused before its memory grows.
      if (self->result_ == kExitDone) ShowAttention("the KML nests elements more than 1000 deep");
      self->Stop(kExitFailed);
    } else if (n == "GroundOverlay") {
      if (self->table_.size() < static_cast<size_t>(kMaxOverlays)) {
        self->table_.emplace_back();
        e.overlay = self->table_.size() - 1;
      } else {
        // More than the table holds: said, as no tile and exit code 0 alone
        // do not tell why.
        ShowAttention("the KML holds more than " + std::to_string(kMaxOverlays) +
                      " ground overlays, the most a map is cut from: nothing is tiled");
        self->Stop(kExitFailed);
      }
    } else if (n == "rotation") {
      e.field = Field::kRotation;
    } else if (self->Above(1, "GroundOverlay")) {
      if (n == "drawOrder") e.field = Field::kDrawOrder;
      e.overlay = self->open_.back().overlay;
    } else if (self->Above(2, "GroundOverlay")) {
      const std::string& parent = self->open_.back().name;
      if (parent == "Icon" && n == "href") e.field = Field::kHref;
      else if (parent == "LatLonBox") e.field = BoxField(n);
      else if (parent == "LatLonQuad" && n == "coordinates") e.field = Field::kCoordinates;
      e.overlay = self->open_[self->open_.size() - 2].overlay;
    }
    self->open_.push_back(std::move(e));
  }

  static void XMLCALL End(void* data, const XML_Char* /*name*/) {
    auto* self = static_cast<OverlayReader*>(data);
    // Expat matches every end tag to its start tag.
    const Element e = std::move(self->open_.back());
    self->open_.pop_back();
    if (e.field == Field::kNone) return;
    const int r = self->Take(e);
    if (r != kExitDone) self->Stop(r);
  }

  static void XMLCALL Text(void* data, const XML_Char* s, int len) {
    auto* self = static_cast<OverlayReader*>(data);
    if (!self->open_.empty() && self->open_.back().field != Field::kNone) self->open_.back().text.append(s, len);
  }

  void Stop(int result) {
    result_ = result;
    XML_StopParser(parser_, XML_FALSE);
  }

  // Takes a field's value into the overlay it belongs to; 1, or 5 or 0 as
  // Read answers.
  int Take(const Element& e) {
    if (e.field == Field::kRotation) {
      const std::optional<double> angle = ReadNumber(e.text);
      if (!angle) return kExitFailed;
      if (*angle != 0) rotated_ = true;
      return kExitDone;
    }
    kmltile& t = table_[e.overlay];
    switch (e.field) {
      case Field::kDrawOrder: {
        const std::optional<int32_t> order = ReadWholeNumber(e.text);
        if (!order) return kExitFailed;
        t.drawOrder = *order;
        t.level = static_cast<uint8_t>(*order & 0xFF);
        return kExitDone;
      }
      case Field::kHref: {
        const std::string text = Trim(e.text);
        if (IsOnlineHref(text)) return kExitOnlineImage;
        std::string href;
        if (!DecodeEscapes(text, href)) return kExitFailed;
        for (char& c : href)
          if (c == '/') c = '\\';
        // Overlay images are deleted after tiling: a name that leads out of
        // the unpacked folder is refused before anything touches it.
        if (href.size() > kMaxHref || !HrefStaysInside(href)) return kExitFailed;
        t.href = href;
        return kExitDone;
      }
      case Field::kCoordinates: {
        PictureCorners corners;
        if (!QuadCorners(e.text, corners)) return kExitFailed;
        const std::optional<PicturePlace> place = PlacePicture(corners);
        if (!place) return kExitFailed;
        // A turned quad is cut north up over its whole extent, as a rotated
        // box is cut unrotated, and says so.
        if (!place->northUp) rotated_ = true;
        t.north = place->box.north;
        t.south = place->box.south;
        t.east = place->box.east;
        t.west = place->box.west;
        return kExitDone;
      }
      default: {
        const std::optional<double> v = ReadNumber(e.text);
        if (!v) return kExitFailed;
        (e.field == Field::kNorth ? t.north : e.field == Field::kSouth ? t.south : e.field == Field::kEast ? t.east : t.west) = *v;
        return kExitDone;
      }
    }
  }

  std::vector<kmltile>& table_;
  XML_Parser parser_ = nullptr;
  std::vector<Element> open_;  // the elements open at the parser's place
  bool rotated_ = false;
  int result_ = kExitDone;
};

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
  if (!kmls || kmls->empty()) return kExitFailed;
  const std::string kmlFile = plat::JoinPath(KMLPath, kmls->back());
  // The overlays, read from the document's elements wherever they stand
  // (a KML written on one line is as good as one written an element a line).
  plat::UniqueFile kml = plat::OpenFile(kmlFile, "rb");
  if (!kml) return kExitFailed;
  const int read = OverlayReader(table).Read(kml.get());
  kml.reset();
  if (read != kExitDone && read != kExitDoneRotated) return read;
  const bool rotated = read == kExitDoneRotated;
  if (table.empty()) return kExitFailed;  // nothing to tile is no success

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
    if (t.href.empty() || !(t.north > t.south) || !(t.east > t.west)) return kExitFailed;
    // A picture the archive does not hold is missing (2); one that is no
    // picture cannot be loaded (3), as for a ".map"'s picture.
    const std::string image = KMLPath + "/" + t.href;
    if (!plat::FileExists(image)) return kExitImageMissing;
    if (!CalcImageScale(image, t.north, t.south, t.east, t.west, xs, ys)) return kExitImageUnreadable;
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
  return rotated ? kExitDoneRotated : kExitDone;
}
