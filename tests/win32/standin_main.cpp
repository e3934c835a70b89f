// A stand-in for the main program drovik.exe: copied into a test's program
// folder under that name, it owns a "drovikMainWindow" window and logs what
// drovikScan does to it, one flushed line per event, into a file beside it.
//
// Settings come from standin.ini beside the exe, section [standin]:
//   LogFile      log file, relative to the exe's folder (default standin.log)
//   QuitDelayMs  how long the window stays after the close request; close
//                requests that arrive meanwhile are logged too (default 0)
//   AppendFile   file relative to the exe's folder that gets AppendLine + CR LF
//                appended just before the window closes, whatever closes it
//                (default: none)
//   AppendLine   "{pid}" in it becomes the process id
//   ReportFile   file relative to the exe's folder whose bytes are logged at
//                start, as hex (default: none)
//   LifetimeMs   the window closes by itself after this long without a close
//                request, so that a stray instance never outlives its test
//                (default 60000)
//   Hung         1: once its window exists, it reads no message at all (a
//                hung program) until LifetimeMs has passed
//   Refuses      1: a close request is logged and otherwise ignored, as by a
//                launcher that asks its user first; LifetimeMs still ends it
//   Title        the window's title (default "drovik"), bytes of the ANSI
//                code page
//   Respawn      1: the first close request in the folder first starts
//                another instance, as a user or a watchdog restarting it
//                would; later ones (and that instance's) do not (the file
//                "respawned" beside the exe marks it done)
//
// Log lines:
//   start pid=<n> flags=<STARTUPINFO dwFlags, hex> show=<wShowWindow> cwd=<dir>
//   args n=<count> hex=<arg>,<arg>…     the arguments after the program name
//                                       as CommandLineToArgvW splits them,
//                                       each as hex of its UTF-8 bytes
//   report size=<n> hex=<bytes>         (only with ReportFile; size=-1 when missing)
//   ready hwnd=<hex>
//   title <text as given>               every WM_SETTEXT
//   quit wparam=<n> lparam=<n> sent=<0|1> every 0x8004 (sent=1: it came by SendMessage)
//   appended                            AppendLine was written
//   lifetime                            closed because LifetimeMs ran out
//   exit
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "win32_helpers.h"

namespace {

using namespace win32_helpers;

constexpr UINT kQuitRequest = WM_APP + 4;
constexpr UINT_PTR kQuitTimer = 1;
constexpr UINT_PTR kLifetimeTimer = 2;

std::string g_folder;
std::string g_logPath;
std::string g_appendFile;
std::string g_appendLine;
UINT g_quitDelayMs = 0;
bool g_respawn = false;
bool g_refuses = false;
bool g_quitting = false;

std::string InFolder(const std::string& relative) { return g_folder + "\\" + relative; }

void Log(const std::string& line) { AppendLine(g_logPath.c_str(), line); }

std::string Setting(const char* key, const char* fallback) {
  char value[1024] = {};
  GetPrivateProfileStringA("standin", key, fallback, value, sizeof value,
                           InFolder("standin.ini").c_str());
  return value;
}

void LogReport(const std::string& relative) {
  std::string bytes;
  if (!ReadAll(InFolder(relative).c_str(), &bytes)) {
    Log("report size=-1 hex=");
    return;
  }
  Log("report size=" + std::to_string(bytes.size()) + " hex=" + Hex(bytes));
}

void Respawn() {
  const std::string mark = InFolder("respawned");
  if (GetFileAttributesA(mark.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  AppendLine(mark.c_str(), "");
  char exe[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string line = "\"" + std::string(exe) + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessA(exe, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                     &process)) {
    // Its window is up before this one goes.
    WaitForInputIdle(process.hProcess, 10000);
    Log("respawned pid=" + std::to_string(process.dwProcessId));
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

std::string Utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
  out.pop_back();
  return out;
}

// What a program that splits its command line the usual way was given.
void LogArguments() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) {
    Log("args failed error=" + std::to_string(GetLastError()));
    return;
  }
  std::string line = "args n=" + std::to_string(count - 1) + " hex=";
  for (int i = 1; i < count; ++i) line += (i > 1 ? "," : "") + Hex(Utf8(args[i]));
  LocalFree(args);
  Log(line);
}

void CloseNow(HWND window) {
  if (!g_appendFile.empty() && AppendLine(InFolder(g_appendFile).c_str(), g_appendLine)) {
    Log("appended");
  }
  DestroyWindow(window);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      Log(std::string("title ") + (lParam ? reinterpret_cast<const char*>(lParam) : ""));
      break;
    case kQuitRequest:
      Log("quit wparam=" + std::to_string(wParam) + " lparam=" + std::to_string(lParam) +
          " sent=" + (InSendMessage() ? "1" : "0"));
      if (g_quitting || g_refuses) return 0;
      g_quitting = true;
      if (g_respawn) Respawn();
      if (g_quitDelayMs == 0) {
        CloseNow(window);
      } else {
        SetTimer(window, kQuitTimer, g_quitDelayMs, nullptr);
      }
      return 0;
    case WM_TIMER:
      if (wParam == kQuitTimer) {
        KillTimer(window, kQuitTimer);
        CloseNow(window);
      } else if (wParam == kLifetimeTimer && !g_quitting) {
        Log("lifetime");
        CloseNow(window);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  g_folder = path;
  g_folder.erase(g_folder.find_last_of('\\'));
  g_logPath = InFolder(Setting("LogFile", "standin.log"));
  g_appendFile = Setting("AppendFile", "");
  g_appendLine = Setting("AppendLine", "");
  const size_t pidAt = g_appendLine.find("{pid}");
  if (pidAt != std::string::npos) {
    g_appendLine.replace(pidAt, 5, std::to_string(GetCurrentProcessId()));
  }
  g_quitDelayMs = static_cast<UINT>(std::stoul(Setting("QuitDelayMs", "0")));
  const UINT lifetimeMs = static_cast<UINT>(std::stoul(Setting("LifetimeMs", "60000")));
  const std::string report = Setting("ReportFile", "");
  const bool hung = Setting("Hung", "0") == "1";
  g_respawn = Setting("Respawn", "0") == "1";
  g_refuses = Setting("Refuses", "0") == "1";
  const std::string title = Setting("Title", "drovik");

  STARTUPINFOA startup;
  GetStartupInfoA(&startup);
  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  Log("start pid=" + std::to_string(GetCurrentProcessId()) +
      " flags=" + HexNumber(startup.dwFlags) + " show=" + std::to_string(startup.wShowWindow) +
      " cwd=" + cwd);
  LogArguments();
  if (!report.empty()) LogReport(report);

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "drovikMainWindow";
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  RegisterClassA(&windowClass);
  // Left hidden: drovikScan finds it by class alone, and a hidden window
  // cannot cover the progress dialog that other tests click on.
  HWND window = CreateWindowExA(0, "drovikMainWindow", title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                120, nullptr, nullptr, instance, nullptr);
  if (!window) {
    Log("failed error=" + std::to_string(GetLastError()));
    return 1;
  }
  SetTimer(window, kLifetimeTimer, lifetimeMs, nullptr);
  Log("ready hwnd=" + HexNumber(reinterpret_cast<uintptr_t>(window)));
  if (hung) {
    Sleep(lifetimeMs);
    Log("lifetime");
    Log("exit");
    return 0;
  }

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  Log("exit");
  return 0;
}
