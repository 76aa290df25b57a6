// The master clock: frame and line geometry, vertical blank, the timer interrupt, the
// refresh pause, DMA alignment, power-on values and resets. The clock is stepped
// directly (vexa_runCycle); the CPU does not run.
#include <gtest/gtest.h>

#include <vector>

#include "cpu.h"
#include "dma.h"
#include "ppu.h"
#include "testcart.h"
#include "vexa.h"

namespace {

// Master cycles of the frame in progress from reset (frame 0) and the following ones.
std::vector<uint64_t> frameLengthsFromReset(Vexa* vexa, int count) {
  std::vector<uint64_t> lengths;
  uint64_t start = vexa->cycles;
  for (int i = 0; i < count; i++) {
    uint32_t f = vexa->frames;
    while (vexa->frames == f) vexa_runCycle(vexa);
    lengths.push_back(vexa->cycles - start);
    start = vexa->cycles;
  }
  return lengths;
}

struct IrqEvent {
  uint16_t line;
  uint16_t h;
  bool operator==(const IrqEvent& o) const { return line == o.line && h == o.h; }
};

// Steps one whole frame from its first step and lists where the timer interrupt rose
// (the position at the start of the step that raised it). Each event is acknowledged.
std::vector<IrqEvent> irqEventsOfFrame(Vexa* vexa) {
  std::vector<IrqEvent> events;
  uint32_t f = vexa->frames;
  while (vexa->frames == f) {
    IrqEvent at{vexa->vPos, vexa->hPos};
    vexa_runCycle(vexa);
    if (vexa->inIrq) {
      EXPECT_TRUE(vexa->cpu->irqWanted);
      events.push_back(at);
      vexa_readReg(vexa, 0x4211);
    }
  }
  return events;
}

}  // namespace

TEST(VexaClock, FrameLengthsAt60And50Hz) {
  struct Case {
    const char* name;
    bool pal;
    bool interlace;
    std::vector<uint64_t> lengths;  // frames 0-3 from reset
  };
  const Case cases[] = {
      // Frame 0 is an even frame (evenFrame toggles on at the first frame start); odd
      // frames without interlace have the one 1360-cycle line.
      {"60 Hz", false, false, {357368, 357364, 357368, 357364}},
      // Interlace: even frames have 263 lines, odd frames 262 lines without a short one.
      {"60 Hz interlace", false, true, {358732, 357368, 358732, 357368}},
      {"50 Hz", true, false, {425568, 425568, 425568, 425568}},
      // Interlace: even frames have 313 lines, odd frames a 1368-cycle line 311.
      {"50 Hz interlace", true, true, {426932, 425572, 426932, 425572}},
  };
  for (const Case& c : cases) {
    Vexa* vexa = tc_newConsole();
    vexa->palTiming = c.pal;
    if (c.interlace) ppu_write(vexa->ppu, 0x33, 0x01);
    EXPECT_EQ(frameLengthsFromReset(vexa, 4), c.lengths) << c.name;
    vexa_free(vexa);
  }
}

TEST(VexaClock, VblankStartsAtLine225Or240WithOverscan) {
  for (bool overscan : {false, true}) {
    Vexa* vexa = tc_newConsole();
    if (overscan) ppu_write(vexa->ppu, 0x33, 0x04);
    int lastHdmaLine = -1;
    while (!vexa->inVblank) {
      vexa_runCycle(vexa);
      if (vexa->dma->hdmaRunRequested) {
        lastHdmaLine = vexa->vPos;
        vexa->dma->hdmaRunRequested = false;
      }
    }
    EXPECT_EQ(vexa->vPos, overscan ? 240 : 225);
    EXPECT_EQ(vexa->hPos, 2);
    EXPECT_TRUE(vexa->inNmi);
    // Line HDMA runs on every line outside vertical blank, up to the last visible one.
    EXPECT_EQ(lastHdmaLine, overscan ? 239 : 224);
    // The blank lasts until the frame-start step of line 0.
    while (vexa->vPos != 0) vexa_runCycle(vexa);
    EXPECT_TRUE(vexa->inVblank);
    vexa_runCycle(vexa);
    EXPECT_FALSE(vexa->inVblank);
    EXPECT_FALSE(vexa->inNmi);
    vexa_free(vexa);
  }
}

TEST(VexaClock, HdmaSetUpIsRequestedAtLine0Dot4) {
  Vexa* vexa = tc_newConsole();
  while (!vexa->dma->hdmaInitRequested) vexa_runCycle(vexa);
  EXPECT_EQ(vexa->vPos, 0);
  EXPECT_EQ(vexa->hPos, 18);  // requested by the step at H = 16
  vexa_free(vexa);
}

TEST(VexaClock, TimerInterruptFiringTable) {
  struct Case {
    const char* name;
    uint8_t enable;  // $4200
    uint16_t hTimer;
    uint16_t vTimer;
    size_t count;    // events in frame 1
    IrqEvent first;  // first event (when count > 0)
  };
  const Case cases[] = {
      {"vertical only", 0x20, 0x1FF, 100, 1, {100, 0}},
      {"horizontal only", 0x10, 50, 0x1FF, 262, {0, 200}},
      {"both", 0x30, 50, 100, 1, {100, 200}},
      {"both at dot 0", 0x30, 0, 261, 1, {261, 0}},
      {"vertical beyond the frame", 0x20, 0x1FF, 262, 0, {}},
      {"horizontal at power-on compare", 0x10, 0x1FF, 0x1FF, 0, {}},
      {"vertical at power-on compare", 0x20, 0x1FF, 0x1FF, 0, {}},
      {"horizontal dot 341 on normal lines", 0x10, 341, 0x1FF, 0, {}},
      // Frame 1 is an odd frame: its short line 240 ends at H = 1358.
      {"horizontal dot 340 on all but the short line", 0x10, 340, 0x1FF, 261, {0, 1360}},
  };
  for (const Case& c : cases) {
    Vexa* vexa = tc_newConsole();
    vexa_writeReg(vexa, 0x4207, c.hTimer & 0xFF);
    vexa_writeReg(vexa, 0x4208, c.hTimer >> 8);
    vexa_writeReg(vexa, 0x4209, c.vTimer & 0xFF);
    vexa_writeReg(vexa, 0x420A, c.vTimer >> 8);
    vexa_writeReg(vexa, 0x4200, c.enable);
    irqEventsOfFrame(vexa);  // frame 0
    std::vector<IrqEvent> events = irqEventsOfFrame(vexa);
    EXPECT_EQ(events.size(), c.count) << c.name;
    if (c.count > 0 && !events.empty()) {
      EXPECT_EQ(events[0], c.first) << c.name;
    }
    vexa_free(vexa);
  }
}

TEST(VexaClock, HorizontalCompare341FiresOnlyOnTheLong50HzLine) {
  Vexa* vexa = tc_newConsole();
  vexa->palTiming = true;
  ppu_write(vexa->ppu, 0x33, 0x01);  // interlace
  vexa_writeReg(vexa, 0x4207, 341 & 0xFF);
  vexa_writeReg(vexa, 0x4208, 341 >> 8);
  vexa_writeReg(vexa, 0x4200, 0x10);
  std::vector<IrqEvent> even = irqEventsOfFrame(vexa);  // frame 0: even, 313 normal lines
  std::vector<IrqEvent> odd = irqEventsOfFrame(vexa);   // frame 1: odd, long line 311
  EXPECT_TRUE(even.empty());
  ASSERT_EQ(odd.size(), 1u);
  EXPECT_EQ(odd[0], (IrqEvent{311, 1364}));
  vexa_free(vexa);
}

TEST(VexaClock, VerticalInterruptEnabledOnItsLineFiresOnTheNextStep) {
  Vexa* vexa = tc_newConsole();
  while (vexa->vPos != 50 || vexa->hPos != 600) vexa_runCycle(vexa);
  vexa_writeReg(vexa, 0x4209, 50);
  vexa_writeReg(vexa, 0x420A, 0);
  vexa_writeReg(vexa, 0x4200, 0x20);
  EXPECT_FALSE(vexa->inIrq);
  vexa_runCycle(vexa);
  EXPECT_TRUE(vexa->inIrq);
  EXPECT_TRUE(vexa->cpu->irqWanted);
  // The condition stays true for the rest of the line: no second edge.
  vexa_readReg(vexa, 0x4211);
  while (vexa->vPos == 50) vexa_runCycle(vexa);
  EXPECT_FALSE(vexa->inIrq);
  vexa_free(vexa);
}

TEST(VexaClock, RefreshPauseIsTakenOncePerLineAcrossH536) {
  struct Case {
    uint16_t startH;
    int n;
    uint64_t ran;
  };
  const Case cases[] = {{530, 6, 46}, {536, 6, 6}, {528, 8, 48},
                        {534, 2, 42}, {532, 2, 2}, {0, 1364, 1404}};
  for (const Case& c : cases) {
    Vexa* vexa = tc_newConsole();
    while (vexa->hPos != c.startH) vexa_runCycle(vexa);
    uint64_t before = vexa->cycles;
    vexa_runCycles(vexa, c.n);
    EXPECT_EQ(vexa->cycles - before, c.ran) << "at H " << c.startH << " n " << c.n;
    vexa_free(vexa);
  }
}

TEST(VexaClock, CpuAccessTimesIncludeTheRefreshPause) {
  Vexa* vexa = tc_newConsole();
  while (vexa->hPos != 530) vexa_runCycle(vexa);
  uint64_t before = vexa->cycles;
  vexa_cpuRead(vexa, 0x7E0000);  // 8 cycles spanning H = 536
  EXPECT_EQ(vexa->cycles - before, 48u);
  before = vexa->cycles;
  vexa_cpuIdle(vexa, false);
  EXPECT_EQ(vexa->cycles - before, 6u);
  before = vexa->cycles;
  vexa_cpuWrite(vexa, 0x004016, 0);  // 12 cycles
  EXPECT_EQ(vexa->cycles - before, 12u);
  vexa_free(vexa);
}

TEST(VexaClock, SyncCyclesAlignsToFullPeriods) {
  Vexa* vexa = tc_newConsole();
  while (vexa->hPos != 100) vexa_runCycle(vexa);  // away from the refresh point
  ASSERT_EQ(vexa->cycles % 8, 4u);
  uint64_t before = vexa->cycles;
  vexa_syncCycles(vexa, true, 8);  // to the next multiple of 8
  EXPECT_EQ(vexa->cycles - before, 4u);
  EXPECT_EQ(vexa->syncCycle, before);
  before = vexa->cycles;
  vexa_syncCycles(vexa, true, 8);  // already aligned: a full period
  EXPECT_EQ(vexa->cycles - before, 8u);
  // End alignment counts from syncCycle: 8 + 10 cycles since then, brought to 24.
  vexa_runCycles(vexa, 10);
  before = vexa->cycles;
  vexa_syncCycles(vexa, false, 6);
  EXPECT_EQ(vexa->cycles - before, 6u);
  EXPECT_EQ((vexa->cycles - vexa->syncCycle) % 6, 0u);
  vexa_free(vexa);
}

TEST(VexaClock, PowerOnValuesAndResets) {
  Vexa* vexa = tc_newConsole();
  EXPECT_EQ(vexa->hTimer, 0x1FF);
  EXPECT_EQ(vexa->vTimer, 0x1FF);
  EXPECT_EQ(vexa->multiplyA, 0xFF);
  EXPECT_EQ(vexa->multiplyResult, 0xFE01);
  EXPECT_EQ(vexa->divideA, 0xFFFF);
  EXPECT_EQ(vexa->divideResult, 0x0101);
  EXPECT_EQ(vexa->openBus, 0);
  EXPECT_FALSE(vexa->fastMem || vexa->nmiEnabled || vexa->inVblank || vexa->autoJoyRead);
  EXPECT_TRUE(vexa->cpu->resetWanted);

  // Dirty everything, then reset: the console fields return to their power-on values.
  tc_runFrames(vexa, 2);
  vexa->ram[0x1234] = 0x56;
  vexa->palTiming = true;
  vexa_writeReg(vexa, 0x4202, 3);
  vexa_writeReg(vexa, 0x4203, 5);
  vexa_writeReg(vexa, 0x420D, 1);
  vexa_writeBBus(vexa, 0x81, 0x44);
  vexa_reset(vexa, false);
  EXPECT_EQ(vexa->ram[0x1234], 0x56);  // a soft reset keeps work RAM
  EXPECT_TRUE(vexa->palTiming);        // and the timing
  EXPECT_EQ(vexa->frames, 0u);
  EXPECT_EQ(vexa->cycles, 0u);
  EXPECT_EQ(vexa->hPos, 0);
  EXPECT_EQ(vexa->vPos, 0);
  EXPECT_EQ(vexa->ramAdr, 0u);
  EXPECT_EQ(vexa->multiplyResult, 0xFE01);
  EXPECT_FALSE(vexa->fastMem);
  vexa_reset(vexa, true);
  EXPECT_EQ(vexa->ram[0x1234], 0);  // a hard reset clears it
  vexa_free(vexa);
}

TEST(VexaClock, RunFrameReturnsAtEachVblankStart) {
  // The default image never enables NMI; runFrame still returns once per frame.
  Vexa* vexa = tc_newConsole();
  for (uint32_t n = 0; n < 5; n++) {
    vexa_runFrame(vexa);
    EXPECT_EQ(vexa->frames, n);
    EXPECT_TRUE(vexa->inVblank);
    EXPECT_EQ(vexa->vPos, 225);
  }
  vexa_free(vexa);
}

TEST(VexaClock, RunFrameDuringVblankFinishesItFirst) {
  Vexa* vexa = tc_newConsole();
  vexa_runFrame(vexa);
  ASSERT_TRUE(vexa->inVblank);
  // Step into the middle of the blank, then run a frame: the blank ends, the next frame's
  // active part runs, and the call returns at its vertical-blank start.
  while (vexa->vPos != 250) vexa_cpuIdle(vexa, false);
  vexa_runFrame(vexa);
  EXPECT_EQ(vexa->frames, 1u);
  EXPECT_TRUE(vexa->inVblank);
  EXPECT_EQ(vexa->vPos, 225);
  vexa_free(vexa);
}
