#include "process.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>

#include "files.h"
#include "paths.h"

extern char** environ;

namespace plat {

namespace {

struct Token {
  std::string text;
  bool quoted = false;  // any part of it stood in double quotes
};

std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0, n = s.size();
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= n) break;
    Token tok;
    bool inQuote = false;
    while (i < n) {
      char c = s[i];
      if ((c == ' ' || c == '\t') && !inQuote) break;
      if (c == '\\') {
        size_t k = 0;
        while (i < n && s[i] == '\\') {
          ++k;
          ++i;
        }
        if (i < n && s[i] == '"') {
          tok.text.append(k / 2, '\\');
          if (k % 2 == 1) {
            tok.text += '"';
            ++i;
          }
        } else {
          tok.text.append(k, '\\');
        }
      } else if (c == '"') {
        tok.quoted = true;
        if (inQuote && i + 1 < n && s[i + 1] == '"') {
          tok.text += '"';
          i += 2;
        } else {
          inQuote = !inQuote;
          ++i;
        }
      } else {
        tok.text += c;
        ++i;
      }
    }
    out.push_back(std::move(tok));
  }
  return out;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A command switch such as "/S", "/Q" or "/O"; an absolute Linux path such
// as "/tmp/x" is not one.
bool IsSwitch(const std::string& w) {
  return w.size() >= 2 && w.size() <= 3 && w[0] == '/' && std::isalpha(static_cast<unsigned char>(w[1])) &&
         w.find('/', 1) == std::string::npos;
}

bool IsExecutable(const std::string& p) { return !p.empty() && ::access(p.c_str(), X_OK) == 0 && FileExists(p); }

// The files a started program's standard input, output and error are
// redirected to, opened by its starter before the child exists, each on a
// descriptor above 2 so that putting one in place never takes another's.
// An output file is written as every file is (a FileBeside, not synced: a
// redirected output is a working file of its run): it takes its name, whole,
// once the program has ended, an earlier file of that name stays as it was
// until then, and a link at the name is replaced, never written through. A
// device (as /dev/null) takes the output as it is. An output and an error
// redirected to one file share it, as "2>&1" does.
class Redirections {
 public:
  explicit Redirections(const Redirect& redirect) {
    if (!redirect.input.empty()) ready_ = Place(0, ::open(Resolve(redirect.input).c_str(), O_RDONLY | O_CLOEXEC)) >= 0;
    if (ready_ && !redirect.output.empty()) ready_ = AddOutput(1, redirect.output);
    if (ready_ && !redirect.error.empty()) ready_ = AddOutput(2, redirect.error);
  }
  ~Redirections() {
    for (int fd : opened_) ::close(fd);
  }
  Redirections(const Redirections&) = delete;
  Redirections& operator=(const Redirections&) = delete;

  // False when a file could not be opened or made: the program is not started.
  bool ready() const { return ready_; }
  // The descriptors the child puts in place: (standard descriptor, descriptor).
  const std::vector<std::pair<int, int>>& placed() const { return placed_; }
  // Gives each output file its name, once the program has ended; false when
  // one cannot take it.
  bool Keep() {
    bool kept = true;
    for (OutputFile& o : outputs_)
      if (o.file && !o.file->Commit()) kept = false;
    return kept;
  }

 private:
  struct OutputFile {
    std::string onDisk;
    int fd;
    std::unique_ptr<FileBeside> file;  // none for a device
  };

  // Keeps fd, moved above 2, for the standard descriptor target; the
  // descriptor kept, or -1.
  int Place(int target, int fd) {
    const int above = fd < 0 || fd > 2 ? fd : ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (above != fd) ::close(fd);
    if (above < 0) return -1;
    opened_.push_back(above);
    placed_.push_back({target, above});
    return above;
  }

  bool AddOutput(int target, const std::string& path) {
    const std::string onDisk = ResolveTarget(path);
    for (const OutputFile& o : outputs_) {
      if (o.onDisk != onDisk) continue;
      placed_.push_back({target, o.fd});
      return true;
    }
    struct stat st;
    if (::lstat(onDisk.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      const int fd = Place(target, ::open(onDisk.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
      outputs_.push_back({onDisk, fd, nullptr});
      return fd >= 0;
    }
    BesideOptions options;
    options.durability = Durability::kUnsynced;
    auto file = std::make_unique<FileBeside>(path, options);
    if (!file->file()) return false;
    const int fd = Place(target, ::fcntl(fileno(file->file()), F_DUPFD_CLOEXEC, 3));
    outputs_.push_back({onDisk, fd, std::move(file)});
    return fd >= 0;
  }

  std::vector<std::pair<int, int>> placed_;
  std::vector<int> opened_;  // closed when the object goes
  std::vector<OutputFile> outputs_;
  bool ready_ = true;
};

// A program about to be started: everything its child needs, made before
// the child exists. Between vfork and execve the child runs on this
// process's memory and stack, so it only makes system calls over what is
// prepared here, and writes nothing this process reads back but the error
// that kept it from running the program.
class ChildStart {
 public:
  ChildStart(const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::pair<int, int>>& placed, bool endsWithParent)
      : path_(path), endsWithParent_(endsWithParent), placed_(placed) {
    argv_.push_back(const_cast<char*>(path_.c_str()));
    for (const auto& a : args) argv_.push_back(const_cast<char*>(a.c_str()));
    argv_.push_back(nullptr);
  }

  // Starts the child; its process id, 0 when the program could not be run.
  // Every signal is held from before the child exists until it runs the
  // program: one that came in between would run this program's handler in
  // the child, on this process's stack and memory. The child sets every
  // handler back to the default action (an ignored signal stays ignored,
  // as exec keeps it) before it lets signals in again, with this process's
  // own mask, just before execve.
  [[gnu::noinline]] pid_t Start() {
    sigset_t all;
    ::sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &mask_);
    starter_ = ::getpid();
    error_ = 0;
    const pid_t pid = ::vfork();
    if (pid == 0) RunChild();
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
    if (pid < 0) return 0;
    if (error_ != 0) {
      ::waitpid(pid, nullptr, 0);
      return 0;
    }
    return pid;
  }

 private:
  [[noreturn]] [[gnu::noinline]] void RunChild() {
    for (int signal = 1; signal < NSIG; ++signal) {
      struct sigaction action;
      if (::sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_DFL || action.sa_handler == SIG_IGN)
        continue;
      action.sa_handler = SIG_DFL;
      action.sa_flags = 0;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
    // The starter may have ended before the request took hold; then the
    // child has another parent already and must not run at all.
    if (endsWithParent_ && (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != starter_)) Fail(ESRCH);
    // Each redirection's descriptor (above 2) takes its standard place,
    // which execve keeps open.
    for (const auto& [target, fd] : placed_)
      if (::dup2(fd, target) < 0) Fail(errno);
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);
    ::execve(path_.c_str(), argv_.data(), environ);
    Fail(errno != 0 ? errno : ENOEXEC);
  }

  [[noreturn]] void Fail(int error) {
    error_ = error != 0 ? error : EIO;
    ::_exit(127);
  }

  const std::string& path_;
  const bool endsWithParent_;
  const std::vector<std::pair<int, int>>& placed_;
  std::vector<char*> argv_;
  sigset_t mask_;
  pid_t starter_ = 0;
  volatile int error_ = 0;  // set by the child when it cannot run the program
};

// Starts the program. A child that endsWithParent is killed when the
// process that started it ends, however that ends: a program that waits for
// a child (tilewright for the GDAL tools, Tessera for tilewright and Map, Map
// for Load.exe and the palette tool) would otherwise leave it running, and
// writing, after it was itself stopped. A program started to live on its own
// (the main application, a browser) does not end with its starter.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::vector<std::pair<int, int>>& placed, bool endsWithParent) {
  fflush(stdout);
  fflush(stderr);
  ChildStart child(path, args, placed, endsWithParent);
  return child.Start();
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& text) {
  std::vector<std::string> out;
  for (auto& t : Tokenize(text)) out.push_back(std::move(t.text));
  return out;
}

std::string QuoteArgument(const std::string& text) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count double only in front of a quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

std::string ArgumentText(const std::string& text) {
  if (!text.empty() && text.find_first_of(" \t\"<>") == std::string::npos) return text;
  return QuoteArgument(text);
}

std::string FindProgram(const std::string& program) {
  std::string p = program;
  while (!p.empty() && (p.back() == ' ' || p.back() == '\t')) p.pop_back();
  if (p.empty()) return "";
  if (LastSeparator(p) != std::string::npos) {
    std::string r = Resolve(p);
    return IsExecutable(r) ? r : "";
  }
  std::string here = Resolve("./" + p);
  if (IsExecutable(here)) return here;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string cand = Resolve(dir + "/" + p);
      if (IsExecutable(cand)) return cand;
    }
    start = end + 1;
  }
  return "";
}

pid_t Start(const std::string& program, const std::vector<std::string>& args) {
  std::string path = FindProgram(program);
  if (path.empty()) return 0;
  return Spawn(path, args, {}, /*endsWithParent=*/false);
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

ProcessResult RunAndWait(const std::string& program, const std::vector<std::string>& args,
                         const Redirect& redirect) {
  ProcessResult result;
  std::string path = FindProgram(program);
  if (path.empty()) return result;
  Redirections redirections(redirect);
  if (!redirections.ready()) return result;
  pid_t pid = Spawn(path, args, redirections.placed(), /*endsWithParent=*/true);
  if (pid == 0) return result;
  result.started = true;
  result.exitCode = Wait(pid);
  // An output that cannot take its name fails the run, as a write to it
  // that failed would.
  if (!redirections.Keep() && result.exitCode == 0) result.exitCode = 1;
  return result;
}

ProcessResult RunAndWait(const std::string& program, const std::string& paramText,
                         const Redirect& redirect) {
  return RunAndWait(program, SplitCommandLine(paramText), redirect);
}

bool SortFile(const std::string& in, const std::string& out) {
  FILE* f = Fopen(in, "r");
  if (!f) return false;
  std::vector<std::string> lines;
  std::string line;
  int ch;
  bool pending = false;
  while ((ch = fgetc(f)) != EOF) {
    if (ch == '\n') {
      lines.push_back(line);
      line.clear();
      pending = false;
    } else {
      line += static_cast<char>(ch);
      pending = true;
    }
  }
  if (pending) lines.push_back(line);
  const bool read = !ferror(f);
  fclose(f);
  if (!read) return false;
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  // The sorted file is a working file of its run: replaced whole, not
  // synced.
  return WriteFileWhole(out, TextModeBytes(text), Durability::kUnsynced);
}

ShellCommand ParseShellCommand(const std::string& commandLine) {
  std::vector<Token> tokens = Tokenize(commandLine);
  // Pull out unquoted redirections: "<file", "< file", ">file", "> file".
  ShellCommand command;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (!t.quoted && !t.text.empty() && (t.text[0] == '<' || t.text[0] == '>')) {
      std::string target = t.text.substr(1);
      if (target.empty() && i + 1 < tokens.size()) target = tokens[++i].text;
      (t.text[0] == '<' ? command.redirect.input : command.redirect.output) = target;
      continue;
    }
    command.words.push_back(t.text);
  }
  return command;
}

int RunShellCommand(const std::string& commandLine) {
  ShellCommand command = ParseShellCommand(commandLine);
  const std::vector<std::string>& words = command.words;
  const Redirect& redirect = command.redirect;
  if (words.empty()) return 0;
  std::string verb = Lower(words[0]);
  std::vector<std::string> rest(words.begin() + 1, words.end());

  if (verb == "rd" || verb == "rmdir") {
    bool tree = false;
    std::string folder;
    for (const auto& w : rest) {
      if (Lower(w) == "/s") tree = true;
      else if (!IsSwitch(w)) folder = w;
    }
    if (folder.empty()) return 1;
    if (tree) return RemoveTree(folder) ? 0 : 1;
    return ::rmdir(Resolve(folder).c_str()) == 0 ? 0 : 1;
  }
  if (verb == "del" || verb == "erase") {
    int removed = 0;
    bool listed = true;
    for (const auto& w : rest) {
      if (IsSwitch(w)) continue;  // such as /Q
      const int n = RemoveMatching(w);
      if (n < 0) listed = false;
      else removed += n;
    }
    return listed && removed > 0 ? 0 : 1;
  }
  if (verb == "sort") {
    std::string in = redirect.input, out = redirect.output;
    for (size_t i = 0; i < rest.size(); ++i) {
      if (Lower(rest[i]) == "/o" && i + 1 < rest.size()) out = rest[++i];
      else if (!IsSwitch(rest[i])) in = rest[i];
    }
    if (in.empty() || out.empty()) return 1;
    return SortFile(in, out) ? 0 : 1;
  }
  ProcessResult r = RunAndWait(words[0], rest, redirect);
  return r.started ? r.exitCode : -1;
}

}  // namespace plat
