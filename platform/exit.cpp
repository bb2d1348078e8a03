/*
 * Flushes both standard streams, then exits, or throws ExitTrapped while any ExitTrap is alive.
 */
#include "exit.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

namespace {
// Count of living ExitTraps; nested traps keep Exit throwing until the last is gone.
int g_traps = 0;
}

void Exit(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  if (g_traps > 0) throw ExitTrapped{code};
  std::exit(code);
}

ExitTrap::ExitTrap() { ++g_traps; }
ExitTrap::~ExitTrap() { --g_traps; }

}  // namespace plat
