// Instruction helpers of the translated code; every generated bank file includes this header.
//
// Group 1 is the interpreter's own operations (cpu_ops.h): one text for both paths, so a
// translated instruction performs the interpreter's bus cycles, flag updates and interrupt
// polls exactly. A block runs its opcode's entry of the interpreter's opcode table,
// cpu_instr, with two things fixed when the code is made: the register widths of its mode
// (rc_w0 ... rc_w3) and the operand bytes, which RcStream reads at their compiled-in
// addresses and yields as compiled-in values.
//
// Group 2 are the translation forms under their own names (rc_f8, rc_f16, rc_branch and the
// rc_adr addressing modes): the interpreter's resolvers and branch step on an RcStream.
// Operand bytes after the first are at rc_fa(fa, i), which stays inside fa's bank.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "cpu_ops.h"
#include "rc_tables.h"
#include "vexa.h"

// The address i bytes after fa, inside fa's bank.
static inline uint32_t rc_fa(uint32_t fa, int i) {
  return (fa & 0xff0000) | ((fa + (uint32_t)i) & 0xffff);
}

// The operand bytes of one translated instruction: each read happens at its compiled-in
// address and yields the compiled-in byte; pc already holds the next instruction's address.
struct RcStream {
  uint32_t fa;  // address of the next operand byte
  uint32_t v;   // the operand bytes not read yet, the next one lowest
  uint8_t byte(Cpu* cpu) {
    cpu_read(cpu, fa);
    uint8_t b = (uint8_t)v;
    v >>= 8;
    fa = rc_fa(fa, 1);
    return b;
  }
  uint16_t word(Cpu* cpu, bool intCheck) {
    uint8_t low = byte(cpu);
    if (intCheck) cpu_checkInt(cpu);
    return (uint16_t)(low | (byte(cpu) << 8));
  }
  uint32_t longAdr(Cpu* cpu) {
    uint32_t adr = byte(cpu);
    adr |= (uint32_t)byte(cpu) << 8;
    adr |= (uint32_t)byte(cpu) << 16;
    return adr;
  }
  uint16_t pos(const Cpu*) const { return (uint16_t)fa; }
  // Immediate operands of the read operations are read from the ROM at run time.
  uint32_t immediate(Cpu*, uint32_t* low, bool byte) {
    *low = fa;
    return byte ? 0 : rc_fa(fa, 1);
  }
  // BIT #imm: the same reads, the compiled-in value.
  uint16_t bitImmediate(Cpu* cpu, bool byte) {
    if (byte) {
      cpu_checkInt(cpu);
      cpu_read(cpu, fa);
      return (uint16_t)(v & 0xff);
    }
    cpu_read(cpu, fa);
    cpu_checkInt(cpu);
    cpu_read(cpu, rc_fa(fa, 1));
    return (uint16_t)(v & 0xffff);
  }
};

// The register widths of the four modes (mode = xf * 2 + mf).
using rc_w0 = CpuFixedWidth<false, false>;
using rc_w1 = CpuFixedWidth<true, false>;
using rc_w2 = CpuFixedWidth<false, true>;
using rc_w3 = CpuFixedWidth<true, true>;

// ---- Group 2: instruction-stream fetches ----

// One instruction-stream byte: the read happens, its value is the compiled-in v.
static inline uint8_t rc_f8(Cpu* cpu, uint32_t fa, uint8_t v) {
  cpu_read(cpu, fa);
  return v;
}

// Two instruction-stream bytes, with the poll between them when intCheck.
static inline uint16_t rc_f16(Cpu* cpu, uint32_t fa, uint16_t v, bool intCheck) {
  RcStream s{fa, v};
  return s.word(cpu, intCheck);
}

// The interpreter's branch step with the offset compiled in; pc already holds the address of
// the next instruction.
static inline void rc_branch(Cpu* cpu, bool check, uint32_t fa, int8_t off) {
  RcStream s{fa, (uint8_t)off};
  cpu_doBranch(cpu, s, check);
}

// ---- Group 2: addressing modes, the interpreter's resolvers on a compiled-in operand ----

static inline uint32_t rc_adrImm(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low, bool xFlag) {
  RcStream s{fa, v};
  return cpu_adrImm<CpuWidth>(cpu, s, low, xFlag);
}

#define RC_ADR(name)                                                                      \
  static inline uint32_t rc_adr##name(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) { \
    RcStream s{fa, v};                                                                    \
    return cpu_adr##name<CpuWidth>(cpu, s, low);                                          \
  }
#define RC_ADR_W(name)                                                                  \
  static inline uint32_t rc_adr##name(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low, \
                                      bool write) {                                     \
    RcStream s{fa, v};                                                                  \
    return cpu_adr##name<CpuWidth>(cpu, s, low, write);                                 \
  }
// clang-format off
RC_ADR(Dp) RC_ADR(Dpx) RC_ADR(Dpy) RC_ADR(Idp) RC_ADR(Idx) RC_ADR(Idl) RC_ADR(Ily) RC_ADR(Sr)
RC_ADR(Isy) RC_ADR(Abs) RC_ADR(Abl) RC_ADR(Alx)
RC_ADR_W(Idy) RC_ADR_W(Abx) RC_ADR_W(Aby)
// clang-format on
#undef RC_ADR
#undef RC_ADR_W

    // ---- Chunk support ----

    // The exit test of a block that would continue within its chunk: an interrupt is wanted, the
    // CPU waits or stops, or the console's vertical blank or frame counter changed since the
    // chunk was entered.
    static inline bool rc_leave(const Cpu* cpu, const Vexa* s, bool v0, uint32_t f0) {
  return cpu->intWanted || cpu->waiting || cpu->stopped || s->inVblank != v0 || s->frames != f0;
}

// The register-width mode of the CPU: xf * 2 + mf.
static inline unsigned rc_mode(const Cpu* cpu) { return (cpu->xf ? 2u : 0u) | (cpu->mf ? 1u : 0u); }
