// The timers count lazily: a run of audio cycles is counted at once when a timer is used. The
// counting at once must leave every timer field as the cycle-by-cycle stepping of apu_cycle
// does, from any state a saved image can hold (countdowns past the period, dividers past the
// target, target 0, counters past 15), enabled or not.
#include <gtest/gtest.h>

#include <cstring>

#include "apu_rig.h"

namespace {

TEST(ApuTimers, CountedAtOnceAsCycleByCycle) {
  uint32_t rng = 2024;
  auto next = [&rng] {
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
  };
  const uint32_t lengths[] = {0,   1,   2,   15,   16,   17,    127,   128,
                              129, 255, 256, 1000, 4096, 32768, 33000, 70001};
  for (int k = 0; k < 400; k++) {
    Timer start;
    start.cycles = static_cast<uint8_t>(next());
    start.divider = static_cast<uint8_t>(next());
    start.target = static_cast<uint8_t>(k % 7 == 0 ? 0 : next() % (k % 3 == 0 ? 256 : 8));
    start.counter = static_cast<uint8_t>(next() % (k % 5 == 0 ? 256 : 16));
    start.enabled = next() % 4 != 0;
    const uint32_t n = k < 16 ? lengths[k] : next() % 40000;
    ApuRig r;
    for (Timer& t : r.apu->timer) t = start;
    r.cycles(static_cast<int>(n));
    for (int i = 0; i < 3; i++) {
      Timer t = start;
      apu_advanceTimer(&t, n, i == 2 ? 16 : 128);
      const Timer& want = r.apu->timer[i];
      EXPECT_TRUE(t.cycles == want.cycles && t.divider == want.divider && t.counter == want.counter)
          << "timer " << i << " case " << k << " after " << n << " cycles: countdown "
          << int(t.cycles) << "/" << int(want.cycles) << " divider " << int(t.divider) << "/"
          << int(want.divider) << " counter " << int(t.counter) << "/" << int(want.counter);
    }
  }
}

}  // namespace
