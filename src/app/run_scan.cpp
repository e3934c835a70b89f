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

// How long a box shown before the scan waits for OK where nobody may be
// watching: a scheduled run ends by itself, and a user at the screen still
// has the time to read it.
constexpr unsigned kUnwatchedBoxMs = 60000;

// Nothing is shown while a run with ProgressShow=0 works: such a run is
// often one nobody watches (a scheduled task, a logged-off session).
bool MayBeUnwatched(const RunState& state) { return state.Settings.ProgressShow == kProgressNone; }

unsigned StartBoxLimit(bool unwatched) { return unwatched ? kUnwatchedBoxMs : 0; }

void TraceIfClosedByItself(bool closedByItself) {
  if (!closedByItself) return;
  const std::string line = "drovikScan: nobody answered the box within " + std::to_string(kUnwatchedBoxMs / 1000) +
                           " s; it closed by itself\n";
  platform::Trace(line.c_str());
}

// A box the run shows before its scan, and ends after.
void ShowStartBox(const std::string& text, bool unwatched) {
  TraceIfClosedByItself(platform::ShowMessage(text, StartBoxLimit(unwatched)));
}

// Ends a run whose input is there but unreadable, before anything is written:
// taken for a short or empty file it would cut the index down.
int StopUnreadable(const RunState& state, const std::string& path, const std::string& reason, bool locked) {
  const std::string trace =
      "drovikScan: " + path + " cannot be read, the run changed nothing: " + reason + "\n";
  platform::Trace(trace.c_str());
  const bool japanese = platform::UserLanguageIsJapanese();
  std::string text = Shown(path) + " " + MessageText(Message::FileUnreadable, japanese) + "\n" +
                     platform::NarrowToUtf8(reason);
  if (locked) text += "\n" + std::string(MessageText(Message::CloseOtherPrograms, japanese));
  ShowStartBox(text, MayBeUnwatched(state));
  return kFileUnreadable;
}

// A run without rules: the box's words of old on its first line. Where
// somebody watches, a second line tells an emptied file from a missing one,
// or, beside the release's sample, says what to make of it.
int StopWithoutRules(const RunState& state, bool emptied) {
  const bool japanese = platform::UserLanguageIsJapanese();
  const bool unwatched = MayBeUnwatched(state);
  std::string text = MessageText(Message::RuleFileMissing, japanese);
  const std::string rules = Shown(platform::kRuleFilePath);
  if (!unwatched && emptied) {
    text += "\n" + MessageWith(Message::RuleFileEmpty, japanese, {rules});
  } else if (!unwatched && platform::FileExists(JoinPath(state.ProgramFolder, "ScanRule.sample.ini").c_str())) {
    text += "\n" + MessageWith(Message::CopySampleRules, japanese, {rules});
  }
  ShowStartBox(text, unwatched);
  return 0;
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

// A main program the run stopped waiting for: what became of it, and what to do.
void NotClosedLines(LateClose late, const RunState& state, bool japanese, std::vector<std::string>* lines) {
  switch (late) {
    case LateClose::Restarted:
      lines->push_back(MessageText(Message::MainProgramRestartedLate, japanese));
      break;
    case LateClose::RestartFailed:
      lines->push_back(MessageText(Message::MainProgramClosedLate, japanese));
      lines->push_back(MessageText(Message::MainProgramNotStarted, japanese));
      RestartFailedLines(state, japanese, lines);
      return;
    case LateClose::OtherRunning:
      lines->push_back(MessageText(Message::MainProgramClosedLate, japanese));
      lines->push_back(MessageText(Message::MainProgramStillRunning, japanese));
      break;
    default:
      // It did not go, or could not be asked: it still runs.
      lines->push_back(MessageText(Message::MainProgramNotClosed, japanese));
      lines->push_back(MessageText(Message::MainProgramStillRunning, japanese));
      break;
  }
  // Closed by hand, it need not be waited for by the next run.
  lines->push_back(MessageText(Message::CloseMainProgramFirst, japanese));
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
        NotClosedLines(account.LateClose, state, japanese, &lines);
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
        break;
    }
  }
  // A narrowed rule, most likely: said while the old index can still be put back.
  if (SharpShrink(state)) {
    for (const std::string& item : ShrinkItems(state, japanese)) lines.push_back(item);
  }
  if (lines.empty()) return;
  if (!report.empty()) lines.push_back(MessageText(Message::ReportAt, japanese) + Shown(report));
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  platform::ShowMessage(text);
}

// The run's end: the report, then in dialog mode the box, and on a terminal
// a line that sums it up.
int Finish(RunState& state, int code, bool watched) {
  RestoreMainWindowTitles(state);
  RunAccount& account = state.Account;
  account.ExitCode = code;
  account.EndMs = NowMs();
  const bool japanese = platform::UserLanguageIsJapanese();
  const std::string report = WriteReport(state, japanese);
  if (SharpShrink(state)) {
    std::string trace = "drovikScan: " + std::to_string(account.Change.Left) + " of the previous index's " +
                        std::to_string(account.Change.PreviousPaths) + " lines left the index";
    if (account.BackupKept) {
      const std::string backup = IndexBackupPath(state.Settings.PathFilePath.c_str());
      trace += "; the previous index is kept as " + platform::FullPath(backup.c_str());
    }
    platform::Trace((trace + "\n").c_str());
  }
  if (watched) ShowEndBox(state, code, report, japanese);
  if (RunSummaryShown(state)) {
    const std::string written = account.IndexWritten ? std::to_string(account.Written) : std::string("-");
    std::string line = platform::Utf8ToNarrow(japanese ? "書き込み " : "written ") + written;
    if (account.IndexWritten && account.Change.Counted) {
      line += platform::Utf8ToNarrow(japanese ? ", 前回にないパス " : ", new ") + std::to_string(account.Change.New);
      line += platform::Utf8ToNarrow(japanese ? ", 索引から外れた行 " : ", left ") + std::to_string(account.Change.Left);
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
    // Its settings are out of reach, and with them whether anybody watches.
    ShowStartBox(MessageText(Message::ProgramFolderUnusable, platform::UserLanguageIsJapanese()), true);
    return kProgramFolderUnusable;
  }
  std::string unreadable;
  std::string why;
  bool locked = false;
  if (!LoadSettings(state, &unreadable, &why, &locked)) return StopUnreadable(state, unreadable, why, locked);
  // One run of an installation at a time: two would both close the launcher,
  // both write the index and both start the launcher again.
  switch (platform::HoldInstallation(state.ProgramFolder.c_str(), &why)) {
    case platform::RunLock::Taken:
      break;
    case platform::RunLock::HeldByAnother:
      platform::Trace("drovikScan: another run of this drovikScan is under way, so this run did nothing\n");
      if (state.Settings.ProgressShow == kProgressDialog) {
        platform::ShowMessage(MessageText(Message::AlreadyRunning, platform::UserLanguageIsJapanese()));
      }
      return kAlreadyRunning;
    case platform::RunLock::Unavailable:
      platform::Trace(("drovikScan: whether another run of this drovikScan is under way cannot be told (" + why +
                       "); this run goes on\n").c_str());
      break;
  }

  if (!platform::PathExists(platform::kRuleFilePath)) return StopWithoutRules(state, false);

  std::string arguments;
  if (!platform::CommandArguments(&arguments)) {
    TraceIfClosedByItself(platform::ShowLastError(StartBoxLimit(MayBeUnwatched(state))));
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
      return StopUnreadable(state, JoinPath(state.ProgramFolder, "ScanRule.ini"), failure.reason,
                            failure.locked);
    }
    state.RuleFileEncoding = ReadRuleFile(std::move(text), length, &state.RuleFile);
    if (!HoldsARuleLine(state.RuleFile)) {
      platform::Trace("drovikScan: ScanRule.ini holds no rule line; the run changed nothing\n");
      return StopWithoutRules(state, true);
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
    if (closed == CloseResult::NotClosed) {
      // Given up on, never left closed: one that still goes as asked is
      // started again, before the report and the box say what happened.
      account.LateClose = RestartWhenClosed(state, &account.RestartFailure);
      account.MainProgramRestarted = account.LateClose == LateClose::Restarted;
      const bool late = account.LateClose != LateClose::None && account.LateClose != LateClose::StillRunning;
      account.IndexFailure = late ? IndexFailure::MainProgramClosedLate : IndexFailure::MainProgramNotClosed;
      SaveSettings(state);
      return Finish(state, kMainProgramNotClosed, watched);
    }
    SaveSettings(state);
    // Left running, never asked: the index was not written, whatever the reason.
    account.IndexFailure = IndexFailure::MainProgramLeftRunning;
    return Finish(state, kIndexNotWritten, watched);
  }
  // An old index that cannot be read whole is kept as it is, never cut down.
  std::vector<bool> head;
  PreviousIndex previous;
  const bool merged = MergePreviousIndex(state, &head, &previous);
  std::vector<uint32_t> excludeLines;
  GatherExcludePatterns(state.RuleLines, state.ExcludePatterns, &excludeLines);
  IndexCounts counts;
  counts.Head = &head;
  counts.Previous = &previous;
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
    account.BackupKept = counts.BackupKept;
    account.BackupFailure = counts.BackupFailure;
    for (size_t i = 0; i < excludeLines.size() && i < counts.ExcludedBy.size(); ++i) {
      if (excludeLines[i] >= state.RuleLineOrigin.size()) continue;
      account.Rules.SetKeptOut(state.RuleLineOrigin[excludeLines[i]], counts.ExcludedBy[i]);
    }
    if (written) {
      account.Change = std::move(counts.Change);
      // The exclusion that kept a path out, by its line.
      for (LeftPath& left : account.Change.FirstLeft) {
        if (left.Why != LeftWhy::Excluded) continue;
        const uint32_t line = left.Exclusion < excludeLines.size() ? excludeLines[left.Exclusion] : 0;
        left.Exclusion = line < state.RuleLineOrigin.size() ? state.RuleLineOrigin[line] : 0;
      }
    }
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
