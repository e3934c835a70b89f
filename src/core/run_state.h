// The single run-wide record, alive from start to exit.
#ifndef DROVIKSCAN_CORE_RUN_STATE_H_
#define DROVIKSCAN_CORE_RUN_STATE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/path_set.h"
#include "core/rule_line.h"
#include "core/run_account.h"
#include "core/settings.h"
#include "core/string_list.h"

namespace drovik {

// When the progress view last looked at its input (the dialog's queue, or
// Ctrl-C and the terminal's size): looking costs more than a folder entry.
struct PumpPace {
  uint32_t LastLookMs = 0;
  // The next pump looks whatever the clock says: nothing has been looked at
  // yet, or the last look found a message and more may follow it.
  bool LookNow = true;
};

// The dialog's status text and bar, drawn at most so many times a second;
// an update that comes sooner is kept here until it is drawn.
struct StatusPace {
  uint32_t LastDrawMs = 0;
  bool Drawn = false;    // anything drawn yet
  bool Pending = false;  // Count and Text are not on screen yet
  int32_t Count = 0;     // FoundCount at the latest update
  std::string Text;      // the latest update's status text
};

struct RunState {
  drovik::Settings Settings;
  StoredSettings Stored;
  std::string ProgramFolder;
  std::string SettingsFilePath;
  std::string MainSettingsPath;
  bool FullRun = true;
  TextBuffer RuleText;
  // Every line of the rules as read, and the encoding of the rule file.
  RuleFileLines RuleFile;
  RuleEncoding RuleFileEncoding = RuleEncoding::Ansi;
  // For each of RuleLines, its index in RuleFile, whose text it borrows.
  std::vector<uint32_t> RuleLineOrigin;
  RunAccount Account;
  // The previous index as read; its lines are borrowed by FoundPaths.
  TextBuffer PreviousIndexText;
  StringList RuleLines = StringList::Create(2);
  StringList FoundPaths = StringList::Create(2);
  StringList ExcludePatterns = StringList::Create(2);
  drovik::PathSet PathSet;
  int32_t FoundCount = 0;
  bool MainProgramWasRunning = false;
  // The main windows asked to close, and when the first was asked (ms of a
  // steady clock): the run watches them after it stops waiting.
  std::vector<uintptr_t> AskedMainWindows;
  int64_t CloseAskedMs = 0;
  // The main window did not take a title in time: no more titles this run.
  bool TitleGivenUp = false;
  // Each main window's title before the run's first, put back at the end
  // if that window is still there.
  std::vector<std::pair<uintptr_t, std::string>> MainWindowTitles;
  bool ScanCompleted = false;
  uintptr_t DialogWindow = 0;
  PumpPace Pump;
  StatusPace DialogStatus;
};

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_RUN_STATE_H_
