// Counting matches and showing them: the dialog, the main program's title,
// or nothing.
#ifndef DROVIKSCAN_PROGRESS_PROGRESS_H_
#define DROVIKSCAN_PROGRESS_PROGRESS_H_

namespace drovik {

struct RunState;

// The tick the walkers raise for every match while progress is on; the path
// is a candidate the walkers built, at most kMaxPathBytes long.
void ReportFound(RunState& state, const char* path);
void ReportToDialog(RunState& state, const char* path);
void ReportToMainWindowTitle(RunState& state, const char* path);

// The progress view of dialog mode: the progress dialog on Windows, a status
// line on a terminal elsewhere. Implemented once per platform.
//
// Runs the scan phase under the view; returns when the scan is done.
void RunScansInDialog(RunState& state);
// Shows the status text and advances the bar by one step.
void ShowDialogStatus(RunState& state, const char* text);
// Handles at most one pending message of the view (CANCEL may end the process here).
void PumpOneMessage(RunState& state);

}  // namespace drovik

#endif  // DROVIKSCAN_PROGRESS_PROGRESS_H_
