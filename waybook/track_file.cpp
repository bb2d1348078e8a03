#include "track_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include <unistd.h>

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

// Bounds-checked reading of a file held in memory.
class ByteReader {
 public:
  ByteReader(const std::string& bytes, bool littleEndian)
      : p_(reinterpret_cast<const uint8_t*>(bytes.data())), size_(bytes.size()), le_(littleEndian) {}
  bool Has(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }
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

// The colour byte the writers store: colours outside 0 to 7 become 0.
// Code units of a track name in an older-variant file: the 20 of the field
// less the NUL that ends every name the device software writes.
constexpr size_t kOlderNameUnits = 19;

uint32_t StoredColour(int32_t colour) { return colour >= 0 && colour <= 7 ? colour : 0; }

uint32_t Bits(int32_t v) { return static_cast<uint32_t>(v); }
int32_t Signed(uint32_t v) { return static_cast<int32_t>(v); }

// Older-variant layout facts for a version.
struct OlderLayout {
  bool littleEndian = false;
  size_t headerSize = 16;  // where the first track starts
  size_t pointSize = 8;
  uint32_t capacity = 0;  // versions 5 and above
  bool slotted = false;
};

size_t SlotSize(const OlderLayout& l) { return 57 + l.pointSize * size_t{l.capacity}; }

}  // namespace

std::u16string NameFromPath(const std::string& path) {
  // File names are UTF-8 on this system.
  size_t sep = plat::LastSeparator(path);
  std::u16string name = plat::Utf8ToUtf16(sep == std::string::npos ? path : path.substr(sep + 1));
  return name.size() > 4 ? name.substr(0, name.size() - 4) : std::u16string();
}

TrackList ReadTrackFileNew(const std::string& path) {
  std::string bytes;
  if (plat::ReadRegularFile(path, &bytes) != plat::ReadResult::kRead) return {};
  // The header runs to offset 60; a shorter file holds no complete track.
  if (bytes.size() < 60) return {};
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  if (b[4] >= 101 || b[5] > 1) return {};
  ByteReader in(bytes, b[5] == 1);
  TrackRecord t;
  in.Name(11, t.name);
  t.time = Signed(in.U32(51));
  t.colour = b[59];
  t.current = 0;
  t.enabled = 1;
  t.autoName = 0;
  t.trackCount = 1;
  if (t.colour >= 9) return {};
  size_t count = bytes.size() >= 64 ? (bytes.size() - 64) / 19 : 0;
  if (count > static_cast<size_t>(kMaxTrackPoints)) return {};
  t.points.resize(count);
  for (size_t i = 0; i < count; ++i) {
    size_t o = 60 + 19 * i;
    TrackPoint& p = t.points[i];
    p.y = Signed(in.U32(o));
    p.x = Signed(in.U32(o + 4));
    if (p.y == kSegmentBreak) continue;
    p.altitude = Signed(in.U32(o + 8));
    p.time = Signed(in.U32(o + 12));
    p.speed = b[5] == 1 ? b[o + 16] : b[o + 17];
    p.aux = static_cast<uint8_t>(b[o + 18] * 2);
  }
  t.pointCount = static_cast<int32_t>(count);
  TrackList list;
  list.push_back(std::move(t));
  return list;
}

TrackList ReadTrackFile(const std::string& path) {
  std::string bytes;
  if (plat::ReadRegularFile(path, &bytes) != plat::ReadResult::kRead) return {};
  if (bytes.size() <= 49) return {};
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const int version = b[7];
  if (version < 1 || version > 100) return {};

  OlderLayout l;
  uint32_t autoName, count;
  if (version < 5) {
    ByteReader in(bytes, false);
    autoName = in.U32(8);
    count = in.U32(12);
  } else {
    l.littleEndian = b[8] != 0;
    ByteReader in(bytes, l.littleEndian);
    autoName = in.U32(9);
    count = in.U32(13);
    l.capacity = in.U32(21);
    l.headerSize = 25;
    l.pointSize = version == 7 ? 18 : 14;
    l.slotted = true;
  }
  if (count == 0 || (count & 0x80000000u)) return {};
  ByteReader in(bytes, l.littleEndian);
  // Every track needs at least its own header in the file: a larger count
  // cannot be true.
  if (count > bytes.size() / 57) return {};
  if (l.slotted && l.capacity > bytes.size()) return {};

  TrackList list;
  list.reserve(count);
  size_t o = l.headerSize;
  for (uint32_t k = 0; k < count; ++k) {
    if (l.slotted) o = l.headerSize + size_t{k} * SlotSize(l);
    TrackRecord t;
    const size_t headerBytes = l.slotted ? 57 : 58;
    if (!in.Has(o, headerBytes)) return {};
    in.Name(o, t.name);
    size_t q = o + 40;
    if (l.slotted) {
      t.time = Signed(ByteReader(bytes, true).U32LE(q));
      q += 4;
    } else {
      q += 9;  // 8 zero bytes of time and the filler
    }
    t.current = 0;
    t.enabled = b[q];
    uint32_t colour = in.U32(q + 1);
    uint32_t points = in.U32(q + 5);
    t.autoName = Signed(autoName);
    if (t.enabled > 1 || colour > 8 || (points & 0x80000000u) || points > kMaxTrackPoints) return {};
    t.colour = Signed(colour);
    q = o + headerBytes;
    // A slot holds at most its capacity of points; points beyond it, or
    // beyond the end of the file, are not there to read.
    if (l.slotted && points > l.capacity) return {};
    if (!in.Has(q, size_t{points} * l.pointSize)) return {};
    t.points.resize(points);
    for (uint32_t i = 0; i < points; ++i, q += l.pointSize) {
      TrackPoint& p = t.points[i];
      p.y = Signed(in.U32(q));
      p.x = Signed(in.U32(q + 4));
      if (!l.slotted || p.y == kSegmentBreak) continue;
      if (version == 7) {
        p.altitude = Signed(in.U32(q + 8));
        p.time = Signed(in.U32(q + 12));
        p.speed = b[q + 16];
        p.aux = b[q + 17];
      } else {
        p.time = Signed(in.U32(q + 8));
        p.speed = b[q + 12];
        p.aux = static_cast<uint8_t>(b[q + 13] * 2);
      }
    }
    t.pointCount = static_cast<int32_t>(points);
    if (!l.slotted) o = q;
    list.push_back(std::move(t));
  }
  list[0].trackCount = static_cast<int32_t>(list.size());
  return list;
}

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

}  // namespace

int WriteTrackFileNew(const std::string& sourcePath, const std::string& trackFilePath,
                      const std::string& /*mode*/) {
  TrackList tracks = ReadTrackSource(sourcePath);
  if (tracks.empty()) return 0;
  tracks.resize(1);  // the first track only
  if (!WithinTheReadersLimit(tracks)) return 0;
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
  w.U32(Bits(static_cast<int32_t>(plat::Now())));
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
    w.U32(Bits(p.time));
    w.U8(p.speed);
    w.U8(0);
    w.U8(p.aux / 2);
  }
  w.Bytes(reinterpret_cast<const uint8_t*>("ACKS"), 4);
  return plat::WriteFileWhole(trackFilePath, out) ? 1 : 0;
}

namespace {

// What the writer needs to know of an older-variant file that is there.
struct OlderFile {
  int version = 4;
  OlderLayout layout;
  uint32_t count = 0;       // tracks the header counts
  uint64_t tracksEnd = 16;  // where the last counted track ends
  uint64_t size = 0;        // bytes in the file
};

bool ReadAt(FILE* f, uint64_t offset, void* buffer, size_t n) {
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 && fread(buffer, 1, n, f) == n;
}

bool WriteAt(FILE* f, uint64_t offset, const std::string& bytes) {
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0 &&
         fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
}

// Reads the header of an open track file and walks the track headers it
// counts, without reading the points. False for anything that is not an
// older-variant track file whose counted tracks all lie in the file with
// values the readers accept, followed by nothing but its trailer: such a
// file is left alone.
bool InspectOlderFile(FILE* f, OlderFile& out) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  off_t end = ftello(f);
  if (end < 0) return false;
  out.size = static_cast<uint64_t>(end);
  uint8_t h[25];
  if (out.size < 16 || !ReadAt(f, 0, h, 16) || std::memcmp(h, kOlderMagic, 7) != 0) return false;
  out.version = h[7];
  if (out.version < 1 || out.version > 100) return false;
  OlderLayout& l = out.layout;
  size_t countAt = 12;
  if (out.version >= 5) {
    if (out.size < 25 || !ReadAt(f, 0, h, 25)) return false;
    l.littleEndian = h[8] != 0;
    l.slotted = true;
    l.headerSize = 25;
    l.pointSize = out.version == 7 ? 18 : 14;
    countAt = 13;
  }
  std::string header(reinterpret_cast<const char*>(h), l.headerSize);
  ByteReader in(header, l.littleEndian);
  out.count = in.U32(countAt);
  if (l.slotted) {
    l.capacity = in.U32(21);
    if (l.capacity > static_cast<uint32_t>(kMaxTrackPoints)) return false;
  }
  // Each counted track needs at least its own header in the file.
  const size_t trackHeader = l.slotted ? 57 : 58;
  if (out.count & 0x80000000u || out.count > out.size / trackHeader) return false;

  uint64_t o = l.headerSize;
  std::string th(trackHeader, '\0');
  for (uint32_t k = 0; k < out.count; ++k) {
    if (o + trackHeader > out.size || !ReadAt(f, o, th.data(), trackHeader)) return false;
    ByteReader t(th, l.littleEndian);
    const size_t q = l.slotted ? 44 : 49;  // the enabled byte
    uint32_t points = t.U32(q + 5);
    if (t.U8(q) > 1 || t.U32(q + 1) > 8 || points > static_cast<uint32_t>(kMaxTrackPoints)) return false;
    if (l.slotted) {
      if (points > l.capacity) return false;
      o += SlotSize(l);
    } else {
      o += trackHeader + uint64_t{points} * l.pointSize;
    }
    if (o > out.size) return false;
  }
  // After the counted tracks comes the trailer, or the part of it that a
  // write cut short left. Anything more (a track the header does not count,
  // other bytes) means the count does not say what the file holds: the
  // file cannot be read whole, and writing after the count would lose what
  // lies there.
  const uint64_t rest = out.size - o;
  uint8_t tail[sizeof kOlderTrailer];
  if (rest > sizeof tail) return false;
  if (rest > 0 && (!ReadAt(f, o, tail, rest) || std::memcmp(tail, kOlderTrailer, rest) != 0)) return false;
  out.tracksEnd = o;
  return true;
}

// One track in the file's version and byte order; slotted tracks fill their
// slot up to the capacity.
std::string OlderTrackBytes(const TrackRecord& t, int version, const OlderLayout& l) {
  std::string bytes;
  ByteWriter w(bytes, l.littleEndian);
  // A name keeps as many whole characters as its field holds before the
  // NUL that ends it (19 code units).
  std::u16string name(CutWhole(FixedText(t.name), kOlderNameUnits));
  if (name.empty()) name = u"NoName_Trk";
  w.Name(name);
  if (l.slotted) {
    w.U32LE(Bits(static_cast<int32_t>(plat::Now())));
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
      w.U32(Bits(p.time));
      w.U8(p.speed);
      w.U8(p.aux);
    } else {
      w.U32(Bits(p.time));
      w.U8(p.speed);
      w.U8(p.aux / 2);
    }
  }
  if (l.slotted) w.Zeros((l.capacity - points) * l.pointSize);
  return bytes;
}

// Copies a slotted file's header and counted slots into the new file out
// (nullptr: it could not be made), whose slots hold `capacity` points; each
// slot keeps its bytes and is filled up with zero points. out is left at
// the end of the last slot; false when a read or write failed.
bool WidenSlots(FILE* f, const OlderFile& old, uint32_t capacity, FILE* out) {
  if (!out) return false;
  std::string header(old.layout.headerSize, '\0');
  bool ok = ReadAt(f, 0, header.data(), header.size());
  std::string number;
  ByteWriter(number, old.layout.littleEndian).U32(capacity);
  header.replace(21, 4, number);
  ok = ok && fwrite(header.data(), 1, header.size(), out) == header.size();
  const OlderLayout& l = old.layout;
  const size_t oldSlot = SlotSize(l);
  std::string slot;
  for (uint32_t k = 0; ok && k < old.count; ++k) {
    slot.assign(oldSlot, '\0');
    ok = ReadAt(f, l.headerSize + uint64_t{k} * oldSlot, slot.data(), oldSlot);
    slot.append(size_t{capacity - l.capacity} * l.pointSize, '\0');
    ok = ok && fwrite(slot.data(), 1, slot.size(), out) == slot.size();
  }
  return ok;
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
  for (const TrackRecord& t : tracks) bytes += OlderTrackBytes(t, 4, layout);
  w.Bytes(kOlderTrailer, 7);
  return bytes;
}

}  // namespace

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
  if (mode == "NULL") return plat::WriteFileWhole(trackFilePath, NewOlderFile(tracks)) ? 1 : 0;

  // The file is opened once for update: the new tracks go where the last
  // counted track ends (over the trailer), then the trailer, and the count
  // is written last, so a write that fails part way leaves the tracks that
  // were there readable.
  OlderFile file;
  errno = 0;
  FILE* f = plat::Fopen(trackFilePath, "r+b");
  if (!f) {
    // Only a file that is not there is made anew (and only while none
    // comes meanwhile). One that cannot be opened or looked at (a read
    // error of the card, no permission, a folder of that name) is not a
    // missing file: its tracks stay, and the call answers 0.
    if (errno != ENOENT) return 0;
    plat::FileBeside made(trackFilePath);
    const std::string bytes = NewOlderFile(tracks);
    return made.file() && std::fwrite(bytes.data(), 1, bytes.size(), made.file()) == bytes.size() &&
                   made.Commit(/*replace=*/false)
               ? 1
               : 0;
  }
  if (!InspectOlderFile(f, file)) {
    fclose(f);
    return 0;
  }

  // Slots hold as many points as the longest track needs. A file without
  // a slot yet takes its capacity from the tracks written now (a number in
  // the header alone reserves nothing); a file whose slots are too small
  // for a new track is rewritten with wider slots.
  OlderLayout& l = file.layout;
  // The file rewritten with wider slots, which replaces the old one only
  // once whole.
  std::optional<plat::FileBeside> wide;
  if (l.slotted) {
    uint32_t need = 0;
    for (const TrackRecord& t : tracks) need = std::max(need, static_cast<uint32_t>(t.points.size()));
    if (file.count == 0) {
      l.capacity = need;
      std::string number;
      ByteWriter(number, l.littleEndian).U32(need);
      if (!WriteAt(f, 21, number)) {
        fclose(f);
        return 0;
      }
    } else if (need > l.capacity) {
      wide.emplace(trackFilePath);
      const bool copied = WidenSlots(f, file, need, wide->file());
      fclose(f);
      if (!copied) return 0;
      f = wide->file();
      l.capacity = need;
      file.tracksEnd = l.headerSize + uint64_t{file.count} * SlotSize(l);
      file.size = file.tracksEnd;
    }
  }

  bool ok = fseeko(f, static_cast<off_t>(file.tracksEnd), SEEK_SET) == 0;
  for (const TrackRecord& t : tracks) {
    if (!ok) break;
    const std::string bytes = OlderTrackBytes(t, file.version, l);
    ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  ok = ok && fwrite(kOlderTrailer, 1, 7, f) == 7;
  // The new tracks reach the disk before the count that makes them part of
  // the file, and the count after: a count on the disk ahead of its tracks
  // would make the whole file one that no reader reads. (Nothing lies
  // beyond the new trailer: the file held at most the old one there.)
  ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (ok) {
    std::string number;
    ByteWriter(number, l.littleEndian).U32(file.count + static_cast<uint32_t>(tracks.size()));
    ok = WriteAt(f, l.slotted ? 13 : 12, number) && (!l.slotted || WriteAt(f, 17, number));
  }
  ok = ok && fflush(f) == 0 && fsync(fileno(f)) == 0;
  if (wide) ok = ok && wide->Commit();
  else ok = fclose(f) == 0 && ok;
  return ok ? 1 : 0;
}

bool FindTrackByName(const TrackList& tracks, const std::u16string& name, TrackRecord& out) {
  const TrackRecord* found = nullptr;
  for (const TrackRecord& t : tracks)
    if (FixedText(t.name) == name) found = &t;
  if (!found) return false;
  out = *found;
  return true;
}

}  // namespace waybook
