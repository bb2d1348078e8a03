/* A fault on one file for the tests, preloaded into a real program
 * (LD_PRELOAD): the program opens and reads the real file through stdio, and
 * the fault strikes where the environment says.
 *
 *   IO_FAULT_FILE     the file's name (its last component; letter case
 *                     ignored, as the programs find their files)
 *   IO_FAULT          "eio:<n>"   reads fail with EIO from byte n on;
 *                     "end:<n>"   the file reads as if it ended at byte n,
 *                                 without an error (cut while it was read);
 *                     "close:<k>" the k-th fclose of a stream on the file
 *                                 (from 1, any mode) closes it and answers
 *                                 ENOSPC, as a full disk does
 *                     "kill:<k>"  the k-th fwrite to a stream on the file
 *                                 (from 1) ends the program with SIGKILL
 *                                 before anything of it is written
 *                     "named:0"   when the file takes the name (a rename or
 *                                 link onto it), says on standard error
 *                                 whether its data was synced (fsync or
 *                                 fdatasync) after its last fwrite:
 *                                 "io_fault: <name> took its name synced"
 *                                 or "... unsynced"
 *   IO_FAULT_PROGRAM  only in the program of this name (its file name), so
 *                     the programs it starts read undisturbed
 *   IO_FAULT_HEAD     (for close, kill and named) hexadecimal bytes: a
 *                     stream whose first fwrite begins with them is a
 *                     stream on the file too, though it was not opened by
 *                     that name (a file written beside its name, unnamed
 *                     until it is whole)
 *
 * Reads fault only on streams opened for reading alone. Such a stream is a
 * stream of its own over the real one (fopencookie): it seeks as the real
 * file does, so the file's size is still the real one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

typedef FILE* (*OpenFn)(const char*, const char*);
typedef int (*CloseFn)(FILE*);

static OpenFn RealOpen(const char* name) { return (OpenFn)dlsym(RTLD_NEXT, name); }
static CloseFn RealClose(void) { return (CloseFn)dlsym(RTLD_NEXT, "fclose"); }

enum Kind { kNone, kEio, kEnd, kClose, kKill, kNamed };

/* The fault this program is to meet, whatever file it strikes. */
static enum Kind Fault(long long* n) {
  const char* file = getenv("IO_FAULT_FILE");
  const char* fault = getenv("IO_FAULT");
  const char* program = getenv("IO_FAULT_PROGRAM");
  if (!file || !fault) return kNone;
  if (program && strcmp(program, program_invocation_short_name) != 0) return kNone;
  const char* colon = strchr(fault, ':');
  if (!colon) return kNone;
  *n = atoll(colon + 1);
  if (strncmp(fault, "eio:", 4) == 0) return kEio;
  if (strncmp(fault, "end:", 4) == 0) return kEnd;
  if (strncmp(fault, "close:", 6) == 0) return kClose;
  if (strncmp(fault, "kill:", 5) == 0) return kKill;
  if (strncmp(fault, "named:", 6) == 0) return kNamed;
  return kNone;
}

/* Whether a path's last component names the file. */
static int NamesTheFile(const char* path) {
  const char* file = getenv("IO_FAULT_FILE");
  if (!file || !path) return 0;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  return strcasecmp(base, file) == 0;
}

static enum Kind FaultFor(const char* path, long long* n) {
  return NamesTheFile(path) ? Fault(n) : kNone;
}

/* ---- reads ---- */

struct Cut {
  FILE* real;
  long long at, limit;
  int eio;
};

/* The open cuts, held here as well as by their streams, so that a leak
 * checker sees them reachable when a program ends with such a stream still
 * open (as it may on a failed read). */
static struct Cut* g_cuts[64];

static void Hold(struct Cut* cut, struct Cut* with) {
  for (size_t i = 0; i < sizeof g_cuts / sizeof g_cuts[0]; ++i)
    if (g_cuts[i] == cut) {
      g_cuts[i] = with;
      return;
    }
}

static ssize_t CutRead(void* c, char* buf, size_t size) {
  struct Cut* cut = c;
  if (cut->at >= cut->limit) {
    if (!cut->eio) return 0;
    errno = EIO;
    return -1;
  }
  if ((long long)size > cut->limit - cut->at) size = (size_t)(cut->limit - cut->at);
  size_t n = fread(buf, 1, size, cut->real);
  if (n == 0 && ferror(cut->real)) return -1;
  cut->at += (long long)n;
  return (ssize_t)n;
}

static int CutSeek(void* c, off64_t* offset, int whence) {
  struct Cut* cut = c;
  if (fseeko(cut->real, *offset, whence) != 0) return -1;
  *offset = ftello(cut->real);
  cut->at = *offset;
  return 0;
}

static int CutClose(void* c) {
  struct Cut* cut = c;
  int r = RealClose()(cut->real);
  Hold(cut, NULL);
  free(cut);
  return r;
}

/* ---- streams on the file: closes, kills, naming ---- */

static FILE* g_streams[64];
static long long g_closes, g_writes;
/* The file the streams write, once one is known, and whether it was synced
 * after its last write. */
static dev_t g_dev;
static ino_t g_ino;
static int g_known, g_synced;

static int Tracked(FILE* f) {
  for (size_t i = 0; f && i < sizeof g_streams / sizeof g_streams[0]; ++i)
    if (g_streams[i] == f) return 1;
  return 0;
}

static void Track(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) == 0) {
    g_dev = st.st_dev;
    g_ino = st.st_ino;
    g_known = 1;
  }
  for (size_t i = 0; i < sizeof g_streams / sizeof g_streams[0]; ++i)
    if (!g_streams[i]) {
      g_streams[i] = f;
      return;
    }
}

static int IsTheFile(const struct stat* st) { return g_known && st->st_dev == g_dev && st->st_ino == g_ino; }

/* Whether bytes begin with IO_FAULT_HEAD. */
static int BeginsWithHead(const void* bytes, size_t size) {
  const char* head = getenv("IO_FAULT_HEAD");
  if (!head || !*head) return 0;
  const unsigned char* b = bytes;
  size_t i = 0;
  for (; head[2 * i] && head[2 * i + 1]; ++i) {
    char pair[3] = {head[2 * i], head[2 * i + 1], 0};
    if (i >= size || b[i] != (unsigned char)strtoul(pair, NULL, 16)) return 0;
  }
  return i > 0;
}

size_t fwrite(const void* bytes, size_t size, size_t n, FILE* f) {
  typedef size_t (*WriteFn)(const void*, size_t, size_t, FILE*);
  static WriteFn real;
  if (!real) real = (WriteFn)dlsym(RTLD_NEXT, "fwrite");
  long long k = 0;
  const enum Kind kind = Fault(&k);
  if (kind == kClose || kind == kKill || kind == kNamed) {
    if (!Tracked(f) && BeginsWithHead(bytes, size * n)) Track(f);
    if (Tracked(f)) {
      g_synced = 0;
      if (kind == kKill && ++g_writes == k) kill(getpid(), SIGKILL);
    }
  }
  return real(bytes, size, n, f);
}

static void NoteSync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && IsTheFile(&st)) g_synced = 1;
}

/* A sync of the program's, and what it says of the file. */
static int Sync(const char* name, int fd) {
  typedef int (*SyncFn)(int);
  const int r = ((SyncFn)dlsym(RTLD_NEXT, name))(fd);
  if (r == 0) NoteSync(fd);
  return r;
}

int fsync(int fd) { return Sync("fsync", fd); }
int fdatasync(int fd) { return Sync("fdatasync", fd); }

/* A name just given: says whether it is the file's, and whether the file
 * was synced after its last write. */
static void Named(int folder, const char* to) {
  long long k = 0;
  if (Fault(&k) != kNamed || !NamesTheFile(to)) return;
  struct stat st;
  if (fstatat(folder, to, &st, AT_SYMLINK_NOFOLLOW) == 0 && IsTheFile(&st))
    fprintf(stderr, "io_fault: %s took its name %s\n", getenv("IO_FAULT_FILE"), g_synced ? "synced" : "unsynced");
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
  typedef int (*RenameFn)(int, const char*, int, const char*, unsigned int);
  static RenameFn real;
  if (!real) real = (RenameFn)dlsym(RTLD_NEXT, "renameat2");
  const int r = real(fromFolder, from, toFolder, to, flags);
  if (r == 0) Named(toFolder, to);
  return r;
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  typedef int (*RenameFn)(int, const char*, int, const char*);
  static RenameFn real;
  if (!real) real = (RenameFn)dlsym(RTLD_NEXT, "renameat");
  const int r = real(fromFolder, from, toFolder, to);
  if (r == 0) Named(toFolder, to);
  return r;
}

int rename(const char* from, const char* to) {
  typedef int (*RenameFn)(const char*, const char*);
  static RenameFn real;
  if (!real) real = (RenameFn)dlsym(RTLD_NEXT, "rename");
  const int r = real(from, to);
  if (r == 0) Named(AT_FDCWD, to);
  return r;
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  typedef int (*LinkFn)(int, const char*, int, const char*, int);
  static LinkFn real;
  if (!real) real = (LinkFn)dlsym(RTLD_NEXT, "linkat");
  const int r = real(fromFolder, from, toFolder, to, flags);
  if (r == 0) Named(toFolder, to);
  return r;
}

static FILE* Open(const char* name, const char* path, const char* mode) {
  FILE* f = RealOpen(name)(path, mode);
  long long n = 0;
  enum Kind kind = f ? FaultFor(path, &n) : kNone;
  if (kind == kClose || kind == kKill || kind == kNamed) Track(f);
  if ((kind != kEio && kind != kEnd) || strpbrk(mode, "wa+")) return f;
  struct Cut* cut = malloc(sizeof *cut);
  if (!cut) return f;
  *cut = (struct Cut){f, 0, n, kind == kEio};
  cookie_io_functions_t io = {CutRead, NULL, CutSeek, CutClose};
  FILE* wrapped = fopencookie(cut, "rb", io);
  if (!wrapped) {
    free(cut);
    return f;
  }
  Hold(NULL, cut);
  return wrapped;
}

FILE* fopen(const char* path, const char* mode) { return Open("fopen", path, mode); }
FILE* fopen64(const char* path, const char* mode) { return Open("fopen64", path, mode); }

int fclose(FILE* f) {
  long long k = 0;
  const enum Kind kind = Fault(&k);
  for (size_t i = 0; f && i < sizeof g_streams / sizeof g_streams[0]; ++i) {
    if (g_streams[i] != f) continue;
    g_streams[i] = NULL;
    if (kind == kClose && ++g_closes == k) {
      RealClose()(f);
      errno = ENOSPC;
      return EOF;
    }
    break;
  }
  return RealClose()(f);
}
