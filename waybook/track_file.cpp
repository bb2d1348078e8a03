#include "track_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

#include "converters.h"
#include "file_names.h"
#include "fixed_text.h"
#include "gpx_tracks.h"
#include "plt_track.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace waybook {

namespace {

const uint8_t kOlderMagic[7] = {1, 2, 3, 4, 5, 6, 7};
const uint8_t kOlderTrailer[7] = {7, 6, 5, 4, 3, 2, 1};

// Bounds-checked reading of bytes held in memory.
class ByteReader {
 public:
  ByteReader(const uint8_t* bytes, size_t size, bool littleEndian) : p_(bytes), size_(size), le_(littleEndian) {}
  ByteReader(const std::string& bytes, bool littleEndian)
      : ByteReader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), littleEndian) {}
  uint8_t U8(size_t o) const { return p_[o]; }
  uint32_t U32(size_t o) const { return le_ ? U32LE(o) : U32BE(o); }
  uint32_t U32LE(size_t o) const {
    return uint32_t{p_[o]} | (uint32_t{p_[o + 1]} << 8) | (uint32_t{p_[o + 2]} << 16) |
           (uint32_t{p_[o + 3]} << 24);
  }
  uint32_t U32BE(size_t o) const {
    return (uint32_t{p_[o]} << 24) | (uint32_t{p_[o + 1]} << 16) | (uint32_t{p_[o + 2]} << 8) |
           uint32_t{p_[o + 3]};
  }
  char16_t Unit(size_t o) const {
    return le_ ? static_cast<char16_t>(p_[o] | (p_[o + 1] << 8))
               : static_cast<char16_t>((p_[o] << 8) | p_[o + 1]);
  }
  // 20 code units from offset o into a name field (then NUL).
  void Name(size_t o, std::array<char16_t, 21>& name) const {
    for (size_t i = 0; i < 20; ++i) name[i] = Unit(o + 2 * i);
    name[20] = 0;
  }
  size_t size() const { return size_; }

 private:
  const uint8_t* p_;
  size_t size_;
  bool le_;
};

// Building a file in memory in a given byte order.
class ByteWriter {
 public:
  explicit ByteWriter(std::string& out, bool littleEndian) : out_(out), le_(littleEndian) {}
  void U8(uint8_t v) { out_ += static_cast<char>(v); }
  void Zeros(size_t n) { out_.append(n, '\0'); }
  void Bytes(const uint8_t* p, size_t n) { out_.append(reinterpret_cast<const char*>(p), n); }
  void U32(uint32_t v) { le_ ? U32LE(v) : U32BE(v); }
  void U32LE(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U32BE(uint32_t v) {
    for (int i = 3; i >= 0; --i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void U64LE(uint64_t v) {
    for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Unit(char16_t c) {
    if (le_) {
      U8(static_cast<uint8_t>(c));
      U8(static_cast<uint8_t>(c >> 8));
    } else {
      U8(static_cast<uint8_t>(c >> 8));
      U8(static_cast<uint8_t>(c));
    }
  }
  // A name field of 20 code units, NUL-padded.
  void Name(const std::u16string& name) {
    for (size_t i = 0; i < 20; ++i) Unit(i < name.size() ? name[i] : 0);
  }

 private:
  std::string& out_;
  bool le_;
};

bool WriteAt(FILE* file, uint64_t offset, const std::string& bytes) {
  return plat::WriteAt(file, offset, bytes.data(), bytes.size());
}

// A window on a file for reading many small records in order (the track
// headers): the file is read a piece at a time, not a record at a time.
class FileWindow {
 public:
  FileWindow(FILE* file, uint64_t size) : file_(file), size_(size) {}
  // The n bytes at offset, or nullptr when they are not all in the file or
  // a read fails.
  const uint8_t* At(uint64_t offset, size_t n) {
    if (offset > size_ || n > size_ - offset) return nullptr;
    if (offset < start_ || offset + n > start_ + buffer_.size()) {
      buffer_.resize(static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(n, kWindow), size_ - offset)));
      start_ = offset;
      if (!plat::ReadAt(file_, offset, buffer_.data(), buffer_.size())) {
        buffer_.clear();
        return nullptr;
      }
    }
    return buffer_.data() + (offset - start_);
  }

 private:
  // Small enough that a file whose track headers lie far apart (wide
  // slots, long tracks) is not read whole for them.
  static constexpr size_t kWindow = 4096;
  FILE* file_;
  uint64_t size_;
  uint64_t start_ = 0;
  std::vector<uint8_t> buffer_;
};

// Code units of a track name in an older-variant file: the 20 of the field
// less the NUL that ends every name the device software writes.
constexpr size_t kOlderNameUnits = 19;

// The colour byte the writers store: colours outside 0 to 7 become 0.
uint32_t StoredColour(int32_t colour) { return colour >= 0 && colour <= 7 ? colour : 0; }

uint32_t Bits(int32_t v) { return static_cast<uint32_t>(v); }
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// The clock as the time fields of the track files hold it: 32 bits without
// a sign, seconds since 1970, which serve to 2106-02-07 06:28:15 UTC. A
// clock outside them has no such time: a file written with it would carry
// a wrong date (the field would wrap round to 1970), so it is refused.
std::optional<uint32_t> FileClock() {
  const std::time_t now = plat::Now();
  if (now < 0 || static_cast<uint64_t>(now) > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(now);
}

// Older-variant layout facts for a version.
struct OlderLayout {
  bool littleEndian = false;
  size_t headerSize = 16;  // where the first track starts
  size_t pointSize = 8;
  uint32_t capacity = 0;  // versions 5 and above
  bool slotted = false;
};

size_t SlotSize(const OlderLayout& l) { return 57 + l.pointSize * size_t{l.capacity}; }

// An older-variant file's header, as far as the tracks it counts go.
struct OlderFile {
  int version = 4;
  OlderLayout layout;
  uint32_t autoName = 0;
  uint32_t count = 0;       // tracks the header counts
  uint64_t tracksEnd = 16;  // where the last counted track (its slot) ends
  uint64_t size = 0;        // bytes in the file
  bool magic = false;       // the file starts with 01 to 07
};

// Reads the header of an older-variant file and walks the headers of the
// tracks it counts, without their points: false when the header is not
// there, the version is not 1 to 100, the count has bit 31 set or is more
// than the file could hold, a counted track's header or points lie outside
// the file, or a track holds a value the device never writes (enabled above
// 1, colour above 8, more than kMaxTrackPoints points or more than its slot
// holds). What the readers and the append take of a file is decided here
// alike; headers and pointsAt, when given, take each track's header and
// where its points start.
bool WalkOlderFile(FILE* f, OlderFile& out, TrackList* headers, std::vector<uint64_t>* pointsAt) {
  const std::optional<uint64_t> size = plat::SizeOf(f);
  if (!size) return false;
  out.size = *size;
  FileWindow file(f, out.size);
  const uint8_t* h = file.At(0, 16);
  if (!h) return false;
  out.magic = std::memcmp(h, kOlderMagic, 7) == 0;
  out.version = h[7];
  if (out.version < 1 || out.version > 100) return false;
  OlderLayout& l = out.layout;
  if (out.version < 5) {
    ByteReader in(h, 16, false);
    out.autoName = in.U32(8);
    out.count = in.U32(12);
  } else {
    if (!(h = file.At(0, 25))) return false;
    l.littleEndian = h[8] != 0;
    l.slotted = true;
    l.headerSize = 25;
    l.pointSize = out.version == 7 ? 18 : 14;
    ByteReader in(h, 25, l.littleEndian);
    out.autoName = in.U32(9);
    out.count = in.U32(13);
    l.capacity = in.U32(21);
  }
  // Each counted track needs at least its own header in the file: a larger
  // count cannot be true.
  const size_t trackHeader = l.slotted ? 57 : 58;
  if ((out.count & 0x80000000u) || out.count > out.size / trackHeader) return false;
  if (headers) headers->reserve(out.count);
  if (pointsAt) pointsAt->reserve(out.count);

  uint64_t o = l.headerSize;
  for (uint32_t k = 0; k < out.count; ++k) {
    const uint8_t* th = file.At(o, trackHeader);
    if (!th) return false;
    ByteReader t(th, trackHeader, l.littleEndian);
    const size_t q = l.slotted ? 44 : 49;  // the enabled byte
    const uint8_t enabled = t.U8(q);
    const uint32_t colour = t.U32(q + 1);
    const uint32_t points = t.U32(q + 5);
    if (enabled > 1 || colour > 8 || points > static_cast<uint32_t>(kMaxTrackPoints)) return false;
    // A slot holds at most its capacity of points; points beyond it, or
    // beyond the end of the file, are not there to read.
    if (l.slotted && points > l.capacity) return false;
    const uint64_t first = o + trackHeader;
    if (first > out.size || uint64_t{points} * l.pointSize > out.size - first) return false;
    if (headers) {
      TrackRecord r;
      t.Name(0, r.name);
      // The time of a slotted track is stored least significant byte first
      // in every byte order.
      r.time = l.slotted ? ByteReader(th, trackHeader, true).U32LE(40) : 0;
      r.current = 0;
      r.enabled = enabled;
      r.colour = Signed(colour);
      r.autoName = Signed(out.autoName);
      r.pointCount = Signed(points);
      headers->push_back(std::move(r));
    }
    if (pointsAt) pointsAt->push_back(first);
    o = l.slotted ? o + SlotSize(l) : first + uint64_t{points} * l.pointSize;
  }
  out.tracksEnd = o;
  return true;
}

}  // namespace

std::u16string NameFromPath(const std::string& path) {
  // File names are UTF-8 on this system.
  size_t sep = plat::LastSeparator(path);
  std::u16string name = plat::Utf8ToUtf16(sep == std::string::npos ? path : path.substr(sep + 1));
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::u16string();
}

TrackFileReader::TrackFileReader(const std::string& path, Variant variant)
    : file_(plat::OpenRegularFile(path, "rb")), newVariant_(variant == Variant::kNew) {
  if (!file_) return;
  if (newVariant_) {
    uint8_t h[60];
    // The header runs to offset 60; a shorter file holds no complete track.
    const std::optional<uint64_t> size = plat::SizeOf(file_.get());
    if (!size || *size < 60 || !plat::ReadAt(file_.get(), 0, h, sizeof h)) return;
    if (h[4] >= 101 || h[5] > 1) return;
    littleEndian_ = h[5] == 1;
    ByteReader in(h, sizeof h, littleEndian_);
    TrackRecord t;
    in.Name(11, t.name);
    t.time = in.U32(51);
    t.colour = h[59];
    t.current = 0;
    t.enabled = 1;
    t.autoName = 0;
    t.trackCount = 1;
    if (t.colour >= 9) return;
    const uint64_t count = *size >= 64 ? (*size - 64) / 19 : 0;
    if (count > static_cast<uint64_t>(kMaxTrackPoints)) return;
    t.pointCount = static_cast<int32_t>(count);
    pointSize_ = 19;
    pointsAt_.push_back(60);
    tracks_.push_back(std::move(t));
    return;
  }
  OlderFile f;
  TrackList headers;
  // A file of 49 bytes or less holds no track the device writes; nor does
  // one that counts none, or whose slots claim more than the whole file.
  if (!WalkOlderFile(file_.get(), f, &headers, &pointsAt_) || f.size <= 49 || f.count == 0 ||
      (f.layout.slotted && f.layout.capacity > f.size)) {
    pointsAt_.clear();
    return;
  }
  version_ = f.version;
  littleEndian_ = f.layout.littleEndian;
  pointSize_ = f.layout.pointSize;
  tracks_ = std::move(headers);
  tracks_[0].trackCount = static_cast<int32_t>(tracks_.size());
}

bool TrackFileReader::ReadPoints(size_t track, size_t first, size_t count, std::vector<TrackPoint>& out) const {
  out.clear();
  if (track >= tracks_.size()) return false;
  const size_t points = static_cast<size_t>(tracks_[track].pointCount);
  if (first > points || count > points - first) return false;
  std::vector<uint8_t> bytes(count * pointSize_);
  if (!plat::ReadAt(file_.get(), pointsAt_[track] + first * pointSize_, bytes.data(), bytes.size())) return false;
  out.resize(count);
  const ByteReader in(bytes.data(), bytes.size(), littleEndian_);
  for (size_t i = 0; i < count; ++i) {
    const size_t q = i * pointSize_;
    TrackPoint& p = out[i];
    p.y = Signed(in.U32(q));
    p.x = Signed(in.U32(q + 4));
    // A break keeps only its y and x; versions below 5 hold nothing more.
    if (p.y == kSegmentBreak || (!newVariant_ && version_ < 5)) continue;
    if (newVariant_) {
      p.altitude = Signed(in.U32(q + 8));
      p.time = in.U32(q + 12);
      p.speed = littleEndian_ ? in.U8(q + 16) : in.U8(q + 17);
      p.aux = static_cast<uint8_t>(in.U8(q + 18) * 2);
    } else if (version_ == 7) {
      p.altitude = Signed(in.U32(q + 8));
      p.time = in.U32(q + 12);
      p.speed = in.U8(q + 16);
      p.aux = in.U8(q + 17);
    } else {
      p.time = in.U32(q + 8);
      p.speed = in.U8(q + 12);
      p.aux = static_cast<uint8_t>(in.U8(q + 13) * 2);
    }
  }
  return true;
}

bool TrackFileReader::ForEachPiece(size_t track, const std::function<bool(const TrackPoint*, size_t)>& fn) const {
  if (track >= tracks_.size()) return false;
  const size_t points = static_cast<size_t>(tracks_[track].pointCount);
  std::vector<TrackPoint> piece;
  for (size_t first = 0; first < points; first += kPiecePoints) {
    const size_t n = std::min(kPiecePoints, points - first);
    if (!ReadPoints(track, first, n, piece) || !fn(piece.data(), n)) return false;
  }
  return true;
}

namespace {

// Every track of a file with its points; none when a read fails.
TrackList ReadWhole(const std::string& path, TrackFileReader::Variant variant) {
  const TrackFileReader file(path, variant);
  TrackList list = file.tracks();
  for (size_t k = 0; k < list.size(); ++k) {
    std::vector<TrackPoint>& points = list[k].points;
    points.reserve(static_cast<size_t>(list[k].pointCount));
    const bool read = file.ForEachPiece(k, [&points](const TrackPoint* p, size_t n) {
      points.insert(points.end(), p, p + n);
      return true;
    });
    if (!read) return {};
  }
  return list;
}

}  // namespace

TrackList ReadTrackFileNew(const std::string& path) { return ReadWhole(path, TrackFileReader::Variant::kNew); }

TrackList ReadTrackFile(const std::string& path) { return ReadWhole(path, TrackFileReader::Variant::kOlder); }

TrackList ReadTrackSource(const std::string& sourcePath) {
  return HasExtension(sourcePath, ".plt") ? ReadPltTrack(sourcePath) : ReadGpxTracks(sourcePath);
}

namespace {

// Whether the readers take every track: one of more entries (points and
// segment breaks) than kMaxTrackPoints would make the file one that no
// reader reads, the tracks already there lost with it, so it is never
// written.
bool WithinTheReadersLimit(const TrackList& tracks) {
  for (const TrackRecord& t : tracks)
    if (t.points.size() > static_cast<size_t>(kMaxTrackPoints)) return false;
  return true;
}

// What an append in place leaves beside the track file while it works: the
// record of the file as it was, so that an append that is killed, or whose
// machine is cut off, before it is done can be undone by the next one. The
// record is whole before the file is touched (written beside and named,
// synced), and goes once the file is whole again. Its first line is a mark
// no other file carries; with its length and values that agree with the
// track file, it is the proof that an append of this system wrote what lies
// after the counted tracks, and only then is that taken back.
struct AppendRecord {
  static constexpr char kMark[] = "waybook: a track file append is under way\n";
  static constexpr size_t kMarkSize = sizeof kMark - 1;
  static constexpr size_t kSize = kMarkSize + 8 + 8 + 4 + 4 + 1 + 7;

  uint64_t tracksEnd = 0;  // where the counted tracks ended
  uint64_t size = 0;       // the file's length
  uint32_t count = 0;      // the tracks it counted
  uint32_t newCount = 0;   // the tracks it counts once the append is done
  std::string tail;        // its bytes after the counted tracks (the trailer or part of it)

  std::string Bytes() const {
    std::string out(kMark, kMarkSize);
    ByteWriter w(out, true);
    w.U64LE(tracksEnd);
    w.U64LE(size);
    w.U32LE(count);
    w.U32LE(newCount);
    w.U8(static_cast<uint8_t>(tail.size()));
    w.Bytes(reinterpret_cast<const uint8_t*>(tail.data()), tail.size());
    w.Zeros(7 - tail.size());
    return out;
  }

  // The record in bytes, when they are one: the mark, the length and
  // values that can be true (the tail at most a trailer and as long as the
  // file was beyond its tracks, the new count above the old).
  static std::optional<AppendRecord> From(const std::string& bytes) {
    if (bytes.size() != kSize || bytes.compare(0, kMarkSize, kMark) != 0) return std::nullopt;
    const ByteReader in(bytes, true);
    AppendRecord r;
    size_t o = kMarkSize;
    r.tracksEnd = in.U32LE(o) | uint64_t{in.U32LE(o + 4)} << 32;
    r.size = in.U32LE(o + 8) | uint64_t{in.U32LE(o + 12)} << 32;
    r.count = in.U32LE(o + 16);
    r.newCount = in.U32LE(o + 20);
    const size_t tailSize = in.U8(o + 24);
    if (tailSize > 7 || r.size != r.tracksEnd + tailSize || r.newCount <= r.count) return std::nullopt;
    r.tail = bytes.substr(o + 25, tailSize);
    return r;
  }
};

std::string AppendRecordPath(const std::string& trackFilePath) { return trackFilePath + ".appending"; }

// The record of an interrupted append beside the track file, read: none
// (nothing is there), one, or a failed look (something else is there, or
// it cannot be read): what stands there is then left as it is, and the
// caller cannot tell whether the file needs undoing.
enum class RecordLook { kNone, kRecord, kUnknown };

RecordLook LookForAppendRecord(const std::string& trackFilePath, AppendRecord& record) {
  const std::string path = AppendRecordPath(trackFilePath);
  const plat::EntryKind kind = plat::KindOf(path);
  if (kind == plat::EntryKind::kNone) return RecordLook::kNone;
  std::string bytes;
  if (kind != plat::EntryKind::kFile || plat::ReadRegularFile(path, &bytes) != plat::ReadResult::kRead)
    return RecordLook::kUnknown;
  const std::optional<AppendRecord> r = AppendRecord::From(bytes);
  if (!r) return RecordLook::kUnknown;
  record = *r;
  return RecordLook::kRecord;
}

// Removes the record of an append that was interrupted once the track file
// no longer needs it (it was undone, or the file was replaced whole since):
// only a file that carries the record's mark.
void ForgetAppendRecord(const std::string& trackFilePath) {
  AppendRecord record;
  if (LookForAppendRecord(trackFilePath, record) == RecordLook::kRecord)
    plat::RemoveTarget(AppendRecordPath(trackFilePath));
}

// Makes the file what it was before an append (the record's length and
// tail after the counted tracks) and brings that to the disk. Only bytes
// after the counted tracks change: those the append wrote.
bool TakeBack(FILE* f, const AppendRecord& record) {
  return plat::CutTo(f, record.size) && WriteAt(f, record.tracksEnd, record.tail) && plat::SyncData(f);
}

// Undoes an append to the open file that was interrupted before it was
// done (its record is still there): when the file still counts the tracks
// it counted before that append, and they end where they did, what lies
// after them is the append's and is taken back. When the file counts the
// append's tracks, the append was done but for removing its record; when
// it holds other tracks, it was replaced since. Either way the record has
// served. False when there may be an append to undo but it could not be
// (the record stays for the next call).
bool UndoInterruptedAppend(FILE* f, const std::string& trackFilePath) {
  AppendRecord record;
  const RecordLook look = LookForAppendRecord(trackFilePath, record);
  if (look == RecordLook::kNone) return true;
  if (look == RecordLook::kUnknown) return false;
  // A file whose counted tracks cannot be walked is refused whatever lies
  // after them; the record stays with it.
  OlderFile file;
  if (!WalkOlderFile(f, file, nullptr, nullptr)) return false;
  if (file.count == record.count && file.tracksEnd == record.tracksEnd && !TakeBack(f, record)) return false;
  return plat::RemoveTarget(AppendRecordPath(trackFilePath));
}

// Checks the open file for an append: an older-variant file (01 to 07,
// version 1 to 100, a slot capacity up to kMaxTrackPoints) whose counted
// tracks all lie whole in the file with values the readers accept, followed
// by nothing but its trailer. Anything more (a track the header does not
// count, other bytes) means the count does not say what the file holds:
// the file cannot be read whole, and writing after the count would lose
// what lies there. Such a file is left alone.
bool InspectOlderFile(FILE* f, OlderFile& out) {
  if (!WalkOlderFile(f, out, nullptr, nullptr) || !out.magic) return false;
  if (out.layout.slotted && out.layout.capacity > static_cast<uint32_t>(kMaxTrackPoints)) return false;
  if (out.tracksEnd > out.size) return false;  // every slot whole
  // After the counted tracks comes the trailer, or the part of it that a
  // write cut short left.
  const uint64_t rest = out.size - out.tracksEnd;
  uint8_t tail[sizeof kOlderTrailer];
  if (rest > sizeof tail) return false;
  return rest == 0 || (plat::ReadAt(f, out.tracksEnd, tail, rest) && std::memcmp(tail, kOlderTrailer, rest) == 0);
}

// One track in the file's version and byte order, recorded at `time`;
// slotted tracks fill their slot up to the capacity.
std::string OlderTrackBytes(const TrackRecord& t, int version, const OlderLayout& l, uint32_t time) {
  std::string bytes;
  ByteWriter w(bytes, l.littleEndian);
  // A name keeps as many whole characters as its field holds before the
  // NUL that ends it (19 code units).
  std::u16string name(CutWhole(FixedText(t.name), kOlderNameUnits));
  if (name.empty()) name = u"NoName_Trk";
  w.Name(name);
  if (l.slotted) {
    w.U32LE(time);
  } else {
    w.Zeros(8);
    w.U8(0);
  }
  w.U8(1);  // enabled
  w.U32(StoredColour(t.colour));
  size_t points = t.points.size();
  if (l.slotted) points = std::min<size_t>(points, l.capacity);
  w.U32(static_cast<uint32_t>(points));
  if (l.slotted) w.Zeros(4);
  bytes.reserve(bytes.size() + points * l.pointSize +
                (l.slotted ? (l.capacity - points) * l.pointSize : 0));
  for (size_t i = 0; i < points; ++i) {
    const TrackPoint& p = t.points[i];
    w.U32(Bits(p.y));
    w.U32(Bits(p.x));
    if (!l.slotted) continue;
    if (IsSegmentBreak(p)) {
      w.Zeros(l.pointSize - 8);
    } else if (version == 7) {
      w.U32(Bits(p.altitude));
      w.U32(p.time);
      w.U8(p.speed);
      w.U8(p.aux);
    } else {
      w.U32(p.time);
      w.U8(p.speed);
      w.U8(p.aux / 2);
    }
  }
  if (l.slotted) w.Zeros((l.capacity - points) * l.pointSize);
  return bytes;
}

// The header fields an append changes last, at once: the count (and for
// slotted files the count again and the slot capacity, which a file
// without a slot takes from the new tracks).
std::string CountFields(const OlderFile& file, uint32_t count) {
  std::string bytes;
  ByteWriter w(bytes, file.layout.littleEndian);
  w.U32(count);
  if (file.layout.slotted) {
    w.U32(count);
    w.U32(file.layout.capacity);
  }
  return bytes;
}

// Writes a slotted file's header and counted slots, the slots widened to
// `capacity` points (each keeps its bytes and is filled up with zero
// points), then the new tracks, the trailer and the new count, into out
// (nullptr: it could not be made). False when a read or write failed.
bool WriteWidened(FILE* f, const OlderFile& old, uint32_t capacity, const TrackList& tracks, uint32_t time,
                  FILE* out) {
  if (!out) return false;
  OlderFile wide = old;
  wide.layout.capacity = capacity;
  const OlderLayout& l = old.layout;
  std::string header(l.headerSize, '\0');
  bool ok = plat::ReadAt(f, 0, header.data(), header.size());
  header.replace(13, 12, CountFields(wide, old.count + static_cast<uint32_t>(tracks.size())));
  ok = ok && fwrite(header.data(), 1, header.size(), out) == header.size();
  const size_t oldSlot = SlotSize(l);
  std::string slot;
  for (uint32_t k = 0; ok && k < old.count; ++k) {
    slot.assign(oldSlot, '\0');
    ok = plat::ReadAt(f, l.headerSize + uint64_t{k} * oldSlot, slot.data(), oldSlot);
    slot.append(size_t{capacity - l.capacity} * l.pointSize, '\0');
    ok = ok && fwrite(slot.data(), 1, slot.size(), out) == slot.size();
  }
  for (const TrackRecord& t : tracks) {
    if (!ok) break;
    const std::string bytes = OlderTrackBytes(t, old.version, wide.layout, time);
    ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  }
  return ok && fwrite(kOlderTrailer, 1, 7, out) == 7;
}

// A new older-variant file holding the tracks: version 4, big-endian, the
// first track's autoName value (0 unless it is 1 to 9).
std::string NewOlderFile(const TrackList& tracks) {
  std::string bytes;
  ByteWriter w(bytes, false);
  w.Bytes(kOlderMagic, 7);
  w.U8(4);
  const int32_t autoName = tracks[0].autoName;
  w.U32(autoName >= 1 && autoName <= 9 ? Bits(autoName) : 0);
  w.U32(static_cast<uint32_t>(tracks.size()));
  const OlderLayout layout;
  for (const TrackRecord& t : tracks) bytes += OlderTrackBytes(t, 4, layout, 0);
  w.Bytes(kOlderTrailer, 7);
  return bytes;
}

// Adds the tracks to the open file in place, where its counted tracks end:
// the record of the file as it was is made first; then the new tracks and
// the trailer are written and synced, then the count that makes them part
// of the file (a count on the disk ahead of its tracks would make the whole
// file one that no reader reads), synced too; then the record goes. An
// append that fails takes back what it wrote (the file as it was, synced)
// and answers false.
bool AppendInPlace(FILE* f, const std::string& trackFilePath, const OlderFile& file, const TrackList& tracks,
                   uint32_t time) {
  AppendRecord record;
  record.tracksEnd = file.tracksEnd;
  record.size = file.size;
  record.count = file.count;
  record.newCount = file.count + static_cast<uint32_t>(tracks.size());
  record.tail.resize(file.size - file.tracksEnd);
  if (!plat::ReadAt(f, file.tracksEnd, record.tail.data(), record.tail.size())) return false;
  if (!plat::WriteFileWhole(AppendRecordPath(trackFilePath), record.Bytes())) return false;

  uint64_t end = file.tracksEnd;
  bool ok = true;
  for (const TrackRecord& t : tracks) {
    const std::string bytes = OlderTrackBytes(t, file.version, file.layout, time);
    ok = ok && WriteAt(f, end, bytes);
    end += bytes.size();
  }
  ok = ok && plat::WriteAt(f, end, kOlderTrailer, sizeof kOlderTrailer) && plat::SyncData(f) &&
       WriteAt(f, file.layout.slotted ? 13 : 12, CountFields(file, record.newCount)) && plat::SyncData(f);
  // A file that holds the new count is whole: the record has served. One
  // that does not is taken back; when even that fails, the record stays,
  // and the next append undoes it.
  if (ok || TakeBack(f, record)) plat::RemoveTarget(AppendRecordPath(trackFilePath));
  return ok;
}

}  // namespace

int WriteTrackFileNew(const std::string& sourcePath, const std::string& trackFilePath,
                      const std::string& /*mode*/) {
  TrackList tracks = ReadTrackSource(sourcePath);
  if (tracks.empty()) return 0;
  tracks.resize(1);  // the first track only
  const std::optional<uint32_t> now = FileClock();
  if (!WithinTheReadersLimit(tracks) || !now) return 0;
  plat::FileLock lock(trackFilePath);
  if (!lock.Locked()) return 0;
  const TrackRecord& t = tracks[0];

  std::string out;
  ByteWriter w(out, true);
  w.Bytes(reinterpret_cast<const uint8_t*>("SLTR"), 4);
  w.U8(0);  // version
  w.U8(1);  // little-endian
  w.Zeros(4);
  w.U8(20);
  // The track is named after the file. A name of 20 code units or more is
  // cut to its first 18 (whole characters).
  std::u16string name = NameFromPath(trackFilePath);
  if (name.empty()) name = u"NoName_trk";
  else if (name.size() >= 20) name = std::u16string(CutWhole(name, 18));
  w.Name(name);
  w.U32(*now);
  w.Bytes(reinterpret_cast<const uint8_t*>("\x01\x01\x01\x01"), 4);
  w.U8(static_cast<uint8_t>(StoredColour(t.colour)));
  for (const TrackPoint& p : t.points) {
    if (IsSegmentBreak(p)) {
      w.U32(Bits(kSegmentBreak));
      w.U32(Bits(kSegmentBreak));
      w.Zeros(11);
      continue;
    }
    w.U32(Bits(p.y));
    w.U32(Bits(p.x));
    w.U32(Bits(p.altitude));
    w.U32(p.time);
    w.U8(p.speed);
    w.U8(0);
    w.U8(p.aux / 2);
  }
  w.Bytes(reinterpret_cast<const uint8_t*>("ACKS"), 4);
  if (!plat::WriteFileWhole(trackFilePath, out)) return 0;
  // The file replaced whole needs no undoing of an earlier append.
  ForgetAppendRecord(trackFilePath);
  return 1;
}

int WriteTrackFile(const std::string& sourcePath, const std::string& trackFilePath,
                   const std::string& mode) {
  TrackList tracks = ReadTrackSource(sourcePath);
  if (tracks.empty() || !WithinTheReadersLimit(tracks)) return 0;
  // Writers of one track file take turns: each reads the file and writes it
  // (in place or anew) while no other does, so no track is lost between
  // them.
  plat::FileLock lock(trackFilePath);
  if (!lock.Locked()) return 0;
  // A file built anew (the mode "NULL") replaces the old one whole: a write
  // that fails leaves the user's tracks as they were. The file written is
  // the one of the exact name given; one whose name differs only in case is
  // another file, never read, updated or replaced.
  if (mode == "NULL") {
    if (!plat::WriteFileWhole(trackFilePath, NewOlderFile(tracks))) return 0;
    ForgetAppendRecord(trackFilePath);
    return 1;
  }

  errno = 0;
  plat::UniqueFile f(plat::Fopen(trackFilePath, "r+b"));
  if (!f) {
    // Only a file that is not there is made anew (and only while none
    // comes meanwhile). One that cannot be opened or looked at (a read
    // error of the card, no permission, a folder of that name) is not a
    // missing one: its tracks stay, and the call answers 0.
    if (errno != ENOENT) return 0;
    plat::FileBeside made(trackFilePath);
    const std::string bytes = NewOlderFile(tracks);
    if (!made.file() || std::fwrite(bytes.data(), 1, bytes.size(), made.file()) != bytes.size() ||
        !made.Commit(/*replace=*/false))
      return 0;
    ForgetAppendRecord(trackFilePath);
    return 1;
  }
  // The file's header and counted tracks are checked, and the clock and
  // the room this append needs, before anything is written.
  OlderFile file;
  if (!WalkOlderFile(f.get(), file, nullptr, nullptr)) return 0;
  uint32_t time = 0, capacity = 0;
  if (file.layout.slotted) {
    // Slotted tracks carry the time they were recorded.
    const std::optional<uint32_t> now = FileClock();
    if (!now) return 0;
    time = *now;
    // Slots hold as many points as the longest track needs. A file without
    // a slot yet takes its capacity from the tracks written now (a number
    // in the header alone reserves nothing); a file whose slots are too
    // small for a new track is rewritten with wider slots. Either way every
    // slot takes the room of that capacity, and the file may hold no more
    // point places than a reader takes.
    uint32_t need = 0;
    for (const TrackRecord& t : tracks) need = std::max(need, static_cast<uint32_t>(t.points.size()));
    capacity = file.count == 0 ? need : std::max(file.layout.capacity, need);
    if ((uint64_t{file.count} + tracks.size()) * capacity > kMaxSlotPlaces) return 0;
  }
  // An earlier append that did not end is undone first, so the file is
  // again the one its counts describe; then nothing may follow its counted
  // tracks but the trailer.
  if (!UndoInterruptedAppend(f.get(), trackFilePath) || !InspectOlderFile(f.get(), file)) return 0;
  if (!file.layout.slotted || file.count == 0 || capacity == file.layout.capacity) {
    if (file.layout.slotted) file.layout.capacity = capacity;
    return AppendInPlace(f.get(), trackFilePath, file, tracks, time) ? 1 : 0;
  }
  // The file rewritten with wider slots replaces the old one only once
  // whole.
  plat::FileBeside wide(trackFilePath);
  return WriteWidened(f.get(), file, capacity, tracks, time, wide.file()) && wide.Commit() ? 1 : 0;
}

std::optional<size_t> FindTrackIndexByName(const TrackList& tracks, const std::u16string& name) {
  for (size_t k = tracks.size(); k-- > 0;)
    if (FixedText(tracks[k].name) == name) return k;
  return std::nullopt;
}

bool FindTrackByName(const TrackList& tracks, const std::u16string& name, TrackRecord& out) {
  const std::optional<size_t> found = FindTrackIndexByName(tracks, name);
  if (!found) return false;
  out = tracks[*found];
  return true;
}

}  // namespace waybook
