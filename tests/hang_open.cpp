/*
 * Stands in for the C library's openat. Opens with O_DIRECTORY set go through WaitIfNamed first,
 * which sleeps for the time SlowOpens set. If the path's last component equals the name
 * HangOpensOf set, WaitIfNamed then blocks until ReleaseHungOpens clears that name. One mutex
 * guards the name and the count HungOpens reports. Every open then goes on to the next openat that
 * dlsym finds.
 */
#include "hang_open.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace testutil {

namespace {

std::mutex g_mutex;
std::condition_variable g_released;
const char* g_name = nullptr;
int g_waiting = 0;
std::atomic<long long> g_slowMicroseconds{0};

void WaitIfNamed(const char* path) {
  const long long slow = g_slowMicroseconds.load();
  if (slow > 0) std::this_thread::sleep_for(std::chrono::microseconds(slow));
  std::unique_lock<std::mutex> lock(g_mutex);
  if (!g_name || !path) return;
  const char* slash = std::strrchr(path, '/');
  // Only the part after the last '/' is compared, so an open of "x/share" matches the name
  // "share".
  if (std::strcmp(slash ? slash + 1 : path, g_name) != 0) return;
  ++g_waiting;
  // Only a null name ends the wait, so spurious wakeups and a switch to another name leave the
  // open blocked.
  g_released.wait(lock, [] { return g_name == nullptr; });
  --g_waiting;
}

}  // namespace

void HangOpensOf(const char* name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_name = name;
}

int HungOpens() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_waiting;
}

void ReleaseHungOpens() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_name = nullptr;
  }
  g_released.notify_all();
}

void SlowOpens(std::chrono::microseconds extra) { g_slowMicroseconds = extra.count(); }

bool WaitFor(int ms, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testutil

extern "C" int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if ((flags & O_DIRECTORY) != 0) testutil::WaitIfNamed(path);
  using Real = int (*)(int, const char*, int, ...);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "openat"));
  return real(folder, path, flags, mode);
}
