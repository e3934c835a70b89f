#include <string>

#include "app/run_scan.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "handshake/handshake.h"
#include "index/index.h"
#include "platform/platform.h"
#include "progress/progress.h"
#include "scan/rule_text.h"
#include "scan/rules.h"

namespace drovik {

namespace {

// False when the program cannot work in its own folder: its relative paths
// would then name the caller's files.
bool SetWorkingFolder(RunState& state) {
  state.ProgramFolder = platform::ExecutableFolder();
  return platform::MakeCurrentFolder(state.ProgramFolder.c_str());
}

// Ends a run whose input is there but unreadable, before anything is written:
// taken for a short or empty file it would cut the index down.
int StopUnreadable(const std::string& path, const std::string& reason) {
  const std::string trace =
      "drovikScan: " + path + " cannot be read, the run changed nothing: " + reason + "\n";
  platform::Trace(trace.c_str());
  const std::string text = path + " " + platform::kFileUnreadableText + "\n" + reason;
  platform::ShowMessage(text.c_str());
  return kFileUnreadable;
}

}  // namespace

int RunScan() {
  RunState state;
  if (!SetWorkingFolder(state)) {
    platform::Trace("drovikScan: the program's own folder cannot be entered, nothing was read or written\n");
    platform::ShowMessage(platform::kProgramFolderUnusableText);
    return kProgramFolderUnusable;
  }
  std::string unreadable;
  std::string why;
  if (!LoadSettings(state, &unreadable, &why)) return StopUnreadable(unreadable, why);

  if (!platform::PathExists(platform::kRuleFilePath)) {
    platform::ShowMessage(platform::kRuleFileMissingText);
    return 0;
  }

  std::string arguments;
  if (!platform::CommandArguments(&arguments)) {
    platform::ShowLastError();
    platform::ExitNow(1);
  }
  if (!arguments.empty()) {
    state.RuleFile.push_back(CommandLineRule(arguments));
    state.FullRun = false;
  } else {
    ReadFailure failure;
    size_t length = 0;
    const TextBuffer text = ReadWholeFile(platform::kRuleFilePath, &length, &failure);
    if (failure.failed) {
      return StopUnreadable(JoinPath(state.ProgramFolder, "ScanRule.ini"), failure.reason);
    }
    state.RuleFileEncoding = ReadRuleLines(text.get(), length, &state.RuleFile);
  }

  state.PathSet = PathSet::Create(EffectiveHashSize(state.Settings.HashSize));
  TakeRuleLines(state);

  // In dialog mode someone is watching: failures are shown, not only traced.
  const bool watched = state.Settings.ProgressShow == kProgressDialog;
  if (watched) {
    RunScansInDialog(state);
  } else {
    RunScansReporting(state);
  }

  // Never rewritten under a main program that is still running.
  if (!CloseMainProgram(state)) {
    SaveSettings(state);
    if (watched) platform::ShowMessage(platform::kMainProgramNotClosedText);
    return kMainProgramNotClosed;
  }
  // An old index that cannot be read whole is kept as it is, never cut down.
  const bool merged = MergePreviousIndex(state);
  GatherExcludePatterns(state.RuleLines, state.ExcludePatterns);
  const bool written = merged && WriteIndex(state.FoundPaths, state.Settings.PathFilePath.c_str(),
                                            state.ExcludePatterns, state.PathSet);
  const bool restarted = !state.MainProgramWasRunning || RestartMainProgram(state);
  SaveSettings(state);
  if (!written) return kIndexNotWritten;
  if (!restarted) {
    if (watched) {
      const std::string text = std::string(platform::kMainProgramNotStartedText) + "\n" +
                               state.Settings.drovikCommandLine;
      platform::ShowMessage(text.c_str());
    }
    return kMainProgramNotStarted;
  }
  return 0;
}

}  // namespace drovik

int platform::ProgramMain() { return drovik::RunScan(); }
