// Closing, waiting for and restarting the main program.
#ifndef DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_
#define DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_

#include <string>

#include "core/run_account.h"

namespace drovik {

struct RunState;

// How long a main program may take to close before the run gives up on it:
// what the system itself gives a program to end when the user logs off.
constexpr unsigned kCloseLimitMs = 20000;

// What the wait shows while it goes on: a progress view stays up and
// answers its user between the wait's looks.
class CloseWaitView {
 public:
  virtual ~CloseWaitView() = default;
  // A main window was found and asked to close: the waiting begins.
  virtual void Waiting() = 0;
  // Lets ms pass, the view served meanwhile.
  virtual void Pause(unsigned ms) = 0;
};

// How the close ended.
enum class CloseResult {
  Closed,     // no main window is left, or none was there
  NotClosed,  // one refused the request or outlived kCloseLimitMs
  // A main program was found and left running, none asked to close, since
  // what follows the close could not be done: the index's folder takes no
  // new file, or else drovikCommandLine names no file to start it again
  // with. state.Account says which (both, when both).
  IndexFolderUnusable,
  CommandNamesNoFile,
};

// Whether what follows a close can be done: the index's folder takes a new
// file and drovikCommandLine names a file. When not, state.Account and a
// trace line say why, and the result says what CloseMainProgram ends with.
CloseResult CheckWhatFollowsTheClose(RunState& state);

// Asks every main window to close and waits until none is left; asks none
// when CheckWhatFollowsTheClose fails. Anything but Closed means that the
// index must not be rewritten. Without a view the wait sleeps.
CloseResult CloseMainProgram(RunState& state, CloseWaitView* view = nullptr);

// What drovikCommandLine starts: the program file itself, found without any
// search, and the command line it is given.
struct LaunchTarget {
  std::string application;
  std::string commandLine;
};
// The whole command when it names a file; otherwise its first token by the
// usual command-line rules, resolved against programFolder. inQuotes: the
// value stood in double quotes that the settings reader took off, and they
// are put back first. A name that ends in a blank is no file's, whatever
// the system makes of it. False, with why, when nothing names an existing
// file.
bool ResolveLaunchCommand(const std::string& command, bool inQuotes, const std::string& programFolder,
                          LaunchTarget* target, std::string* why);

// Starts the main program again; false, with a trace line, when it did not
// start, and *why the system's reason ("" when the command names no file).
bool RestartMainProgram(const RunState& state, std::string* why = nullptr);

// How long after the close request the run watches a main program it
// stopped waiting for (the wait ran out, or the user cancelled it): the
// request is in its queue, and one that still closes as asked must not be
// left closed by the run.
constexpr unsigned kLateCloseMs = 40000;

// Watches, with no window of the run's own, until every main window asked
// to close has gone or kLateCloseMs have passed since the request; starts
// the main program again once they have gone and no other is running.
// Adds the time watched to state.Account.CloseMs; *why as for
// RestartMainProgram. None when no window was asked.
LateClose RestartWhenClosed(RunState& state, std::string* why = nullptr);

}  // namespace drovik

#endif  // DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_
