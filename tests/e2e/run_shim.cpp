// Preloaded by the harness into every native run of the end-to-end tests;
// the program itself has no switch for either. Environment:
//   DROVIKSCAN_SHIM_NO_PAUSE=1       sleeps return at once: natively no main
//                                    program is ever found, so the run's pause
//                                    for it only costs the tests time
//   DROVIKSCAN_SHIM_UNKNOWN_TYPES=1  folder listings give no entry types, as
//                                    file systems that do not fill them in
//   DROVIKSCAN_SHIM_HANG_NAME=N      opening a folder whose last name is N
//   DROVIKSCAN_SHIM_HANG_MS=MS       blocks for MS milliseconds first, as a
//   DROVIKSCAN_SHIM_HANG_MARK=F      dead network share does; F is created
//                                    when such an open begins, and says
//                                    "walk" or "worker": which thread waits
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v && std::strcmp(v, "1") == 0;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int nanosleep(const struct timespec* wait, struct timespec* left) {
  using Fn = int (*)(const struct timespec*, struct timespec*);
  static Fn real = Real<Fn>("nanosleep");
  static const bool skip = Set("DROVIKSCAN_SHIM_NO_PAUSE");
  return skip ? 0 : real(wait, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* wait, struct timespec* left) {
  using Fn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
  static Fn real = Real<Fn>("clock_nanosleep");
  static const bool skip = Set("DROVIKSCAN_SHIM_NO_PAUSE");
  return skip ? 0 : real(clock, flags, wait, left);
}

struct dirent* readdir(DIR* dir) {
  using Fn = struct dirent* (*)(DIR*);
  static Fn real = Real<Fn>("readdir");
  static const bool unknown = Set("DROVIKSCAN_SHIM_UNKNOWN_TYPES");
  struct dirent* d = real(dir);
  if (d && unknown) d->d_type = DT_UNKNOWN;
  return d;
}

struct dirent64* readdir64(DIR* dir) {
  using Fn = struct dirent64* (*)(DIR*);
  static Fn real = Real<Fn>("readdir64");
  static const bool unknown = Set("DROVIKSCAN_SHIM_UNKNOWN_TYPES");
  struct dirent64* d = real(dir);
  if (d && unknown) d->d_type = DT_UNKNOWN;
  return d;
}

// Opens of the named folder hang before they go on. The wait is whole:
// a signal does not cut it short, as it would not cut short a stuck
// network call.
namespace {

void HangIfNamed(const char* path) {
  static const char* name = std::getenv("DROVIKSCAN_SHIM_HANG_NAME");
  if (!name || !*name || !path) return;
  const char* slash = std::strrchr(path, '/');
  const char* last = slash ? slash + 1 : path;
  if (std::strcmp(last, name) != 0) return;
  using Sleep = int (*)(const struct timespec*, struct timespec*);
  static Sleep realSleep = Real<Sleep>("nanosleep");
  if (const char* mark = std::getenv("DROVIKSCAN_SHIM_HANG_MARK")) {
    using Open = int (*)(const char*, int, ...);
    static Open realOpen = Real<Open>("open");
    const int fd = realOpen(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      // Which thread waits: the walk's own, or one reading ahead of it.
      const char* who = gettid() == getpid() ? "walk\n" : "worker\n";
      if (write(fd, who, std::strlen(who)) < 0) {
      }
      close(fd);
    }
  }
  const char* ms = std::getenv("DROVIKSCAN_SHIM_HANG_MS");
  const long total = ms ? std::atol(ms) : 0;
  struct timespec left {total / 1000, (total % 1000) * 1000000L};
  const int saved = errno;
  while (realSleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

int open(const char* path, int flags, ...) {
  using Fn = int (*)(const char*, int, ...);
  static Fn real = Real<Fn>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (flags & O_DIRECTORY) HangIfNamed(path);
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  using Fn = int (*)(const char*, int, ...);
  static Fn real = Real<Fn>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (flags & O_DIRECTORY) HangIfNamed(path);
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  using Fn = int (*)(int, const char*, int, ...);
  static Fn real = Real<Fn>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (flags & O_DIRECTORY) HangIfNamed(path);
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  using Fn = int (*)(int, const char*, int, ...);
  static Fn real = Real<Fn>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  if (flags & O_DIRECTORY) HangIfNamed(path);
  return real(dir, path, flags, mode);
}

}  // extern "C"
