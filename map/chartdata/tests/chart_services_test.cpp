/*
 * Tests the chart library's services: Mercator conversion and its inverse, allocation helpers that
 * fill new memory with 0xFF, error and warning output printed directly or sent to a message hook,
 * line reading, and small string, date and file helpers. Errors end the run with exit code 1, so
 * they run inside CaptureRun.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "chart_fixture.h"
#include "platform/files.h"
#include "platform/tests/capture.h"

using chartfix::ChartTest;
using chartfix::Texts;
using testutil::CaptureRun;

namespace {
class ChartServices : public ChartTest {};
}  // namespace

TEST_F(ChartServices, MercatorConversion) {
  double y = 1, x = 1;
  LatLonToMercator(0, 0, y, x);
  EXPECT_NEAR(y, 0, 1e-9);
  EXPECT_EQ(x, 0);
  LatLonToMercator(45, 9.25, y, x);
  EXPECT_NEAR(y, 5621742.8, 0.1);
  // Easting is the longitude times 6378388.0, divided by 57.295779, the number of degrees per
  // radian.
  EXPECT_DOUBLE_EQ(x, 9.25 * 6378388.0 / 57.295779);
  struct {
    double lat, lon;
  } cases[] = {{45.5, 9.25}, {-33.9, 151.2}, {79.99, -179.9}, {0.001, 0}};
  for (const auto& c : cases) {
    double lat, lon;
    LatLonToMercator(c.lat, c.lon, y, x);
    MercatorToLatLon(y, x, lat, lon);
    EXPECT_NEAR(lat, c.lat, 1e-9);
    EXPECT_NEAR(lon, c.lon, 1e-9);
  }
}

TEST_F(ChartServices, AllocationFillsAndZeroGivesNone) {
  EXPECT_EQ(AllocOrDie(0), nullptr);
  auto* block = static_cast<unsigned char*>(AllocOrDie(37));
  ASSERT_NE(block, nullptr);
  // New blocks are filled with 0xFF, and growing a block keeps its old bytes.
  for (int i = 0; i < 37; ++i) EXPECT_EQ(block[i], 0xFF);
  block = static_cast<unsigned char*>(ReallocOrDie(block, 100));
  EXPECT_EQ(block[36], 0xFF);
  EXPECT_EQ(ReallocOrDie(block, 0), nullptr);  // the block stays the caller's
  EXPECT_EQ(FreeBlock(block), 0);
}

TEST_F(ChartServices, ErrorPrintsWithBellOrGoesToTheHookAndEndsTheRun) {
  auto plain = CaptureRun([] { ChartError("Invalid Object ID %d\n", 3000); });
  EXPECT_EQ(plain.exitCode, 1);
  EXPECT_EQ(plain.out, "ERROR: Invalid Object ID 3000\n\a");

  SetMessageHook(chartfix::Record);
  auto hooked = CaptureRun([] { ChartError("Chart already loaded.\n"); });
  EXPECT_EQ(hooked.exitCode, 1);
  EXPECT_EQ(hooked.out, "");
  ASSERT_EQ(Texts().size(), 1u);
  EXPECT_EQ(Texts()[0], "ERROR: Chart already loaded.\n");

  // A hook that discards everything (as Map installs) leaves no text at all.
  SetMessageHook([](const char*) {});
  auto silent = CaptureRun([] {
    ChartWarning("Delete node not found.\n");
    ChartError("x");
  });
  EXPECT_EQ(silent.exitCode, 1);
  EXPECT_EQ(silent.out, "");
}

TEST_F(ChartServices, WarningPrintsUnchangedOrGoesToTheHook) {
  auto plain = CaptureRun([] { ChartWarning("%s,%s empty string attribute.\n", "AREAOB", "STRING"); });
  EXPECT_FALSE(plain.exited());
  EXPECT_EQ(plain.out, "WARNING: AREAOB,STRING empty string attribute.\n");
  SetMessageHook(chartfix::Record);
  auto hooked = CaptureRun([] { ChartWarning("w %d", 5); });
  EXPECT_EQ(hooked.out, "");
  EXPECT_EQ(Texts(), std::vector<std::string>{"WARNING: w 5"});
}

TEST_F(ChartServices, LongMessagesAreCutAtTheirBuffers) {
  std::string big(5000, 'p');
  SetMessageHook(chartfix::Record);
  CaptureRun([&] { ChartWarning("Cannot open %s\n", big.c_str()); });
  auto o = CaptureRun([&] { ChartError("Cannot open %s\n", big.c_str()); });
  EXPECT_EQ(o.exitCode, 1);
  ASSERT_EQ(Texts().size(), 2u);
  // Each text is cut to its buffer less one byte: 1999 characters for warnings and 999 for errors.
  EXPECT_EQ(Texts()[0].size(), 1999u);
  EXPECT_EQ(Texts()[0].rfind("WARNING: Cannot open ppp", 0), 0u);
  EXPECT_EQ(Texts()[1].size(), 999u);
  EXPECT_EQ(Texts()[1].rfind("ERROR: Cannot open ppp", 0), 0u);
}

TEST_F(ChartServices, ReadLineDropEndSkipsTheRestOfALongLine) {
  testutil::TempDir dir;
  testutil::WriteAll(dir / "t.txt", "abcdefghij\r\nxy\r\n\r\nlast");
  FILE* f = plat::Fopen(dir / "t.txt", "rt");
  ASSERT_NE(f, nullptr);
  char buf[5];
  std::vector<std::string> lines;
  while (ReadLineDropEnd(buf, sizeof buf, f)) lines.push_back(buf);
  std::fclose(f);
  EXPECT_EQ(lines, (std::vector<std::string>{"abcd", "xy", "", "last"}));
}

TEST_F(ChartServices, SmallHelpers) {
  char text[] = "S01   ";
  TrimTrailingSpaces(text);
  EXPECT_STREQ(text, "S01");
  char blank[] = "   ";
  TrimTrailingSpaces(blank);
  EXPECT_STREQ(blank, "");
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_TRUE(IsLeapYear(2024));
  EXPECT_FALSE(IsLeapYear(1900));
  EXPECT_FALSE(IsLeapYear(2023));
  EXPECT_EQ(AddDoubles(0.5, 0.25), 0.75);
  static char work[30000];
  SetStringBuffer(work, sizeof work);
  EXPECT_EQ(StringBuffer(), work);
  EXPECT_EQ(StringBufferSize(), 30000);

  testutil::TempDir dir;
  testutil::WriteAll(dir / "s.bin", "0123456789");
  FILE* f = plat::Fopen(dir / "s.bin", "rb");
  // Origin 0 seeks from the start and origin 1 from the current position: after reading '4' the
  // position is 5, and 5 + 2 = 7.
  EXPECT_EQ(SeekFile(f, 4, 0), 0);
  EXPECT_EQ(std::fgetc(f), '4');
  EXPECT_EQ(SeekFile(f, 2, 1), 0);
  EXPECT_EQ(std::fgetc(f), '7');
  std::fclose(f);
}
