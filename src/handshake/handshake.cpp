#include "handshake/handshake.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/run_state.h"
#include "core/settings.h"
#include "platform/platform.h"

namespace drovik {

namespace {

constexpr unsigned kPollMilliseconds = 1000;

void TraceLine(const std::string& text) {
  const std::string line = "drovikScan: " + text + "\n";
  platform::Trace(line.c_str());
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A path as written is taken from the program folder unless it names its
// own start (a root, a drive or a share).
std::string FromProgramFolder(const std::string& path, const std::string& programFolder) {
  const bool rooted = path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':');
  return rooted ? path : JoinPath(programFolder, path.c_str());
}

// The first token of a command line: up to the closing quote when it starts
// with one, otherwise up to the first blank; *rest is what follows it.
std::string FirstToken(const std::string& command, std::string* rest) {
  if (command[0] == '"') {
    const size_t close = command.find('"', 1);
    const size_t end = close == std::string::npos ? command.size() : close;
    *rest = close == std::string::npos ? "" : command.substr(close + 1);
    return command.substr(1, end - 1);
  }
  size_t end = 0;
  while (end < command.size() && !IsBlank(command[end])) ++end;
  *rest = command.substr(end);
  return command.substr(0, end);
}

// The system drops blanks at the end of a name, so "drovik.exe " would open
// drovik.exe: such a name came from a command split in the wrong place.
bool NamesFile(const std::string& name, const std::string& programFolder, std::string* file) {
  if (name.empty() || IsBlank(name.back())) return false;
  *file = FromProgramFolder(name, programFolder);
  return platform::FileExists(file->c_str());
}

bool TokenNamesFile(const std::string& command, const std::string& programFolder,
                    LaunchTarget* target) {
  std::string rest;
  const std::string token = FirstToken(command, &rest);
  std::string file;
  if (!NamesFile(token, programFolder, &file)) return false;
  target->application = file;
  target->commandLine = "\"" + file + "\"" + rest;
  return true;
}

}  // namespace

bool ResolveLaunchCommand(const std::string& command, bool inQuotes, const std::string& programFolder,
                          LaunchTarget* target, std::string* why) {
  if (command.empty()) {
    *why = "drovikCommandLine is empty";
    return false;
  }
  // "C:\My Tools\drovik.exe" as a whole, never "C:\My" with an argument.
  std::string whole;
  if (NamesFile(command, programFolder, &whole)) {
    target->application = whole;
    target->commandLine = "\"" + whole + "\"";
    return true;
  }
  // «"C:\Program Files\drovik.exe" "D:\x"» is read without its outer
  // quotes. Only those are put back: in «.\drovik.exe "D:\x"» the last
  // quote closes the argument, not the program's name.
  if (inQuotes && TokenNamesFile("\"" + command + "\"", programFolder, target)) return true;
  if (TokenNamesFile(command, programFolder, target)) return true;
  *why = "\"" + command + "\" names no program file";
  return false;
}

namespace {

int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void Pause(CloseWaitView* view, unsigned ms) {
  if (view) {
    view->Pause(ms);
  } else {
    platform::SleepMilliseconds(ms);
  }
}

CloseResult CloseAndWait(RunState& state, CloseWaitView* view) {
  std::vector<platform::WindowRef> windows = platform::FindMainWindows();
  if (windows.empty()) {
    Pause(view, kPollMilliseconds);
    return CloseResult::Closed;
  }
  // A main program closed for a run that cannot finish would stay closed.
  const CloseResult possible = CheckWhatFollowsTheClose(state);
  if (possible != CloseResult::Closed) {
    state.Account.MainProgramLeftRunning = true;
    return possible;
  }
  state.MainProgramWasRunning = true;
  if (view) view->Waiting();
  // Each window is asked once, when it is first seen: a request stays in its
  // queue. One started meanwhile, or a second one, is asked too.
  const std::vector<uintptr_t>& asked = state.AskedMainWindows;
  for (unsigned waited = 0;; waited += kPollMilliseconds) {
    for (platform::WindowRef window : windows) {
      if (std::find(asked.begin(), asked.end(), window) != asked.end()) continue;
      std::string why;
      if (!platform::PostCloseRequest(window, &why)) {
        TraceLine("the main program cannot be asked to close (" + why + "): the index is not rewritten");
        return CloseResult::NotClosed;
      }
      if (state.AskedMainWindows.empty()) state.CloseAskedMs = SteadyMs();
      state.AskedMainWindows.push_back(window);
    }
    windows = platform::FindMainWindows();
    if (windows.empty()) break;
    if (waited >= kCloseLimitMs) {
      TraceLine("the main program did not close within " + std::to_string(kCloseLimitMs / 1000) +
                " s: the index is not rewritten");
      return CloseResult::NotClosed;
    }
    Pause(view, kPollMilliseconds);
    windows = platform::FindMainWindows();
    if (windows.empty()) break;
  }
  Pause(view, kPollMilliseconds);
  return CloseResult::Closed;
}

// A folder as the user finds it, from the program folder when relative; ""
// is the root folder, as platform::FolderOfFile gives it.
std::string FolderToShow(const std::string& folder, const std::string& programFolder) {
  if (folder.empty()) return std::string(1, platform::kSeparator);
  if (folder == ".") return programFolder;
  const bool dotted = folder.size() > 2 && folder[0] == '.' && (folder[1] == platform::kSeparator || folder[1] == '/');
  return FromProgramFolder(dotted ? folder.substr(2) : folder, programFolder);
}

}  // namespace

CloseResult CheckWhatFollowsTheClose(RunState& state) {
  RunAccount& account = state.Account;
  // The folder the index writer will make its file in; the root stays ""
  // there, so that one separator joins a name to it.
  const std::string folder =
      platform::FolderOfFile(platform::LinkTarget(state.Settings.PathFilePath.c_str()).c_str());
  const std::string shown = FolderToShow(folder, state.ProgramFolder);
  std::string why;
  if (!platform::FolderTakesNewFile(folder.empty() ? "" : shown.c_str(), &why)) {
    account.UnusableIndexFolder = shown;
    account.UnusableIndexFolderWhy = why;
    TraceLine("the main program is left running, not asked to close: the index's folder " +
              account.UnusableIndexFolder + " takes no new file (" + why + "); the index is not rewritten");
  }
  LaunchTarget target;
  if (!ResolveLaunchCommand(state.Settings.drovikCommandLine, state.Settings.drovikCommandLineInQuotes,
                            state.ProgramFolder, &target, &why)) {
    account.RestartCommandNamesNoFile = true;
    TraceLine("the main program is left running, not asked to close, for it could not be started again: " +
              why + "; the index is not rewritten");
  }
  if (!account.UnusableIndexFolder.empty()) return CloseResult::IndexFolderUnusable;
  if (account.RestartCommandNamesNoFile) return CloseResult::CommandNamesNoFile;
  return CloseResult::Closed;
}

CloseResult CloseMainProgram(RunState& state, CloseWaitView* view) {
  const auto start = std::chrono::steady_clock::now();
  const CloseResult closed = CloseAndWait(state, view);
  state.Account.CloseMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
          .count();
  return closed;
}

bool RestartMainProgram(const RunState& state, std::string* systemWhy) {
  LaunchTarget target;
  std::string why;
  if (!ResolveLaunchCommand(state.Settings.drovikCommandLine, state.Settings.drovikCommandLineInQuotes,
                            state.ProgramFolder, &target, &why)) {
    if (systemWhy) systemWhy->clear();
  } else if (platform::LaunchProgram(target.application.c_str(), target.commandLine.c_str(), &why)) {
    return true;
  } else if (systemWhy) {
    *systemWhy = why;
  }
  TraceLine("the main program was not started again: " + why);
  return false;
}

namespace {

bool AnyAskedIsThere(const RunState& state) {
  const std::vector<uintptr_t>& asked = state.AskedMainWindows;
  for (platform::WindowRef window : platform::FindMainWindows()) {
    if (std::find(asked.begin(), asked.end(), window) != asked.end()) return true;
  }
  return false;
}

}  // namespace

LateClose RestartWhenClosed(RunState& state, std::string* why) {
  if (state.AskedMainWindows.empty()) return LateClose::None;
  const int64_t start = SteadyMs();
  while (AnyAskedIsThere(state)) {
    if (SteadyMs() - state.CloseAskedMs >= kLateCloseMs) {
      state.Account.CloseMs += SteadyMs() - start;
      TraceLine("the main program has not closed " + std::to_string(kLateCloseMs / 1000) +
                " s after the request: it is left running");
      return LateClose::StillRunning;
    }
    platform::SleepMilliseconds(kPollMilliseconds);
  }
  state.Account.CloseMs += SteadyMs() - start;
  // As after a close in time: its process may still be ending.
  platform::SleepMilliseconds(kPollMilliseconds);
  if (!platform::FindMainWindows().empty()) {
    TraceLine("the main program closed after the wait, but another one is running: none is started");
    return LateClose::OtherRunning;
  }
  TraceLine("the main program closed after the wait: it is started again");
  return RestartMainProgram(state, why) ? LateClose::Restarted : LateClose::RestartFailed;
}

}  // namespace drovik
