#include "output_relay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace host {

namespace {

// How the relay ended, as its exit code.
constexpr int kAtLineStart = 0;  // nothing passed, or a line end last
constexpr int kLineOpen = 1;     // the last byte passed was no line end
constexpr int kWriteFailed = 2;  // a write to the real output failed

// The relay's whole life, in the process made for it: copies every byte
// read from in to out until no program holds the pipe open any more. After
// a failed write it reads on without writing, so that no program blocks on
// a full pipe.
[[noreturn]] void Relay(int in, int out) {
  static char buffer[1 << 16];
  bool atLineStart = true, failed = false;
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    atLineStart = buffer[got - 1] == '\n';
    for (ssize_t done = 0; !failed && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) failed = true;
      else done += put;
    }
  }
  ::_exit(failed ? kWriteFailed : atLineStart ? kAtLineStart : kLineOpen);
}

}  // namespace

OutputRelay::OutputRelay() {
  std::fflush(stdout);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return;
  // The real output, kept by the host alone: the programs it starts get the
  // pipe.
  saved_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const pid_t hostPid = ::getpid();
  if (saved_ >= 0) relay_ = ::fork();
  if (relay_ == 0) {
    // The relay ends with the host, as the programs the host starts do.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != hostPid) ::_exit(kWriteFailed);
    ::close(pipe[1]);
    Relay(pipe[0], saved_);
  }
  ::close(pipe[0]);
  // The relay ends when the last holder of the pipe's writing end lets go.
  const bool relaying = relay_ > 0 && ::dup2(pipe[1], STDOUT_FILENO) == STDOUT_FILENO;
  ::close(pipe[1]);
  if (relaying) return;
  if (relay_ > 0) ::waitpid(relay_, nullptr, 0);
  relay_ = -1;
  if (saved_ >= 0) ::close(saved_);
  saved_ = -1;
}

OutputRelay::~OutputRelay() { Finish(); }

bool OutputRelay::Finish() {
  if (finished_) return atLineStart_;
  finished_ = true;
  if (relay_ <= 0) return atLineStart_ = false;
  // What the host itself printed goes through the relay first; then the
  // host's end of the pipe closes as the real output takes its place.
  std::fflush(stdout);
  const bool restored = ::dup2(saved_, STDOUT_FILENO) == STDOUT_FILENO;
  // Without the real output back, none at all: the relay must end, and the
  // answer then fails as on a full disk.
  if (!restored) ::close(STDOUT_FILENO);
  ::close(saved_);
  saved_ = -1;
  int status = 0;
  pid_t waited;
  while ((waited = ::waitpid(relay_, &status, 0)) < 0 && errno == EINTR) {
  }
  atLineStart_ = restored && waited == relay_ && WIFEXITED(status) && WEXITSTATUS(status) == kAtLineStart;
  return atLineStart_;
}

}  // namespace host
