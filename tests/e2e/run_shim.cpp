// Preloaded by the harness into every native run of the end-to-end tests;
// the program itself has no switch for either. Environment:
//   DROVIKSCAN_SHIM_NO_PAUSE=1       sleeps return at once: natively no main
//                                    program is ever found, so the run's pause
//                                    for it only costs the tests time
//   DROVIKSCAN_SHIM_UNKNOWN_TYPES=1  folder listings give no entry types, as
//                                    file systems that do not fill them in
#include <dirent.h>
#include <dlfcn.h>
#include <time.h>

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

}  // extern "C"
