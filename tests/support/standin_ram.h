// The work RAM that the stand-in image's driver reads and keeps (bank $7E), and how it groups
// its calls: what the stand-in's generator writes into the driver, and what its tests and the
// stand-in benchmark read and set on a running console.
#pragma once

#include <cstdint>

constexpr uint16_t si_runsPerFrameAdr = 0x0210;  // word: runs per frame, 0 = the default
constexpr uint16_t si_framesAdr = 0x0206;        // word: NMIs taken
constexpr uint16_t si_irqsAdr = 0x0208;          // word: timer IRQs taken
constexpr uint16_t si_nmisInRunsAdr = 0x0212;    // word: NMIs that came in during a run
constexpr uint16_t si_irqsInRunsAdr = 0x0214;    // word: timer IRQs that came in during a run
// The driver calls runs in groups of this many; a working set is rounded up to whole groups.
constexpr int si_callsPerGroup = 16;
