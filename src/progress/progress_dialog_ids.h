// Resource and control IDs of the progress dialog, shared by the .rc and the code.
#ifndef DROVIKSCAN_PROGRESS_PROGRESS_DIALOG_IDS_H_
#define DROVIKSCAN_PROGRESS_PROGRESS_DIALOG_IDS_H_

#define IDD_PROGRESS 101
// The template's size in dialog units.
#define IDD_PROGRESS_WIDTH 195
#define IDD_PROGRESS_HEIGHT 57
#define IDC_STATUS 10
#define IDC_PROGRESS_BAR 1000
#define IDC_CANCEL_BUTTON 1001
#define IDT_START_SCAN 100

#endif  // DROVIKSCAN_PROGRESS_PROGRESS_DIALOG_IDS_H_
