// The one clock of the system. Every "now" (cartridge dates, GPX times, PLT
// dates, track headers) comes from here, so tests can fix it: in-process with
// SetClock, or for a child process through the NAVIMBRA_CLOCK environment
// variable (seconds since 1970, UTC).
#pragma once
#include <ctime>
#include <optional>

namespace plat {

std::time_t Now();
void SetClock(std::optional<std::time_t> fixed);
// Now() broken down in UTC.
std::tm NowUtc();

}  // namespace plat
