#include "gpx_tracks.h"

#include "coordinates.h"
#include "fixed_text.h"
#include "gpx_document.h"
#include "platform/codepage.h"

namespace waybook {

namespace {

// The value of a text's first character minus the digit "0" (the device
// software reads one-digit numbers this way); 0 for an empty text.
int32_t FirstDigit(const std::u16string& text) { return text.empty() ? 0 : text[0] - u'0'; }

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
std::u16string Number(long v) { return Wide(std::to_string(v)); }

// Reads one "trkpt": the main element of the document is the point.
TrackPoint ReadTrackPoint(CMarkup& doc) {
  TrackPoint p;
  // The position is taken from the attributes by name, in whatever order
  // they come; a missing one reads as 0.
  p.y = MercatorY(ParseDecimal(doc.GetElemAttrib(u"lat")));
  p.x = MercatorX(ParseDecimal(doc.GetElemAttrib(u"lon")));
  bool haveEle = false, haveSpeed = false;
  while (doc.FindChild()) {
    const std::u16string name = doc.GetChildName();
    if (name == u"ele" && !haveEle) {
      p.altitude = ParseInteger(doc.GetChildText());
      haveEle = true;
    } else if (name == u"speed" && !haveSpeed) {
      p.speed = static_cast<uint8_t>(ParseInteger(doc.GetChildText()));
      haveSpeed = true;
    }
  }
  return p;
}

// Reads the children of a "trk"; the main element of the document is it.
TrackRecord ReadTrack(CMarkup& doc) {
  TrackRecord t;
  // The points of every "trkpt" and one break per "trkseg", counted first
  // so the points are allocated once.
  size_t points = 0;
  while (doc.FindChild(u"trkseg")) {
    doc.EnterElem();
    while (doc.FindChild(u"trkpt")) ++points;
    doc.LeaveElem();
    ++points;
  }
  t.points.reserve(points);
  RestartChildren(doc);
  while (doc.FindChild()) {
    const std::u16string name = doc.GetChildName();
    if (name == u"name") {
      SetFixedText(t.name, doc.GetChildText());
    } else if (name == u"extensions") {
      doc.EnterElem();
      while (doc.FindChild()) {
        const std::u16string ext = doc.GetChildName();
        const std::u16string text = doc.GetChildText();
        if (ext == u"auto-name") {
          t.autoName = FirstDigit(text);
        } else if (ext == u"TrackColor") {
          if (!text.empty()) t.colour = FirstDigit(text);
        } else if (ext == u"IsTrackCurrent") {
          t.current = static_cast<uint8_t>(ParseInteger(text));
        } else if (ext == u"IsTrackEnabled") {
          t.enabled = static_cast<uint8_t>(ParseInteger(text));
        }
      }
      doc.LeaveElem();
    } else if (name == u"trkseg") {
      doc.EnterElem();
      while (doc.FindChild(u"trkpt")) {
        doc.EnterElem();
        t.points.push_back(ReadTrackPoint(doc));
        doc.LeaveElem();
      }
      doc.LeaveElem();
      t.points.push_back(SegmentBreak());
    }
  }
  t.pointCount = static_cast<int32_t>(t.points.size());
  return t;
}

}  // namespace

TrackList ReadGpxTracks(const std::string& gpxPath) {
  CMarkup doc;
  if (!ReadXmlInput(gpxPath, doc)) return {};
  TrackList list;
  if (!doc.FindNextElem()) return list;
  while (doc.FindChild(u"trk")) {
    doc.EnterElem();
    list.push_back(ReadTrack(doc));
    doc.LeaveElem();
  }
  if (!list.empty()) list[0].trackCount = static_cast<int32_t>(list.size());
  return list;
}

void AppendGpxTrack(CMarkup& doc, const TrackRecord& track) {
  doc.AppendChildElem(u"trk");
  doc.EnterElem();
  doc.AppendChildElem(u"name", FixedText(track.name));
  doc.AppendChildElem(u"extensions");
  doc.EnterElem();
  doc.AppendChildElem(u"auto-name", Number(track.autoName));
  doc.AppendChildElem(u"IsTrackCurrent", Number(track.current));
  doc.AppendChildElem(u"IsTrackEnabled", Number(track.enabled));
  doc.AppendChildElem(u"TrackColor", Number(track.colour));
  doc.LeaveElem();
  doc.AppendChildElem(u"trkseg");
  doc.EnterElem();
  // A break closes the segment; the next normal point opens a new one.
  bool open = true;
  for (const TrackPoint& p : track.points) {
    if (IsSegmentBreak(p)) {
      open = false;
      continue;
    }
    if (!open) {
      doc.LeaveElem();
      doc.AppendChildElem(u"trkseg");
      doc.EnterElem();
      open = true;
    }
    doc.AppendChildElem(u"trkpt");
    doc.PutChildAttrib(u"lat", Wide(FormatFixed(LatitudeOf(p.y), 9)));
    doc.PutChildAttrib(u"lon", Wide(FormatFixed(LongitudeOf(p.x), 9)));
    doc.EnterElem();
    doc.AppendChildElem(u"ele", Number(p.altitude));
    if (p.time > 0) doc.AppendChildElem(u"time", GpxTime(p.time));
    doc.AppendChildElem(u"speed", Number(p.speed));
    doc.LeaveElem();
  }
  doc.LeaveElem();  // the last "trkseg"
  doc.LeaveElem();  // the "trk"
}

}  // namespace waybook
