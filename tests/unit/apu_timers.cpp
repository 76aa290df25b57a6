// The timers count lazily: a run of audio cycles is counted at once when a timer is used. The
// counting at once must leave every timer field as the cycle-by-cycle stepping of apu_cycle
// does, from any state a saved image can hold (countdowns past the period, dividers past the
// target, target 0, counters past 15), enabled or not. And while the audio CPU runs, the
// counters it reads step at the timers' rates.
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
      apu_advanceTimer(&t, n, apu_timerPeriod(i));
      const Timer& want = r.apu->timer[i];
      EXPECT_TRUE(t.cycles == want.cycles && t.divider == want.divider && t.counter == want.counter)
          << "timer " << i << " case " << k << " after " << n << " cycles: countdown "
          << int(t.cycles) << "/" << int(want.cycles) << " divider " << int(t.divider) << "/"
          << int(want.divider) << " counter " << int(t.counter) << "/" << int(want.counter);
    }
  }
}

// What the audio CPU reads at $FD-$FF while it runs, against the timers' rates: timers 0 and
// 1 tick every 128 audio cycles and timer 2 every 16, from the first cycle, and each counter
// steps once per `target` ticks (256 for a target of 0). A program sums every counter it
// reads (each read clears the counter) as 16-bit words at $20, $22 and $24; with the counts
// left at the end, the sums are every step taken.
TEST(ApuTimers, CountersStepAtTheirRatesWhileTheAudioCpuRuns) {
  struct Case {
    uint8_t target[3];
    int cycles;
  };
  const Case cases[] = {
      {{2, 5, 13}, 40000},
      {{1, 0, 1}, 30000},
      {{0, 3, 0}, 100000},
      {{7, 1, 200}, 65000},
  };
  for (const Case& c : cases) {
    ApuRig r;
    // loop: mov a,$fd; mov y,#0; addw ya,$20; movw $20,ya  (then $fe into $22, $ff into $24)
    //       bra loop
    r.program(0x0200, {0xE4, 0xFD, 0x8D, 0x00, 0x7A, 0x20, 0xDA, 0x20,  //
                       0xE4, 0xFE, 0x8D, 0x00, 0x7A, 0x22, 0xDA, 0x22,  //
                       0xE4, 0xFF, 0x8D, 0x00, 0x7A, 0x24, 0xDA, 0x24,  //
                       0x2F, 0xE6});
    for (int i = 0; i < 3; i++) {
      r.apu->timer[i].target = c.target[i];
      r.apu->timer[i].enabled = true;
    }
    const int ran = apu_runCycles(r.apu, c.cycles);
    ASSERT_GE(ran, c.cycles);
    ASSERT_EQ(r.apu->cycles, static_cast<uint32_t>(ran));
    for (int i = 0; i < 3; i++) {
      const unsigned period = i == 2 ? 16 : 128;
      const unsigned ticks = (static_cast<unsigned>(ran) + period - 1) / period;
      const unsigned every = c.target[i] == 0 ? 256 : c.target[i];
      const unsigned summed = r.apu->ram[0x20 + 2 * i] | r.apu->ram[0x21 + 2 * i] << 8;
      const unsigned left = apu_read(r.apu, static_cast<uint16_t>(0xFD + i));
      EXPECT_EQ(summed + left, ticks / every)
          << "timer " << i << ", target " << int(c.target[i]) << ", " << ran << " cycles";
    }
  }
}

}  // namespace
