// Temporary folders for tests that touch the file system.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace testutil {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "navimbra-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A folder of its own on another file system than the folder given
// (/dev/shm), removed with the object; path() is empty where there is none
// here.
class TempDirElsewhere {
 public:
  explicit TempDirElsewhere(const std::string& than) {
    std::string made = "/dev/shm/navimbra-XXXXXX";
    struct stat here, there;
    if (::stat("/dev/shm", &there) != 0 || ::stat(than.c_str(), &here) != 0 || here.st_dev == there.st_dev ||
        !::mkdtemp(made.data()))
      return;
    path_ = made;
  }
  ~TempDirElsewhere() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TempDirElsewhere(const TempDirElsewhere&) = delete;
  TempDirElsewhere& operator=(const TempDirElsewhere&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Changes the current folder for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& to) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~ScopedCwd() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Every entry below root, relative to it with "/" between names and a
// trailing "/" on folders, sorted.
inline std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::recursive_directory_iterator(root))
    out.push_back(std::filesystem::relative(e.path(), root).generic_string() + (e.is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// Runs f in a child process whose files cannot grow past limit bytes: a
// write beyond it fails as on a full disk (SIGXFSZ is ignored there, as
// every program ignores it at start, so the write answers EFBIG instead of
// ending the process). For code run in the test's own process; a real
// program runs under the limit through RunWithFileLimit. True when f
// returned true in the child.
inline bool InChildWithFileLimit(rlim_t limit, const std::function<bool()>& f) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = limit;
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(2);
    ::_exit(f() ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Puts every signal at its default action and lets it through, in a child
// process about to run what a test signals. A process keeps the signals it
// was started with ignored, and hands them on to the programs it starts
// (under nohup SIGHUP is ignored, in a background job of a script or of
// some CI runners SIGINT and SIGQUIT): a signal the test sends would not
// end the program under test as it ends one started from a terminal.
inline void DefaultSignals() {
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::signal(sig, SIG_DFL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts a real program (argv[0] its path) in a child process, as a shell
// in a terminal starts it: every signal at its default action
// (DefaultSignals), whatever this process inherited. Its files cannot grow
// past fileLimit bytes (a program that does not ignore SIGXFSZ itself is
// then ended by it, 128 + SIGXFSZ, 153), and its standard output goes to
// outFile when one is given. Its process id, -1 when it could not be
// started.
inline pid_t StartProgram(const std::vector<std::string>& argv, rlim_t fileLimit = RLIM_INFINITY,
                          const std::string& outFile = "") {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const pid_t child = ::fork();
  if (child != 0) return child;
  DefaultSignals();
  if (!outFile.empty()) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || ::dup2(out, 1) < 0) ::_exit(120);
  }
  const rlimit r{fileLimit, fileLimit};
  if (fileLimit != RLIM_INFINITY && ::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(121);
  ::execv(pointers[0], pointers.data());
  ::_exit(122);
}

// Waits for a child: its exit code, 128 + the signal for one a signal
// ended, -1 when it cannot be waited for.
inline int WaitForExit(pid_t child) {
  int status = 0;
  if (child <= 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// Waits, however long it takes, until fd is readable (an event the test is
// told of through it: a pipe, a signalfd) or the child ends, whichever
// comes first. True when the event came; the child is not reaped.
inline bool WaitForEventOrExit(int fd, pid_t child) {
  const int exited = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  if (exited < 0) return false;
  pollfd waits[2] = {{fd, POLLIN, 0}, {exited, POLLIN, 0}};
  int ready;
  while ((ready = ::poll(waits, 2, -1)) < 0 && errno == EINTR) {
  }
  ::close(exited);
  return ready > 0 && (waits[0].revents & POLLIN);
}

// Runs a real program (argv[0] its path) through StartProgram, its files
// limited to limit bytes, its standard output going to outFile when one is
// given. Its exit code as WaitForExit gives it.
inline int RunWithFileLimit(rlim_t limit, const std::vector<std::string>& argv, const std::string& outFile = "") {
  return WaitForExit(StartProgram(argv, limit, outFile));
}

// The user the tests of permissions act as: "nobody" (65534) when the tests
// run as root, which writes whatever a file's mode says, else the user
// running them. The files such a test hands to that user are given to it
// (Own), and its folders opened to it.
inline uid_t UnprivilegedUser() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }
inline gid_t UnprivilegedGroup() { return ::geteuid() == 0 ? 65534 : ::getegid(); }
inline bool Own(const std::string& path) { return ::lchown(path.c_str(), UnprivilegedUser(), UnprivilegedGroup()) == 0; }

// Runs f in a child process acting as UnprivilegedUser(). True when f
// returned true there.
inline bool InChildAsUnprivilegedUser(const std::function<bool()>& f) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(UnprivilegedGroup()) != 0 ||
                             ::setuid(UnprivilegedUser()) != 0))
      ::_exit(2);
    ::_exit(f() ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testutil
