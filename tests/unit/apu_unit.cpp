#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu_rig.h"
#include "statehandler.h"

namespace {

// ---- timers ----

TEST(ApuTimers, CounterStepsAtPeriodTimesTarget) {
  struct Case {
    int timer;
    uint8_t target;
    int cycles;   // audio cycles run after enabling
    int counter;  // counter value then
  };
  // The first tick comes in the first cycle (every countdown starts at 0 after reset), then
  // one every 128 cycles for timers 0 and 1 and every 16 for timer 2.
  const Case cases[] = {
      {0, 1, 1, 1},           {0, 1, 128, 1},  {0, 1, 129, 2},  {1, 1, 257, 3},
      {2, 1, 16, 1},          {2, 1, 17, 2},   {0, 3, 257, 1},  {0, 3, 640, 1},
      {0, 3, 641, 2},         {2, 0, 4080, 0}, {2, 0, 4081, 1},  // target 0: every 256 ticks
      {2, 1, 16 * 15 + 1, 0},  // 16 steps: the 4-bit counter wraps to 0
      {2, 1, 16 * 16 + 1, 1},
  };
  for (const Case& c : cases) {
    ApuRig r;
    apu_write(r.apu, 0xFA + c.timer, c.target);
    apu_write(r.apu, 0xF1, 1 << c.timer);
    r.cycles(c.cycles);
    EXPECT_EQ(r.apu->timer[c.timer].counter, c.counter)
        << "timer " << c.timer << " target " << int(c.target) << " after " << c.cycles;
  }
}

TEST(ApuTimers, ReadingTheCounterClearsIt) {
  ApuRig r;
  apu_write(r.apu, 0xFC, 1);
  apu_write(r.apu, 0xF1, 0x04);
  r.cycles(16 * 4 + 1);
  EXPECT_EQ(apu_read(r.apu, 0xFF), 5);
  EXPECT_EQ(apu_read(r.apu, 0xFF), 0);
  r.cycles(16);
  EXPECT_EQ(apu_read(r.apu, 0xFF), 1);
  EXPECT_EQ(apu_read(r.apu, 0xFD), 0);  // timer 0 never enabled
}

TEST(ApuTimers, ControlRegisterEnableRules) {
  ApuRig r;
  apu_write(r.apu, 0xFA, 2);
  apu_write(r.apu, 0xF1, 0x01);
  r.cycles(1 + 128 * 2);  // three ticks: counter 1, divider 1
  ASSERT_EQ(r.apu->timer[0].counter, 1);
  ASSERT_EQ(r.apu->timer[0].divider, 1);
  uint8_t countdown = r.apu->timer[0].cycles;
  apu_write(r.apu, 0xF1, 0x01);  // already enabled: nothing is reset
  EXPECT_EQ(r.apu->timer[0].counter, 1);
  EXPECT_EQ(r.apu->timer[0].divider, 1);
  apu_write(r.apu, 0xF1, 0x00);  // disable, then enable: divider and counter cleared
  apu_write(r.apu, 0xF1, 0x01);
  EXPECT_EQ(r.apu->timer[0].counter, 0);
  EXPECT_EQ(r.apu->timer[0].divider, 0);
  EXPECT_EQ(r.apu->timer[0].cycles, countdown) << "the countdown runs on";
  r.cycles(countdown);  // the next tick comes when the running countdown reaches 0
  EXPECT_EQ(r.apu->timer[0].divider, 0);
  r.cycles(1);
  EXPECT_EQ(r.apu->timer[0].divider, 1);
}

// ---- the memory map ----

TEST(ApuMap, Registers) {
  ApuRig r;
  Apu* a = r.apu;
  a->inPorts[0] = 0x11;
  a->inPorts[1] = 0x22;
  a->inPorts[2] = 0x33;
  a->inPorts[3] = 0x44;
  EXPECT_EQ(apu_read(a, 0xF4), 0x11);
  EXPECT_EQ(apu_read(a, 0xF7), 0x44);
  apu_write(a, 0xF5, 0x99);  // goes to the main CPU's side only
  EXPECT_EQ(a->outPorts[1], 0x99);
  EXPECT_EQ(apu_read(a, 0xF5), 0x22);
  EXPECT_EQ(a->ram[0xF5], 0x99) << "every write also reaches RAM";
  apu_write(a, 0xF8, 0x5A);
  EXPECT_EQ(apu_read(a, 0xF8), 0x5A);
  apu_write(a, 0xFA, 0x80);
  EXPECT_EQ(apu_read(a, 0xFA), 0);
  EXPECT_EQ(apu_read(a, 0xF1), 0);
  EXPECT_EQ(apu_read(a, 0xF0), 0);
  // $F1 bits 4 and 5 clear the input port pairs.
  apu_write(a, 0xF1, 0x90);
  EXPECT_EQ(a->inPorts[0], 0);
  EXPECT_EQ(a->inPorts[1], 0);
  EXPECT_EQ(a->inPorts[2], 0x33);
  apu_write(a, 0xF1, 0xA0);
  EXPECT_EQ(a->inPorts[3], 0);
  // The same addresses in page 1 are plain RAM.
  a->ram[0x1F4] = 0x77;
  EXPECT_EQ(apu_read(a, 0x1F4), 0x77);
}

TEST(ApuMap, SoundGeneratorWindow) {
  ApuRig r;
  Apu* a = r.apu;
  apu_write(a, 0xF2, 0x0C);
  apu_write(a, 0xF3, 0x7F);
  EXPECT_EQ(a->dsp->ram[0x0C], 0x7F);
  EXPECT_EQ(a->dsp->masterVolumeL, 0x7F);
  apu_write(a, 0xF2, 0x8C);
  EXPECT_EQ(apu_read(a, 0xF2), 0x8C);
  EXPECT_EQ(apu_read(a, 0xF3), 0x7F) << "$8C reads register $0C";
  apu_write(a, 0xF3, 0x10);
  EXPECT_EQ(a->dsp->ram[0x0C], 0x7F) << "writes at $80 and above are ignored";
  EXPECT_EQ(a->dsp->masterVolumeL, 0x7F);
}

TEST(ApuMap, BootProgramOverlay) {
  ApuRig r;
  Apu* a = r.apu;
  EXPECT_EQ(apu_read(a, 0xFFFE), 0xC0);
  EXPECT_EQ(apu_read(a, 0xFFFF), 0xFF);
  apu_write(a, 0xFFC0, 0x12);  // reaches RAM under the boot program
  apu_write(a, 0xFFFF, 0x34);
  EXPECT_NE(apu_read(a, 0xFFC0), 0x12);
  apu_write(a, 0xF1, 0x00);
  EXPECT_EQ(apu_read(a, 0xFFC0), 0x12);
  EXPECT_EQ(apu_read(a, 0xFFFF), 0x34);
  apu_write(a, 0xF1, 0x80);
  EXPECT_EQ(apu_read(a, 0xFFFE), 0xC0);
}

// ---- dummy reads through the real unit ----

TEST(ApuDummyReads, TimerCounterClearedOnlyByReadingForms) {
  struct Case {
    const char* name;
    std::initializer_list<uint8_t> prog;
    bool p;
    int counterAfter;
  };
  const Case cases[] = {
      {"MOV $FD,#i reads before writing", {0x8F, 0x00, 0xFD}, false, 0},
      {"MOV $FD,A reads before writing", {0xC4, 0xFD}, false, 0},
      {"MOV dd,ds does not read", {0xFA, 0x10, 0xFD}, false, 5},
      {"MOV (X)+,A does not read", {0xAF}, false, 5},
      {"with P set, $FD is RAM", {0xE4, 0xFD}, true, 5},
      {"INC $FD", {0xAB, 0xFD}, false, 0},
  };
  for (const Case& c : cases) {
    ApuRig r;
    r.program(0x0200, c.prog);
    r.apu->spc->x = 0xFD;
    r.apu->spc->p = c.p;
    r.apu->timer[0].counter = 5;  // disabled: it only changes when read
    spc_runOpcode(r.apu->spc);
    EXPECT_EQ(r.apu->timer[0].counter, c.counterAfter) << c.name;
  }
}

TEST(ApuDummyReads, DirectPageSelectsPageOneForPorts) {
  ApuRig r;
  r.apu->inPorts[0] = 0x42;
  r.apu->ram[0x1F4] = 0x99;
  r.program(0x0200, {0xE4, 0xF4, 0xE4, 0xF4});
  r.apu->spc->p = true;
  spc_runOpcode(r.apu->spc);
  EXPECT_EQ(r.apu->spc->a, 0x99);
  r.apu->spc->p = false;
  spc_runOpcode(r.apu->spc);
  EXPECT_EQ(r.apu->spc->a, 0x42);
}

// ---- catch-up ----

TEST(ApuCatchup, RunsWholeInstructions) {
  ApuRig r;
  EXPECT_EQ(apu_runCycles(r.apu, 0), 0);
  EXPECT_EQ(apu_runCycles(r.apu, -5), 0);
  EXPECT_EQ(r.apu->cycles, 0u);
  EXPECT_EQ(apu_runCycles(r.apu, 1), 8) << "the reset sequence";
  EXPECT_EQ(apu_runCycles(r.apu, 1), 2) << "mov x,#$ef";
  // A program of DIVs: every request overshoots by the rest of the instruction.
  ApuRig d;
  d.program(0x0200, {0x9E, 0x9E, 0x9E, 0x9E, 0x9E, 0x9E});
  EXPECT_EQ(apu_runCycles(d.apu, 1), 12);
  EXPECT_EQ(apu_runCycles(d.apu, 13), 24);
  EXPECT_EQ(d.apu->cycles, 36u);
}

TEST(ApuCatchup, ConsoleAccumulator) {
  ApuRig r;
  Vexa* v = r.vexa;
  v->apuCatchupCycles = 0.999;
  vexa_catchupApu(v);
  EXPECT_EQ(r.apu->cycles, 0u) << "a fraction below one runs nothing";
  EXPECT_DOUBLE_EQ(v->apuCatchupCycles, 0.999);
  v->apuCatchupCycles = 1.0;
  vexa_catchupApu(v);
  EXPECT_EQ(r.apu->cycles, 8u);
  EXPECT_DOUBLE_EQ(v->apuCatchupCycles, -7.0) << "the overshoot is owed back";
  v->apuCatchupCycles += 6.5;
  vexa_catchupApu(v);
  EXPECT_EQ(r.apu->cycles, 8u);
  v->apuCatchupCycles += 3.0;  // 2.5 owed: 2 are asked for
  vexa_catchupApu(v);
  EXPECT_EQ(r.apu->cycles, 10u);  // one 2-cycle instruction
  EXPECT_DOUBLE_EQ(v->apuCatchupCycles, 0.5);
}

TEST(ApuCatchup, PortsSeeTheUnitAsOfTheLatestCatchup) {
  ApuRig r;
  r.program(0x0200, {0x8F, 0x5A, 0xF4, 0x2F, 0xFE});  // mov $f4,#$5a; bra *
  Vexa* v = r.vexa;
  EXPECT_EQ(vexa_readBBus(v, 0x40), 0) << "nothing owed: nothing ran";
  v->apuCatchupCycles = 5.0;
  EXPECT_EQ(vexa_readBBus(v, 0x44), 0x5A) << "mirror of port 0, after catching up";
  vexa_writeBBus(v, 0x7F, 0x21);
  EXPECT_EQ(r.apu->inPorts[3], 0x21);
}

// Callbacks that only pass each cycle on: with them in the processor's record the unit steps it
// through the record, as any other owner's processor is stepped.
uint8_t passRead(void* mem, uint16_t adr) { return apu_spcRead(mem, adr); }
void passWrite(void* mem, uint16_t adr, uint8_t val) { apu_spcWrite(mem, adr, val); }
void passIdle(void* mem, bool waiting) { apu_spcIdle(mem, waiting); }

std::vector<uint8_t> stateOf(Apu* apu) {
  StateHandler* sh = sh_init(true, nullptr, 0);
  apu_handleState(apu, sh);
  std::vector<uint8_t> bytes(sh->data, sh->data + sh->offset);
  sh_free(sh);
  return bytes;
}

// The unit's own steps make the cycles of its callbacks, without the calls: one program run on
// both ways leaves the two units alike after every instruction (cycles, registers, ports, and
// the whole state image every 64 instructions and at the end).
TEST(ApuCatchup, OwnStepsMakeTheCallbacksCycles) {
  struct Case {
    const char* name;
    uint32_t seed;  // 0: the program below; else random memory and a random start
    int instructions;
  };
  const Case cases[] = {
      {"boot program, overlay switched while reading, I/O page, sound generator", 0, 6000},
      {"random code 1", 11, 4000},
      {"random code 2", 12, 4000},
      {"random code 3", 13, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApuRig own, passed;
    Spc* ps = passed.apu->spc;
    ps->read = passRead;
    ps->write = passWrite;
    ps->idle = passIdle;
    uint32_t s = c.seed;
    auto rnd = [&s] {
      s = s * 1103515245u + 12345u;
      return static_cast<uint8_t>(s >> 16);
    };
    if (c.seed == 0) {
      // From reset the boot program clears the direct page, finds $CC on port 0 and, with
      // port 1 = 0, jumps to the destination in ports 2 and 3: a program that switches the
      // overlay while reading under it, reads the ports, a timer and the sound generator and
      // keys a voice on.
      const uint8_t prog[] = {
          0x8F, 0x81, 0xF1,  // mov $f1,#$81: overlay on, timer 0 on
          0xE5, 0xC2, 0xFF,  // mov a,!$ffc2: the boot program's byte
          0xC4, 0x20,        // mov $20,a
          0x8F, 0x01, 0xF1,  // mov $f1,#$01: overlay off
          0xE5, 0xC2, 0xFF,  // mov a,!$ffc2: RAM under it
          0xC5, 0xC3, 0xFF,  // mov !$ffc3,a: RAM written under the overlay
          0xBA, 0xF4,        // movw ya,$f4: ports 0 and 1
          0xC4, 0xF5,        // mov $f5,a
          0xE4, 0xFD,        // mov a,$fd: timer 0's counter
          0x8F, 0x4C, 0xF2,  // mov $f2,#$4c
          0x8F, 0x01, 0xF3,  // mov $f3,#$01: key on voice 0
          0xE4, 0xF3,        // mov a,$f3
          0xAB, 0x21,        // inc $21
          0x2F, 0xDD,        // bra to the start
      };
      for (ApuRig* r : {&own, &passed}) {
        memcpy(&r->apu->ram[0x0300], prog, sizeof prog);
        r->apu->ram[0xFFC2] = 0x5A;
        const uint8_t ports[4] = {0xCC, 0x00, 0x00, 0x03};
        memcpy(r->apu->inPorts, ports, 4);
      }
    }
    if (c.seed != 0) {
      std::vector<uint8_t> mem(0x10000);
      for (uint8_t& b : mem) b = rnd();
      for (uint8_t& b : mem) {
        if (b == 0xEF || b == 0xFF) b = 0x00;  // no SLEEP or STOP
      }
      const uint16_t pc = static_cast<uint16_t>(rnd() | (rnd() << 8));
      const bool rom = rnd() & 1;
      for (ApuRig* r : {&own, &passed}) {
        memcpy(r->apu->ram, mem.data(), mem.size());
        r->apu->romReadable = rom;
        r->program(pc, {});
      }
    }
    for (int k = 0; k < c.instructions; k++) {
      const int a = apu_runCycles(own.apu, 1);
      const int b = apu_runCycles(passed.apu, 1);
      ASSERT_EQ(a, b) << "instruction " << k;
      ASSERT_EQ(own.apu->spc->pc, ps->pc) << "instruction " << k;
      ASSERT_EQ(spc_getFlags(own.apu->spc), spc_getFlags(ps)) << "instruction " << k;
      ASSERT_EQ(memcmp(own.apu->outPorts, passed.apu->outPorts, 4), 0) << "instruction " << k;
      if (k % 64 == 63) {
        ASSERT_EQ(stateOf(own.apu), stateOf(passed.apu)) << "instruction " << k;
      }
    }
    EXPECT_EQ(stateOf(own.apu), stateOf(passed.apu));
    if (c.seed == 0) {
      EXPECT_EQ(own.apu->ram[0x20], 0xBD) << "the boot program's byte read under the overlay";
      EXPECT_GT(own.apu->ram[0x21], 10) << "the program ran its loop";
      EXPECT_EQ(own.apu->ram[0xFFC3], 0x5A) << "RAM read with the overlay off";
    }
  }
}

// ---- state ----

TEST(ApuState, SectionLayoutAndRoundTrip) {
  ApuRig r;
  apu_write(r.apu, 0xFB, 7);
  apu_write(r.apu, 0xF1, 0x82);
  r.apu->vexa->apuCatchupCycles = 5000.0;
  vexa_catchupApu(r.vexa);
  r.apu->ram[0x1234] = 0xAB;
  StateHandler* sh = sh_init(true, nullptr, 0);
  apu_handleState(r.apu, sh);
  ASSERT_EQ(sh->offset, 65567 + 16 + 681);
  EXPECT_EQ(sh->data[0], 1);  // romReadable
  uint32_t cyc;
  memcpy(&cyc, sh->data + 12, 4);
  EXPECT_EQ(cyc, r.apu->cycles);
  EXPECT_EQ(sh->data[16 + 5], 1);      // timer 1 enabled
  EXPECT_EQ(sh->data[16 + 5 + 3], 7);  // timer 1 target
  EXPECT_EQ(sh->data[31 + 0x1234], 0xAB);

  ApuRig s;
  StateHandler* ld = sh_init(false, sh->data, sh->offset);
  apu_handleState(s.apu, ld);
  sh_free(ld);
  // Both units now run on identically.
  EXPECT_EQ(apu_runCycles(r.apu, 20000), apu_runCycles(s.apu, 20000));
  StateHandler* a = sh_init(true, nullptr, 0);
  StateHandler* b = sh_init(true, nullptr, 0);
  apu_handleState(r.apu, a);
  apu_handleState(s.apu, b);
  ASSERT_EQ(a->offset, b->offset);
  EXPECT_EQ(memcmp(a->data, b->data, a->offset), 0);
  sh_free(a);
  sh_free(b);
  sh_free(sh);
}

}  // namespace
