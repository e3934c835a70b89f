// Starts a program the way a shortcut or a scheduler may: the program file
// given apart, and a command line that names it without quotes.
//
//   starter --app PATH --cmdline TEXT
//
// Waits for the program and exits with its exit code; 255 when it could not
// be started; 2 on a usage error.
#include <windows.h>

#include <cstring>
#include <string>

#include "win32_helpers.h"

int main(int argc, char** argv) {
  using namespace win32_helpers;
  const char* app = nullptr;
  const char* cmdline = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--app") == 0) app = argv[i + 1];
    if (std::strcmp(argv[i], "--cmdline") == 0) cmdline = argv[i + 1];
  }
  if (!app || !cmdline) return UsageError("starter --app PATH --cmdline TEXT");
  std::string line = cmdline;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(app, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return 255;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
