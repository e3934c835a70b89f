// A Windows process that only lives: the leftover test names a temporary
// index after its id, once while it runs and once after it has ended.
//
//   sleeper --pid-file FILE --ms N
//
// Writes its process id in decimal and CR LF to FILE (a reader knows the id
// is whole once the line end is there), then sleeps N milliseconds and exits
// 0; 2 on a usage error.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "win32_helpers.h"

int main(int argc, char** argv) {
  using namespace win32_helpers;
  const char* pidFile = nullptr;
  const char* ms = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--pid-file") == 0) pidFile = argv[i + 1];
    if (std::strcmp(argv[i], "--ms") == 0) ms = argv[i + 1];
  }
  if (!pidFile || !ms) return UsageError("sleeper --pid-file FILE --ms N");
  if (!WriteAll(pidFile, std::to_string(GetCurrentProcessId()) + "\r\n")) return 2;
  Sleep(static_cast<DWORD>(std::strtoul(ms, nullptr, 10)));
  return 0;
}
