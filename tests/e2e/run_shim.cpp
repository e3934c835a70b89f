// Preloaded by the harness into every native run of the end-to-end tests;
// the program itself has no switch for either. Environment:
//   DROVIKSCAN_SHIM_NO_PAUSE=1       sleeps return at once: natively no main
//                                    program is ever found, so the run's pause
//                                    for it only costs the tests time
//   DROVIKSCAN_SHIM_UNKNOWN_TYPES=1  folder listings give no entry types, as
//                                    file systems that do not fill them in:
//                                    readdir's entries and the records of
//                                    getdents64, whether called as a function
//                                    or through syscall()
//   DROVIKSCAN_SHIM_TYPES_CLEARED    with the above, a file that gets a line
//                                    "<n>" for each getdents64 call that
//                                    cleared n records, so that a test can
//                                    tell that the program's listings went
//                                    through here
//   DROVIKSCAN_SHIM_HANG_NAME=N      opening a folder whose last name is N
//   DROVIKSCAN_SHIM_HANG_MS=MS       blocks for MS milliseconds first, as a
//   DROVIKSCAN_SHIM_HANG_MARK=F      dead network share does; F is created
//                                    when such an open begins, and says
//                                    "walk" or "worker": which thread waits
//   DROVIKSCAN_SHIM_SLOW_OPEN_MS=MS  every folder's open takes MS
//                                    milliseconds longer, as on a slow share
//   DROVIKSCAN_SHIM_PAUSE_APPEND_FILE=F  the run's first pause (natively where
//   DROVIKSCAN_SHIM_PAUSE_APPEND_LINE=L  it would wait for the main program)
//                                    first appends L and CR LF to F, as the
//                                    stand-in main program under Wine does to
//                                    a file as it closes
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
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

using SyscallFn = long (*)(long, ...);
using GetdentsFn = ssize_t (*)(int, void*, size_t);

// Resolved before main, while one thread runs: a static local's guard would
// wait through syscall(SYS_futex), which comes back here.
std::atomic<SyscallFn> g_syscall{nullptr};
GetdentsFn g_getdents64 = nullptr;
bool g_unknownTypes = false;
int g_clearedLog = -1;

__attribute__((constructor)) void Configure() {
  g_syscall = Real<SyscallFn>("syscall");
  g_getdents64 = Real<GetdentsFn>("getdents64");
  g_unknownTypes = Set("DROVIKSCAN_SHIM_UNKNOWN_TYPES");
  const char* log = std::getenv("DROVIKSCAN_SHIM_TYPES_CLEARED");
  if (g_unknownTypes && log && *log) g_clearedLog = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Clears the type of every record of a getdents64 answer of n bytes.
void ClearTypes(void* buffer, long n) {
  if (!g_unknownTypes || n <= 0) return;
  long records = 0;
  for (long at = 0; at < n; ++records) {
    auto* d = reinterpret_cast<struct dirent64*>(static_cast<char*>(buffer) + at);
    d->d_type = DT_UNKNOWN;
    if (d->d_reclen == 0) break;
    at += d->d_reclen;
  }
  if (g_clearedLog < 0) return;
  char line[24];
  char* p = line + sizeof line;
  *--p = '\n';
  do {
    *--p = static_cast<char>('0' + records % 10);
    records /= 10;
  } while (records > 0);
  // One write with O_APPEND: lines of threads listing at once never mix.
  const int saved = errno;
  const ssize_t ignored = write(g_clearedLog, p, static_cast<size_t>(line + sizeof line - p));
  (void)ignored;
  errno = saved;
}

// Once, at the first pause: someone changing a file while the run works.
void AppendAtFirstPause() {
  static std::atomic<bool> done{false};
  const char* file = std::getenv("DROVIKSCAN_SHIM_PAUSE_APPEND_FILE");
  if (!file || !*file || done.exchange(true)) return;
  const char* line = std::getenv("DROVIKSCAN_SHIM_PAUSE_APPEND_LINE");
  char text[512];
  const int n = std::snprintf(text, sizeof text, "%s\r\n", line ? line : "");
  const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
  using Open = int (*)(const char*, int, ...);
  static Open realOpen = Real<Open>("open");
  const int saved = errno;
  const int fd = realOpen(file, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    if (write(fd, text, length) < 0) {
    }
    close(fd);
  }
  errno = saved;
}

}  // namespace

extern "C" {

int nanosleep(const struct timespec* wait, struct timespec* left) {
  using Fn = int (*)(const struct timespec*, struct timespec*);
  static Fn real = Real<Fn>("nanosleep");
  static const bool skip = Set("DROVIKSCAN_SHIM_NO_PAUSE");
  AppendAtFirstPause();
  return skip ? 0 : real(wait, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* wait, struct timespec* left) {
  using Fn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
  static Fn real = Real<Fn>("clock_nanosleep");
  static const bool skip = Set("DROVIKSCAN_SHIM_NO_PAUSE");
  AppendAtFirstPause();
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

// Every call but getdents64 goes on untouched. Six arguments is the most a
// system call takes; the kernel ignores those a call does not.
long syscall(long number, ...) noexcept {
  va_list args;
  va_start(args, number);
  long a[6];
  for (long& arg : a) arg = va_arg(args, long);
  va_end(args);
  SyscallFn real = g_syscall.load(std::memory_order_relaxed);
  if (!real) {
    // Called before the constructor ran (by another library's).
    real = Real<SyscallFn>("syscall");
    g_syscall.store(real, std::memory_order_relaxed);
  }
  const long n = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  if (number == SYS_getdents64) ClearTypes(reinterpret_cast<void*>(a[1]), n);
  return n;
}

ssize_t getdents64(int fd, void* buffer, size_t length) noexcept {
  GetdentsFn real = g_getdents64 ? g_getdents64 : Real<GetdentsFn>("getdents64");
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t n = real(fd, buffer, length);
  ClearTypes(buffer, n);
  return n;
}

// Opens of the named folder hang before they go on. The wait is whole:
// a signal does not cut it short, as it would not cut short a stuck
// network call.
namespace {

void Pause(long total) {
  using Sleep = int (*)(const struct timespec*, struct timespec*);
  static Sleep realSleep = Real<Sleep>("nanosleep");
  struct timespec left {total / 1000, (total % 1000) * 1000000L};
  const int saved = errno;
  while (realSleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = saved;
}

void HangIfNamed(const char* path) {
  static const long slow = [] {
    const char* ms = std::getenv("DROVIKSCAN_SHIM_SLOW_OPEN_MS");
    return ms ? std::atol(ms) : 0L;
  }();
  if (slow > 0) Pause(slow);
  static const char* name = std::getenv("DROVIKSCAN_SHIM_HANG_NAME");
  if (!name || !*name || !path) return;
  const char* slash = std::strrchr(path, '/');
  const char* last = slash ? slash + 1 : path;
  if (std::strcmp(last, name) != 0) return;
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
  Pause(ms ? std::atol(ms) : 0);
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
