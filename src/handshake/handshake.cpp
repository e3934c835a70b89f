#include "handshake/handshake.h"

#include "core/run_state.h"
#include "platform/platform.h"

namespace drovik {

namespace {
constexpr unsigned kPollMilliseconds = 1000;
}  // namespace

void CloseMainProgram(RunState& state) {
  platform::WindowRef window = platform::FindMainWindow();
  if (!window) {
    platform::SleepMilliseconds(kPollMilliseconds);
    return;
  }
  platform::PostCloseRequest(window);
  state.MainProgramWasRunning = true;
  // No time limit: the index must not be rewritten under a running main program.
  while (platform::FindMainWindow()) platform::SleepMilliseconds(kPollMilliseconds);
  platform::SleepMilliseconds(kPollMilliseconds);
}

void RestartMainProgram(const RunState& state) {
  platform::LaunchCommand(state.Settings.drovikCommandLine.c_str());
}

}  // namespace drovik
