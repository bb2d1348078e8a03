// Tracks as GPX 1.0 "trk" elements, with the device's track extensions
// "auto-name", "IsTrackCurrent", "IsTrackEnabled" and "TrackColor".
#pragma once
#include <string>

#include "markup/Markup.h"
#include "track_file.h"

namespace waybook {

// One record per "trk" of the file's top element; every "trkseg" ends with a
// segment break. None when the file cannot be read (an empty list also when
// it holds no "trk").
TrackList ReadGpxTracks(const std::string& gpxPath);

// The GPX form of a track as text (UTF-8), made a piece at a time, so that
// the export of a track of any length holds no more than a piece of it:
// "trk" with its "name" and "extensions", then its points in "trkseg"
// elements (a break closes a segment; the next point opens a new one; a
// first segment without a point is written empty, later ones are not
// written). Each element stands on a line of its own, every line ending CR
// LF, as in the GPX frame that StartGpxDocument makes.
class GpxTrackText {
 public:
  // Appends the start of the track to out: "trk", "name", "extensions".
  void Begin(const TrackRecord& track, std::string& out);
  // Appends the next points of the track to out.
  void Points(const TrackPoint* points, size_t count, std::string& out);
  // Appends the end of the track to out.
  void End(std::string& out);

 private:
  enum class Segment { kFirstUnwritten, kOpen, kClosed };
  Segment segment_ = Segment::kFirstUnwritten;
};

// A GPX document's text around its tracks: the frame of StartGpxDocument
// up to its end tag (head), and the end tag (tail).
void GpxFrameText(std::string& head, std::string& tail);

// A whole GPX document holding the tracks, as ExportTrack writes it.
std::string GpxTracksDocument(const TrackList& tracks);

}  // namespace waybook
