// Benchmark: parses and walks a generated GPX file of one million track
// points with CMarkup (read, UTF-8 to UTF-16, parse, walk) and with pugixml
// (load, walk), and prints the times and the memory used.
//
//   markup_bench [file]   (default: markup_bench.gpx in the current folder;
//                          the file is generated when it does not exist)
#include <pugixml.hpp>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "markup/Markup.h"
#include "markup/Utf8Text.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace {

constexpr int kPoints = 1000000;

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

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

double ToDouble(const std::u16string& s) {
  char buffer[64];
  size_t n = 0;
  for (; n < s.size() && n + 1 < sizeof buffer; ++n) buffer[n] = static_cast<char>(s[n]);
  buffer[n] = 0;
  return std::strtod(buffer, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "markup_bench.gpx";
  if (!plat::FileExists(path)) {
    std::printf("generating %s ...\n", path.c_str());
    if (!Generate(path)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  long long baseRss = StatusBytes("VmRSS:");

  // CMarkup: the whole file in memory, converted to UTF-16, parsed, walked.
  double fileBytes, tRead, tParse, tWalk, sumMarkup = 0;
  long long markupRss, markupPeak, points = 0;
  {
    std::chrono::steady_clock::time_point t0;
    // The file is read and decoded in pieces (markup::ReadUtf8File), so the
    // 8-bit and 16-bit copies of the whole text never live side by side.
    fileBytes = static_cast<double>(std::filesystem::file_size(path));
    std::u16string text;
    t0 = std::chrono::steady_clock::now();
    if (!markup::ReadUtf8File(path, &text)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 1;
    }
    tRead = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    CMarkup xml;
    if (!xml.SetDocText(std::move(text))) {
      std::fprintf(stderr, "parse failed\n");
      return 1;
    }
    tParse = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    xml.FindNextElem();
    while (xml.FindChild(u"trk")) {
      xml.EnterElem();
      while (xml.FindChild(u"trkseg")) {
        xml.EnterElem();
        while (xml.FindChild(u"trkpt")) {
          xml.EnterElem();
          sumMarkup += ToDouble(xml.GetElemAttrib(u"lat")) + ToDouble(xml.GetElemAttrib(u"lon"));
          while (xml.FindChild()) {
            std::u16string name = xml.GetChildName();
            if (name == u"ele") sumMarkup += ToDouble(xml.GetChildText());
            else if (name == u"time") sumMarkup += xml.GetChildText().size();
          }
          xml.LeaveElem();
          ++points;
        }
        xml.LeaveElem();
      }
      xml.LeaveElem();
    }
    tWalk = Seconds(t0);
    markupRss = StatusBytes("VmRSS:") - baseRss;
    markupPeak = StatusBytes("VmHWM:") - baseRss;
  }

  // pugixml: load the file into its DOM, walk it.
  double tLoad, tPugiWalk, sumPugi = 0;
  long long pugiRss, pugiPoints = 0;
  {
    long long before = StatusBytes("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str())) {
      std::fprintf(stderr, "pugixml: parse failed\n");
      return 1;
    }
    tLoad = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    for (pugi::xml_node trk : doc.child("gpx").children("trk")) {
      for (pugi::xml_node seg : trk.children("trkseg")) {
        for (pugi::xml_node pt : seg.children("trkpt")) {
          sumPugi += pt.attribute("lat").as_double() + pt.attribute("lon").as_double();
          for (pugi::xml_node c : pt.children()) {
            if (std::strcmp(c.name(), "ele") == 0) sumPugi += c.text().as_double();
            else if (std::strcmp(c.name(), "time") == 0) sumPugi += std::strlen(c.child_value());
          }
          ++pugiPoints;
        }
      }
    }
    tPugiWalk = Seconds(t0);
    pugiRss = StatusBytes("VmRSS:") - before;
  }

  const double mb = 1e6;
  double tMarkup = tRead + tParse + tWalk;
  double tPugi = tLoad + tPugiWalk;
  std::printf("file: %s, %.1f MB, %lld track points\n", path.c_str(), fileBytes / mb, points);
  std::printf("CMarkup: read and UTF-8 to UTF-16 %.3f s, parse %.3f s, walk %.3f s: total %.3f s\n", tRead,
              tParse, tWalk, tMarkup);
  std::printf("         memory held %.1f MB (%.2f x the file), peak %.1f MB (%.2f x the file)\n", markupRss / mb,
              markupRss / fileBytes, markupPeak / mb, markupPeak / fileBytes);
  std::printf("pugixml: load %.3f s, walk %.3f s: total %.3f s; memory held %.1f MB (%.2f x the file)\n", tLoad,
              tPugiWalk, tPugi, pugiRss / mb, pugiRss / fileBytes);
  std::printf("CMarkup parse and walk against pugixml load and walk: %.2f x\n", (tParse + tWalk) / tPugi);
  std::printf("CMarkup with reading and conversion against pugixml: %.2f x (goal: at most 1.0 x, at most 3.0 x the file in peak memory)\n",
              tMarkup / tPugi);
  if (points != pugiPoints || std::abs(sumMarkup - sumPugi) > 1e-6 * std::abs(sumPugi)) {
    std::fprintf(stderr, "the two walks disagree: %lld / %lld points, sums %.6f / %.6f\n", points, pugiPoints,
                 sumMarkup, sumPugi);
    return 1;
  }
  return 0;
}
