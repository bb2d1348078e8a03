// A storage card with one flaky file, for a program this library is
// preloaded into (LD_PRELOAD). The file is the one whose last path component
// is $FLAKY_CARD_NAME (a path given to the calls below, or the file a read
// reads); $FLAKY_CARD_FAULT says what goes wrong with it:
//
//   look        the first look at it (stat, lstat, fstatat, open, openat,
//               fopen, faccessat) fails with EIO, as a card's read error
//               does; later looks see it as it is.
//   short-read  every read of it (read, fread) ends at once, as at the end of
//               the file, without an error.
//
// Every other call goes on to the C library unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool NamesTheFile(const char* path) {
  const char* name = getenv("FLAKY_CARD_NAME");
  if (!name || !path) return false;
  const char* slash = strrchr(path, '/');
  return strcmp(slash ? slash + 1 : path, name) == 0;
}

bool Fault(const char* which) {
  const char* fault = getenv("FLAKY_CARD_FAULT");
  return fault && strcmp(fault, which) == 0;
}

// True once, for the first look at the file.
bool FailThisLook(const char* path) {
  static bool failed = false;
  if (failed || !Fault("look") || !NamesTheFile(path)) return false;
  failed = true;
  errno = EIO;
  return true;
}

// Whether a read of the descriptor is a read of the file.
bool ReadsTheFile(int fd) {
  if (!Fault("short-read")) return false;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return NamesTheFile(target);
}

template <class F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int stat(const char* path, struct stat* st) {
  if (FailThisLook(path)) return -1;
  return Next<int (*)(const char*, struct stat*)>("stat")(path, st);
}

int lstat(const char* path, struct stat* st) {
  if (FailThisLook(path)) return -1;
  return Next<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
  if (FailThisLook(path)) return -1;
  return Next<int (*)(int, const char*, struct stat*, int)>("fstatat")(dir, path, st, flags);
}

int faccessat(int dir, const char* path, int mode, int flags) {
  if (FailThisLook(path)) return -1;
  return Next<int (*)(int, const char*, int, int)>("faccessat")(dir, path, mode, flags);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (FailThisLook(path)) return -1;
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
  va_end(args);
  if (FailThisLook(path)) return -1;
  return Next<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
  if (FailThisLook(path)) return nullptr;
  return Next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

ssize_t read(int fd, void* buffer, size_t n) {
  if (ReadsTheFile(fd)) return 0;
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, n);
}

size_t fread(void* buffer, size_t size, size_t n, FILE* f) {
  if (ReadsTheFile(fileno(f))) return 0;
  return Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread")(buffer, size, n, f);
}

}  // extern "C"
