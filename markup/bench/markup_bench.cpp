// Benchmark: parses and walks a generated GPX file of one million track
// points with CMarkup (read, UTF-8 to UTF-16, parse, walk) and with pugixml
// (load, walk), in turn for several rounds, and prints the times, the peak
// memory and the ratio of the best rounds.
//
//   markup_bench [file [rounds]]   (default: markup_bench.gpx in the current
//                                   folder, generated when it does not
//                                   exist; 5 rounds)
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "markup/Markup.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

using namespace std::string_view_literals;

constexpr int kPoints = 1000000;

// A phase's time: on the wall clock, and on the processor (this thread's
// user and system time, which leaves out the waits for a processor that
// other programs on a busy machine cause).
struct Span {
  double wall = 0, cpu = 0;
  Span& operator+=(const Span& o) {
    wall += o.wall;
    cpu += o.cpu;
    return *this;
  }
};

class Timer {
 public:
  Timer() { Restart(); }
  void Restart() {
    wall_ = std::chrono::steady_clock::now();
    cpu_ = CpuSeconds();
  }
  // The time since the start or the last lap; starts the next lap.
  Span Lap() {
    Span s{std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(), CpuSeconds() - cpu_};
    Restart();
    return s;
  }

 private:
  static double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
  }
  std::chrono::steady_clock::time_point wall_;
  double cpu_ = 0;
};

// Resident and peak resident memory of this process, in bytes.
long long StatusBytes(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long long kb = 0;
  size_t keyLength = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, keyLength) == 0) kb = std::atoll(line + keyLength);
  std::fclose(f);
  return kb * 1024;
}

bool Generate(const std::string& path) {
  FILE* f = plat::Fopen(path, "wb");
  if (!f) return false;
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<gpx version=\"1.0\" creator=\"XML Convert - bench\" "
             "xmlns=\"http://www.topografix.com/GPX/1/0\">\r\n<trk>\r\n<name>Gro\xC3\x9F" "e Runde</name>\r\n",
             f);
  for (int i = 0; i < kPoints; ++i) {
    if (i % 10000 == 0) std::fputs(i ? "</trkseg>\r\n<trkseg>\r\n" : "<trkseg>\r\n", f);
    double lat = 46.0 + (i % 100000) * 0.0000123456789;
    double lon = 7.0 + (i % 70000) * 0.0000234567891;
    int s = i % 86400;
    std::fprintf(f,
                 "<trkpt lat=\"%.9f\" lon=\"%.9f\">\r\n<ele>%d.%d</ele>\r\n"
                 "<time>2008-03-05T%02d:%02d:%02dZ</time>\r\n</trkpt>\r\n",
                 lat, lon, 400 + i % 1000, i % 10, s / 3600, s / 60 % 60, s % 60);
  }
  std::fputs("</trkseg>\r\n</trk>\r\n</gpx>\r\n", f);
  return std::fclose(f) == 0;
}

// A number of the document as strtod reads it, narrowed to 8 bits first
// (pugixml hands strtod its own 8-bit text).
double ToDouble(std::u16string_view s) {
  char buffer[64];
  const size_t n = std::min(s.size(), sizeof buffer - 1);
  for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<char>(s[i]);
  buffer[n] = 0;
  return std::strtod(buffer, nullptr);
}

// Sets the peak resident size back to the current one, so each run's peak
// is its own.
void ResetPeak() {
  FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return;
  std::fputs("5", f);
  std::fclose(f);
}

struct MarkupRun {
  bool ok = false;
  Span load, walk;
  long long peak = 0;  // bytes above the resident size before the run
  long long points = 0;
  double sum = 0;
  Span Total() const {
    Span t = load;
    t += walk;
    return t;
  }
};

// CMarkup: the whole file decoded into the document's UTF-16 text and
// parsed (piece by piece, as waybook reads a file), then walked as waybook
// reads track points.
MarkupRun RunMarkup(const std::string& path) {
  MarkupRun r;
  ResetPeak();
  const long long base = StatusBytes("VmRSS:");
  Timer timer;
  CMarkup xml;
  bool bParsed = false;
  if (!xml.ReadUtf8Doc(path, &bParsed) || !bParsed) return r;
  r.load = timer.Lap();
  // Texts are read where they stand in the document (as pugixml reads
  // them in its buffer); a scratch string takes those that need unescaping.
  std::u16string scratch;
  xml.FindNextElem();
  while (xml.FindChild(u"trk")) {
    xml.EnterElem();
    while (xml.FindChild(u"trkseg")) {
      xml.EnterElem();
      while (xml.FindChild(u"trkpt")) {
        xml.EnterElem();
        r.sum += ToDouble(xml.GetElemAttribView(u"lat", scratch));
        r.sum += ToDouble(xml.GetElemAttribView(u"lon", scratch));
        while (xml.FindChild()) {
          std::u16string_view name = xml.GetChildNameView();
          if (name == u"ele"sv)
            r.sum += ToDouble(xml.GetChildTextView(scratch));
          else if (name == u"time"sv)
            r.sum += xml.GetChildTextView(scratch).size();
        }
        xml.LeaveElem();
        ++r.points;
      }
      xml.LeaveElem();
    }
    xml.LeaveElem();
  }
  r.walk = timer.Lap();
  r.peak = StatusBytes("VmHWM:") - base;
  r.ok = true;
  return r;
}

struct PugiRun {
  bool ok = false;
  Span load, walk;
  long long peak = 0;
  long long points = 0;
  double sum = 0;
  Span Total() const {
    Span t = load;
    t += walk;
    return t;
  }
};

// pugixml: load the file into its DOM, walk it the same way.
PugiRun RunPugi(const std::string& path) {
  PugiRun r;
  ResetPeak();
  const long long base = StatusBytes("VmRSS:");
  Timer timer;
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return r;
  r.load = timer.Lap();
  for (pugi::xml_node trk : doc.child("gpx").children("trk")) {
    for (pugi::xml_node seg : trk.children("trkseg")) {
      for (pugi::xml_node pt : seg.children("trkpt")) {
        r.sum += pt.attribute("lat").as_double() + pt.attribute("lon").as_double();
        for (pugi::xml_node c : pt.children()) {
          if (std::strcmp(c.name(), "ele") == 0) r.sum += c.text().as_double();
          else if (std::strcmp(c.name(), "time") == 0) r.sum += std::strlen(c.child_value());
        }
        ++r.points;
      }
    }
  }
  r.walk = timer.Lap();
  r.peak = StatusBytes("VmHWM:") - base;
  r.ok = true;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "markup_bench.gpx";
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  if (!plat::FileExists(path)) {
    std::printf("generating %s ...\n", path.c_str());
    if (!Generate(path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  const double fileBytes = static_cast<double>(std::filesystem::file_size(path));
  const double mb = 1e6;
  std::printf("file: %s, %.1f MB; %d rounds, each CMarkup then pugixml\n", path.c_str(), fileBytes / mb, rounds);

  // The machine may be busy: the best round of each side counts, by wall
  // time and by processor time.
  MarkupRun bestWall, bestCpu;
  PugiRun pugiWall, pugiCpu;
  long long markupPeak = 0, pugiPeak = 0;
  for (int i = 0; i < rounds; ++i) {
    MarkupRun m = RunMarkup(path);
    if (!m.ok) {
      std::fprintf(stderr, "CMarkup: cannot read or parse %s\n", path.c_str());
      return 1;
    }
    PugiRun p = RunPugi(path);
    if (!p.ok) {
      std::fprintf(stderr, "pugixml: parse failed\n");
      return 1;
    }
    std::printf("round %d: CMarkup %.3f s (read, UTF-8 to UTF-16 and parse %.3f, walk %.3f; processor %.3f s), "
                "pugixml %.3f s (load %.3f, walk %.3f; processor %.3f s)\n",
                i + 1, m.Total().wall, m.load.wall, m.walk.wall, m.Total().cpu, p.Total().wall, p.load.wall,
                p.walk.wall, p.Total().cpu);
    if (m.points != p.points || std::abs(m.sum - p.sum) > 1e-6 * std::abs(p.sum)) {
      std::fprintf(stderr, "the two walks disagree: %lld / %lld points, sums %.6f / %.6f\n", m.points, p.points,
                   m.sum, p.sum);
      return 1;
    }
    if (i == 0 || m.Total().wall < bestWall.Total().wall) bestWall = m;
    if (i == 0 || m.Total().cpu < bestCpu.Total().cpu) bestCpu = m;
    if (i == 0 || p.Total().wall < pugiWall.Total().wall) pugiWall = p;
    if (i == 0 || p.Total().cpu < pugiCpu.Total().cpu) pugiCpu = p;
    markupPeak = std::max(markupPeak, m.peak);
    pugiPeak = std::max(pugiPeak, p.peak);
  }

  std::printf("%lld track points; best rounds:\n", bestWall.points);
  std::printf("CMarkup: read, UTF-8 to UTF-16 and parse %.3f s, walk %.3f s: total %.3f s; processor time %.3f s\n",
              bestWall.load.wall, bestWall.walk.wall, bestWall.Total().wall, bestCpu.Total().cpu);
  std::printf("         peak memory %.1f MB (%.2f x the file)\n", markupPeak / mb, markupPeak / fileBytes);
  std::printf("pugixml: load %.3f s, walk %.3f s: total %.3f s; processor time %.3f s; peak memory %.1f MB "
              "(%.2f x the file)\n",
              pugiWall.load.wall, pugiWall.walk.wall, pugiWall.Total().wall, pugiCpu.Total().cpu, pugiPeak / mb,
              pugiPeak / fileBytes);
  std::printf("CMarkup against pugixml: %.2f x by the wall clock, %.2f x in processor time "
              "(goal: at most 1.0 x, at most 3.0 x the file in peak memory)\n",
              bestWall.Total().wall / pugiWall.Total().wall, bestCpu.Total().cpu / pugiCpu.Total().cpu);
  return 0;
}
