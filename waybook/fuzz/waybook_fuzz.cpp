// Fuzz targets of waybook's readers of outside files. One source, one target
// per input kind (chosen by a define, see ../CMakeLists.txt):
//
//   WAYBOOK_FUZZ_CONTACTS    device contacts file
//   WAYBOOK_FUZZ_TRACKS      older-variant track file
//   WAYBOOK_FUZZ_TRACKS_NEW  NEW-variant track file
//   WAYBOOK_FUZZ_GPX         GPX file: waypoints, routes and tracks
//   WAYBOOK_FUZZ_ROUTE_XML   route XML file
//   WAYBOOK_FUZZ_PLT         PLT track file
//
// The readers take paths, so each input is written to a file in a scratch
// folder first. Where a writer exists the target also checks that what it
// writes reads back the same.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "markup/Markup.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "waybook/contacts_file.h"
#include "waybook/coordinates.h"
#include "waybook/fixed_text.h"
#include "waybook/gpx_document.h"
#include "waybook/gpx_tracks.h"
#include "waybook/gpx_waypoints.h"
#include "waybook/plt_track.h"
#include "waybook/routes.h"
#include "waybook/track_file.h"

namespace {

using namespace waybook;

[[noreturn]] void Fail(const char* what, size_t index = 0) {
  std::fprintf(stderr, "waybook_fuzz: %s (%zu)\n", what, index);
  std::abort();
}

const std::string& Folder() {
  static const std::string folder = [] {
    std::string f = (std::filesystem::temp_directory_path() / ("waybook_fuzz." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(f);
    plat::SetClock(1204711445);
    return f;
  }();
  return folder;
}

std::string Put(const std::string& name, const uint8_t* data, size_t size) {
  const std::string path = Folder() + "/" + name;
  if (!plat::WriteFileWhole(path, std::string(reinterpret_cast<const char*>(data), size), plat::Durability::kUnsynced)) Fail("scratch file");
  return path;
}

// A track as the device files keep it: y and x exact, breaks where either
// is the break marker.
void SamePositions(const TrackRecord& a, const TrackRecord& b, size_t count) {
  if (a.points.size() < count || b.points.size() < count) Fail("point count", count);
  for (size_t i = 0; i < count; ++i) {
    if (IsSegmentBreak(a.points[i]) != IsSegmentBreak(b.points[i])) Fail("break moved", i);
    if (IsSegmentBreak(a.points[i])) continue;
    if (a.points[i].y != b.points[i].y || a.points[i].x != b.points[i].x) Fail("position changed", i);
  }
}

// Source tracks written into a new older-variant file and a NEW-variant
// file read back with the same positions (and, NEW, altitude and speed).
void CheckTrackWriters(const std::string& source, const TrackList& tracks) {
  const std::string older = Folder() + "/written.dat", newer = Folder() + "/written.trk";
  if (tracks.empty()) {
    if (WriteTrackFile(source, older, "NULL") != 0) Fail("no track written as one");
    return;
  }
  if (WriteTrackFile(source, older, "NULL") != 1) Fail("older writer failed");
  TrackList back = ReadTrackFile(older);
  if (back.size() != tracks.size()) Fail("older track count", back.size());
  for (size_t k = 0; k < tracks.size(); ++k) {
    if (back[k].pointCount != static_cast<int32_t>(tracks[k].points.size())) Fail("older point count", k);
    SamePositions(tracks[k], back[k], tracks[k].points.size());
  }
  if (WriteTrackFileNew(source, newer, "NULL") != 1) Fail("NEW writer failed");
  TrackList one = ReadTrackFileNew(newer);
  if (one.size() != 1 || one[0].points.size() != tracks[0].points.size()) Fail("NEW point count");
  SamePositions(tracks[0], one[0], tracks[0].points.size());
  for (size_t i = 0; i < one[0].points.size(); ++i) {
    const TrackPoint &p = tracks[0].points[i], &q = one[0].points[i];
    if (!IsSegmentBreak(p) && (p.altitude != q.altitude || p.speed != q.speed)) Fail("NEW point fields", i);
  }
}

// Beyond +-89.99999 degrees the device's y has no latitude of its own: it
// comes back as the y of that latitude.
int32_t HeldY(int32_t y) {
  static const int32_t kPole = MercatorY(89.99999);
  return y > kPole ? kPole : y < -kPole ? -kPole : y;
}

// A track written as this system's PLT text and read again is the same
// track: its points in the same segments, each position to the metre (the
// degrees text lands in the stored metre). Breaks that separate no points
// (at the start, doubled) are not written; the track read ends with a
// break.
void CheckPltRoundTrip(const TrackRecord& t) {
  const std::string plt = Folder() + "/own.plt";
  if (!plat::WriteFileWhole(plt, PltText(t, "01/02/03", "04:05:06"), plat::Durability::kUnsynced)) Fail("scratch PLT");
  const TrackList back = ReadPltTrack(plt);
  if (back.size() != 1) Fail("PLT round trip track");
  // The points of t and of the track read, with a break before each
  // segment but the first.
  auto canonical = [](const TrackRecord& r) {
    std::vector<TrackPoint> out;
    bool pending = false;
    for (const TrackPoint& p : r.points) {
      if (IsSegmentBreak(p)) {
        pending = !out.empty();
        continue;
      }
      if (pending) out.push_back(SegmentBreak());
      pending = false;
      out.push_back(p);
    }
    return out;
  };
  const std::vector<TrackPoint> a = canonical(t), b = canonical(back[0]);
  if (a.size() != b.size()) Fail("PLT round trip point count");
  if (!back[0].points.empty() && !IsSegmentBreak(back[0].points.back())) Fail("PLT round trip end");
  for (size_t i = 0; i < a.size(); ++i) {
    const TrackPoint &p = a[i], &q = b[i];
    if (IsSegmentBreak(p) != IsSegmentBreak(q)) Fail("PLT round trip break", i);
    if (IsSegmentBreak(p)) continue;
    const int32_t y = HeldY(p.y), x = std::max(p.x, -2147483646);
    if (y != q.y || x != q.x) {
      std::fprintf(stderr, "y %d/%d x %d/%d\n", p.y, q.y, p.x, q.x);
      Fail("PLT round trip position", i);
    }
  }
}

#if defined(WAYBOOK_FUZZ_CONTACTS) || defined(WAYBOOK_FUZZ_GPX)
bool SameContacts(const std::vector<ContactRecord>& a, const std::vector<ContactRecord>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const ContactRecord &p = a[i], &q = b[i];
    if (p.name != q.name || p.folder != q.folder || p.description != q.description || p.phone != q.phone ||
        p.type != q.type || p.icon != q.icon || p.alarm != q.alarm || p.range != q.range ||
        p.latitude != q.latitude || p.longitude != q.longitude)
      return false;
  }
  return true;
}

// A contacts file exported as GPX and imported again: after the first trip
// (which applies the writers' substitutions) a second changes nothing. A
// file that is not a whole contacts file is not exported: the export
// answers 0 and leaves its target as it was.
void CheckContactsRoundTrip(const std::string& contactsPath) {
  const std::string gpx1 = Folder() + "/c1.gpx", dat2 = Folder() + "/c2.dat", gpx2 = Folder() + "/c2.gpx",
                    dat3 = Folder() + "/c3.dat";
  const std::string earlier = "an earlier export";
  if (!plat::WriteFileWhole(gpx1, earlier, plat::Durability::kUnsynced)) Fail("scratch file");
  const std::optional<std::vector<ContactRecord>> first = ReadContactsFile(contactsPath);
  if (WriteGpxWaypoints(contactsPath, gpx1) != (first ? 1 : 0)) Fail("export answer");
  if (!first) {
    std::string now;
    if (!plat::ReadFileBytes(gpx1, &now) || now != earlier) Fail("a refused export changed its target");
    return;
  }
  if (WriteContactsFile(gpx1, dat2, false, ReadGpxWaypoints) != (first->empty() ? 0 : 1)) Fail("import answer");
  if (first->empty()) return;
  const std::vector<ContactRecord> second = ReadContactsFile(dat2).value_or(std::vector<ContactRecord>{});
  if (second.size() != std::min<size_t>(first->size(), 2000)) Fail("contact count", second.size());
  if (WriteGpxWaypoints(dat2, gpx2) != 1 || WriteContactsFile(gpx2, dat3, false, ReadGpxWaypoints) != 1) Fail("second trip");
  if (!SameContacts(second, ReadContactsFile(dat3).value_or(std::vector<ContactRecord>{})))
    Fail("contacts changed on the second trip");
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(WAYBOOK_FUZZ_CONTACTS)
  const std::string path = Put("in.dat", data, size);
  CheckContactsRoundTrip(path);
#elif defined(WAYBOOK_FUZZ_TRACKS)
  // The input as an older-variant file: read it, then append a known track.
  // The append either leaves the file exactly as it was, or the file reads
  // with its old tracks unchanged and the new one after them.
  const std::string path = Put("in.dat", data, size);
  const TrackList before = ReadTrackFile(path);
  static const std::string source = [] {
    const std::string gpx = Folder() + "/append.gpx";
    plat::WriteFileWhole(gpx, "<gpx><trk><name>Added</name><trkseg><trkpt lat=\"1\" lon=\"2\"><ele>3</ele></trkpt>"
                              "<trkpt lat=\"4\" lon=\"5\"/></trkseg></trk></gpx>", plat::Durability::kUnsynced);
    return gpx;
  }();
  const std::string original(reinterpret_cast<const char*>(data), size);
  if (WriteTrackFile(source, path, "SYNC") == 1) {
    const TrackList after = ReadTrackFile(path);
    if (after.size() != before.size() + 1) Fail("track count after the append", after.size());
    for (size_t k = 0; k < before.size(); ++k) {
      if (after[k].name != before[k].name || after[k].colour != before[k].colour ||
          after[k].points.size() != before[k].points.size())
        Fail("old track changed", k);
      for (size_t i = 0; i < before[k].points.size(); ++i) {
        const TrackPoint &p = before[k].points[i], &q = after[k].points[i];
        if (p.y != q.y || p.x != q.x || p.time != q.time || p.altitude != q.altitude || p.speed != q.speed ||
            p.aux != q.aux)
          Fail("old point changed", i);
      }
    }
    if (FixedText(after.back().name) != u"Added" || after.back().pointCount != 3) Fail("new track");
  } else {
    std::string now;
    if (!plat::ReadFileBytes(path, &now) || now != original) Fail("a refused file was changed");
  }
#elif defined(WAYBOOK_FUZZ_TRACKS_NEW)
  const std::string path = Put("in.trk", data, size);
  const TrackList tracks = ReadTrackFileNew(path);
  if (!tracks.empty()) {
    if (tracks.size() != 1 || tracks[0].points.size() != static_cast<size_t>(tracks[0].pointCount)) Fail("count");
    // The track written out as GPX and imported again keeps its positions,
    // altitudes and speeds.
    const std::string gpx = Folder() + "/out.gpx";
    if (!plat::WriteFileWhole(gpx, GpxTracksDocument(tracks), plat::Durability::kUnsynced)) Fail("save");
    const TrackList back = ReadGpxTracks(gpx);
    if (back.size() != 1) Fail("GPX track count");
    std::vector<TrackPoint> points, readBack;
    for (const TrackPoint& p : tracks[0].points)
      if (!IsSegmentBreak(p)) points.push_back(p);
    for (const TrackPoint& p : back[0].points)
      if (!IsSegmentBreak(p)) readBack.push_back(p);
    if (points.size() != readBack.size()) Fail("GPX point count", readBack.size());
    for (size_t i = 0; i < points.size(); ++i) {
      const TrackPoint &p = points[i], &q = readBack[i];
      // The lowest x is held two above the 32-bit edge, so that no
      // position reads as the break marker.
      const int32_t y = HeldY(p.y);
      const int32_t x = std::max(p.x, -2147483646);
      if (y != q.y || x != q.x || p.altitude != q.altitude || p.speed != q.speed) {
        std::fprintf(stderr, "y %d/%d x %d/%d altitude %d/%d speed %d/%d\n", p.y, q.y, p.x, q.x, p.altitude,
                     q.altitude, p.speed, q.speed);
        Fail("GPX point", i);
      }
    }
    if (back[0].colour != tracks[0].colour) Fail("colour");
  }
#elif defined(WAYBOOK_FUZZ_GPX)
  const std::string path = Put("in.gpx", data, size);
  const std::vector<ContactRecord> waypoints = ReadGpxWaypoints(path);
  if (!waypoints.empty() && waypoints[0].count != static_cast<int32_t>(waypoints.size())) Fail("waypoint count");
  if (waypoints.size() > 2000) Fail("more than 2000 waypoints");
  const std::vector<RouteRecord> routes = ReadGpxRoute(path);
  for (const RouteRecord& r : routes)
    if (r.points.size() != static_cast<size_t>(r.pointCount)) Fail("route point count");
  // Waypoints imported into a contacts file and exported again.
  const std::string dat = Folder() + "/w.dat";
  if (WriteContactsFile(path, dat, false, ReadGpxWaypoints) == 1) CheckContactsRoundTrip(dat);
  // Routes appended to a route XML file read back with their positions.
  if (!routes.empty()) {
    const std::string xml = Folder() + "/r.xml";
    plat::RemoveFile(xml);
    if (AppendRouteXml(u"\uFFFF", path, xml) != 1) Fail("route append");
    const std::vector<RouteRecord> back = ReadRouteXml(xml);
    if (back.size() != 1 || back[0].points.size() != routes[0].points.size()) Fail("route back");
    for (size_t i = 0; i < back[0].points.size(); ++i)
      if (back[0].points[i].y != routes[0].points[i].y || back[0].points[i].x != routes[0].points[i].x)
        Fail("route point", i);
  }
  const TrackList gpxTracks = ReadGpxTracks(path);
  CheckTrackWriters(path, gpxTracks);
  for (const TrackRecord& t : gpxTracks) CheckPltRoundTrip(t);
#elif defined(WAYBOOK_FUZZ_ROUTE_XML)
  const std::string path = Put("in.xml", data, size);
  const std::vector<RouteRecord> routes = ReadRouteXml(path);
  if (!routes.empty()) {
    // The first route appended to a new file reads back the same, its point
    // types recomputed.
    const std::string xml = Folder() + "/r.xml";
    plat::RemoveFile(xml);
    if (AppendRouteXml(u"\uFFFF\uFFFF", path, xml) != 1) Fail("route append");
    const std::vector<RouteRecord> back = ReadRouteXml(xml);
    if (back.size() != 1) Fail("route count", back.size());
    const RouteRecord &r = routes[0], &b = back[0];
    if (b.name != r.name || b.points.size() != r.points.size()) Fail("route name or size");
    for (size_t i = 0; i < r.points.size(); ++i) {
      const RoutePointRecord &p = r.points[i], &q = b.points[i];
      const uint8_t type = i == 0 ? 0 : i + 1 == r.points.size() ? 2 : 1;
      if (p.y != q.y || p.x != q.x || p.roadPtr != q.roadPtr || p.beginRoadPtr != q.beginRoadPtr ||
          p.endRoadPtr != q.endRoadPtr || q.type != type || p.description != q.description)
        Fail("route point", i);
    }
  }
#elif defined(WAYBOOK_FUZZ_PLT)
  const std::string path = Put("in.plt", data, size);
  const TrackList tracks = ReadPltTrack(path);
  // A file that is no PLT track (its header cut, another datum, a point
  // without a position) gives none.
  if (tracks.empty()) return 0;
  if (tracks.size() != 1 || tracks[0].points.size() != static_cast<size_t>(tracks[0].pointCount)) Fail("PLT track");
  CheckTrackWriters(path, tracks);
  CheckPltRoundTrip(tracks[0]);
#else
#error "define the input kind"
#endif
  return 0;
}
