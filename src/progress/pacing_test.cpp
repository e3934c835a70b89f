/*
 * Table-driven tests of the pacing rules. Each case replays clock readings through a fresh
 * PumpPace or StatusPace and checks, call by call, whether the pump looks or a status is drawn,
 * and which update a draw shows. A last test floods updates over one simulated second to check the
 * draw rate.
 */
#include "progress/pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace drovik {
namespace {

// One call of the pump: the coarse clock's reading, whether it looks, and
// (when it does) whether the queue held a message.
struct PumpCall {
  uint32_t nowMs;
  bool looks;
  bool found;
};

struct PumpCase {
  const char* name;
  std::vector<PumpCall> calls;
};

// Traced from the second case: a look at 1000, none at 1009 (9 ms on), a look at 1010 (the 10 ms
// period), none at 1019, a look at 1025. When the clock wraps, 0xFFFFFFFA to 4 is 10 ms in
// unsigned arithmetic, so 3 does not look and 4 does.
TEST(PacingTest, ThePumpLooksEveryPeriodAndAtOnceAfterAMessage) {
  const PumpCase cases[] = {
      {"the first call looks", {{5000, true, false}}},
      {"then once a period has passed",
       {{1000, true, false}, {1001, false, false}, {1009, false, false}, {1010, true, false},
        {1019, false, false}, {1025, true, false}}},
      // A click is a press and a release: both are handled on the next calls.
      {"a message makes the next call look",
       {{1000, true, true}, {1000, true, true}, {1000, true, false}, {1001, false, false},
        {1010, true, false}}},
      {"a message found after a wait",
       {{1000, true, false}, {1012, true, true}, {1013, true, false}, {1014, false, false}}},
      {"a clock that stands still",
       {{100, true, false}, {100, false, false}, {100, false, false}}},
      {"a long pause", {{100, true, false}, {900000, true, false}, {900001, false, false}}},
      {"the clock wraps",
       {{0xFFFFFFFAu, true, false}, {0xFFFFFFFFu, false, false}, {3, false, false},
        {4, true, false}, {5, false, false}}},
  };
  for (const PumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh pace for each case, so every case's first call looks.
    PumpPace pace;
    for (size_t i = 0; i < c.calls.size(); ++i) {
      const PumpCall& call = c.calls[i];
      const bool looks = PumpLooks(pace, call.nowMs);
      EXPECT_EQ(looks, call.looks) << "call " << i << " at " << call.nowMs;
      // A message is only reported on a call that looked, and then the next call looks whatever
      // the clock says.
      if (looks && call.found) PumpFoundMessage(pace);
    }
  }
}

// One step of the dialog's status: a new update, the pump's chance to draw
// a kept one, or the end of the scan.
enum class Op { Update, Pump, End };

struct StatusStep {
  Op op;
  uint32_t nowMs;  // for Update and Pump
  bool draws;
  int32_t drawnCount;  // what a draw shows: the latest update
};

struct StatusCase {
  const char* name;
  std::vector<StatusStep> steps;
};

// Each Update adds 8 to the count, so drawnCount names the update drawn. In the second case, 1010
// and 1030 wait after the draw at 1000. A pump at 1032 is 32 ms on and does not draw; at 1033 it
// draws the latest, 24. At 1100 nothing new is left to draw.
TEST(PacingTest, TheStatusIsDrawnAtMostOncePerPeriodAndAlwaysLast) {
  const StatusCase cases[] = {
      {"the first update at once", {{Op::Update, 7000, true, 8}, {Op::End, 0, false, 0}}},
      {"updates within the period wait; the pump draws the latest",
       {{Op::Update, 1000, true, 8},
        {Op::Update, 1010, false, 0},
        {Op::Update, 1030, false, 0},
        {Op::Pump, 1032, false, 0},
        {Op::Pump, 1033, true, 24},
        {Op::Pump, 1100, false, 0},
        {Op::End, 0, false, 0}}},
      {"an update after the period at once",
       {{Op::Update, 1000, true, 8}, {Op::Update, 1033, true, 16}, {Op::End, 0, false, 0}}},
      {"the end draws what the period held back",
       {{Op::Update, 1000, true, 8},
        {Op::Update, 1001, false, 0},
        {Op::Update, 1002, false, 0},
        {Op::End, 0, true, 24},
        {Op::End, 0, false, 0}}},
      {"a pump with nothing new draws nothing",
       {{Op::Pump, 1000, false, 0}, {Op::Update, 1000, true, 8}, {Op::Pump, 2000, false, 0}}},
      {"the clock wraps",
       {{Op::Update, 0xFFFFFFF0u, true, 8},
        {Op::Update, 0xFFFFFFFFu, false, 0},
        {Op::Pump, 16, false, 0},
        {Op::Pump, 17, true, 16}}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatusPace pace;
    int32_t count = 0;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const StatusStep& step = c.steps[i];
      bool draws = false;
      switch (step.op) {
        case Op::Update: {
          count += 8;
          // The text is built from the count, so a draw's text can be checked against drawnCount.
          const std::string text = std::to_string(count) + " /docs/f" + std::to_string(count);
          draws = StatusChanged(pace, count, text.c_str(), step.nowMs);
          break;
        }
        case Op::Pump:
          draws = StatusDue(pace, step.nowMs);
          break;
        case Op::End:
          draws = StatusUndrawn(pace);
          break;
      }
      EXPECT_EQ(draws, step.draws) << "step " << i;
      // A wrong draws flag has already been reported; what was drawn is compared only when both
      // sides say a draw happened.
      if (!draws || !step.draws) continue;
      EXPECT_EQ(pace.Count, step.drawnCount) << "step " << i;
      EXPECT_EQ(pace.Text, std::to_string(step.drawnCount) + " /docs/f" +
                               std::to_string(step.drawnCount))
          << "step " << i;
    }
  }
}

// 50 updates in each millisecond for 1000 ms. Draws land at 0, 33 … 990, which is 30 periods plus
// the first, so 31 draws. Updates after 990 wait, so the last of them, 50 × 1000, is still undrawn
// at the end.
TEST(PacingTest, HoweverFastUpdatesComeAboutThirtyDrawsASecond) {
  StatusPace pace;
  int draws = 0;
  int32_t count = 0;
  for (uint32_t ms = 0; ms < 1000; ++ms) {
    for (int i = 0; i < 50; ++i) {
      ++count;
      draws += StatusChanged(pace, count, "x", ms) ? 1 : 0;
    }
  }
  // At 0, 33, 66 … 990 ms.
  EXPECT_EQ(draws, 31);
  EXPECT_TRUE(StatusUndrawn(pace));
  EXPECT_EQ(pace.Count, 50000);
}

}  // namespace
}  // namespace drovik
