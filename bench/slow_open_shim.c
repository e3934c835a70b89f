/* Preloaded by compare.sh (native-latency), never linked into the program:
 * every folder open waits 2 ms first, as on a slow disk or a network share,
 * so that listing folders ahead on several threads shows what it hides.
 * Folder opens are open/openat (and their 64 names) with O_DIRECTORY, and
 * opendir, whose own open inside the C library is not seen here. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <time.h>

typedef int (*OpenFn)(const char*, int, ...);
typedef int (*OpenAtFn)(int, const char*, int, ...);
typedef DIR* (*OpenDirFn)(const char*);

/* Looked up once at load, before the program can start a thread. */
static OpenFn real_open;
static OpenFn real_open64;
static OpenAtFn real_openat;
static OpenAtFn real_openat64;
static OpenDirFn real_opendir;

__attribute__((constructor)) static void LookUp(void) {
  real_open = (OpenFn)dlsym(RTLD_NEXT, "open");
  real_open64 = (OpenFn)dlsym(RTLD_NEXT, "open64");
  real_openat = (OpenAtFn)dlsym(RTLD_NEXT, "openat");
  real_openat64 = (OpenAtFn)dlsym(RTLD_NEXT, "openat64");
  real_opendir = (OpenDirFn)dlsym(RTLD_NEXT, "opendir");
}

static void Wait(void) {
  struct timespec left = {0, 2000000L};
  /* A signal cuts the sleep short; the rest is still waited. */
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* O_TMPFILE holds the O_DIRECTORY bit but makes a file, not a folder open. */
static int IsFolderOpen(int flags) {
  return (flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE;
}

/* The mode argument is there only when the flags create something. */
static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, mode_t) : 0;
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsFolderOpen(flags)) Wait();
  return real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsFolderOpen(flags)) Wait();
  return real_open64(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsFolderOpen(flags)) Wait();
  return real_openat(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (IsFolderOpen(flags)) Wait();
  return real_openat64(dir, path, flags, mode);
}

DIR* opendir(const char* path) {
  Wait();
  return real_opendir(path);
}
