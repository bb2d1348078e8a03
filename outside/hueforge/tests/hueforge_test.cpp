// Real runs of the Hueforge.exe stand-in on real JPEG and PNG pictures.
#include <dirent.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "palette.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/process.h"
#include "platform/tests/failing_calls.h"
#include "platform/tests/test_util.h"

using testutil::TempDir;

namespace {

const std::string kTool = std::string(NAVIMBRA_BIN) + "/Hueforge.exe";

struct Rgb {
  int r, g, b;
};

// A picture of four quadrants of the given colours.
plat::Bitmap Quadrants(int side, const Rgb (&c)[4]) {
  plat::Bitmap bmp;
  plat::NewBitmap(side, side, 0, 0, 0, &bmp);
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      const Rgb& q = c[(y >= side / 2) * 2 + (x >= side / 2)];
      uint8_t* p = &bmp.rgb[3 * (size_t(y) * side + x)];
      p[0] = uint8_t(q.r), p[1] = uint8_t(q.g), p[2] = uint8_t(q.b);
    }
  return bmp;
}

void SavePng(const plat::Bitmap& bmp, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, bmp.width, bmp.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bmp.height; ++y)
    png_write_row(png, const_cast<png_bytep>(&bmp.rgb[3 * size_t(y) * bmp.width]));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

int RunTool(const std::vector<std::string>& args) {
  plat::ProcessResult r = plat::RunAndWait(kTool, args);
  EXPECT_TRUE(r.started);
  return r.exitCode;
}

std::string Bytes(const std::string& path) {
  std::string b;
  plat::ReadFileBytes(path, &b);
  return b;
}

// Is there an entry within 'slack' of the colour on every channel?
bool HasColour(const std::string& palette, const Rgb& c, int slack) {
  for (size_t i = 0; i + 2 < palette.size(); i += 3) {
    int r = uint8_t(palette[i]), g = uint8_t(palette[i + 1]), b = uint8_t(palette[i + 2]);
    if (std::abs(r - c.r) <= slack && std::abs(g - c.g) <= slack && std::abs(b - c.b) <= slack) return true;
  }
  return false;
}

TEST(Hueforge, JpegPictureGetsItsPicturesAndBothPalettes) {
  TempDir dir;
  const Rgb colours[4] = {{220, 30, 30}, {30, 180, 40}, {20, 40, 200}, {250, 250, 240}};
  std::string src = dir / "N453000_E0091500.JPG";
  ASSERT_TRUE(plat::SaveJpeg(Quadrants(64, colours), src, 90));
  plat::MakeFolder(dir / "DI");
  std::string dst = dir / "DI/F__1_2.JPG", pal = dir / "DI/F__1_2.pal", pal16 = dir / "DI/F__1_2_16c.pal";
  ASSERT_EQ(RunTool({"1", src, dst, pal, pal16}), 0);
  EXPECT_EQ(Bytes(dst), Bytes(src));
  std::string p256 = Bytes(pal), p16 = Bytes(pal16);
  ASSERT_EQ(p256.size(), 768u);
  ASSERT_EQ(p16.size(), 48u);
  for (const Rgb& c : colours) {
    EXPECT_TRUE(HasColour(p256, c, 12)) << c.r << "," << c.g << "," << c.b;
    EXPECT_TRUE(HasColour(p16, c, 12)) << c.r << "," << c.g << "," << c.b;
  }
  // The same picture gives the same palettes again.
  ASSERT_EQ(RunTool({"1", src, dst, pal, pal16}), 0);
  EXPECT_EQ(Bytes(pal), p256);
  EXPECT_EQ(Bytes(pal16), p16);
}

TEST(Hueforge, PngPictureIsWrittenWithoutPalettes) {
  TempDir dir;
  const Rgb colours[4] = {{10, 200, 30}, {10, 200, 30}, {10, 200, 30}, {10, 200, 30}};
  std::string src = dir / "symbol.png", dst = dir / "out.png";
  SavePng(Quadrants(8, colours), src);
  ASSERT_EQ(RunTool({"0", src, dst}), 0);
  EXPECT_EQ(Bytes(dst), Bytes(src));
  // A one-colour picture: the palette's first entry is that colour exactly.
  auto reader = plat::OpenPngImage(src);
  ASSERT_NE(reader, nullptr);
  hueforge::PixelSample sample;
  ASSERT_TRUE(hueforge::SamplePicture(*reader, &sample));
  std::vector<uint8_t> palette;
  ASSERT_TRUE(hueforge::ComputePalette(hueforge::CountColours(sample), 16, &palette));
  ASSERT_EQ(palette.size(), 48u);
  EXPECT_EQ((std::vector<int>{palette[0], palette[1], palette[2]}), (std::vector<int>{10, 200, 30}));
}

// The sample keeps every step-th pixel of every step-th row, the last row
// and column of a picture whose size the step does not divide included, and
// never more than kSamplePixels.
TEST(Hueforge, SampleIsAnEvenGridOfThePicture) {
  struct Case {
    int width, height, step;
  } cases[] = {{200, 200, 1}, {201, 201, 2}, {600, 600, 3}, {417, 600, 3}, {20000, 20000, 100}, {1, 90000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    EXPECT_EQ(hueforge::SampleStep(c.width, c.height), c.step);
    const int64_t kept = ((c.width + c.step - 1) / c.step) * int64_t{(c.height + c.step - 1) / c.step};
    EXPECT_LE(kept, hueforge::kSamplePixels);
  }
  // Pixel (x, y) holds x in red and y in green: the sample is read back.
  TempDir dir;
  plat::Bitmap bmp;
  plat::NewBitmap(250, 230, 0, 0, 0, &bmp);
  for (int y = 0; y < bmp.height; ++y)
    for (int x = 0; x < bmp.width; ++x) {
      bmp.rgb[3 * (size_t(y) * bmp.width + x)] = uint8_t(x);
      bmp.rgb[3 * (size_t(y) * bmp.width + x) + 1] = uint8_t(y);
    }
  SavePng(bmp, dir / "grid.png");
  auto reader = plat::OpenPngImage(dir / "grid.png");
  ASSERT_NE(reader, nullptr);
  hueforge::PixelSample sample;
  ASSERT_TRUE(hueforge::SamplePicture(*reader, &sample));
  ASSERT_EQ(hueforge::SampleStep(250, 230), 2);
  ASSERT_EQ(sample.width, 125);
  ASSERT_EQ(sample.height, 115);
  for (int y = 0; y < sample.height; ++y)
    for (int x = 0; x < sample.width; ++x) {
      const uint8_t* p = &sample.rgba[4 * (size_t(y) * sample.width + x)];
      ASSERT_EQ((std::vector<int>{p[0], p[1], p[3]}), (std::vector<int>{2 * x, 2 * y, 255})) << x << "," << y;
    }
}

// The threads of this process, as the system lists them.
int ThreadCount() {
  int count = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++count;
  closedir(d);
  return count;
}

// The quantiser would start a team of threads for its parallel loops, and
// keep them, spinning, after the palette is made: it runs on the calling
// thread alone.
TEST(Hueforge, PalettesAreComputedWithoutThreads) {
  ASSERT_EQ(ThreadCount(), 1);
  hueforge::PixelSample sample;
  sample.width = 200;
  sample.height = 200;
  for (int i = 0; i < sample.width * sample.height; ++i)
    for (uint8_t v : {uint8_t(i * 7), uint8_t(i / 200), uint8_t(i * 13 / 7), uint8_t(255)}) sample.rgba.push_back(v);
  std::vector<uint8_t> palette;
  const hueforge::ColourHistogram histogram = hueforge::CountColours(sample);
  ASSERT_TRUE(hueforge::ComputePalette(histogram, 256, &palette));
  ASSERT_TRUE(hueforge::ComputePalette(histogram, 16, &palette, 1));
  EXPECT_EQ(ThreadCount(), 1);
}

// A picture far larger than any tile (12,000 x 12,000 pixels, 432 MB
// decoded) is read a band at a time: the tool's memory stays far below what
// the decoded picture would take.
TEST(Hueforge, LargePictureIsSampledWithinAModestBudget) {
  TempDir dir;
  plat::JpegWriter writer;
  const int side = 12000, band = 100;
  ASSERT_TRUE(writer.Start(side, side, 75));
  plat::Bitmap rows;
  plat::NewBitmap(side, band, 0, 0, 0, &rows);
  for (int y = 0; y < side; y += band) {
    for (int r = 0; r < band; ++r)
      for (int x = 0; x < side; ++x) {
        uint8_t* p = &rows.rgb[3 * (size_t(r) * side + x)];
        p[0] = uint8_t((x / 1000) * 20), p[1] = uint8_t(((y + r) / 1000) * 20), p[2] = 90;
      }
    ASSERT_TRUE(writer.WriteRows(rows, 0, band));
  }
  std::string bytes;
  ASSERT_TRUE(writer.Finish(&bytes));
  rows = plat::Bitmap();
  testutil::WriteAll(dir / "N450000_E0090000.JPG", bytes);
  // The tool's own peak, from the kernel's account of this one child as it
  // is waited for (the tool starts no process of its own).
  const pid_t pid = plat::Start(kTool, {"1", dir / "N450000_E0090000.JPG", dir / "F__1_1.JPG", dir / "F__1_1.pal",
                                        dir / "F__1_1_16c.pal"});
  ASSERT_GT(pid, 0);
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Bytes(dir / "F__1_1.JPG"), bytes);
  EXPECT_TRUE(HasColour(Bytes(dir / "F__1_1.pal"), {220, 220, 90}, 8));
  EXPECT_LT(usage.ru_maxrss, 64 * 1024) << "KiB";
}

// Files of an earlier run at the output paths, each with bytes of its own.
void WriteEarlierOutputs(const TempDir& dir) {
  for (const char* name : {"d.jpg", "p.pal", "p16.pal", "d.png"}) testutil::WriteAll(dir / name, std::string("earlier ") + name);
}

// Every file below the folder with its bytes.
std::vector<std::pair<std::string, std::string>> Contents(const TempDir& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : testutil::Tree(dir.path()))
    out.push_back({name, name.back() == '/' ? "" : testutil::ReadAll(dir / name)});
  return out;
}

// A failed run ends with exit code 1 and leaves the folder as it found it:
// the files of an earlier run at the output paths as they were, nothing
// beside them, whether it fails on its input or on writing one of its files
// (a path under a regular file cannot be created; a palette path that is a
// folder takes no file).
TEST(Hueforge, FailuresEndWithExitCodeOneAndLeaveEarlierFilesAsTheyWere) {
  TempDir dir;
  testutil::WriteAll(dir / "text.jpg", "not a picture");
  testutil::WriteAll(dir / "file", "a regular file");
  plat::MakeFolder(dir / "folder");
  const Rgb colours[4] = {{10, 200, 30}, {10, 200, 30}, {200, 10, 30}, {10, 20, 230}};
  SavePng(Quadrants(16, colours), dir / "png-named.JPG");
  ASSERT_TRUE(plat::SaveJpeg(Quadrants(16, colours), dir / "jpeg-named.png", 90));
  const std::string jpeg = dir / "jpeg-named.png", png = dir / "png-named.JPG";
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"missing source", {"1", dir / "none.jpg", dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}},
      {"not a picture", {"1", dir / "text.jpg", dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}},
      {"a PNG picture for a JPEG one", {"1", png, dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}},
      {"a JPEG picture for a PNG one", {"0", jpeg, dir / "d.png"}},
      {"palette paths missing", {"1", dir / "text.jpg", dir / "d.jpg"}},
      {"unknown mode", {"2", dir / "text.jpg", dir / "d.jpg"}},
      {"destination not writable", {"1", jpeg, dir / "file/d.jpg", dir / "p.pal", dir / "p16.pal"}},
      {"256-colour palette not writable", {"1", jpeg, dir / "d.jpg", dir / "file/x.pal", dir / "p16.pal"}},
      {"16-colour palette not writable", {"1", jpeg, dir / "d.jpg", dir / "p.pal", dir / "file/x.pal"}},
      {"16-colour palette path is a folder", {"1", jpeg, dir / "d.jpg", dir / "p.pal", dir / "folder"}},
      {"picture path is a folder", {"1", jpeg, dir / "folder", dir / "p.pal", dir / "p16.pal"}},
      {"PNG destination not writable", {"0", png, dir / "file/d.png"}},
      {"PNG destination is a folder", {"0", png, dir / "folder"}},
  };
  WriteEarlierOutputs(dir);
  const auto before = Contents(dir);
  for (const Case& c : cases) {
    EXPECT_EQ(RunTool(c.args), 1) << c.what;
    EXPECT_EQ(Contents(dir), before) << c.what;
  }
}

// A write the file size limit stops (the tool runs under it as a program
// does, SIGXFSZ at its default action) fails the run with exit code 1; the
// file it was writing goes, so an earlier run's files stay as they were and
// nothing is left beside them. The limit falls inside the picture, or
// inside the 256-colour palette.
TEST(Hueforge, AWriteTheFileSizeLimitStopsLeavesEarlierFilesAsTheyWere) {
  TempDir dir;
  const Rgb colours[4] = {{220, 30, 30}, {30, 180, 40}, {20, 40, 200}, {250, 250, 240}};
  ASSERT_TRUE(plat::SaveJpeg(Quadrants(8, colours), dir / "N453000_E0091500.JPG", 30));
  const size_t picture = Bytes(dir / "N453000_E0091500.JPG").size();
  ASSERT_LT(picture, 700u);
  WriteEarlierOutputs(dir);
  const auto before = Contents(dir);
  for (rlim_t limit : {rlim_t{picture / 2}, rlim_t{700}}) {
    EXPECT_EQ(testutil::RunWithFileLimit(limit, {kTool, "1", dir / "N453000_E0091500.JPG", dir / "d.jpg",
                                                 dir / "p.pal", dir / "p16.pal"}),
              1)
        << limit;
    EXPECT_EQ(Contents(dir), before) << limit;
  }
  // Without the limit the same run replaces them.
  ASSERT_EQ(RunTool({"1", dir / "N453000_E0091500.JPG", dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}), 0);
  EXPECT_EQ(Bytes(dir / "d.jpg"), Bytes(dir / "N453000_E0091500.JPG"));
  EXPECT_EQ(Bytes(dir / "p.pal").size(), 768u);
}

// A naming that fails leaves the earlier run's files at the paths as they
// were (the files already replaced are put back); where even those cannot
// be put back, they wait beside the paths, and the next run in that folder
// (here for another picture) puts them back whole, so Map never pairs a
// picture with another's palettes.
TEST(Hueforge, ANamingThatFailsLeavesEveryOutputOldOrNone) {
  TempDir dir;
  const Rgb colours[4] = {{220, 30, 30}, {30, 180, 40}, {20, 40, 200}, {250, 250, 240}};
  const std::string src = dir / "N453000_E0091500.JPG";
  ASSERT_TRUE(plat::SaveJpeg(Quadrants(16, colours), src, 90));
  struct Case {
    const char* what;
    std::vector<testutil::CallFailure> failures;
    bool putBackByTheNextRun;
  } cases[] = {{"the 16-colour palette's naming fails", {{"renameat2", 0, EIO, "p16.pal"}}, false},
               {"and the picture cannot be put back",
                {{"renameat2", 0, EIO, "p16.pal"}, {"exchange", 2, EIO, "d.jpg"}},
                true}};
  for (const Case& c : cases) {
    WriteEarlierOutputs(dir);
    const auto expected = Contents(dir);
    int code;
    {
      testutil::FailingCalls failing(c.failures);
      code = hueforge::RunPaletteTool({"1", src, dir / "d.jpg", dir / "p.pal", dir / "p16.pal"});
    }
    EXPECT_EQ(code, 1) << c.what;
    if (c.putBackByTheNextRun) {
      EXPECT_NE(Contents(dir), expected) << c.what;
      ASSERT_EQ(RunTool({"1", src, dir / "e.jpg", dir / "e.pal", dir / "e16.pal"}), 0) << c.what;
      for (const char* name : {"e.jpg", "e.pal", "e16.pal"}) std::remove((dir / name).c_str());
    }
    EXPECT_EQ(Contents(dir), expected) << c.what;
  }
}

// The picture is copied from its source after it was read: a copy whose
// reads of the source end before its size (a card that answers the rest with
// nothing), at once or after a piece, fails the tool with exit code 1 and
// leaves the earlier outputs as they were, so Map never stores an empty or
// cut picture as prepared.
TEST(Hueforge, ACopyThatReadsLessThanTheSourceFailsTheTool) {
  TempDir dir;
  const Rgb colours[4] = {{220, 30, 30}, {30, 180, 40}, {20, 40, 200}, {250, 250, 240}};
  const std::string jpeg = dir / "N453000_E0091500.JPG", png = dir / "symbol.png";
  // A picture of noise, so that its file takes more than one read.
  plat::Bitmap noise;
  plat::NewBitmap(300, 300, 0, 0, 0, &noise);
  for (size_t i = 0; i < noise.rgb.size(); ++i) noise.rgb[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
  ASSERT_TRUE(plat::SaveJpeg(noise, jpeg, 90));
  ASSERT_GT(Bytes(jpeg).size(), size_t{1} << 16);
  SavePng(Quadrants(16, colours), png);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string source;
    int nthRead;
  } cases[] = {
      {"JPEG, the first read ends", {"1", jpeg, dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}, "N453000_E0091500.JPG", 1},
      {"JPEG, the second read ends", {"1", jpeg, dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}, "N453000_E0091500.JPG", 2},
      {"PNG, the first read ends", {"0", png, dir / "d.png"}, "symbol.png", 1},
  };
  for (const Case& c : cases) {
    WriteEarlierOutputs(dir);
    const auto before = Contents(dir);
    int code;
    {
      testutil::FailingCalls failing({{"read", c.nthRead, testutil::kEndOfFile, c.source}});
      code = hueforge::RunPaletteTool(c.args);
    }
    EXPECT_EQ(code, 1) << c.what;
    EXPECT_EQ(Contents(dir), before) << c.what;
  }
}

// The sample's histogram holds each colour once, with its number of pixels,
// in the order of its first pixel; colours that differ in any one byte (red,
// green, blue or alpha) are apart.
TEST(Hueforge, TheHistogramCountsEachColourOnce) {
  const uint32_t a = 0xFF102030, b = 0xFF102031, c = 0xFF112030, d = 0xFE102030, e = 0xFF10A030;
  const std::vector<uint32_t> pixels = {e, a, b, a, c, d, b, a, e, e, e, c};
  hueforge::PixelSample sample;
  sample.width = static_cast<int>(pixels.size());
  sample.height = 1;
  for (uint32_t p : pixels)
    for (int shift : {0, 8, 16, 24}) sample.rgba.push_back(static_cast<uint8_t>(p >> shift));
  const hueforge::ColourHistogram histogram = hueforge::CountColours(sample);
  EXPECT_EQ(histogram.pixels, 12);
  std::vector<std::pair<uint32_t, uint32_t>> counted;
  for (const hueforge::ColourCount& colour : histogram.colours) counted.push_back({colour.rgba, colour.pixels});
  EXPECT_EQ(counted, (std::vector<std::pair<uint32_t, uint32_t>>{{e, 4}, {a, 3}, {b, 2}, {c, 2}, {d, 1}}));
}

// The tool writes no file through a link: links planted where it once put
// its files beside the outputs (a fixed name) lead to files that keep their
// bytes, and a link at an output path is replaced by the file, its target
// left alone.
TEST(Hueforge, NoFileIsWrittenThroughALink) {
  TempDir dir;
  const Rgb colours[4] = {{220, 30, 30}, {30, 180, 40}, {20, 40, 200}, {250, 250, 240}};
  const std::string src = dir / "N453000_E0091500.JPG";
  ASSERT_TRUE(plat::SaveJpeg(Quadrants(16, colours), src, 90));
  WriteEarlierOutputs(dir);
  testutil::WriteAll(dir / "victim", "the user's");
  for (const char* name : {"d.jpg.hueforge-new", "p.pal.hueforge-new", "p16.pal.hueforge-new", "p16.pal"}) {
    std::filesystem::remove(dir / name);
    std::filesystem::create_symlink(dir / "victim", dir / name);
  }
  ASSERT_EQ(RunTool({"1", src, dir / "d.jpg", dir / "p.pal", dir / "p16.pal"}), 0);
  EXPECT_EQ(testutil::ReadAll(dir / "victim"), "the user's");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "p16.pal"));
  EXPECT_EQ(Bytes(dir / "p16.pal").size(), 48u);
  EXPECT_EQ(Bytes(dir / "d.jpg"), Bytes(src));
}

}  // namespace
