#include "gpx_tracks.h"

#include <vector>

#include "coordinates.h"
#include "fixed_text.h"
#include "gpx_document.h"
#include "platform/codepage.h"

namespace waybook {

namespace {

using namespace std::string_view_literals;

// The value of a text's first character minus the digit "0" (the device
// software reads one-digit numbers this way); 0 for an empty text.
int32_t FirstDigit(const std::u16string& text) { return text.empty() ? 0 : text[0] - u'0'; }

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }
std::u16string Number(long v) { return Wide(std::to_string(v)); }

// What a "trkpt" gives of a TrackPoint (GPX gives no point time and no
// aux value), packed in 13 bytes: the points of a large file are held this
// way while its document is alive, and widened to TrackPoint once the
// document is released.
struct GpxPoint {
  int32_t y;
  int32_t x;
  int32_t altitude;
  uint8_t speed;
} __attribute__((packed));

// A "trk" as read from the document.
struct GpxTrack {
  TrackRecord record;  // without its points
  std::vector<GpxPoint> points;
};

// Reads one "trkpt": the main element of the document is the point. Its
// texts are read where they stand in the document; `scratch` takes one
// that needs unescaping. *readable is cleared when the point has no
// latitude or longitude that reads as a number.
GpxPoint ReadTrackPoint(CMarkup& doc, std::u16string& scratch, bool* readable) {
  GpxPoint p{0, 0, 0, 0};
  // The position is taken from the attributes by name, in whatever order
  // they come.
  double lat = 0, lon = 0;
  if (!ParseDegrees(doc.GetElemAttribView(u"lat", scratch), &lat) ||
      !ParseDegrees(doc.GetElemAttribView(u"lon", scratch), &lon))
    *readable = false;
  p.y = MercatorY(lat);
  p.x = MercatorX(lon);
  bool haveEle = false, haveSpeed = false;
  while (doc.FindChild()) {
    const std::u16string_view name = doc.GetChildNameView();
    if (name == u"ele"sv && !haveEle) {
      p.altitude = ParseInteger(doc.GetChildTextView(scratch));
      haveEle = true;
    } else if (name == u"speed"sv && !haveSpeed) {
      p.speed = static_cast<uint8_t>(ParseInteger(doc.GetChildTextView(scratch)));
      haveSpeed = true;
    }
  }
  return p;
}

// Reads the children of a "trk"; the main element of the document is it.
GpxTrack ReadTrack(CMarkup& doc, bool* readable) {
  GpxTrack g;
  TrackRecord& t = g.record;
  // The points of every "trkpt" and one break per "trkseg", counted first
  // so the points are allocated once.
  size_t points = 0;
  while (doc.FindChild(u"trkseg")) {
    doc.EnterElem();
    while (doc.FindChild(u"trkpt")) ++points;
    doc.LeaveElem();
    ++points;
  }
  g.points.reserve(points);
  RestartChildren(doc);
  std::u16string scratch;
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
        g.points.push_back(ReadTrackPoint(doc, scratch, readable));
        doc.LeaveElem();
      }
      doc.LeaveElem();
      g.points.push_back(GpxPoint{kSegmentBreak, kSegmentBreak, 0, 0});
    }
  }
  return g;
}

// The tracks of a GPX file, with their points as read; the document is
// released before they are returned.
std::vector<GpxTrack> ReadGpxFile(const std::string& gpxPath, bool* pRead) {
  std::vector<GpxTrack> tracks;
  CMarkup doc;
  *pRead = ReadXmlInput(gpxPath, doc);
  if (!*pRead || !doc.FindNextElem()) return tracks;
  // A point without a position that can be read makes the file one that
  // is not read: the track would join its neighbours across it.
  bool readable = true;
  while (*pRead && doc.FindChild(u"trk")) {
    doc.EnterElem();
    tracks.push_back(ReadTrack(doc, &readable));
    doc.LeaveElem();
    *pRead = readable;
  }
  if (!*pRead) tracks.clear();
  return tracks;
}

}  // namespace

TrackList ReadGpxTracks(const std::string& gpxPath) {
  bool bRead = false;
  std::vector<GpxTrack> tracks = ReadGpxFile(gpxPath, &bRead);
  if (!bRead) return {};
  TrackList list;
  list.reserve(tracks.size());
  for (GpxTrack& g : tracks) {
    TrackRecord t = std::move(g.record);
    t.points.reserve(g.points.size());
    for (const GpxPoint& r : g.points) {
      TrackPoint p;
      p.y = r.y;
      p.x = r.x;
      p.altitude = r.altitude;
      p.speed = r.speed;
      t.points.push_back(p);
    }
    std::vector<GpxPoint>().swap(g.points);
    t.pointCount = static_cast<int32_t>(t.points.size());
    list.push_back(std::move(t));
  }
  if (!list.empty()) list[0].trackCount = static_cast<int32_t>(list.size());
  return list;
}

void AppendGpxTrack(CMarkup& doc, const TrackRecord& track) {
  doc.AppendChildElem(u"trk");
  doc.EnterElem();
  doc.AppendChildElem(u"name", XmlText(FixedText(track.name)));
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
    doc.PutChildAttrib(u"lat", Wide(LatitudeText(p.y, 9)));
    doc.PutChildAttrib(u"lon", Wide(LongitudeText(p.x, 9)));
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
