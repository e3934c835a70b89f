// Counting matches and showing them: the dialog, the main program's title,
// or nothing.
#ifndef DROVIKSCAN_PROGRESS_PROGRESS_H_
#define DROVIKSCAN_PROGRESS_PROGRESS_H_

#include <cstdint>

#include "handshake/handshake.h"
#include "scan/scan_observer.h"

namespace drovik {

struct RunState;

// The tick the walkers raise for every match while progress is on; the path
// is a candidate the walkers built, at most kMaxPathBytes long.
void ReportFound(RunState& state, const char* path);

// Ticks and pumps for the walkers, as the progress mode shows them.
class ProgressReport final : public ScanObserver {
 public:
  explicit ProgressReport(RunState& state) : state_(state) {}
  void Found(const char* path) override;
  void Pump() override;
  void Waiting() override;

 private:
  RunState& state_;
};

// Runs the scan phase with the ticks and the pump when progress is on, and
// with neither when ProgressShow is 0.
void RunScansReporting(RunState& state);
void ReportToDialog(RunState& state, const char* path);
void ReportToMainWindowTitle(RunState& state, const char* path);
// Puts back the title each main window had before the run's first, where
// that window is still there: a launcher left running (or not yet closed)
// would otherwise keep showing the run's progress.
void RestoreMainWindowTitles(RunState& state);

// Where the dialog's bar stands at count matches, for a bar of 0 … max
// (max > 0) that moves by step (non-zero) at every update: the count rounded
// down to a multiple of the step, while that lies in the range. Past the
// range, where stepping the bar would have left it: the control starts over
// from the beginning, keeping what went past the end.
int32_t BarPosition(int32_t count, int32_t step, int32_t max);

// The progress view of dialog mode: the progress dialog on Windows, a status
// line on a terminal elsewhere. Implemented once per platform.
//
// Runs the scan phase under the view, then the wait for the main program
// to close (CloseMainProgram) with the view still up; returns how the close
// ended. The view is gone when this returns.
CloseResult RunInDialog(RunState& state);
// Every match, before the update check: a view that keeps its own pace
// (the terminal line) keeps the latest; the dialog needs nothing here.
void NoteDialogMatch(RunState& state, const char* path);
// Shows the status text and sets the bar to the count, at most so many
// times a second: a status that comes sooner waits for the pump or the end.
void ShowDialogStatus(RunState& state, const char* text);
// Handles at most one pending message of the view (CANCEL may end the process here).
void PumpOneMessage(RunState& state);
// Whether the view ends the run with a one-line summary (a status line on a
// terminal does; the dialog has closed by then).
bool RunSummaryShown(const RunState& state);
void ShowRunSummary(RunState& state, const char* line);

}  // namespace drovik

#endif  // DROVIKSCAN_PROGRESS_PROGRESS_H_
