// The translation forms of the instruction helpers (gen/rc_helpers.h) against the
// interpreter's own fetches and addressing functions: with the interpreter's pc on the
// operand and the operand's bytes in memory, both must perform the same cycles and give the
// same addresses; and the edge cases of operand addresses, idles and polls.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>

#include "cpu_ops.h"
#include "rc_helpers.h"
#include "test_bus.h"

namespace {

class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = testbus_new(nullptr);
    cpu_ = bus_->cpu;
    cpu_->k = 0xb3;
    cpu_->db = 0x7e;
  }
  void TearDown() override { testbus_free(bus_); }
  TestBus* bus_ = nullptr;
  Cpu* cpu_ = nullptr;
};

// Each resolver, its translation form, and the number of operand bytes.
struct Resolver {
  const char* name;
  int bytes;
  uint32_t (*interp)(Cpu*, uint32_t*, bool);
  uint32_t (*trans)(Cpu*, uint32_t, uint32_t, uint32_t*, bool);
};

// The interpreter's resolver of a mode on its instruction stream at k:pc.
template <OpMode MODE>
uint32_t interp(Cpu* c, uint32_t* low, bool write) {
  CpuStream s;
  return cpu_adr<MODE, CpuWidth>(c, s, low, write);
}

// The translation form of a mode, as generated code reaches it (rc_adr).
template <OpMode MODE>
uint32_t trans(Cpu* c, uint32_t fa, uint32_t v, uint32_t* low, bool write) {
  return rc_adr<MODE, CpuWidth>(c, fa, v, low, write);
}

// clang-format off
const Resolver kResolvers[] = {
    {"Dp", 1, interp<OpMode::Dp>, trans<OpMode::Dp>},
    {"Dpx", 1, interp<OpMode::Dpx>, trans<OpMode::Dpx>},
    {"Dpy", 1, interp<OpMode::Dpy>, trans<OpMode::Dpy>},
    {"Idp", 1, interp<OpMode::Idp>, trans<OpMode::Idp>},
    {"Idx", 1, interp<OpMode::Idx>, trans<OpMode::Idx>},
    {"Idy", 1, interp<OpMode::Idy>, trans<OpMode::Idy>},
    {"Idl", 1, interp<OpMode::Idl>, trans<OpMode::Idl>},
    {"Ily", 1, interp<OpMode::Ily>, trans<OpMode::Ily>},
    {"Sr", 1, interp<OpMode::Sr>, trans<OpMode::Sr>},
    {"Isy", 1, interp<OpMode::Isy>, trans<OpMode::Isy>},
    {"Abs", 2, interp<OpMode::Abs>, trans<OpMode::Abs>},
    {"Abx", 2, interp<OpMode::Abx>, trans<OpMode::Abx>},
    {"Aby", 2, interp<OpMode::Aby>, trans<OpMode::Aby>},
    {"Abl", 3, interp<OpMode::Abl>, trans<OpMode::Abl>},
    {"Alx", 3, interp<OpMode::Alx>, trans<OpMode::Alx>},
};
// clang-format on

// From many register states and operand values, at addresses that include the end of the
// bank: same cycles, same low and high addresses, same CPU state.
TEST_F(Helpers, TranslationFormsMatchTheInterpreterResolvers) {
  std::mt19937 rng(99);
  for (const Resolver& r : kResolvers) {
    for (int t = 0; t < 400; t++) {
      Cpu& c = *cpu_;
      c.xf = rng() & 1;
      c.x = (uint16_t)(c.xf ? rng() & 0xff : rng());
      c.y = (uint16_t)(c.xf ? rng() & 0xff : rng());
      c.dp = (uint16_t)(rng() % 3 == 0 ? rng() & 0xff00 : rng());
      c.sp = (uint16_t)rng();
      c.db = (uint8_t)rng();
      const bool write = rng() & 1;
      // The operand's first byte; a quarter of the time right before the end of the bank.
      const uint16_t pcop = (uint16_t)(t % 4 == 0 ? 0xffff - rng() % 3 : rng());
      const uint32_t fa = 0xb30000u | pcop;
      uint32_t v = 0;
      testbus_clear(bus_);
      for (int i = 0; i < r.bytes; i++) v |= (uint32_t)testbus_peek(*bus_, rc_fa(fa, i)) << (8 * i);

      c.pc = pcop;
      const Cpu start = c;
      uint32_t lowI = 0, lowT = 0;
      const uint32_t highI = r.interp(cpu_, &lowI, write);
      const std::string logI = testbus_format(bus_->log);
      c.pc = (uint16_t)(pcop + r.bytes);  // the block has advanced pc before the resolver
      const Cpu afterI = c;

      c = start;
      c.pc = (uint16_t)(pcop + r.bytes);
      testbus_clear(bus_);
      const uint32_t highT = r.trans(cpu_, fa, v, &lowT, write);
      EXPECT_EQ(testbus_format(bus_->log), logI) << r.name << " fa " << std::hex << fa;
      EXPECT_EQ(lowT, lowI) << r.name;
      EXPECT_EQ(highT, highI) << r.name;
      EXPECT_EQ(testbus_state(cpu_), testbus_state(&afterI)) << r.name;
    }
  }
}

TEST_F(Helpers, OperandAddressesStayInsideTheBank) {
  EXPECT_EQ(rc_fa(0xb3ffff, 1), 0xb30000u);
  EXPECT_EQ(rc_fa(0xb3fffe, 2), 0xb30000u);
  EXPECT_EQ(rc_fa(0xb38000, 3), 0xb38003u);
  // An absolute operand whose bytes are at B3:FFFF and B3:0000 is read there.
  uint32_t low = 0;
  rc_adr<OpMode::Abs, CpuWidth>(cpu_, 0xb3ffff, 0x1234, &low, false);
  ASSERT_EQ(bus_->log.size(), 2u);
  EXPECT_EQ(bus_->log[0].adr, 0xb3ffffu);
  EXPECT_EQ(bus_->log[1].adr, 0xb30000u);
  EXPECT_EQ(low, 0x7e1234u);  // the compiled-in value, not the bytes read
}

// Idles that depend on the direct page and on page crossings; the cycle count after the
// operand fetch is what the table states.
TEST_F(Helpers, DirectPageAndPageCrossingIdles) {
  struct Row {
    const char* what;
    uint16_t dp, x;
    bool xf, write;
    int form;  // 0 dp, 1 abs,X
    uint32_t v;
    int idles;
  } rows[] = {
      {"dp $0100: no idle", 0x0100, 0, false, false, 0, 0x12, 0},
      {"dp $0001: one idle", 0x0001, 0, false, false, 0, 0x12, 1},
      {"abs,X 8-bit index, no crossing", 0, 0x0f, true, false, 1, 0x12f0, 0},
      {"abs,X 8-bit index, crossing", 0, 0x10, true, false, 1, 0x12f0, 1},
      {"abs,X store always idles", 0, 0x0f, true, true, 1, 0x12f0, 1},
      {"abs,X 16-bit index always idles", 0, 0x00, false, false, 1, 0x1200, 1},
  };
  for (const Row& r : rows) {
    testbus_clear(bus_);
    cpu_->dp = r.dp;
    cpu_->x = r.x;
    cpu_->xf = r.xf;
    uint32_t low = 0;
    if (r.form == 0) rc_adr<OpMode::Dp, CpuWidth>(cpu_, 0xb38001, r.v, &low, r.write);
    else rc_adr<OpMode::Abx, CpuWidth>(cpu_, 0xb38001, r.v, &low, r.write);
    int idles = 0;
    for (const BusEvent& e : bus_->log) idles += e.kind == 'I';
    EXPECT_EQ(idles, r.idles) << r.what;
  }
}

TEST_F(Helpers, IndirectLongPointerWrapsInBankZero) {
  cpu_->dp = 0xff00;
  uint32_t low = 0;
  rc_adr<OpMode::Idl, CpuWidth>(cpu_, 0xb38001, 0xff, &low, false);  // dp + $FF = $FFFF
  ASSERT_EQ(bus_->log.size(), 4u);  // operand (DL is 0: no idle), three pointer bytes
  EXPECT_EQ(bus_->log[1].adr, 0x00ffffu);
  EXPECT_EQ(bus_->log[2].adr, 0x000000u);
  EXPECT_EQ(bus_->log[3].adr, 0x000001u);
}

TEST_F(Helpers, ImmediateWidths) {
  uint32_t low = 0;
  // The immediate of an accumulator operation (ImmM) and of an index one (ImmX).
  auto imm = [this, &low](uint32_t fa, bool index) {
    if (index) return rc_adr<OpMode::ImmX, CpuWidth>(cpu_, fa, 0x12, &low, false);
    return rc_adr<OpMode::ImmM, CpuWidth>(cpu_, fa, 0x12, &low, false);
  };
  cpu_->mf = true;
  EXPECT_EQ(imm(0xb38001, false), 0u);
  EXPECT_EQ(low, 0xb38001u);
  EXPECT_TRUE(bus_->log.empty());  // the operation reads the immediate itself
  cpu_lda(cpu_, low, 0);
  EXPECT_EQ(bus_->log.size(), 1u);

  cpu_->mf = false;
  cpu_->xf = true;
  EXPECT_EQ(imm(0xb3ffff, false), 0xb30000u);  // 16-bit, wraps in bank
  EXPECT_EQ(imm(0xb38001, true), 0u);          // index width: 8-bit
}

// The poll's place: not taken, before the read; taken, between the read and the idle. An NMI
// requested after cycle n is seen by a poll that comes after it.
TEST_F(Helpers, BranchPollsWhereTheInterpreterDoes) {
  struct Row {
    bool taken;
    int nmiAfter;
    bool seen;
  } rows[] = {
      {false, 1, false},  // not taken: P R — the request after the read comes too late
      {true, 1, true},    // taken: R P I — seen after the read
      {true, 2, false},   // taken: a request after the idle is not seen
  };
  for (const Row& r : rows) {
    testbus_clear(bus_);
    cpu_->nmiWanted = false;
    cpu_->intWanted = false;
    cpu_->pc = 0x8002;
    bus_->nmiAt = r.nmiAfter;
    rc_branch(cpu_, r.taken, 0xb38001, -4);
    EXPECT_EQ(cpu_->intWanted, r.seen) << r.taken << " " << r.nmiAfter;
    EXPECT_EQ(bus_->log.size(), r.taken ? 2u : 1u);
    EXPECT_EQ(cpu_->pc, r.taken ? 0x7ffe : 0x8002);
  }
}

TEST_F(Helpers, WordFetchPollsOnlyWhenAsked) {
  for (bool check : {false, true}) {
    testbus_clear(bus_);
    cpu_->nmiWanted = false;
    cpu_->intWanted = false;
    bus_->nmiAt = 1;
    EXPECT_EQ(rc_f16(cpu_, 0xb3ffff, 0xabcd, check), 0xabcd);
    EXPECT_EQ(cpu_->intWanted, check);
    ASSERT_EQ(bus_->log.size(), 2u);
    EXPECT_EQ(bus_->log[1].adr, 0xb30000u);
  }
}

// Every bus cycle of a shared block goes through the block's width policy, which is where the
// translated code's policies take the console's bus directly: a policy that counts its cycles
// must see every cycle that reaches the bus, for every opcode in the two modes (all 16-bit and
// all 8-bit registers), from states that take the rare paths too (page crossings, emulation
// mode, an interrupt request before the poll, decimal mode).
int g_policyCycles = 0;

template <bool M, bool X>
struct CountingPolicy : CpuFixedWidth<M, X> {
  static uint8_t read(Cpu* cpu, uint32_t adr) {
    g_policyCycles++;
    return testbus_read(cpu->mem, adr);
  }
  static void write(Cpu* cpu, uint32_t adr, uint8_t val) {
    g_policyCycles++;
    testbus_write(cpu->mem, adr, val);
  }
  static void idle(Cpu* cpu) {
    g_policyCycles++;
    testbus_idle(cpu->mem, false);
  }
};

template <class W, size_t... OP>
void runEveryBlock(TestBus* bus, std::mt19937& rng, bool emulation, std::index_sequence<OP...>) {
  (
      [&] {
        Cpu& c = *bus->cpu;
        testbus_clear(bus);
        c.a = (uint16_t)rng();
        c.x = (uint16_t)(W::x(&c) ? rng() & 0xff : rng());
        c.y = (uint16_t)(W::x(&c) ? rng() & 0xff : rng());
        c.dp = (uint16_t)rng();
        c.sp = (uint16_t)(emulation ? 0x100 | (rng() & 0xff) : rng());
        c.db = (uint8_t)rng();
        c.k = 0xb3;
        c.mf = W::m(&c);
        c.xf = W::x(&c);
        c.e = emulation;
        c.c = rng() & 1;
        c.d = rng() & 1;
        c.i = rng() & 1;
        c.nmiWanted = rng() % 4 == 0;
        c.waiting = c.stopped = c.intWanted = false;
        rc_enter(&c, 0xb30000);
        g_policyCycles = 0;
        rc_block<(uint8_t)OP, W>(0xfff0u | (uint64_t)(rng() & 0xffffff) << 16);
        EXPECT_EQ((size_t)g_policyCycles, bus->log.size()) << "opcode " << OP;
        EXPECT_FALSE(bus->log.empty()) << "opcode " << OP;
      }(),
      ...);
}

TEST_F(Helpers, EveryCycleOfASharedBlockGoesThroughItsPolicy) {
  std::mt19937 rng(7);
  for (int t = 0; t < 4; t++) {
    runEveryBlock<CountingPolicy<false, false>>(bus_, rng, false, std::make_index_sequence<256>());
    runEveryBlock<CountingPolicy<true, true>>(bus_, rng, t & 1, std::make_index_sequence<256>());
  }
}

// The accumulator forms as translated code runs them: the shared block of each one with the
// policy the translator names for it (its opcode uses the accumulator's width alone, so only M
// is compiled in), in both widths, from every low byte under high bytes odd and even and with
// the carry in both ways. An 8-bit accumulator keeps its high byte; N and Z of the result in
// its width, the shifts' carry out, INC and DEC keep C; nothing else changes.
struct AccResult {
  uint16_t a;
  bool c, z, n;
};

AccResult accumulatorForm(OpOper oper, bool m, uint16_t a, bool c) {
  using enum OpOper;
  const uint32_t mask = m ? 0xff : 0xffff, top = m ? 0x80 : 0x8000;
  const uint32_t v = a & mask;
  uint32_t r = 0;
  bool cOut = c;
  switch (oper) {
    case Asl: r = v << 1, cOut = v & top; break;
    case Rol: r = (v << 1) | (c ? 1 : 0), cOut = v & top; break;
    case Lsr: r = v >> 1, cOut = v & 1; break;
    case Ror: r = (v >> 1) | (c ? top : 0), cOut = v & 1; break;
    case Inc: r = v + 1; break;
    case Dec: r = v - 1; break;
    default: ADD_FAILURE() << "not an accumulator form";
  }
  r &= mask;
  return {(uint16_t)((a & ~mask) | r), cOut, r == 0, (r & top) != 0};
}

template <size_t... OP>
int runAccumulatorBlocks(TestBus* bus, std::mt19937& rng, std::index_sequence<OP...>) {
  int forms = 0;
  (
      [&] {
        constexpr OpcodeInfo info = opcodes_info((uint8_t)OP);
        if constexpr (info.mode == OpMode::Acc) {
          static_assert(info.widths.m && !info.widths.x, "the policy below is the wrong one");
          forms++;
          Cpu& c = *bus->cpu;
          for (bool m : {true, false}) {
            for (uint16_t high : {0x12, 0x13, 0x80, 0xff}) {
              for (unsigned low = 0; low < 256; low++) {
                for (bool carry : {false, true}) {
                  testbus_clear(bus);
                  c.a = (uint16_t)(high << 8 | low);
                  c.x = (uint16_t)rng() & 0xff;
                  c.y = (uint16_t)rng() & 0xff;
                  c.dp = (uint16_t)rng();
                  c.sp = (uint16_t)rng();
                  c.db = (uint8_t)rng();
                  c.k = 0xb3;
                  c.pc = 0x1111;
                  c.mf = m;
                  c.xf = true;
                  c.e = false;
                  c.c = carry;
                  c.z = rng() & 1;
                  c.n = rng() & 1;
                  c.v = rng() & 1;
                  c.d = rng() & 1;
                  c.i = rng() & 1;
                  c.nmiWanted = c.irqWanted = c.intWanted = false;
                  c.waiting = c.stopped = false;
                  Cpu want = c;
                  const AccResult r = accumulatorForm(info.oper, m, c.a, carry);
                  want.a = r.a;
                  want.c = r.c;
                  want.z = r.z;
                  want.n = r.n;
                  want.pc = 0x8001;
                  rc_enter(&c, 0xb30000);
                  if (m) rc_block<(uint8_t)OP, rc_wm1>(0x8000);
                  else rc_block<(uint8_t)OP, rc_wm0>(0x8000);
                  ASSERT_EQ(testbus_state(&c), testbus_state(&want))
                      << info.mnemonic << " A from " << std::hex << (high << 8 | low) << " m" << m
                      << " carry " << carry;
                }
              }
            }
          }
        }
      }(),
      ...);
  return forms;
}

TEST_F(Helpers, AccumulatorFormsOfTheTranslatedCodeInBothWidths) {
  std::mt19937 rng(3);
  // ASL, ROL, LSR, ROR, INC and DEC A.
  EXPECT_EQ(runAccumulatorBlocks(bus_, rng, std::make_index_sequence<256>()), 6);
}

}  // namespace
