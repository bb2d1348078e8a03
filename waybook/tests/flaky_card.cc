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
//   kill        the program is killed (SIGKILL) at its $FLAKY_CARD_STEP-th
//               call (counted from 1) that changes a file or a folder:
//               write, pwrite, ftruncate, fsync, fdatasync, rename, link
//               and unlink in each of their forms, whatever file they
//               change ($FLAKY_CARD_NAME is not used). The call is not
//               made: the program ends at that exact step, as one killed
//               there or cut off by a power failure (where all it wrote
//               before had reached the card).
//
// Every other call goes on to the C library unchanged.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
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

// Counts a call that changes the card; the one the kill is due at does not
// return.
void Step() {
  static long steps = 0;
  if (!Fault("kill")) return;
  const char* at = getenv("FLAKY_CARD_STEP");
  if (at && ++steps == atol(at)) raise(SIGKILL);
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

ssize_t write(int fd, const void* buffer, size_t n) {
  Step();
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, buffer, n);
}

ssize_t pwrite(int fd, const void* buffer, size_t n, off_t offset) {
  Step();
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buffer, n, offset);
}

ssize_t pwrite64(int fd, const void* buffer, size_t n, off_t offset) {
  Step();
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, buffer, n, offset);
}

int ftruncate(int fd, off_t length) {
  Step();
  return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int ftruncate64(int fd, off_t length) {
  Step();
  return Next<int (*)(int, off_t)>("ftruncate64")(fd, length);
}

int fsync(int fd) {
  Step();
  return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  Step();
  return Next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char* from, const char* to) {
  Step();
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  Step();
  return Next<int (*)(int, const char*, int, const char*)>("renameat")(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  Step();
  return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(fromFolder, from, toFolder,
                                                                                      to, flags);
}

int link(const char* from, const char* to) {
  Step();
  return Next<int (*)(const char*, const char*)>("link")(from, to);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  Step();
  return Next<int (*)(int, const char*, int, const char*, int)>("linkat")(fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) {
  Step();
  return Next<int (*)(const char*)>("unlink")(path);
}

int unlinkat(int folder, const char* path, int flags) {
  Step();
  return Next<int (*)(int, const char*, int)>("unlinkat")(folder, path, flags);
}

}  // extern "C"
