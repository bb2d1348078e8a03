// Requests through the host stand-in on a KMZ made here (a JPEG overlay of
// 3 x 3 one-minute cells near N45 E9): with the real tilewright.exe and the
// recording stand-in as Map.exe, and with the real four programs.
#include <minizip/zip.h>
#include <turbojpeg.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include "platform/process.h"
#include "platform/tests/test_util.h"
#include "tilewright/tests/fixtures.h"

namespace fs = std::filesystem;
using testutil::ReadAll;
using testutil::TempDir;

namespace {

std::string Jpeg(int width, int height) {
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<unsigned char>(x * 255 / width);
      p[1] = static_cast<unsigned char>(y * 255 / height);
      p[2] = 128;
    }
  tjhandle tj = tjInitCompress();
  unsigned char* data = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &data, &size, TJSAMP_420, 85, 0);
  std::string bytes = rc == 0 ? std::string(reinterpret_cast<char*>(data), size) : std::string();
  tjFree(data);
  tjDestroy(tj);
  return bytes;
}

bool MakeKmz(const std::string& path, const std::string& jpeg) {
  const std::string kml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<kml xmlns=\"http://www.opengis.net/kml/2.2\">\r\n"
      "<Document>\r\n  <GroundOverlay>\r\n    <name>Lago</name>\r\n    <Icon>\r\n"
      "      <href>files/lago.jpg</href>\r\n    </Icon>\r\n    <LatLonBox>\r\n"
      "      <north>45.55</north>\r\n      <south>45.5</south>\r\n      <east>9.25</east>\r\n"
      "      <west>9.2</west>\r\n    </LatLonBox>\r\n  </GroundOverlay>\r\n</Document>\r\n</kml>\r\n";
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  bool ok = true;
  for (const auto& [name, bytes] : {std::pair<std::string, const std::string*>{"doc.kml", &kml},
                                    std::pair<std::string, const std::string*>{"files/lago.jpg", &jpeg}}) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 2024;
    info.tmz_date.tm_mday = 1;
    ok = ok && zipOpenNewFileInZip64(z, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                     Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    ok = ok && zipWriteInFileInZip(z, bytes->data(), static_cast<unsigned>(bytes->size())) == ZIP_OK;
    ok = ok && zipCloseFileInZip(z) == ZIP_OK;
  }
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A host folder of the stand-in host with the real tilewright.exe and the
// recording stand-in as Map.exe in its extension folder, an output folder
// and the stand-in's log folder, all below root.
struct Host {
  explicit Host(const TempDir& root)
      : root(root.path()), host(root / "host"), ext(root / "host/extensions/Tessera"), log(root / "log"),
        out(root / "out") {
    fs::create_directories(ext);
    fs::create_directories(log);
    fs::create_directories(out);
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/xpcomhost", host + "/xpcomhost");
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/tilewright.exe", ext + "/tilewright.exe");
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/tessera_stand_in", ext + "/Map.exe");
  }
  // BuildCartridge on the map at level F into the output folder; the host's
  // output goes to hostOut, or root/host.out.
  plat::ProcessResult Build(const std::string& map, const std::string& hostOut = "") const {
    ::setenv("TESSERA_TEST_LOG", log.c_str(), 1);
    plat::Redirect redirect;
    redirect.output = hostOut.empty() ? root + "/host.out" : hostOut;
    auto r = plat::RunAndWait(host + "/xpcomhost",
                              {std::string(NAVIMBRA_BIN) + "/libtessera.so", "STELMAR.org/Tessera;1",
                               "BuildCartridge", map, out, "12345", "F"},
                              redirect);
    ::unsetenv("TESSERA_TEST_LOG");
    return r;
  }
  const std::string root, host, ext, log, out;
};

TEST(RealTilewright, BuildCartridgeCutsTheTilesMapIsGiven) {
  TempDir root;
  const Host h(root);
  const std::string &ext = h.ext, &log = h.log, &out = h.out;
  fs::create_directories(root / "maps");
  // The extension in mixed case: the tile folder still is the one tilewright
  // writes.
  std::string input = root / "maps/Lago.Kmz";
  ASSERT_TRUE(MakeKmz(input, Jpeg(480, 480)));
  const std::string archive = ReadAll(input);
  // The user's own folder named as the map, holding what tilewright would
  // unpack there and then delete (the KML, the overlay image and its
  // sub-folder), a file named as a tile, and a ".zip" named as tilewright's
  // archive name beside the map: all of it stays as it is.
  const std::map<std::string, std::string> mine = {
      {"maps/Lago/doc.kml", "my own KML"},         {"maps/Lago/files/lago.jpg", "my own picture"},
      {"maps/Lago/files/notes.txt", "my notes"},   {"maps/Lago/N453000_E0091200.JPG", "my own tile"},
      {"maps/Lago/photo_1.jpg", "a photo"},        {"maps/Lago.zip", "my own zip"},
  };
  for (const auto& [name, bytes] : mine) testutil::WriteAll(root / name, bytes);

  auto r = h.Build(input);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(ReadAll(root / "host.out"), "1\n");

  EXPECT_THAT(Lines(ReadAll(log + "/Map.exe.args")),
              ::testing::ElementsAre("EU-R123.45", ext, ext + "/KmzWork/Lago" + "\\*.jpg", "F"));
  EXPECT_THAT(Lines(ReadAll(log + "/Map.tiles")),
              ::testing::ElementsAre("N453000_E0091200.JPG", "N453000_E0091300.JPG", "N453000_E0091400.JPG",
                                     "N453100_E0091200.JPG", "N453100_E0091300.JPG", "N453100_E0091400.JPG",
                                     "N453200_E0091200.JPG", "N453200_E0091300.JPG", "N453200_E0091400.JPG"));
  EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
  // The tiles are gone, and so are the progress files of both programs.
  EXPECT_FALSE(fs::exists(ext + "/KmzWork"));
  for (const auto& [name, bytes] : mine) EXPECT_EQ(ReadAll(root / name), bytes) << name;
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(root / "maps")) files += e.is_regular_file();
  EXPECT_EQ(files, mine.size() + 1);
  EXPECT_TRUE(ReadAll(input) == archive);
  EXPECT_FALSE(fs::exists(ext + "/percentage_KMZ.txt"));
  EXPECT_FALSE(fs::exists(ext + "/percentage.txt"));
  EXPECT_TRUE(fs::exists(ext + "/tilewright.exe"));
}

// Maps kept in the extension folder itself, named by relative paths (which
// resolve there): a KMZ, and a ".map" with its picture (whose name has inner
// points, so tilewright works from a "_" copy beside it). Each is converted,
// and the extension folder's clean-up leaves the map, its picture and the
// host's speed table as they were; what the run made there goes.
TEST(RealTilewright, MapsInTheExtensionFolderOutliveTheirConversion) {
  TempDir root;
  const Host h(root);
  const std::string &ext = h.ext, &out = h.out;
  ASSERT_TRUE(MakeKmz(ext + "/Lake.kmz", Jpeg(480, 480)));
  testutil::WriteAll(ext + "/hill.v2.jpg", Jpeg(180, 120));
  testutil::WriteAll(ext + "/Hill.map", fixtures::MapFile("hill.v2.jpg", "Latitude/Longitude", 45.5,
                                                          45.5 - 2 / 60.0, 9.5 + 3 / 60.0, 9.5, 180, 120));
  testutil::WriteAll(ext + "/Kph.txt", "50\n90\n");
  // Every entry of the extension folder with its bytes (a program's are its
  // own and left out).
  auto entries = [&] {
    std::map<std::string, std::string> found;
    for (const auto& e : fs::directory_iterator(ext)) {
      const std::string name = e.path().filename().string();
      found[name] = e.is_directory() ? "<folder>" : name.ends_with(".exe") ? "" : ReadAll(e.path().string());
    }
    return found;
  };
  const auto before = entries();

  for (const std::string map : {"Lake.kmz", "Hill.map"}) {
    SCOPED_TRACE(map);
    auto r = h.Build(map);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(ReadAll(root / "host.out"), "1\n");
    EXPECT_EQ(ReadAll(out + "/EUR12345.TCV"), "cartridge EU-R123.45");
    EXPECT_EQ(Lines(ReadAll(h.log + "/Map.tiles")).size(), map == "Lake.kmz" ? 9u : 6u);
    const auto after = entries();
    auto names = [](const std::map<std::string, std::string>& m) {
      std::vector<std::string> keys;
      for (const auto& [name, bytes] : m) keys.push_back(name);
      return keys;
    };
    EXPECT_EQ(names(after), names(before));
    EXPECT_TRUE(after == before);
    fs::remove(out + "/EUR12345.TCV");
  }
}

// A ".map" whose picture's name has inner points (scan.v2.jpg) is tiled from
// a "_" copy in tilewright's own folder: the user's own scan_v2.jpg beside
// it keeps its bytes, nothing new stays beside the map, and the extension
// folder holds the programs only.
TEST(RealTilewright, APicturesCopyIsTheRunsOwn) {
  TempDir root;
  const Host h(root);
  const std::map<std::string, std::string> mine = {
      {"scan.v2.jpg", Jpeg(180, 120)},
      {"scan_v2.jpg", "the user's own picture"},
      {"Scan.map", fixtures::MapFile("scan.v2.jpg", "Latitude/Longitude", 45.5, 45.5 - 2 / 60.0, 9.5 + 3 / 60.0, 9.5,
                                     180, 120)}};
  for (const auto& [name, bytes] : mine) testutil::WriteAll(root / ("maps/" + name), bytes);

  auto r = h.Build(root / "maps/Scan.map");
  ASSERT_TRUE(r.started);
  EXPECT_EQ(ReadAll(root / "host.out"), "1\n");
  EXPECT_EQ(Lines(ReadAll(h.log + "/Map.tiles")).size(), 6u);
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(root / "maps")) after[e.path().filename().string()] = ReadAll(e.path());
  EXPECT_TRUE(after == mine);
  std::vector<std::string> programs;
  for (const auto& e : fs::directory_iterator(h.ext)) programs.push_back(e.path().filename().string());
  EXPECT_THAT(programs, ::testing::UnorderedElementsAre("tilewright.exe", "Map.exe"));
}

// The extension folder must be one the user running the host may write:
// the run makes its work folder, tilewright's run folder and the programs'
// working files there. Owned by root, as a package installs it, it is no
// usable extension folder for another user, and a KMZ and a ".map" alike
// are answered with -1 before anything is touched; once the user owns it,
// the same requests are done.
TEST(RealTilewright, AnExtensionFolderTheUserMayNotWriteIsNoUsableOne) {
  TempDir root;
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const Host h(root);
  fs::create_directories(root / "maps");
  ASSERT_TRUE(MakeKmz(root / "maps/Lake.kmz", Jpeg(480, 480)));
  testutil::WriteAll(root / "maps/hill.jpg", Jpeg(180, 120));
  testutil::WriteAll(root / "maps/Hill.map", fixtures::MapFile("hill.jpg", "Latitude/Longitude", 45.5,
                                                               45.5 - 2 / 60.0, 9.5 + 3 / 60.0, 9.5, 180, 120));
  // The user may write the maps' folder (a ".map" is tiled beside itself),
  // the output folder and the stand-in's log, where the host's output goes
  // (a redirected output is replaced whole, in its folder).
  const std::string hostOut = h.log + "/host.out";
  testutil::WriteAll(hostOut, "");
  for (const std::string& path : {root / "maps", h.out, h.log, hostOut}) ASSERT_TRUE(testutil::Own(path));
  struct Case {
    const char* what;
    bool theirs;
    const char* status;
  } cases[] = {{"root's", false, "-1\n"}, {"the user's", true, "1\n"}};
  for (const Case& c : cases) {
    // Where the tests do not run as root, the user's own folder stands in,
    // made read-only.
    if (c.theirs) {
      ASSERT_TRUE(testutil::Own(h.ext));
    }
    ASSERT_EQ(::chmod(h.ext.c_str(), c.theirs || ::geteuid() == 0 ? 0755 : 0555), 0);
    for (const std::string& map : {root / "maps/Lake.kmz", root / "maps/Hill.map"}) {
      SCOPED_TRACE(std::string(c.what) + " " + map);
      const auto before = testutil::Tree(root.path());
      EXPECT_TRUE(testutil::InChildAsUnprivilegedUser([&] { return h.Build(map, hostOut).exitCode == 0; }));
      EXPECT_EQ(ReadAll(hostOut), c.status);
      if (c.theirs) {
        EXPECT_EQ(ReadAll(h.out + "/EUR12345.TCV"), "cartridge EU-R123.45");
        fs::remove(h.out + "/EUR12345.TCV");
      } else {
        EXPECT_EQ(testutil::Tree(root.path()), before);
      }
    }
  }
}

// An extension folder that the host's "extensions/Tessera" reaches through
// a symbolic link is cleaned as any other: after each of two requests, with
// the real four programs, the folder it leads to holds what it held before
// (the programs, the data, the host's speed table) and nothing of the runs
// (cartridges, Load.exe's tables, Map's working files).
TEST(RealPrograms, AnExtensionFolderReachedThroughALinkIsCleaned) {
  TempDir root;
  const std::string host = root / "host", real = root / "shared/Tessera", out = root / "out";
  for (const std::string& folder : {host + "/extensions", real, out, root / "maps"}) fs::create_directories(folder);
  fs::copy_file(std::string(NAVIMBRA_BIN) + "/xpcomhost", host + "/xpcomhost");
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", real, fs::copy_options::recursive);
  for (const char* program : {"tilewright.exe", "Map.exe", "Load.exe", "Hueforge.exe"})
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, real + "/" + program);
  fs::create_directory_symlink(real, host + "/extensions/Tessera");
  ASSERT_TRUE(MakeKmz(root / "maps/Lago.kmz", Jpeg(480, 480)));
  const auto before = testutil::Tree(real);
  ASSERT_TRUE(fs::exists(real + "/Kph.txt"));

  for (const std::string number : {"12345", "12346"}) {
    SCOPED_TRACE(number);
    plat::Redirect redirect;
    redirect.output = root / "host.out";
    auto r = plat::RunAndWait(host + "/xpcomhost",
                              {std::string(NAVIMBRA_BIN) + "/libtessera.so", "STELMAR.org/Tessera;1",
                               "BuildCartridge", root / "maps/Lago.kmz", out, number, "F"},
                              redirect);
    ASSERT_TRUE(r.started);
    const std::string hostOut = ReadAll(root / "host.out");
    EXPECT_EQ(hostOut.substr(hostOut.rfind('\n', hostOut.size() - 2) + 1), "1\n") << hostOut;
    EXPECT_GT(fs::file_size(out + "/EUR" + number + ".TCV"), 271u);
    EXPECT_EQ(testutil::Tree(real), before);
  }
}

// The host's answer is the last line of its output, alone, whatever the
// programs before it printed: with the data folder's "dat2" missing, Map
// ends with the chart library's message, which ends with a bell and no line
// end. The host's output goes into a pipe, as a caller that reads its last
// line (tail -n 1) has it.
TEST(RealPrograms, TheAnswerStandsAloneOnTheLastLine) {
  TempDir root;
  const std::string host = root / "host", ext = root / "host/extensions/Tessera", out = root / "out";
  fs::create_directories(out);
  fs::create_directories(root / "maps");
  fs::create_directories(host + "/extensions");
  fs::copy_file(std::string(NAVIMBRA_BIN) + "/xpcomhost", host + "/xpcomhost");
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", ext, fs::copy_options::recursive);
  for (const char* program : {"tilewright.exe", "Map.exe", "Load.exe", "Hueforge.exe"})
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, ext + "/" + program);
  fs::remove_all(ext + "/dat2");
  ASSERT_TRUE(MakeKmz(root / "maps/Lago.kmz", Jpeg(480, 480)));

  const std::string command = "'" + host + "/xpcomhost' '" + NAVIMBRA_BIN + "/libtessera.so' 'STELMAR.org/Tessera;1' " +
                              "BuildCartridge '" + root / "maps/Lago.kmz" + "' '" + out + "' 12345 F 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) printed.append(buffer, n);
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(printed.find("qv40attr.dic.\n\a"), std::string::npos) << printed;
  const std::vector<std::string> lines = Lines(printed);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "-3") << printed;
  EXPECT_EQ(printed.back(), '\n');
}

// The whole request with the real tilewright.exe, Map.exe, Load.exe and
// Hueforge.exe and the sample dictionaries: status 1, and the cartridge in
// the output folder is exactly what Map writes for the same tiles.
TEST(RealPrograms, BuildCartridgeHandsOverTheCartridgeMapWrites) {
  TempDir root;
  const std::string host = root / "host", ext = root / "host/extensions/Tessera", out = root / "out";
  fs::create_directories(ext);
  fs::create_directories(out);
  fs::create_directories(root / "maps");
  fs::create_directories(root / "alone/maps");
  fs::copy_file(std::string(NAVIMBRA_BIN) + "/xpcomhost", host + "/xpcomhost");
  const std::string sample = std::string(NAVIMBRA_SOURCE) + "/sample/Tessera";
  for (const std::string& folder : {ext, root / "alone/ext"}) {
    fs::copy(sample, folder, fs::copy_options::recursive);
    for (const char* program : {"tilewright.exe", "Map.exe", "Load.exe", "Hueforge.exe"})
      fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, folder + "/" + program);
  }
  const std::string jpeg = Jpeg(480, 480);
  ASSERT_TRUE(MakeKmz(root / "maps/Lago.kmz", jpeg));
  ASSERT_TRUE(MakeKmz(root / "alone/maps/Lago.kmz", jpeg));
  // One date for every run, so the headers match.
  ::setenv("NAVIMBRA_CLOCK", "1789000000", 1);

  plat::Redirect redirect;
  redirect.output = root / "host.out";
  auto r = plat::RunAndWait(host + "/xpcomhost",
                            {std::string(NAVIMBRA_BIN) + "/libtessera.so", "STELMAR.org/Tessera;1",
                             "BuildCartridge", root / "maps/Lago.kmz", out, "12345", "F"},
                            redirect);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0);
  const std::string hostOut = ReadAll(root / "host.out");
  EXPECT_EQ(hostOut.substr(hostOut.rfind('\n', hostOut.size() - 2) + 1), "1\n") << hostOut;

  // The same tiles through tilewright.exe and Map.exe started by hand.
  const std::string alone = root / "alone/ext";
  plat::Redirect quiet;
  quiet.output = root / "alone.out";
  testutil::ScopedCwd cwd(alone);
  auto t = plat::RunAndWait(alone + "/tilewright.exe", {root / "alone/maps/Lago.kmz", "F", "stelmarpro"}, quiet);
  ASSERT_EQ(t.exitCode, 1);
  auto m = plat::RunAndWait(alone + "/Map.exe",
                            {"EU-R123.45", alone, root / "alone/maps/Lago" + "\\*.jpg", "F"}, quiet);
  ::unsetenv("NAVIMBRA_CLOCK");
  ASSERT_EQ(m.exitCode, 0) << ReadAll(root / "alone.out");
  const std::string map = ReadAll(alone + "/EUR12345.C04");
  ASSERT_GT(map.size(), 271u);
  EXPECT_TRUE(ReadAll(out + "/EUR12345.TCV") == map);
}

}  // namespace
