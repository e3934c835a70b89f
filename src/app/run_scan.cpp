#include <chrono>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app/run_scan.h"
#include "core/messages.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "handshake/handshake.h"
#include "index/index.h"
#include "index/run_report.h"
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

// A path in a box: whole, so that the user finds the file from anywhere.
std::string Shown(const std::string& path) {
  return platform::NarrowToUtf8(platform::FullPath(path.c_str()));
}

// Ends a run whose input is there but unreadable, before anything is written:
// taken for a short or empty file it would cut the index down.
int StopUnreadable(const std::string& path, const std::string& reason, bool locked) {
  const std::string trace =
      "drovikScan: " + path + " cannot be read, the run changed nothing: " + reason + "\n";
  platform::Trace(trace.c_str());
  const bool japanese = platform::UserLanguageIsJapanese();
  std::string text = Shown(path) + " " + MessageText(Message::FileUnreadable, japanese) + "\n" +
                     platform::NarrowToUtf8(reason);
  if (locked) text += "\n" + std::string(MessageText(Message::CloseOtherPrograms, japanese));
  platform::ShowMessage(text);
  return kFileUnreadable;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A restart that failed: why, that drovik is not running now, the setting
// that starts it and that the user may start it.
void RestartFailedLines(const RunState& state, bool japanese, std::vector<std::string>* lines) {
  const std::string& why = state.Account.RestartFailure;
  lines->push_back(why.empty() ? MessageText(Message::CommandNamesNoFile, japanese)
                               : platform::NarrowToUtf8(why));
  lines->push_back(MessageText(Message::MainProgramNotRunning, japanese));
  lines->push_back(MessageWith(Message::CheckCommandSetting, japanese,
                               {Shown(state.SettingsFilePath),
                                platform::NarrowToUtf8(StoredCommandLine(state.Settings))}));
  lines->push_back(MessageText(Message::StartByHand, japanese));
}

// The box of a run that did not end as asked, shown once the report that
// speaks of it is written, so that the box can name it and the user can
// open it while the box is up. One thing a line: what happened, where, why,
// what to do.
void ShowEndBox(const RunState& state, int code, const std::string& report, bool japanese) {
  const RunAccount& account = state.Account;
  std::vector<std::string> lines;
  if (account.MainProgramLeftRunning) {
    // What to fix: the run was stopped before it, not by it.
    lines.push_back(MessageText(Message::MainProgramLeftRunning, japanese));
    for (const std::string& item : LeftRunningItems(state, japanese)) lines.push_back(item);
  } else {
    switch (code) {
      case kMainProgramNotClosed:
        // It was asked and did not go, or could not be asked: it still runs.
        lines.push_back(MessageText(Message::MainProgramNotClosed, japanese));
        lines.push_back(MessageText(Message::MainProgramStillRunning, japanese));
        lines.push_back(MessageText(Message::CloseMainProgramFirst, japanese));
        break;
      case kIndexNotWritten:
        lines.push_back(MessageText(Message::IndexNotWritten, japanese));
        lines.push_back(Shown(account.IndexFile));
        lines.push_back(IndexFailureMessage(state, japanese));
        // The restart goes on after a failed write, and may fail as well.
        if (state.MainProgramWasRunning && !account.MainProgramRestarted) {
          lines.push_back(MessageText(Message::MainProgramNotStarted, japanese));
          RestartFailedLines(state, japanese, &lines);
        }
        break;
      case kMainProgramNotStarted:
        lines.push_back(MessageText(Message::MainProgramNotStarted, japanese));
        RestartFailedLines(state, japanese, &lines);
        break;
      default:
        return;
    }
  }
  if (!report.empty()) lines.push_back(MessageText(Message::ReportAt, japanese) + Shown(report));
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  platform::ShowMessage(text);
}

// The run's end: the report, then in dialog mode the box, and on a terminal
// a line that sums it up.
int Finish(RunState& state, int code, bool watched) {
  RunAccount& account = state.Account;
  account.ExitCode = code;
  account.EndMs = NowMs();
  const bool japanese = platform::UserLanguageIsJapanese();
  const std::string report = WriteReport(state, japanese);
  if (watched) ShowEndBox(state, code, report, japanese);
  if (RunSummaryShown(state)) {
    const std::string written = account.IndexWritten ? std::to_string(account.Written) : std::string("-");
    std::string line = platform::Utf8ToNarrow(japanese ? "書き込み " : "written ") + written;
    if (account.IndexWritten && account.NewPaths >= 0) {
      line += platform::Utf8ToNarrow(japanese ? ", 前回にないパス " : ", new ") + std::to_string(account.NewPaths);
    }
    line += platform::Utf8ToNarrow(japanese ? ", 当てはまるものがなかった行 " : ", rules that found nothing ") +
            std::to_string(RulesThatFoundNothing(state));
    if (!report.empty()) {
      line += platform::Utf8ToNarrow(japanese ? "  報告: " : "  report: ") + platform::FullPath(report.c_str());
    }
    ShowRunSummary(state, line.c_str());
  }
  return code;
}

}  // namespace

int RunScan() {
  RunState state;
  state.Account.StartTime = static_cast<int64_t>(std::time(nullptr));
  state.Account.StartMs = NowMs();
  if (!SetWorkingFolder(state)) {
    platform::Trace("drovikScan: the program's own folder cannot be entered, nothing was read or written\n");
    platform::ShowMessage(
        MessageText(Message::ProgramFolderUnusable, platform::UserLanguageIsJapanese()));
    return kProgramFolderUnusable;
  }
  std::string unreadable;
  std::string why;
  bool locked = false;
  if (!LoadSettings(state, &unreadable, &why, &locked)) return StopUnreadable(unreadable, why, locked);

  if (!platform::PathExists(platform::kRuleFilePath)) {
    platform::ShowMessage(MessageText(Message::RuleFileMissing, platform::UserLanguageIsJapanese()));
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
    TextBuffer text = ReadWholeFile(platform::kRuleFilePath, &length, &failure);
    if (failure.failed) {
      return StopUnreadable(JoinPath(state.ProgramFolder, "ScanRule.ini"), failure.reason, failure.locked);
    }
    state.RuleFileEncoding = ReadRuleFile(std::move(text), length, &state.RuleFile);
    if (!HoldsARuleLine(state.RuleFile)) {
      platform::Trace("drovikScan: ScanRule.ini holds no rule line; the run changed nothing\n");
      platform::ShowMessage(MessageText(Message::RuleFileMissing, platform::UserLanguageIsJapanese()));
      return 0;
    }
  }

  state.PathSet = PathSet::Create(EffectiveHashSize(state.Settings.HashSize));
  TakeRuleLines(state);
  OpenRuleAccounts(state);
  state.Account.IndexFile = state.Settings.PathFilePath;

  // In dialog mode someone is watching: failures are shown, not only traced,
  // and the dialog stays up until the main program has closed.
  const bool watched = state.Settings.ProgressShow == kProgressDialog;
  CloseResult closed;
  if (watched) {
    closed = RunInDialog(state);
  } else {
    RunScansReporting(state);
    closed = CloseMainProgram(state);
  }

  // Never rewritten under a main program that is still running.
  RunAccount& account = state.Account;
  account.MainProgramWasRunning = state.MainProgramWasRunning || account.MainProgramLeftRunning;
  account.MainProgramClosed = closed == CloseResult::Closed;
  if (closed != CloseResult::Closed) {
    SaveSettings(state);
    if (closed == CloseResult::NotClosed) {
      account.IndexFailure = IndexFailure::MainProgramNotClosed;
      return Finish(state, kMainProgramNotClosed, watched);
    }
    account.IndexFailure = IndexFailure::MainProgramLeftRunning;
    return Finish(state, closed == CloseResult::IndexFolderUnusable ? kIndexNotWritten : kMainProgramNotStarted,
                  watched);
  }
  // An old index that cannot be read whole is kept as it is, never cut down.
  std::vector<bool> head;
  // Only a summary on a terminal says how many paths are new: it costs a set of the old index.
  const bool countNew = RunSummaryShown(state);
  PathSet previousLines = PathSet::Create(countNew ? 1024 : 1);
  const bool merged = MergePreviousIndex(state, &head, countNew ? &previousLines : nullptr);
  std::vector<uint32_t> excludeLines;
  GatherExcludePatterns(state.RuleLines, state.ExcludePatterns, &excludeLines);
  IndexCounts counts;
  counts.Head = &head;
  if (countNew) counts.PreviousLines = &previousLines;
  const bool written = merged && WriteIndex(state.FoundPaths, state.Settings.PathFilePath.c_str(),
                                            state.ExcludePatterns, state.PathSet, &counts);
  account.IndexWritten = written;
  if (merged) {
    account.Duplicates = counts.Duplicates;
    account.PreviousFoundAgain = counts.FoundAgain;
    account.PreviousRepeats = counts.PreviousRepeats;
    account.Excluded = counts.Excluded;
    account.Written = counts.Written;
    account.PreviousKept = counts.Kept;
    if (state.FullRun) {
      account.PreviousKeptFound = counts.KeptFound;
      account.PreviousKeptCounted = true;
    }
    if (account.IndexFailure == IndexFailure::None) {
      account.IndexFailure = counts.Failure;
      account.IndexFailureDetail = counts.FailureDetail;
      account.IndexFolderMissing = counts.MissingFolder;
    }
    for (size_t i = 0; i < excludeLines.size() && i < counts.ExcludedBy.size(); ++i) {
      if (excludeLines[i] >= state.RuleLineOrigin.size()) continue;
      if (RuleAccount* rule = account.Rules.Find(state.RuleLineOrigin[excludeLines[i]])) {
        rule->KeptOut = counts.ExcludedBy[i];
      }
    }
    if (countNew) account.NewPaths = static_cast<int64_t>(counts.New);
  }
  const bool restarted = !state.MainProgramWasRunning || RestartMainProgram(state, &account.RestartFailure);
  account.MainProgramRestarted = state.MainProgramWasRunning && restarted;
  SaveSettings(state);
  if (!written) return Finish(state, kIndexNotWritten, watched);
  if (!restarted) return Finish(state, kMainProgramNotStarted, watched);
  return Finish(state, 0, watched);
}

}  // namespace drovik

int platform::ProgramMain() { return drovik::RunScan(); }
