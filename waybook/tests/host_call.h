// One IContacts method called through the host stand-in, as the main
// application calls it: a process of its own that loads libwaybook.so; two
// GPX files for such calls; and gpsbabel as the other program that reads
// and writes what such calls write.
#pragma once
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "platform/tests/test_util.h"

namespace waybooktest {

// Two waypoints, a route and a track (a contacts file made from it holds
// 1,023 bytes), and one more of each to add to the files made from it.
inline constexpr char kWalkGpx[] =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n"
    "<wpt lat=\"45.5\" lon=\"9.25\"><name>Home</name></wpt>\n"
    "<wpt lat=\"46.5\" lon=\"9.5\"><name>Work</name></wpt>\n"
    "<rte><name>Tour</name><rtept lat=\"45.5\" lon=\"9.25\"/><rtept lat=\"45.6\" lon=\"9.3\"/></rte>\n"
    "<trk><name>Walk</name><trkseg><trkpt lat=\"45.1\" lon=\"9.1\"/><trkpt lat=\"45.2\" lon=\"9.2\"/></trkseg></trk>\n"
    "</gpx>\n";
inline constexpr char kMoreGpx[] =
    "<?xml version=\"1.0\"?>\n<gpx version=\"1.0\">\n"
    "<wpt lat=\"47.5\" lon=\"8.5\"><name>Lake</name></wpt>\n"
    "<rte><name>Back</name><rtept lat=\"45.6\" lon=\"9.3\"/><rtept lat=\"45.5\" lon=\"9.25\"/></rte>\n"
    "<trk><name>Run</name><trkseg><trkpt lat=\"45.3\" lon=\"9.3\"/></trkseg></trk>\n"
    "</gpx>\n";

// The host's argument vector for a method and its arguments.
inline std::vector<std::string> HostArguments(const std::vector<std::string>& methodAndArgs) {
  std::vector<std::string> args = {WAYBOOK_LIBRARY, "STELMAR.org/Contacts;1"};
  args.insert(args.end(), methodAndArgs.begin(), methodAndArgs.end());
  return args;
}

// What the host printed for the call (the answer and a line end, "1\n" or
// "0\n", or a summary's text); "no answer" when the host did not end
// normally. outFile takes the host's standard output.
inline std::string HostAnswer(const std::vector<std::string>& methodAndArgs, const std::string& outFile) {
  const plat::ProcessResult r = plat::RunAndWait(XPCOMHOST_PROGRAM, HostArguments(methodAndArgs), {"", outFile});
  if (!r.started || r.exitCode != 0) return "no answer";
  return testutil::ReadAll(outFile);
}

// A GPX file read and written again as GPX 1.0 by gpsbabel, another
// program that keeps the digits; false when it could not be run.
inline bool ThroughGpsbabel(const std::string& in, const std::string& out) {
  const plat::ProcessResult r = plat::RunAndWait(
      "gpsbabel", std::vector<std::string>{"-i", "gpx", "-f", in, "-o", "gpx,gpxver=1.0", "-F", out},
      {"", out + ".log"});
  return r.started && r.exitCode == 0;
}

// Environment variables set for the scope, so the host processes started
// meanwhile inherit them; the earlier values come back after it.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
      if (old) ::setenv(name.c_str(), old->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace waybooktest
