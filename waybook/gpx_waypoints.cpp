#include "gpx_waypoints.h"

#include <cmath>
#include <limits>

#include "converters.h"
#include "coordinates.h"
#include "fixed_text.h"
#include "gpx_document.h"

namespace waybook {

namespace {

// The value of a text's first character minus the digit "0" (how the device
// software reads its one-digit settings); 0 for an empty text.
int8_t FirstDigit(const std::u16string& text) {
  if (text.empty()) return 0;
  return static_cast<int8_t>(static_cast<int>(text[0]) - u'0');
}

int64_t TruncateToI64(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kHigh = 9223372036854774784.0;  // the largest double below 2^63
  if (v >= kHigh) return std::numeric_limits<int64_t>::max();
  if (v <= -kHigh) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// One of the device's own fields of a contact ("phone", "home", "alarm",
// "icon", "range", "folder") from the cursor's child of that name; false
// for a child of any other name, which is left alone.
bool ReadDeviceField(CMarkup& doc, const std::u16string& name, ContactRecord& r) {
  if (name == u"phone") {
    DecodeUtf8Field(doc.GetChildText(), r.phone, kShortTextChars);
  } else if (name == u"home") {
    r.home = 0;
  } else if (name == u"alarm") {
    r.alarm = FirstDigit(doc.GetChildText());
  } else if (name == u"icon") {
    r.icon = FirstDigit(doc.GetChildText());
  } else if (name == u"range") {
    const std::u16string text = doc.GetChildText();
    r.range = text.empty() ? 0 : TruncateToI64(ParseDecimal(text));
  } else if (name == u"folder") {
    const std::u16string text = doc.GetChildText();
    if (text.empty())
      SetFixedText(r.folder, u"Default");
    else
      DecodeUtf8Field(text, r.folder, kShortTextChars);
  } else {
    return false;
  }
  return true;
}

// The children of a waypoint's "extensions", read in order until the first
// one with another name. The cursor's main element is "extensions".
void ReadExtensions(CMarkup& doc, ContactRecord& r) {
  while (doc.FindChild()) {
    if (!ReadDeviceField(doc, doc.GetChildName(), r)) break;
  }
}

// One waypoint; the cursor's main element is the "wpt". False when it has
// no latitude or longitude that reads as a number.
bool ReadWaypoint(CMarkup& doc, ContactRecord& r) {
  r.type = 1;
  // The position is taken from the attributes by name: their order carries
  // no meaning in XML, and other programs write lon before lat.
  double lat = 0, lon = 0;
  if (!ParseDegrees(doc.GetElemAttrib(u"lat"), &lat) || !ParseDegrees(doc.GetElemAttrib(u"lon"), &lon))
    return false;
  r.latitude = MercatorY(lat);
  r.longitude = MercatorX(lon);
  while (doc.FindChild()) {
    const std::u16string name = doc.GetChildName();
    if (name == u"name") {
      const std::u16string text = doc.GetChildText();
      if (!text.empty()) DecodeUtf8Field(text, r.name, kLongTextChars);
    } else if (name == u"desc") {
      const std::u16string text = doc.GetChildText();
      if (!text.empty()) DecodeUtf8Field(text, r.description, kLongTextChars);
    } else if (name == u"type") {
      r.type = FirstDigit(doc.GetChildText());
    } else if (name == u"extensions") {
      if (doc.EnterElem()) {
        ReadExtensions(doc, r);
        doc.LeaveElem();
      }
    } else {
      // The device's fields also where they stand in the waypoint itself:
      // another GPX 1.0 program keeps them there, without the
      // "extensions" around them. Other children are skipped.
      ReadDeviceField(doc, name, r);
    }
  }
  return true;
}

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

std::vector<ContactRecord> ReadGpxWaypoints(const std::string& gpxPath) {
  return ReadGpxWaypointFile(gpxPath).value_or(std::vector<ContactRecord>{});
}

std::optional<std::vector<ContactRecord>> ReadGpxWaypointFile(const std::string& gpxPath) {
  std::vector<ContactRecord> records;
  CMarkup doc;
  if (!ReadXmlInput(gpxPath, doc)) return std::nullopt;
  if (!doc.FindNextElem()) return records;
  while (records.size() < kMaxGpxWaypoints && doc.FindChild(u"wpt")) {
    if (!doc.EnterElem()) break;
    // A waypoint whose position cannot be read makes the file one that is
    // not read, as a damaged file.
    ContactRecord r;
    if (!ReadWaypoint(doc, r)) return std::nullopt;
    records.push_back(r);
    doc.LeaveElem();
  }
  if (!records.empty()) records[0].count = static_cast<int32_t>(records.size());
  return records;
}

int WriteGpxWaypoints(const std::string& contactsPath, const std::string& gpxPath) {
  // Only a whole contacts file is exported (one without contacts as the
  // frame alone): a missing or unreadable file, one cut short, or one that
  // is no contacts file (arguments given the other way round) would
  // otherwise replace the target with a GPX file that lacks the contacts.
  const std::optional<std::vector<ContactRecord>> contacts = ReadContactsFile(contactsPath);
  if (!contacts) return 0;
  CMarkup doc;
  StartGpxDocument(doc);
  for (const ContactRecord& c : *contacts) {
    doc.AppendChildElem(u"wpt");
    doc.PutChildAttrib(u"lat", Ascii(LatitudeText(c.latitude, 9)));
    doc.PutChildAttrib(u"lon", Ascii(LongitudeText(c.longitude, 9)));
    doc.EnterElem();
    const std::u16string name = XmlText(FixedText(c.name));
    const std::u16string description = XmlText(FixedText(c.description));
    if (!name.empty()) doc.AppendChildElem(u"name", name);
    if (!description.empty()) doc.AppendChildElem(u"desc", description);
    // Always written: a waypoint without one reads as type 1.
    doc.AppendChildElem(u"type", Ascii(FormatInt(c.type)));
    doc.AppendChildElem(u"extensions");
    doc.EnterElem();
    const std::u16string phone = XmlText(FixedText(c.phone));
    const std::u16string folder = XmlText(FixedText(c.folder));
    if (!phone.empty()) doc.AppendChildElem(u"phone", phone);
    if (c.home != 0) doc.AppendChildElem(u"home", Ascii(FormatInt(c.home)));
    if (c.alarm != 0) doc.AppendChildElem(u"alarm", Ascii(FormatInt(c.alarm)));
    if (c.icon != 0) doc.AppendChildElem(u"icon", Ascii(FormatInt(c.icon)));
    if (c.range != 0)
      doc.AppendChildElem(u"range", Ascii(FormatFixed(static_cast<double>(c.range), 6)));
    if (!folder.empty()) doc.AppendChildElem(u"folder", folder);
    doc.LeaveElem();
    doc.LeaveElem();
  }
  // A GPX file that could not be written is a failed export.
  return SaveGpxDocument(doc, gpxPath) ? 1 : 0;
}

WaypointReader GpxWaypointReader() { return ReadGpxWaypointFile; }

}  // namespace waybook
