// Map.exe run as a real process in a scratch folder, for the end-to-end
// tests: the build's Map.exe, Load.exe and Hueforge.exe in a program folder,
// a copy of the sample data as the working folder.
#pragma once
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/tests/test_util.h"

namespace mapruns {

struct MapRun {
  int code = -1;
  std::string out;
};

// The three programs into prog, the sample data folder copied to work.
inline void PrepareFolders(const std::string& prog, const std::string& work) {
  namespace fs = std::filesystem;
  fs::create_directories(prog);
  for (const char* program : {"Map.exe", "Load.exe", "Hueforge.exe"})
    fs::copy_file(std::string(NAVIMBRA_BIN) + "/" + program, prog + "/" + program);
  fs::copy(std::string(NAVIMBRA_SOURCE) + "/sample/Tessera", work, fs::copy_options::recursive);
}

// Map.exe of prog in the working folder work on the tiles "<tiles>\*.jpg" at
// a level, with a fixed clock; its exit code, and its output (kept in
// outFile).
inline MapRun Assemble(const std::string& prog, const std::string& work, const std::string& tiles,
                       const std::string& level, const std::string& outFile) {
  const std::string cmd = "cd '" + work + "' && NAVIMBRA_CLOCK=1789000000 '" + prog + "/Map.exe' EU-R123.45 '" +
                          work + "' '" + tiles + "\\*.jpg' " + level + " > '" + outFile + "' 2>&1";
  const int status = std::system(cmd.c_str());
  return {WEXITSTATUS(status), testutil::ReadAll(outFile)};
}

}  // namespace mapruns
