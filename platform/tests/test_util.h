// Temporary folders for tests that touch the file system.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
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

// Runs a real program (argv[0] its path) in a child process whose files
// cannot grow past limit bytes, its standard output going to outFile when
// one is given. SIGXFSZ is at its default action there, whatever this
// process inherited: a program that does not ignore it itself is ended by
// it (exit code 128 + SIGXFSZ, 153). The exit code, 128 + the signal for a
// program a signal ended, -1 when it could not be run.
inline int RunWithFileLimit(rlim_t limit, const std::vector<std::string>& argv, const std::string& outFile = "") {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (!outFile.empty()) {
      const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (out < 0 || ::dup2(out, 1) < 0) ::_exit(120);
    }
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit r{limit, limit};
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) ::_exit(121);
    ::execv(pointers[0], pointers.data());
    ::_exit(122);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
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
