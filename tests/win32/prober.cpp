// Waits for a message box, reads what it shows and answers it.
//
//   prober --out FILE [--pid N | --pid-file FILE | --exe PATH]
//          [--timeout-ms N] [--no-press] [--watch-ms N] [--ready FILE] [--utf8]
//          [--file-at-box PATH]
//
// The box is a visible top-level dialog (class "#32770") of the given process
// (by id, by an id that another program writes into a file, or by the path of
// its executable), or of any process when none is given. Texts are read as
// the ANSI code page delivers them, or with --utf8 through the wide API as
// UTF-8 (what the user sees when the code page cannot hold it), and written
// as hexadecimal bytes:
//
//   found=1
//   pid=<process id>
//   caption=<hex>
//   text=<hex>            the static text control, id 0xFFFF
//   icon=<0|1>            a visible icon control that holds an icon
//   buttons=<n>           visible buttons only (the template hides the others)
//   button=<id> <hex>     one line per visible button, in child order
//   gone-by-itself=<0|1>  with --watch-ms: the box went away, unanswered,
//                         within N ms of being found (a box that closes
//                         itself when nobody answers); only one still there
//                         then is pressed
//   shown-ms=<n>          with --watch-ms: how long it stayed after it was found
//   pressed=<id>          OK, or the only button; 0 when none was pressed
//   closed=<0|1>          the box went away after the press
//   file-at-box=<0|1>     with --file-at-box: whether PATH existed when the
//                         box was found (a box may name a file it has written)
//
// or "found=0" when no box came within the timeout. With --ready, FILE is
// written once the prober has looked at the desktop for the first time, so
// that a caller can start the program under test only then. Exit code 0 when a box
// was found, 1 when not, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win32_helpers.h"

namespace {

using namespace win32_helpers;

struct Filter {
  DWORD pid = 0;
  const char* pidFile = nullptr;
  const char* exe = nullptr;
};

struct Search {
  const Filter* filter;
  HWND found;
};

bool ProcessHasImage(DWORD pid, const char* exe) {
  std::string image;
  return ImagePathOf(pid, &image) && lstrcmpiA(image.c_str(), exe) == 0;
}

// The id the tracer wrote, once the file is there and complete.
DWORD PidFromFile(const char* path) {
  std::string text;
  if (!ReadAll(path, &text)) return 0;
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

BOOL CALLBACK TryWindow(HWND window, LPARAM param) {
  Search* search = reinterpret_cast<Search*>(param);
  if (!IsWindowVisible(window) || ClassOf(window) != "#32770") return TRUE;
  // A message box holds its text in control 0xFFFF; the progress dialog does not.
  if (!GetDlgItem(window, 0xFFFF)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  const Filter& f = *search->filter;
  if (f.pid && pid != f.pid) return TRUE;
  if (f.exe && !ProcessHasImage(pid, f.exe)) return TRUE;
  search->found = window;
  return FALSE;
}

struct Child {
  HWND window;
  std::string cls;
  LONG style;
  int id;
};

BOOL CALLBACK CollectChild(HWND window, LPARAM param) {
  auto* children = reinterpret_cast<std::vector<Child>*>(param);
  if (GetParent(window) == nullptr) return TRUE;
  children->push_back(Child{window, ClassOf(window), GetWindowLongA(window, GWL_STYLE),
                            GetDlgCtrlID(window)});
  return TRUE;
}

int Usage() {
  return UsageError(
      "prober --out FILE [--pid N | --pid-file FILE | --exe PATH] [--timeout-ms N] [--no-press] "
      "[--watch-ms N] [--ready FILE] [--utf8] [--file-at-box PATH]");
}

}  // namespace

int main(int argc, char** argv) {
  Filter filter;
  const char* out = nullptr;
  const char* ready = nullptr;
  const char* fileAtBox = nullptr;
  DWORD timeoutMs = 20000;
  DWORD watchMs = 0;
  bool press = true;
  std::string (*textOf)(HWND) = TextOf;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--no-press")) {
      press = false;
      continue;
    }
    if (!std::strcmp(a, "--utf8")) {
      textOf = Utf8TextOf;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* v = argv[++i];
    if (!std::strcmp(a, "--out")) out = v;
    else if (!std::strcmp(a, "--pid")) filter.pid = static_cast<DWORD>(std::strtoul(v, nullptr, 10));
    else if (!std::strcmp(a, "--pid-file")) filter.pidFile = v;
    else if (!std::strcmp(a, "--exe")) filter.exe = v;
    else if (!std::strcmp(a, "--ready")) ready = v;
    else if (!std::strcmp(a, "--file-at-box")) fileAtBox = v;
    else if (!std::strcmp(a, "--timeout-ms")) timeoutMs = static_cast<DWORD>(std::strtoul(v, nullptr, 10));
    else if (!std::strcmp(a, "--watch-ms")) watchMs = static_cast<DWORD>(std::strtoul(v, nullptr, 10));
    else return Usage();
  }
  if (!out) return Usage();

  const DWORD start = GetTickCount();
  HWND box = nullptr;
  while (!box && GetTickCount() - start < timeoutMs) {
    if (filter.pidFile && !filter.pid) filter.pid = PidFromFile(filter.pidFile);
    if (!filter.pidFile || filter.pid) {
      Search search{&filter, nullptr};
      EnumWindows(TryWindow, reinterpret_cast<LPARAM>(&search));
      box = search.found;
      if (ready && !WriteAll(ready, "ready\n")) return 2;
      ready = nullptr;
    }
    if (!box) Sleep(50);
  }

  // Looked at before anything else, while the box is surely up.
  const DWORD foundAt = GetTickCount();
  const bool fileThere = fileAtBox && GetFileAttributesA(fileAtBox) != INVALID_FILE_ATTRIBUTES;
  std::string report;
  if (!box) {
    report = "found=0\n";
  } else {
    DWORD pid = 0;
    GetWindowThreadProcessId(box, &pid);
    std::vector<Child> children;
    EnumChildWindows(box, CollectChild, reinterpret_cast<LPARAM>(&children));

    HWND textControl = GetDlgItem(box, 0xFFFF);
    bool icon = false;
    std::vector<const Child*> buttons;
    for (const Child& c : children) {
      if (!IsWindowVisible(c.window)) continue;
      if (lstrcmpiA(c.cls.c_str(), "Button") == 0) buttons.push_back(&c);
      // The box keeps its icon control even without an icon; only one that
      // holds an icon counts.
      if (lstrcmpiA(c.cls.c_str(), "Static") == 0 && (c.style & SS_TYPEMASK) == SS_ICON &&
          SendMessageA(c.window, STM_GETICON, 0, 0) != 0) {
        icon = true;
      }
    }

    report += "found=1\n";
    report += "pid=" + std::to_string(pid) + "\n";
    report += "caption=" + Hex(textOf(box)) + "\n";
    report += "text=" + Hex(textControl ? textOf(textControl) : std::string()) + "\n";
    report += std::string("icon=") + (icon ? "1" : "0") + "\n";
    report += "buttons=" + std::to_string(buttons.size()) + "\n";
    const Child* toPress = nullptr;
    for (const Child* b : buttons) {
      report += "button=" + std::to_string(b->id) + " " + Hex(textOf(b->window)) + "\n";
      if (b->id == IDOK) toPress = b;
    }
    if (!toPress && buttons.size() == 1) toPress = buttons[0];

    // Left alone while it is watched: the text was read above.
    bool gone = false;
    if (watchMs) {
      while (GetTickCount() - foundAt < watchMs && !gone) {
        gone = !IsWindow(box);
        if (!gone) Sleep(50);
      }
      report += std::string("gone-by-itself=") + (gone ? "1" : "0") + "\n";
      report += "shown-ms=" + std::to_string(GetTickCount() - foundAt) + "\n";
    }

    bool closed = false;
    if (press && toPress && !gone) {
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(toPress->id, BN_CLICKED),
                   reinterpret_cast<LPARAM>(toPress->window));
      const DWORD pressedAt = GetTickCount();
      while (GetTickCount() - pressedAt < 5000) {
        if (!IsWindow(box)) {
          closed = true;
          break;
        }
        Sleep(20);
      }
    }
    report += "pressed=" + std::to_string(press && toPress && !gone ? toPress->id : 0) + "\n";
    report += std::string("closed=") + (closed ? "1" : "0") + "\n";
    if (fileAtBox) report += std::string("file-at-box=") + (fileThere ? "1" : "0") + "\n";
  }

  if (!WriteAll(out, report)) {
    std::fprintf(stderr, "prober: cannot write %s\n", out);
    return 2;
  }
  return box ? 0 : 1;
}
