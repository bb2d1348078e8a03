// Runs a piece of code with standard output captured and plat::Exit trapped,
// so fatal ends can be checked in-process.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "platform/exit.h"

namespace testutil {

struct Outcome {
  std::string out;
  int exitCode = -1;  // -1: the code returned without exiting
  bool exited() const { return exitCode != -1; }
};

template <class F>
Outcome CaptureRun(F&& f) {
  Outcome o;
  testing::internal::CaptureStdout();
  {
    plat::ExitTrap trap;
    try {
      f();
    } catch (const plat::ExitTrapped& e) {
      o.exitCode = e.code;
    }
  }
  o.out = testing::internal::GetCapturedStdout();
  return o;
}

}  // namespace testutil
