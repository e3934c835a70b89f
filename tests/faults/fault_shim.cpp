// Preloaded into the native program by the fault tests: counts its file
// operations on regular files and makes the k-th one fail the way a full or
// broken disk does. The program itself has no switch for this.
//
// Counted: an open that creates or writes a regular file; write, fsync,
// fdatasync and close of a descriptor such an open gave; rename, link and
// unlink (remove) of a regular file; an open of a regular file for reading ("openr")
// and each read of a descriptor such an open gave; every flock, of a file or
// a folder (logged with the path it names). Environment:
//   DROVIKSCAN_FAULT_AT        k, from 1; unset or 0: nothing fails
//   DROVIKSCAN_FAULT_ERRNO     errno of the failure (default EIO)
//   DROVIKSCAN_FAULT_ONWARD    1: operation k and every later one fail (a
//                              disk that broke at k)
//   DROVIKSCAN_FAULT_LOG       file that gets "<k> <operation> <path or fd> <ok|fail>"
//                              per counted operation
//   DROVIKSCAN_FAULT_NO_PAUSE  1: sleeps return at once, so the run's pause
//                              for the main program costs the tests nothing
//   DROVIKSCAN_FAULT_READ_PATH   a file read through a path ending in this text
//                              gives its first DROVIKSCAN_FAULT_READ_FIRST bytes
//                              (default 40), and then every read fails with
//                              EIO: a file that exists and cannot be read whole
//   DROVIKSCAN_FAULT_STOP_PATH   with DROVIKSCAN_FAULT_STOP_AT n: the program
//                              stops itself (SIGSTOP) right before the n-th
//                              operation that writes a file whose path holds
//                              this text (its open, each write, fsync,
//                              fdatasync and close of it, a rename of it, a
//                              link that makes it), so that a test can kill
//                              it there. Each such operation is logged as
//                              "<k> stoppable <n> ok"
//   DROVIKSCAN_FAULT_NO_LINK   1: every link fails with EPERM, uncounted, as
//                              on a file system without hard links (FAT)
#include <dlfcn.h>
#include <signal.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFd = 4096;

std::atomic<long> g_count{0};
long g_failAt = 0;
bool g_onward = false;
int g_errno = EIO;
int g_log = -1;
bool g_noPause = false;
std::atomic<bool> g_written[kMaxFd];
std::atomic<bool> g_read[kMaxFd];
const char* g_readPath = nullptr;
long g_readFirst = 40;
// Bytes a descriptor of the read-fault file may still give; -1: not such a one.
std::atomic<long> g_readLeft[kMaxFd];
const char* g_stopPath = nullptr;
long g_stopAt = 0;
std::atomic<long> g_stopCount{0};
std::atomic<bool> g_stoppable[kMaxFd];
bool g_noLink = false;

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using FdFn = int (*)(int);
using FdFn2 = int (*)(int, int);
using RenameFn = int (*)(const char*, const char*);
using RenameAtFn = int (*)(int, const char*, int, const char*);
using PathFn = int (*)(const char*);
using UnlinkAtFn = int (*)(int, const char*, int);

WriteFn RealWrite() {
  static WriteFn f = Real<WriteFn>("write");
  return f;
}

__attribute__((constructor)) void Configure() {
  if (const char* at = std::getenv("DROVIKSCAN_FAULT_AT")) g_failAt = std::atol(at);
  if (const char* e = std::getenv("DROVIKSCAN_FAULT_ERRNO")) g_errno = std::atoi(e);
  const char* onward = std::getenv("DROVIKSCAN_FAULT_ONWARD");
  g_onward = onward && std::strcmp(onward, "1") == 0;
  const char* pause = std::getenv("DROVIKSCAN_FAULT_NO_PAUSE");
  g_noPause = pause && std::strcmp(pause, "1") == 0;
  const char* noLink = std::getenv("DROVIKSCAN_FAULT_NO_LINK");
  g_noLink = noLink && std::strcmp(noLink, "1") == 0;
  g_readPath = std::getenv("DROVIKSCAN_FAULT_READ_PATH");
  if (g_readPath && !*g_readPath) g_readPath = nullptr;
  if (const char* first = std::getenv("DROVIKSCAN_FAULT_READ_FIRST")) g_readFirst = std::atol(first);
  for (auto& left : g_readLeft) left = -1;
  g_stopPath = std::getenv("DROVIKSCAN_FAULT_STOP_PATH");
  if (g_stopPath && !*g_stopPath) g_stopPath = nullptr;
  if (const char* at = std::getenv("DROVIKSCAN_FAULT_STOP_AT")) g_stopAt = std::atol(at);
  if (const char* log = std::getenv("DROVIKSCAN_FAULT_LOG")) {
    static OpenFn open = Real<OpenFn>("open");
    g_log = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

// Counts one operation; true when this is the one to fail.
bool Counted(const char* what, const char* path, int fd) {
  const long k = ++g_count;
  const bool fail = g_failAt > 0 && (g_onward ? k >= g_failAt : k == g_failAt);
  if (g_log >= 0) {
    char line[4200];
    int n = path ? std::snprintf(line, sizeof line, "%ld %s %s %s\n", k, what, path, fail ? "fail" : "ok")
                 : std::snprintf(line, sizeof line, "%ld %s fd%d %s\n", k, what, fd, fail ? "fail" : "ok");
    if (n > 0) RealWrite()(g_log, line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
  }
  return fail;
}

bool Stoppable(const char* path) { return g_stopPath && path && std::strstr(path, g_stopPath); }

// Before a stoppable operation: logged, and the n-th one stops the program.
void BeforeStoppable() {
  const long n = ++g_stopCount;
  if (g_log >= 0) {
    char line[64];
    const int len = std::snprintf(line, sizeof line, "%ld stoppable %ld ok\n", g_count.load(), n);
    if (len > 0) RealWrite()(g_log, line, static_cast<size_t>(len));
  }
  if (n == g_stopAt) raise(SIGSTOP);
}

bool StoppableFd(int fd) { return fd >= 0 && fd < kMaxFd && g_stoppable[fd].load(); }

bool IsRegularOrMissing(int dirfd, const char* path) {
  struct stat st;
  if (fstatat(dirfd, path, &st, 0) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode);
}

bool IsRegular(int dirfd, const char* path) {
  struct stat st;
  return fstatat(dirfd, path, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

bool Writes(int flags) { return (flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0; }

bool Tracked(int fd) { return fd >= 0 && fd < kMaxFd && g_written[fd].load(); }

bool EndsWith(const char* text, const char* end) {
  const size_t n = std::strlen(text);
  const size_t m = std::strlen(end);
  return n >= m && std::strcmp(text + n - m, end) == 0;
}

int OpenForReading(OpenAtFn real, int dirfd, const char* path, int flags, mode_t mode) {
  if (!IsRegular(dirfd, path)) return real(dirfd, path, flags, mode);
  if (Counted("openr", path, -1)) {
    errno = g_errno;
    return -1;
  }
  const int fd = real(dirfd, path, flags, mode);
  if (fd >= 0 && fd < kMaxFd) {
    g_read[fd] = true;
    g_readLeft[fd] = g_readPath && EndsWith(path, g_readPath) ? g_readFirst : -1;
  }
  return fd;
}

int OpenCounted(OpenAtFn real, int dirfd, const char* path, int flags, mode_t mode) {
  if (!Writes(flags)) return OpenForReading(real, dirfd, path, flags, mode);
  if (!IsRegularOrMissing(dirfd, path)) return real(dirfd, path, flags, mode);
  const bool stoppable = Stoppable(path);
  if (stoppable) BeforeStoppable();
  if (Counted("open", path, -1)) {
    errno = g_errno;
    return -1;
  }
  int fd = real(dirfd, path, flags, mode);
  if (fd >= 0 && fd < kMaxFd) {
    g_written[fd] = true;
    g_stoppable[fd] = stoppable;
  }
  return fd;
}

mode_t ModeOf(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int Fail() {
  errno = g_errno;
  return -1;
}

}  // namespace

extern "C" {

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  static OpenAtFn real = Real<OpenAtFn>("openat");
  return OpenCounted(real, dirfd, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  static OpenAtFn real = Real<OpenAtFn>("openat");
  return OpenCounted(real, AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeOf(flags, args);
  va_end(args);
  static OpenAtFn real = Real<OpenAtFn>("openat");
  return OpenCounted(real, AT_FDCWD, path, flags, mode);
}

int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

ssize_t read(int fd, void* data, size_t n) {
  using Fn = ssize_t (*)(int, void*, size_t);
  static Fn real = Real<Fn>("read");
  if (fd < 0 || fd >= kMaxFd || !g_read[fd].load()) return real(fd, data, n);
  if (Counted("read", nullptr, fd)) return Fail();
  const long left = g_readLeft[fd].load();
  if (left < 0) return real(fd, data, n);
  if (left == 0) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = real(fd, data, n < static_cast<size_t>(left) ? n : static_cast<size_t>(left));
  if (got > 0) g_readLeft[fd] = left - got;
  return got;
}

ssize_t write(int fd, const void* data, size_t n) {
  if (StoppableFd(fd)) BeforeStoppable();
  if (Tracked(fd) && Counted("write", nullptr, fd)) return Fail();
  return RealWrite()(fd, data, n);
}

int fsync(int fd) {
  static FdFn real = Real<FdFn>("fsync");
  if (StoppableFd(fd)) BeforeStoppable();
  if (Tracked(fd) && Counted("fsync", nullptr, fd)) return Fail();
  return real(fd);
}

int fdatasync(int fd) {
  static FdFn real = Real<FdFn>("fdatasync");
  if (StoppableFd(fd)) BeforeStoppable();
  if (Tracked(fd) && Counted("fdatasync", nullptr, fd)) return Fail();
  return real(fd);
}

int close(int fd) {
  static FdFn real = Real<FdFn>("close");
  if (fd >= 0 && fd < kMaxFd) g_read[fd] = false;
  if (!Tracked(fd)) return real(fd);
  if (StoppableFd(fd)) BeforeStoppable();
  g_written[fd] = false;
  g_stoppable[fd] = false;
  const bool fail = Counted("close", nullptr, fd);
  // A failed close has still released the descriptor.
  const int result = real(fd);
  return fail ? Fail() : result;
}

int rename(const char* from, const char* to) {
  static RenameFn real = Real<RenameFn>("rename");
  if (Stoppable(from) && IsRegular(AT_FDCWD, from)) BeforeStoppable();
  if (IsRegular(AT_FDCWD, from) && Counted("rename", to, -1)) return Fail();
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static RenameAtFn real = Real<RenameAtFn>("renameat");
  if (Stoppable(from) && IsRegular(fromDir, from)) BeforeStoppable();
  if (IsRegular(fromDir, from) && Counted("rename", to, -1)) return Fail();
  return real(fromDir, from, toDir, to);
}

int link(const char* from, const char* to) {
  static RenameFn real = Real<RenameFn>("link");
  if (g_noLink) {
    errno = EPERM;
    return -1;
  }
  if (Stoppable(to) && IsRegular(AT_FDCWD, from)) BeforeStoppable();
  if (IsRegular(AT_FDCWD, from) && Counted("link", to, -1)) return Fail();
  return real(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  using Fn = int (*)(int, const char*, int, const char*, int);
  static Fn real = Real<Fn>("linkat");
  if (g_noLink) {
    errno = EPERM;
    return -1;
  }
  if (Stoppable(to) && IsRegular(fromDir, from)) BeforeStoppable();
  if (IsRegular(fromDir, from) && Counted("link", to, -1)) return Fail();
  return real(fromDir, from, toDir, to, flags);
}

int flock(int fd, int operation) {
  static FdFn2 real = Real<FdFn2>("flock");
  char link[64];
  char path[4096] = "?";
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  path[n > 0 ? n : 1] = '\0';
  if (Counted("flock", path, -1)) return Fail();
  return real(fd, operation);
}

int unlink(const char* path) {
  static PathFn real = Real<PathFn>("unlink");
  if (IsRegular(AT_FDCWD, path) && Counted("unlink", path, -1)) return Fail();
  return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  static UnlinkAtFn real = Real<UnlinkAtFn>("unlinkat");
  if (IsRegular(dirfd, path) && Counted("unlink", path, -1)) return Fail();
  return real(dirfd, path, flags);
}

int remove(const char* path) {
  static PathFn real = Real<PathFn>("remove");
  if (IsRegular(AT_FDCWD, path) && Counted("unlink", path, -1)) return Fail();
  return real(path);
}

int nanosleep(const struct timespec* wait, struct timespec* left) {
  using Fn = int (*)(const struct timespec*, struct timespec*);
  static Fn real = Real<Fn>("nanosleep");
  if (g_noPause) return 0;
  return real(wait, left);
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* wait, struct timespec* left) {
  using Fn = int (*)(clockid_t, int, const struct timespec*, struct timespec*);
  static Fn real = Real<Fn>("clock_nanosleep");
  if (g_noPause) return 0;
  return real(clock, flags, wait, left);
}

}  // extern "C"
