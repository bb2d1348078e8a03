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
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "coordinates.h"
#include "platform/files.h"

namespace waybook {


struct TrackPoint {
  int32_t y = 0;  // Mercator metres
  int32_t x = 0;
  uint8_t speed = 0;
  uint8_t aux = 0;  // stored halved in the track files
  // Seconds since 1970 (UTC); 0 = none. The files hold 32 bits without a
  // sign, which serve to 2106-02-07 06:28:15.
  uint32_t time = 0;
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
  uint32_t time = 0;  // seconds since 1970 (UTC), as TrackPoint::time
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

// The most point places a slotted older-variant file holds: every slot
// takes the room of the slot capacity whatever its track's length, so the
// file counts against the readers' limit as what it holds, its slots times
// their capacity. An append that would make a file hold more (a track wider
// than the slots widens every slot) answers 0.
constexpr uint64_t kMaxSlotPlaces = kMaxTrackPoints;

// A device track file read a track at a time. Opening it reads and checks
// its header and the header of every track it holds (the limits the device
// software keeps, every track and its points inside the file); the points
// are read only when asked for, a piece at a time, so a reader holds what
// it asks for and never the whole file.
class TrackFileReader {
 public:
  enum class Variant { kOlder, kNew };
  // The number of points ForEachPiece hands on at a time.
  static constexpr size_t kPiecePoints = size_t{1} << 16;

  TrackFileReader(const std::string& path, Variant variant);
  TrackFileReader(const TrackFileReader&) = delete;
  TrackFileReader& operator=(const TrackFileReader&) = delete;

  // The tracks without their points (each pointCount says how many); the
  // first record's trackCount holds their number. Empty when the file
  // cannot be read or holds a value the device never writes.
  const TrackList& tracks() const { return tracks_; }
  // Reads `count` points of track `track`, from its point `first` on, into
  // out. False when the points are not all there or a read fails.
  bool ReadPoints(size_t track, size_t first, size_t count, std::vector<TrackPoint>& out) const;
  // Hands the points of a track to fn in order, at most kPiecePoints at a
  // time. False when a read fails or fn answers false.
  bool ForEachPiece(size_t track, const std::function<bool(const TrackPoint*, size_t)>& fn) const;

 private:
  plat::UniqueFile file_;
  bool newVariant_ = false;
  int version_ = 0;
  bool littleEndian_ = false;
  size_t pointSize_ = 0;
  std::vector<uint64_t> pointsAt_;  // where each track's points start
  TrackList tracks_;
};

// The tracks of an older-variant file with their points, or none when the
// file cannot be read or holds a value the device never writes.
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
// counts say what it holds, a slotted file would hold more than
// kMaxSlotPlaces, the clock is one a slotted file's time field cannot hold,
// what stands at the path cannot be told, or the file could not be written
// (it is then left as it was). An append that was interrupted (killed, or
// its machine cut off) is undone by the next one before it writes.
int WriteTrackFile(const std::string& sourcePath, const std::string& trackFilePath,
                   const std::string& mode);
// Writes the source's first track as a NEW-variant file named after the
// file. Returns 1 when written; 0 when the source held no track, its first
// track has more than kMaxTrackPoints entries, the clock is one the file's
// time field cannot hold (before 1970 or after 2106-02-07 06:28:15 UTC),
// or the file could not be written.
int WriteTrackFileNew(const std::string& sourcePath, const std::string& trackFilePath,
                      const std::string& mode);

// The last track whose name equals `name` (exact code units): its place in
// the list, or a copy of it in `out`; none (false) when no track has that
// name.
std::optional<size_t> FindTrackIndexByName(const TrackList& tracks, const std::u16string& name);
bool FindTrackByName(const TrackList& tracks, const std::u16string& name, TrackRecord& out);

// The file name of a path (after the last "\" or "/"), UTF-8 as file names
// are, as 16-bit text, without its last four characters (an extension such as ".trk"); empty
// when the name is shorter.
std::u16string NameFromPath(const std::string& path);

}  // namespace waybook
