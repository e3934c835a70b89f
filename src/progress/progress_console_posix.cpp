// Dialog mode without a window system: a status line on a terminal, and
// Ctrl-C playing the CANCEL button.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/run_state.h"
#include "platform/platform.h"
#include "progress/progress.h"

namespace drovik {

namespace {

volatile sig_atomic_t g_cancelRequested = 0;

void OnInterrupt(int) { g_cancelRequested = 1; }

constexpr int kBarWidth = 20;

void Cancel(RunState& state) {
  state.ScanCompleted = false;
  if (isatty(STDERR_FILENO)) std::fputs("\n", stderr);
  SaveSettings(state);
  platform::ExitNow(0);
}

}  // namespace

void ShowDialogStatus(RunState& state, const char* text) {
  if (!isatty(STDERR_FILENO)) return;
  const int32_t max = state.Settings.ProgressMax;
  int filled = kBarWidth;
  if (max > 0 && state.FoundCount < max) filled = static_cast<int>(int64_t{state.FoundCount} * kBarWidth / max);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  // Clear to the end of the line so a shorter text leaves no remains.
  std::fprintf(stderr, "\r[%s] %.200s\x1b[K", bar, text);
  std::fflush(stderr);
}

void PumpOneMessage(RunState& state) {
  if (g_cancelRequested) Cancel(state);
}

void RunScansInDialog(RunState& state) {
  struct sigaction action;
  struct sigaction previous;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous);

  RunScansReporting(state);
  // An interrupt during the last stretch that no walk pumped still cancels.
  if (g_cancelRequested) Cancel(state);
  sigaction(SIGINT, &previous, nullptr);
  if (isatty(STDERR_FILENO)) std::fputs("\n", stderr);
  state.ScanCompleted = true;
}

}  // namespace drovik
