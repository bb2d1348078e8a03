// Benchmark of the track import, printing ours beside its peer and the ratio:
//
//  1. Writing a device track file from 3,000 tracks of 100 points against
//     writing it from one track of the same 300,000 points (goal: at most
//     2 x).
//  2. Peak memory of importing a GPX track file of about 99 MB into a device
//     track file, against gpsbabel converting the same file (goal for ours:
//     at most 2.5 x the file). Each runs as its own process; its peak
//     resident size comes from wait4.
//  3. Exporting a track file of 3,000 tracks and one of 30,000 (half of them
//     of one name) to PLT files and a GPX file: the time per track of the
//     larger against the smaller (goal: at most 1.5 x, the time growing with
//     the number of tracks), as wall time and as processor time (the wall
//     time also holds the two syncs of the file system an export makes,
//     which depend on what else the disk is doing).
//  4. Peak memory at 1,000,000 and at 10,000,000 entries (one GPX track of
//     one segment: its points and the segment's end; the second is the most
//     a track holds): the import into a device track
//     file (goal: at most 2.5 x the GPX file), the track list of that file
//     and its export to PLT and GPX (goal for both: the peak at 10,000,000
//     points at most 1.5 x the peak at 1,000,000, as they hold a piece of
//     the track at a time, not its points). Each runs as its own process.
//
//   waybook_bench [folder]          (default: the current folder; the GPX
//                                    files are generated there once)
//   waybook_bench import SRC DST    (one import; used by the run above)
//   waybook_bench export SRC DST    (one export of every track; the same)
//   waybook_bench list SRC          (one track list; the same)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "waybook/converters.h"
#include "waybook/track_file.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

void WritePoint(FILE* f, long i) {
  double lat = 46.0 + (i % 100000) * 0.0000123456789;
  double lon = 7.0 + (i % 70000) * 0.0000234567891;
  long s = i % 86400;
  std::fprintf(f,
               "      <trkpt lat=\"%.9f\" lon=\"%.9f\">\n        <ele>%ld.%ld</ele>\n"
               "        <time>2008-03-05T%02ld:%02ld:%02ldZ</time>\n      </trkpt>\n",
               lat, lon, 400 + i % 1000, i % 10, s / 3600, s / 60 % 60, s % 60);
}

// A GPX file of one track of one segment of `points` points, each with its
// altitude only (about 60 bytes a point).
bool GenerateCompact(const std::string& path, long points) {
  if (plat::FileExists(path)) return true;
  std::printf("generating %s ...\n", path.c_str());
  FILE* f = plat::Fopen(path, "wb");
  if (!f) return false;
  std::fputs("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n<trk><name>Long</name><trkseg>\n", f);
  for (long i = 0; i < points; ++i)
    std::fprintf(f, "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%ld</ele></trkpt>\n",
                 46.0 + (i % 100000) * 0.0000123, 7.0 + (i % 70000) * 0.0000234, 400 + i % 1000);
  std::fputs("</trkseg></trk>\n</gpx>\n", f);
  return std::fclose(f) == 0;
}

// A GPX file of `tracks` tracks of `points` points each.
bool Generate(const std::string& path, int tracks, long points) {
  if (plat::FileExists(path)) return true;
  std::printf("generating %s ...\n", path.c_str());
  FILE* f = plat::Fopen(path, "wb");
  if (!f) return false;
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.0\" creator=\"bench\" "
             "xmlns=\"http://www.topografix.com/GPX/1/0\">\n", f);
  long i = 0;
  for (int t = 0; t < tracks; ++t) {
    std::fprintf(f, "  <trk>\n    <name>Track %d</name>\n    <trkseg>\n", t);
    for (long k = 0; k < points; ++k) WritePoint(f, i++);
    std::fputs("    </trkseg>\n  </trk>\n", f);
  }
  std::fputs("</gpx>\n", f);
  return std::fclose(f) == 0;
}

long long FileSize(const std::string& path) {
  FILE* f = plat::Fopen(path, "rb");
  if (!f) return 0;
  std::fseek(f, 0, SEEK_END);
  long long n = std::ftell(f);
  std::fclose(f);
  return n;
}

// A GPX file of `tracks` tracks of one point each, every other one named
// "Lap".
bool GenerateLaps(const std::string& path, int tracks) {
  if (plat::FileExists(path)) return true;
  std::printf("generating %s ...\n", path.c_str());
  FILE* f = plat::Fopen(path, "wb");
  if (!f) return false;
  std::fputs("<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n", f);
  for (int t = 0; t < tracks; ++t) {
    std::fprintf(f, "<trk><name>%s%d</name><trkseg>", t % 2 ? "Track " : "Lap", t % 2 ? t : -1);
    WritePoint(f, t);
    std::fputs("</trkseg></trk>\n", f);
  }
  std::fputs("</gpx>\n", f);
  return std::fclose(f) == 0;
}

struct Run {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system
  double peakMiB = 0;
};

// Runs a program to its end; its time and peak resident memory.
Run RunProgram(const std::vector<std::string>& argv) {
  Run r;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (pid < 0) return r;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.seconds = Seconds(t0);
  r.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
  r.peakMiB = usage.ru_maxrss / 1024.0;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "import") == 0)
    return waybook::WriteTrackFile(argv[2], argv[3], "NULL") == 1 ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "export") == 0)
    return waybook::ExportTrackFile(argv[2], argv[3], "NULL") == 1 ? 0 : 1;
  if (argc == 3 && std::strcmp(argv[1], "list") == 0)
    return waybook::TrackListSummary(argv[2]).empty() ? 1 : 0;
  std::string folder = argc > 1 ? argv[1] : ".";
  const std::string many = folder + "/bench_3000x100.gpx", one = folder + "/bench_1x300000.gpx",
                    big = folder + "/bench_99mb.gpx";
  if (!Generate(many, 3000, 100) || !Generate(one, 1, 300000) || !Generate(big, 1, 745000)) {
    std::fprintf(stderr, "cannot write the GPX files in %s\n", folder.c_str());
    return 1;
  }

  // 1. Many tracks against one track of the same points, best of three.
  auto best = [&](const std::string& source) {
    double bestTime = 1e9;
    for (int i = 0; i < 3; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      if (waybook::WriteTrackFile(source, folder + "/bench.dat", "NULL") != 1) return -1.0;
      bestTime = std::min(bestTime, Seconds(t0));
    }
    return bestTime;
  };
  double tMany = best(many), tOne = best(one);
  if (tMany < 0 || tOne < 0) {
    std::fprintf(stderr, "the track import failed\n");
    return 1;
  }
  std::printf("track file from 3,000 tracks of 100 points: %.3f s\n", tMany);
  std::printf("track file from 1 track of 300,000 points:  %.3f s\n", tOne);
  if (tOne > 0)
    std::printf("many tracks / one track: %.2f x (goal: at most 2 x)\n\n", tMany / tOne);
  else
    std::printf("many tracks / one track: n/a (goal: at most 2 x)\n\n");

  // 2. Peak memory of one import, ours and gpsbabel's, each in its own process.
  const double fileMiB = FileSize(big) / 1048576.0;
  Run ours = RunProgram({"/proc/self/exe", "import", big, folder + "/bench_big.dat"});
  if (!ours.ok) {
    std::fprintf(stderr, "our import of %s failed\n", big.c_str());
    return 1;
  }
  std::printf("GPX file %s: %.1f MiB\n", big.c_str(), fileMiB);
  std::printf("waybook import:   %.2f s, peak %.1f MiB (%.2f x the file; goal: at most 2.5 x)\n",
              ours.seconds, ours.peakMiB, ours.peakMiB / fileMiB);
  Run peer = RunProgram({"gpsbabel", "-i", "gpx", "-f", big, "-o", "gpx", "-F", folder + "/bench_peer.gpx"});
  if (!peer.ok) {
    std::printf("gpsbabel: not run (install it with scripts/setup.sh)\n");
  } else {
    std::printf("gpsbabel convert: %.2f s, peak %.1f MiB (%.2f x the file)\n", peer.seconds, peer.peakMiB,
                peer.peakMiB / fileMiB);
    if (peer.peakMiB > 0)
      std::printf("peak memory, waybook / gpsbabel: %.2f x (no goal of its own: ours is held to 2.5 x the file)\n",
                  ours.peakMiB / peer.peakMiB);
  }

  // 3. Exports of many tracks, each into a folder of its own emptied first.
  std::printf("\n");
  Run exports[2];
  const int counts[2] = {3000, 30000};
  for (int k = 0; k < 2; ++k) {
    const std::string n = std::to_string(counts[k]);
    const std::string gpx = folder + "/bench_laps" + n + ".gpx", dat = folder + "/bench_laps" + n + ".dat",
                      out = folder + "/bench_export" + n;
    if (!GenerateLaps(gpx, counts[k]) || waybook::WriteTrackFile(gpx, dat, "NULL") != 1) {
      std::fprintf(stderr, "cannot make the track file %s\n", dat.c_str());
      return 1;
    }
    plat::RemoveTree(out);
    if (!plat::MakeFolder(out)) {
      std::fprintf(stderr, "cannot make the folder %s\n", out.c_str());
      return 1;
    }
    exports[k] = RunProgram({"/proc/self/exe", "export", dat, out + "/all.gpx"});
    plat::RemoveTree(out);
    if (!exports[k].ok) {
      std::fprintf(stderr, "the export of %s failed\n", dat.c_str());
      return 1;
    }
    std::printf("export of %6d tracks: %.2f s (%.3f ms a track), processor %.2f s (%.3f ms a track)\n",
                counts[k], exports[k].seconds, 1000 * exports[k].seconds / counts[k], exports[k].cpuSeconds,
                1000 * exports[k].cpuSeconds / counts[k]);
  }
  auto perTrack = [&](double a, double b) { return (b / counts[1]) / (a / counts[0]); };
  std::printf("time a track, 30,000 / 3,000: %.2f x wall, %.2f x processor (goal: at most 1.5 x)\n",
              perTrack(exports[0].seconds, exports[1].seconds),
              perTrack(exports[0].cpuSeconds, exports[1].cpuSeconds));

  // 4. Peak memory of the import, the list and the export of one long track.
  std::printf("\n");
  const long sizes[2] = {1000000, 10000000};
  Run imports[2], lists[2], longExports[2];
  for (int k = 0; k < 2; ++k) {
    const std::string n = std::to_string(sizes[k]);
    const std::string gpx = folder + "/bench_long" + n + ".gpx", dat = folder + "/bench_long" + n + ".dat",
                      out = folder + "/bench_long_export" + n;
    if (!GenerateCompact(gpx, sizes[k] - 1)) {
      std::fprintf(stderr, "cannot write %s\n", gpx.c_str());
      return 1;
    }
    imports[k] = RunProgram({"/proc/self/exe", "import", gpx, dat});
    lists[k] = RunProgram({"/proc/self/exe", "list", dat});
    plat::RemoveTree(out);
    if (!plat::MakeFolder(out)) {
      std::fprintf(stderr, "cannot make the folder %s\n", out.c_str());
      return 1;
    }
    longExports[k] = RunProgram({"/proc/self/exe", "export", dat, out + "/all.gpx"});
    plat::RemoveTree(out);
    plat::RemoveFile(dat);
    if (!imports[k].ok || !lists[k].ok || !longExports[k].ok) {
      std::fprintf(stderr, "the import, list or export of %s failed\n", gpx.c_str());
      return 1;
    }
    const double gpxMiB = FileSize(gpx) / 1048576.0;
    std::printf("%8ld entries (GPX %.1f MiB): import peak %.1f MiB (%.2f x the file; goal: at most 2.5 x), "
                "list peak %.1f MiB, export peak %.1f MiB (%.1f s)\n",
                sizes[k], gpxMiB, imports[k].peakMiB, imports[k].peakMiB / gpxMiB, lists[k].peakMiB,
                longExports[k].peakMiB, longExports[k].seconds);
  }
  std::printf("peak at 10,000,000 entries / at 1,000,000: list %.2f x, export %.2f x (goal: at most 1.5 x)\n",
              lists[1].peakMiB / lists[0].peakMiB, longExports[1].peakMiB / longExports[0].peakMiB);
  return 0;
}
