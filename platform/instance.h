// A named marker that one process at a time can hold, as the original
// platform's named mutex that only marks a running instance: a lock file in
// the runtime folder, locked with flock for the life of the process. The
// runtime folder is NAVIMBRA_RUNTIME_DIR, else XDG_RUNTIME_DIR, else /tmp.
#pragma once
#include <string>

namespace plat {

constexpr int kErrorAlreadyExists = 183;

class NamedMutex {
 public:
  NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
  ~NamedMutex() { Close(); }

  // Creates (or opens) the marker. The result is the creation's error code:
  // 0 when this process now holds it, kErrorAlreadyExists when another process
  // does, another nonzero code when the lock file cannot be made.
  int Create(const std::string& name);
  // Gives the marker up.
  void Close();

 private:
  int fd_ = -1;
};

// The folder of the lock files.
std::string RuntimeFolder();

}  // namespace plat
