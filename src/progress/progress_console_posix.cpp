// Dialog mode without a window system: a status line on a terminal, and
// Ctrl-C playing the CANCEL button.
#include <errno.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "core/run_state.h"
#include "handshake/handshake.h"
#include "platform/platform.h"
#include "progress/pacing.h"
#include "progress/progress.h"
#include "progress/status_line.h"
#include "scan/walkers.h"

namespace drovik {

namespace {

constexpr int64_t kRedrawPeriodMs = 50;  // at most 20 redraws a second
constexpr int kUnknownColumns = 80;

volatile sig_atomic_t g_cancelRequested = 0;
volatile sig_atomic_t g_resized = 0;

void OnInterrupt(int) { g_cancelRequested = 1; }
void OnResize(int) { g_resized = 1; }

// The line and the latest match, kept between ticks in fixed buffers: a tick
// copies one path and reads the clock, nothing more.
struct ConsoleLine {
  bool onTerminal = false;
  bool shown = false;  // something drawn that the closing line feed ends
  bool closedOnTerminal = false;  // the summary line follows
  int columns = kUnknownColumns;
  int32_t count = 0;
  char path[kMaxPathBytes + 1] = {};
  unsigned phase = 0;
  RedrawClock clock{kRedrawPeriodMs};
  // "\r" + the line + erase to the end of the line.
  char text[1 + StatusLineBytes(kMaxPathBytes) + 3] = {};
};

ConsoleLine g_line;

int64_t NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

int TerminalColumns() {
  winsize size;
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kUnknownColumns;
  return size.ws_col;
}

void WriteAll(const char* bytes, size_t n) {
  while (n > 0) {
    const ssize_t written = write(STDERR_FILENO, bytes, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes += written;
    n -= static_cast<size_t>(written);
  }
}

void Draw(const RunState& state) {
  if (g_resized) {
    g_resized = 0;
    g_line.columns = TerminalColumns();
  }
  const StatusView view{g_line.count, state.Settings.ProgressMax, g_line.path, g_line.phase++};
  // One column stays free: a line that fills the last one leaves the cursor
  // waiting to wrap, and some terminals then erase that column with it.
  char* const text = g_line.text;
  text[0] = '\r';
  size_t n = 1 + FormatStatusLine(view, g_line.columns - 1, text + 1, sizeof g_line.text - 4);
  std::memcpy(text + n, "\x1b[K", 3);
  WriteAll(text, n + 3);
  g_line.shown = true;
}

// Draws the last state if the clock held it back, then ends the line.
void CloseLine(const RunState& state) {
  if (!g_line.onTerminal) return;
  if (g_line.clock.Final()) Draw(state);
  if (g_line.shown) WriteAll("\n", 1);
  g_line.onTerminal = false;
  g_line.closedOnTerminal = true;
}

void Cancel(RunState& state) {
  CloseLine(state);
  state.ScanCompleted = false;
  SaveSettings(state);
  platform::ExitNow(0);
}

void Handle(int signal, void (*handler)(int), struct sigaction* previous) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, previous);
}

}  // namespace

void NoteDialogMatch(RunState& state, const char* path) {
  if (!g_line.onTerminal) return;
  g_line.count = state.FoundCount;
  const size_t n = strnlen(path, kMaxPathBytes);
  std::memcpy(g_line.path, path, n);
  g_line.path[n] = '\0';
  if (g_line.clock.Change(NowMs())) Draw(state);
}

// The line is drawn from every match on its own clock (NoteDialogMatch);
// the update ticks add nothing to it.
void ShowDialogStatus(RunState&, const char*) {}

// Ctrl-C and a resize are flags, not a queue: a look finds everything there
// is at once, so nothing calls for another look right after it.
void PumpOneMessage(RunState& state) {
  if (!PumpLooks(state.Pump, platform::CoarseMilliseconds())) return;
  if (g_cancelRequested) Cancel(state);
  if (!g_line.onTerminal) return;
  // A resized terminal gets the line again at its new width, match or not;
  // matches the clock held back are drawn while the walk finds no more.
  const bool resized = g_resized && g_line.shown;
  if (!resized && !g_line.clock.pending()) return;
  const int64_t now = NowMs();
  if (resized ? g_line.clock.Change(now) : g_line.clock.Due(now)) Draw(state);
}

bool RunSummaryShown(const RunState&) { return g_line.closedOnTerminal; }

void ShowRunSummary(RunState&, const char* line) {
  if (!g_line.closedOnTerminal) return;
  WriteAll(line, std::strlen(line));
  WriteAll("\n", 1);
}

CloseResult RunInDialog(RunState& state) {
  struct sigaction previousResize;
  Handle(SIGINT, OnInterrupt, nullptr);
  Handle(SIGWINCH, OnResize, &previousResize);
  g_line.onTerminal = isatty(STDERR_FILENO) == 1;
  if (g_line.onTerminal) g_line.columns = TerminalColumns();

  RunScansReporting(state);
  // An interrupt during the last stretch that no walk pumped still cancels.
  if (g_cancelRequested) Cancel(state);
  CloseLine(state);
  sigaction(SIGWINCH, &previousResize, nullptr);
  state.ScanCompleted = true;
  // From here on Ctrl-C is noted and nothing more, as the dialog can no
  // longer be cancelled once it has closed: the run is a second or so from
  // its end, and an interrupt while the settings file is being rewritten in
  // place would leave it cut short. The handler, unlike an ignored signal,
  // is not handed on to a program started from here.
  return CloseMainProgram(state);
}

}  // namespace drovik
