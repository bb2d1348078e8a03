#include "plt_track.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "converters.h"
#include "coordinates.h"
#include "fixed_text.h"
#include "gpx_document.h"
#include "gpx_tracks.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/run_folder.h"
#include "platform/paths.h"

namespace waybook {

namespace {

constexpr size_t kMaxLine = 400;

// Reads one line of the text file without its line end; the part of a line
// beyond 400 characters is dropped. False at the end of the file.
bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kMaxLine) line += static_cast<char>(c);
  }
  // A lone CR left at the end (a file with CR CR LF, or a last line without
  // LF after a CR) does not count as text.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

double Decimal(std::string_view field) { return ParseDecimal(std::u16string(field.begin(), field.end())); }

// The fields of a point line: split at commas; within a field only what
// follows its last space counts.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    size_t comma = line.find(',', start);
    std::string_view f = line.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                            : comma - start);
    size_t space = f.rfind(' ');
    if (space != std::string_view::npos) f.remove_prefix(space + 1);
    fields.push_back(f);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

std::string PltDate(const std::tm& tm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return buf;
}

std::string PltTime(const std::tm& tm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Metres in whole feet, truncated; held within the 32-bit range (the
// highest altitudes a track file can hold are beyond it in feet).
int FeetOf(int32_t metres) {
  double feet = metres / 0.3048;
  if (feet >= 2147483647.0) return 2147483647;
  if (feet <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int>(feet);
}

std::string PointLine(const TrackPoint& p, char flag, const std::string& date,
                      const std::string& time) {
  return LatitudeText(p.y, 6) + ", " + LongitudeText(p.x, 6) + "," + flag +
         ", " + std::to_string(FeetOf(p.altitude)) + ",, " + date + ", " + time + "\n";
}

// One point line of a PLT file.
struct PltLine {
  double lat = 0, lon = 0;  // degrees, as written
  bool startsSegment = false;  // segment flag 1
  TrackPoint point;  // the position and altitude the line gives
};

std::u16string Wide(std::string_view s) { return std::u16string(s.begin(), s.end()); }

// Fields 1 and 2 are the latitude and longitude, field 3 the segment flag
// (its last character counts), field 4 the altitude in feet (-777 unknown).
// False when the line has no latitude or longitude that reads as a number.
bool ParsePointLine(std::string_view text, PltLine& line) {
  std::vector<std::string_view> fields = Fields(text);
  if (fields.size() < 2 || !ParseDegrees(Wide(fields[0]), &line.lat) || !ParseDegrees(Wide(fields[1]), &line.lon))
    return false;
  std::string_view flag = fields.size() > 2 ? fields[2] : std::string_view();
  line.startsSegment = !flag.empty() && flag.back() == '1';
  line.point.y = MercatorY(line.lat);
  line.point.x = MercatorX(line.lon);
  double feet = fields.size() > 3 ? Decimal(fields[3]) : 0.0;
  double metres = feet * 0.3048;
  if (feet == -777 || !(metres > -2147483648.0 && metres < 2147483648.0)) metres = 0;
  line.point.altitude = static_cast<int32_t>(metres);
  return true;
}

// The datum line names WGS 84, the only datum whose positions are taken as
// they stand: a file on another datum would put every point off by up to
// hundreds of metres, so it is not read. Letter case and blanks around the
// name do not count; "WGS84" is the same name.
bool IsWgs84(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  const std::string name(line);
  return plat::EqualNoCase(name, "WGS 84") || plat::EqualNoCase(name, "WGS84");
}

// The fifth line of the files this system's export wrote before segment
// starts were written as flagged points: only in such a file is a flagged
// line followed by the same position a bare break.
constexpr std::string_view kOlderExportStyleLine = "0,2,255,1";
// The fifth line written now: the format's full track line, the same
// description, line width and colour.
constexpr std::string_view kExportStyleLine = "0,2,255,1,0,0,2,8421376";

// The PLT file names of one export. A track exported under `name` gets
// "<name>.plt", or, when a file of this export already has that name
// (letter case aside, as on the navigator's card), "<name>_2.plt",
// "<name>_3.plt" and so on, the first number free. The names taken and,
// for each name, the number to try next are held in sorted tables, so an
// export of many tracks of one name takes time in step with their number.
class ExportNames {
 public:
  // A file name of the export that is not to be taken (the GPX document's).
  void Reserve(const std::string& file) { taken_.insert(file); }
  std::string Take(const std::string& name) {
    std::string file = name + ".plt";
    if (taken_.count(file)) {
      int& n = next_.try_emplace(name, 2).first->second;
      while (taken_.count(file = name + "_" + std::to_string(n) + ".plt")) ++n;
      ++n;
    }
    taken_.insert(file);
    return file;
  }

 private:
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return plat::CompareNoCase(a, b) < 0; }
  };
  std::set<std::string, NoCaseLess> taken_;
  std::map<std::string, int, NoCaseLess> next_;
};

}  // namespace

TrackList ReadPltTrack(const std::string& path) {
  // Only a regular file is read: a folder or a FIFO named ".plt" is no track.
  plat::UniqueFile f(plat::OpenRegularFile(path, "r"));
  if (!f) return {};
  TrackRecord t;
  SetFixedText(t.name, NameFromPath(path));
  t.current = 0;
  t.enabled = 1;
  t.colour = 0;
  t.autoName = 0;
  t.trackCount = 1;

  std::vector<TrackPoint>& points = t.points;
  auto add = [&points](const TrackPoint& p) {
    if (points.size() < static_cast<size_t>(kMaxTrackPoints)) points.push_back(p);
  };
  // A line flagged 1 starts a segment with its own point, as other programs
  // and this system's export write it; a break is only needed between
  // points, so such a line at the start of the track, or right after a
  // break, adds just its point. The files of this system's older export
  // (told by their fifth line) wrote a break as a flagged line carrying the
  // next point's position, then that point, and closed a track that ended
  // with a break by "0, 0,1": there such lines are bare breaks.
  bool olderExport = false;
  auto take = [&](const PltLine& line, const PltLine* next) {
    const bool bareBreak =
        olderExport && (next ? next->lat == line.lat && next->lon == line.lon : line.lat == 0 && line.lon == 0);
    if (!line.startsSegment) {
      add(line.point);
    } else if (bareBreak) {
      add(SegmentBreak());
    } else {
      if (!points.empty() && !IsSegmentBreak(points.back())) add(SegmentBreak());
      add(line.point);
    }
  };

  std::string text;
  int counted = 0;
  long long limit = 0;  // point lines to read; 0 for every one
  long long lines = 0;
  std::optional<PltLine> pending;
  while (ReadLine(f.get(), text)) {
    if (text.empty()) continue;
    ++counted;
    if (counted == 2 && !IsWgs84(text)) return {};
    if (counted == 5) olderExport = text == kOlderExportStyleLine;
    if (counted < 6) continue;
    if (counted == 6) {
      // The count line: other programs leave it 0 (unused), so only a
      // count above 0 limits the point lines read.
      limit = std::max<long long>(0, ParseInteger(std::u16string(text.begin(), text.end())));
      continue;
    }
    if ((limit > 0 && lines >= limit) || points.size() >= static_cast<size_t>(kMaxTrackPoints)) break;
    ++lines;
    // A point whose position cannot be read makes the file no track: its
    // other points would join across the gap.
    PltLine line;
    if (!ParsePointLine(text, line)) return {};
    if (pending) take(*pending, &line);
    pending = line;
  }
  // A file that ends within its six header lines (an empty file, a text
  // file given by mistake) holds no track.
  if (counted < 6 || std::ferror(f.get())) return {};
  if (pending) take(*pending, nullptr);
  // The end of the file ends the last segment, as every GPX segment ends
  // with a break.
  if (!points.empty() && !IsSegmentBreak(points.back())) add(SegmentBreak());
  t.pointCount = static_cast<int32_t>(points.size());
  TrackList list;
  list.push_back(std::move(t));
  return list;
}

namespace {

// The PLT header lines of a track of `lines` point lines.
std::string PltHeader(size_t lines) {
  std::string text = "OziExplorer Track Point File Version 2.1\nWGS 84\nAltitude is in Feet\nReserved 3\n";
  text += kExportStyleLine;
  text += '\n';
  text += std::to_string(lines);
  text += '\n';
  return text;
}

// The point lines of a piece of a track, appended to out; segmentStart
// carries whether the next point starts a segment from one piece to the
// next. Every segment's first point is flagged 1 on its own line; breaks
// write no line of their own, so a break that separates no points (at the
// start or the end of the track, or right after another) is not written.
// The number of lines written.
size_t PltPointLines(const TrackPoint* points, size_t count, bool& segmentStart, const std::string& date,
                     const std::string& time, std::string& out) {
  size_t lines = 0;
  for (const TrackPoint* p = points; p != points + count; ++p) {
    if (IsSegmentBreak(*p)) {
      segmentStart = true;
      continue;
    }
    out += PointLine(*p, segmentStart ? '1' : '0', date, time);
    segmentStart = false;
    ++lines;
  }
  return lines;
}

}  // namespace

std::string PltText(const TrackRecord& track, const std::string& date, const std::string& time) {
  std::string points;
  bool segmentStart = true;
  const size_t lines = PltPointLines(track.points.data(), track.points.size(), segmentStart, date, time, points);
  return PltHeader(lines) + points;
}

std::string TrackFileName(const TrackRecord& track) {
  // File names are UTF-8; only the characters a file name on the
  // navigator's card cannot hold are replaced.
  std::string name = plat::Utf16ToUtf8(FixedText(track.name));
  for (char& c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
  }
  return name;
}

namespace {

bool Put(FILE* f, const std::string& bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); }

// Writes a track of the file as a PLT file, a piece at a time: the points
// are read twice, first for the count of point lines that heads them. A
// text file of the platform: every line ends with CR LF.
bool WritePltFile(const TrackFileReader& file, size_t track, FILE* f) {
  const std::tm now = plat::NowUtc();
  const std::string date = PltDate(now), time = PltTime(now);
  size_t lines = 0;
  const bool counted = file.ForEachPiece(track, [&lines](const TrackPoint* p, size_t n) {
    for (const TrackPoint* q = p; q != p + n; ++q) lines += IsSegmentBreak(*q) ? 0 : 1;
    return true;
  });
  if (!counted || !Put(f, plat::TextModeBytes(PltHeader(lines)))) return false;
  bool segmentStart = true;
  std::string text;
  return file.ForEachPiece(track, [&](const TrackPoint* p, size_t n) {
    text.clear();
    PltPointLines(p, n, segmentStart, date, time, text);
    return Put(f, plat::TextModeBytes(text));
  });
}

// Writes the GPX document of the chosen tracks of the file, a piece of a
// track at a time.
bool WriteGpxFile(const TrackFileReader& file, const std::vector<size_t>& chosen, const std::string& head,
                  const std::string& tail, FILE* f) {
  if (!Put(f, head)) return false;
  std::string text;
  for (size_t k : chosen) {
    GpxTrackText track;
    text.clear();
    track.Begin(file.tracks()[k], text);
    const bool written = file.ForEachPiece(k, [&](const TrackPoint* p, size_t n) {
      track.Points(p, n, text);
      const bool put = Put(f, text);
      text.clear();
      return put;
    });
    track.End(text);
    if (!written || !Put(f, text)) return false;
  }
  return Put(f, tail);
}

}  // namespace

int ExportTrackFile(const std::string& trackFilePath, const std::string& outputPath,
                    const std::string& selector) {
  // The GPX document is dated when the export starts.
  std::string head, tail;
  GpxFrameText(head, tail);
  const bool newVariant = selector == "NEW";
  // The file is read a track, and a piece of a track, at a time: an export
  // holds a piece of the points, never the whole file.
  const TrackFileReader file(trackFilePath,
                             newVariant ? TrackFileReader::Variant::kNew : TrackFileReader::Variant::kOlder);
  const TrackList& tracks = file.tracks();
  if (tracks.empty()) return 0;

  std::vector<size_t> chosen;
  if (selector == "NULL" || newVariant) {
    for (size_t k = 0; k < tracks.size(); ++k) chosen.push_back(k);
  } else {
    // The last track of the name; a selector that names no track of the
    // file exports nothing. It is UTF-8 text, as the names of files are.
    const std::optional<size_t> found = FindTrackIndexByName(tracks, plat::Utf8ToUtf16(selector));
    if (!found) return 0;
    chosen.push_back(*found);
  }

  size_t sep = plat::LastSeparator(outputPath);
  const std::string folder = sep == std::string::npos ? std::string() : outputPath.substr(0, sep + 1);
  // No file written by this call replaces another one it wrote: the names
  // taken so far, the GPX document's among them.
  ExportNames names;
  if (!newVariant) names.Reserve(outputPath.substr(folder.size()));
  std::vector<std::string> paths;
  for (size_t k : chosen) paths.push_back(folder + names.Take(TrackFileName(tracks[k])));
  paths.push_back(newVariant ? paths.back().substr(0, paths.back().size() - 4) + ".gpx" : outputPath);
  // Every file of the export is written beside its name first (one at a
  // time, each closed before the next); only once all of them are whole do
  // they replace the files of those names, so an export that fails part way
  // replaces none.
  const plat::ReplacedTogether result = plat::ReplaceFilesTogether(paths, [&](size_t i, FILE* f) {
    return i < chosen.size() ? WritePltFile(file, chosen[i], f) : WriteGpxFile(file, chosen, head, tail, f);
  });
  return result.done ? 1 : 0;
}

}  // namespace waybook
