// What killed writers leave, made by the writers themselves: a test that
// needs a killed writer's side file beside a path gets one that a real
// FileBeside made and a real SIGKILL left.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/files.h"

namespace testutil {

// The side file a writer of path left when it was killed before its Commit
// (a FileBeside that names its file, as on a file system without unnamed
// files, with the tag given), holding content: its name in path's folder,
// "" when none was made.
inline std::string KilledWritersSideFile(const std::string& path, const std::string& tag = "new",
                                         const std::string& content = "half of it") {
  int names[2];
  if (::pipe(names) != 0) return "";
  std::fflush(nullptr);
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::close(names[0]);
    plat::BesideOptions options;
    options.unnamed = false;
    options.tag = tag;
    options.durability = plat::Durability::kUnsynced;  // a writer that removes nothing first
    plat::FileBeside beside(path, options);
    if (beside.file() && std::fputs(content.c_str(), beside.file()) >= 0 && std::fflush(beside.file()) == 0) {
      const std::string& side = beside.sidePath();
      const std::string name = side.substr(side.rfind('/') + 1);
      if (::write(names[1], name.data(), name.size()) != static_cast<ssize_t>(name.size())) ::_exit(1);
    }
    ::close(names[1]);
    ::raise(SIGKILL);
  }
  ::close(names[1]);
  std::string name;
  char buffer[512];
  ssize_t got;
  while ((got = ::read(names[0], buffer, sizeof buffer)) > 0) name.append(buffer, static_cast<size_t>(got));
  ::close(names[0]);
  int status = 0;
  if (writer < 0 || ::waitpid(writer, &status, 0) != writer || !WIFSIGNALED(status)) return "";
  return name;
}

}  // namespace testutil
