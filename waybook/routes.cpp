#include "routes.h"

#include "converters.h"
#include "file_names.h"
#include "coordinates.h"
#include "fixed_text.h"
#include "gpx_document.h"
#include "markup/Markup.h"
#include "markup/XmlFileReader.h"
#include "platform/codepage.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace waybook {

const char kNewRouteXmlText[] =
    "<Root>\n <RoutePointCollection>\n </RoutePointCollection>\n</Root>";

namespace {

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The first attribute value of the main element's first child with one of
// the names (the first name tried first); found tells whether one was there.
std::u16string ChildValue(CMarkup& doc, std::u16string_view name,
                          std::u16string_view fallback = {}, bool* found = nullptr) {
  RestartChildren(doc);
  bool has = doc.FindChild(name);
  if (!has && !fallback.empty()) {
    RestartChildren(doc);
    has = doc.FindChild(fallback);
  }
  if (found) *found = has;
  return has ? ChildFirstAttribute(doc) : std::u16string();
}

uint8_t FirstDigit(const std::u16string& text) {
  if (text.empty()) return 0;
  return static_cast<uint8_t>(static_cast<int>(text[0]) - u'0');
}

// One "RoutePoint"; the cursor's main element is the point.
RoutePointRecord ReadRoutePoint(CMarkup& doc) {
  RoutePointRecord p;
  RestartChildren(doc);
  if (doc.FindChild(u"Location") && doc.EnterElem()) {
    p.y = ParseInteger(ChildValue(doc, u"Latitude"));
    p.x = ParseInteger(ChildValue(doc, u"Longitude"));
    doc.LeaveElem();
  }
  p.roadPtr = ParseInteger(ChildValue(doc, u"RoadPtr"));
  p.beginRoadPtr = ParseInteger(ChildValue(doc, u"BeginRoadPtr"));
  p.endRoadPtr = ParseInteger(ChildValue(doc, u"EndRoadPtr"));
  p.type = FirstDigit(ChildValue(doc, u"RoutePointType", u"Type"));
  DecodeUtf8Field(ChildValue(doc, u"TargetPointDescription", u"Description"), p.description,
                  kLongTextChars);
  return p;
}

// One "RoutePointList"; the cursor's main element is the list.
RouteRecord ReadRoutePointList(CMarkup& doc) {
  RouteRecord r;
  DecodeUtf8Field(ChildValue(doc, u"RoutePointListName", u"Name"), r.name, kLongTextChars);
  r.icon = ParseInteger(ChildValue(doc, u"RoutePointListIcon"));
  RestartChildren(doc);
  while (doc.FindChild(u"RoutePoint")) {
    if (!doc.EnterElem()) break;
    r.points.push_back(ReadRoutePoint(doc));
    doc.LeaveElem();
  }
  r.pointCount = static_cast<int32_t>(r.points.size());
  return r;
}

void SetRouteCount(std::vector<RouteRecord>& routes) {
  if (!routes.empty()) routes[0].routeCount = static_cast<int32_t>(routes.size());
}

// Where a route list goes into a route XML file: before the end tag of the
// collection that the file ends with, only the end tag of its top element
// and blanks after it. At the start of that end tag's line (so a file in
// the layout this component writes is patched exactly where the device
// software patches it), or right before the end tag when it shares its line
// with other text. npos for a file that ends otherwise, such as with a
// comment that holds the tag: the tag there is no collection's end.
size_t InsertionPoint(const std::string& text, bool* atLineStart) {
  constexpr std::string_view kBlanks = " \t\r\n";
  constexpr std::string_view kCollectionEnd = "</RoutePointCollection>";
  const std::string_view all(text);
  // The top element's end tag, "</" a name ">", and the blanks after it.
  size_t last = all.find_last_not_of(kBlanks);
  if (last == std::string_view::npos || all[last] != '>') return std::string_view::npos;
  const size_t top = all.rfind("</", last);
  if (top == std::string_view::npos ||
      all.substr(top + 2, last - top - 2).find_first_of("<>/ \t\r\n") != std::string_view::npos)
    return std::string_view::npos;
  last = top == 0 ? std::string_view::npos : all.find_last_not_of(kBlanks, top - 1);
  if (last == std::string_view::npos || last + 1 < kCollectionEnd.size() ||
      all.substr(last + 1 - kCollectionEnd.size(), kCollectionEnd.size()) != kCollectionEnd)
    return std::string_view::npos;
  const size_t tag = last + 1 - kCollectionEnd.size();
  size_t q = tag;
  while (q > 0 && (text[q - 1] == ' ' || text[q - 1] == '\t')) --q;
  *atLineStart = q > 0 && text[q - 1] == '\n';
  return *atLineStart ? q : tag;
}

}  // namespace

std::vector<RouteRecord> ReadRouteXml(const std::string& path) {
  std::vector<RouteRecord> routes;
  CMarkup doc;
  if (!ReadXmlInput(path, doc) || !doc.FindNextElem()) return routes;
  while (doc.FindChild(u"RoutePointCollection")) {
    if (!doc.EnterElem()) break;
    while (doc.FindChild(u"RoutePointList")) {
      if (!doc.EnterElem()) break;
      routes.push_back(ReadRoutePointList(doc));
      doc.LeaveElem();
    }
    doc.LeaveElem();
  }
  SetRouteCount(routes);
  return routes;
}

std::vector<RouteRecord> ReadGpxRoute(const std::string& path) {
  std::vector<RouteRecord> routes;
  CMarkup doc;
  if (!ReadXmlInput(path, doc) || !doc.FindNextElem()) return routes;
  while (doc.FindChild(u"rte")) {
    if (!doc.EnterElem()) break;
    RouteRecord r;
    if (doc.FindChild(u"name")) DecodeUtf8Field(doc.GetChildText(), r.name, kLongTextChars);
    RestartChildren(doc);
    while (doc.FindChild(u"rtept")) {
      if (!doc.EnterElem()) break;
      RoutePointRecord p;
      // By attribute name, as for waypoints; a point whose position cannot
      // be read makes the file one that is not read.
      double lat = 0, lon = 0;
      if (!ParseDegrees(doc.GetElemAttrib(u"lat"), &lat) || !ParseDegrees(doc.GetElemAttrib(u"lon"), &lon))
        return {};
      p.y = MercatorY(lat);
      p.x = MercatorX(lon);
      // The description, or, for a point without one, its name: other
      // programs often name route points and describe none.
      if (doc.FindChild(u"desc")) {
        DecodeUtf8Field(doc.GetChildText(), p.description, kLongTextChars);
      } else {
        RestartChildren(doc);
        if (doc.FindChild(u"name")) DecodeUtf8Field(doc.GetChildText(), p.description, kLongTextChars);
      }
      r.points.push_back(p);
      doc.LeaveElem();
    }
    r.pointCount = static_cast<int32_t>(r.points.size());
    routes.push_back(std::move(r));
    doc.LeaveElem();
  }
  SetRouteCount(routes);
  return routes;
}

bool IsRouteXmlPath(const std::string& path) { return HasExtension(path, ".xml"); }

std::vector<RouteRecord> ReadRoutes(const std::string& sourcePath) {
  return IsRouteXmlPath(sourcePath) ? ReadRouteXml(sourcePath) : ReadGpxRoute(sourcePath);
}

std::u16string RoutePointListText(const RouteRecord& route) {
  CMarkup doc;
  doc.AppendElem(u"RoutePointList");
  doc.AppendChildElem(u"RoutePointListName");
  doc.PutChildAttrib(u"Value", FixedText(route.name));
  doc.AppendChildElem(u"RoutePointListIcon");
  doc.PutChildAttrib(u"Value", u"0");
  const size_t n = route.points.size();
  for (size_t i = 0; i < n; ++i) {
    const RoutePointRecord& p = route.points[i];
    const int type = i == 0 ? 0 : (i + 1 == n ? 2 : 1);
    doc.AppendChildElem(u"RoutePoint");
    doc.EnterElem();
    doc.AppendChildElem(u"Location");
    doc.EnterElem();
    doc.AppendChildElem(u"Latitude");
    doc.PutChildAttrib(u"Value", Ascii(FormatInt(p.y)));
    doc.AppendChildElem(u"Longitude");
    doc.PutChildAttrib(u"Value", Ascii(FormatInt(p.x)));
    doc.LeaveElem();
    doc.AppendChildElem(u"RoadPtr");
    doc.PutChildAttrib(u"Value", Ascii(FormatInt(p.roadPtr)));
    doc.AppendChildElem(u"BeginRoadPtr");
    doc.PutChildAttrib(u"Value", Ascii(FormatInt(p.beginRoadPtr)));
    doc.AppendChildElem(u"EndRoadPtr");
    doc.PutChildAttrib(u"Value", Ascii(FormatInt(p.endRoadPtr)));
    doc.AppendChildElem(u"RoutePointType");
    doc.PutChildAttrib(u"Value", Ascii(FormatInt(type)));
    doc.AppendChildElem(u"TargetPointDescription");
    doc.PutChildAttrib(u"Value", FixedText(p.description));
    doc.LeaveElem();
  }
  return doc.GetDoc();
}

int AppendRouteXml(const std::u16string& routeName, const std::string& sourcePath,
                   const std::string& routeXmlPath) {
  const std::vector<RouteRecord> routes = ReadRoutes(sourcePath);
  if (routes.empty()) return 0;
  const RouteRecord* picked = &routes[0];
  for (const RouteRecord& r : routes) {
    if (FixedText(r.name) == routeName) {
      picked = &r;
      break;
    }
  }
  // Written as UTF-8, the encoding every reader of this file (this
  // component's included) assumes for a file without a declaration.
  const std::string list = plat::Utf16ToUtf8(RoutePointListText(*picked));

  // Writers of one route file take turns: each reads it and writes it anew
  // while no other does.
  plat::FileLock lock(routeXmlPath);
  if (!lock.Locked()) return 0;
  // The file extended is the one of the exact name written: a file whose
  // name differs only in case is another file, neither read nor replaced.
  // Only a missing or empty file is started anew. Whatever else is there,
  // however short, is the user's: it is extended when it is a route file,
  // and otherwise left as it is.
  std::string text;
  if (plat::KindOf(routeXmlPath) != plat::EntryKind::kNone &&
      plat::ReadRegularFile(routeXmlPath, &text) != plat::ReadResult::kRead)
    return 0;
  const bool anew = text.empty();
  if (anew) text = kNewRouteXmlText;
  // The list is UTF-8: a file that states another encoding would hold two
  // encodings after it, so it is not extended.
  if (markup::DeclaredEncoding(std::string_view(text).substr(0, markup::kDeclarationBytes)) !=
      markup::XmlEncoding::kUtf8)
    return 0;
  bool atLineStart = false;
  const size_t at = InsertionPoint(text, &atLineStart);
  if (at == std::string::npos) return 0;  // not a route file this component can extend
  // The end tag found is the collection's own only in one well-formed
  // document (in a comment left open it is text): a file that the readers
  // do not read is not extended either.
  CMarkup existing;
  if (!anew && !ReadXmlInput(routeXmlPath, existing)) return 0;
  text.insert(at, atLineStart ? list : "\n" + list);

  // Replaced whole, so a failed write leaves the user's routes as they were.
  return plat::WriteFileWhole(routeXmlPath, text) ? 1 : 0;
}

int WriteGpxRoute(const std::string& sourcePath, const std::string& gpxPath) {
  const std::vector<RouteRecord> routes = ReadRoutes(sourcePath);
  if (routes.empty() || routes[0].routeCount == 0) return 0;
  CMarkup doc;
  StartGpxDocument(doc, true);
  for (const RouteRecord& r : routes) {
    doc.AppendChildElem(u"rte");
    doc.EnterElem();
    doc.AppendChildElem(u"name", FixedText(r.name));
    for (const RoutePointRecord& p : r.points) {
      doc.AppendChildElem(u"rtept");
      doc.PutChildAttrib(u"lat", Ascii(LatitudeText(p.y, 6)));
      doc.PutChildAttrib(u"lon", Ascii(LongitudeText(p.x, 6)));
      doc.EnterElem();
      doc.AppendChildElem(u"desc", FixedText(p.description));
      doc.LeaveElem();
    }
    doc.LeaveElem();
  }
  return SaveGpxDocument(doc, gpxPath) ? 1 : 0;
}

}  // namespace waybook
