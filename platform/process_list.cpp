// Process snapshot and termination through /proc and signals.
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/folder_fd.h"
#include "platform/process.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Returns the text after the last '/', the whole path when there is no '/', and "" when the path
// ends with '/'.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Collects the numeric entry names first, then reads each process. A process that ends between the
// two steps shows up only as unreadable files and is skipped.
std::optional<std::vector<ProcessEntry>> ListProcesses() {
  std::vector<std::string> pids;
  const FolderFd proc = OpenFolder("/proc", FolderUse::kList);
  if (!proc.Valid() || !ForEachEntry(proc.Get(), [&](const struct dirent& e) {
        const std::string name = e.d_name;
        // A name of at most nine digits always fits in a long, so std::stol below cannot overflow.
        if (!name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos)
          pids.push_back(name);
      }))
    return std::nullopt;
  std::vector<ProcessEntry> list;
  for (const std::string& name : pids) {
    const fs::path entry = fs::path("/proc") / name;
    ProcessEntry p;
    p.pid = static_cast<pid_t>(std::stol(name));
    std::ifstream status(entry / "status");
    std::string line;
    bool zombie = false, haveUid = false;
    while (std::getline(status, line)) {
      // Any 'Z' on the State line marks a zombie.
      if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) zombie = true;
      if (line.rfind("Uid:", 0) == 0) {
        std::istringstream in(line.substr(4));
        unsigned long real = 0;
        // The first number after "Uid:" is the real user id. A status that could not be read
        // leaves haveUid false.
        if (in >> real) {
          p.uid = static_cast<uid_t>(real);
          haveUid = true;
        }
      }
    }
    if (zombie || !haveUid) continue;
    std::error_code lec;
    // This fails for processes whose link cannot be read, which leaves exeName empty.
    fs::path exe = fs::read_symlink(entry / "exe", lec);
    if (!lec) {
      p.exeName = BaseName(exe.string());
      // The kernel adds this suffix when the running executable has been removed. The length test
      // keeps a name that is only the suffix.
      const std::string deleted = " (deleted)";
      if (p.exeName.size() > deleted.size() &&
          p.exeName.compare(p.exeName.size() - deleted.size(), deleted.size(), deleted) == 0)
        p.exeName.resize(p.exeName.size() - deleted.size());
    }
    std::ifstream cmdline(entry / "cmdline", std::ios::binary);
    std::string arg0;
    // The first NUL-ended field is argv[0]. When it is empty and exeName is too, the entry is
    // dropped below.
    std::getline(cmdline, arg0, '\0');
    p.argName = BaseName(arg0);
    if (p.exeName.empty() && p.argName.empty()) continue;
    list.push_back(p);
  }
  std::sort(list.begin(), list.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return list;
}

pid_t CurrentProcessId() { return ::getpid(); }
uid_t CurrentUserId() { return ::getuid(); }

bool TerminateProcess(pid_t pid) { return pid > 0 && ::kill(pid, SIGKILL) == 0; }

void ReapChildrenAutomatically() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  // With SA_NOCLDWAIT, ended children are never kept as zombies. A later waitpid then waits for
  // every child and fails, so Wait returns -1.
  sa.sa_flags = SA_NOCLDWAIT;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGCHLD, &sa, nullptr);
}

}  // namespace plat
