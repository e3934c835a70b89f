/*
 * Checks BarPosition(count, step, max) two ways: against a table of named cases, and against
 * Stepped, which moves a simulated bar by step each time count reaches a multiple of step and
 * brings it back by max past either end. The second test sweeps counts 0 to 5000 over positive and
 * negative steps and several ranges, and requires the two to agree at every count.
 */
#include "progress/progress.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace drovik {
namespace {

struct BarCase {
  const char* name;
  int32_t count;
  int32_t step;
  int32_t max;
  int32_t position;
};

TEST(BarPositionTest, FollowsTheCountRoundedDownAndStartsOverPastTheEnd) {
  const BarCase cases[] = {
      {"before the first update", 7, 8, 1000, 0},
      {"the eighth match", 8, 8, 1000, 8},
      {"between updates", 15, 8, 1000, 8},
      {"every match", 7, 1, 12, 7},
      {"a calibrated bar ends at the last multiple", 234, 8, 234, 232},
      {"the end of the range", 1000, 8, 1000, 1000},
      {"the update after the end starts over", 1008, 8, 1000, 8},
      {"two ranges end full", 2000, 8, 1000, 1000},
      {"twelve matches on a bar of 10 in steps of 3", 12, 3, 10, 2},
      {"a step as large as the range: full", 8, 8, 8, 8},
      {"a step as large as the range: then empty", 16, 8, 8, 0},
      {"a step past the range", 8, 8, 5, 3},
      {"a step backwards", 8, -8, 1000, 992},
      {"the count's largest values", 2147483640, 8, 1000, 640},
  };
  for (const BarCase& c : cases) {
    EXPECT_EQ(BarPosition(c.count, c.step, c.max), c.position) << c.name;
  }
}

// The bar moved one step at a time, as the progress control steps itself:
// a position past an end comes back by the range's size.
int32_t Stepped(int32_t position, int32_t step, int32_t max) {
  int64_t next = int64_t{position} + step;
  // With max 10 and step 3, the fourth update takes 9 to 12, and 12 % 10 gives 2, as in the
  // table's twelve-matches case.
  if (next > max) next %= max;
  // With step -8 and max 1000, the first update takes 0 to -8, and -8 % 1000 + 1000 gives 992.
  if (next < 0) next = next % max + max;
  return static_cast<int32_t>(next);
}

TEST(BarPositionTest, StandsWhereSteppingAtEveryUpdateLeavesTheBar) {
  for (int32_t max : {1, 2, 5, 8, 12, 13, 24, 234, 1000}) {
    for (int32_t step : {1, 3, 8, 12, 13, 24, 40, -1, -3, -8, -12, -13, -40}) {
      SCOPED_TRACE("max " + std::to_string(max) + ", step " + std::to_string(step));
      int32_t stepped = 0;
      for (int32_t count = 0; count <= 5000; ++count) {
        // count % step is zero for a negative step too, so a backwards bar moves at the same
        // counts.
        if (count > 0 && count % step == 0) stepped = Stepped(stepped, step, max);
        const int32_t position = BarPosition(count, step, max);
        ASSERT_EQ(position, stepped) << "at count " << count;
      }
    }
  }
}

}  // namespace
}  // namespace drovik
