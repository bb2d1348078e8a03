// GPX 1.0 waypoints as contact records: the reader behind the contacts
// import, and the writer of a contacts file as GPX (the contacts export).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "contacts_file.h"

namespace waybook {

// At most this many waypoints of a GPX file are read.
constexpr size_t kMaxGpxWaypoints = 2000;

// The "wpt" children of the file's top element as contact records, the
// first record's count set; empty when the file cannot be read or holds no
// waypoint.
std::vector<ContactRecord> ReadGpxWaypoints(const std::string& gpxPath);
// The same, but nothing when the file cannot be read at all (missing, empty,
// or in an encoding that is not read): the reader of the contacts import.
std::optional<std::vector<ContactRecord>> ReadGpxWaypointFile(const std::string& gpxPath);

// Writes the records of a whole contacts file as GPX waypoints (a file
// without contacts as the frame alone). Returns 1 when the GPX file was
// written; 0, and the GPX file left as it was, when the contacts file is
// not a whole contacts file (see ReadContactsFile) or the GPX file could
// not be written.
int WriteGpxWaypoints(const std::string& contactsPath, const std::string& gpxPath);

}  // namespace waybook
