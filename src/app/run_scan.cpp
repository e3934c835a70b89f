#include <string>

#include "app/run_scan.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "handshake/handshake.h"
#include "index/index.h"
#include "platform/platform.h"
#include "progress/progress.h"
#include "scan/rules.h"

namespace drovik {

namespace {

void SetWorkingFolder(RunState& state) {
  state.ProgramFolder = platform::ExecutableFolder();
  platform::MakeCurrentFolder(state.ProgramFolder.c_str());
}

TextBuffer CopyText(const std::string& text) {
  TextBuffer copy(static_cast<char*>(ZeroAlloc(text.size() + 1)));
  text.copy(copy.get(), text.size());
  return copy;
}

}  // namespace

int RunScan() {
  RunState state;
  SetWorkingFolder(state);
  LoadSettings(state);

  if (!platform::PathExists(platform::kRuleFilePath)) {
    platform::ShowMessage(platform::kRuleFileMissingText);
    return 0;
  }

  std::string arguments;
  if (!platform::CommandArguments(&arguments)) {
    platform::ShowLastError();
    platform::ExitNow(1);
  }
  size_t ruleTextLength = arguments.size();
  if (!arguments.empty()) {
    state.RuleText = CopyText(arguments);
    state.FullRun = false;
  } else {
    state.RuleText = ReadWholeFile(platform::kRuleFilePath, &ruleTextLength);
  }

  state.PathSet = PathSet::Create(EffectiveHashSize(state.Settings.HashSize));
  SplitInto(state.RuleLines, state.RuleText.get(), ruleTextLength, "\r\n");
  DropCommentLines(state.RuleLines);

  if (state.Settings.ProgressShow == kProgressDialog) {
    RunScansInDialog(state);
  } else {
    RunScansReporting(state);
  }

  CloseMainProgram(state);
  MergePreviousIndex(state);
  GatherExcludePatterns(state.RuleLines, state.ExcludePatterns);
  const bool written = WriteIndex(state.FoundPaths, state.Settings.PathFilePath.c_str(),
                                  state.ExcludePatterns, state.PathSet);
  if (state.MainProgramWasRunning) RestartMainProgram(state);
  SaveSettings(state);
  return written ? 0 : kIndexNotWritten;
}

}  // namespace drovik

int platform::ProgramMain() { return drovik::RunScan(); }
