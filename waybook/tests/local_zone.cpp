// Every waybook test runs with the local time zone away from UTC (5:45 ahead,
// so neither hours nor minutes agree), so that a local time written where
// UTC belongs fails the tests on any machine, a UTC one included. Child
// processes started by the tests inherit the zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

class LocalZoneAwayFromUtc : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "<+0545>-5:45", 1);
    ::tzset();
  }
};

[[maybe_unused]] ::testing::Environment* const kZone =
    ::testing::AddGlobalTestEnvironment(new LocalZoneAwayFromUtc);

TEST(LocalZone, IsNotUtc) {
  std::time_t t = 1204711445;  // 2008-03-05 10:04:05 UTC
  std::tm local{}, utc{};
  localtime_r(&t, &local);
  gmtime_r(&t, &utc);
  EXPECT_EQ(utc.tm_hour, 10);
  EXPECT_EQ(local.tm_hour, 15);
  EXPECT_EQ(local.tm_min, 49);
}

}  // namespace
