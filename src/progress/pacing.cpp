/*
 * Rate-limits two activities by millisecond clock readings: how often a pump looks for messages,
 * and how often a status is drawn. A found message forces the next look. A status change draws at
 * once unless the last draw was within the period, staying pending for StatusDue, and
 * StatusUndrawn reports and clears any leftover pending status.
 */
#include "progress/pacing.h"

namespace drovik {

namespace {

// Differences of readings as unsigned numbers: the clock's wrap is harmless.
bool PeriodPassed(uint32_t sinceMs, uint32_t nowMs, uint32_t periodMs) {
  return static_cast<uint32_t>(nowMs - sinceMs) >= periodMs;
}

bool TakeDraw(StatusPace& pace, uint32_t nowMs) {
  // Before the first draw, Drawn is false, so the first request draws regardless of LastDrawMs.
  if (pace.Drawn && !PeriodPassed(pace.LastDrawMs, nowMs, kStatusDrawPeriodMs)) return false;
  pace.Drawn = true;
  pace.LastDrawMs = nowMs;
  pace.Pending = false;
  return true;
}

}  // namespace

bool PumpLooks(PumpPace& pace, uint32_t nowMs) {
  // LookNow, set by PumpFoundMessage, skips the wait once and is then cleared.
  if (!pace.LookNow && !PeriodPassed(pace.LastLookMs, nowMs, kPumpLookPeriodMs)) return false;
  pace.LookNow = false;
  pace.LastLookMs = nowMs;
  return true;
}

void PumpFoundMessage(PumpPace& pace) { pace.LookNow = true; }

bool StatusChanged(StatusPace& pace, int32_t count, const char* text, uint32_t nowMs) {
  pace.Count = count;
  pace.Text.assign(text);
  pace.Pending = true;
  return TakeDraw(pace, nowMs);
}

// Drawing clears Pending, so a status is drawn here at most once.
bool StatusDue(StatusPace& pace, uint32_t nowMs) { return pace.Pending && TakeDraw(pace, nowMs); }

bool StatusUndrawn(StatusPace& pace) {
  const bool undrawn = pace.Pending;
  pace.Pending = false;
  return undrawn;
}

}  // namespace drovik
