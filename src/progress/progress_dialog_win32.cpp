// The progress dialog: an always-on-top tool window with a status line, a
// bar and CANCEL, up from before the scan until the launcher has closed.
// It is modeless and served by loops of ours: the start timer only says that
// the scan is due, and the scan starts from our loop, never from a loop of
// the system's. Moving or sizing the dialog runs such a loop, which
// dispatches timers; a scan started in there would pump away the button
// release that the loop waits for, and the run would hang for good.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/messages.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "handshake/handshake.h"
#include "platform/platform.h"
#include "progress/pacing.h"
#include "progress/progress.h"
#include "progress/progress_dialog_ids.h"

namespace drovik {

namespace {

constexpr UINT kStartDelayMs = 1000;

// What the dialog's procedure shares with the loops that serve it.
struct DialogRun {
  RunState& state;
  bool scanDue = false;   // the start timer has fired
  bool waiting = false;   // the launcher was asked to close and is waited for
};
// Where a first run shows the dialog, from the work area's top-left corner.
constexpr LONG kDefaultLeft = 400;
constexpr LONG kDefaultTop = 200;

// The dialog's window rectangle as position and size.
struct Placement {
  LONG x, y, width, height;
};

DialogRun& RunOf(HWND dialog) {
  return *reinterpret_cast<DialogRun*>(GetWindowLongPtrA(dialog, GWLP_USERDATA));
}

RunState& StateOf(HWND dialog) { return RunOf(dialog).state; }

// A fixed text of ours in the status line, through the wide API so that it
// reads right whatever the code page.
void ShowFixedStatus(HWND dialog, Message message) {
  const std::string utf8 = MessageText(message, platform::UserLanguageIsJapanese());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  SetDlgItemTextW(dialog, IDC_STATUS, wide.c_str());
}

// ProgressMax is the bar's upper end, all 32 bits of it (a calibrated run
// may count far past 65,535); 0 or less leaves no range to step through, so
// such a bar stays empty.
bool BarHasRange(const RunState& state) { return state.Settings.ProgressMax > 0; }

void RecordRectangle(HWND dialog, RunState& state) {
  RECT r;
  GetWindowRect(dialog, &r);
  state.Settings.ProgressDialogPosX = r.left;
  state.Settings.ProgressDialogPosY = r.top;
  state.Settings.ProgressDialogWidth = r.right - r.left;
  state.Settings.ProgressDialogHeight = r.bottom - r.top;
}

// The stored height is in pixels of some earlier font, DPI and frame; the
// template is in dialog units. Below this height CANCEL would be cut off.
LONG TemplateWindowHeight(HWND dialog) {
  RECT r{0, 0, IDD_PROGRESS_WIDTH, IDD_PROGRESS_HEIGHT};
  MapDialogRect(dialog, &r);
  AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(dialog, GWL_EXSTYLE)));
  return r.bottom - r.top;
}

LONG Clamped(int64_t v) { return static_cast<LONG>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool OnSomeMonitor(const Placement& p) {
  const RECT r{p.x, p.y, Clamped(int64_t{p.x} + p.width), Clamped(int64_t{p.y} + p.height)};
  return MonitorFromRect(&r, MONITOR_DEFAULTTONULL) != nullptr;
}

// The first run's place on the primary monitor, pulled in so that the whole
// dialog fits its work area; a dialog larger than the work area is cut down
// to it, but never below the template's height.
Placement DefaultPlacement(Placement p, LONG minHeight) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoA(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  const RECT& work = info.rcWork;
  p.width = std::min(p.width, work.right - work.left);
  p.height = std::max(std::min(p.height, work.bottom - work.top), minHeight);
  p.x = std::max(work.left, std::min(work.left + kDefaultLeft, work.right - p.width));
  p.y = std::max(work.top, std::min(work.top + kDefaultTop, work.bottom - p.height));
  return p;
}

// The stored rectangle, tall enough for the template. One that lies on no
// monitor would leave CANCEL out of reach for good (a captionless tool
// window has no taskbar button), so it comes back to the default place; one
// partly on screen stays where the user put it.
Placement PlacementFor(HWND dialog, const Settings& s) {
  const LONG minHeight = TemplateWindowHeight(dialog);
  const Placement stored{s.ProgressDialogPosX, s.ProgressDialogPosY, s.ProgressDialogWidth,
                         std::max<LONG>(s.ProgressDialogHeight, minHeight)};
  return OnSomeMonitor(stored) ? stored : DefaultPlacement(stored, minHeight);
}

// The latest status: its text, and the bar at its count.
void DrawStatus(HWND dialog, const RunState& state) {
  const StatusPace& status = state.DialogStatus;
  SetDlgItemTextA(dialog, IDC_STATUS, status.Text.c_str());
  if (!BarHasRange(state)) return;
  const int32_t position =
      BarPosition(status.Count, EffectiveUpdatePer(state.Settings), state.Settings.ProgressMax);
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

BOOL OnInitDialog(HWND dialog, LPARAM param) {
  SetWindowLongPtrA(dialog, GWLP_USERDATA, param);
  RunState& state = StateOf(dialog);
  const Settings& s = state.Settings;
  SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  const Placement p = PlacementFor(dialog, s);
  MoveWindow(dialog, p.x, p.y, p.width, p.height, FALSE);
  if (BarHasRange(state)) {
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE32, 0,
                        static_cast<LPARAM>(s.ProgressMax));
  }
  // The bar moves by the update period as counted: with 0 the text changes
  // at every match, and so must the bar.
  SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETSTEP,
                      static_cast<WPARAM>(EffectiveUpdatePer(s)), 0);
  ShowFixedStatus(dialog, Message::Preparing);
  SetTimer(dialog, IDT_START_SCAN, kStartDelayMs, nullptr);
  state.DialogWindow = reinterpret_cast<uintptr_t>(dialog);
  // Shown here, without taking the foreground: the dialog manager's own show
  // then finds it visible and activates nothing, so a user typing in another
  // program (the launcher that started the scan) goes on typing there and
  // the next blank does not press CANCEL. FALSE: no focus set either, which
  // would activate the dialog too.
  SetWindowPos(dialog, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  return FALSE;
}

// Once the user activates the dialog, CANCEL, its only tab stop, takes the keys.
BOOL OnActivate(HWND dialog, WPARAM wParam) {
  if (LOWORD(wParam) == WA_INACTIVE) return FALSE;
  SetFocus(GetDlgItem(dialog, IDC_CANCEL_BUTTON));
  return TRUE;
}

// Only notes that the scan is due: this may run inside a loop of the
// system's, and the scan starts from ours (ServeUntilScanDue).
BOOL OnTimer(HWND dialog, WPARAM timerId) {
  if (timerId != IDT_START_SCAN) return TRUE;
  KillTimer(dialog, IDT_START_SCAN);
  RunOf(dialog).scanDue = true;
  return TRUE;
}

BOOL OnCommand(HWND dialog, WPARAM wParam) {
  if (LOWORD(wParam) != IDC_CANCEL_BUTTON) return FALSE;
  DialogRun& run = RunOf(dialog);
  RunState& state = run.state;
  state.ScanCompleted = false;
  RecordRectangle(dialog, state);
  ShowWindow(dialog, SW_HIDE);
  SaveSettings(state);
  // Cancelled while the launcher closes: it must not stay closed. It is
  // watched with no window of ours left, which nobody could serve meanwhile.
  if (run.waiting) {
    state.DialogWindow = 0;
    DestroyWindow(dialog);
    RestartWhenClosed(state);
  }
  ExitProcess(0);
}

BOOL OnNcHitTest(HWND dialog, WPARAM wParam, LPARAM lParam) {
  // A press on the surface (or the status text) drags the captionless dialog.
  if (DefWindowProcA(dialog, WM_NCHITTEST, wParam, lParam) != HTCLIENT) return FALSE;
  SetWindowLongPtrA(dialog, DWLP_MSGRESULT, HTCAPTION);
  return TRUE;
}

void SetControlWidth(HWND control, int width) {
  RECT r;
  GetWindowRect(control, &r);
  SetWindowPos(control, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
}

BOOL OnSize(HWND dialog, LPARAM lParam) {
  const WORD w = LOWORD(lParam);
  const int inner = w > 24 ? w - 24 : 0;
  SetControlWidth(GetDlgItem(dialog, IDC_PROGRESS_BAR), inner);
  SetControlWidth(GetDlgItem(dialog, IDC_STATUS), inner);

  HWND button = GetDlgItem(dialog, IDC_CANCEL_BUTTON);
  RECT b;
  RECT d;
  GetWindowRect(button, &b);
  GetWindowRect(dialog, &d);
  const int bw = b.right - b.left;
  const int bh = b.bottom - b.top;
  // The outer left edge plus half the client width: left of centre by the
  // width of the left sizing border, as the dialog has always placed it.
  POINT p{d.left + static_cast<int>(static_cast<unsigned>(w) / 2u) - bw / 2, b.top};
  ScreenToClient(dialog, &p);
  MoveWindow(button, p.x, p.y, bw, bh, TRUE);
  return TRUE;
}

BOOL OnSizing(HWND dialog, LPARAM lParam) {
  RECT current;
  GetWindowRect(dialog, &current);
  RECT* proposed = reinterpret_cast<RECT*>(lParam);
  proposed->top = current.top;
  proposed->bottom = current.bottom;
  return TRUE;
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog(dialog, lParam);
    case WM_ACTIVATE:
      return OnActivate(dialog, wParam);
    case WM_TIMER:
      return OnTimer(dialog, wParam);
    case WM_COMMAND:
      return OnCommand(dialog, wParam);
    case WM_NCHITTEST:
      return OnNcHitTest(dialog, wParam, lParam);
    case WM_SIZE:
      return OnSize(dialog, lParam);
    case WM_SIZING:
      return OnSizing(dialog, lParam);
    default:
      return FALSE;
  }
}

// Dispatches one message as the dialog's own loop does, keys included.
void Dispatch(HWND dialog, MSG& message) {
  if (IsDialogMessageA(dialog, &message)) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

// The dialog's first second: our loop serves it until the start timer has
// fired and whatever loop dispatched the timer (a move, a resize) has ended.
void ServeUntilScanDue(HWND dialog, const DialogRun& run) {
  MSG message;
  while (!run.scanDue && GetMessageA(&message, nullptr, 0, 0) > 0) Dispatch(dialog, message);
}

// The wait for the launcher, with the dialog up: it says what it waits for,
// and CANCEL still ends the run.
class DialogWait final : public CloseWaitView {
 public:
  DialogWait(HWND dialog, DialogRun& run) : dialog_(dialog), run_(run) {}
  void Waiting() override {
    run_.waiting = true;
    ShowFixedStatus(dialog_, Message::WaitingForMainProgram);
  }
  void Pause(unsigned ms) override {
    const DWORD start = GetTickCount();
    for (;;) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) Dispatch(dialog_, message);
      const DWORD passed = GetTickCount() - start;
      if (passed >= ms) return;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - passed, QS_ALLINPUT);
    }
  }

 private:
  HWND dialog_;
  DialogRun& run_;
};

}  // namespace

CloseResult RunInDialog(RunState& state) {
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  DialogRun run{state};
  HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROGRESS),
                                   nullptr, ProgressDialogProc, reinterpret_cast<LPARAM>(&run));
  // A dialog that cannot be shown costs the display, never the scan: an
  // empty scan would cut the index down.
  if (!dialog) {
    state.DialogWindow = 0;
    RunScansReporting(state);
    state.ScanCompleted = true;
    return CloseMainProgram(state);
  }
  ServeUntilScanDue(dialog, run);
  RunScansReporting(state);
  // The last update may have come too soon after a draw to be drawn itself.
  if (StatusUndrawn(state.DialogStatus)) DrawStatus(dialog, state);
  state.ScanCompleted = true;
  DialogWait wait(dialog, run);
  const CloseResult closed = CloseMainProgram(state, &wait);
  RecordRectangle(dialog, state);
  state.DialogWindow = 0;
  DestroyWindow(dialog);
  return closed;
}

// The dialog shows the update ticks only.
void NoteDialogMatch(RunState&, const char*) {}

void ShowDialogStatus(RunState& state, const char* text) {
  HWND dialog = reinterpret_cast<HWND>(state.DialogWindow);
  if (!dialog) return;
  if (StatusChanged(state.DialogStatus, state.FoundCount, text, platform::CoarseMilliseconds())) {
    DrawStatus(dialog, state);
  }
}

// Called at every folder entry, but looks at the queue (a round trip to the
// window server) only every few milliseconds.
void PumpOneMessage(RunState& state) {
  const uint32_t now = platform::CoarseMilliseconds();
  if (!PumpLooks(state.Pump, now)) return;
  HWND filter = reinterpret_cast<HWND>(state.DialogWindow);
  // A status held back while the walk finds nothing more.
  if (filter && StatusDue(state.DialogStatus, now)) DrawStatus(filter, state);
  MSG message;
  if (!PeekMessageA(&message, filter, 0, 0, PM_NOREMOVE)) return;
  PumpFoundMessage(state.Pump);
  if (GetMessageA(&message, filter, 0, 0) <= 0) return;
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

// The dialog has closed when the run ends: nothing to sum up in.
bool RunSummaryShown(const RunState&) { return false; }
void ShowRunSummary(RunState&, const char*) {}

}  // namespace drovik
