#include "gpx_tracks.h"

#include <algorithm>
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


// What a "trkpt" gives of a TrackPoint (GPX gives no point time and no
// aux value).
struct GpxPoint {
  int32_t y;
  int32_t x;
  int32_t altitude;
  uint8_t speed;
};

// The points of a GPX file as they are read, held packed while its
// document is alive (the document is what a read of a large file costs;
// the points should add little to it): y, x and the altitude each as its
// difference from the point before, zigzag-coded, seven bits a byte (the
// points of a track lie close together, so most take a byte or two); the
// altitude's code carries one more bit, set when a speed byte follows (most
// files give no speed). Blocks of their own hold the bytes, so a store that
// grows never copies what it holds, and the last block leaves little room
// unused.
class PackedPoints {
 public:
  void Add(const GpxPoint& p) {
    Put(Zigzag(int64_t{p.y} - last_.y));
    Put(Zigzag(int64_t{p.x} - last_.x));
    Put(Zigzag(int64_t{p.altitude} - last_.altitude) << 1 | (p.speed != 0));
    if (p.speed != 0) Byte(p.speed);
    last_ = p;
  }

  // The points again, in the order they were added.
  class Cursor {
   public:
    explicit Cursor(const PackedPoints& points) : blocks_(points.blocks_) {}
    GpxPoint Next() {
      last_.y = static_cast<int32_t>(last_.y + Unzigzag(Get()));
      last_.x = static_cast<int32_t>(last_.x + Unzigzag(Get()));
      const uint64_t altitude = Get();
      last_.altitude = static_cast<int32_t>(last_.altitude + Unzigzag(altitude >> 1));
      last_.speed = (altitude & 1) ? Byte() : 0;
      return last_;
    }

   private:
    static int64_t Unzigzag(uint64_t v) { return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1); }
    uint64_t Get() {
      uint64_t v = 0;
      for (int shift = 0;; shift += 7) {
        const uint8_t b = Byte();
        v |= uint64_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return v;
      }
    }
    uint8_t Byte() {
      if (at_ == blocks_[block_].size()) {
        ++block_;
        at_ = 0;
      }
      return static_cast<uint8_t>(blocks_[block_][at_++]);
    }
    const std::vector<std::string>& blocks_;
    size_t block_ = 0, at_ = 0;
    GpxPoint last_{0, 0, 0, 0};
  };

 private:
  static constexpr size_t kFirstBlock = 4096, kLargestBlock = size_t{1} << 16;
  static uint64_t Zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
  void Put(uint64_t v) {
    for (; v >= 0x80; v >>= 7) Byte(static_cast<uint8_t>(v | 0x80));
    Byte(static_cast<uint8_t>(v));
  }
  void Byte(uint8_t b) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      const size_t size = blocks_.empty() ? kFirstBlock : std::min(kLargestBlock, 2 * blocks_.back().size());
      blocks_.emplace_back().reserve(size);
    }
    blocks_.back() += static_cast<char>(b);
  }
  std::vector<std::string> blocks_;
  GpxPoint last_{0, 0, 0, 0};
};

// A "trk" as read from the document: its record without the points, and
// how many of the file's points (in the PackedPoints of the file) are its.
struct GpxTrack {
  TrackRecord record;
  size_t points = 0;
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
GpxTrack ReadTrack(CMarkup& doc, PackedPoints& points, bool* readable) {
  GpxTrack g;
  TrackRecord& t = g.record;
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
        points.Add(ReadTrackPoint(doc, scratch, readable));
        ++g.points;
        doc.LeaveElem();
      }
      doc.LeaveElem();
      points.Add(GpxPoint{kSegmentBreak, kSegmentBreak, 0, 0});
      ++g.points;
    }
  }
  return g;
}

// The tracks of a GPX file, with their points as read; the document is
// released before they are returned.
std::vector<GpxTrack> ReadGpxFile(const std::string& gpxPath, PackedPoints& points, bool* pRead) {
  std::vector<GpxTrack> tracks;
  CMarkup doc;
  *pRead = ReadXmlInput(gpxPath, doc);
  if (!*pRead || !doc.FindNextElem()) return tracks;
  // A point without a position that can be read makes the file one that
  // is not read: the track would join its neighbours across it.
  bool readable = true;
  while (*pRead && doc.FindChild(u"trk")) {
    doc.EnterElem();
    tracks.push_back(ReadTrack(doc, points, &readable));
    doc.LeaveElem();
    *pRead = readable;
  }
  if (!*pRead) tracks.clear();
  return tracks;
}

}  // namespace

TrackList ReadGpxTracks(const std::string& gpxPath) {
  bool bRead = false;
  PackedPoints points;
  std::vector<GpxTrack> tracks = ReadGpxFile(gpxPath, points, &bRead);
  if (!bRead) return {};
  TrackList list;
  list.reserve(tracks.size());
  PackedPoints::Cursor next(points);
  for (GpxTrack& g : tracks) {
    TrackRecord t = std::move(g.record);
    t.points.resize(g.points);
    for (TrackPoint& p : t.points) {
      const GpxPoint r = next.Next();
      p.y = r.y;
      p.x = r.x;
      p.altitude = r.altitude;
      p.speed = r.speed;
    }
    t.pointCount = static_cast<int32_t>(t.points.size());
    list.push_back(std::move(t));
  }
  if (!list.empty()) list[0].trackCount = static_cast<int32_t>(list.size());
  return list;
}

void GpxTrackText::Begin(const TrackRecord& track, std::string& out) {
  segment_ = Segment::kFirstUnwritten;
  out += "<trk>\r\n";
  // The name is the one text that needs escaping: CMarkup writes it.
  CMarkup name;
  name.AppendElem(u"name", XmlText(FixedText(track.name)));
  out += GpxDocumentBytes(name);
  out += "<extensions>\r\n<auto-name>" + std::to_string(track.autoName) + "</auto-name>\r\n<IsTrackCurrent>" +
         std::to_string(track.current) + "</IsTrackCurrent>\r\n<IsTrackEnabled>" + std::to_string(track.enabled) +
         "</IsTrackEnabled>\r\n<TrackColor>" + std::to_string(track.colour) + "</TrackColor>\r\n</extensions>\r\n";
}

void GpxTrackText::Points(const TrackPoint* points, size_t count, std::string& out) {
  for (const TrackPoint* p = points; p != points + count; ++p) {
    if (IsSegmentBreak(*p)) {
      if (segment_ == Segment::kFirstUnwritten) out += "<trkseg/>\r\n";
      else if (segment_ == Segment::kOpen) out += "</trkseg>\r\n";
      segment_ = Segment::kClosed;
      continue;
    }
    if (segment_ != Segment::kOpen) out += "<trkseg>\r\n";
    segment_ = Segment::kOpen;
    out += "<trkpt lat=\"" + LatitudeText(p->y, 9) + "\" lon=\"" + LongitudeText(p->x, 9) + "\">\r\n<ele>" +
           std::to_string(p->altitude) + "</ele>\r\n";
    if (p->time != 0) out += "<time>" + plat::Utf16ToUtf8(GpxTime(p->time)) + "</time>\r\n";
    out += "<speed>" + std::to_string(p->speed) + "</speed>\r\n</trkpt>\r\n";
  }
}

void GpxTrackText::End(std::string& out) {
  if (segment_ == Segment::kFirstUnwritten) out += "<trkseg/>\r\n";
  else if (segment_ == Segment::kOpen) out += "</trkseg>\r\n";
  out += "</trk>\r\n";
}

void GpxFrameText(std::string& head, std::string& tail) {
  CMarkup doc;
  StartGpxDocument(doc);
  head = GpxDocumentBytes(doc);
  const size_t end = head.rfind("</gpx>");
  tail = head.substr(end);
  head.resize(end);
}

std::string GpxTracksDocument(const TrackList& tracks) {
  std::string text, tail;
  GpxFrameText(text, tail);
  for (const TrackRecord& t : tracks) {
    GpxTrackText track;
    track.Begin(t, text);
    track.Points(t.points.data(), t.points.size(), text);
    track.End(text);
  }
  return text + tail;
}

}  // namespace waybook
