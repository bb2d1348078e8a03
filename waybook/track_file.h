// The device's binary track files and the in-memory track records that every
// track converter shares.
//
// Two variants exist. The older one holds several tracks: the bytes 01 to 07,
// a version byte, a header (big-endian up to version 4; from version 5 a
// byte-order flag, and fixed-size track slots of a stated point capacity),
// the tracks, and the trailer 07 06 05 04 03 02 01. The "NEW" variant holds
// one track: "SLTR", a 60-byte header, 19-byte points and the trailer "ACKS".
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coordinates.h"

namespace waybook {


struct TrackPoint {
  int32_t y = 0;  // Mercator metres
  int32_t x = 0;
  uint8_t speed = 0;
  uint8_t aux = 0;  // stored halved in the track files
  int32_t time = 0;  // seconds since 1970 (UTC); 0 = none
  int32_t altitude = 0;  // metres
};

inline bool IsSegmentBreak(const TrackPoint& p) { return p.y == kSegmentBreak || p.x == kSegmentBreak; }
inline TrackPoint SegmentBreak() {
  TrackPoint p;
  p.y = p.x = kSegmentBreak;
  return p;
}

struct TrackRecord {
  std::array<char16_t, 21> name{};  // 20 code units and a NUL
  uint8_t current = 0;
  uint8_t enabled = 0;
  int32_t colour = 0;  // 0 to 8
  int32_t autoName = 0;
  int32_t pointCount = 0;  // points.size()
  int32_t trackCount = 0;  // number of tracks of the list; first record only
  int32_t time = 0;  // seconds since 1970 (UTC)
  std::vector<TrackPoint> points;
};

// A list of tracks; the first record's trackCount holds the number of them.
// An empty list is "no result".
using TrackList = std::vector<TrackRecord>;

// The most entries (points and segment breaks) of one track. The readers
// refuse a track file that holds a longer track, and the writers never write
// one. Readers never trust a size taken from the file: points per track and
// tracks are limited to what the file holds.
constexpr int32_t kMaxTrackPoints = 10000000;

// The tracks of an older-variant file, or none when the file cannot be read
// or holds a value the device never writes.
TrackList ReadTrackFile(const std::string& path);
// The track of a NEW-variant file as a one-record list, or none.
TrackList ReadTrackFileNew(const std::string& path);

// The tracks of a source file for the track writers: a file whose name
// ends with ".plt" (in any letter case) is read as a PLT track, any other
// as GPX tracks.
TrackList ReadTrackSource(const std::string& sourcePath);

// Adds the source's tracks to an older-variant track file (the mode "NULL"
// builds the file anew first). Returns 1 when the tracks were written; 0
// when the source held no track or a track of more than kMaxTrackPoints
// entries, the existing file is not an older-variant track file whose
// counts say what it holds, what stands at the path cannot be told, or the
// file could not be written (it is then left as it was).
int WriteTrackFile(const std::string& sourcePath, const std::string& trackFilePath,
                   const std::string& mode);
// Writes the source's first track as a NEW-variant file named after the
// file. Returns 1 when written; 0 when the source held no track, its first
// track has more than kMaxTrackPoints entries, or the file could not be
// written.
int WriteTrackFileNew(const std::string& sourcePath, const std::string& trackFilePath,
                      const std::string& mode);

// Copies the last track whose name equals `name` (exact code units) into
// `out`; false when no track has that name.
bool FindTrackByName(const TrackList& tracks, const std::u16string& name, TrackRecord& out);

// The file name of a path (after the last "\" or "/"), UTF-8 as file names
// are, as 16-bit text, without its last four characters (an extension such as ".trk"); empty
// when the name is shorter.
std::u16string NameFromPath(const std::string& path);

}  // namespace waybook
