// The 65C816's micro-operations, addressing modes and data operations. Each is a fixed
// sequence of bus cycles through the bus of its policy (the record's callbacks, below) with the
// interrupt poll at a fixed place. The interpreter (cpu.cpp) builds every instruction from
// these, and the translated game code includes this same header, so both paths perform
// identical bus traffic. Every function has one copy in the program.
//
// Addressing resolvers return two 24-bit addresses: the operand's first byte through `low`
// and its second byte as the result. 8-bit operations use `low` only.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "opcodes.h"

// ---- Register widths and the bus ----
// Every operation takes its register widths and its bus cycles from a policy W. The
// interpreter's CpuWidth reads mf and xf; the translated code, whose case is chosen by the
// register-width mode, uses CpuFixedWidth with the mode's widths as constants (inside a case the
// constants and the flags always agree, so both are the same operation). Both make each bus
// cycle one call of the record's callbacks; the translated code's own policies (rc_helpers.h)
// make the same cycle on the console's bus without the call when the callbacks are the
// console's. A policy may also make the two cycles of a word itself (readWord, writeWord, with
// the poll between them where asked): the same cycles in the same order.
struct CpuCallbacks {
  static uint8_t read(Cpu* cpu, uint32_t adr) { return cpu->read(cpu->mem, adr); }
  static void write(Cpu* cpu, uint32_t adr, uint8_t val) { cpu->write(cpu->mem, adr, val); }
  static void idle(Cpu* cpu) { cpu->idle(cpu->mem, false); }
};

struct CpuWidth : CpuCallbacks {
  static bool m(const Cpu* cpu) { return cpu->mf; }
  static bool x(const Cpu* cpu) { return cpu->xf; }
};

template <bool M, bool X>
struct CpuFixedWidth : CpuCallbacks {
  static constexpr bool m(const Cpu*) { return M; }
  static constexpr bool x(const Cpu*) { return X; }
};

// ---- Bus primitives ----

template <class W = CpuWidth>
inline uint8_t cpu_read(Cpu* cpu, uint32_t adr) {
  return W::read(cpu, adr);
}

template <class W = CpuWidth>
inline void cpu_write(Cpu* cpu, uint32_t adr, uint8_t val) {
  W::write(cpu, adr, val);
}

template <class W = CpuWidth>
inline void cpu_idle(Cpu* cpu) {
  W::idle(cpu);
}

// The internal cycles of a waiting or stopped CPU (the interpreter's run loop).
inline void cpu_idleWait(Cpu* cpu) { cpu->idle(cpu->mem, true); }

// The interrupt poll; it takes no bus cycle.
inline void cpu_checkInt(Cpu* cpu) {
  cpu->intWanted = cpu->nmiWanted || (cpu->irqWanted && !cpu->i);
}

inline uint32_t cpu_pcAdr(const Cpu* cpu) {
  return (static_cast<uint32_t>(cpu->k) << 16) | cpu->pc;
}

// These reads of the instruction stream, and CpuStream's, are inline in every case of the
// interpreter: in its one function of all cases GCC would otherwise call some of them out of
// line, in hot cases too, where the call costs about as much as the reads.
//
// One byte of the instruction stream; pc wraps within the bank.
template <class W = CpuWidth>
[[gnu::always_inline]] inline uint8_t cpu_readOpcode(Cpu* cpu) {
  uint8_t val = cpu_read<W>(cpu, cpu_pcAdr(cpu));
  cpu->pc++;
  return val;
}

template <class W = CpuWidth>
[[gnu::always_inline]] inline uint16_t cpu_readOpcodeWord(Cpu* cpu, bool intCheck) {
  uint8_t low = cpu_readOpcode<W>(cpu);
  if (intCheck) cpu_checkInt(cpu);
  return static_cast<uint16_t>(low | (cpu_readOpcode<W>(cpu) << 8));
}

// ---- Instruction stream ----
// The operand bytes of an instruction come from a stream S. The interpreter's CpuStream
// reads them at k:pc with pc advancing (through the callbacks); the translated code's stream
// (rc_helpers.h) reads them at compiled-in addresses and yields compiled-in values, with pc
// already past the instruction. Both perform the same bus cycles.
struct CpuStream {
  uint8_t byte(Cpu* cpu) { return cpu_readOpcode<CpuWidth>(cpu); }
  [[gnu::always_inline]] uint16_t word(Cpu* cpu, bool intCheck) {
    return cpu_readOpcodeWord<CpuWidth>(cpu, intCheck);
  }
  uint32_t longAdr(Cpu* cpu) {
    uint32_t adr = cpu_readOpcode<CpuWidth>(cpu);
    adr |= static_cast<uint32_t>(cpu_readOpcode<CpuWidth>(cpu)) << 8;
    adr |= static_cast<uint32_t>(cpu_readOpcode<CpuWidth>(cpu)) << 16;
    return adr;
  }
  // The address of the next stream byte (what pc holds part-way through the instruction).
  uint16_t pos(const Cpu* cpu) const { return cpu->pc; }
  // Immediate operand: no bus cycle here; low and the returned high address are where the
  // operation reads it.
  uint32_t immediate(Cpu* cpu, uint32_t* low, bool byte) {
    *low = cpu_pcAdr(cpu);
    if (byte) {
      cpu->pc++;
      return 0;
    }
    uint32_t high = (static_cast<uint32_t>(cpu->k) << 16) | ((cpu->pc + 1) & 0xffff);
    cpu->pc = static_cast<uint16_t>(cpu->pc + 2);
    return high;
  }
  // The operand of BIT #imm, read as a read operation reads (8-bit: P R; 16-bit: R P R).
  uint16_t bitImmediate(Cpu* cpu, bool byte);
};

// ---- Flags ----

inline uint8_t cpu_getFlags(const Cpu* cpu) {
  uint8_t val = 0;
  if (cpu->n) val |= 0x80;
  if (cpu->v) val |= 0x40;
  if (cpu->mf) val |= 0x20;
  if (cpu->xf) val |= 0x10;
  if (cpu->d) val |= 0x08;
  if (cpu->i) val |= 0x04;
  if (cpu->z) val |= 0x02;
  if (cpu->c) val |= 0x01;
  return val;
}

// Emulation mode forces 8-bit registers and the stack into page 1; an 8-bit index width
// clears the index registers' high bytes. The accumulator's high byte is always kept.
inline void cpu_setFlags(Cpu* cpu, uint8_t val) {
  cpu->n = val & 0x80;
  cpu->v = val & 0x40;
  cpu->mf = val & 0x20;
  cpu->xf = val & 0x10;
  cpu->d = val & 0x08;
  cpu->i = val & 0x04;
  cpu->z = val & 0x02;
  cpu->c = val & 0x01;
  if (cpu->e) {
    cpu->mf = true;
    cpu->xf = true;
    cpu->sp = static_cast<uint16_t>((cpu->sp & 0xff) | 0x100);
  }
  if (cpu->xf) {
    cpu->x &= 0xff;
    cpu->y &= 0xff;
  }
}

inline void cpu_setZN(Cpu* cpu, uint16_t value, bool byte) {
  if (byte) {
    cpu->z = (value & 0xff) == 0;
    cpu->n = value & 0x80;
  } else {
    cpu->z = value == 0;
    cpu->n = value & 0x8000;
  }
}

// ---- Words ----

template <class W = CpuWidth>
inline uint16_t cpu_readWord(Cpu* cpu, uint32_t adrl, uint32_t adrh, bool intCheck) {
  if constexpr (requires { W::readWord(cpu, adrl, adrh, intCheck); }) {
    return W::readWord(cpu, adrl, adrh, intCheck);
  }
  uint8_t low = cpu_read<W>(cpu, adrl);
  if (intCheck) cpu_checkInt(cpu);
  return static_cast<uint16_t>(low | (cpu_read<W>(cpu, adrh) << 8));
}

template <class W = CpuWidth>
inline void cpu_writeWord(Cpu* cpu, uint32_t adrl, uint32_t adrh, uint16_t value, bool reversed,
                          bool intCheck) {
  if constexpr (requires { W::writeWord(cpu, adrl, adrh, value, reversed, intCheck); }) {
    W::writeWord(cpu, adrl, adrh, value, reversed, intCheck);
    return;
  }
  if (reversed) {
    cpu_write<W>(cpu, adrh, static_cast<uint8_t>(value >> 8));
    if (intCheck) cpu_checkInt(cpu);
    cpu_write<W>(cpu, adrl, static_cast<uint8_t>(value));
  } else {
    cpu_write<W>(cpu, adrl, static_cast<uint8_t>(value));
    if (intCheck) cpu_checkInt(cpu);
    cpu_write<W>(cpu, adrh, static_cast<uint8_t>(value >> 8));
  }
}

// ---- Stack (bank 0; every push and pull wraps within page 1 in emulation mode) ----

template <class W = CpuWidth>
inline void cpu_pushByte(Cpu* cpu, uint8_t value) {
  cpu_write<W>(cpu, cpu->sp, value);
  if (cpu->e) cpu->sp = static_cast<uint16_t>(0x100 | ((cpu->sp - 1) & 0xff));
  else cpu->sp--;
}

template <class W = CpuWidth>
inline uint8_t cpu_pullByte(Cpu* cpu) {
  if (cpu->e) cpu->sp = static_cast<uint16_t>(0x100 | ((cpu->sp + 1) & 0xff));
  else cpu->sp++;
  return cpu_read<W>(cpu, cpu->sp);
}

template <class W = CpuWidth>
inline void cpu_pushWord(Cpu* cpu, uint16_t value, bool intCheck) {
  cpu_pushByte<W>(cpu, static_cast<uint8_t>(value >> 8));
  if (intCheck) cpu_checkInt(cpu);
  cpu_pushByte<W>(cpu, static_cast<uint8_t>(value));
}

template <class W = CpuWidth>
inline uint16_t cpu_pullWord(Cpu* cpu, bool intCheck) {
  uint8_t low = cpu_pullByte<W>(cpu);
  if (intCheck) cpu_checkInt(cpu);
  return static_cast<uint16_t>(low | (cpu_pullByte<W>(cpu) << 8));
}

// ---- Branch: no page-crossing cycle, in either mode ----

template <class W, class S>
inline void cpu_doBranch(Cpu* cpu, S& s, bool check) {
  if (check) {
    uint8_t offset = s.byte(cpu);
    cpu_checkInt(cpu);
    cpu_idle<W>(cpu);
    cpu->pc = static_cast<uint16_t>(cpu->pc + static_cast<int8_t>(offset));
  } else {
    cpu_checkInt(cpu);
    s.byte(cpu);
  }
}

// ---- Addressing modes ----

inline bool cpu_dpLowSet(const Cpu* cpu) { return (cpu->dp & 0xff) != 0; }

// Immediate: no bus cycle here; the operation reads the bytes where the stream says.
template <class W, class S>
inline uint32_t cpu_adrImm(Cpu* cpu, S& s, uint32_t* low, bool xFlag) {
  return s.immediate(cpu, low, xFlag ? W::x(cpu) : W::m(cpu));
}

// Second cycle of a two-cycle implied instruction: a dropped read of the next opcode byte
// when the poll found an interrupt, an idle otherwise. Inline in every instruction that uses
// it, as the write of the accumulator below (cpu_setAcc), so that no one-byte instruction
// makes a call for them.
template <class W = CpuWidth>
[[gnu::always_inline]] inline void cpu_adrImp(Cpu* cpu) {
  cpu_checkInt(cpu);
  if (cpu->intWanted) cpu_read<W>(cpu, cpu_pcAdr(cpu));
  else cpu_idle<W>(cpu);
}

template <class W, class S>
inline uint32_t cpu_adrDp(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  *low = (cpu->dp + adr) & 0xffff;
  return (cpu->dp + adr + 1) & 0xffff;
}

template <class W, class S>
inline uint32_t cpu_adrDpx(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  cpu_idle<W>(cpu);
  *low = (cpu->dp + cpu->x + adr) & 0xffff;
  return (cpu->dp + cpu->x + adr + 1) & 0xffff;
}

template <class W, class S>
inline uint32_t cpu_adrDpy(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  cpu_idle<W>(cpu);
  *low = (cpu->dp + cpu->y + adr) & 0xffff;
  return (cpu->dp + cpu->y + adr + 1) & 0xffff;
}

// A 16-bit pointer read from bank 0 at t and t + 1, wrapping at $FFFF.
template <class W = CpuWidth>
inline uint32_t cpu_readPointer(Cpu* cpu, uint32_t t) {
  return cpu_readWord<W>(cpu, t & 0xffff, (t + 1) & 0xffff, false);
}

// The jump target of JMP (abs,X) and JSR (abs,X): a 16-bit pointer read from the program bank
// at adr + X and the byte after it, wrapping within the bank.
template <class W = CpuWidth>
inline uint16_t cpu_readIndexedJumpPointer(Cpu* cpu, uint16_t adr) {
  const uint32_t bank = static_cast<uint32_t>(cpu->k) << 16;
  return cpu_readWord<W>(cpu, bank | ((adr + cpu->x) & 0xffff),
                         bank | ((adr + cpu->x + 1u) & 0xffff), true);
}

template <class W, class S>
inline uint32_t cpu_adrIdp(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  uint32_t ptr = cpu_readPointer<W>(cpu, cpu->dp + adr);
  *low = (static_cast<uint32_t>(cpu->db) << 16) + ptr;
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrIdx(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  cpu_idle<W>(cpu);
  uint32_t ptr = cpu_readPointer<W>(cpu, cpu->dp + cpu->x + adr);
  *low = (static_cast<uint32_t>(cpu->db) << 16) + ptr;
  return (*low + 1) & 0xffffff;
}

// The index cycle is taken for writes, for a 16-bit index, and for a page crossing (bits 8
// and up differ, so a carry past $FFFF counts too).
template <class W>
inline bool cpu_indexCycle(const Cpu* cpu, uint32_t base, uint16_t index, bool write) {
  return write || !W::x(cpu) || (base >> 8) != ((base + index) >> 8);
}

template <class W, class S>
inline uint32_t cpu_adrIdy(Cpu* cpu, S& s, uint32_t* low, bool write) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  uint32_t ptr = cpu_readPointer<W>(cpu, cpu->dp + adr);
  if (cpu_indexCycle<W>(cpu, ptr, cpu->y, write)) cpu_idle<W>(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + ptr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

template <class W = CpuWidth>
inline uint32_t cpu_readLongPointer(Cpu* cpu, uint32_t t) {
  uint32_t ptr = cpu_read<W>(cpu, t & 0xffff);
  ptr |= static_cast<uint32_t>(cpu_read<W>(cpu, (t + 1) & 0xffff)) << 8;
  ptr |= static_cast<uint32_t>(cpu_read<W>(cpu, (t + 2) & 0xffff)) << 16;
  return ptr;
}

template <class W, class S>
inline uint32_t cpu_adrIdl(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  *low = cpu_readLongPointer<W>(cpu, cpu->dp + adr);
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrIly(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle<W>(cpu);
  *low = (cpu_readLongPointer<W>(cpu, cpu->dp + adr) + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrSr(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  cpu_idle<W>(cpu);
  *low = (cpu->sp + adr) & 0xffff;
  return (cpu->sp + adr + 1) & 0xffff;
}

template <class W, class S>
inline uint32_t cpu_adrIsy(Cpu* cpu, S& s, uint32_t* low) {
  uint8_t adr = s.byte(cpu);
  cpu_idle<W>(cpu);
  uint32_t ptr = cpu_readPointer<W>(cpu, cpu->sp + adr);
  cpu_idle<W>(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + ptr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrAbs(Cpu* cpu, S& s, uint32_t* low) {
  uint16_t adr = s.word(cpu, false);
  *low = (static_cast<uint32_t>(cpu->db) << 16) + adr;
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrAbx(Cpu* cpu, S& s, uint32_t* low, bool write) {
  uint16_t adr = s.word(cpu, false);
  if (cpu_indexCycle<W>(cpu, adr, cpu->x, write)) cpu_idle<W>(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + adr + cpu->x) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrAby(Cpu* cpu, S& s, uint32_t* low, bool write) {
  uint16_t adr = s.word(cpu, false);
  if (cpu_indexCycle<W>(cpu, adr, cpu->y, write)) cpu_idle<W>(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + adr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrAbl(Cpu* cpu, S& s, uint32_t* low) {
  *low = s.longAdr(cpu);
  return (*low + 1) & 0xffffff;
}

template <class W, class S>
inline uint32_t cpu_adrAlx(Cpu* cpu, S& s, uint32_t* low) {
  uint32_t adr = s.longAdr(cpu);
  *low = (adr + cpu->x) & 0xffffff;
  return (adr + cpu->x + 1) & 0xffffff;
}

// The resolver of an addressing mode of the opcode table; `write` is passed where the mode
// takes it (the indexed modes whose index cycle depends on it).
template <OpMode MODE, class W, class S>
[[gnu::always_inline]] inline uint32_t cpu_adr(Cpu* cpu, S& s, uint32_t* low, bool write) {
  using enum OpMode;
  if constexpr (MODE == ImmM) return cpu_adrImm<W>(cpu, s, low, false);
  else if constexpr (MODE == ImmX) return cpu_adrImm<W>(cpu, s, low, true);
  else if constexpr (MODE == Dp) return cpu_adrDp<W>(cpu, s, low);
  else if constexpr (MODE == Dpx) return cpu_adrDpx<W>(cpu, s, low);
  else if constexpr (MODE == Dpy) return cpu_adrDpy<W>(cpu, s, low);
  else if constexpr (MODE == Idp) return cpu_adrIdp<W>(cpu, s, low);
  else if constexpr (MODE == Idx) return cpu_adrIdx<W>(cpu, s, low);
  else if constexpr (MODE == Idy) return cpu_adrIdy<W>(cpu, s, low, write);
  else if constexpr (MODE == Idl) return cpu_adrIdl<W>(cpu, s, low);
  else if constexpr (MODE == Ily) return cpu_adrIly<W>(cpu, s, low);
  else if constexpr (MODE == Sr) return cpu_adrSr<W>(cpu, s, low);
  else if constexpr (MODE == Isy) return cpu_adrIsy<W>(cpu, s, low);
  else if constexpr (MODE == Abs) return cpu_adrAbs<W>(cpu, s, low);
  else if constexpr (MODE == Abx) return cpu_adrAbx<W>(cpu, s, low, write);
  else if constexpr (MODE == Aby) return cpu_adrAby<W>(cpu, s, low, write);
  else if constexpr (MODE == Abl) return cpu_adrAbl<W>(cpu, s, low);
  else if constexpr (MODE == Alx) return cpu_adrAlx<W>(cpu, s, low);
  else static_assert(MODE == Alx, "no resolver for this addressing mode");
}

// ---- Read operations: 8-bit P R(low); 16-bit R(low) P R(high) ----

template <class W = CpuWidth>
inline uint16_t cpu_readOperand(Cpu* cpu, uint32_t low, uint32_t high, bool byte) {
  if (byte) {
    cpu_checkInt(cpu);
    return cpu_read<W>(cpu, low);
  }
  return cpu_readWord<W>(cpu, low, high, true);
}

inline uint16_t CpuStream::bitImmediate(Cpu* cpu, bool byte) {
  uint32_t low = 0;
  uint32_t high = immediate(cpu, &low, byte);
  return cpu_readOperand<CpuWidth>(cpu, low, high, byte);
}

inline void cpu_setA8(Cpu* cpu, uint32_t value) {
  cpu->a = static_cast<uint16_t>((cpu->a & 0xff00) | (value & 0xff));
}

template <class W = CpuWidth>
inline void cpu_and(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand<W>(cpu, low, high, W::m(cpu));
  if (W::m(cpu)) cpu_setA8(cpu, cpu->a & value);
  else cpu->a &= value;
  cpu_setZN(cpu, cpu->a, W::m(cpu));
}

template <class W = CpuWidth>
inline void cpu_ora(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand<W>(cpu, low, high, W::m(cpu));
  if (W::m(cpu)) cpu_setA8(cpu, cpu->a | value);
  else cpu->a |= value;
  cpu_setZN(cpu, cpu->a, W::m(cpu));
}

template <class W = CpuWidth>
inline void cpu_eor(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand<W>(cpu, low, high, W::m(cpu));
  if (W::m(cpu)) cpu_setA8(cpu, cpu->a ^ value);
  else cpu->a ^= value;
  cpu_setZN(cpu, cpu->a, W::m(cpu));
}

template <class W = CpuWidth>
inline void cpu_adc(Cpu* cpu, uint32_t low, uint32_t high) {
  int value = cpu_readOperand<W>(cpu, low, high, W::m(cpu));
  int c = cpu->c ? 1 : 0;
  if (W::m(cpu)) {
    int acc = cpu->a & 0xff;
    int r;
    if (cpu->d) {
      r = (acc & 0x0f) + (value & 0x0f) + c;
      if (r >= 0x0a) r = ((r + 0x06) & 0x0f) + 0x10;
      r = (acc & 0xf0) + (value & 0xf0) + r;
    } else {
      r = acc + value + c;
    }
    cpu->v = ((acc ^ value) & 0x80) == 0 && ((value ^ r) & 0x80) != 0;
    if (cpu->d && r > 0x9f) r += 0x60;
    cpu->c = r > 0xff;
    cpu_setA8(cpu, static_cast<uint32_t>(r));
  } else {
    int acc = cpu->a;
    int r;
    if (cpu->d) {
      r = (acc & 0x000f) + (value & 0x000f) + c;
      if (r >= 0x000a) r = ((r + 0x0006) & 0x000f) + 0x0010;
      r = (acc & 0x00f0) + (value & 0x00f0) + r;
      if (r >= 0x00a0) r = ((r + 0x0060) & 0x00ff) + 0x0100;
      r = (acc & 0x0f00) + (value & 0x0f00) + r;
      if (r >= 0x0a00) r = ((r + 0x0600) & 0x0fff) + 0x1000;
      r = (acc & 0xf000) + (value & 0xf000) + r;
    } else {
      r = acc + value + c;
    }
    cpu->v = ((acc ^ value) & 0x8000) == 0 && ((value ^ r) & 0x8000) != 0;
    if (cpu->d && r > 0x9fff) r += 0x6000;
    cpu->c = r > 0xffff;
    cpu->a = static_cast<uint16_t>(r);
  }
  cpu_setZN(cpu, cpu->a, W::m(cpu));
}

// Subtraction adds the complemented value; decimal mode has its own digit corrections, and
// the intermediate result may go below 0 (the accumulator takes its low bits, carry clear).
template <class W = CpuWidth>
inline void cpu_sbc(Cpu* cpu, uint32_t low, uint32_t high) {
  int c = cpu->c ? 1 : 0;
  if (W::m(cpu)) {
    int value = cpu_readOperand<W>(cpu, low, high, true) ^ 0xff;
    int acc = cpu->a & 0xff;
    int r;
    if (cpu->d) {
      r = (acc & 0x0f) + (value & 0x0f) + c;
      if (r <= 0x0f) r = (r - 0x06) & 0x0f;
      r = (acc & 0xf0) + (value & 0xf0) + r;
    } else {
      r = acc + value + c;
    }
    cpu->v = ((acc ^ value) & 0x80) == 0 && ((value ^ r) & 0x80) != 0;
    if (cpu->d && r < 0x100) r -= 0x60;
    cpu->c = r > 0xff;
    cpu_setA8(cpu, static_cast<uint32_t>(r));
  } else {
    int value = cpu_readOperand<W>(cpu, low, high, false) ^ 0xffff;
    int acc = cpu->a;
    int r;
    if (cpu->d) {
      r = (acc & 0x000f) + (value & 0x000f) + c;
      if (r <= 0x000f) r = (r - 0x0006) & 0x000f;
      r = (acc & 0x00f0) + (value & 0x00f0) + r;
      if (r <= 0x00ff) r = (r - 0x0060) & 0x00ff;
      r = (acc & 0x0f00) + (value & 0x0f00) + r;
      if (r <= 0x0fff) r = (r - 0x0600) & 0x0fff;
      r = (acc & 0xf000) + (value & 0xf000) + r;
    } else {
      r = acc + value + c;
    }
    cpu->v = ((acc ^ value) & 0x8000) == 0 && ((value ^ r) & 0x8000) != 0;
    if (cpu->d && r < 0x10000) r -= 0x6000;
    cpu->c = r > 0xffff;
    cpu->a = static_cast<uint16_t>(r);
  }
  cpu_setZN(cpu, cpu->a, W::m(cpu));
}

template <class W = CpuWidth>
inline void cpu_compare(Cpu* cpu, uint16_t reg, uint32_t low, uint32_t high, bool byte) {
  uint32_t value = cpu_readOperand<W>(cpu, low, high, byte);
  uint32_t mask = byte ? 0xff : 0xffff;
  uint32_t r = (reg & mask) + (value ^ mask) + 1;
  cpu->c = r > mask;
  cpu_setZN(cpu, static_cast<uint16_t>(r), byte);
}

template <class W = CpuWidth>
inline void cpu_cmp(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare<W>(cpu, cpu->a, low, high, W::m(cpu));
}

template <class W = CpuWidth>
inline void cpu_cpx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare<W>(cpu, cpu->x, low, high, W::x(cpu));
}

template <class W = CpuWidth>
inline void cpu_cpy(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare<W>(cpu, cpu->y, low, high, W::x(cpu));
}

template <class W = CpuWidth>
inline void cpu_bit(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand<W>(cpu, low, high, W::m(cpu));
  if (W::m(cpu)) {
    cpu->z = (value & cpu->a & 0xff) == 0;
    cpu->n = value & 0x80;
    cpu->v = value & 0x40;
  } else {
    cpu->z = (value & cpu->a) == 0;
    cpu->n = value & 0x8000;
    cpu->v = value & 0x4000;
  }
}

template <class W = CpuWidth>
inline void cpu_lda(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand<W>(cpu, low, high, W::m(cpu));
  if (W::m(cpu)) cpu_setA8(cpu, value);
  else cpu->a = value;
  cpu_setZN(cpu, cpu->a, W::m(cpu));
}

template <class W = CpuWidth>
inline void cpu_ldx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu->x = cpu_readOperand<W>(cpu, low, high, W::x(cpu));
  cpu_setZN(cpu, cpu->x, W::x(cpu));
}

template <class W = CpuWidth>
inline void cpu_ldy(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu->y = cpu_readOperand<W>(cpu, low, high, W::x(cpu));
  cpu_setZN(cpu, cpu->y, W::x(cpu));
}

// ---- Write operations: 8-bit P W(low); 16-bit W(low) P W(high) ----

template <class W = CpuWidth>
inline void cpu_store(Cpu* cpu, uint32_t low, uint32_t high, uint16_t value, bool byte) {
  if (byte) {
    cpu_checkInt(cpu);
    cpu_write<W>(cpu, low, static_cast<uint8_t>(value));
  } else {
    cpu_writeWord<W>(cpu, low, high, value, false, true);
  }
}

template <class W = CpuWidth>
inline void cpu_sta(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store<W>(cpu, low, high, cpu->a, W::m(cpu));
}

template <class W = CpuWidth>
inline void cpu_stx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store<W>(cpu, low, high, cpu->x, W::x(cpu));
}

template <class W = CpuWidth>
inline void cpu_sty(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store<W>(cpu, low, high, cpu->y, W::x(cpu));
}

template <class W = CpuWidth>
inline void cpu_stz(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store<W>(cpu, low, high, 0, W::m(cpu));
}

// ---- Read-modify-write operations (width mf) ----
// 8-bit: R(low) I P W(low). 16-bit: R(low) R(high) I W(high) P W(low).

template <class W>
inline uint16_t cpu_rmwRead(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value;
  if (W::m(cpu)) value = cpu_read<W>(cpu, low);
  else value = cpu_readWord<W>(cpu, low, high, false);
  cpu_idle<W>(cpu);
  return value;
}

template <class W>
inline void cpu_rmwWrite(Cpu* cpu, uint32_t low, uint32_t high, uint16_t result) {
  if (W::m(cpu)) {
    cpu_checkInt(cpu);
    cpu_write<W>(cpu, low, static_cast<uint8_t>(result));
  } else {
    cpu_writeWord<W>(cpu, low, high, result, true, true);
  }
}

template <class W>
inline uint16_t cpu_topBit(const Cpu* cpu) {
  return W::m(cpu) ? 0x80 : 0x8000;
}

// The value step of the shifts, increments and decrements, which their read-modify-write
// and accumulator forms share: the result, and the carry of the shifts.
template <OpOper OPER, class W>
[[gnu::always_inline]] inline uint16_t cpu_modifyValue(Cpu* cpu, uint16_t value) {
  using enum OpOper;
  if constexpr (OPER == Asl) {
    cpu->c = value & cpu_topBit<W>(cpu);
    return static_cast<uint16_t>(value << 1);
  } else if constexpr (OPER == Rol) {
    uint16_t result = static_cast<uint16_t>((value << 1) | (cpu->c ? 1 : 0));
    cpu->c = value & cpu_topBit<W>(cpu);
    return result;
  } else if constexpr (OPER == Lsr) {
    cpu->c = value & 1;
    return static_cast<uint16_t>(value >> 1);
  } else if constexpr (OPER == Ror) {
    uint16_t result = static_cast<uint16_t>((value >> 1) | (cpu->c ? cpu_topBit<W>(cpu) : 0));
    cpu->c = value & 1;
    return result;
  } else if constexpr (OPER == Inc) {
    return static_cast<uint16_t>(value + 1);
  } else if constexpr (OPER == Dec) {
    return static_cast<uint16_t>(value - 1);
  } else {
    static_assert(OPER == Dec, "not a shift, increment or decrement");
  }
}

template <class W = CpuWidth>
inline void cpu_asl(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = cpu_modifyValue<OpOper::Asl, W>(cpu, cpu_rmwRead<W>(cpu, low, high));
  cpu_setZN(cpu, result, W::m(cpu));
  cpu_rmwWrite<W>(cpu, low, high, result);
}

template <class W = CpuWidth>
inline void cpu_lsr(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = cpu_modifyValue<OpOper::Lsr, W>(cpu, cpu_rmwRead<W>(cpu, low, high));
  cpu_setZN(cpu, result, W::m(cpu));
  cpu_rmwWrite<W>(cpu, low, high, result);
}

template <class W = CpuWidth>
inline void cpu_rol(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = cpu_modifyValue<OpOper::Rol, W>(cpu, cpu_rmwRead<W>(cpu, low, high));
  cpu_setZN(cpu, result, W::m(cpu));
  cpu_rmwWrite<W>(cpu, low, high, result);
}

template <class W = CpuWidth>
inline void cpu_ror(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = cpu_modifyValue<OpOper::Ror, W>(cpu, cpu_rmwRead<W>(cpu, low, high));
  cpu_setZN(cpu, result, W::m(cpu));
  cpu_rmwWrite<W>(cpu, low, high, result);
}

template <class W = CpuWidth>
inline void cpu_inc(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = cpu_modifyValue<OpOper::Inc, W>(cpu, cpu_rmwRead<W>(cpu, low, high));
  cpu_setZN(cpu, result, W::m(cpu));
  cpu_rmwWrite<W>(cpu, low, high, result);
}

template <class W = CpuWidth>
inline void cpu_dec(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = cpu_modifyValue<OpOper::Dec, W>(cpu, cpu_rmwRead<W>(cpu, low, high));
  cpu_setZN(cpu, result, W::m(cpu));
  cpu_rmwWrite<W>(cpu, low, high, result);
}

template <class W = CpuWidth>
inline void cpu_tsb(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead<W>(cpu, low, high);
  uint16_t acc = W::m(cpu) ? (cpu->a & 0xff) : cpu->a;
  cpu->z = (value & acc) == 0;
  cpu_rmwWrite<W>(cpu, low, high, static_cast<uint16_t>(value | acc));
}

template <class W = CpuWidth>
inline void cpu_trb(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead<W>(cpu, low, high);
  uint16_t acc = W::m(cpu) ? (cpu->a & 0xff) : cpu->a;
  cpu->z = (value & acc) == 0;
  cpu_rmwWrite<W>(cpu, low, high, static_cast<uint16_t>(value & ~acc));
}

// The accumulator in its width, and a result written to it.
template <class W = CpuWidth>
inline uint16_t cpu_accValue(const Cpu* cpu) {
  return W::m(cpu) ? (cpu->a & 0xff) : cpu->a;
}

template <class W>
[[gnu::always_inline]] inline void cpu_setAcc(Cpu* cpu, uint32_t value) {
  if (W::m(cpu)) cpu_setA8(cpu, value);
  else cpu->a = static_cast<uint16_t>(value);
  cpu_setZN(cpu, cpu->a, W::m(cpu));
}

// An accumulator form of the opcode table (ASL A, INC A, ...): a two-cycle implied instruction
// (its second cycle is cpu_adrImp) whose operation is the value step of its memory forms.
template <OpOper OPER, class W>
[[gnu::always_inline]] inline void cpu_doAccumulator(Cpu* cpu) {
  cpu_adrImp<W>(cpu);
  cpu_setAcc<W>(cpu, cpu_modifyValue<OPER, W>(cpu, cpu_accValue<W>(cpu)));
}

template <class W>
inline uint16_t cpu_indexValue(const Cpu* cpu, uint32_t value) {
  return static_cast<uint16_t>(W::x(cpu) ? (value & 0xff) : (value & 0xffff));
}

// PHA, PHX, PHY: I; 8-bit: P, push the low byte; 16-bit: the word with the poll between.
template <class W = CpuWidth>
inline void cpu_pushRegister(Cpu* cpu, uint16_t value, bool byte) {
  cpu_idle<W>(cpu);
  if (byte) {
    cpu_checkInt(cpu);
    cpu_pushByte<W>(cpu, static_cast<uint8_t>(value));
  } else {
    cpu_pushWord<W>(cpu, value, true);
  }
}

// PLA, PLX, PLY: I; I; then one byte after the poll or a word with the poll between.
template <class W = CpuWidth>
inline uint16_t cpu_pullRegister(Cpu* cpu, bool byte) {
  cpu_idle<W>(cpu);
  cpu_idle<W>(cpu);
  if (byte) {
    cpu_checkInt(cpu);
    return cpu_pullByte<W>(cpu);
  }
  return cpu_pullWord<W>(cpu, true);
}

// The implied instructions, whose whole sequence after the opcode fetch reads nothing of the
// instruction stream (implied mode in the opcode table; the accumulator forms, also of one
// byte, are cpu_doAccumulator): the two-cycle implied instructions (their second cycle is
// cpu_adrImp) and the stack, return, wait and exchange instructions. The interpreter and the
// translated code both run them through this function with a constant opcode, so each use
// folds to its one case.
template <class W = CpuWidth>
inline void cpu_doImplied(Cpu* cpu, uint8_t opcode) {
  // clang-format off
  switch (opcode) {
    // Two-cycle implied instructions: the poll comes first, so flag changes (CLI, SEI)
    // count from the next instruction on.
    case 0x18: cpu_adrImp<W>(cpu); cpu->c = false; break;  // CLC
    case 0x38: cpu_adrImp<W>(cpu); cpu->c = true; break;  // SEC
    case 0x58: cpu_adrImp<W>(cpu); cpu->i = false; break;  // CLI
    case 0x78: cpu_adrImp<W>(cpu); cpu->i = true; break;  // SEI
    case 0xb8: cpu_adrImp<W>(cpu); cpu->v = false; break;  // CLV
    case 0xd8: cpu_adrImp<W>(cpu); cpu->d = false; break;  // CLD
    case 0xf8: cpu_adrImp<W>(cpu); cpu->d = true; break;  // SED
    case 0xea: cpu_adrImp<W>(cpu); break;  // NOP
    case 0xe8:  // INX
      cpu_adrImp<W>(cpu);
      cpu->x = cpu_indexValue<W>(cpu, cpu->x + 1u);
      cpu_setZN(cpu, cpu->x, W::x(cpu));
      break;
    case 0xc8:  // INY
      cpu_adrImp<W>(cpu);
      cpu->y = cpu_indexValue<W>(cpu, cpu->y + 1u);
      cpu_setZN(cpu, cpu->y, W::x(cpu));
      break;
    case 0xca:  // DEX
      cpu_adrImp<W>(cpu);
      cpu->x = cpu_indexValue<W>(cpu, cpu->x - 1u);
      cpu_setZN(cpu, cpu->x, W::x(cpu));
      break;
    case 0x88:  // DEY
      cpu_adrImp<W>(cpu);
      cpu->y = cpu_indexValue<W>(cpu, cpu->y - 1u);
      cpu_setZN(cpu, cpu->y, W::x(cpu));
      break;
    case 0xaa:  // TAX
      cpu_adrImp<W>(cpu);
      cpu->x = cpu_indexValue<W>(cpu, cpu->a);
      cpu_setZN(cpu, cpu->x, W::x(cpu));
      break;
    case 0xa8:  // TAY
      cpu_adrImp<W>(cpu);
      cpu->y = cpu_indexValue<W>(cpu, cpu->a);
      cpu_setZN(cpu, cpu->y, W::x(cpu));
      break;
    case 0xba:  // TSX
      cpu_adrImp<W>(cpu);
      cpu->x = cpu_indexValue<W>(cpu, cpu->sp);
      cpu_setZN(cpu, cpu->x, W::x(cpu));
      break;
    case 0x9b:  // TXY
      cpu_adrImp<W>(cpu);
      cpu->y = cpu_indexValue<W>(cpu, cpu->x);
      cpu_setZN(cpu, cpu->y, W::x(cpu));
      break;
    case 0xbb:  // TYX
      cpu_adrImp<W>(cpu);
      cpu->x = cpu_indexValue<W>(cpu, cpu->y);
      cpu_setZN(cpu, cpu->x, W::x(cpu));
      break;
    case 0x8a: cpu_adrImp<W>(cpu); cpu_setAcc<W>(cpu, cpu->x); break;  // TXA
    case 0x98: cpu_adrImp<W>(cpu); cpu_setAcc<W>(cpu, cpu->y); break;  // TYA
    // TXS and TCS load all 16 bits, also in emulation mode.
    case 0x9a: cpu_adrImp<W>(cpu); cpu->sp = cpu->x; break;  // TXS
    case 0x1b: cpu_adrImp<W>(cpu); cpu->sp = cpu->a; break;  // TCS
    case 0x3b: cpu_adrImp<W>(cpu); cpu->a = cpu->sp; cpu_setZN(cpu, cpu->a, false); break;  // TSC
    case 0x7b: cpu_adrImp<W>(cpu); cpu->a = cpu->dp; cpu_setZN(cpu, cpu->a, false); break;  // TDC
    case 0x5b: cpu_adrImp<W>(cpu); cpu->dp = cpu->a; cpu_setZN(cpu, cpu->dp, false); break;  // TCD
    case 0xfb: {  // XCE
      cpu_adrImp<W>(cpu);
      bool carry = cpu->c;
      cpu->c = cpu->e;
      cpu->e = carry;
      cpu_setFlags(cpu, cpu_getFlags(cpu));
      break;
    }

    case 0x08:  // PHP
      cpu_idle<W>(cpu);
      cpu_checkInt(cpu);
      cpu_pushByte<W>(cpu, cpu_getFlags(cpu));
      break;
    case 0x0b:  // PHD
      cpu_idle<W>(cpu);
      cpu_pushWord<W>(cpu, cpu->dp, true);
      break;
    case 0x28:  // PLP
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      cpu_checkInt(cpu);
      cpu_setFlags(cpu, cpu_pullByte<W>(cpu));
      break;
    case 0x2b:  // PLD
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      cpu->dp = cpu_pullWord<W>(cpu, true);
      cpu_setZN(cpu, cpu->dp, false);
      break;
    case 0x40:  // RTI, always pulling k
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      cpu_setFlags(cpu, cpu_pullByte<W>(cpu));
      cpu->pc = cpu_pullWord<W>(cpu, false);
      cpu_checkInt(cpu);
      cpu->k = cpu_pullByte<W>(cpu);
      break;
    case 0x48: cpu_pushRegister<W>(cpu, cpu->a, W::m(cpu)); break;  // PHA
    case 0x5a: cpu_pushRegister<W>(cpu, cpu->y, W::x(cpu)); break;  // PHY
    case 0xda: cpu_pushRegister<W>(cpu, cpu->x, W::x(cpu)); break;  // PHX
    case 0x4b:  // PHK
      cpu_idle<W>(cpu);
      cpu_checkInt(cpu);
      cpu_pushByte<W>(cpu, cpu->k);
      break;
    case 0x8b:  // PHB
      cpu_idle<W>(cpu);
      cpu_checkInt(cpu);
      cpu_pushByte<W>(cpu, cpu->db);
      break;
    case 0x60:  // RTS
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      cpu->pc = static_cast<uint16_t>(cpu_pullWord<W>(cpu, false) + 1);
      cpu_checkInt(cpu);
      cpu_idle<W>(cpu);
      break;
    case 0x6b:  // RTL
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      cpu->pc = static_cast<uint16_t>(cpu_pullWord<W>(cpu, false) + 1);
      cpu_checkInt(cpu);
      cpu->k = cpu_pullByte<W>(cpu);
      break;
    case 0x68: {  // PLA
      uint16_t value = cpu_pullRegister<W>(cpu, W::m(cpu));
      if (W::m(cpu)) cpu_setA8(cpu, value);
      else cpu->a = value;
      cpu_setZN(cpu, cpu->a, W::m(cpu));
      break;
    }
    case 0x7a:  // PLY
      cpu->y = cpu_pullRegister<W>(cpu, W::x(cpu));
      cpu_setZN(cpu, cpu->y, W::x(cpu));
      break;
    case 0xfa:  // PLX
      cpu->x = cpu_pullRegister<W>(cpu, W::x(cpu));
      cpu_setZN(cpu, cpu->x, W::x(cpu));
      break;
    case 0xab:  // PLB
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      cpu_checkInt(cpu);
      cpu->db = cpu_pullByte<W>(cpu);
      cpu_setZN(cpu, cpu->db, true);
      break;
    case 0xcb:  // WAI: no poll; the run loop idles until a request
      cpu->waiting = true;
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      break;
    case 0xdb:  // STP: no poll; only a reset ends it
      cpu->stopped = true;
      cpu_idle<W>(cpu);
      cpu_idle<W>(cpu);
      break;
    case 0xeb:  // XBA
      cpu->a = static_cast<uint16_t>((cpu->a >> 8) | (cpu->a << 8));
      cpu_setZN(cpu, cpu->a, true);
      cpu_idle<W>(cpu);
      cpu_checkInt(cpu);
      cpu_idle<W>(cpu);
      break;
    default:
      break;
  }
  // clang-format on
}

// BRK and COP: the signature byte, the native interrupt frame, the vector.
template <class W, class S>
inline void cpu_doSoftInterrupt(Cpu* cpu, S& s, uint32_t vector) {
  s.byte(cpu);  // the signature byte
  cpu_pushByte<W>(cpu, cpu->k);
  cpu_pushWord<W>(cpu, cpu->pc, false);
  cpu_pushByte<W>(cpu, cpu_getFlags(cpu));
  cpu->i = true;
  cpu->d = false;
  cpu->k = 0;
  cpu->pc = cpu_readWord<W>(cpu, vector, vector + 1, true);
}

// MVN and MVP move one byte and step pc back over the instruction until a wraps to $FFFF.
template <class W, class S>
inline void cpu_doBlockMove(Cpu* cpu, S& s, int step) {
  uint8_t dest = s.byte(cpu);
  uint8_t src = s.byte(cpu);
  cpu->db = dest;
  uint8_t val = cpu_read<W>(cpu, (static_cast<uint32_t>(src) << 16) | cpu->x);
  cpu_write<W>(cpu, (static_cast<uint32_t>(dest) << 16) | cpu->y, val);
  cpu->a--;
  cpu->x = static_cast<uint16_t>(cpu->x + step);
  cpu->y = static_cast<uint16_t>(cpu->y + step);
  if (W::x(cpu)) {
    cpu->x &= 0xff;
    cpu->y &= 0xff;
  }
  if (cpu->a != 0xffff) cpu->pc = static_cast<uint16_t>(cpu->pc - 3);
  cpu_idle<W>(cpu);
  cpu_checkInt(cpu);
  cpu_idle<W>(cpu);
}

// The data operation of the opcode table applied to a resolved operand.
template <OpOper OPER, class W>
[[gnu::always_inline]] inline void cpu_operate(Cpu* cpu, uint32_t low, uint32_t high) {
  using enum OpOper;
  if constexpr (OPER == Ora) cpu_ora<W>(cpu, low, high);
  else if constexpr (OPER == And) cpu_and<W>(cpu, low, high);
  else if constexpr (OPER == Eor) cpu_eor<W>(cpu, low, high);
  else if constexpr (OPER == Adc) cpu_adc<W>(cpu, low, high);
  else if constexpr (OPER == Sta) cpu_sta<W>(cpu, low, high);
  else if constexpr (OPER == Lda) cpu_lda<W>(cpu, low, high);
  else if constexpr (OPER == Cmp) cpu_cmp<W>(cpu, low, high);
  else if constexpr (OPER == Sbc) cpu_sbc<W>(cpu, low, high);
  else if constexpr (OPER == Asl) cpu_asl<W>(cpu, low, high);
  else if constexpr (OPER == Rol) cpu_rol<W>(cpu, low, high);
  else if constexpr (OPER == Lsr) cpu_lsr<W>(cpu, low, high);
  else if constexpr (OPER == Ror) cpu_ror<W>(cpu, low, high);
  else if constexpr (OPER == Dec) cpu_dec<W>(cpu, low, high);
  else if constexpr (OPER == Inc) cpu_inc<W>(cpu, low, high);
  else if constexpr (OPER == Tsb) cpu_tsb<W>(cpu, low, high);
  else if constexpr (OPER == Trb) cpu_trb<W>(cpu, low, high);
  else if constexpr (OPER == Bit) cpu_bit<W>(cpu, low, high);
  else if constexpr (OPER == Stz) cpu_stz<W>(cpu, low, high);
  else if constexpr (OPER == Sty) cpu_sty<W>(cpu, low, high);
  else if constexpr (OPER == Stx) cpu_stx<W>(cpu, low, high);
  else if constexpr (OPER == Ldy) cpu_ldy<W>(cpu, low, high);
  else if constexpr (OPER == Ldx) cpu_ldx<W>(cpu, low, high);
  else if constexpr (OPER == Cpy) cpu_cpy<W>(cpu, low, high);
  else if constexpr (OPER == Cpx) cpu_cpx<W>(cpu, low, high);
  else static_assert(OPER == Cpx, "not a memory operation");
}

// A memory instruction of the opcode table: the resolver of its addressing mode, then its
// operation on the operand.
template <uint8_t OP, class W, class S>
[[gnu::always_inline]] inline void cpu_doMemory(Cpu* cpu, S& s) {
  constexpr OpcodeInfo info = opcodes_info(OP);
  uint32_t low = 0;
  uint32_t high = cpu_adr<info.mode, W>(cpu, s, &low, opcodes_writes(info.oper));
  cpu_operate<info.oper, W>(cpu, low, high);
}

// The condition of each branch instruction (relative mode in the opcode table).
inline bool cpu_branchTaken(const Cpu* cpu, uint8_t opcode) {
  switch (opcode) {
    case 0x10: return !cpu->n;  // BPL
    case 0x30: return cpu->n;   // BMI
    case 0x50: return !cpu->v;  // BVC
    case 0x70: return cpu->v;   // BVS
    case 0x90: return !cpu->c;  // BCC
    case 0xb0: return cpu->c;   // BCS
    case 0xd0: return !cpu->z;  // BNE
    case 0xf0: return cpu->z;   // BEQ
    default: return true;       // BRA
  }
}

// One instruction after its opcode fetch, for the opcode OP with the widths of W and the
// operand bytes of S. The memory instructions and the accumulator forms are built from the
// opcode table; the others are the branches, the implied instructions (cpu_doImplied) and the
// ones below, each with its own sequence. The interpreter instantiates it for every opcode
// with the run-time widths and the instruction stream at k:pc; the translated code for the
// opcode, the mode and the compiled-in operand of each case that is not a memory instruction
// or a branch.
template <uint8_t OP, class W, class S>
[[gnu::always_inline]] inline void cpu_instr(Cpu* cpu, S& s) {
  constexpr OpcodeInfo info = opcodes_info(OP);
  if constexpr (opcodes_isMemory(info)) {
    cpu_doMemory<OP, W>(cpu, s);
  } else if constexpr (info.mode == OpMode::Acc) {
    cpu_doAccumulator<info.oper, W>(cpu);
  } else if constexpr (info.mode == OpMode::Rel) {
    cpu_doBranch<W>(cpu, s, cpu_branchTaken(cpu, OP));
  } else if constexpr (info.mode == OpMode::Imp) {
    cpu_doImplied<W>(cpu, OP);
  } else if constexpr (OP == 0x00) {  // BRK
    cpu_doSoftInterrupt<W>(cpu, s, 0xffe6);
  } else if constexpr (OP == 0x02) {  // COP
    cpu_doSoftInterrupt<W>(cpu, s, 0xffe4);
  } else if constexpr (OP == 0x20) {  // JSR abs
    uint16_t target = s.word(cpu, false);
    cpu_idle<W>(cpu);
    cpu_pushWord<W>(cpu, static_cast<uint16_t>(cpu->pc - 1), true);
    cpu->pc = target;
  } else if constexpr (OP == 0x22) {  // JSL long
    uint16_t target = s.word(cpu, false);
    cpu_pushByte<W>(cpu, cpu->k);
    cpu_idle<W>(cpu);
    uint8_t bank = s.byte(cpu);
    cpu_pushWord<W>(cpu, static_cast<uint16_t>(cpu->pc - 1), true);
    cpu->pc = target;
    cpu->k = bank;
  } else if constexpr (OP == 0x42) {  // WDM: a two-byte no-op
    cpu_checkInt(cpu);
    s.byte(cpu);
  } else if constexpr (OP == 0x44) {  // MVP
    cpu_doBlockMove<W>(cpu, s, -1);
  } else if constexpr (OP == 0x54) {  // MVN
    cpu_doBlockMove<W>(cpu, s, 1);
  } else if constexpr (OP == 0x4c) {  // JMP abs
    cpu->pc = s.word(cpu, true);
  } else if constexpr (OP == 0x5c) {  // JML long
    uint16_t target = s.word(cpu, false);
    cpu_checkInt(cpu);
    cpu->k = s.byte(cpu);
    cpu->pc = target;
  } else if constexpr (OP == 0x62) {  // PER
    uint16_t offset = s.word(cpu, false);
    cpu_idle<W>(cpu);
    cpu_pushWord<W>(cpu, static_cast<uint16_t>(cpu->pc + offset), true);
  } else if constexpr (OP == 0x6c) {  // JMP (abs), pointer in bank 0
    uint16_t adr = s.word(cpu, false);
    cpu->pc = cpu_readWord<W>(cpu, adr, (adr + 1u) & 0xffff, true);
  } else if constexpr (OP == 0x7c) {  // JMP (abs,X), pointer in the program bank
    uint16_t adr = s.word(cpu, false);
    cpu_idle<W>(cpu);
    cpu->pc = cpu_readIndexedJumpPointer<W>(cpu, adr);
  } else if constexpr (OP == 0x82) {  // BRL
    uint16_t offset = s.word(cpu, false);
    cpu->pc = static_cast<uint16_t>(cpu->pc + offset);
    cpu_checkInt(cpu);
    cpu_idle<W>(cpu);
  } else if constexpr (OP == 0x89) {  // BIT #imm: only z changes
    uint16_t value = s.bitImmediate(cpu, W::m(cpu));
    cpu->z = (value & cpu_accValue<W>(cpu)) == 0;
  } else if constexpr (OP == 0xc2) {  // REP
    uint8_t mask = s.byte(cpu);
    cpu_checkInt(cpu);
    cpu_setFlags(cpu, cpu_getFlags(cpu) & ~mask);
    cpu_idle<W>(cpu);
  } else if constexpr (OP == 0xe2) {  // SEP
    uint8_t mask = s.byte(cpu);
    cpu_checkInt(cpu);
    cpu_setFlags(cpu, cpu_getFlags(cpu) | mask);
    cpu_idle<W>(cpu);
  } else if constexpr (OP == 0xd4) {  // PEI
    uint32_t low = 0;
    uint32_t high = cpu_adrDp<W>(cpu, s, &low);
    uint16_t ptr = cpu_readWord<W>(cpu, low, high, false);
    cpu_pushWord<W>(cpu, ptr, true);
  } else if constexpr (OP == 0xdc) {  // JML [abs], pointer in bank 0
    uint16_t adr = s.word(cpu, false);
    uint16_t target = cpu_readWord<W>(cpu, adr, (adr + 1u) & 0xffff, false);
    cpu_checkInt(cpu);
    cpu->k = cpu_read<W>(cpu, (adr + 2u) & 0xffff);
    cpu->pc = target;
  } else if constexpr (OP == 0xf4) {  // PEA
    cpu_pushWord<W>(cpu, s.word(cpu, false), true);
  } else if constexpr (OP == 0xfc) {  // JSR (abs,X): the return address between the operand bytes
    uint8_t adrLow = s.byte(cpu);
    cpu_pushWord<W>(cpu, s.pos(cpu), false);
    uint16_t adr = static_cast<uint16_t>(adrLow | (s.byte(cpu) << 8));
    cpu_idle<W>(cpu);
    cpu->pc = cpu_readIndexedJumpPointer<W>(cpu, adr);
  } else {
    static_assert(OP == 0xfc, "an opcode without a sequence");
  }
}
