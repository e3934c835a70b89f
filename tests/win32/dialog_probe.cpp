// Finds drovikScan's progress dialog, reports what it shows and acts on it
// the way a user would.
//
//   dialog_probe --out FILE [--exe-name NAME] STEP...
//
// The dialog is the visible top-level "#32770" window of a process whose
// executable is named NAME (default drovikScan.exe). The steps run in order;
// each appends "key=value" lines to FILE (flushed at once, so the Linux side
// can follow along). A step's keys carry its label: "info" reports
// "info.rect=…", "info@late" reports "late.rect=…". Texts are hexadecimal
// bytes. The first step that fails writes "error=<label> <why>" and ends the
// probe with exit code 1; usage errors exit with 2, success with 0.
//
// Steps:
//   wait-dialog MS        waits for the dialog                   .found .pid
//   info                  window, controls, bar, focus:
//                         .rect .client (screen l,t,r,b) .style .exstyle .caption
//                         .controls (ids in child order), per control C:
//                         .C.class .C.text .C.style .C.rect (client coordinates)
//                         .bar.lo .bar.hi (32-bit, as one PBRANGE) .bar.pos
//                         .bar.step .focus (control id)
//                         .comctl32 (the comctl32.dll files loaded, ";" between)
//                         .work (the primary monitor's work area, l,t,r,b)
//   wait-count N MS       waits until the status text's leading number is at
//                         least N                                .status .count .pos
//   wait-text N MS        the same without asking the bar: for times when the
//                         dialog answers no sent message         .status .count
//   status                the status text now, without waiting    .status .count
//   wait-status HEX MS    waits until the status text is the bytes HEX  .status
//   surface               where click-surface and drag-surface press   .at (x,y)
//   click ID              a mouse click (SendInput) on the centre of control ID
//   click-surface         a mouse click on the dialog's surface beside the bar
//   type VK               presses and releases VK at the keyboard (SendInput):
//                         the system gives it to the foreground window  .elapsed
//   command ID            posts WM_COMMAND ID to the dialog
//   resize W              SetWindowPos to width W, height kept
//   drag-surface DX DY    presses on the dialog's surface beside the bar,
//                         drags by DX, DY and releases           .from .to
//   drag-border DX DY     the same from the bottom-right sizing corner
//   hold-foreground MS    opens a window of the probe's own, makes it the
//                         foreground window and waits until it is; it keeps
//                         the keyboard focus and counts the Space keys it gets
//                                                                .ready
//   foreground            who has the foreground now: .window (holder, dialog,
//                         none or other) .focus (the dialog's focused control
//                         id, 0 for none) .spaces (Space keys the holder got)
//   wait-spaces N MS      waits until the holder has got N Space keys  .spaces
//   wait-focus ID MS      waits until control ID of the dialog has the focus
//                                                                .focus
//   signal PATH           creates the file PATH
//   wait-file PATH MS     waits until the file PATH exists
//   alive                 whether the dialog still exists        .alive
//   wait-gone MS          waits until the dialog has gone        .gone
//                         .count (the last status count seen while it lived)
//   wait-no-process MS    waits until no process runs the executable NAME
//   processes             how many processes run the executable NAME  .count
//   close-main            posts 0x8004 to every "drovikMainWindow" window  .posted
//   kill-processes        ends every process that runs the executable NAME  .killed
//   break-dialog EXE ID   renames the progress bar's class in dialog template ID
//                         of EXE to one that no one registers, so that the
//                         dialog cannot be created
//   template EXE ID       the dialog template ID in the executable EXE, as stored:
//                         .langs (languages, hex) .ex (1: DIALOGEX) .style .exstyle
//                         .box (x,y,cx,cy) .menu .class .caption .font (points,weight,
//                         italic,charset) .face, per item I (0, 1, …): .I.id .I.class
//                         .I.text .I.style .I.exstyle .I.box; strings as UTF-8 hex
#include <windows.h>
// After windows.h, which they need.
#include <commctrl.h>
#include <tlhelp32.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32_helpers.h"

namespace {

using namespace win32_helpers;

constexpr UINT kSendTimeoutMs = 5000;
// A sizing loop on a loaded machine can lag the mouse by seconds.
constexpr DWORD kSettleMs = 20000;
constexpr DWORD kPollMs = 5;
constexpr int kStatusId = 10;
constexpr int kBarId = 1000;

FILE* g_out = nullptr;
std::string g_exeName = "drovikScan.exe";
HWND g_dialog = nullptr;
DWORD g_foundAt = 0;  // tick count when wait-dialog found the dialog
HWND volatile g_holder = nullptr;
LONG volatile g_holderSpaces = 0;

void Put(const std::string& label, const std::string& key, const std::string& value) {
  std::fprintf(g_out, "%s.%s=%s\n", label.c_str(), key.c_str(), value.c_str());
  std::fflush(g_out);
}

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

// File name part of the process's executable, or "".
std::string ImageNameOf(DWORD pid) {
  std::string name;
  if (!ImagePathOf(pid, &name)) return "";
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

BOOL CALLBACK TryWindow(HWND window, LPARAM param) {
  if (!IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (lstrcmpiA(ImageNameOf(pid).c_str(), g_exeName.c_str()) != 0) return TRUE;
  *reinterpret_cast<HWND*>(param) = window;
  return FALSE;
}

HWND FindDialog() {
  HWND found = nullptr;
  EnumWindows(TryWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Polls until ready() or the time is up.
template <typename Ready>
bool WaitUntil(DWORD ms, Ready ready) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (ready()) return true;
    if (GetTickCount() - start >= ms) return false;
    Sleep(kPollMs);
  }
}

struct Failure {
  std::string why;
};

// Sends with a bound, so that a dialog whose thread does not answer cannot
// hang the probe. -1 when the dialog did not answer.
LRESULT SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                           &result)) {
    return -1;
  }
  return static_cast<LRESULT>(result);
}

// A record of ours in another process, for a message that fills it there:
// a pointer into the probe would mean nothing to the control.
class RemoteRecord {
 public:
  RemoteRecord(HWND window, size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_) {
      at_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
  }
  ~RemoteRecord() {
    if (at_) VirtualFreeEx(process_, at_, 0, MEM_RELEASE);
    if (process_) CloseHandle(process_);
  }
  RemoteRecord(const RemoteRecord&) = delete;
  RemoteRecord& operator=(const RemoteRecord&) = delete;

  LPARAM address() const { return reinterpret_cast<LPARAM>(at_); }
  bool ReadInto(void* out) const {
    return at_ && ReadProcessMemory(process_, at_, out, size_, nullptr);
  }

 private:
  HANDLE process_ = nullptr;
  void* at_ = nullptr;
  size_t size_;
};

// Both ends of the bar's range as the control holds them, 32 bits each.
PBRANGE BarRange(HWND bar) {
  RemoteRecord remote(bar, sizeof(PBRANGE));
  PBRANGE range = {};
  if (!remote.address() || SendBounded(bar, PBM_GETRANGE, TRUE, remote.address()) == -1 ||
      !remote.ReadInto(&range)) {
    throw Failure{"cannot read the bar's range"};
  }
  return range;
}

// The bar's position, 32 bits.
int BarPos(HWND bar) { return static_cast<int>(SendBounded(bar, PBM_GETPOS, 0, 0)); }

RECT WindowRectOf(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  return r;
}

RECT ClientRectOnScreen(HWND window) {
  RECT r = {};
  GetClientRect(window, &r);
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// A control's window rectangle in the dialog's client coordinates.
RECT RectInDialog(HWND control) {
  RECT r = WindowRectOf(control);
  MapWindowPoints(nullptr, g_dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  if (GetParent(window) == g_dialog) reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
  return TRUE;
}

int FocusedControlId() {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  DWORD thread = GetWindowThreadProcessId(g_dialog, nullptr);
  if (!GetGUIThreadInfo(thread, &info) || !info.hwndFocus) return 0;
  return GetDlgCtrlID(info.hwndFocus);
}

void SendMouse(DWORD flags, int x, int y) {
  INPUT in = {};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_MOVE) {
    // Absolute coordinates are normalised to 0…65535 over the primary screen.
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    in.mi.dx = static_cast<LONG>((x * 65536LL + w / 2) / w);
    in.mi.dy = static_cast<LONG>((y * 65536LL + h / 2) / h);
    in.mi.dwFlags |= MOUSEEVENTF_ABSOLUTE;
  }
  SendInput(1, &in, sizeof in);
}

void MoveMouse(int x, int y) {
  SendMouse(MOUSEEVENTF_MOVE, x, y);
  // The cursor position is where the next press lands; make sure it is there.
  POINT p;
  WaitUntil(1000, [&] { return GetCursorPos(&p) && p.x == x && p.y == y; });
}

// Press at (x, y), move in a few steps by (dx, dy), and release once the
// window has come where the last step takes it (or after a while, for the
// caller to see where it stayed): a release that overtakes the last move in
// a busy system's sizing loop would leave the window one step short. A loop
// that has not yet started when the release comes still takes the queued
// moves, so the window is given the same while again to get there.
template <typename Settled>
void Drag(int x, int y, int dx, int dy, Settled settled) {
  MoveMouse(x, y);
  SendMouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
  constexpr int kSteps = 4;
  for (int i = 1; i <= kSteps; ++i) {
    Sleep(30);
    MoveMouse(x + dx * i / kSteps, y + dy * i / kSteps);
  }
  const bool there = WaitUntil(kSettleMs, settled);
  SendMouse(MOUSEEVENTF_LEFTUP, 0, 0);
  if (!there) WaitUntil(kSettleMs, settled);
}

int StatusCount(std::string* status) {
  *status = TextOf(GetDlgItem(g_dialog, kStatusId));
  return std::atoi(status->c_str());
}

HWND Control(int id) {
  HWND c = GetDlgItem(g_dialog, id);
  if (!c) throw Failure{"no control " + std::to_string(id)};
  return c;
}

// A point of the dialog's own surface: left of the bar, between the client
// area's edge and the bar.
POINT SurfacePoint() {
  const RECT c = ClientRectOnScreen(g_dialog);
  const RECT bar = WindowRectOf(Control(kBarId));
  return POINT{(c.left + bar.left) / 2, (bar.top + bar.bottom) / 2};
}

void NeedDialog() {
  if (!g_dialog || !IsWindow(g_dialog)) throw Failure{"no dialog"};
}

unsigned long Number(const char* text) { return std::strtoul(text, nullptr, 0); }

DWORD CountProcesses() {
  DWORD count = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, g_exeName.c_str()) == 0) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

// Ends what a close request does not: a program that reads no messages.
DWORD KillProcesses() {
  DWORD killed = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (lstrcmpiA(entry.szExeFile, g_exeName.c_str()) != 0) continue;
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID);
    if (process && TerminateProcess(process, 1)) ++killed;
    if (process) CloseHandle(process);
  }
  CloseHandle(snapshot);
  return killed;
}

BOOL CALLBACK PostQuitRequest(HWND window, LPARAM param) {
  if (ClassOf(window) != "drovikMainWindow") return TRUE;
  PostMessageA(window, WM_APP + 4, 0, 0);
  ++*reinterpret_cast<int*>(param);
  return TRUE;
}

// The comctl32.dll files the dialog's process has loaded, ";" between them:
// the system's version 5 or the side-by-side version 6 the manifest asks for.
std::string CommonControlsOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return "";
  std::string files;
  MODULEENTRY32 module = {};
  module.dwSize = sizeof module;
  for (BOOL more = Module32First(snapshot, &module); more; more = Module32Next(snapshot, &module)) {
    if (lstrcmpiA(module.szModule, "comctl32.dll") != 0) continue;
    files += (files.empty() ? "" : ";") + std::string(module.szExePath);
  }
  CloseHandle(snapshot);
  return files;
}

RECT PrimaryWorkArea() {
  MONITORINFO info = {};
  info.cbSize = sizeof info;
  GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info.rcWork;
}

// The holder: a plain window on a thread of its own, standing for another
// program the user types in while the dialog comes up.
LRESULT CALLBACK HolderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_SPACE) InterlockedIncrement(&g_holderSpaces);
  return DefWindowProcA(window, message, wParam, lParam);
}

DWORD WINAPI HolderThread(LPVOID) {
  WNDCLASSA c = {};
  c.lpfnWndProc = HolderProc;
  c.hInstance = GetModuleHandleA(nullptr);
  c.hCursor = LoadCursor(nullptr, IDC_ARROW);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  c.lpszClassName = "dialog_probe_holder";
  RegisterClassA(&c);
  // Away from where the dialog shows, so that a click on one never lands on the other.
  HWND w = CreateWindowExA(0, c.lpszClassName, "holder", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 620,
                           300, 150, nullptr, nullptr, c.hInstance, nullptr);
  if (!w) return 1;
  SetForegroundWindow(w);
  SetFocus(w);
  g_holder = w;
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  return 0;
}

std::string ForegroundName() {
  HWND f = GetForegroundWindow();
  if (!f) return "none";
  if (f == g_holder) return "holder";
  if (g_dialog && f == g_dialog) return "dialog";
  return "other";
}

void Info(const std::string& label) {
  NeedDialog();
  Put(label, "rect", RectText(WindowRectOf(g_dialog)));
  Put(label, "client", RectText(ClientRectOnScreen(g_dialog)));
  Put(label, "style", HexNumber(static_cast<DWORD>(GetWindowLongA(g_dialog, GWL_STYLE))));
  Put(label, "exstyle", HexNumber(static_cast<DWORD>(GetWindowLongA(g_dialog, GWL_EXSTYLE))));
  Put(label, "caption", Hex(TextOf(g_dialog)));
  std::vector<HWND> children;
  EnumChildWindows(g_dialog, CollectChild, reinterpret_cast<LPARAM>(&children));
  std::string ids;
  for (HWND c : children) {
    const std::string id = std::to_string(GetDlgCtrlID(c));
    ids += (ids.empty() ? "" : ",") + id;
    Put(label, id + ".class", ClassOf(c));
    Put(label, id + ".text", Hex(TextOf(c)));
    Put(label, id + ".style", HexNumber(static_cast<DWORD>(GetWindowLongA(c, GWL_STYLE))));
    Put(label, id + ".rect", RectText(RectInDialog(c)));
  }
  Put(label, "controls", ids);
  HWND bar = Control(kBarId);
  const PBRANGE range = BarRange(bar);
  Put(label, "bar.lo", std::to_string(range.iLow));
  Put(label, "bar.hi", std::to_string(range.iHigh));
  Put(label, "bar.pos", std::to_string(BarPos(bar)));
  Put(label, "bar.step", std::to_string(SendBounded(bar, PBM_GETSTEP, 0, 0)));
  Put(label, "focus", std::to_string(FocusedControlId()));
  Put(label, "comctl32", Hex(CommonControlsOf(g_dialog)));
  Put(label, "work", RectText(PrimaryWorkArea()));
}

// Reads a stored dialog template (DLGTEMPLATEEX) field by field.
class TemplateReader {
 public:
  TemplateReader(const BYTE* data, DWORD size) : p_(data), begin_(data), end_(data + size) {}
  WORD Word() {
    const BYTE* b = Take(2);
    return static_cast<WORD>(b[0] | b[1] << 8);
  }
  DWORD Dword() {
    const BYTE* b = Take(4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<DWORD>(b[3]) << 24;
  }
  BYTE Byte() { return *Take(1); }
  // A string, or an ordinal as "#n", or "" for none.
  std::string StringOrOrdinal() {
    const WORD first = Word();
    if (first == 0) return "";
    if (first == 0xFFFF) return "#" + std::to_string(Word());
    std::wstring text(1, static_cast<wchar_t>(first));
    return Utf8(text + String16());
  }
  std::string String() { return Utf8(String16()); }
  void AlignDword() {
    while ((p_ - begin_) % 4) Take(1);
  }

 private:
  const BYTE* Take(size_t n) {
    if (p_ + n > end_) throw Failure{"template ends early"};
    const BYTE* at = p_;
    p_ += n;
    return at;
  }
  std::wstring String16() {
    std::wstring text;
    for (WORD c; (c = Word()) != 0;) text += static_cast<wchar_t>(c);
    return text;
  }
  static std::string Utf8(const std::wstring& text) {
    if (text.empty()) return "";
    char buf[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), buf,
                                sizeof buf, nullptr, nullptr);
    return Hex(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
  }
  const BYTE* p_;
  const BYTE* begin_;
  const BYTE* end_;
};

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
  std::string& langs = *reinterpret_cast<std::string*>(param);
  langs += (langs.empty() ? "" : ",") + HexNumber(language);
  return TRUE;
}

void Template(const std::string& label, const char* exe, WORD id) {
  HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) throw Failure{std::string("cannot load ") + exe};
  std::string langs;
  EnumResourceLanguagesA(module, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(id), CollectLanguage,
                         reinterpret_cast<LONG_PTR>(&langs));
  Put(label, "langs", langs);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
  if (!found) throw Failure{"no dialog resource"};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  TemplateReader t(data, SizeofResource(module, found));
  const WORD version = t.Word();
  const WORD signature = t.Word();
  const bool ex = version == 1 && signature == 0xFFFF;
  Put(label, "ex", ex ? "1" : "0");
  if (!ex) throw Failure{"not an extended template"};
  t.Dword();  // help id
  Put(label, "exstyle", HexNumber(t.Dword()));
  const DWORD style = t.Dword();
  Put(label, "style", HexNumber(style));
  const WORD items = t.Word();
  auto box = [&t] {
    std::string b;
    for (int i = 0; i < 4; ++i) b += (i ? "," : "") + std::to_string(static_cast<short>(t.Word()));
    return b;
  };
  Put(label, "box", box());
  Put(label, "menu", t.StringOrOrdinal());
  Put(label, "class", t.StringOrOrdinal());
  Put(label, "caption", t.String());
  if (style & (DS_SETFONT | DS_SHELLFONT)) {
    const WORD points = t.Word();
    const WORD weight = t.Word();
    const BYTE italic = t.Byte();
    const BYTE charset = t.Byte();
    Put(label, "font",
        std::to_string(points) + "," + std::to_string(weight) + "," + std::to_string(italic) + "," +
            std::to_string(charset));
    Put(label, "face", t.String());
  }
  Put(label, "items", std::to_string(items));
  for (WORD i = 0; i < items; ++i) {
    t.AlignDword();
    const std::string item = std::to_string(i);
    t.Dword();  // help id
    Put(label, item + ".exstyle", HexNumber(t.Dword()));
    Put(label, item + ".style", HexNumber(t.Dword()));
    Put(label, item + ".box", box());
    Put(label, item + ".id", std::to_string(t.Dword()));
    Put(label, item + ".class", t.StringOrOrdinal());
    Put(label, item + ".text", t.StringOrOrdinal());
    const WORD extra = t.Word();
    for (WORD e = 0; e < extra; ++e) t.Byte();
  }
  FreeLibrary(module);
}

BOOL CALLBACK FirstLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
  *reinterpret_cast<WORD*>(param) = language;
  return FALSE;
}

void BreakDialog(const char* exe, WORD id) {
  HMODULE module = LoadLibraryExA(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) throw Failure{std::string("cannot load ") + exe};
  WORD language = 0;
  EnumResourceLanguagesA(module, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(id), FirstLanguage,
                         reinterpret_cast<LONG_PTR>(&language));
  HRSRC found = FindResourceExA(module, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(id), language);
  if (!found) throw Failure{"no dialog resource"};
  const BYTE* data = static_cast<const BYTE*>(LockResource(LoadResource(module, found)));
  std::vector<BYTE> bytes(data, data + SizeofResource(module, found));
  FreeLibrary(module);
  // The class name in UTF-16, in whatever letter case it is stored.
  const std::string name = "msctls_progress32";
  bool renamed = false;
  for (size_t at = 0; at + 2 * name.size() <= bytes.size() && !renamed; at += 2) {
    size_t i = 0;
    while (i < name.size() && bytes[at + 2 * i + 1] == 0 &&
           std::tolower(bytes[at + 2 * i]) == name[i]) {
      ++i;
    }
    if (i < name.size()) continue;
    bytes[at + 2 * (name.size() - 2)] = 'X';
    bytes[at + 2 * (name.size() - 1)] = 'X';
    renamed = true;
  }
  if (!renamed) throw Failure{"no progress bar in the template"};
  HANDLE update = BeginUpdateResourceA(exe, FALSE);
  if (!update) throw Failure{std::string("cannot open ") + exe};
  const BOOL replaced = UpdateResourceA(update, MAKEINTRESOURCEA(5), MAKEINTRESOURCEA(id), language,
                                        bytes.data(), static_cast<DWORD>(bytes.size()));
  if (!EndUpdateResourceA(update, !replaced) || !replaced) throw Failure{"not replaced"};
}

// Runs one step; returns how many arguments it took.
int RunStep(const std::string& step, char** args, int available) {
  const size_t at = step.find('@');
  const std::string name = step.substr(0, at);
  const std::string label = at == std::string::npos ? name : step.substr(at + 1);
  auto need = [&](int n) {
    if (available < n) throw Failure{"missing arguments"};
  };

  if (name == "wait-dialog") {
    need(1);
    const bool found =
        WaitUntil(Number(args[0]), [] { return (g_dialog = FindDialog()) != nullptr; });
    g_foundAt = GetTickCount();
    Put(label, "found", found ? "1" : "0");
    if (!found) throw Failure{"no dialog came"};
    DWORD pid = 0;
    GetWindowThreadProcessId(g_dialog, &pid);
    Put(label, "pid", std::to_string(pid));
    return 1;
  }
  if (name == "info") {
    Info(label);
    return 0;
  }
  if (name == "wait-count" || name == "wait-text") {
    need(2);
    NeedDialog();
    const int n = static_cast<int>(Number(args[0]));
    std::string status;
    int count = 0;
    const bool reached = WaitUntil(Number(args[1]), [&] {
      if (!IsWindow(g_dialog)) return false;
      count = StatusCount(&status);
      return count >= n;
    });
    Put(label, "status", Hex(status));
    Put(label, "count", std::to_string(count));
    if (!reached) throw Failure{"status stayed below " + std::to_string(n)};
    if (name == "wait-count") {
      Put(label, "pos", std::to_string(BarPos(Control(kBarId))));
    }
    return 2;
  }
  if (name == "wait-status") {
    need(2);
    NeedDialog();
    std::string wanted = args[0];
    for (char& c : wanted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string status;
    const bool reached = WaitUntil(Number(args[1]), [&] {
      if (!IsWindow(g_dialog)) return false;
      status = TextOf(GetDlgItem(g_dialog, kStatusId));
      return Hex(status) == wanted;
    });
    Put(label, "status", Hex(status));
    if (!reached) throw Failure{"the status never became " + wanted};
    return 2;
  }
  if (name == "surface") {
    NeedDialog();
    const POINT p = SurfacePoint();
    Put(label, "at", std::to_string(p.x) + "," + std::to_string(p.y));
    return 0;
  }
  if (name == "status") {
    NeedDialog();
    std::string status;
    const int count = StatusCount(&status);
    Put(label, "status", Hex(status));
    Put(label, "count", std::to_string(count));
    return 0;
  }
  if (name == "click") {
    need(1);
    NeedDialog();
    const RECT r = WindowRectOf(Control(static_cast<int>(Number(args[0]))));
    const int x = (r.left + r.right) / 2;
    const int y = (r.top + r.bottom) / 2;
    MoveMouse(x, y);
    SendMouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
    SendMouse(MOUSEEVENTF_LEFTUP, 0, 0);
    Put(label, "at", std::to_string(x) + "," + std::to_string(y));
    Put(label, "elapsed", std::to_string(GetTickCount() - g_foundAt));
    return 1;
  }
  if (name == "click-surface") {
    NeedDialog();
    const POINT p = SurfacePoint();
    MoveMouse(p.x, p.y);
    SendMouse(MOUSEEVENTF_LEFTDOWN, 0, 0);
    SendMouse(MOUSEEVENTF_LEFTUP, 0, 0);
    Put(label, "at", std::to_string(p.x) + "," + std::to_string(p.y));
    Put(label, "elapsed", std::to_string(GetTickCount() - g_foundAt));
    return 0;
  }
  if (name == "hold-foreground") {
    need(1);
    const HANDLE thread = CreateThread(nullptr, 0, HolderThread, nullptr, 0, nullptr);
    if (!thread) throw Failure{"cannot start the holder"};
    CloseHandle(thread);  // it runs until the probe ends
    if (!WaitUntil(Number(args[0]), [] { return g_holder && GetForegroundWindow() == g_holder; })) {
      throw Failure{"the holder did not get the foreground"};
    }
    Put(label, "ready", "1");
    return 1;
  }
  if (name == "foreground") {
    Put(label, "window", ForegroundName());
    Put(label, "focus", std::to_string(g_dialog && IsWindow(g_dialog) ? FocusedControlId() : 0));
    Put(label, "spaces", std::to_string(g_holderSpaces));
    return 0;
  }
  if (name == "wait-spaces") {
    need(2);
    const LONG n = static_cast<LONG>(Number(args[0]));
    const bool got = WaitUntil(Number(args[1]), [n] { return g_holderSpaces >= n; });
    Put(label, "spaces", std::to_string(g_holderSpaces));
    if (!got) throw Failure{"the holder got fewer Space keys"};
    return 2;
  }
  if (name == "wait-focus") {
    need(2);
    NeedDialog();
    const int id = static_cast<int>(Number(args[0]));
    int focus = 0;
    const bool got = WaitUntil(Number(args[1]), [&] {
      if (!IsWindow(g_dialog)) return false;
      focus = FocusedControlId();
      return focus == id;
    });
    Put(label, "focus", std::to_string(focus));
    if (!got) throw Failure{"control " + std::to_string(id) + " did not get the focus"};
    return 2;
  }
  if (name == "type") {
    need(1);
    INPUT in[2] = {};
    for (INPUT& i : in) {
      i.type = INPUT_KEYBOARD;
      i.ki.wVk = static_cast<WORD>(Number(args[0]));
      i.ki.wScan = static_cast<WORD>(MapVirtualKeyA(i.ki.wVk, MAPVK_VK_TO_VSC));
    }
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    if (SendInput(2, in, sizeof in[0]) != 2) throw Failure{"the keys were not sent"};
    Put(label, "elapsed", std::to_string(GetTickCount() - g_foundAt));
    return 1;
  }
  if (name == "command") {
    need(1);
    NeedDialog();
    PostMessageA(g_dialog, WM_COMMAND, Number(args[0]), 0);
    return 1;
  }
  if (name == "resize") {
    need(1);
    NeedDialog();
    const RECT r = WindowRectOf(g_dialog);
    SetWindowPos(g_dialog, nullptr, 0, 0, static_cast<int>(Number(args[0])), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return 1;
  }
  if (name == "drag-surface" || name == "drag-border") {
    need(2);
    NeedDialog();
    const int dx = std::atoi(args[0]);
    const int dy = std::atoi(args[1]);
    const RECT w = WindowRectOf(g_dialog);
    const RECT c = ClientRectOnScreen(g_dialog);
    int x;
    int y;
    if (name == "drag-surface") {
      const POINT p = SurfacePoint();
      x = p.x;
      y = p.y;
    } else {
      // Inside the sizing frame at the bottom-right corner.
      x = (c.right + w.right) / 2;
      y = (c.bottom + w.bottom) / 2;
    }
    const bool surface = name == "drag-surface";
    Drag(x, y, dx, dy, [&] {
      const RECT now = WindowRectOf(g_dialog);
      return surface ? now.left == w.left + dx && now.top == w.top + dy : now.right == w.right + dx;
    });
    // The rectangle is the server's as soon as the sizing loop sets it; the
    // dialog lays out its controls in the WM_SIZE that follows. A message
    // it answers comes after that.
    DWORD_PTR ignored;
    SendMessageTimeoutA(g_dialog, WM_NULL, 0, 0, SMTO_NORMAL, kSettleMs, &ignored);
    Put(label, "from", std::to_string(x) + "," + std::to_string(y));
    Put(label, "to", std::to_string(x + dx) + "," + std::to_string(y + dy));
    return 2;
  }
  if (name == "signal") {
    need(1);
    if (!WriteAll(args[0], "")) throw Failure{std::string("cannot create ") + args[0]};
    return 1;
  }
  if (name == "wait-file") {
    need(2);
    if (!WaitUntil(Number(args[1]),
                   [&] { return GetFileAttributesA(args[0]) != INVALID_FILE_ATTRIBUTES; })) {
      throw Failure{std::string("no file ") + args[0]};
    }
    return 2;
  }
  if (name == "alive") {
    Put(label, "alive", g_dialog && IsWindow(g_dialog) ? "1" : "0");
    return 0;
  }
  if (name == "wait-gone") {
    need(1);
    std::string status;
    int count = 0;
    const bool gone = WaitUntil(Number(args[0]), [&] {
      if (!g_dialog || !IsWindow(g_dialog)) return true;
      // A text read as the dialog goes comes back empty: keep only what was
      // read while it still stood.
      const int now = StatusCount(&status);
      if (IsWindow(g_dialog)) count = now;
      return false;
    });
    Put(label, "gone", gone ? "1" : "0");
    Put(label, "count", std::to_string(count));
    if (!gone) throw Failure{"the dialog stayed"};
    return 1;
  }
  if (name == "wait-no-process") {
    need(1);
    if (!WaitUntil(Number(args[0]), [] { return CountProcesses() == 0; })) {
      throw Failure{g_exeName + " still runs"};
    }
    return 1;
  }
  if (name == "processes") {
    Put(label, "count", std::to_string(CountProcesses()));
    return 0;
  }
  if (name == "kill-processes") {
    Put(label, "killed", std::to_string(KillProcesses()));
    return 0;
  }
  if (name == "close-main") {
    int posted = 0;
    EnumWindows(PostQuitRequest, reinterpret_cast<LPARAM>(&posted));
    Put(label, "posted", std::to_string(posted));
    return 0;
  }
  if (name == "break-dialog") {
    need(2);
    BreakDialog(args[0], static_cast<WORD>(Number(args[1])));
    return 2;
  }
  if (name == "template") {
    need(2);
    Template(label, args[0], static_cast<WORD>(Number(args[1])));
    return 2;
  }
  throw Failure{"unknown step"};
}

int Usage() { return UsageError("dialog_probe --out FILE [--exe-name NAME] STEP..."); }

}  // namespace

int main(int argc, char** argv) {
  int i = 1;
  const char* out = nullptr;
  for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; i += 2) {
    if (!std::strcmp(argv[i], "--out")) {
      out = argv[i + 1];
    } else if (!std::strcmp(argv[i], "--exe-name")) {
      g_exeName = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (!out) return Usage();
  g_out = std::fopen(out, "ab");
  if (!g_out) return Usage();
  // Lets the Linux side start the program under test only once the probe watches.
  std::fputs("started=1\n", g_out);
  std::fflush(g_out);

  while (i < argc) {
    const std::string step = argv[i++];
    try {
      i += RunStep(step, argv + i, argc - i);
    } catch (const Failure& failure) {
      std::fprintf(g_out, "error=%s %s\n", step.c_str(), failure.why.c_str());
      std::fclose(g_out);
      return 1;
    }
  }
  std::fprintf(g_out, "done=1\n");
  std::fclose(g_out);
  return 0;
}
