// How often the progress view looks at its input and redraws: a walk
// delivers thousands of entries a second, and under Wine every look at the
// dialog's queue is a round trip to the server.
#ifndef DROVIKSCAN_PROGRESS_PACING_H_
#define DROVIKSCAN_PROGRESS_PACING_H_

#include <cstdint>

#include "core/run_state.h"

namespace drovik {

// A CANCEL click still acts within a few of these.
constexpr uint32_t kPumpLookPeriodMs = 10;
// About 30 redraws a second: as smooth as the eye asks for.
constexpr uint32_t kStatusDrawPeriodMs = 33;

// Whether the pump looks at its input at nowMs (a reading of the coarse
// clock): at once after a look that found a message, otherwise once the
// period has passed since the last look. A look counts from nowMs.
bool PumpLooks(PumpPace& pace, uint32_t nowMs);
// The look found a message: a click is several in a row, so the next pump
// looks again at once.
void PumpFoundMessage(PumpPace& pace);

// A new status at nowMs, kept as the latest: true when it is to be drawn
// now (the caller draws pace.Text and pace.Count), false when it waits.
bool StatusChanged(StatusPace& pace, int32_t count, const char* text, uint32_t nowMs);
// Between updates: true when a kept status is now due to be drawn.
bool StatusDue(StatusPace& pace, uint32_t nowMs);
// Before the view closes: true when the latest status is still to be drawn.
bool StatusUndrawn(StatusPace& pace);

}  // namespace drovik

#endif  // DROVIKSCAN_PROGRESS_PACING_H_
