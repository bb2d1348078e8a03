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

// Appends one track to a GPX document whose main element is "gpx" (as
// StartGpxDocument leaves it).
void AppendGpxTrack(CMarkup& doc, const TrackRecord& track);

}  // namespace waybook
