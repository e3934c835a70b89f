// The run sequence: every phase of a run in its fixed order.
#ifndef DROVIKSCAN_APP_RUN_SCAN_H_
#define DROVIKSCAN_APP_RUN_SCAN_H_

namespace drovik {

// The whole program; returns the exit code of a normal end.
int RunScan();

}  // namespace drovik

#endif  // DROVIKSCAN_APP_RUN_SCAN_H_
