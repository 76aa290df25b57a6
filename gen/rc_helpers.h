// Instruction helpers of the translated code; every generated bank file includes this header.
//
// Group 1 is the interpreter's own operations (cpu_ops.h): one text for both paths, so a
// translated instruction performs the interpreter's bus cycles, flag updates and interrupt
// polls exactly.
//
// Group 2 are the translation forms (rc_f8, rc_f16, rc_branch and rc_adr, the addressing modes):
// the interpreter's fetches, resolvers and branch step with the operand bytes read at their
// compiled-in addresses and their values compiled in. Operand bytes after the first are at
// rc_fa(fa, i), which stays inside fa's bank.
//
// A translated case is one call of the shared block of its opcode and width policy (rc_block,
// made once for the whole program in the translation's blocks.cpp) with the opcode's address
// and the operand's value. The block fetches the opcode with rc_f8 (a memory instruction: the
// opcode and its operand bytes together, rc_fetch); a memory instruction then calls the rc_adr
// form of its addressing mode and its operation (cpu_lda, ...); a branch runs the interpreter's
// branch step (rc_branch, or on the offset read with the opcode); any other instruction runs its
// entry of the interpreter's opcode table, cpu_instr, on an RcStream, whose operand bytes go
// through rc_f8 and rc_f16. All of them take the register widths that the opcode uses
// (opcodes_widths) as the constants of the case's mode, any other width from the CPU, and the
// console's bus without the callbacks where the callbacks are the console's (rc_w0 ... rc_wr).
//
// Every function here has one copy in the program, whatever the number of files that include it.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "cpu_ops.h"
#include "rc_tables.h"
#include "vexa.h"
#include "vexa_bus.h"

// The address i bytes after fa, inside fa's bank.
inline uint32_t rc_fa(uint32_t fa, int i) {
  return (fa & 0xff0000) | ((fa + (uint32_t)i) & 0xffff);
}

// ---- Group 2: instruction-stream fetches ----

// One instruction-stream byte: the read happens, its value is the compiled-in v.
template <class W = CpuWidth>
[[gnu::always_inline]] inline uint8_t rc_f8(Cpu* cpu, uint32_t fa, uint8_t v) {
  cpu_read<W>(cpu, fa);
  return v;
}

// Two instruction-stream bytes, with the poll between them when intCheck.
template <class W = CpuWidth>
[[gnu::always_inline]] inline uint16_t rc_f16(Cpu* cpu, uint32_t fa, uint16_t v, bool intCheck) {
  rc_f8<W>(cpu, fa, (uint8_t)v);
  if (intCheck) cpu_checkInt(cpu);
  rc_f8<W>(cpu, rc_fa(fa, 1), (uint8_t)(v >> 8));
  return v;
}

// The operand bytes of one translated instruction as the interpreter's operations take them:
// each is fetched at its compiled-in address and yields the compiled-in byte; pc already holds
// the next instruction's address.
template <class W>
struct RcStream {
  uint32_t fa;  // address of the next operand byte
  uint32_t v;   // the operand bytes not fetched yet, the next one lowest
  uint8_t byte(Cpu* cpu) {
    uint8_t b = rc_f8<W>(cpu, fa, (uint8_t)v);
    v >>= 8;
    fa = rc_fa(fa, 1);
    return b;
  }
  uint16_t word(Cpu* cpu, bool intCheck) {
    uint16_t w = rc_f16<W>(cpu, fa, (uint16_t)v, intCheck);
    v >>= 16;
    fa = rc_fa(fa, 2);
    return w;
  }
  uint32_t longAdr(Cpu* cpu) {
    uint32_t adr = word(cpu, false);
    return adr | (uint32_t)byte(cpu) << 16;
  }
  uint16_t pos(const Cpu*) const { return (uint16_t)fa; }
  // Immediate operands of the read operations are read from the ROM at run time.
  uint32_t immediate(Cpu*, uint32_t* low, bool byte) {
    *low = fa;
    return byte ? 0 : rc_fa(fa, 1);
  }
  // BIT #imm: the reads of a read operation (8-bit: P R; 16-bit: R P R), the compiled-in value.
  uint16_t bitImmediate(Cpu* cpu, bool byte) {
    if (!byte) return rc_f16<W>(cpu, fa, (uint16_t)v, true);
    cpu_checkInt(cpu);
    return rc_f8<W>(cpu, fa, (uint8_t)v);
  }
};

// The operand bytes of a translated memory instruction after its stream was fetched whole
// (rc_fetch): the resolver takes their compiled-in values without further bus cycles. Memory
// instructions fetch their operand bytes first and without a poll between them, so the
// fetch can come before the resolver.
template <class W>
struct RcFetched {
  uint32_t fa;
  uint32_t v;
  uint8_t byte(Cpu*) {
    uint8_t b = (uint8_t)v;
    v >>= 8;
    fa = rc_fa(fa, 1);
    return b;
  }
  uint16_t word(Cpu*, bool) {
    uint16_t w = (uint16_t)v;
    v >>= 16;
    fa = rc_fa(fa, 2);
    return w;
  }
  uint32_t longAdr(Cpu*) { return v & 0xffffff; }
};

// The policies of the shared blocks: the register widths a block compiles in (from Widths; the
// others are read at run time), and the bus. Where the CPU's callbacks are the console's, each
// bus cycle is the console's own cycle made here without the call (vexa_bus.h: the same cycle
// the callback makes, in the same order); otherwise, as on a test's recording bus, it is one
// call of the callbacks.
template <class Widths>
struct RcWidth : Widths {
  // The CPU reads, or writes, through the console's own cycles.
  static bool consoleReads(const Cpu* cpu) { return cpu->read == vexa_cpuRead; }
  static bool consoleWrites(const Cpu* cpu) { return cpu->write == vexa_cpuWrite; }

  [[gnu::noinline]] static uint8_t read(Cpu* cpu, uint32_t adr) {
    if (consoleReads(cpu)) [[likely]]
      return vexa_busRead((Vexa*)cpu->mem, adr);
    return cpu->read(cpu->mem, adr);
  }
  [[gnu::noinline]] static void write(Cpu* cpu, uint32_t adr, uint8_t val) {
    if (consoleWrites(cpu)) [[likely]]
      return vexa_busWrite((Vexa*)cpu->mem, adr, val);
    cpu->write(cpu->mem, adr, val);
  }
  [[gnu::always_inline]] static void idle(Cpu* cpu) {
    if (cpu->idle == vexa_cpuIdle) [[likely]]
      return vexa_busIdle((Vexa*)cpu->mem);
    cpu->idle(cpu->mem, false);
  }
  // The two cycles of a word (cpu_readWord, cpu_writeWord): on the console's common path made
  // at once, the poll after them (the cycles of the common path raise no interrupt request),
  // else one after the other. (The cycles one by one are a function of their own, so that the
  // common path saves no registers.)
  [[gnu::noinline]] static uint16_t readWord(Cpu* cpu, uint32_t adrl, uint32_t adrh,
                                             bool intCheck) {
    uint16_t value;
    if (consoleReads(cpu) && vexa_busReadPair((Vexa*)cpu->mem, adrl, adrh, &value)) [[likely]] {
      if (intCheck) cpu_checkInt(cpu);
      return value;
    }
    return readWordOneByOne(cpu, adrl, adrh, intCheck);
  }
  [[gnu::noinline]] static uint16_t readWordOneByOne(Cpu* cpu, uint32_t adrl, uint32_t adrh,
                                                     bool intCheck) {
    uint8_t low = read(cpu, adrl);
    if (intCheck) cpu_checkInt(cpu);
    return (uint16_t)(low | (read(cpu, adrh) << 8));
  }
  [[gnu::noinline]] static void writeWord(Cpu* cpu, uint32_t adrl, uint32_t adrh, uint16_t value,
                                          bool reversed, bool intCheck) {
    const uint32_t first = reversed ? adrh : adrl, second = reversed ? adrl : adrh;
    const uint8_t firstVal = (uint8_t)(reversed ? value >> 8 : value);
    const uint8_t secondVal = (uint8_t)(reversed ? value : value >> 8);
    if (consoleWrites(cpu) &&
        vexa_busWritePair((Vexa*)cpu->mem, first, firstVal, second, secondVal)) [[likely]] {
      if (intCheck) cpu_checkInt(cpu);
      return;
    }
    writePairOneByOne(cpu, first, firstVal, second, secondVal, intCheck);
  }
  [[gnu::noinline]] static void writePairOneByOne(Cpu* cpu, uint32_t first, uint8_t firstVal,
                                                  uint32_t second, uint8_t secondVal,
                                                  bool intCheck) {
    write(cpu, first, firstVal);
    if (intCheck) cpu_checkInt(cpu);
    write(cpu, second, secondVal);
  }
  // `count` reads of the instruction stream from adr on, counted at once where all of them take
  // the console's common path; false, with nothing done, otherwise (rc_fetchAtOnce).
  [[gnu::always_inline]] static bool fetchAtOnce(Cpu* cpu, uint32_t adr, unsigned count) {
    return consoleReads(cpu) && vexa_busFetchRun((Vexa*)cpu->mem, adr, count);
  }
  // `count` reads of the instruction stream from adr on, in order (rc_fetch).
  [[gnu::noinline]] static void fetch(Cpu* cpu, uint32_t adr, unsigned count) {
    if (fetchAtOnce(cpu, adr, count)) [[likely]]
      return;
    fetchOneByOne(cpu, adr, count);
  }
  [[gnu::noinline]] static void fetchOneByOne(Cpu* cpu, uint32_t adr, unsigned count) {
    for (unsigned i = 0; i < count; i++) read(cpu, rc_fa(adr, (int)i));
  }
};

// The accumulator's width compiled in, the index registers' read at run time, and the reverse.
template <bool M>
struct RcFixedM : CpuCallbacks {
  static constexpr bool m(const Cpu*) { return M; }
  static bool x(const Cpu* cpu) { return cpu->xf; }
};
template <bool X>
struct RcFixedX : CpuCallbacks {
  static bool m(const Cpu* cpu) { return cpu->mf; }
  static constexpr bool x(const Cpu*) { return X; }
};

// Both widths of a mode (mode = xf * 2 + mf), one of them, or none: the translator names for each
// case the policy of the widths its opcode uses (opcodes_widths).
using rc_w0 = RcWidth<CpuFixedWidth<false, false>>;
using rc_w1 = RcWidth<CpuFixedWidth<true, false>>;
using rc_w2 = RcWidth<CpuFixedWidth<false, true>>;
using rc_w3 = RcWidth<CpuFixedWidth<true, true>>;
using rc_wm0 = RcWidth<RcFixedM<false>>;
using rc_wm1 = RcWidth<RcFixedM<true>>;
using rc_wx0 = RcWidth<RcFixedX<false>>;
using rc_wx1 = RcWidth<RcFixedX<true>>;
using rc_wr = RcWidth<CpuWidth>;

// The reads of `count` instruction-stream bytes from adr on (an opcode and its operand), in
// order: through the policy's own fetch where it has one, else one read after the other.
template <class W>
[[gnu::always_inline]] inline void rc_fetch(Cpu* cpu, uint32_t adr, unsigned count) {
  if constexpr (requires { W::fetch(cpu, adr, count); }) {
    W::fetch(cpu, adr, count);
  } else {
    for (unsigned i = 0; i < count; i++) cpu_read<W>(cpu, rc_fa(adr, (int)i));
  }
}

// The reads of `count` instruction-stream bytes from adr on, made at once when the policy can
// tell that all of them take the console's common path; false, with nothing done, otherwise.
template <class W>
[[gnu::always_inline]] inline bool rc_fetchAtOnce(Cpu* cpu, uint32_t adr, unsigned count) {
  if constexpr (requires { W::fetchAtOnce(cpu, adr, count); }) {
    return W::fetchAtOnce(cpu, adr, count);
  } else {
    return false;
  }
}

// ---- Group 2: the branch step and the addressing modes ----

// The interpreter's branch step with the offset compiled in; pc already holds the address of
// the next instruction.
template <class W = CpuWidth>
[[gnu::always_inline]] inline void rc_branch(Cpu* cpu, bool check, uint32_t fa, int8_t off) {
  RcStream<W> s{fa, (uint8_t)off};
  cpu_doBranch<W>(cpu, s, check);
}

// The resolver of an addressing mode of the opcode table (cpu_adr, the interpreter's own) on a
// compiled-in operand, with the widths of W (the run-time flags unless a block gives its
// mode's). S is the stream of the operand bytes: RcStream (fetched here) or RcFetched (already
// fetched); `write` is passed where the mode takes it.
template <OpMode MODE, class W, class S = RcStream<W>>
[[gnu::always_inline]] inline uint32_t rc_adr(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low,
                                              bool write) {
  S s{fa, v};
  return cpu_adr<MODE, W>(cpu, s, low, write);
}

// ---- Chunk support ----

// The exit test of a block that would continue within its chunk: an interrupt is wanted, the
// CPU waits or stops, or the console's vertical blank or frame counter changed since the
// chunk was entered. Only WAI and STP make the CPU wait or stop, and the chunk returns after
// them whatever the test says, so the blocks of all other instructions test the rest alone.
template <uint8_t OP>
inline bool rc_leave(const Cpu* cpu, const Vexa* s, bool v0, uint32_t f0) {
  if constexpr (OP == 0xcb || OP == 0xdb) return true;
  return cpu->intWanted || s->inVblank != v0 || s->frames != f0;
}
static_assert(opcodes_info(0xcb).succ == OpSucc::Leave && opcodes_info(0xdb).succ == OpSucc::Leave);

// The register-width mode of the CPU: xf * 2 + mf.
inline unsigned rc_mode(const Cpu* cpu) { return (cpu->xf ? 2u : 0u) | (cpu->mf ? 1u : 0u); }

// What a chunk sets once at entry: the CPU, the console, the console's vertical-blank
// flag and frame counter at entry, and the bank the chunk was translated from
// (compiled in, bank << 16).
struct RcRun {
  Cpu* cpu;
  const Vexa* s;
  uint32_t bank;
  uint32_t f0;
  bool v0;
};

// The record of the chunk that runs, which its blocks read: one chunk runs at a time (the hook
// calls it, and it returns before anything else runs), so one record serves them all and a case
// passes only its own address and operand.
inline RcRun rc_run;

inline void rc_enter(Cpu* cpu, uint32_t bank) {
  const Vexa* s = (const Vexa*)cpu->mem;
  rc_run = RcRun{cpu, s, bank, s->frames, s->inVblank};
}

// The block of one translated instruction, up to its successor: pc set to the next
// instruction, the opcode fetch, the body (a memory instruction: the translation form of its
// addressing mode and its operation; a branch: the interpreter's branch step; any other
// instruction: its entry of the opcode table on the compiled-in operand bytes), rc_icount, and
// the exit test as the result. One out-of-line copy per opcode and width policy serves every
// case of the program; a case passes the opcode's address within the chunk's bank and the
// operand's value (av: the address in bits 0-15, the value above).
template <uint8_t OP, class W>
[[gnu::noinline, gnu::flatten]] bool rc_block(uint64_t av) {
  constexpr OpcodeInfo info = opcodes_info(OP);
  const RcRun* const r = &rc_run;
  Cpu* const cpu = r->cpu;
  const uint16_t pc = (uint16_t)av;
  const uint32_t v = (uint32_t)(av >> 16);
  const uint32_t adr = r->bank | pc;
  const uint32_t fa = rc_fa(adr, 1);
  cpu->pc = (uint16_t)(pc + opcodes_length(OP, W::m(cpu), W::x(cpu)));
  if constexpr (opcodes_isMemory(info) && info.mode != OpMode::ImmM && info.mode != OpMode::ImmX) {
    // The opcode and the operand bytes, then the resolver on the fetched operand.
    rc_fetch<W>(cpu, adr, 1 + opcodes_operandBytes(info.mode, false, false));
    uint32_t low = 0;
    uint32_t high = rc_adr<info.mode, W, RcFetched<W>>(cpu, fa, v, &low, opcodes_writes(info.oper));
    cpu_operate<info.oper, W>(cpu, low, high);
  } else if constexpr (opcodes_isMemory(info)) {
    // Immediate: the operation reads its operand.
    rc_f8<W>(cpu, adr, OP);
    uint32_t low = 0;
    uint32_t high = rc_adr<info.mode, W>(cpu, fa, v, &low, false);
    cpu_operate<info.oper, W>(cpu, low, high);
  } else if constexpr (info.mode == OpMode::Rel) {
    const bool taken = cpu_branchTaken(cpu, OP);
    if (rc_fetchAtOnce<W>(cpu, adr, 2)) {
      // The opcode and the offset read at once on the common path, which raises no interrupt
      // request, then the interpreter's branch step on the fetched offset: its poll sees what
      // it sees before or after the offset's read.
      RcFetched<W> s{fa, v};
      cpu_doBranch<W>(cpu, s, taken);
    } else {
      rc_f8<W>(cpu, adr, OP);
      rc_branch<W>(cpu, taken, fa, (int8_t)v);
    }
  } else {
    rc_f8<W>(cpu, adr, OP);
    RcStream<W> s{fa, v};
    cpu_instr<OP, W>(cpu, s);
  }
  rc_icount++;
  return rc_leave<OP>(cpu, r->s, r->v0, r->f0);
}

// A case as generated code writes it: the opcode's address in the bank and the operand value.
template <uint8_t OP, class W>
[[gnu::always_inline]] inline bool rc_case(uint16_t pc, uint32_t v) {
  return rc_block<OP, W>(pc | (uint64_t)v << 16);
}
