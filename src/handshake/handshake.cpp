#include "handshake/handshake.h"

#include <algorithm>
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

bool TokenNamesFile(const std::string& command, const std::string& programFolder,
                    LaunchTarget* target) {
  std::string rest;
  const std::string token = FirstToken(command, &rest);
  if (token.empty()) return false;
  const std::string file = FromProgramFolder(token, programFolder);
  if (!platform::FileExists(file.c_str())) return false;
  target->application = file;
  target->commandLine = "\"" + file + "\"" + rest;
  return true;
}

}  // namespace

bool ResolveLaunchCommand(const std::string& command, const std::string& programFolder,
                          LaunchTarget* target, std::string* why) {
  if (command.empty()) {
    *why = "drovikCommandLine is empty";
    return false;
  }
  // "C:\My Tools\drovik.exe" as a whole, never "C:\My" with an argument.
  const std::string whole = FromProgramFolder(command, programFolder);
  if (platform::FileExists(whole.c_str())) {
    target->application = whole;
    target->commandLine = "\"" + whole + "\"";
    return true;
  }
  // «"C:\Program Files\drovik.exe" "D:\x"» is read without its outer quotes.
  if (command[0] != '"' && command.find('"') != std::string::npos &&
      TokenNamesFile("\"" + command + "\"", programFolder, target)) {
    return true;
  }
  if (TokenNamesFile(command, programFolder, target)) return true;
  *why = "\"" + command + "\" names no program file";
  return false;
}

bool CloseMainProgram(RunState& state) {
  std::vector<platform::WindowRef> windows = platform::FindMainWindows();
  if (windows.empty()) {
    platform::SleepMilliseconds(kPollMilliseconds);
    return true;
  }
  state.MainProgramWasRunning = true;
  // Each window is asked once, when it is first seen: a request stays in its
  // queue. One started meanwhile, or a second one, is asked too.
  std::vector<platform::WindowRef> asked;
  for (unsigned waited = 0;; waited += kPollMilliseconds) {
    for (platform::WindowRef window : windows) {
      if (std::find(asked.begin(), asked.end(), window) != asked.end()) continue;
      std::string why;
      if (!platform::PostCloseRequest(window, &why)) {
        TraceLine("the main program cannot be asked to close (" + why +
                  "): the index is not rewritten and the main program not restarted");
        return false;
      }
      asked.push_back(window);
    }
    windows = platform::FindMainWindows();
    if (windows.empty()) break;
    if (waited >= kCloseLimitMs) {
      TraceLine("the main program did not close within " + std::to_string(kCloseLimitMs / 1000) +
                " s: the index is not rewritten and the main program not restarted");
      return false;
    }
    platform::SleepMilliseconds(kPollMilliseconds);
    windows = platform::FindMainWindows();
    if (windows.empty()) break;
  }
  platform::SleepMilliseconds(kPollMilliseconds);
  return true;
}

bool RestartMainProgram(const RunState& state) {
  LaunchTarget target;
  std::string why;
  if (ResolveLaunchCommand(state.Settings.drovikCommandLine, state.ProgramFolder, &target, &why) &&
      platform::LaunchProgram(target.application.c_str(), target.commandLine.c_str(), &why)) {
    return true;
  }
  TraceLine("the main program was not started again: " + why);
  return false;
}

}  // namespace drovik
