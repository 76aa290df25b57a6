// The CPU's run loop: reset sequence, interrupt entry and the poll position, WAI and STP,
// the execution hook's contract, and the state section.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu.h"
#include "cpu_ops.h"
#include "cpu_testbus.h"
#include "statehandler.h"

namespace {

static void poke(TestBus* bus, uint32_t adr, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) bus->mem[adr++] = b;
}

static std::vector<BusEvent> since(const TestBus& bus, size_t from) {
  return std::vector<BusEvent>(bus.log.begin() + static_cast<long>(from), bus.log.end());
}

static void expectCycles(const std::vector<BusEvent>& got, const std::string& want) {
  Expected ex = cputest_parseCycles(want);
  EXPECT_TRUE(cputest_matches(ex, got))
      << "expected " << want << "\n     got " << testbus_format(got);
}

TEST(CpuRunLoop, HardResetSequence) {
  TestBus bus;
  Cpu* cpu = testbus_cpu(&bus);
  cpu->a = 0x5555;
  cpu->sp = 0x1234;
  cpu->irqWanted = true;
  cpu->nmiWanted = true;
  cpu->stopped = true;
  cpu_reset(cpu, true);
  EXPECT_FALSE(cpu->irqWanted);
  EXPECT_FALSE(cpu->nmiWanted);
  EXPECT_FALSE(cpu->stopped);
  poke(&bus, 0xfffc, {0x00, 0x80});
  cpu_runOpcode(cpu);
  expectCycles(bus.log, "R000000 I R000100 R0001FF R0001FE R00FFFC R00FFFD");
  EXPECT_EQ(cpu->sp, 0x01fd);
  EXPECT_EQ(cpu->pc, 0x8000);
  EXPECT_EQ(cpu->a, 0);
  EXPECT_TRUE(cpu->e && cpu->i && cpu->mf && cpu->xf);
  EXPECT_FALSE(cpu->d || cpu->resetWanted);
  cpu_free(cpu);
}

TEST(CpuRunLoop, SoftResetKeepsRegistersAndReadsTheStack) {
  TestBus bus;
  Cpu* cpu = testbus_cpu(&bus);
  CpuState st = cputest_parseState("K=12 PC=3456 S=1FF0 A=ABCD X=1234 Y=5678 D=4321 B=7E P=CB");
  cputest_apply(st, cpu, &bus);
  cpu->irqWanted = true;
  cpu->waiting = true;
  cpu->intWanted = true;
  poke(&bus, 0xfffc, {0x00, 0x90});
  cpu_reset(cpu, false);
  EXPECT_TRUE(cpu->irqWanted);  // the line level is kept
  EXPECT_FALSE(cpu->waiting || cpu->intWanted);
  cpu_runOpcode(cpu);
  expectCycles(bus.log, "R123456 I R0001F0 R0001EF R0001EE R00FFFC R00FFFD");
  // e, i set; d clear; 8-bit registers; c, z, v, n kept (P=CB had n v d z c).
  cputest_checkAfter("S=01ED PC=9000 K=00 A=ABCD X=0034 Y=0078 D=4321 B=7E P=F7 E", cpu, bus);
  cpu_free(cpu);
}

// The interrupt entry pushes the native frame (k, pc, P) in both modes and reads the
// native vectors; NMI has priority.
TEST(CpuRunLoop, InterruptEntry) {
  struct Case {
    const char* name;
    const char* setup;
    bool nmi, irq;
    const char* cycles;
    const char* after;
  } cases[] = {
      {"NMI in native mode", "P=C3 PC=3456", true, false,
       "R123456 I W0001F0=12 W0001EF=34 W0001EE=56 W0001ED=C3 R00FFEA R00FFEB",
       "PC=B000 K=00 S=01EC P=C7"},
      {"IRQ in native mode, decimal cleared", "P=08 PC=3456", false, true,
       "R123456 I W0001F0=12 W0001EF=34 W0001EE=56 W0001ED=08 R00FFEE R00FFEF",
       "PC=A000 K=00 S=01EC P=04"},
      {"NMI wins over IRQ", "P=00", true, true,
       "R128000 I W0001F0=12 W0001EF=80 W0001EE=00 W0001ED=00 R00FFEA R00FFEB", "PC=B000"},
      {"IRQ in emulation mode wraps in page 1", "E S=0101 PC=3456", false, true,
       "R123456 I W000101=12 W000100=34 W0001FF=56 W0001FE=30 R00FFEE R00FFEF",
       "PC=A000 K=00 S=01FD P=34 E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBus bus;
    Cpu* cpu = testbus_cpu(&bus);
    cputest_apply(cputest_parseState(c.setup), cpu, &bus);
    poke(&bus, 0xffea, {0x00, 0xb0});
    poke(&bus, 0xffee, {0x00, 0xa0});
    cpu->nmiWanted = c.nmi;
    cpu->irqWanted = c.irq;
    cpu->intWanted = true;
    cpu_runOpcode(cpu);
    expectCycles(bus.log, c.cycles);
    cputest_checkAfter(c.after, cpu, bus);
    EXPECT_FALSE(cpu->intWanted);
    EXPECT_FALSE(cpu->nmiWanted);
    EXPECT_EQ(cpu->irqWanted, c.irq);  // the line stays as the console left it
    cpu_free(cpu);
  }
}

// A machine in native mode at 00:8000 with handlers: NMI at B000 and IRQ at A000, both RTI.
static Cpu* nativeMachine(TestBus* bus) {
  Cpu* cpu = testbus_cpu(bus);
  cputest_apply(cputest_parseState("K=00 PC=8000 B=00 S=01F0 P=00"), cpu, bus);
  poke(bus, 0xffea, {0x00, 0xb0});
  poke(bus, 0xffee, {0x00, 0xa0});
  poke(bus, 0xb000, {0x40});
  poke(bus, 0xa000, {0x40});
  return cpu;
}

TEST(CpuRunLoop, IrqAfterNmiHandlerReturns) {
  TestBus bus;
  Cpu* cpu = nativeMachine(&bus);
  poke(&bus, 0x8000, {0xea, 0xea});
  cpu->nmiWanted = true;
  cpu->irqWanted = true;
  cpu_runOpcode(cpu);  // NOP: its poll sees both
  ASSERT_TRUE(cpu->intWanted);
  cpu_runOpcode(cpu);  // NMI entry
  EXPECT_EQ(cpu->pc, 0xb000);
  EXPECT_TRUE(cpu->i);
  cpu_runOpcode(cpu);  // RTI restores i clear; its poll sees the IRQ line still high
  EXPECT_EQ(cpu->pc, 0x8001);
  EXPECT_TRUE(cpu->intWanted);
  cpu_runOpcode(cpu);  // IRQ entry
  EXPECT_EQ(cpu->pc, 0xa000);
  cpu_free(cpu);
}

// The poll comes just before an instruction's last bus cycle: a request raised up to the
// cycle before it is taken after this instruction; one raised in the last cycle only after
// the next instruction.
TEST(CpuRunLoop, PollPositionDecidesWhichInstructionIsInterrupted) {
  for (int raiseAt : {2, 3}) {
    SCOPED_TRACE(raiseAt == 2 ? "raised in the cycle before the poll" : "raised in the last cycle");
    TestBus bus;
    Cpu* cpu = nativeMachine(&bus);
    cpu->mf = true;
    poke(&bus, 0x8000, {0xad, 0x00, 0x10, 0xea, 0xea});  // LDA $1000 (R R R P R); NOP; NOP
    bus.onCycle = [&bus, raiseAt](int cycle) {
      if (cycle == raiseAt) bus.cpu->nmiWanted = true;
    };
    cpu_runOpcode(cpu);
    cpu_runOpcode(cpu);
    if (raiseAt == 2) {
      EXPECT_EQ(bus.log[4], (BusEvent{'R', 0x008003, 0xea})) << "dropped read of the next opcode";
      EXPECT_EQ(cpu->pc, 0xb000);
    } else {
      EXPECT_EQ(cpu->pc, 0x8004) << "the NOP runs first";
      cpu_runOpcode(cpu);
      EXPECT_EQ(cpu->pc, 0xb000);
      EXPECT_EQ(testbus_peek(bus, 0x0001ee), 0x04) << "return address after the NOP";
    }
    cpu_free(cpu);
  }
}

// An IRQ seen by the poll is entered even when the last cycle lowers the line (as a read
// of the acknowledge register does).
TEST(CpuRunLoop, IrqSeenByThePollIsEnteredAfterTheLineDrops) {
  TestBus bus;
  Cpu* cpu = nativeMachine(&bus);
  cpu->mf = true;
  poke(&bus, 0x8000, {0xad, 0x11, 0x42});  // LDA $4211 (R R R P R)
  cpu->irqWanted = true;
  bus.onCycle = [&bus](int cycle) {
    if (bus.log[static_cast<size_t>(cycle)].adr == 0x004211) bus.cpu->irqWanted = false;
  };
  cpu_runOpcode(cpu);
  EXPECT_TRUE(cpu->intWanted);
  EXPECT_FALSE(cpu->irqWanted);
  cpu_runOpcode(cpu);
  EXPECT_EQ(cpu->pc, 0xa000);
  cpu_free(cpu);
}

TEST(CpuRunLoop, WaitEndsOnAnyRequest) {
  struct Case {
    const char* name;
    bool iFlag, nmi;
    bool entered;
    uint16_t pc;
  } cases[] = {
      {"IRQ with i set: continues after WAI", true, false, false, 0x8002},
      {"IRQ with i clear: IRQ entry", false, false, true, 0xa000},
      {"NMI with i set: NMI entry", true, true, true, 0xb000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBus bus;
    Cpu* cpu = nativeMachine(&bus);
    cpu->i = c.iFlag;
    poke(&bus, 0x8000, {0xcb, 0xea});  // WAI; NOP
    cpu_runOpcode(cpu);
    ASSERT_TRUE(cpu->waiting);
    size_t mark = bus.log.size();
    cpu_runOpcode(cpu);
    cpu_runOpcode(cpu);
    expectCycles(since(bus, mark), "w w");
    if (c.nmi) cpu->nmiWanted = true;
    else cpu->irqWanted = true;
    mark = bus.log.size();
    cpu_runOpcode(cpu);
    expectCycles(since(bus, mark), "I I");
    EXPECT_FALSE(cpu->waiting);
    EXPECT_EQ(cpu->intWanted, c.entered);
    cpu_runOpcode(cpu);
    EXPECT_EQ(cpu->pc, c.pc);
    cpu_free(cpu);
  }
}

TEST(CpuRunLoop, StopIgnoresInterruptsUntilReset) {
  TestBus bus;
  Cpu* cpu = nativeMachine(&bus);
  poke(&bus, 0x8000, {0xdb});
  poke(&bus, 0xfffc, {0x00, 0xc0});
  cpu_runOpcode(cpu);
  ASSERT_TRUE(cpu->stopped);
  cpu->nmiWanted = true;
  cpu->irqWanted = true;
  size_t mark = bus.log.size();
  for (int n = 0; n < 3; n++) cpu_runOpcode(cpu);
  expectCycles(since(bus, mark), "w w w");
  EXPECT_FALSE(cpu->intWanted);
  cpu_reset(cpu, false);
  cpu_runOpcode(cpu);
  EXPECT_FALSE(cpu->stopped);
  EXPECT_EQ(cpu->pc, 0xc000);
  cpu_free(cpu);
}

// A block move runs once per byte; an interrupt between two bytes returns to the same
// instruction, which then carries on.
TEST(CpuRunLoop, BlockMoveRepeatsAndCanBeInterrupted) {
  struct Case {
    uint8_t opcode;
    uint16_t x, y;
    uint32_t src, dst;  // first source and destination byte; further ones follow by step
    int step;
  } cases[] = {{0x54, 0x1000, 0x2000, 0x7f1000, 0x7e2000, 1},
               {0x44, 0x1002, 0x2002, 0x7f1002, 0x7e2002, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opcode == 0x54 ? "MVN" : "MVP");
    TestBus bus;
    Cpu* cpu = nativeMachine(&bus);
    poke(&bus, 0x8000, {c.opcode, 0x7e, 0x7f, 0xea});
    for (int n = 0; n < 3; n++)
      bus.mem[c.src + static_cast<uint32_t>(n * c.step)] = static_cast<uint8_t>(0xa1 + n);
    cpu->a = 2;
    cpu->x = c.x;
    cpu->y = c.y;
    int executions = 0;
    cpu_runOpcode(cpu);  // first byte
    executions++;
    EXPECT_EQ(cpu->pc, 0x8000);
    cpu->nmiWanted = true;  // arrives between two bytes
    cpu_runOpcode(cpu);     // second byte; its poll sees the request
    executions++;
    EXPECT_TRUE(cpu->intWanted);
    cpu_runOpcode(cpu);  // NMI entry; the frame returns to the block move
    EXPECT_EQ(testbus_peek(bus, 0x0001ef), 0x80);
    EXPECT_EQ(testbus_peek(bus, 0x0001ee), 0x00);
    cpu_runOpcode(cpu);  // RTI
    EXPECT_EQ(cpu->pc, 0x8000);
    while (cpu->pc == 0x8000) {
      cpu_runOpcode(cpu);
      executions++;
      ASSERT_LE(executions, 3);
    }
    EXPECT_EQ(executions, 3);
    EXPECT_EQ(cpu->pc, 0x8003);
    EXPECT_EQ(cpu->a, 0xffff);
    EXPECT_EQ(cpu->x, static_cast<uint16_t>(c.x + 3 * c.step));
    EXPECT_EQ(cpu->y, static_cast<uint16_t>(c.y + 3 * c.step));
    for (int n = 0; n < 3; n++)
      EXPECT_EQ(testbus_peek(bus, c.dst + static_cast<uint32_t>(n * c.step)), 0xa1 + n);
    cpu_free(cpu);
  }
}

// ---- The execution hook ----

// A program that exercises widths, the stack, calls, interrupts and a wait: reset into
// emulation mode, switch to native 16-bit, loop calling a routine; an IRQ handler that
// acknowledges through $4211 and an NMI handler.
static Cpu* hookMachine(TestBus* bus) {
  Cpu* cpu = testbus_cpu(bus);
  poke(bus, 0xfffc, {0x00, 0x80});
  poke(bus, 0xffea, {0x00, 0xb0});
  poke(bus, 0xffee, {0x00, 0xa0});
  poke(bus, 0x8000,
       {0x18, 0xfb, 0xc2, 0x30, 0xa9, 0x34, 0x12, 0x85, 0x10, 0x58,  // CLC XCE REP LDA STA CLI
        0x20, 0x00, 0x90, 0xcb, 0x80, 0xfa});                        // JSR; WAI; BRA $800A
  poke(bus, 0x9000,
       {0xe6, 0x10, 0xa9, 0x02, 0x00, 0x54, 0x7e, 0x00, 0x60});   // INC $10; LDA #2; MVN; RTS
  poke(bus, 0xa000, {0x48, 0xaf, 0x11, 0x42, 0x00, 0x68, 0x40});  // PHA; LDA $004211; PLA; RTI
  poke(bus, 0xb000, {0xe2, 0x20, 0x40});                          // SEP #$20; RTI
  bus->onCycle = [bus](int cycle) {
    if (cycle % 97 == 50) bus->cpu->irqWanted = true;
    if (cycle % 211 == 100) bus->cpu->nmiWanted = true;
    if (bus->log.back().adr == 0x004211 && bus->log.back().kind == 'R') bus->cpu->irqWanted = false;
  };
  cpu_reset(cpu, true);
  return cpu;
}

static int g_hookCalls;
static bool g_hookSawPending;

static bool hookDeclines(Cpu* cpu) {
  g_hookCalls++;
  if (cpu->resetWanted || cpu->stopped || cpu->waiting || cpu->intWanted) g_hookSawPending = true;
  return false;
}

static bool sameRegisters(const Cpu* a, const Cpu* b) {
  return a->a == b->a && a->x == b->x && a->y == b->y && a->sp == b->sp && a->pc == b->pc &&
         a->dp == b->dp && a->k == b->k && a->db == b->db && cputest_flags(a) == cputest_flags(b) &&
         a->e == b->e && a->waiting == b->waiting && a->intWanted == b->intWanted &&
         a->nmiWanted == b->nmiWanted && a->irqWanted == b->irqWanted;
}

TEST(CpuHook, DecliningHookLeavesTheBusLogUnchanged) {
  const int steps = 400;
  TestBus plain;
  Cpu* ref = hookMachine(&plain);
  int instructionSteps = 0;
  for (int n = 0; n < steps; n++) {
    if (!(ref->resetWanted || ref->stopped || ref->waiting || ref->intWanted)) instructionSteps++;
    cpu_runOpcode(ref);
  }

  TestBus hooked;
  Cpu* cpu = hookMachine(&hooked);
  g_hookCalls = 0;
  g_hookSawPending = false;
  cpu_execHook = hookDeclines;
  for (int n = 0; n < steps; n++) cpu_runOpcode(cpu);
  cpu_execHook = nullptr;

  // The run covers interrupt entries of both kinds and waiting.
  auto has = [&plain](BusEvent ev) {
    for (const BusEvent& e : plain.log)
      if (e.kind == ev.kind && e.adr == ev.adr) return true;
    return false;
  };
  EXPECT_TRUE(has({'R', 0x00ffea, 0}) && has({'R', 0x00ffee, 0}) && has({'w', 0, 0}));
  EXPECT_TRUE(plain.log == hooked.log);
  EXPECT_TRUE(sameRegisters(ref, cpu));
  EXPECT_EQ(g_hookCalls, instructionSteps)
      << "one call per instruction boundary with nothing pending";
  EXPECT_FALSE(g_hookSawPending);
  cpu_free(ref);
  cpu_free(cpu);
}

// A hook that runs the instruction itself through the shared operations (here: the
// two-cycle implied NOP) replaces the interpreter's fetch and produces the same cycles.
static bool hookRunsNop(Cpu* cpu) {
  if (cpu->k != 0 || cpu->pc != 0x8000) return false;
  cpu->pc = 0x8001;
  cpu_read(cpu, 0x008000);
  cpu_adrImp(cpu);
  return true;
}

TEST(CpuHook, AcceptingHookEndsTheStep) {
  TestBus bus;
  Cpu* cpu = nativeMachine(&bus);
  poke(&bus, 0x8000, {0xea, 0x18});  // NOP; CLC
  cpu->c = true;
  cpu_execHook = hookRunsNop;
  cpu_runOpcode(cpu);
  expectCycles(bus.log, "R008000 I");
  EXPECT_EQ(cpu->pc, 0x8001);
  cpu_runOpcode(cpu);  // the hook declines at 8001: the interpreter runs CLC
  cpu_execHook = nullptr;
  expectCycles(since(bus, 2), "R008001 I");
  EXPECT_FALSE(cpu->c);
  cpu_free(cpu);
}

// ---- State ----

static void fillDistinct(Cpu* cpu) {
  cpu->a = 0x1122;
  cpu->x = 0x3344;
  cpu->y = 0x5566;
  cpu->sp = 0x7788;
  cpu->pc = 0x99aa;
  cpu->dp = 0xbbcc;
  cpu->k = 0xdd;
  cpu->db = 0xee;
  cpu->c = true;
  cpu->z = false;
  cpu->v = true;
  cpu->n = false;
  cpu->i = true;
  cpu->d = true;
  cpu->xf = false;
  cpu->mf = true;
  cpu->e = false;
  cpu->waiting = true;
  cpu->stopped = false;
  cpu->irqWanted = true;
  cpu->nmiWanted = false;
  cpu->intWanted = true;
  cpu->resetWanted = false;
}

TEST(CpuState, SaveLoadRoundTripInFieldOrder) {
  TestBus bus;
  Cpu* src = testbus_cpu(&bus);
  fillDistinct(src);
  StateHandler* sv = sh_init(true, nullptr, 0);
  cpu_handleState(src, sv);
  // 15 bools, k and db, then the six words little-endian.
  const uint8_t expect[] = {1,    0,    1,    0,    1,    1,    0,    1,    0,    1,
                            0,    1,    0,    1,    0,    0xdd, 0xee, 0x22, 0x11, 0x44,
                            0x33, 0x66, 0x55, 0x88, 0x77, 0xaa, 0x99, 0xcc, 0xbb};
  ASSERT_EQ(sv->offset, static_cast<int>(sizeof expect));
  EXPECT_EQ(memcmp(sv->data, expect, sizeof expect), 0);

  TestBus other;
  Cpu* dst = testbus_cpu(&other);
  StateHandler* ld = sh_init(false, sv->data, sv->offset);
  cpu_handleState(dst, ld);
  EXPECT_TRUE(sameRegisters(src, dst));
  EXPECT_EQ(dst->waiting, src->waiting);
  EXPECT_EQ(dst->stopped, src->stopped);
  EXPECT_EQ(dst->resetWanted, src->resetWanted);
  EXPECT_EQ(dst->mem, &other) << "the context is not part of the state";
  sh_free(sv);
  sh_free(ld);
  cpu_free(src);
  cpu_free(dst);
}

TEST(CpuState, ShortImageLoadsMissingFieldsAsZero) {
  TestBus bus;
  Cpu* src = testbus_cpu(&bus);
  fillDistinct(src);
  StateHandler* sv = sh_init(true, nullptr, 0);
  cpu_handleState(src, sv);
  Cpu* dst = testbus_cpu(&bus);
  fillDistinct(dst);
  StateHandler* ld = sh_init(false, sv->data, 18);  // up to and including the low byte of a
  cpu_handleState(dst, ld);
  EXPECT_EQ(dst->db, 0xee);
  EXPECT_EQ(dst->a, 0x0022);
  EXPECT_EQ(dst->x, 0);
  EXPECT_EQ(dst->dp, 0);
  sh_free(sv);
  sh_free(ld);
  cpu_free(src);
  cpu_free(dst);
}

}  // namespace
