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
 *   IO_FAULT_PROGRAM  only in the program of this name (its file name), so
 *                     the programs it starts read undisturbed
 *
 * Reads fault only on streams opened for reading alone. Such a stream is a
 * stream of its own over the real one (fopencookie): it seeks as the real
 * file does, so the file's size is still the real one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/types.h>

typedef FILE* (*OpenFn)(const char*, const char*);
typedef int (*CloseFn)(FILE*);

static OpenFn RealOpen(const char* name) { return (OpenFn)dlsym(RTLD_NEXT, name); }
static CloseFn RealClose(void) { return (CloseFn)dlsym(RTLD_NEXT, "fclose"); }

enum Kind { kNone, kEio, kEnd, kClose };

static enum Kind FaultFor(const char* path, long long* n) {
  const char* file = getenv("IO_FAULT_FILE");
  const char* fault = getenv("IO_FAULT");
  const char* program = getenv("IO_FAULT_PROGRAM");
  if (!file || !fault || !path) return kNone;
  if (program && strcmp(program, program_invocation_short_name) != 0) return kNone;
  const char* base = strrchr(path, '/');
  base = base ? base + 1 : path;
  if (strcasecmp(base, file) != 0) return kNone;
  const char* colon = strchr(fault, ':');
  if (!colon) return kNone;
  *n = atoll(colon + 1);
  if (strncmp(fault, "eio:", 4) == 0) return kEio;
  if (strncmp(fault, "end:", 4) == 0) return kEnd;
  if (strncmp(fault, "close:", 6) == 0) return kClose;
  return kNone;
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

/* ---- closes ---- */

static FILE* g_streams[64];
static long long g_closes, g_failingClose;

static void Track(FILE* f, long long k) {
  g_failingClose = k;
  for (size_t i = 0; i < sizeof g_streams / sizeof g_streams[0]; ++i)
    if (!g_streams[i]) {
      g_streams[i] = f;
      return;
    }
}

static FILE* Open(const char* name, const char* path, const char* mode) {
  FILE* f = RealOpen(name)(path, mode);
  long long n = 0;
  enum Kind kind = f ? FaultFor(path, &n) : kNone;
  if (kind == kClose) Track(f, n);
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
  for (size_t i = 0; f && i < sizeof g_streams / sizeof g_streams[0]; ++i) {
    if (g_streams[i] != f) continue;
    g_streams[i] = NULL;
    if (++g_closes == g_failingClose) {
      RealClose()(f);
      errno = ENOSPC;
      return EOF;
    }
    break;
  }
  return RealClose()(f);
}
