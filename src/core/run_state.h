// The single run-wide record, alive from start to exit.
#ifndef DROVIKSCAN_CORE_RUN_STATE_H_
#define DROVIKSCAN_CORE_RUN_STATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "core/path_set.h"
#include "core/rule_line.h"
#include "core/run_account.h"
#include "core/settings.h"
#include "core/string_list.h"

namespace drovik {

struct RunState {
  drovik::Settings Settings;
  StoredSettings Stored;
  std::string ProgramFolder;
  std::string SettingsFilePath;
  std::string MainSettingsPath;
  bool FullRun = true;
  TextBuffer RuleText;
  // Every line of the rules as read, and the encoding of the rule file.
  std::vector<RuleLine> RuleFile;
  RuleEncoding RuleFileEncoding = RuleEncoding::Ansi;
  // For each of RuleLines, its index in RuleFile.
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
  // The main window did not take a title in time: no more titles this run.
  bool TitleGivenUp = false;
  bool ScanCompleted = false;
  uintptr_t DialogWindow = 0;
};

}  // namespace drovik

#endif  // DROVIKSCAN_CORE_RUN_STATE_H_
