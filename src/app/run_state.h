// The single run-wide record, alive from start to exit.
#ifndef DROVIKSCAN_APP_RUN_STATE_H_
#define DROVIKSCAN_APP_RUN_STATE_H_

#include <cstdint>
#include <string>

#include "app/settings.h"
#include "core/path_set.h"
#include "core/string_list.h"

namespace drovik {

struct RunState {
  drovik::Settings Settings;
  std::string ProgramFolder;
  std::string SettingsFilePath;
  std::string MainSettingsPath;
  bool FullRun = true;
  TextBuffer RuleText;
  StringList RuleLines = StringList::Create(2);
  StringList FoundPaths = StringList::Create(2);
  StringList ExcludePatterns = StringList::Create(2);
  drovik::PathSet PathSet;
  int32_t FoundCount = 0;
  bool MainProgramWasRunning = false;
  bool ScanCompleted = false;
  uintptr_t DialogWindow = 0;
};

// The whole program; returns the exit code of a normal end.
int RunScan();

}  // namespace drovik

#endif  // DROVIKSCAN_APP_RUN_STATE_H_
