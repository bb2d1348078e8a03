// System calls made to fail on purpose, in the test's own process: a test
// program that links the seam (platform_failing_calls) sees its own
// readdir, renameat2, unlinkat, linkat, fread, fclose, fsync, syncfs,
// flock and read called by the code under test, and each can be told to answer a failure,
// as the system does on a damaged disk or a file system that lacks a
// feature, or to run something of the test's just before it (another
// writer's step, a kill).
//
// The same seam, built as a module (platform_failing_calls_preload) and
// preloaded into a real program (LD_PRELOAD), takes its failures from the
// environment: NAVIMBRA_FAILING_CALLS holds "call:nth:what[:name]" entries
// separated by ';', what being an errno number to fail with or "kill" for
// a SIGKILL of the program just before the call. It acts in that program
// only: the programs it starts do not inherit it.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace testutil {

// The nth call (counted from 1 since the FailingCalls began; 0 for every
// call) of a function fails with the error given (none with 0). The names:
// "readdir", "renameat2" (every rename), "exchange" and "noreplace" (the
// renames with RENAME_EXCHANGE or RENAME_NOREPLACE, counted apart as well),
// "unlinkat", "linkat", "fread" (which reads nothing and leaves the
// stream's error set), "fclose" (which closes the stream all the same, as a
// close that reports an error does), "fsync", "syncfs", "flock" and "read";
// a read given the error kEndOfFile answers 0, as a file that ends there. A
// failure with a name counts and fails only the calls on a path that ends
// with it: for readdir the folder read, for fread, flock and read the file
// or folder of the descriptor, for a rename or a link the name made, for
// unlinkat the name removed. A failure with an action (`before`) runs it,
// with that path, just before the call it strikes (with the error 0 the
// call then goes on as usual); the calls the action makes itself pass
// straight to the system.
inline constexpr int kEndOfFile = -1;
struct CallFailure {
  std::string call;
  int nth;
  int error;
  std::string name = "";
  std::function<void(const std::string& path)> before = nullptr;
};

// The failures hold while the object lives; the calls are counted from its
// start. One at a time in a process.
class FailingCalls {
 public:
  explicit FailingCalls(std::vector<CallFailure> failures);
  ~FailingCalls();
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;
  // How often the function was called since the start.
  int Calls(const std::string& call) const;
};

// Every fsync (fileSystem false) and syncfs (true) of the process is shown
// to `seen`, with the descriptor synced, before it is made, while the
// object lives.
class SyncWatch {
 public:
  explicit SyncWatch(std::function<void(int fd, bool fileSystem)> seen);
  ~SyncWatch();
  SyncWatch(const SyncWatch&) = delete;
  SyncWatch& operator=(const SyncWatch&) = delete;
};

}  // namespace testutil
