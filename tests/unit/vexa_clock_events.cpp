// The clock in steps of events against the two-cycle walk: two consoles take the same random
// bus traffic through the CPU's callbacks (accesses of every length, timer and interrupt
// settings, interlace and overscan, DMA and HDMA, the automatic joypad read), one with
// stepwiseClock set, and their state images must stay identical frame by frame, in both
// timings. The counted-at-once audio accumulator is checked against one addition at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cpu.h"
#include "dma.h"
#include "ppu.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

double addOneByOne(double acc, uint64_t steps, double perStep) {
  for (uint64_t i = 0; i < steps; i++) acc += perStep;
  return acc;
}

TEST(VexaClockEvents, AudioAccumulatorCountedAtOnce) {
  const double rates[] = {2 * apuCyclesPerMaster, 2 * apuCyclesPerMasterPal};
  const double starts[] = {0.0,   -12.5,   -0.3,    0.999,   1.0,      1.9999, 2.0,
                           31.97, 1023.95, 4095.99, 17060.3, 65535.99, 3e5,    1048575.9};
  const uint64_t counts[] = {0, 1, 2, 3, 17, 100, 682, 1000, 65536, 178683};
  for (double rate : rates) {
    for (double start : starts) {
      for (uint64_t n : counts) {
        const double want = addOneByOne(start, n, rate);
        const double got = vexa_addApuSteps(start, n, rate);
        EXPECT_EQ(memcmp(&want, &got, sizeof want), 0)
            << "start " << start << " steps " << n << ": " << want << " against " << got;
      }
    }
  }
  // Not finite: the sum stays what it is.
  EXPECT_TRUE(std::isnan(vexa_addApuSteps(NAN, 5, rates[0])));
  EXPECT_EQ(vexa_addApuSteps(INFINITY, 5, rates[0]), INFINITY);
}

struct Rng {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

// One random bus operation on both consoles.
void operate(Vexa* a, Vexa* b, Rng& rng) {
  auto write = [&](uint32_t adr, uint8_t val) {
    vexa_cpuWrite(a, adr, val);
    vexa_cpuWrite(b, adr, val);
  };
  auto read = [&](uint32_t adr) {
    vexa_cpuRead(a, adr);
    vexa_cpuRead(b, adr);
  };
  const uint32_t kind = rng.below(100);
  if (kind < 30) {
    static const uint32_t kReads[] = {0x7E1234, 0x000100, 0x008000, 0x808000, 0xC08000, 0x002137,
                                      0x004016, 0x004210, 0x004211, 0x004212, 0x004218, 0x006000};
    read(kReads[rng.below(sizeof kReads / sizeof kReads[0])]);
  } else if (kind < 55) {
    vexa_cpuIdle(a, false);
    vexa_cpuIdle(b, false);
  } else if (kind < 70) {
    write(0x7E0000 | rng.below(0x10000), static_cast<uint8_t>(rng.next()));
  } else if (kind < 76) {
    // interrupt and joypad-read enables
    write(0x004200, static_cast<uint8_t>(rng.next() & 0xB1));
  } else if (kind < 84) {
    // the compare registers: mostly positions the line and the frame reach
    const uint32_t which = rng.below(4);
    uint8_t val = static_cast<uint8_t>(rng.next());
    if (which == 1 || which == 3) val &= rng.below(4) == 0 ? 1 : 0;
    write(0x004207 + which, val);
  } else if (kind < 87) {
    write(0x00420D, static_cast<uint8_t>(rng.below(2)));  // ROM speed
  } else if (kind < 89) {
    write(0x002133, static_cast<uint8_t>(rng.next() & 0x05));  // interlace, overscan
  } else if (kind < 91) {
    // a short general DMA from ROM into VRAM on channel 0
    write(0x004300, 0x01);
    write(0x004301, 0x18);
    write(0x004302, static_cast<uint8_t>(rng.next()));
    write(0x004303, 0x80);
    write(0x004304, 0x00);
    write(0x004305, static_cast<uint8_t>(1 + rng.below(48)));
    write(0x004306, 0x00);
    write(0x00420B, 0x01);
  } else if (kind < 93) {
    // HDMA on channels 1 and 2 from the table at $00:8100, or off
    write(0x004310, 0x00);
    write(0x004311, 0x32);
    write(0x004312, 0x00);
    write(0x004313, 0x81);
    write(0x004314, 0x00);
    write(0x004320, 0x42);
    write(0x004321, 0x0D);
    write(0x004322, 0x10);
    write(0x004323, 0x81);
    write(0x004324, 0x00);
    write(0x004327, 0x7E);
    write(0x00420C, static_cast<uint8_t>(rng.below(3) == 0 ? 0 : 0x06));
  } else {
    write(0x002100, static_cast<uint8_t>(rng.next() & 0x8F));
  }
}

std::vector<uint8_t> stateOf(Vexa* v) {
  std::vector<uint8_t> s(vexa_saveState(v, nullptr));
  vexa_saveState(v, s.data());
  return s;
}

void compareFrames(uint8_t region, uint32_t seed, int frames) {
  std::vector<uint8_t> code(0x200, 0);
  code[0] = 0x78;  // sei; loop: bra loop
  code[1] = 0x80;
  code[2] = 0xFE;
  // HDMA tables: direct, one byte per entry; indirect, pointing into work RAM
  const uint8_t direct[] = {0x03, 0x11, 0x85, 1, 2, 3, 4, 5, 0x20, 0x07, 0x00};
  const uint8_t indirect[] = {0x10, 0x00, 0x40, 0x82, 0x02, 0x40, 0x00};
  memcpy(&code[0x100], direct, sizeof direct);
  memcpy(&code[0x110], indirect, sizeof indirect);
  std::vector<uint8_t> rom = tc_makeRom(0x8000, code, region);
  Vexa* a = tc_newConsole(rom);
  Vexa* b = tc_newConsole(rom);
  b->stepwiseClock = true;
  vexa_clockChanged(b);
  Rng rng{seed};
  int frame = 0;
  long ops = 0;
  while (frame < frames) {
    const uint32_t f0 = b->frames;
    while (b->frames == f0) {
      operate(a, b, rng);
      ops++;
      ASSERT_EQ(a->hPos, b->hPos) << "after " << ops << " operations, line " << b->vPos;
      ASSERT_EQ(a->vPos, b->vPos) << "after " << ops << " operations";
      ASSERT_EQ(a->cycles, b->cycles) << "after " << ops << " operations";
      ASSERT_EQ(a->irqCondition, b->irqCondition) << "after " << ops << " operations";
      ASSERT_EQ(a->inIrq, b->inIrq) << "after " << ops << " operations";
    }
    frame++;
    ASSERT_TRUE(stateOf(a) == stateOf(b)) << "state images differ after frame " << frame;
    // The audio accumulator is the one field that the images hold counted at once.
    if (frame % 3 == 0) {
      vexa_catchupApu(a);
      vexa_catchupApu(b);
    }
  }
  vexa_free(a);
  vexa_free(b);
}

TEST(VexaClockEvents, RandomTrafficMatchesTheWalk60Hz) {
  for (uint32_t seed : {1u, 77u, 4242u}) {
    SCOPED_TRACE(seed);
    compareFrames(1, seed, 8);
  }
}

TEST(VexaClockEvents, RandomTrafficMatchesTheWalk50Hz) {
  for (uint32_t seed : {5u, 99u}) {
    SCOPED_TRACE(seed);
    compareFrames(2, seed, 8);
  }
}

// A CPU waiting in WAI between interrupts (the NMI, with and without a line timer IRQ and the
// joypad read) idles through the console's run loop, where the quick clock counts a waiting
// CPU's idles at once: every frame must end as on the two-cycle walk. The handlers count the
// interrupts, so that every wait of every frame is known to have been compared.
TEST(VexaClockEvents, WaitingCpuMatchesTheWalk) {
  for (uint8_t enable : {0x80, 0xB1}) {
    SCOPED_TRACE(int(enable));
    std::vector<uint8_t> code = {
        0x18, 0xFB,                      // clc; xce (native mode)
        0xA9, enable, 0x8D, 0x00, 0x42,  // lda #enable; sta $4200
        0xA9, 0x64,   0x8D, 0x09, 0x42,  // lda #100; sta $4209 (line)
        0x9C, 0x0A,   0x42,              // stz $420a
        0xA9, 0x50,   0x8D, 0x07, 0x42,  // lda #80; sta $4207 (dot)
        0x9C, 0x08,   0x42,              // stz $4208
        0x58,                            // cli
        0xCB, 0x80,   0xFD,              // $8018: wai; bra $8018
        0xAD, 0x11,   0x42,              // $801B: IRQ: lda $4211
        0xEE, 0x11,   0x00, 0x40,        //   inc $0011; rti
        0xEE, 0x10,   0x00, 0x40,        // $8022: NMI: inc $0010; rti
    };
    std::vector<uint8_t> rom = tc_makeRom(0x8000, code);
    rom[0x7FEA] = 0x22;  // the native NMI and IRQ vectors, which this CPU takes in both modes
    rom[0x7FEB] = 0x80;
    rom[0x7FEE] = 0x1B;
    rom[0x7FEF] = 0x80;
    Vexa* a = tc_newConsole(rom);
    Vexa* b = tc_newConsole(rom);
    b->stepwiseClock = true;
    vexa_clockChanged(b);
    for (int frame = 1; frame <= 4; frame++) {
      vexa_runFrame(a);
      vexa_runFrame(b);
      EXPECT_TRUE(stateOf(a) == stateOf(b)) << "state images differ after frame " << frame;
    }
    // The NMI of a frame's vertical blank is taken as the next frame starts.
    EXPECT_EQ(a->ram[0x10], 3);
    EXPECT_EQ(a->ram[0x11], enable & 0x30 ? 4 : 0);
    vexa_free(a);
    vexa_free(b);
  }
}

// The timer interrupt alone, at every kind of compare value, over whole frames of idle cycles:
// the step on which it rises must be the same.
TEST(VexaClockEvents, TimerInterruptPositions) {
  struct Case {
    uint8_t enable;
    uint16_t h, v;
  };
  const Case cases[] = {{0x10, 0, 0},   {0x10, 134, 0},  {0x10, 340, 0}, {0x10, 341, 0},
                        {0x20, 0, 100}, {0x20, 0, 261},  {0x20, 0, 262}, {0x30, 200, 50},
                        {0x30, 0, 0},   {0x30, 339, 224}};
  for (const Case& c : cases) {
    for (uint8_t region : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "enable " << int(c.enable) << " h " << c.h << " v " << c.v
                                      << " region " << int(region));
      Vexa* a = tc_newConsole(tc_makeRom(0x8000, {}, region));
      Vexa* b = tc_newConsole(tc_makeRom(0x8000, {}, region));
      b->stepwiseClock = true;
      vexa_clockChanged(b);
      for (Vexa* v : {a, b}) {
        vexa_cpuWrite(v, 0x004207, c.h & 0xFF);
        vexa_cpuWrite(v, 0x004208, c.h >> 8);
        vexa_cpuWrite(v, 0x004209, c.v & 0xFF);
        vexa_cpuWrite(v, 0x00420A, c.v >> 8);
        vexa_cpuWrite(v, 0x004200, c.enable);
      }
      while (b->frames < 3) {
        vexa_cpuIdle(a, false);
        vexa_cpuIdle(b, false);
        ASSERT_EQ(a->inIrq, b->inIrq) << "line " << b->vPos << " H " << b->hPos;
        ASSERT_EQ(a->irqCondition, b->irqCondition) << "line " << b->vPos << " H " << b->hPos;
        if (b->inIrq) {  // acknowledge, so that the next one shows
          vexa_cpuRead(a, 0x004211);
          vexa_cpuRead(b, 0x004211);
        }
      }
      EXPECT_TRUE(stateOf(a) == stateOf(b));
      vexa_free(a);
      vexa_free(b);
    }
  }
}

}  // namespace
