/*
 * Now returns the SetClock value when one is set, else NAVIMBRA_CLOCK when it parses whole as a
 * decimal integer, else the system time; NowUtc breaks that down in UTC.
 */
#include "clock.h"

#include <cstdlib>

namespace plat {

namespace {
std::optional<std::time_t> g_fixed;
}

std::time_t Now() {
  if (g_fixed) return *g_fixed;
  if (const char* env = std::getenv("NAVIMBRA_CLOCK")) {
    char* end = nullptr;
    long long v = std::strtoll(env, &end, 10);
    if (end != env && *end == '\0') return static_cast<std::time_t>(v);
  }
  return std::time(nullptr);
}

void SetClock(std::optional<std::time_t> fixed) { g_fixed = fixed; }

std::tm NowUtc() {
  std::time_t t = Now();
  std::tm out{};
  gmtime_r(&t, &out);
  return out;
}

}  // namespace plat
