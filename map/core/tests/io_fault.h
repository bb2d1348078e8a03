// A fault on one file (io_fault.c) in a real program a test starts through
// the shell, and the shell run itself.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace iofault {

// The words that go in front of a program's path on a command line, so that
// the fault ("eio:<n>", "end:<n>", "close:<k>", "kill:<k>", "named:0")
// strikes the file of that name in the program of that name alone (not in
// the programs it starts). With head (hexadecimal bytes), a stream whose
// first write begins with them is one on the file too: a file written
// beside its name has none while it is written.
inline std::string Words(const std::string& file, const std::string& fault, const std::string& program,
                         const std::string& head = "") {
  return "LD_PRELOAD='" + std::string(NAVIMBRA_BIN) + "/libio_fault.so' IO_FAULT_FILE='" + file + "' IO_FAULT='" +
         fault + "' IO_FAULT_PROGRAM='" + program + "' IO_FAULT_HEAD='" + head + "' ";
}

// The first bytes a cartridge file is written with: the header's length
// (271) and its marker.
inline const std::string kCartridgeHead = "0f01aaffaaff";

// In front of a command: a bound of processor time far above what the
// programs use, so that one that would read on for ever after a failed read
// is ended (SIGXCPU) and the test fails, rather than waiting for it.
inline const std::string kCpuBound = "ulimit -t 60 && ";

struct Outcome {
  int code = -1;  // the exit code; -1 when the shell did not end normally
  std::string out;  // standard output and error, in the order written
};

// Runs a command line through the shell, its standard error joined to its
// standard output.
inline Outcome Run(const std::string& command) {
  Outcome o;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return o;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.out.append(buf, n);
  const int status = pclose(p);
  o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return o;
}

}  // namespace iofault
