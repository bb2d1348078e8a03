// Programs started through plat::RunAndWait and plat::Start: the signal
// actions a program begins with, whatever its starter does with them, and a
// child whose starter died before it could run the program.
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>

#include "platform/process.h"
#include "test_util.h"

using testutil::ReadAll;
using testutil::TempDir;

namespace {

// A starter killed in the instant between vfork and the child's request to
// end with it: armed in the starter, the child (on the starter's memory)
// kills it just before the request and waits until it has another parent.
// The real call is looked up before any child exists.
volatile bool killStarterAtRequest = false;
volatile pid_t starterToKill = 0;
using Prctl = int (*)(int, unsigned long, unsigned long, unsigned long, unsigned long);
const Prctl realPrctl = reinterpret_cast<Prctl>(::dlsym(RTLD_NEXT, "prctl"));

}  // namespace

extern "C" int prctl(int option, ...) {
  va_list list;
  va_start(list, option);
  unsigned long args[4];
  for (unsigned long& a : args) a = va_arg(list, unsigned long);
  va_end(list);
  if (option == PR_SET_PDEATHSIG && killStarterAtRequest && ::getpid() != starterToKill) {
    ::kill(starterToKill, SIGKILL);
    while (::getppid() == starterToKill) ::sched_yield();
  }
  return realPrctl(option, args[0], args[1], args[2], args[3]);
}

namespace {

const std::string kRecorder = std::string(NAVIMBRA_BIN) + "/argv_recorder";

// The two ways a program is started, in a process whose standard output is
// already where the program's is to go.
using Starter = std::function<int(const std::string& program, const std::vector<std::string>& args)>;
const std::pair<const char*, Starter> kStarters[] = {
    {"RunAndWait",
     [](const std::string& program, const std::vector<std::string>& args) {
       return plat::RunAndWait(program, args).exitCode;
     }},
    {"Start",
     [](const std::string& program, const std::vector<std::string>& args) {
       const pid_t pid = plat::Start(program, args);
       return pid > 0 ? plat::Wait(pid) : -1;
     }},
};

// A signal set from a line of /proc/<pid>/status ("SigIgn:", "SigCgt:").
unsigned long long SignalSet(const std::string& status, const std::string& field) {
  const size_t at = status.find("\n" + field);
  if (at == std::string::npos) return ~0ull;
  return std::stoull(status.substr(at + 1 + field.size()), nullptr, 16);
}

bool In(unsigned long long set, int signal) { return (set >> (signal - 1)) & 1; }

// A program starts with the signals its starter ignores still ignored (as
// under nohup, where SIGHUP is, or in a script's background job, SIGINT),
// and with those its starter catches at their default action: the
// starter's handlers are not the program's, and a caught signal is no
// ignored one (the signal that should end the program would pass
// unheard). A signal at its default stays there. The program (cat) shows
// its own actions.
TEST(Process, AProgramStartsWithTheSignalsItsStarterIgnoresAndNoOthersIgnored) {
  enum class At { kDefault, kIgnored, kCaught };
  struct Case {
    int signal;
    At atStarter;
  } cases[] = {{SIGHUP, At::kIgnored},  {SIGINT, At::kIgnored}, {SIGUSR1, At::kCaught},
               {SIGTERM, At::kCaught},  {SIGQUIT, At::kCaught}, {SIGUSR2, At::kDefault}};
  for (const auto& [how, start] : kStarters) {
    TempDir dir;
    const std::string shown = dir / "status.txt";
    std::fflush(stdout);
    const pid_t starter = ::fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      testutil::DefaultSignals();
      for (const Case& c : cases) {
        struct sigaction action {};
        action.sa_handler = c.atStarter == At::kIgnored ? SIG_IGN : c.atStarter == At::kCaught ? +[](int) {} : SIG_DFL;
        ::sigaction(c.signal, &action, nullptr);
      }
      const int out = ::open(shown.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (out < 0 || ::dup2(out, 1) != 1) ::_exit(2);
      ::_exit(start("/bin/cat", {"/proc/self/status"}) == 0 ? 0 : 1);
    }
    ASSERT_EQ(testutil::WaitForExit(starter), 0) << how;
    const std::string status = ReadAll(shown);
    const unsigned long long ignored = SignalSet(status, "SigIgn:"), caught = SignalSet(status, "SigCgt:");
    for (const Case& c : cases) {
      EXPECT_EQ(In(ignored, c.signal), c.atStarter == At::kIgnored) << how << " signal " << c.signal;
      EXPECT_FALSE(In(caught, c.signal)) << how << " signal " << c.signal;
    }
  }
}

// A child whose starter dies before the child's request to end with it
// takes hold would outlive it and run the program unseen: it checks that
// its starter still lives once the request holds, and runs nothing when it
// does not. The starter is killed at that very instant; a helper that takes
// over the orphans sees how the child ended, and the program never ran.
TEST(Process, AChildWhoseStarterDiedBeforeItRanRunsNothing) {
  TempDir dir;
  const std::string record = dir / "ran.txt";
  std::fflush(stdout);
  const pid_t helper = ::fork();
  ASSERT_GE(helper, 0);
  if (helper == 0) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t starter = ::fork();
    if (starter == 0) {
      starterToKill = ::getpid();
      killStarterAtRequest = true;
      plat::RunAndWait(kRecorder, std::vector<std::string>{record, "7"});
      ::_exit(0);
    }
    int status = 0;
    const bool starterKilled =
        ::waitpid(starter, &status, 0) == starter && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    const pid_t orphan = ::waitpid(-1, &status, 0);
    const int code = orphan > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // 127: the child gave up before running anything; 7: the program ran.
    ::_exit(!starterKilled ? 2 : code == 127 ? 0 : code == 7 ? 3 : 4);
  }
  EXPECT_EQ(testutil::WaitForExit(helper), 0);
  EXPECT_FALSE(std::filesystem::exists(record));
}

// A redirected output is written as every file is: it takes its name,
// whole, once the program has ended. Until then an earlier file of that name
// is as it was (the program itself reads it), and a program that cannot be
// started leaves it so; a link at the name is replaced, and the file it
// leads to keeps its bytes; an output and an error of one file share it;
// a device takes the output as it is and stays a device. Nothing is left
// beside the files.
TEST(Process, ARedirectedOutputReplacesItsFileWholeWhenTheProgramEnds) {
  TempDir dir;
  namespace fs = std::filesystem;
  testutil::WriteAll(dir / "victim.txt", "the user's");
  fs::create_symlink(dir / "victim.txt", dir / "linked.txt");
  testutil::WriteAll(dir / "out.txt", "earlier output");
  testutil::WriteAll(dir / "script", "no interpreter line");
  fs::permissions(dir / "script", fs::perms::owner_all);
  const auto run = [](const std::string& command, const plat::Redirect& redirect, const std::string& arg = "") {
    const plat::ProcessResult r = plat::RunAndWait("/bin/sh", std::vector<std::string>{"-c", command, arg}, redirect);
    return r.started ? r.exitCode : -1;
  };

  EXPECT_FALSE(plat::RunAndWait(dir / "script", std::vector<std::string>{}, {"", dir / "out.txt"}).started);
  EXPECT_EQ(ReadAll(dir / "out.txt"), "earlier output");
  EXPECT_EQ(run("cat \"$0\" >&2; echo new output", {"", dir / "out.txt", dir / "seen.txt"}, dir / "out.txt"), 0);
  EXPECT_EQ(ReadAll(dir / "seen.txt"), "earlier output");
  EXPECT_EQ(ReadAll(dir / "out.txt"), "new output\n");

  EXPECT_EQ(run("echo into the link", {"", dir / "linked.txt"}), 0);
  EXPECT_EQ(ReadAll(dir / "victim.txt"), "the user's");
  EXPECT_FALSE(fs::is_symlink(dir / "linked.txt"));
  EXPECT_EQ(ReadAll(dir / "linked.txt"), "into the link\n");

  EXPECT_EQ(run("echo out; echo err >&2; echo out again", {"", dir / "both.txt", dir / "both.txt"}), 0);
  EXPECT_EQ(ReadAll(dir / "both.txt"), "out\nerr\nout again\n");

  EXPECT_EQ(run("echo nowhere; echo nowhere >&2", {"", "/dev/null", "/dev/null"}), 0);
  struct stat null;
  ASSERT_EQ(::lstat("/dev/null", &null), 0);
  EXPECT_TRUE(S_ISCHR(null.st_mode));

  EXPECT_EQ(testutil::Tree(dir.path()), (std::vector<std::string>{"both.txt", "linked.txt", "out.txt", "script",
                                                                  "seen.txt", "victim.txt"}));
}

}  // namespace
