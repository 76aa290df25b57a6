#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apu.h"
#include "apu_rig.h"
#include "spc.h"
#include "spc_testbus.h"
#include "statehandler.h"

namespace {

struct Bus {
  SpcTestBus* b = spcTestNew();
  ~Bus() { spcTestFree(b); }
  Spc* spc() { return b->spc; }
};

// Cycle count of every opcode, run at $0200 with A = X = Y = SP = 0, all flags clear and
// memory zero except the opcode. Under these conditions BPL, BVC, BCC, BNE, BRA, BBC and
// both DBNZ forms branch; BMI, BVS, BCS, BEQ, BBS and both CBNE forms do not.
const int kCycles[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6,  8,  // 0
    4, 8, 4, 7, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4,  6,  // 1
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5,  4,  // 2
    2, 8, 4, 7, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3,  8,  // 3
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6,  6,  // 4
    4, 8, 4, 7, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4,  3,  // 5
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 7,  5,  // 6
    2, 8, 4, 7, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  6,  // 7
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4,  5,  // 8
    4, 8, 4, 7, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4,  4,  // A
    2, 8, 4, 7, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3,  4,  // B
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4,  9,  // C
    4, 8, 4, 7, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6,  3,  // D
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4,  3,  // E
    2, 8, 4, 7, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 6,  3,  // F
};

TEST(SpcCycles, EveryOpcodeTakesItsCycleCount) {
  std::vector<int> wrong;
  for (int op = 0; op < 256; op++) {
    Bus t;
    t.b->mem[0x0200] = op;
    t.spc()->pc = 0x0200;
    int n = spcTestStep(t.b);
    if (n != kCycles[op]) {
      ADD_FAILURE() << "opcode " << std::hex << op << ": " << std::dec << n << " cycles, want "
                    << kCycles[op];
    }
  }
}

// The other outcome of every conditional branch.
TEST(SpcCycles, BranchOutcomes) {
  struct Case {
    uint8_t op;
    uint8_t psw, a, y, mem;  // flags, registers and the byte at direct page $00
    int cycles;
  };
  const Case cases[] = {
      {0x10, 0x80, 0, 0, 0, 2},                               // BPL with N
      {0x30, 0x80, 0, 0, 0, 4},                               // BMI with N
      {0x50, 0x40, 0, 0, 0, 2},    {0x70, 0x40, 0, 0, 0, 4},  // BVC, BVS with V
      {0x90, 0x01, 0, 0, 0, 2},    {0xB0, 0x01, 0, 0, 0, 4},  // BCC, BCS with C
      {0xD0, 0x02, 0, 0, 0, 2},    {0xF0, 0x02, 0, 0, 0, 4},  // BNE, BEQ with Z
      {0xE3, 0x00, 0, 0, 0x80, 7},                            // BBS 7 on a set bit
      {0xF3, 0x00, 0, 0, 0x80, 5},                            // BBC 7 on a set bit
      {0x03, 0x00, 0, 0, 0xFE, 5},                            // BBS 0 with bit 0 clear
      {0x2E, 0x00, 1, 0, 0, 7},                               // CBNE d: value differs from A
      {0xDE, 0x00, 1, 0, 0, 8},                               // CBNE d+X: value differs from A
      {0x6E, 0x00, 0, 0, 1, 5},                               // DBNZ d: 1 -> 0, no branch
      {0xFE, 0x00, 0, 1, 0, 4},                               // DBNZ Y: 1 -> 0, no branch
  };
  for (const Case& c : cases) {
    Bus t;
    spc_setFlags(t.spc(), c.psw);
    t.spc()->a = c.a;
    t.spc()->y = c.y;
    t.b->mem[0x0000] = c.mem;
    spcTestLoad(t.b, 0x0200, {c.op, 0x00, 0x10});
    EXPECT_EQ(spcTestStep(t.b), c.cycles) << "opcode " << std::hex << int(c.op);
  }
}

// ---- bus-access sequences (the dummy reads are part of the behaviour) ----

using Seq = std::vector<SpcAccess>;
SpcAccess R(uint16_t a) { return {'r', a}; }
SpcAccess W(uint16_t a) { return {'w', a}; }
const SpcAccess I{'i', 0};

TEST(SpcAccesses, ResetSequence) {
  Bus t;
  t.b->mem[0xFFFE] = 0xC0;
  t.b->mem[0xFFFF] = 0xFF;
  t.spc()->a = 0x12;
  t.spc()->pc = 0x1234;
  t.spc()->i = true;
  t.spc()->stopped = true;
  spc_reset(t.spc(), true);
  EXPECT_EQ(t.spc()->a, 0);
  EXPECT_FALSE(t.spc()->stopped);
  EXPECT_TRUE(t.b->log.empty()) << "reset itself makes no bus access";
  spcTestStep(t.b);
  EXPECT_EQ(t.b->log, (Seq{R(0), R(0), R(0x100), R(0x1FF), R(0x1FE), I, R(0xFFFE), R(0xFFFF)}));
  EXPECT_EQ(t.spc()->sp, 0xFD);
  EXPECT_EQ(t.spc()->pc, 0xFFC0);
  EXPECT_FALSE(t.spc()->i);
}

TEST(SpcAccesses, StoppedProcessorOnlyWaits) {
  Bus t;
  spcTestLoad(t.b, 0x0200, {0xEF, 0x00});
  EXPECT_EQ(spcTestStep(t.b), 3);  // SLEEP
  EXPECT_TRUE(t.spc()->stopped);
  for (int k = 0; k < 3; k++) {
    spcTestStep(t.b);
    EXPECT_EQ(t.b->log, (Seq{{'W', 0}}));
  }
  EXPECT_EQ(t.spc()->pc, 0x0201);
}

TEST(SpcAccesses, InstructionSequences) {
  struct Case {
    const char* name;
    std::vector<uint8_t> prog;  // at $0200
    uint8_t x, y;
    bool p;
    Seq want;
  };
  const Case cases[] = {
      {"MOV A,$F4 with P", {0xE4, 0xF4}, 0, 0, true, {R(0x201), R(0x1F4)}},
      {"MOV d,#i dummy-reads the target",
       {0x8F, 0x55, 0xFD},
       0,
       0,
       false,
       {R(0x201), R(0x202), R(0xFD), W(0xFD)}},
      {"MOV dd,ds writes without reading",
       {0xFA, 0x10, 0xFD},
       0,
       0,
       false,
       {R(0x201), R(0x10), R(0x202), W(0xFD)}},
      {"MOV !a,A", {0xC5, 0x34, 0x12}, 0, 0, false, {R(0x201), R(0x202), R(0x1234), W(0x1234)}},
      {"MOV (X),A", {0xC6}, 0x20, 0, false, {R(0x201), R(0x20), W(0x20)}},
      {"MOV (X)+,A does not read", {0xAF}, 0x20, 0, false, {R(0x201), I, W(0x20)}},
      {"MOV A,(X)+", {0xBF}, 0x20, 0, false, {R(0x201), R(0x20), I}},
      {"MOV [d+X],A wraps in the page",
       {0xC7, 0xFE},
       1,
       0,
       false,
       {R(0x201), I, R(0xFF), R(0x00), R(0x0000), W(0x0000)}},
      {"MOV A,[d]+Y at d=$FF", {0xF7, 0xFF}, 0, 0, false, {R(0x201), R(0xFF), R(0x00), I, R(0)}},
      {"ADC A,!a+X wraps at $FFFF",
       {0x95, 0xFF, 0xFF},
       1,
       0,
       false,
       {R(0x201), R(0x202), I, R(0x0000)}},
      {"OR dd,ds",
       {0x09, 0x10, 0x20},
       0,
       0,
       false,
       {R(0x201), R(0x10), R(0x202), R(0x20), W(0x20)}},
      {"CMP d,#i idles instead of writing",
       {0x78, 0x01, 0x20},
       0,
       0,
       false,
       {R(0x201), R(0x202), R(0x20), I}},
      {"AND (X),(Y)", {0x39}, 0x20, 0x30, false, {R(0x201), R(0x30), R(0x20), W(0x20)}},
      {"MOVW d,YA", {0xDA, 0xFF}, 0, 0, false, {R(0x201), R(0xFF), W(0xFF), W(0x00)}},
      {"MOVW YA,d", {0xBA, 0x10}, 0, 0, true, {R(0x201), R(0x110), I, R(0x111)}},
      {"INCW d wraps in the page",
       {0x3A, 0xFF},
       0,
       0,
       false,
       {R(0x201), R(0xFF), W(0xFF), R(0x00), W(0x00)}},
      {"CMPW has no idle", {0x5A, 0x10}, 0, 0, false, {R(0x201), R(0x10), R(0x11)}},
      {"TSET1 reads twice",
       {0x0E, 0x00, 0x30},
       0,
       0,
       false,
       {R(0x201), R(0x202), R(0x3000), R(0x3000), W(0x3000)}},
      {"MOV1 m.b,C",
       {0xCA, 0x34, 0xF2},
       0,
       0,
       false,
       {R(0x201), R(0x202), R(0x1234), I, W(0x1234)}},
      {"CALL", {0x3F, 0x00, 0x30}, 0, 0, false, {R(0x201), R(0x202), I, W(0x1EF), W(0x1EE), I, I}},
      {"TCALL 15 vector at $FFC0",
       {0xF1},
       0,
       0,
       false,
       {R(0x201), I, W(0x1EF), W(0x1EE), I, R(0xFFC0), R(0xFFC1)}},
      {"BRK vector at $FFDE",
       {0x0F},
       0,
       0,
       false,
       {R(0x201), W(0x1EF), W(0x1EE), W(0x1ED), I, R(0xFFDE), R(0xFFDF)}},
      {"RET", {0x6F}, 0, 0, false, {R(0x201), I, R(0x1F0), R(0x1F1)}},
      {"PUSH A", {0x2D}, 0, 0, false, {R(0x201), W(0x1EF), I}},
      {"POP A", {0xAE}, 0, 0, false, {R(0x201), I, R(0x1F0)}},
      {"JMP [!a+X]",
       {0x1F, 0x00, 0x30},
       2,
       0,
       false,
       {R(0x201), R(0x202), I, R(0x3002), R(0x3003)}},
      {"CBNE d+X wraps in the page",
       {0xDE, 0xFF, 0x00},
       2,
       0,
       false,
       {R(0x201), I, R(0x01), I, R(0x202)}},
      {"DBNZ d", {0x6E, 0x10, 0x00}, 0, 0, false, {R(0x201), R(0x10), W(0x10), R(0x202), I, I}},
  };
  for (const Case& c : cases) {
    Bus t;
    t.spc()->pc = 0x0200;
    for (size_t k = 0; k < c.prog.size(); k++) t.b->mem[0x200 + k] = c.prog[k];
    t.spc()->x = c.x;
    t.spc()->y = c.y;
    t.spc()->p = c.p;
    t.spc()->sp = 0xEF;
    t.b->mem[0x0000] = 0x00;  // the DBNZ operand: 0 -> $FF branches
    spcTestStep(t.b);
    std::vector<SpcAccess> got(t.b->log.begin() + 1, t.b->log.end());  // after the fetch
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// ---- arithmetic as tables ----

TEST(SpcArithmetic, Div) {
  struct Case {
    uint16_t ya;
    uint8_t x;
    uint8_t a, y;
    bool v, h;
  };
  const Case cases[] = {
      {0x0064, 7, 14, 2, false, false},
      {0x4000, 0x20, 0xFF, 0x20, true, true},
      {0x0005, 0, 0xFF, 0x05, true, true},
      {0x0100, 0, 0xFE, 0x00, true, true},
      {0x1234, 0x56, 0x36, 0x10, false, false},  // plain quotient and remainder
      // Exact quotients: remainder 0.
      {0x0004, 0x01, 0x04, 0x00, false, false},
      {0x00FF, 0xFF, 0x01, 0x00, false, false},
      {0xFE01, 0xFF, 0xFF, 0x00, false, false},
      {0x00FE, 0xFF, 0x00, 0xFE, false, false},  // quotient 0, Z set
  };
  for (const Case& c : cases) {
    Bus t;
    t.spc()->a = c.ya & 0xFF;
    t.spc()->y = c.ya >> 8;
    t.spc()->x = c.x;
    spcTestLoad(t.b, 0x0200, {0x9E});
    EXPECT_EQ(spcTestStep(t.b), 12);
    SCOPED_TRACE(testing::Message() << std::hex << "YA=" << c.ya << " X=" << int(c.x));
    EXPECT_EQ(t.spc()->a, c.a);
    EXPECT_EQ(t.spc()->y, c.y);
    EXPECT_EQ(t.spc()->v, c.v);
    EXPECT_EQ(t.spc()->h, c.h);
    EXPECT_EQ(t.spc()->z, c.a == 0);
    EXPECT_EQ(t.spc()->n, (c.a & 0x80) != 0);
  }
}

TEST(SpcArithmetic, Mul) {
  struct Case {
    uint8_t y, a;
    uint16_t ya;
    bool z, n;
  };
  const Case cases[] = {
      {0x01, 0xFF, 0x00FF, true, false},  // Z from Y alone, although YA is not 0
      {0xFF, 0xFF, 0xFE01, false, true},
      {0x10, 0x10, 0x0100, false, false},
      {0x00, 0x00, 0x0000, true, false},
  };
  for (const Case& c : cases) {
    Bus t;
    t.spc()->a = c.a;
    t.spc()->y = c.y;
    spcTestLoad(t.b, 0x0200, {0xCF});
    EXPECT_EQ(spcTestStep(t.b), 9);
    EXPECT_EQ((t.spc()->y << 8) | t.spc()->a, c.ya);
    EXPECT_EQ(t.spc()->z, c.z);
    EXPECT_EQ(t.spc()->n, c.n);
  }
}

TEST(SpcArithmetic, DecimalAdjust) {
  struct Case {
    uint8_t op, a;
    bool c, h;
    uint8_t result;
    bool cOut, z;
  };
  const Case cases[] = {
      {0xDF, 0x9A, false, false, 0x00, true, true},  // +$60 then +6
      {0xDF, 0x15, false, false, 0x15, false, false},
      {0xDF, 0x0F, false, false, 0x15, false, false},
      {0xDF, 0x12, false, true, 0x18, false, false},  // half carry: +6
      {0xDF, 0x12, true, false, 0x72, true, false},   // carry: +$60
      {0xBE, 0x15, true, true, 0x15, true, false},    // nothing to adjust
      {0xBE, 0x15, false, true, 0xB5, false, false},  // borrow: -$60
      {0xBE, 0x1A, true, true, 0x14, true, false},    // low digit > 9: -6
      {0xBE, 0x00, false, false, 0x9A, false, false},
  };
  for (const Case& c : cases) {
    Bus t;
    t.spc()->a = c.a;
    t.spc()->c = c.c;
    t.spc()->h = c.h;
    spcTestLoad(t.b, 0x0200, {c.op});
    EXPECT_EQ(spcTestStep(t.b), 3);
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.op) << " A=" << int(c.a));
    EXPECT_EQ(t.spc()->a, c.result);
    EXPECT_EQ(t.spc()->c, c.cOut);
    EXPECT_EQ(t.spc()->z, c.z);
  }
}

TEST(SpcArithmetic, AdcSbcFlags) {
  struct Case {
    uint8_t op, a, val;
    bool c;
    uint8_t r;
    bool v, h, cOut, n, z;
  };
  const Case cases[] = {
      {0x88, 0x7F, 0x01, false, 0x80, true, true, false, true, false},
      {0xA8, 0x00, 0x01, true, 0xFF, false, false, false, true, false},
      {0x88, 0xFF, 0x01, false, 0x00, false, true, true, false, true},
      {0x88, 0x80, 0x80, true, 0x01, true, false, true, false, false},
      {0xA8, 0x80, 0x01, true, 0x7F, true, false, true, false, false},
      {0xA8, 0x10, 0x10, false, 0xFF, false, false, false, true, false},  // borrow in
  };
  for (const Case& c : cases) {
    Bus t;
    t.spc()->a = c.a;
    t.spc()->c = c.c;
    spcTestLoad(t.b, 0x0200, {c.op, c.val});
    spcTestStep(t.b);
    SCOPED_TRACE(testing::Message()
                 << std::hex << "op " << int(c.op) << " A=" << int(c.a) << " val=" << int(c.val));
    EXPECT_EQ(t.spc()->a, c.r);
    EXPECT_EQ(t.spc()->v, c.v);
    EXPECT_EQ(t.spc()->h, c.h);
    EXPECT_EQ(t.spc()->c, c.cOut);
    EXPECT_EQ(t.spc()->n, c.n);
    EXPECT_EQ(t.spc()->z, c.z);
  }
}

TEST(SpcArithmetic, WordOperations) {
  struct Case {
    uint8_t op;
    uint16_t ya, word;  // YA before, word at direct page $10/$11
    bool cIn;
    uint16_t yaOut, wordOut;
    bool c, v, h, z, n;  // c, v, h checked only for ADDW, SUBW and CMPW as they apply
  };
  const Case cases[] = {
      {0x7A, 0x1234, 0x1111, false, 0x2345, 0x1111, false, false, false, false, false},
      {0x7A, 0x7FFF, 0x0001, false, 0x8000, 0x0001, false, true, true, false, true},
      {0x7A, 0xFFFF, 0x0001, true, 0x0000, 0x0001, true, false, true, true,
       false},  // carry-in ignored
      {0x9A, 0x0000, 0x0001, false, 0xFFFF, 0x0001, false, false, false, false, true},
      {0x9A, 0x8000, 0x0001, false, 0x7FFF, 0x0001, true, true, false, false, false},
      {0x9A, 0x1234, 0x1234, false, 0x0000, 0x1234, true, false, true, true, false},
      // Equal low twelve bits: no borrow out of bit 11, so H is set, whatever the high digits.
      {0x9A, 0x5678, 0x1678, false, 0x4000, 0x1678, true, false, true, false, false},
      {0x9A, 0x1678, 0x5678, false, 0xC000, 0x5678, false, false, true, false, true},
      {0x9A, 0x1677, 0x0678, false, 0x0FFF, 0x0678, true, false, false, false, false},
      {0x7A, 0x0800, 0x0800, false, 0x1000, 0x0800, false, false, true, false, false},
      {0x7A, 0x07FF, 0x0800, false, 0x0FFF, 0x0800, false, false, false, false, false},
      {0x5A, 0x1234, 0x1235, false, 0x1234, 0x1235, false, false, false, false, true},
      {0x5A, 0x1234, 0x1234, false, 0x1234, 0x1234, true, false, false, true, false},
      {0x3A, 0x0000, 0x00FF, false, 0x0000, 0x0100, false, false, false, false, false},
      {0x3A, 0x0000, 0xFFFF, false, 0x0000, 0x0000, false, false, false, true, false},
      {0x1A, 0x0000, 0x0100, false, 0x0000, 0x00FF, false, false, false, false, false},
      {0x1A, 0x0000, 0x0000, false, 0x0000, 0xFFFF, false, false, false, false, true},
      {0xBA, 0x0000, 0x8001, false, 0x8001, 0x8001, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    Bus t;
    t.spc()->a = c.ya & 0xFF;
    t.spc()->y = c.ya >> 8;
    t.spc()->c = c.cIn;
    t.b->mem[0x10] = c.word & 0xFF;
    t.b->mem[0x11] = c.word >> 8;
    spcTestLoad(t.b, 0x0200, {c.op, 0x10});
    spcTestStep(t.b);
    SCOPED_TRACE(testing::Message()
                 << std::hex << "op " << int(c.op) << " YA=" << c.ya << " word=" << c.word);
    EXPECT_EQ((t.spc()->y << 8) | t.spc()->a, c.yaOut);
    EXPECT_EQ(t.b->mem[0x10] | (t.b->mem[0x11] << 8), c.wordOut);
    EXPECT_EQ(t.spc()->z, c.z);
    EXPECT_EQ(t.spc()->n, c.n);
    if (c.op == 0x7A || c.op == 0x9A || c.op == 0x5A) {
      EXPECT_EQ(t.spc()->c, c.c);
    }
    if (c.op == 0x7A || c.op == 0x9A) {
      EXPECT_EQ(t.spc()->v, c.v);
      EXPECT_EQ(t.spc()->h, c.h);
    }
  }
}

// Every compare form: C = left >= right (set on equal values), Z = equal, N = bit 7 of the
// 8-bit difference; V, H and both operands unchanged.
TEST(SpcArithmetic, Compares) {
  enum Form { AImm, ADp, AInd, XImm, XDp, XAbs, YImm, YDp, YAbs, DpDp, DpImm, IndInd };
  const struct {
    uint8_t op;
    Form form;
  } forms[] = {
      {0x68, AImm}, {0x64, ADp}, {0x66, AInd}, {0xC8, XImm}, {0x3E, XDp},   {0x1E, XAbs},
      {0xAD, YImm}, {0x7E, YDp}, {0x5E, YAbs}, {0x69, DpDp}, {0x78, DpImm}, {0x79, IndInd},
  };
  struct Case {
    uint8_t left, right;
    bool c, z, n;
  };
  const Case cases[] = {
      {0x40, 0x40, true, true, false},  {0x40, 0x41, false, false, true},
      {0x41, 0x40, true, false, false}, {0x00, 0x80, false, false, true},
      {0xFF, 0x00, true, false, true},  {0x80, 0xFF, false, false, true},
      {0x00, 0x00, true, true, false},  {0xFF, 0xFF, true, true, false},
  };
  for (const auto& f : forms) {
    for (const Case& c : cases) {
      Bus t;
      Spc* spc = t.spc();
      uint8_t* mem = t.b->mem;
      // Left operand: the register, or the destination at $20 (dp(X) for (X),(Y)); right
      // operand: the immediate, or memory at $10 / $1234 (dp(Y) for (X),(Y)).
      spc->x = 0x20;
      spc->y = 0x10;
      uint8_t* reg = nullptr;
      switch (f.form) {
        case AImm:
        case ADp:
        case AInd: reg = &spc->a; break;
        case XImm:
        case XDp:
        case XAbs: reg = &spc->x; break;
        case YImm:
        case YDp:
        case YAbs: reg = &spc->y; break;
        default: mem[0x20] = c.left; break;
      }
      if (reg) *reg = c.left;
      if (f.form == AInd) spc->x = 0x10;  // CMP A,(X) reads dp(X)
      mem[0x10] = c.right;
      mem[0x1234] = c.right;
      switch (f.form) {
        case AImm:
        case XImm:
        case YImm: spcTestLoad(t.b, 0x0200, {f.op, c.right}); break;
        case ADp:
        case XDp:
        case YDp: spcTestLoad(t.b, 0x0200, {f.op, 0x10}); break;
        case XAbs:
        case YAbs: spcTestLoad(t.b, 0x0200, {f.op, 0x34, 0x12}); break;
        case DpDp: spcTestLoad(t.b, 0x0200, {f.op, 0x10, 0x20}); break;
        case DpImm: spcTestLoad(t.b, 0x0200, {f.op, c.right, 0x20}); break;
        default: spcTestLoad(t.b, 0x0200, {f.op}); break;
      }
      spc->v = spc->h = true;
      spcTestStep(t.b);
      SCOPED_TRACE(testing::Message() << std::hex << "op " << int(f.op) << " " << int(c.left)
                                      << " vs " << int(c.right));
      EXPECT_EQ(spc->c, c.c);
      EXPECT_EQ(spc->z, c.z);
      EXPECT_EQ(spc->n, c.n);
      EXPECT_TRUE(spc->v && spc->h);
      EXPECT_EQ(reg ? *reg : mem[0x20], c.left);
      EXPECT_EQ(mem[0x10], c.right);
    }
  }
}

// MOV A,(X)+ reads dp(X) and then steps X; MOV (X)+,A writes dp(X) and then steps X. X
// wraps within 8 bits and the direct page follows P.
TEST(SpcArithmetic, AutoIncrementOfX) {
  struct Case {
    uint8_t op;
    bool p;
    uint8_t x;
    uint16_t adr;  // dp(X)
    uint8_t val;
    uint8_t xAfter;
    bool z, n;
  };
  const Case cases[] = {
      {0xBF, false, 0x10, 0x0010, 0x5A, 0x11, false, false},
      {0xBF, false, 0xFF, 0x00FF, 0x80, 0x00, false, true},
      {0xBF, true, 0x7F, 0x017F, 0x00, 0x80, true, false},
      {0xAF, false, 0x10, 0x0010, 0x5A, 0x11, false, false},
      {0xAF, true, 0xFF, 0x01FF, 0x80, 0x00, false, false},
  };
  for (const Case& c : cases) {
    Bus t;
    Spc* spc = t.spc();
    spc->p = c.p;
    spc->x = c.x;
    spc->z = spc->n = false;
    uint16_t next = (c.adr & 0x100) | ((c.adr + 1) & 0xFF);
    if (c.op == 0xBF) {
      t.b->mem[c.adr] = c.val;
      t.b->mem[next] = static_cast<uint8_t>(~c.val);
    } else {
      spc->a = c.val;
    }
    spcTestLoad(t.b, 0x0200, {c.op});
    EXPECT_EQ(spcTestStep(t.b), 4);
    SCOPED_TRACE(testing::Message() << std::hex << "op " << int(c.op) << " X=" << int(c.x));
    EXPECT_EQ(spc->x, c.xAfter);
    if (c.op == 0xBF) {
      EXPECT_EQ(spc->a, c.val);
      EXPECT_EQ(spc->z, c.z);
      EXPECT_EQ(spc->n, c.n);
    } else {
      EXPECT_EQ(t.b->mem[c.adr], c.val);
      EXPECT_EQ(t.b->mem[next], 0);
      EXPECT_FALSE(spc->z || spc->n) << "a store sets no flags";
    }
  }
}

// Every load and transfer into A, X, Y or SP writes its value to its destination alone: N and
// Z from the value (MOV SP,X sets no flags), the other registers and the rest of the PSW kept,
// nothing written to memory. Run on the processor's callbacks and on the audio unit's own bus,
// which steps it without them. Memory holds another value everywhere but at the byte a form
// reads (and its pointer), so a form that reads the wrong address shows too.
TEST(SpcArithmetic, LoadsAndTransfersWriteTheirDestinationAlone) {
  enum class From { Imm, Mem, Reg };
  struct Form {
    const char* name;
    std::vector<uint8_t> code;  // opcode and operand bytes; an immediate's value follows them
    uint8_t Spc::*dst;
    From from;
    uint8_t Spc::*src;  // a transfer's source
    uint16_t adr;       // the byte a memory form reads
    uint16_t ptr;       // where its pointer lies, if it has one ($1300)
    bool flags;
  };
  // Before each: A=$3C X=$04 Y=$06 SP=$EF, direct page 0.
  const Form forms[] = {
      {"MOV A,#i", {0xE8}, &Spc::a, From::Imm, nullptr, 0, 0, true},
      {"MOV X,#i", {0xCD}, &Spc::x, From::Imm, nullptr, 0, 0, true},
      {"MOV Y,#i", {0x8D}, &Spc::y, From::Imm, nullptr, 0, 0, true},
      {"MOV A,d", {0xE4, 0x30}, &Spc::a, From::Mem, nullptr, 0x0030, 0, true},
      {"MOV X,d", {0xF8, 0x30}, &Spc::x, From::Mem, nullptr, 0x0030, 0, true},
      {"MOV Y,d", {0xEB, 0x30}, &Spc::y, From::Mem, nullptr, 0x0030, 0, true},
      {"MOV A,d+X", {0xF4, 0x30}, &Spc::a, From::Mem, nullptr, 0x0034, 0, true},
      {"MOV Y,d+X", {0xFB, 0x30}, &Spc::y, From::Mem, nullptr, 0x0034, 0, true},
      {"MOV X,d+Y", {0xF9, 0x30}, &Spc::x, From::Mem, nullptr, 0x0036, 0, true},
      {"MOV A,!a", {0xE5, 0x34, 0x12}, &Spc::a, From::Mem, nullptr, 0x1234, 0, true},
      {"MOV X,!a", {0xE9, 0x34, 0x12}, &Spc::x, From::Mem, nullptr, 0x1234, 0, true},
      {"MOV Y,!a", {0xEC, 0x34, 0x12}, &Spc::y, From::Mem, nullptr, 0x1234, 0, true},
      {"MOV A,!a+X", {0xF5, 0x34, 0x12}, &Spc::a, From::Mem, nullptr, 0x1238, 0, true},
      {"MOV A,!a+Y", {0xF6, 0x34, 0x12}, &Spc::a, From::Mem, nullptr, 0x123A, 0, true},
      {"MOV A,(X)", {0xE6}, &Spc::a, From::Mem, nullptr, 0x0004, 0, true},
      {"MOV A,(X)+", {0xBF}, &Spc::a, From::Mem, nullptr, 0x0004, 0, true},
      {"MOV A,[d+X]", {0xE7, 0x30}, &Spc::a, From::Mem, nullptr, 0x1300, 0x0034, true},
      {"MOV A,[d]+Y", {0xF7, 0x30}, &Spc::a, From::Mem, nullptr, 0x1306, 0x0030, true},
      {"MOV A,X", {0x7D}, &Spc::a, From::Reg, &Spc::x, 0, 0, true},
      {"MOV A,Y", {0xDD}, &Spc::a, From::Reg, &Spc::y, 0, 0, true},
      {"MOV X,A", {0x5D}, &Spc::x, From::Reg, &Spc::a, 0, 0, true},
      {"MOV Y,A", {0xFD}, &Spc::y, From::Reg, &Spc::a, 0, 0, true},
      {"MOV X,SP", {0x9D}, &Spc::x, From::Reg, &Spc::sp, 0, 0, true},
      {"MOV SP,X", {0xBD}, &Spc::sp, From::Reg, &Spc::x, 0, 0, false},
  };
  auto regs = [](const Spc* spc) {
    char buf[64];
    snprintf(buf, sizeof buf, "A=%02X X=%02X Y=%02X SP=%02X PC=%04X PSW=%02X", spc->a, spc->x,
             spc->y, spc->sp, spc->pc, spc_getFlags(spc));
    return std::string(buf);
  };
  for (bool audioUnit : {false, true}) {
    for (const Form& f : forms) {
      for (uint8_t value : {0x00, 0x80, 0x5A}) {
        // N and Z both set and both clear before, under the other flags set and clear.
        for (uint8_t psw : {0x00, 0x82, 0x5D, 0xDF}) {
          Bus t;
          ApuRig rig;
          Spc* spc = audioUnit ? rig.apu->spc : t.spc();
          uint8_t* mem = audioUnit ? rig.apu->ram : t.b->mem;
          memset(mem, 0xC3, 0x10000);
          std::vector<uint8_t> code = f.code;
          if (f.from == From::Imm) code.push_back(value);
          std::copy(code.begin(), code.end(), mem + 0x0200);
          if (f.ptr) {
            mem[f.ptr] = 0x00;
            mem[f.ptr + 1] = 0x13;
          }
          if (f.from == From::Mem) mem[f.adr] = value;
          spc->pc = 0x0200;
          spc->resetWanted = false;
          spc->a = 0x3C;
          spc->x = 0x04;
          spc->y = 0x06;
          spc->sp = 0xEF;
          spc_setFlags(spc, psw);
          if (f.from == From::Reg) spc->*f.src = value;
          Spc want = *spc;
          want.*f.dst = value;
          if (f.code[0] == 0xBF) want.x++;
          want.pc = static_cast<uint16_t>(0x0200 + code.size());
          if (f.flags) {
            want.n = value & 0x80;
            want.z = value == 0;
          }
          const std::vector<uint8_t> before(mem, mem + 0x10000);
          if (audioUnit) apu_runCycles(rig.apu, 1);
          else spc_runOpcode(spc);
          SCOPED_TRACE(testing::Message()
                       << f.name << (audioUnit ? " on the audio unit" : "") << " value " << std::hex
                       << int(value) << " PSW " << int(psw));
          EXPECT_EQ(regs(spc), regs(&want));
          EXPECT_TRUE(std::equal(before.begin(), before.end(), mem)) << "memory written";
        }
      }
    }
  }
}

// INCW at d = $FF wraps its high byte to $0000 inside the direct page.
TEST(SpcArithmetic, IncwWrapsInsideDirectPage) {
  Bus t;
  t.b->mem[0xFF] = 0xFF;
  t.b->mem[0x00] = 0xFF;
  t.b->mem[0x100] = 0x77;
  spcTestLoad(t.b, 0x0200, {0x3A, 0xFF});
  EXPECT_EQ(spcTestStep(t.b), 6);
  EXPECT_EQ(t.b->mem[0xFF], 0);
  EXPECT_EQ(t.b->mem[0x00], 0);
  EXPECT_EQ(t.b->mem[0x100], 0x77);
  EXPECT_TRUE(t.spc()->z);
}

// ---- control flow, bits and flags ----

TEST(SpcControl, CallsAndReturnsRoundTrip) {
  Bus t;
  t.spc()->sp = 0xEF;
  // $0200: CALL $0300; $0203: PCALL $20; $0300: RET; $FF20: RETI
  spcTestLoad(t.b, 0x0300, {0x6F});
  spcTestLoad(t.b, 0xFF20, {0x7F});
  spcTestLoad(t.b, 0x0200, {0x3F, 0x00, 0x03, 0x4F, 0x20});
  spcTestStep(t.b);
  EXPECT_EQ(t.spc()->pc, 0x0300);
  EXPECT_EQ(t.b->mem[0x1EF], 0x02);  // high byte pushed first
  EXPECT_EQ(t.b->mem[0x1EE], 0x03);
  spcTestStep(t.b);
  EXPECT_EQ(t.spc()->pc, 0x0203);
  EXPECT_EQ(t.spc()->sp, 0xEF);
  spcTestStep(t.b);
  EXPECT_EQ(t.spc()->pc, 0xFF20);
  // RETI pulls PSW first: make it find $C3 below the return address.
  t.spc()->sp--;
  t.b->mem[0x1ED] = 0xC3;
  spcTestStep(t.b);
  EXPECT_EQ(t.spc()->pc, 0x0205);
  EXPECT_EQ(spc_getFlags(t.spc()), 0xC3);
}

TEST(SpcControl, BrkPushesFlagsAndSetsBreak) {
  Bus t;
  t.spc()->sp = 0xEF;
  t.spc()->i = true;
  t.spc()->c = true;
  t.b->mem[0xFFDE] = 0x00;
  t.b->mem[0xFFDF] = 0x40;
  spcTestLoad(t.b, 0x0200, {0x0F});
  spcTestStep(t.b);
  EXPECT_EQ(t.spc()->pc, 0x4000);
  EXPECT_EQ(t.b->mem[0x1ED], 0x05);  // I and C as they were, B clear
  EXPECT_TRUE(t.spc()->b);
  EXPECT_FALSE(t.spc()->i);
}

TEST(SpcControl, FlagsBitsAndMisc) {
  Bus t;
  // SETC; SETP; CLRV (after V,H set); NOTC; XCN; MOV X,SP; SET1 $01.3; CLR1 $01.3; NOT1; TCLR1
  t.spc()->v = t.spc()->h = true;
  t.spc()->a = 0x3C;
  t.spc()->sp = 0x80;
  spcTestLoad(t.b, 0x0200,
              {0xE0, 0x80, 0xED, 0x9F, 0x9D, 0x40, 0x62, 0x01, 0x20, 0xEA, 0x10, 0x60, 0x4E, 0x10,
               0x00});
  spcTestStep(t.b);
  EXPECT_FALSE(t.spc()->v);
  EXPECT_FALSE(t.spc()->h);
  spcTestStep(t.b);
  spcTestStep(t.b);
  EXPECT_FALSE(t.spc()->c);  // SETC then NOTC
  spcTestStep(t.b);
  EXPECT_EQ(t.spc()->a, 0xC3);
  EXPECT_TRUE(t.spc()->n);
  spcTestStep(t.b);
  EXPECT_EQ(t.spc()->x, 0x80);
  EXPECT_TRUE(t.spc()->n);
  spcTestStep(t.b);  // SETP: direct page $01xx
  spcTestStep(t.b);  // SET1 $01.3 -> $0101
  EXPECT_EQ(t.b->mem[0x101], 0x08);
  EXPECT_EQ(t.b->mem[0x001], 0x00);
  spcTestStep(t.b);  // CLRP
  t.b->mem[0x0010] = 0xF0;
  spcTestStep(t.b);  // NOT1 $0010.3 (operand $6010: bit 3, address $0010)
  EXPECT_EQ(t.b->mem[0x0010], 0xF8);
  t.spc()->a = 0x30;
  spcTestStep(t.b);  // TCLR1 $0010
  EXPECT_EQ(t.b->mem[0x0010], 0xC8);
  EXPECT_FALSE(t.spc()->z);
  EXPECT_FALSE(t.spc()->n);  // ($30 - $F8) & $FF = $38
}

TEST(SpcControl, CarryBitOperations) {
  struct Case {
    uint8_t op;
    bool cIn;
    uint8_t mem;
    bool cOut;
  };
  // All use bit 5 of $0040 (operand $A040).
  const Case cases[] = {
      {0x0A, false, 0x20, true}, {0x0A, false, 0x00, false},  // OR1
      {0x2A, false, 0x00, true}, {0x2A, false, 0x20, false},  // OR1 /
      {0x4A, true, 0x20, true},  {0x4A, true, 0x00, false},   // AND1
      {0x6A, true, 0x00, true},  {0x6A, true, 0x20, false},   // AND1 /
      {0x8A, true, 0x20, false}, {0x8A, false, 0x20, true},   // EOR1
      {0xAA, false, 0x20, true}, {0xAA, true, 0x00, false},   // MOV1 C,m.b
  };
  for (const Case& c : cases) {
    Bus t;
    t.spc()->c = c.cIn;
    t.b->mem[0x0040] = c.mem;
    spcTestLoad(t.b, 0x0200, {c.op, 0x40, 0xA0});
    spcTestStep(t.b);
    EXPECT_EQ(t.spc()->c, c.cOut) << std::hex << "op " << int(c.op) << " mem " << int(c.mem);
  }
  Bus t;
  t.spc()->c = true;
  t.b->mem[0x0040] = 0x01;
  spcTestLoad(t.b, 0x0200, {0xCA, 0x40, 0xA0});  // MOV1 $0040.5,C
  spcTestStep(t.b);
  EXPECT_EQ(t.b->mem[0x0040], 0x21);
}

TEST(SpcState, RoundTripKeepsRegisters) {
  Bus t;
  t.spc()->a = 1;
  t.spc()->x = 2;
  t.spc()->y = 3;
  t.spc()->sp = 4;
  t.spc()->pc = 0xBEEF;
  spc_setFlags(t.spc(), 0xA5);
  t.spc()->stopped = true;
  StateHandler* sh = sh_init(true, nullptr, 0);
  spc_handleState(t.spc(), sh);
  ASSERT_EQ(sh->offset, 16);
  EXPECT_EQ(sh->data[0], 1);  // c
  EXPECT_EQ(sh->data[8], 1);  // stopped
  EXPECT_EQ(sh->data[14], 0xEF);
  Bus u;
  StateHandler* ld = sh_init(false, sh->data, sh->offset);
  spc_handleState(u.spc(), ld);
  EXPECT_EQ(spc_getFlags(u.spc()), 0xA5);
  EXPECT_EQ(u.spc()->pc, 0xBEEF);
  EXPECT_EQ(u.spc()->y, 3);
  EXPECT_TRUE(u.spc()->stopped);
  sh_free(ld);
  sh_free(sh);
}

}  // namespace
