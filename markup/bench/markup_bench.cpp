// Benchmark: parses and walks a generated GPX file of one million track
// points with CMarkup (read, UTF-8 to UTF-16, parse, walk) and with pugixml
// (load, walk), in turn for several rounds, and prints the medians of the
// rounds' times and ratios, and the peak memory. Then it reads and parses
// GPX files whose one track name is a text of 25, 50 and 100 MB with both,
// in turn: the parse of one long text must take time linear in its length.
//
// Each side reads every track point's lat, lon, ele and time in two walks,
// each on a document loaded for it:
//   view     CMarkup's copy-free readings (GetElemAttribView, ...), pugixml
//            reading its own buffer (as_double, child_value);
//   classic  CMarkup's string-returning readings (GetElemAttrib,
//            GetChildName, GetChildText), pugixml copying the same values
//            into std::string; both then convert the copies.
// A figure is the median over the rounds (the read and parse: over every
// load); a ratio is the median of the rounds' ratios, as the two sides of
// a round run back to back under the same load of the machine.
//
// Last, the inputs of one long token, at 8 and 32 MB: a GPX whose one
// attribute value is that long, a GPX whose root holds that many bytes of
// namespace declarations (1,000,000 of them at 32 MB), read by CMarkup and
// by pugixml, and a KMZ whose doc.kml holds one comment that long, cut by
// tilewright.exe (beside this program) against pugixml loading the doc.kml:
// each is parsed in time linear in its length (the 32 MB case takes about
// 4 times the 8 MB one, not 16).
//
//   markup_bench [file [rounds]]   (default: markup_bench.gpx in the current
//                                   folder, generated when it does not
//                                   exist; 5 rounds)
#include <pugixml.hpp>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>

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

// What a walk read: the points and a sum of the values, which the two
// sides must agree on.
struct WalkResult {
  long long points = 0;
  double sum = 0;
};

// One load and one walk of the file by one side.
struct Run {
  bool ok = false;
  Span load, walk;
  WalkResult result;
  long long peak = 0;  // bytes above the resident size before the run
  Span Total() const {
    Span t = load;
    t += walk;
    return t;
  }
};

enum class Walk { kView, kClassic };

// CMarkup's view walk: texts are read where they stand in the document (as
// pugixml reads them in its buffer); a scratch string takes those that
// need unescaping.
WalkResult MarkupViewWalk(CMarkup& xml) {
  WalkResult r;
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
  return r;
}

// CMarkup's classic walk: every value read as a string of its own.
WalkResult MarkupClassicWalk(CMarkup& xml) {
  WalkResult r;
  xml.FindNextElem();
  while (xml.FindChild(u"trk")) {
    xml.EnterElem();
    while (xml.FindChild(u"trkseg")) {
      xml.EnterElem();
      while (xml.FindChild(u"trkpt")) {
        xml.EnterElem();
        const std::u16string lat = xml.GetElemAttrib(u"lat");
        const std::u16string lon = xml.GetElemAttrib(u"lon");
        r.sum += ToDouble(lat) + ToDouble(lon);
        while (xml.FindChild()) {
          const std::u16string name = xml.GetChildName();
          if (name == u"ele") {
            const std::u16string ele = xml.GetChildText();
            r.sum += ToDouble(ele);
          } else if (name == u"time") {
            const std::u16string time = xml.GetChildText();
            r.sum += time.size();
          }
        }
        xml.LeaveElem();
        ++r.points;
      }
      xml.LeaveElem();
    }
    xml.LeaveElem();
  }
  return r;
}

// pugixml's view walk: numbers converted in its buffer, texts measured
// there.
WalkResult PugiViewWalk(const pugi::xml_document& doc) {
  WalkResult r;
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
  return r;
}

// pugixml's classic walk: the same values copied into strings of their
// own, as CMarkup's classic walk gets them.
WalkResult PugiClassicWalk(const pugi::xml_document& doc) {
  WalkResult r;
  for (pugi::xml_node trk : doc.child("gpx").children("trk")) {
    for (pugi::xml_node seg : trk.children("trkseg")) {
      for (pugi::xml_node pt : seg.children("trkpt")) {
        const std::string lat = pt.attribute("lat").value();
        const std::string lon = pt.attribute("lon").value();
        r.sum += std::strtod(lat.c_str(), nullptr) + std::strtod(lon.c_str(), nullptr);
        for (pugi::xml_node c : pt.children()) {
          const std::string name = c.name();
          if (name == "ele") {
            const std::string ele = c.child_value();
            r.sum += std::strtod(ele.c_str(), nullptr);
          } else if (name == "time") {
            const std::string time = c.child_value();
            r.sum += time.size();
          }
        }
        ++r.points;
      }
    }
  }
  return r;
}

// CMarkup: the whole file decoded into the document's UTF-16 text and
// parsed (piece by piece, by the well-formedness check, as waybook reads a
// file), then walked.
Run RunMarkup(const std::string& path, Walk walk) {
  Run r;
  ResetPeak();
  const long long base = StatusBytes("VmRSS:");
  Timer timer;
  CMarkup xml;
  if (!xml.ReadDocFile(path)) return r;
  r.load = timer.Lap();
  r.result = walk == Walk::kView ? MarkupViewWalk(xml) : MarkupClassicWalk(xml);
  r.walk = timer.Lap();
  r.peak = StatusBytes("VmHWM:") - base;
  r.ok = true;
  return r;
}

// pugixml: the file loaded into its DOM, then walked.
Run RunPugi(const std::string& path, Walk walk) {
  Run r;
  ResetPeak();
  const long long base = StatusBytes("VmRSS:");
  Timer timer;
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) return r;
  r.load = timer.Lap();
  r.result = walk == Walk::kView ? PugiViewWalk(doc) : PugiClassicWalk(doc);
  r.walk = timer.Lap();
  r.peak = StatusBytes("VmHWM:") - base;
  r.ok = true;
  return r;
}

// The median of the rounds' values (of the middle two for an even count).
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median ratio as text, or "n/a" when a round's peer took no measurable
// time (a ratio over it would mean nothing).
std::string RatioText(const std::vector<double>& ratios, size_t rounds) {
  if (ratios.size() < rounds || ratios.empty()) return "  n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%5.2f", Median(ratios));
  return text;
}

// One figure over the rounds: ours, the peer's and their ratio ours / peer,
// each by the wall clock and in processor time.
struct Figure {
  std::vector<double> oursWall, oursCpu, peerWall, peerCpu, ratioWall, ratioCpu;
  void Add(const Span& ours, const Span& peer) {
    oursWall.push_back(ours.wall);
    oursCpu.push_back(ours.cpu);
    peerWall.push_back(peer.wall);
    peerCpu.push_back(peer.cpu);
    if (peer.wall > 0) ratioWall.push_back(ours.wall / peer.wall);
    if (peer.cpu > 0) ratioCpu.push_back(ours.cpu / peer.cpu);
  }
  void Print(const char* label, const char* goal) const {
    std::printf("%-34s %7.3f / %7.3f   %7.3f / %7.3f     %s / %s   %s\n", label, Median(oursWall), Median(oursCpu),
                Median(peerWall), Median(peerCpu), RatioText(ratioWall, oursWall.size()).c_str(),
                RatioText(ratioCpu, oursCpu.size()).c_str(), goal);
  }
};

// The read and parse of a file by CMarkup, and the load by pugixml.
Span TimeMarkupRead(const std::string& path) {
  Timer timer;
  CMarkup xml;
  if (!xml.ReadDocFile(path)) std::fprintf(stderr, "CMarkup: cannot parse %s\n", path.c_str());
  return timer.Lap();
}

Span TimePugiLoad(const std::string& path) {
  Timer timer;
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str())) std::fprintf(stderr, "pugixml: cannot parse %s\n", path.c_str());
  return timer.Lap();
}

// A GPX file whose one track's name is a text of `bytes` bytes: the case of
// one long text, which the parse must take in time linear in its length.
bool GenerateLongName(const std::string& path, size_t bytes) {
  FILE* f = plat::Fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fputs("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><trk><name>", f) >= 0;
  const std::string block(1 << 20, 'n');
  for (size_t done = 0; ok && done < bytes; done += block.size())
    ok = std::fwrite(block.data(), 1, std::min(block.size(), bytes - done), f) == std::min(block.size(), bytes - done);
  ok = ok && std::fputs("</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// The read and parse of each long-name file by both sides, in turn.
void LongTexts(int rounds) {
  std::printf("\none long text (a track name), read and parse; medians of %d rounds, seconds by the wall clock "
              "/ in processor time:\n", rounds);
  std::printf("%-34s %17s   %17s   %15s   %s\n", "", "CMarkup", "pugixml", "CMarkup/pugixml", "goal");
  for (size_t mb : {25, 50, 100}) {
    const std::string path = "markup_bench_long_" + std::to_string(mb) + ".gpx";
    if (!GenerateLongName(path, mb << 20)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return;
    }
    Figure figure;
    for (int i = 0; i < rounds; ++i) {
      const Span ours = TimeMarkupRead(path);
      figure.Add(ours, TimePugiLoad(path));
    }
    const std::string label = "name of " + std::to_string(mb) + " MB";
    figure.Print(label.c_str(), "linear: the same ratio at every size");
    std::remove(path.c_str());
  }
}

// The three inputs of one long token, of about `bytes` bytes.
enum class LongToken { kAttribute, kNamespaces, kKmzComment };

std::string LongTokenDocument(LongToken kind, size_t bytes) {
  switch (kind) {
    case LongToken::kAttribute:
      return "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"><trk><name n=\"" + std::string(bytes, 'v') +
             "\">x</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>\n";
    case LongToken::kNamespaces: {
      std::string s = "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\"";
      for (int i = 0; s.size() < bytes; ++i) s += " xmlns:p" + std::to_string(i) + "=\"u\"";
      return s + "><trk><name>x</name></trk></gpx>\n";
    }
    case LongToken::kKmzComment:
      return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
             "<!-- " + std::string(bytes, 'c') + " --><GroundOverlay><Icon><href>none.jpg</href></Icon>"
             "<LatLonBox><north>45.5</north><south>45.4</south><east>9.6</east><west>9.5</west></LatLonBox>"
             "</GroundOverlay></Document></kml>\n";
  }
  return std::string();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = plat::Fopen(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

bool WriteKmz(const std::string& path, const std::string& kml) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  zip_fileinfo info{};
  bool ok = zipOpenNewFileInZip64(z, "doc.kml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
  ok = ok && zipWriteInFileInZip(z, kml.data(), static_cast<unsigned>(kml.size())) == ZIP_OK;
  ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

// tilewright.exe cutting a KMZ in the current folder: its wall time and
// its processor time (user and system, from the child's resource use).
// The KMZ names a picture it does not hold, so the run ends (2) right
// after reading the KML.
Span RunTilewright(const std::string& program, const std::string& kmz) {
  Span s;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execl(program.c_str(), program.c_str(), kmz.c_str(), "F", "stelmarpro", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid < 0) return s;
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  s.cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
  return s;
}

// The inputs of one long token at 8 and 32 MB, read by ours and by
// pugixml in turn.
void LongTokens(int rounds) {
  // Every large buffer of either side is mapped afresh (as those of the
  // million points are): otherwise the allocator keeps buffers below 32 MB
  // on its heap after the first round, and the 8 MB case would pay no page
  // faults where the 32 MB one pays them every round.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  std::printf("\none long token, read and parse; medians of %d rounds, seconds by the wall clock / in processor "
              "time:\n", rounds);
  std::printf("%-34s %17s   %17s   %15s   %s\n", "", "ours", "pugixml", "ours/pugixml", "goal");
  const std::string tilewright = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "tilewright.exe").string();
  const struct {
    LongToken kind;
    const char* label;
  } kinds[] = {{LongToken::kAttribute, "GPX attribute value"},
               {LongToken::kNamespaces, "GPX namespace declarations"},
               {LongToken::kKmzComment, "KMZ comment (tilewright.exe)"}};
  for (const auto& k : kinds) {
    double cpu8 = 0;
    for (size_t mb : {8, 32}) {
      const std::string doc = LongTokenDocument(k.kind, mb << 20);
      const std::string path = "markup_bench_token.xml";
      const std::string kmz = "markup_bench_token.kmz";
      if (!WriteBytes(path, doc) || (k.kind == LongToken::kKmzComment && !WriteKmz(kmz, doc))) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return;
      }
      Figure figure;
      for (int i = 0; i < rounds; ++i) {
        Span ours;
        if (k.kind == LongToken::kKmzComment) {
          if (!plat::FileExists(tilewright)) {
            std::printf("%-34s tilewright.exe is not built beside this program\n", k.label);
            break;
          }
          ours = RunTilewright(tilewright, kmz);
        } else {
          ours = TimeMarkupRead(path);
        }
        figure.Add(ours, TimePugiLoad(path));
      }
      if (figure.oursCpu.empty()) break;
      const std::string label = std::string(k.label) + ", " + std::to_string(mb) + " MB";
      char goal[96] = "-";
      if (mb == 8) cpu8 = Median(figure.oursCpu);
      else std::snprintf(goal, sizeof goal, "linear: 32 MB / 8 MB %.1f x (at most 6)", Median(figure.oursCpu) / cpu8);
      figure.Print(label.c_str(), goal);
      std::remove(path.c_str());
      std::remove(kmz.c_str());
    }
  }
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
  std::printf("file: %s, %.1f MB; %d rounds, each: view walk (CMarkup, then pugixml), classic walk (CMarkup, "
              "then pugixml), each walk after a load of its own\n",
              path.c_str(), fileBytes / mb, rounds);

  Figure load, viewWalk, classicWalk, viewTotal, classicTotal;
  long long markupPeak = 0, pugiPeak = 0, points = 0;
  for (int i = 0; i < rounds; ++i) {
    std::printf("round %d:", i + 1);
    for (Walk walk : {Walk::kView, Walk::kClassic}) {
      const char* name = walk == Walk::kView ? "view" : "classic";
      Run m = RunMarkup(path, walk);
      if (!m.ok) {
        std::fprintf(stderr, "\nCMarkup: cannot read or parse %s\n", path.c_str());
        return 1;
      }
      Run p = RunPugi(path, walk);
      if (!p.ok) {
        std::fprintf(stderr, "\npugixml: parse failed\n");
        return 1;
      }
      const WalkResult& a = m.result;
      const WalkResult& b = p.result;
      if (a.points != b.points || std::abs(a.sum - b.sum) > 1e-6 * std::abs(b.sum)) {
        std::fprintf(stderr, "\nthe two %s walks disagree: %lld / %lld points, sums %.6f / %.6f\n", name, a.points,
                     b.points, a.sum, b.sum);
        return 1;
      }
      points = a.points;
      std::printf("  %s CMarkup %.3f + %.3f s, pugixml %.3f + %.3f s;", name, m.load.cpu, m.walk.cpu, p.load.cpu,
                  p.walk.cpu);
      load.Add(m.load, p.load);
      (walk == Walk::kView ? viewWalk : classicWalk).Add(m.walk, p.walk);
      (walk == Walk::kView ? viewTotal : classicTotal).Add(m.Total(), p.Total());
      markupPeak = std::max(markupPeak, m.peak);
      pugiPeak = std::max(pugiPeak, p.peak);
    }
    std::printf(" (processor time, load + walk)\n");
  }

  std::printf("%lld track points; medians of %d rounds, seconds by the wall clock / in processor time:\n", points,
              rounds);
  std::printf("%-34s %17s   %17s   %15s   %s\n", "", "CMarkup", "pugixml", "CMarkup/pugixml", "goal");
  load.Print("read and parse", "-");
  viewWalk.Print("view walk", "-");
  classicWalk.Print("classic walk", "-");
  // Ours checks everything expat checks as it parses (pugixml checks less),
  // and is held to pugixml's time all the same.
  viewTotal.Print("read, parse, view walk", "at most 1.0 x in processor time");
  classicTotal.Print("read, parse, classic walk", "at most 1.0 x in processor time");
  std::printf("peak memory: CMarkup %.1f MB (%.2f x the file; goal: at most 3.0 x), pugixml %.1f MB (%.2f x the "
              "file)\n",
              markupPeak / mb, markupPeak / fileBytes, pugiPeak / mb, pugiPeak / fileBytes);
  LongTexts(std::min(rounds, 3));
  LongTokens(std::min(rounds, 3));
  return 0;
}
