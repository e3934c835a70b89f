// The run sequence: every phase of a run in its fixed order.
#ifndef DROVIKSCAN_APP_RUN_SCAN_H_
#define DROVIKSCAN_APP_RUN_SCAN_H_

namespace drovik {

// The exit code of a run that ended normally but could not replace the index
// (the old one is kept).
constexpr int kIndexNotWritten = 2;
// The exit code of a run that stopped before it changed anything, because a
// file it reads (the rules, the settings) is there but cannot be read whole.
constexpr int kFileUnreadable = 3;
// The main program did not close (it refused, or outlived the wait): the
// index was not rewritten and the main program not started again.
constexpr int kMainProgramNotClosed = 4;
// The index was written, but the main program could not be started again.
constexpr int kMainProgramNotStarted = 5;
// The program's own folder could not be entered; nothing was read or written.
constexpr int kProgramFolderUnusable = 6;
// Another run of the same installation was under way; this one changed nothing.
constexpr int kAlreadyRunning = 7;

// The whole program; returns the exit code: 0 or one of the above.
int RunScan();

}  // namespace drovik

#endif  // DROVIKSCAN_APP_RUN_SCAN_H_
