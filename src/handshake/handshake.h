// Closing, waiting for and restarting the main program.
#ifndef DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_
#define DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_

#include <string>

namespace drovik {

struct RunState;

// How long a main program may take to close before the run gives up on it:
// what the system itself gives a program to end when the user logs off.
constexpr unsigned kCloseLimitMs = 20000;

// Asks every main window to close and waits until none is left. False, with
// a trace line, when one refused the request or outlived kCloseLimitMs: the
// index must then not be rewritten under it.
bool CloseMainProgram(RunState& state);

// What drovikCommandLine starts: the program file itself, found without any
// search, and the command line it is given.
struct LaunchTarget {
  std::string application;
  std::string commandLine;
};
// The whole command when it names a file; otherwise its first token by the
// usual command-line rules (quotes that the settings reader took off put
// back first), resolved against programFolder. False, with why, when
// neither names an existing file.
bool ResolveLaunchCommand(const std::string& command, const std::string& programFolder,
                          LaunchTarget* target, std::string* why);

// Starts the main program again; false, with a trace line, when it did not start.
bool RestartMainProgram(const RunState& state);

}  // namespace drovik

#endif  // DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_
