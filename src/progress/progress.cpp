#include "progress/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/run_state.h"
#include "platform/platform.h"
#include "scan/walkers.h"

namespace drovik {

namespace {

constexpr size_t kStatusBuffer = 1024;
// The count, a blank and the longest path a walker reports fit whole, so the
// bound never cuts a path (nor a double-byte character in it).
static_assert(sizeof "-2147483648 " - 1 + kMaxPathBytes < kStatusBuffer,
              "the status text must hold any reported path whole");

// True at the ticks where the display is updated.
bool CountTick(RunState& state) {
  ++state.FoundCount;
  return state.FoundCount % EffectiveUpdatePer(state.Settings) == 0;
}

void FormatStatus(const RunState& state, const char* path, char (&text)[kStatusBuffer]) {
  // Bounded as a safety net only: see the size check above.
  std::snprintf(text, kStatusBuffer, "%d %s", static_cast<int>(state.FoundCount), path);
}

}  // namespace

int32_t BarPosition(int32_t count, int32_t step, int32_t max) {
  const int64_t size = step < 0 ? -int64_t{step} : step;
  const int64_t steps = count / size;
  const int64_t travel = steps * step;
  if (travel >= 0 && travel <= max) return static_cast<int32_t>(travel);
  // A step that passes an end comes back by the range's size, so the bar
  // stands where the travel does modulo the range ...
  const int64_t rest = (travel % max + max) % max;
  if (rest != 0) return static_cast<int32_t>(rest);
  // ... and at a whole number of ranges either full or empty: full after a
  // step that lands on the end exactly, or one that goes below the start.
  if (size == max) return steps % 2 != 0 ? max : 0;
  return (size < max) == (step > 0) ? max : 0;
}

void ProgressReport::Found(const char* path) { ReportFound(state_, path); }

void ProgressReport::Pump() { PumpOneMessage(state_); }

void ProgressReport::Waiting() { PumpOneMessage(state_); }

void RunScansReporting(RunState& state) {
  ProgressReport report(state);
  RunScans(state, state.Settings.ProgressShow != kProgressNone ? &report : nullptr);
}

void ReportFound(RunState& state, const char* path) {
  if (state.Settings.ProgressShow == kProgressDialog) {
    ReportToDialog(state, path);
  } else {
    ReportToMainWindowTitle(state, path);
  }
}

void ReportToDialog(RunState& state, const char* path) {
  const bool update = CountTick(state);
  NoteDialogMatch(state, path);
  if (!update) return;
  char text[kStatusBuffer];
  FormatStatus(state, path, text);
  ShowDialogStatus(state, text);
}

void ReportToMainWindowTitle(RunState& state, const char* path) {
  if (state.TitleGivenUp) {
    CountTick(state);
    return;
  }
  platform::WindowRef window = platform::FindMainWindow();
  if (!CountTick(state) || !window) return;
  char text[kStatusBuffer];
  FormatStatus(state, path, text);
  std::vector<std::pair<uintptr_t, std::string>>& titles = state.MainWindowTitles;
  if (std::none_of(titles.begin(), titles.end(), [window](const auto& t) { return t.first == window; })) {
    titles.emplace_back(window, platform::WindowTitleUtf8(window));
  }
  if (platform::SetWindowTitle(window, text)) return;
  // A main window that reads no messages would hold every later update too.
  state.TitleGivenUp = true;
  platform::Trace("drovikScan: the main program's window does not answer; its title shows no more progress\n");
}

void RestoreMainWindowTitles(RunState& state) {
  // A window that did not answer once is not waited on again.
  if (state.TitleGivenUp) return;
  const std::vector<platform::WindowRef> windows = platform::FindMainWindows();
  for (const auto& [window, title] : state.MainWindowTitles) {
    // Gone: one started since has a title of its own.
    if (std::find(windows.begin(), windows.end(), window) == windows.end()) continue;
    if (!platform::SetWindowTitleUtf8(window, title)) return;
  }
}

}  // namespace drovik
