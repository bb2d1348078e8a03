// A scratch folder of a fuzz target, made once per process and removed at
// its end.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace fuzzing {

[[noreturn]] inline void Fail(const char* target, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", target, what.c_str());
  std::abort();
}

inline const std::string& Scratch() {
  static std::string folder;
  if (folder.empty()) {
    char tmpl[] = "/tmp/navimbra-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) Fail("fuzz", "no scratch folder");
    folder = tmpl;
    std::atexit([] { plat::RemoveTree(folder); });
  }
  return folder;
}

}  // namespace fuzzing
