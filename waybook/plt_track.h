// PLT track point files (8-bit text, one record per line): the second
// exchange format for tracks beside GPX, read as a track source and written
// by the track export.
#pragma once
#include <string>

#include "track_file.h"

namespace waybook {

// The track of a PLT file as a one-record list named after the file; an
// empty list when the file cannot be opened.
TrackList ReadPltTrack(const std::string& path);

// The text of a PLT file for one track: the header lines, the count and the
// point lines (each ending "\n"), stamped with the given date ("MM/DD/YY")
// and time ("HH:MM:SS").
std::string PltText(const TrackRecord& track, const std::string& date, const std::string& time);

// The file name a track is exported under: the name as 8-bit text, with
// every character that cannot stand in a file name replaced by "_".
std::string TrackFileName(const TrackRecord& track);

}  // namespace waybook
