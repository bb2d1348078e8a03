// Test stand-in for tilewright.exe and Map.exe, chosen by the name it runs
// under. It records its arguments, its current folder and the moments it
// started and ended into files of the folder named by TESSERA_TEST_LOG
// ("<name>.args", "<name>.cwd", "<name>.times"), and appends its name to
// "calls".
//
// Paths are read with "\" and "/" as separators, as the programs read them.
//
// As tilewright.exe: copies the file named by argument 1 to
// "tilewright.exe.input" in the log folder, makes the tile folder (argument
// 1 without its extension), writes the tiles named in TESSERA_TEST_TILES
// (':'-separated) and "doc.KML" there, "percentage_KMZ.txt" (and the file
// named by TESSERA_TEST_EXTRA, if any) in the current folder, and exits with
// TESSERA_TEST_TILEWRIGHT_EXIT (default 1).
//
// As Map.exe: writes the names of the files its tile pattern (argument 3,
// "<folder>\*.jpg") finds, ignoring case, to "Map.tiles"; then writes
// "<code without '-' and '.'>.C04" in the current folder, or ".TCV" when
// TESSERA_TEST_MAP_WRITES is "TCV", or nothing when it is "none"; exits with
// TESSERA_TEST_MAP_EXIT (default 0). With TESSERA_TEST_MAP_BYTES the
// cartridge is that many bytes long (its text repeated), written under the
// highest file size limit the process may set, whatever limit it was started
// with.
//
// With TESSERA_TEST_HANG "<name>:<fifo>", the program run as <name> waits
// (tilewright.exe once its files are written, Map.exe before it writes
// anything) until the FIFO has been opened for writing and closed again,
// then writes "<name>.survived" in the log folder and goes on.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

long long NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void Write(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string Slashes(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Waits on the FIFO TESSERA_TEST_HANG names for this program, if any.
void HangIfAsked(const std::string& name, const fs::path& log) {
  const std::string hang = Env("TESSERA_TEST_HANG", "");
  const size_t colon = hang.find(':');
  if (colon == std::string::npos || hang.substr(0, colon) != name) return;
  {
    std::ifstream fifo(hang.substr(colon + 1), std::ios::binary);
    std::string rest((std::istreambuf_iterator<char>(fifo)), std::istreambuf_iterator<char>());
  }
  Write(log / (name + ".survived"), "went on");
}

}  // namespace

int main(int argc, char** argv) {
  long long started = NowNs();
  std::string name = fs::path(argv[0]).filename().string();
  fs::path log = Env("TESSERA_TEST_LOG", ".");
  {
    std::ofstream args(log / (name + ".args"), std::ios::binary);
    for (int i = 1; i < argc; ++i) args << argv[i] << "\n";
  }
  Write(log / (name + ".cwd"), fs::current_path().string());
  {
    std::ofstream calls(log / "calls", std::ios::binary | std::ios::app);
    calls << name << "\n";
  }
  int code = 0;
  if (name == "tilewright.exe") {
    std::string input = Slashes(argc > 1 ? argv[1] : "");
    std::error_code ec;
    fs::copy_file(input, log / "tilewright.exe.input", fs::copy_options::overwrite_existing, ec);
    fs::path folder = input.substr(0, input.rfind('.'));
    fs::create_directories(folder);
    std::string tiles = Env("TESSERA_TEST_TILES", "");
    size_t start = 0;
    while (start < tiles.size()) {
      size_t end = tiles.find(':', start);
      if (end == std::string::npos) end = tiles.size();
      if (end > start) Write(folder / tiles.substr(start, end - start), "tile");
      start = end + 1;
    }
    Write(folder / "doc.KML", "<kml/>");
    Write("percentage_KMZ.txt", "100");
    std::string extra = Env("TESSERA_TEST_EXTRA", "");
    if (!extra.empty()) Write(extra, "left by tilewright");
    HangIfAsked(name, log);
    code = std::atoi(Env("TESSERA_TEST_TILEWRIGHT_EXIT", "1").c_str());
  } else if (name == "Map.exe") {
    HangIfAsked(name, log);
    std::string pattern = Slashes(argc > 3 ? argv[3] : "");
    size_t sep = pattern.rfind('/');
    std::vector<std::string> found;
    std::error_code ec;
    if (sep != std::string::npos && Lower(pattern.substr(sep + 1)) == "*.jpg") {
      for (const auto& e : fs::directory_iterator(pattern.substr(0, sep), ec)) {
        std::string file = e.path().filename().string();
        if (file.size() > 4 && Lower(file.substr(file.size() - 4)) == ".jpg") found.push_back(file);
      }
    }
    std::sort(found.begin(), found.end());
    {
      std::ofstream tiles(log / "Map.tiles", std::ios::binary);
      for (const auto& f : found) tiles << f << "\n";
    }
    std::string base;
    for (const char* p = argc > 1 ? argv[1] : ""; *p; ++p)
      if (*p != '-' && *p != '.') base += *p;
    std::string writes = Env("TESSERA_TEST_MAP_WRITES", "C04");
    std::string cartridge = "cartridge " + std::string(argv[1]);
    const size_t bytes = std::strtoul(Env("TESSERA_TEST_MAP_BYTES", "0").c_str(), nullptr, 10);
    if (bytes > 0) {
      rlimit limit;
      getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_FSIZE, &limit);
      std::string whole;
      while (whole.size() < bytes) whole += cartridge;
      cartridge = whole.substr(0, bytes);
    }
    if (writes == "C04" || writes == "TCV") Write(base + "." + writes, cartridge);
    Write("percentage.txt", "100");
    code = std::atoi(Env("TESSERA_TEST_MAP_EXIT", "0").c_str());
  } else {
    code = 99;
  }
  Write(log / (name + ".times"), std::to_string(started) + " " + std::to_string(NowNs()));
  return code;
}
