// Translated code against the interpreter, on the translation of the rc_diff test cartridge
// (tests/carts/rc_diff.s: every opcode in every register-width mode, plus chunk-level
// routines).
//
// - Every translated case, from many machine states (and the mode-3 cases also in emulation
//   mode): one instruction run by the interpreter and by its generated block on the recording
//   bus must give the same bus log and the same CPU state.
// - Runs of several instructions: whatever a chunk executes before it returns must equal the
//   same number of interpreted instructions, also when an interrupt request, the start of
//   vertical blank or a frame change arrives at any cycle.
// - The successor rules: where a chunk continues and where it returns.
// - The hooks and coverage marking with real tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cpu.h"
#include "rc_rt.h"
#include "test_bus.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

struct Case {
  uint32_t adr;
  int mode;
};

std::vector<Case> readCases(const char* path) {
  std::vector<Case> cases;
  FILE* f = fopen(path, "r");
  if (f == nullptr) return cases;
  unsigned adr = 0;
  int mode = 0;
  while (fscanf(f, "%x %d", &adr, &mode) == 2) cases.push_back({adr, mode});
  fclose(f);
  return cases;
}

class Chunks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rom_ = tc_readFile(RC_DIFF_CART);
    cases_ = readCases(RC_DIFF_CASES);
  }
  void SetUp() override {
    ASSERT_EQ(rom_.size(), 0x400000u) << RC_DIFF_CART;
    ASSERT_FALSE(cases_.empty()) << RC_DIFF_CASES;
    bus_ = testbus_new(&rom_);
    cpu_ = bus_->cpu;
    cpu_execHook = nullptr;
  }
  void TearDown() override { testbus_free(bus_); }

  // Registers and flags at random, consistent with the mode and the emulation flag.
  void randomState(std::mt19937& rng, uint32_t adr, int mode, bool emu) {
    auto r16 = [&] { return (uint16_t)(rng() & 0xffff); };
    Cpu* c = cpu_;
    c->a = r16();
    c->x = r16();
    c->y = r16();
    c->sp = r16();
    c->dp = (rng() % 3 == 0) ? (uint16_t)(r16() & 0xff00) : r16();
    c->db = (uint8_t)rng();
    c->k = (uint8_t)(adr >> 16);
    c->pc = (uint16_t)adr;
    c->c = rng() & 1;
    c->z = rng() & 1;
    c->v = rng() & 1;
    c->n = rng() & 1;
    c->i = rng() & 1;
    c->d = rng() & 1;
    c->mf = mode & 1;
    c->xf = (mode & 2) != 0;
    c->e = emu;
    if (c->xf) {
      c->x &= 0xff;
      c->y &= 0xff;
    }
    if (emu) c->sp = (uint16_t)(0x100 | (c->sp & 0xff));
    c->waiting = c->stopped = c->intWanted = c->resetWanted = false;
    c->nmiWanted = false;
    c->irqWanted = rng() % 4 == 0;
  }

  // One instruction on the interpreter.
  void interpretOne() { cpu_runOpcode(cpu_); }

  // The chunk of the current k:pc; null when the tables have none.
  RcChunkFn chunkFor() {
    const RcChunkFn* t = rc_banks[cpu_->k];
    return t == nullptr ? nullptr : t[cpu_->pc >> 10];
  }

  static std::vector<uint8_t> rom_;
  static std::vector<Case> cases_;
  TestBus* bus_ = nullptr;
  Cpu* cpu_ = nullptr;
};

std::vector<uint8_t> Chunks::rom_;
std::vector<Case> Chunks::cases_;

// Every case, one instruction each way, from random states, and once more with an NMI
// request arriving after each of its cycles in turn, so that the place of every poll shows in
// intWanted (and in the dropped read of two-cycle instructions). The console's vertical blank
// flips after the first cycle so that the chunk returns after this one instruction.
TEST_F(Chunks, EveryCaseMatchesTheInterpreter) {
  std::mt19937 rng(20240601);
  int checked = 0;
  // Runs the instruction at the state `start` both ways; false after a reported mismatch.
  auto compare = [&](const Case& cs, int emu, int irqAt, int nmiAt, size_t* cycles) {
    const Cpu start = *cpu_;
    testbus_clear(bus_);
    bus_->vblankAt = 1;
    bus_->irqAt = irqAt;
    bus_->nmiAt = nmiAt;
    interpretOne();
    const Cpu want = *cpu_;
    const std::vector<BusEvent> wantLog = bus_->log;
    if (cycles != nullptr) *cycles = wantLog.size();

    *cpu_ = start;
    testbus_clear(bus_);
    bus_->vblankAt = 1;
    bus_->irqAt = irqAt;
    bus_->nmiAt = nmiAt;
    RcChunkFn chunk = chunkFor();
    EXPECT_NE(chunk, nullptr) << std::hex << cs.adr;
    if (chunk == nullptr) return false;
    const uint64_t before = rc_icount;
    const bool ran = chunk(cpu_);

    const std::string where = testbus_state(&start) + " irqAt " + std::to_string(irqAt) +
                              " nmiAt " + std::to_string(nmiAt);
    char head[64];
    snprintf(head, sizeof head, "case %06x mode %d emu %d: ", cs.adr, cs.mode, emu);
    EXPECT_TRUE(ran) << head << where;
    EXPECT_EQ(rc_icount, before + 1) << head << where;
    EXPECT_EQ(testbus_format(bus_->log), testbus_format(wantLog)) << head << where;
    EXPECT_EQ(testbus_state(cpu_), testbus_state(&want)) << head << where;
    checked++;
    return !::testing::Test::HasFailure();
  };
  for (const Case& cs : cases_) {
    const bool nop = rom_[((cs.adr >> 16 & 0x7f) << 15) | (cs.adr & 0x7fff)] == 0xea;
    for (int emu = 0; emu <= (cs.mode == 3 ? 1 : 0); emu++) {
      size_t cycles = 0;
      for (int t = 0; t < (nop ? 2 : 16); t++) {
        randomState(rng, cs.adr, cs.mode, emu != 0);
        const int irqAt = (int)(rng() % 10) - 1;
        ASSERT_TRUE(compare(cs, emu, irqAt, -1, &cycles));
      }
      for (int at = 1; at <= (int)cycles; at++) {
        randomState(rng, cs.adr, cs.mode, emu != 0);
        cpu_->irqWanted = false;
        ASSERT_TRUE(compare(cs, emu, -1, at, nullptr));
      }
    }
  }
  EXPECT_GT(checked, 10000);
}

// A chunk asked for a mode it has no case for at that address does nothing.
TEST_F(Chunks, KeyWithoutCaseReturnsFalseWithoutBusCycles) {
  testbus_clear(bus_);
  std::mt19937 rng(1);
  randomState(rng, 0x008000, 1, false);  // $8000 is translated in mode 0 only
  const Cpu start = *cpu_;
  RcChunkFn chunk = chunkFor();
  ASSERT_NE(chunk, nullptr);
  const uint64_t before = rc_icount;
  EXPECT_FALSE(chunk(cpu_));
  EXPECT_TRUE(bus_->log.empty());
  EXPECT_EQ(testbus_state(cpu_), testbus_state(&start));
  EXPECT_EQ(rc_icount, before);
}

// Runs of several instructions, with events at every cycle of the first stretch: the chunk's
// run must end where the interpreter, stepping the same number of instructions, stands.
TEST_F(Chunks, RunsMatchTheInterpreterWithEventsAtAnyCycle) {
  struct Entry {
    uint32_t adr;
    int mode;
    uint16_t x, a;
    bool z;
  };
  const Entry entries[] = {
      {0x00a040, 0, 40, 0, false},      // counted loop
      {0x00a050, 0, 0, 0, false},       // loads, stores, branch back
      {0x00a030, 0, 0x1000, 5, false},  // block move repeated 6 times
      {0x00a3f0, 0, 0, 0, true},        // branch taken out of the chunk
      {0x00a3f0, 0, 0, 0, false},       // branch not taken, continues
      {0x00a000, 0, 0, 0, false},       // call
  };
  std::mt19937 rng(7);
  for (const Entry& en : entries) {
    for (int event = 0; event < 4; event++) {
      for (int at = -1; at < 120; at += (at < 40 ? 1 : 13)) {
        randomState(rng, en.adr, en.mode, false);
        cpu_->x = en.x;
        cpu_->a = en.a;
        cpu_->z = en.z;
        cpu_->irqWanted = false;
        cpu_->i = false;
        const Cpu start = *cpu_;
        auto arm = [&] {
          testbus_clear(bus_);
          if (event == 0) bus_->nmiAt = at;
          if (event == 1) bus_->irqAt = at;
          if (event == 2) bus_->vblankAt = at;
          if (event == 3) bus_->framesAt = at;
        };
        arm();
        RcChunkFn chunk = chunkFor();
        ASSERT_NE(chunk, nullptr);
        const uint64_t before = rc_icount;
        ASSERT_TRUE(chunk(cpu_));
        const uint64_t n = rc_icount - before;
        const Cpu got = *cpu_;
        const std::vector<BusEvent> gotLog = bus_->log;

        *cpu_ = start;
        arm();
        for (uint64_t i = 0; i < n; i++) {
          ASSERT_FALSE(cpu_->intWanted) << "interpreter would take an interrupt inside the run";
          interpretOne();
        }
        char head[96];
        snprintf(head, sizeof head, "entry %06x event %d at %d (%llu instructions): ", en.adr,
                 event, at, (unsigned long long)n);
        ASSERT_EQ(testbus_format(gotLog), testbus_format(bus_->log)) << head;
        ASSERT_EQ(testbus_state(&got), testbus_state(cpu_)) << head;
      }
    }
  }
}

struct RunResult {
  bool ran;
  uint64_t count;
};

// Successor rules at the chunk level.
class Successors : public Chunks {
 protected:
  std::mt19937 rng3_{3}, rng4_{4}, rng5_{5};
  RunResult runAt(uint32_t adr, int mode, bool emu = false) {
    std::mt19937 rng(adr);
    randomState(rng, adr, mode, emu);
    cpu_->irqWanted = false;
    testbus_clear(bus_);
    return runHere();
  }
  RunResult runHere() {
    RcChunkFn chunk = chunkFor();
    if (chunk == nullptr) return {false, 0};
    uint64_t before = rc_icount;
    bool ran = chunk(cpu_);
    return {ran, rc_icount - before};
  }
};

TEST_F(Successors, BranchOutOfTheChunkReturnsTakenAndContinuesNotTaken) {
  randomState(rng3_, 0x00a3f0, 0, false);
  cpu_->irqWanted = false;
  cpu_->z = true;
  RunResult r = runHere();
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(cpu_->pc, 0xa412);

  randomState(rng3_, 0x00a3f0, 0, false);
  cpu_->irqWanted = false;
  cpu_->z = false;
  const uint16_t sp = cpu_->sp;
  r = runHere();
  EXPECT_EQ(r.count, 3u);  // BEQ, NOP, RTS
  EXPECT_EQ(cpu_->sp, (uint16_t)(sp + 2));
}

TEST_F(Successors, BranchAtTheSlotEndReturnsEitherWay) {
  for (bool z : {false, true}) {
    randomState(rng4_, 0x00a3fe, 0, false);
    cpu_->irqWanted = false;
    cpu_->z = z;
    RunResult r = runHere();
    EXPECT_TRUE(r.ran);
    EXPECT_EQ(r.count, 1u);
    EXPECT_EQ(cpu_->pc, z ? 0xa400 : 0xa410);
  }
}

TEST_F(Successors, CallIntoTheSameChunkPassesThroughTheHook) {
  RunResult r = runAt(0x00a000, 0);
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(cpu_->pc, 0xa010);
  EXPECT_EQ(testbus_peek(*bus_, (uint16_t)(cpu_->sp + 1)), 0x02);
  EXPECT_EQ(testbus_peek(*bus_, (uint16_t)(cpu_->sp + 2)), 0xa0);
  // The next dispatch enters the routine, which returns to $A003.
  r = runHere();
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(cpu_->pc, 0xa003);
  EXPECT_EQ(cpu_->a, 1);
}

TEST_F(Successors, RepInEmulationModeStaysInModeThree) {
  RunResult r = runAt(0x00a020, 3, true);
  EXPECT_TRUE(r.ran);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(cpu_->pc, 0xa022);
  EXPECT_TRUE(cpu_->mf && cpu_->xf);
  // The next dispatch asks for mode 3 at $A022, which only has a mode-0 case.
  r = runHere();
  EXPECT_FALSE(r.ran);

  r = runAt(0x00a020, 3, false);
  EXPECT_EQ(r.count, 3u);  // REP, then NOP and RTS in mode 0
}

TEST_F(Successors, BlockMoveRepeatsInsideTheChunk) {
  randomState(rng5_, 0x00a030, 0, false);
  cpu_->irqWanted = false;
  cpu_->a = 0;
  RunResult r = runHere();
  EXPECT_EQ(r.count, 2u);  // one byte, then RTS
  EXPECT_EQ(cpu_->a, 0xffff);

  randomState(rng5_, 0x00a030, 0, false);
  cpu_->irqWanted = false;
  cpu_->a = 2;
  r = runHere();
  EXPECT_EQ(r.count, 4u);  // three bytes, then RTS

  // An NMI already requested: the first byte's poll sees it and the chunk returns with pc
  // still on the block move.
  randomState(rng5_, 0x00a030, 0, false);
  cpu_->irqWanted = false;
  cpu_->a = 2;
  cpu_->nmiWanted = true;
  r = runHere();
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(cpu_->pc, 0xa030);
  EXPECT_TRUE(cpu_->intWanted);
}

TEST_F(Successors, WaitAndStopReturn) {
  for (uint32_t base : {0x008000u, 0x009800u}) {
    // Find the WAI and STP of the region through the case list.
    for (const Case& cs : cases_) {
      if ((cs.adr & 0xfff800) != base) continue;
      uint8_t op = rom_[((cs.adr >> 16 & 0x7f) << 15) | (cs.adr & 0x7fff)];
      if (op != 0xcb && op != 0xdb) continue;
      RunResult r = runAt(cs.adr, cs.mode);
      EXPECT_TRUE(r.ran);
      EXPECT_EQ(r.count, 1u);
      EXPECT_EQ(op == 0xcb ? cpu_->waiting : cpu_->stopped, true);
    }
  }
}

// The operand bytes of the JMP ($1234) at $40:FFFE are read at $40:FFFF and $40:0000.
TEST_F(Successors, OperandBytesWrapWithinTheBank) {
  RunResult r = runAt(0x40fffe, 0);
  EXPECT_TRUE(r.ran);
  ASSERT_GE(bus_->log.size(), 3u);
  EXPECT_EQ(bus_->log[0].adr, 0x40fffeu);
  EXPECT_EQ(bus_->log[1].adr, 0x40ffffu);
  EXPECT_EQ(bus_->log[2].adr, 0x400000u);
  EXPECT_EQ(bus_->log[2].val, 0x12);
}

// The hooks with real tables: banks $00 and $40 have tables, all others none.
class Hooks : public Chunks {
 protected:
  void SetUp() override {
    Chunks::SetUp();
    if (g_cov == nullptr) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
    memset(g_cov, 0, rc_covSize);
  }
  void at(uint8_t k, uint16_t pc, int mode, bool emu = false) {
    std::mt19937 rng(pc);
    randomState(rng, ((uint32_t)k << 16) | pc, mode, emu);
    cpu_->irqWanted = false;
    testbus_clear(bus_);
  }
};

TEST_F(Hooks, MissesAreCountedAndMarkedByAddressKind) {
  struct Row {
    uint8_t k;
    uint16_t pc;
    bool rom;
  } rows[] = {
      {0x00, 0x1234, false},  // the bank has a table, slot 4 has no chunk; low RAM
      {0x7e, 0x8000, false},  // work RAM: no table
      {0x7f, 0x0010, false}, {0xc0, 0x1234, true},  // ROM without a table
      {0x40, 0x0010, true},  // ROM, the bank has a table, slot 0 has no chunk
      {0x00, 0xc000, true},  // ROM, a slot without a chunk
  };
  for (const Row& r : rows) {
    at(r.k, r.pc, 0);
    const uint64_t rom0 = g_missRom, ram0 = g_missRam, new0 = g_covNew, ic0 = rc_icount;
    EXPECT_FALSE(hookRecomp(cpu_));
    EXPECT_TRUE(bus_->log.empty());
    EXPECT_EQ(g_missRom - rom0, r.rom ? 1u : 0u) << std::hex << (int)r.k << ":" << r.pc;
    EXPECT_EQ(g_missRam - ram0, r.rom ? 0u : 1u);
    EXPECT_EQ(g_covNew - new0, r.rom ? 1u : 0u);
    EXPECT_EQ(g_cov[((uint32_t)r.k << 16) | r.pc], r.rom ? 1 : 0);
    EXPECT_EQ(rc_icount, ic0);
  }
}

TEST_F(Hooks, ModesAreBitsOfOneByteAndEmulationIsBitSeven) {
  const uint32_t adr = 0x00c100;
  at(0x00, 0xc100, 0);
  uint64_t new0 = g_covNew;
  hookRecomp(cpu_);
  at(0x00, 0xc100, 1);
  hookRecomp(cpu_);
  EXPECT_EQ(g_covNew - new0, 2u);
  at(0x00, 0xc100, 0);
  hookRecomp(cpu_);
  EXPECT_EQ(g_covNew - new0, 2u);
  EXPECT_EQ(g_cov[adr], 0x03);
  at(0x00, 0xc100, 3, true);
  hookRecomp(cpu_);
  EXPECT_EQ(g_cov[adr], 0x83);
}

TEST_F(Hooks, ChunkWithoutTheCaseCountsLikeAMissingChunk) {
  at(0x00, 0x8000, 1);  // the chunk of $8000 exists, but not for mode 1
  const uint64_t rom0 = g_missRom, new0 = g_covNew;
  EXPECT_FALSE(hookRecomp(cpu_));
  EXPECT_TRUE(bus_->log.empty());
  EXPECT_EQ(g_missRom - rom0, 1u);
  EXPECT_EQ(g_covNew - new0, 1u);
  EXPECT_EQ(g_cov[0x008000], 0x02);
}

TEST_F(Hooks, TranslatedRunsCountNoMissAndMarkNothing) {
  at(0x00, 0xa040, 0);
  cpu_->x = 10;
  const uint64_t rom0 = g_missRom, ram0 = g_missRam, new0 = g_covNew, ic0 = rc_icount;
  EXPECT_TRUE(hookRecomp(cpu_));
  EXPECT_EQ(rc_icount - ic0, 21u);  // ten DEX/BNE pairs and the RTS
  EXPECT_EQ(g_missRom, rom0);
  EXPECT_EQ(g_missRam, ram0);
  EXPECT_EQ(g_covNew, new0);
}

TEST_F(Hooks, TraceMarksButNeverRunsOrCounts) {
  at(0x00, 0xa040, 0);
  const Cpu start = *cpu_;
  const uint64_t rom0 = g_missRom, ram0 = g_missRam, new0 = g_covNew, ic0 = rc_icount;
  EXPECT_FALSE(hookTrace(cpu_));
  EXPECT_TRUE(bus_->log.empty());
  EXPECT_EQ(testbus_state(cpu_), testbus_state(&start));
  EXPECT_EQ(g_missRom, rom0);
  EXPECT_EQ(g_missRam, ram0);
  EXPECT_EQ(rc_icount, ic0);
  EXPECT_EQ(g_covNew - new0, 1u);
  EXPECT_EQ(g_cov[0x00a040], 0x01);
  at(0x7e, 0x2000, 0);
  EXPECT_FALSE(hookTrace(cpu_));
  EXPECT_EQ(g_covNew - new0, 1u);
}

// A whole frame of a cartridge under hookTrace changes only the coverage bitmap and its count.
TEST_F(Hooks, TraceFrameChangesOnlyCoverage) {
  std::vector<uint8_t> rom = tc_readFile(RC_FRAMES_CART);
  ASSERT_EQ(rom.size(), 0x400000u);
  Vexa* v = vexa_init();
  ASSERT_TRUE(vexa_loadRom(v, rom.data(), (int)rom.size()));
  const uint64_t rom0 = g_missRom, ram0 = g_missRam, new0 = g_covNew, ic0 = rc_icount;
  for (int f = 0; f < 3; f++) {
    cpu_execHook = hookTrace;
    vexa_runFrame(v);
    cpu_execHook = nullptr;
  }
  vexa_free(v);
  EXPECT_EQ(g_missRom, rom0);
  EXPECT_EQ(g_missRam, ram0);
  EXPECT_EQ(rc_icount, ic0);
  EXPECT_GT(g_covNew, new0);
  EXPECT_NE(g_cov[0x008103] & 0x01, 0);  // the main loop's LDA, in mode 0
}

// With the hook installed, the interpreter's run loop and the chunks together execute the
// routine exactly as the interpreter alone does.
TEST_F(Hooks, InterpreterWithHookEqualsInterpreterAlone) {
  for (uint32_t entry : {0x00a050u, 0x00a000u, 0x00a040u}) {
    at(0x00, (uint16_t)entry, 0);
    cpu_->x = 6;
    const Cpu start = *cpu_;
    // Stop when the routine's RTS has brought pc outside $A000-$A7FF.
    auto inRoutine = [&] { return cpu_->k == 0 && cpu_->pc >= 0xa000 && cpu_->pc < 0xa800; };
    cpu_execHook = nullptr;
    for (int i = 0; i < 1000 && inRoutine(); i++) cpu_runOpcode(cpu_);
    const Cpu want = *cpu_;
    const auto wantLog = bus_->log;

    *cpu_ = start;
    testbus_clear(bus_);
    cpu_execHook = hookRecomp;
    for (int i = 0; i < 1000 && inRoutine(); i++) cpu_runOpcode(cpu_);
    cpu_execHook = nullptr;
    EXPECT_EQ(testbus_format(bus_->log), testbus_format(wantLog)) << std::hex << entry;
    EXPECT_EQ(testbus_state(cpu_), testbus_state(&want)) << std::hex << entry;
  }
}

}  // namespace
