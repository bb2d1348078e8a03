// The one way a program of the system ends itself. Standard output and error
// are flushed, then the process exits with the code. Tests can trap the exit
// in-process: while an ExitTrap lives, Exit throws ExitTrapped instead.
#pragma once

namespace plat {

[[noreturn]] void Exit(int code);

struct ExitTrapped {
  int code;
};

class ExitTrap {
 public:
  ExitTrap();
  ~ExitTrap();
  ExitTrap(const ExitTrap&) = delete;
  ExitTrap& operator=(const ExitTrap&) = delete;
};

}  // namespace plat
