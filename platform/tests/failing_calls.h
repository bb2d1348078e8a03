// System calls made to fail on purpose, in the test's own process: a test
// program that links the seam (platform_failing_calls) sees its own
// readdir, renameat2, unlinkat, linkat, fclose, flock and read called by the
// code under test, and each can be told to answer a failure, as the system
// does on a damaged disk or a file system that lacks a feature, or to let
// something happen just before it (another process's step, in the instant
// between two of the code's own).
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace testutil {

// The nth call (counted from 1 since the FailingCalls began; 0 for every
// call) of a function fails with the error given. The names: "readdir",
// "renameat2" (every rename), "exchange" and "noreplace" (the renames with
// RENAME_EXCHANGE or RENAME_NOREPLACE, counted apart as well), "unlinkat",
// "linkat", "fclose" (which closes the stream all the same, as a close
// that reports an error does), "flock" and "read"; a read given the error
// kEndOfFile answers 0, as a file that ends there. A failure with a name
// counts and fails only the calls on a path that ends with it: for readdir
// the folder read, for a rename or a link the name made, for unlinkat the
// name removed, for flock and read the file or folder of the descriptor.
// A failure with an action runs it, with that path, just before the call
// it strikes (with the error 0 the call then goes on as usual); the calls
// the action makes itself pass straight to the system.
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

}  // namespace testutil
