// Closing, waiting for and restarting the main program.
#ifndef DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_
#define DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_

namespace drovik {

struct RunState;

void CloseMainProgram(RunState& state);
void RestartMainProgram(const RunState& state);

}  // namespace drovik

#endif  // DROVIKSCAN_HANDSHAKE_HANDSHAKE_H_
