// The host's standard output passed through a relay of its own, so that the
// answer stands alone on the last line whatever was printed before it.
//
// The programs a component starts (Tessera's tilewright.exe and Map.exe,
// and what they start) write to the host's standard output, and may leave a
// line unended: Map's error messages end with a bell and no line end, and a
// program killed half-way stops wherever it was. What went through a file
// descriptor cannot be read back from a pipe or a terminal, so while the
// method runs, standard output is a pipe that a process of the host's own
// copies to the real one, noting the last byte it passed.
#pragma once
#include <sys/types.h>

namespace host {

class OutputRelay {
 public:
  // From now on standard output goes through the relay. Where no relay can
  // be set up (no pipe or process to be had), it stays as it was.
  OutputRelay();
  // Finish, when it was not called.
  ~OutputRelay();
  OutputRelay(const OutputRelay&) = delete;
  OutputRelay& operator=(const OutputRelay&) = delete;

  // Ends the relay: standard output is the host's own again, once all that
  // was written to the relay (by every program that shares it) has passed.
  // True when the output so far ends at the start of a line: nothing
  // passed, or its last byte was a line end. False when a line is open, or
  // when that cannot be told (no relay, or a write of it failed): the
  // caller then starts a line of its own.
  bool Finish();

 private:
  int saved_ = -1;    // the real standard output while the relay runs
  pid_t relay_ = -1;  // the process that copies
  bool finished_ = false;
  bool atLineStart_ = false;
};

}  // namespace host
