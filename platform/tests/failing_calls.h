// System calls made to fail on purpose, in the test's own process: a test
// program that links the seam (platform_failing_calls) sees its own
// readdir, renameat2, unlinkat, linkat, fread and fclose called by the code
// under test, and each can be told to answer a failure, as the system does
// on a damaged disk or a file system that lacks a feature.
#pragma once
#include <string>
#include <vector>

namespace testutil {

// The nth call (counted from 1 since the FailingCalls began; 0 for every
// call) of a function fails with the error given. The names: "readdir",
// "renameat2" (every rename), "exchange" and "noreplace" (the renames with
// RENAME_EXCHANGE or RENAME_NOREPLACE, counted apart as well), "unlinkat",
// "linkat", "fread" (which reads nothing and leaves the stream's error set)
// and "fclose" (which closes the stream all the same, as a close that
// reports an error does). A failure with a name counts and fails only the
// calls on a path that ends with it: for readdir the folder read, for fread
// the file read, for a rename or a link the name made, for unlinkat the name
// removed.
struct CallFailure {
  std::string call;
  int nth;
  int error;
  std::string name = "";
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
