// Runs a program as its debugger and records what it sends to the debugger
// output, byte for byte and in order, and how it ended.
//
//   tracer --exe PATH --cmdline-file FILE --trace FILE --exit FILE
//          [--pid-file FILE] [--timeout-ms N] [--utf8 1]
//
// FILE of --cmdline-file holds the whole command line of the program, bytes
// as they are (code page of the system), so a test controls every blank;
// with --utf8 it is UTF-8 instead, and the program is started through the
// wide API, for a path the code page cannot hold.
// --trace receives one netstring per debug string ("<length>:<bytes>,").
// --exit receives the exit code in decimal, or "timeout" when the program
// had to be ended after --timeout-ms. The tracer's own exit code is the
// program's (1 on a timeout, 2 on a usage or start error).
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "win32_helpers.h"

namespace {

using namespace win32_helpers;

struct Options {
  const char* exe = nullptr;
  const char* cmdlineFile = nullptr;
  const char* traceFile = nullptr;
  const char* exitFile = nullptr;
  const char* pidFile = nullptr;
  DWORD timeoutMs = 60000;
  bool utf8 = false;
};

// The value of an option as the wide command line gives it: the narrow
// arguments lose what the code page cannot hold.
std::wstring WideOption(const wchar_t* name) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::wstring value;
  for (int i = 1; args && i + 1 < count; ++i) {
    if (std::wcscmp(args[i], name) == 0) value = args[i + 1];
  }
  LocalFree(args);
  return value;
}

std::wstring WideFromUtf8(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

// A debug string as the debuggee passed it: ANSI bytes up to the first NUL.
// A wide string (the debuggee called the W variant) is brought to the ANSI
// code page, which is what the A variant would have carried.
std::string ReadDebugString(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info) {
  const SIZE_T units = info.nDebugStringLength;
  if (units == 0) return std::string();
  if (!info.fUnicode) {
    std::vector<char> bytes(units);
    SIZE_T got = 0;
    if (!ReadProcessMemory(process, info.lpDebugStringData, bytes.data(), units, &got)) got = 0;
    std::string s(bytes.data(), got);
    size_t nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
  }
  std::vector<wchar_t> wide(units);
  SIZE_T got = 0;
  if (!ReadProcessMemory(process, info.lpDebugStringData, wide.data(), units * sizeof(wchar_t), &got)) got = 0;
  size_t count = got / sizeof(wchar_t);
  size_t length = 0;
  while (length < count && wide[length] != L'\0') ++length;
  if (length == 0) return std::string();
  int need = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(need > 0 ? need : 0), '\0');
  if (need > 0) WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(length), &s[0], need, nullptr, nullptr);
  return s;
}

// What held the program up: its visible top-level windows (a message box
// nobody answered, a dialog), for the report of a timeout.
BOOL CALLBACK DescribeWindow(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != static_cast<DWORD>(param) || !IsWindowVisible(window)) return TRUE;
  std::fprintf(stderr, "tracer: window of the program: class \"%s\", title \"%s\", text \"%s\"\n",
               ClassOf(window).c_str(), TextOf(window).c_str(),
               TextOf(GetDlgItem(window, 0xFFFF)).c_str());
  return TRUE;
}

int Usage() {
  return UsageError(
      "tracer --exe PATH --cmdline-file FILE --trace FILE --exit FILE [--pid-file FILE] "
      "[--timeout-ms N] [--utf8 1]");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (!std::strcmp(a, "--exe")) o.exe = v;
    else if (!std::strcmp(a, "--cmdline-file")) o.cmdlineFile = v;
    else if (!std::strcmp(a, "--trace")) o.traceFile = v;
    else if (!std::strcmp(a, "--exit")) o.exitFile = v;
    else if (!std::strcmp(a, "--pid-file")) o.pidFile = v;
    else if (!std::strcmp(a, "--timeout-ms")) o.timeoutMs = static_cast<DWORD>(std::strtoul(v, nullptr, 10));
    else if (!std::strcmp(a, "--utf8")) o.utf8 = !std::strcmp(v, "1");
    else return Usage();
  }
  if (!o.exe || !o.cmdlineFile || !o.traceFile || !o.exitFile) return Usage();

  std::string commandLine;
  if (!ReadAll(o.cmdlineFile, &commandLine)) {
    std::fprintf(stderr, "tracer: cannot read %s\n", o.cmdlineFile);
    return 2;
  }
  std::vector<char> mutableLine(commandLine.begin(), commandLine.end());
  mutableLine.push_back('\0');

  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  std::memset(&pi, 0, sizeof pi);
  bool started;
  if (o.utf8) {
    STARTUPINFOW wsi;
    std::memset(&wsi, 0, sizeof wsi);
    wsi.cb = sizeof wsi;
    const std::wstring exe = WideOption(L"--exe");
    std::wstring line = WideFromUtf8(commandLine);
    started = CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                             nullptr, nullptr, &wsi, &pi) != 0;
  } else {
    started = CreateProcessA(o.exe, mutableLine.data(), nullptr, nullptr, FALSE,
                             DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr, &si, &pi) != 0;
  }
  if (!started) {
    std::fprintf(stderr, "tracer: cannot start %s (error %lu)\n", o.exe, GetLastError());
    return 2;
  }
  if (o.pidFile) {
    // Written aside and renamed, so a prober never reads half an id.
    const std::string partial = std::string(o.pidFile) + ".partial";
    if (WriteAll(partial.c_str(), std::to_string(pi.dwProcessId))) {
      MoveFileExA(partial.c_str(), o.pidFile, MOVEFILE_REPLACE_EXISTING);
    }
  }

  std::string trace;
  bool ended = false;
  bool timedOut = false;
  bool sawLoaderBreakpoint = false;
  DWORD exitCode = 0;
  const DWORD start = GetTickCount();
  while (!ended) {
    DEBUG_EVENT ev;
    if (!WaitForDebugEvent(&ev, 200)) {
      if (GetTickCount() - start > o.timeoutMs) {
        timedOut = true;
        std::fprintf(stderr, "tracer: no end after %lu ms\n", static_cast<unsigned long>(o.timeoutMs));
        EnumWindows(DescribeWindow, static_cast<LPARAM>(pi.dwProcessId));
        TerminateProcess(pi.hProcess, 1);
        // Keep serving events until the exit arrives, so the process can go.
        o.timeoutMs = 0xFFFFFFFFu;
      }
      continue;
    }
    DWORD status = DBG_CONTINUE;
    switch (ev.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
        break;
      case OUTPUT_DEBUG_STRING_EVENT: {
        std::string s = ReadDebugString(pi.hProcess, ev.u.DebugString);
        trace += std::to_string(s.size());
        trace += ':';
        trace += s;
        trace += ',';
        break;
      }
      case EXCEPTION_DEBUG_EVENT:
        // Only the loader's breakpoint is ours to swallow; every other
        // exception goes back to the program as if no debugger were there.
        if (!sawLoaderBreakpoint &&
            ev.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
          sawLoaderBreakpoint = true;
        } else {
          status = DBG_EXCEPTION_NOT_HANDLED;
        }
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        exitCode = ev.u.ExitProcess.dwExitCode;
        ended = true;
        break;
      default:
        break;
    }
    ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  bool ok = WriteAll(o.traceFile, trace);
  ok = WriteAll(o.exitFile, timedOut ? std::string("timeout") : std::to_string(exitCode)) && ok;
  if (!ok) {
    std::fprintf(stderr, "tracer: cannot write the result files\n");
    return 2;
  }
  return timedOut ? 1 : static_cast<int>(exitCode);
}
