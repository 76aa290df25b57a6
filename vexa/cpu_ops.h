// The 65C816's micro-operations, addressing modes and data operations. Each is a fixed
// sequence of bus cycles through the record's callbacks with the interrupt poll at a fixed
// place. The interpreter (cpu.cpp) builds every instruction from these, and the translated
// game code includes this same header, so both paths perform identical bus traffic.
//
// Addressing resolvers return two 24-bit addresses: the operand's first byte through `low`
// and its second byte as the result. 8-bit operations use `low` only.
#pragma once

#include <cstdint>

#include "cpu.h"

// ---- Bus primitives ----

static inline uint8_t cpu_read(Cpu* cpu, uint32_t adr) { return cpu->read(cpu->mem, adr); }

static inline void cpu_write(Cpu* cpu, uint32_t adr, uint8_t val) {
  cpu->write(cpu->mem, adr, val);
}

static inline void cpu_idle(Cpu* cpu) { cpu->idle(cpu->mem, false); }

static inline void cpu_idleWait(Cpu* cpu) { cpu->idle(cpu->mem, true); }

// The interrupt poll; it takes no bus cycle.
static inline void cpu_checkInt(Cpu* cpu) {
  cpu->intWanted = cpu->nmiWanted || (cpu->irqWanted && !cpu->i);
}

static inline uint32_t cpu_pcAdr(const Cpu* cpu) {
  return (static_cast<uint32_t>(cpu->k) << 16) | cpu->pc;
}

// One byte of the instruction stream; pc wraps within the bank.
static inline uint8_t cpu_readOpcode(Cpu* cpu) {
  uint8_t val = cpu_read(cpu, cpu_pcAdr(cpu));
  cpu->pc++;
  return val;
}

static inline uint16_t cpu_readOpcodeWord(Cpu* cpu, bool intCheck) {
  uint8_t low = cpu_readOpcode(cpu);
  if (intCheck) cpu_checkInt(cpu);
  return static_cast<uint16_t>(low | (cpu_readOpcode(cpu) << 8));
}

// ---- Flags ----

static inline uint8_t cpu_getFlags(const Cpu* cpu) {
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
static inline void cpu_setFlags(Cpu* cpu, uint8_t val) {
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

static inline void cpu_setZN(Cpu* cpu, uint16_t value, bool byte) {
  if (byte) {
    cpu->z = (value & 0xff) == 0;
    cpu->n = value & 0x80;
  } else {
    cpu->z = value == 0;
    cpu->n = value & 0x8000;
  }
}

// ---- Words ----

static inline uint16_t cpu_readWord(Cpu* cpu, uint32_t adrl, uint32_t adrh, bool intCheck) {
  uint8_t low = cpu_read(cpu, adrl);
  if (intCheck) cpu_checkInt(cpu);
  return static_cast<uint16_t>(low | (cpu_read(cpu, adrh) << 8));
}

static inline void cpu_writeWord(Cpu* cpu, uint32_t adrl, uint32_t adrh, uint16_t value,
                                 bool reversed, bool intCheck) {
  if (reversed) {
    cpu_write(cpu, adrh, static_cast<uint8_t>(value >> 8));
    if (intCheck) cpu_checkInt(cpu);
    cpu_write(cpu, adrl, static_cast<uint8_t>(value));
  } else {
    cpu_write(cpu, adrl, static_cast<uint8_t>(value));
    if (intCheck) cpu_checkInt(cpu);
    cpu_write(cpu, adrh, static_cast<uint8_t>(value >> 8));
  }
}

// ---- Stack (bank 0; every push and pull wraps within page 1 in emulation mode) ----

static inline void cpu_pushByte(Cpu* cpu, uint8_t value) {
  cpu_write(cpu, cpu->sp, value);
  if (cpu->e) cpu->sp = static_cast<uint16_t>(0x100 | ((cpu->sp - 1) & 0xff));
  else cpu->sp--;
}

static inline uint8_t cpu_pullByte(Cpu* cpu) {
  if (cpu->e) cpu->sp = static_cast<uint16_t>(0x100 | ((cpu->sp + 1) & 0xff));
  else cpu->sp++;
  return cpu_read(cpu, cpu->sp);
}

static inline void cpu_pushWord(Cpu* cpu, uint16_t value, bool intCheck) {
  cpu_pushByte(cpu, static_cast<uint8_t>(value >> 8));
  if (intCheck) cpu_checkInt(cpu);
  cpu_pushByte(cpu, static_cast<uint8_t>(value));
}

static inline uint16_t cpu_pullWord(Cpu* cpu, bool intCheck) {
  uint8_t low = cpu_pullByte(cpu);
  if (intCheck) cpu_checkInt(cpu);
  return static_cast<uint16_t>(low | (cpu_pullByte(cpu) << 8));
}

// ---- Branch: no page-crossing cycle, in either mode ----

static inline void cpu_doBranch(Cpu* cpu, bool check) {
  if (check) {
    uint8_t offset = cpu_readOpcode(cpu);
    cpu_checkInt(cpu);
    cpu_idle(cpu);
    cpu->pc = static_cast<uint16_t>(cpu->pc + static_cast<int8_t>(offset));
  } else {
    cpu_checkInt(cpu);
    cpu_readOpcode(cpu);
  }
}

// ---- Addressing modes ----

static inline bool cpu_dpLowSet(const Cpu* cpu) { return (cpu->dp & 0xff) != 0; }

// Immediate: no bus cycle here; the operation reads the bytes at k:pc.
static inline uint32_t cpu_adrImm(Cpu* cpu, uint32_t* low, bool xFlag) {
  bool byte = xFlag ? cpu->xf : cpu->mf;
  *low = cpu_pcAdr(cpu);
  if (byte) {
    cpu->pc++;
    return 0;
  }
  uint32_t high = (static_cast<uint32_t>(cpu->k) << 16) | ((cpu->pc + 1) & 0xffff);
  cpu->pc = static_cast<uint16_t>(cpu->pc + 2);
  return high;
}

// Second cycle of a two-cycle implied instruction: a dropped read of the next opcode byte
// when the poll found an interrupt, an idle otherwise.
static inline void cpu_adrImp(Cpu* cpu) {
  cpu_checkInt(cpu);
  if (cpu->intWanted) cpu_read(cpu, cpu_pcAdr(cpu));
  else cpu_idle(cpu);
}

static inline uint32_t cpu_adrDp(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  *low = (cpu->dp + adr) & 0xffff;
  return (cpu->dp + adr + 1) & 0xffff;
}

static inline uint32_t cpu_adrDpx(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  cpu_idle(cpu);
  *low = (cpu->dp + cpu->x + adr) & 0xffff;
  return (cpu->dp + cpu->x + adr + 1) & 0xffff;
}

static inline uint32_t cpu_adrDpy(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  cpu_idle(cpu);
  *low = (cpu->dp + cpu->y + adr) & 0xffff;
  return (cpu->dp + cpu->y + adr + 1) & 0xffff;
}

// A 16-bit pointer read from bank 0 at t and t + 1, wrapping at $FFFF.
static inline uint32_t cpu_readPointer(Cpu* cpu, uint32_t t) {
  uint8_t low = cpu_read(cpu, t & 0xffff);
  return low | (static_cast<uint32_t>(cpu_read(cpu, (t + 1) & 0xffff)) << 8);
}

static inline uint32_t cpu_adrIdp(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->dp + adr);
  *low = (static_cast<uint32_t>(cpu->db) << 16) + ptr;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_adrIdx(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->dp + cpu->x + adr);
  *low = (static_cast<uint32_t>(cpu->db) << 16) + ptr;
  return (*low + 1) & 0xffffff;
}

// The index cycle is taken for writes, for a 16-bit index, and for a page crossing (bits 8
// and up differ, so a carry past $FFFF counts too).
static inline bool cpu_indexCycle(const Cpu* cpu, uint32_t base, uint16_t index, bool write) {
  return write || !cpu->xf || (base >> 8) != ((base + index) >> 8);
}

static inline uint32_t cpu_adrIdy(Cpu* cpu, uint32_t* low, bool write) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->dp + adr);
  if (cpu_indexCycle(cpu, ptr, cpu->y, write)) cpu_idle(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + ptr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_readLongPointer(Cpu* cpu, uint32_t t) {
  uint32_t ptr = cpu_read(cpu, t & 0xffff);
  ptr |= static_cast<uint32_t>(cpu_read(cpu, (t + 1) & 0xffff)) << 8;
  ptr |= static_cast<uint32_t>(cpu_read(cpu, (t + 2) & 0xffff)) << 16;
  return ptr;
}

static inline uint32_t cpu_adrIdl(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  *low = cpu_readLongPointer(cpu, cpu->dp + adr);
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_adrIly(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  *low = (cpu_readLongPointer(cpu, cpu->dp + adr) + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_adrSr(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  cpu_idle(cpu);
  *low = (cpu->sp + adr) & 0xffff;
  return (cpu->sp + adr + 1) & 0xffff;
}

static inline uint32_t cpu_adrIsy(Cpu* cpu, uint32_t* low) {
  uint8_t adr = cpu_readOpcode(cpu);
  cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->sp + adr);
  cpu_idle(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + ptr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_adrAbs(Cpu* cpu, uint32_t* low) {
  uint16_t adr = cpu_readOpcodeWord(cpu, false);
  *low = (static_cast<uint32_t>(cpu->db) << 16) + adr;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_adrAbx(Cpu* cpu, uint32_t* low, bool write) {
  uint16_t adr = cpu_readOpcodeWord(cpu, false);
  if (cpu_indexCycle(cpu, adr, cpu->x, write)) cpu_idle(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + adr + cpu->x) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_adrAby(Cpu* cpu, uint32_t* low, bool write) {
  uint16_t adr = cpu_readOpcodeWord(cpu, false);
  if (cpu_indexCycle(cpu, adr, cpu->y, write)) cpu_idle(cpu);
  *low = ((static_cast<uint32_t>(cpu->db) << 16) + adr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_readOpcodeLong(Cpu* cpu) {
  uint32_t adr = cpu_readOpcode(cpu);
  adr |= static_cast<uint32_t>(cpu_readOpcode(cpu)) << 8;
  adr |= static_cast<uint32_t>(cpu_readOpcode(cpu)) << 16;
  return adr;
}

static inline uint32_t cpu_adrAbl(Cpu* cpu, uint32_t* low) {
  *low = cpu_readOpcodeLong(cpu);
  return (*low + 1) & 0xffffff;
}

static inline uint32_t cpu_adrAlx(Cpu* cpu, uint32_t* low) {
  uint32_t adr = cpu_readOpcodeLong(cpu);
  *low = (adr + cpu->x) & 0xffffff;
  return (adr + cpu->x + 1) & 0xffffff;
}

// ---- Read operations: 8-bit P R(low); 16-bit R(low) P R(high) ----

static inline uint16_t cpu_readOperand(Cpu* cpu, uint32_t low, uint32_t high, bool byte) {
  if (byte) {
    cpu_checkInt(cpu);
    return cpu_read(cpu, low);
  }
  return cpu_readWord(cpu, low, high, true);
}

static inline void cpu_setA8(Cpu* cpu, uint32_t value) {
  cpu->a = static_cast<uint16_t>((cpu->a & 0xff00) | (value & 0xff));
}

static inline void cpu_and(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand(cpu, low, high, cpu->mf);
  if (cpu->mf) cpu_setA8(cpu, cpu->a & value);
  else cpu->a &= value;
  cpu_setZN(cpu, cpu->a, cpu->mf);
}

static inline void cpu_ora(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand(cpu, low, high, cpu->mf);
  if (cpu->mf) cpu_setA8(cpu, cpu->a | value);
  else cpu->a |= value;
  cpu_setZN(cpu, cpu->a, cpu->mf);
}

static inline void cpu_eor(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand(cpu, low, high, cpu->mf);
  if (cpu->mf) cpu_setA8(cpu, cpu->a ^ value);
  else cpu->a ^= value;
  cpu_setZN(cpu, cpu->a, cpu->mf);
}

static inline void cpu_adc(Cpu* cpu, uint32_t low, uint32_t high) {
  int value = cpu_readOperand(cpu, low, high, cpu->mf);
  int c = cpu->c ? 1 : 0;
  if (cpu->mf) {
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
  cpu_setZN(cpu, cpu->a, cpu->mf);
}

// Subtraction adds the complemented value; decimal mode has its own digit corrections, and
// the intermediate result may go below 0 (the accumulator takes its low bits, carry clear).
static inline void cpu_sbc(Cpu* cpu, uint32_t low, uint32_t high) {
  int c = cpu->c ? 1 : 0;
  if (cpu->mf) {
    int value = cpu_readOperand(cpu, low, high, true) ^ 0xff;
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
    int value = cpu_readOperand(cpu, low, high, false) ^ 0xffff;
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
  cpu_setZN(cpu, cpu->a, cpu->mf);
}

static inline void cpu_compare(Cpu* cpu, uint16_t reg, uint32_t low, uint32_t high, bool byte) {
  uint32_t value = cpu_readOperand(cpu, low, high, byte);
  uint32_t mask = byte ? 0xff : 0xffff;
  uint32_t r = (reg & mask) + (value ^ mask) + 1;
  cpu->c = r > mask;
  cpu_setZN(cpu, static_cast<uint16_t>(r), byte);
}

static inline void cpu_cmp(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare(cpu, cpu->a, low, high, cpu->mf);
}

static inline void cpu_cpx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare(cpu, cpu->x, low, high, cpu->xf);
}

static inline void cpu_cpy(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_compare(cpu, cpu->y, low, high, cpu->xf);
}

static inline void cpu_bit(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand(cpu, low, high, cpu->mf);
  if (cpu->mf) {
    cpu->z = (value & cpu->a & 0xff) == 0;
    cpu->n = value & 0x80;
    cpu->v = value & 0x40;
  } else {
    cpu->z = (value & cpu->a) == 0;
    cpu->n = value & 0x8000;
    cpu->v = value & 0x4000;
  }
}

static inline void cpu_lda(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_readOperand(cpu, low, high, cpu->mf);
  if (cpu->mf) cpu_setA8(cpu, value);
  else cpu->a = value;
  cpu_setZN(cpu, cpu->a, cpu->mf);
}

static inline void cpu_ldx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu->x = cpu_readOperand(cpu, low, high, cpu->xf);
  cpu_setZN(cpu, cpu->x, cpu->xf);
}

static inline void cpu_ldy(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu->y = cpu_readOperand(cpu, low, high, cpu->xf);
  cpu_setZN(cpu, cpu->y, cpu->xf);
}

// ---- Write operations: 8-bit P W(low); 16-bit W(low) P W(high) ----

static inline void cpu_store(Cpu* cpu, uint32_t low, uint32_t high, uint16_t value, bool byte) {
  if (byte) {
    cpu_checkInt(cpu);
    cpu_write(cpu, low, static_cast<uint8_t>(value));
  } else {
    cpu_writeWord(cpu, low, high, value, false, true);
  }
}

static inline void cpu_sta(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store(cpu, low, high, cpu->a, cpu->mf);
}

static inline void cpu_stx(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store(cpu, low, high, cpu->x, cpu->xf);
}

static inline void cpu_sty(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store(cpu, low, high, cpu->y, cpu->xf);
}

static inline void cpu_stz(Cpu* cpu, uint32_t low, uint32_t high) {
  cpu_store(cpu, low, high, 0, cpu->mf);
}

// ---- Read-modify-write operations (width mf) ----
// 8-bit: R(low) I P W(low). 16-bit: R(low) R(high) I W(high) P W(low).

static inline uint16_t cpu_rmwRead(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value;
  if (cpu->mf) {
    value = cpu_read(cpu, low);
  } else {
    value = cpu_read(cpu, low);
    value = static_cast<uint16_t>(value | (cpu_read(cpu, high) << 8));
  }
  cpu_idle(cpu);
  return value;
}

static inline void cpu_rmwWrite(Cpu* cpu, uint32_t low, uint32_t high, uint16_t result) {
  if (cpu->mf) {
    cpu_checkInt(cpu);
    cpu_write(cpu, low, static_cast<uint8_t>(result));
  } else {
    cpu_writeWord(cpu, low, high, result, true, true);
  }
}

static inline uint16_t cpu_topBit(const Cpu* cpu) { return cpu->mf ? 0x80 : 0x8000; }

static inline void cpu_asl(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead(cpu, low, high);
  cpu->c = value & cpu_topBit(cpu);
  uint16_t result = static_cast<uint16_t>(value << 1);
  cpu_setZN(cpu, result, cpu->mf);
  cpu_rmwWrite(cpu, low, high, result);
}

static inline void cpu_lsr(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead(cpu, low, high);
  cpu->c = value & 1;
  uint16_t result = static_cast<uint16_t>(value >> 1);
  cpu_setZN(cpu, result, cpu->mf);
  cpu_rmwWrite(cpu, low, high, result);
}

static inline void cpu_rol(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead(cpu, low, high);
  uint16_t result = static_cast<uint16_t>((value << 1) | (cpu->c ? 1 : 0));
  cpu->c = value & cpu_topBit(cpu);
  cpu_setZN(cpu, result, cpu->mf);
  cpu_rmwWrite(cpu, low, high, result);
}

static inline void cpu_ror(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead(cpu, low, high);
  uint16_t result = static_cast<uint16_t>((value >> 1) | (cpu->c ? cpu_topBit(cpu) : 0));
  cpu->c = value & 1;
  cpu_setZN(cpu, result, cpu->mf);
  cpu_rmwWrite(cpu, low, high, result);
}

static inline void cpu_inc(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = static_cast<uint16_t>(cpu_rmwRead(cpu, low, high) + 1);
  cpu_setZN(cpu, result, cpu->mf);
  cpu_rmwWrite(cpu, low, high, result);
}

static inline void cpu_dec(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t result = static_cast<uint16_t>(cpu_rmwRead(cpu, low, high) - 1);
  cpu_setZN(cpu, result, cpu->mf);
  cpu_rmwWrite(cpu, low, high, result);
}

static inline void cpu_tsb(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead(cpu, low, high);
  uint16_t acc = cpu->mf ? (cpu->a & 0xff) : cpu->a;
  cpu->z = (value & acc) == 0;
  cpu_rmwWrite(cpu, low, high, static_cast<uint16_t>(value | acc));
}

static inline void cpu_trb(Cpu* cpu, uint32_t low, uint32_t high) {
  uint16_t value = cpu_rmwRead(cpu, low, high);
  uint16_t acc = cpu->mf ? (cpu->a & 0xff) : cpu->a;
  cpu->z = (value & acc) == 0;
  cpu_rmwWrite(cpu, low, high, static_cast<uint16_t>(value & ~acc));
}

// The shifts, increments and decrements of the accumulator (two-cycle implied forms).
static inline uint16_t cpu_accValue(const Cpu* cpu) { return cpu->mf ? (cpu->a & 0xff) : cpu->a; }

static inline void cpu_setAcc(Cpu* cpu, uint32_t value) {
  if (cpu->mf) cpu_setA8(cpu, value);
  else cpu->a = static_cast<uint16_t>(value);
  cpu_setZN(cpu, cpu->a, cpu->mf);
}

static inline uint16_t cpu_indexValue(const Cpu* cpu, uint32_t value) {
  return static_cast<uint16_t>(cpu->xf ? (value & 0xff) : (value & 0xffff));
}

// PHA, PHX, PHY: I; 8-bit: P, push the low byte; 16-bit: the word with the poll between.
static inline void cpu_pushRegister(Cpu* cpu, uint16_t value, bool byte) {
  cpu_idle(cpu);
  if (byte) {
    cpu_checkInt(cpu);
    cpu_pushByte(cpu, static_cast<uint8_t>(value));
  } else {
    cpu_pushWord(cpu, value, true);
  }
}

// PLA, PLX, PLY: I; I; then one byte after the poll or a word with the poll between.
static inline uint16_t cpu_pullRegister(Cpu* cpu, bool byte) {
  cpu_idle(cpu);
  cpu_idle(cpu);
  if (byte) {
    cpu_checkInt(cpu);
    return cpu_pullByte(cpu);
  }
  return cpu_pullWord(cpu, true);
}

// The one-byte instructions, whose whole sequence after the opcode fetch reads nothing of
// the instruction stream (the opcodes of one byte, implied or accumulator mode in the opcode
// table): the two-cycle implied instructions (their second cycle is cpu_adrImp) and the stack,
// return, wait and exchange instructions. The interpreter and the translated code both run
// them through this function with a constant opcode, so each use folds to its one case.
static inline void cpu_doImplied(Cpu* cpu, uint8_t opcode) {
  switch (opcode) {
    // Two-cycle implied instructions: the poll comes first, so flag changes (CLI, SEI)
    // count from the next instruction on.
    case 0x18: cpu_adrImp(cpu); cpu->c = false; break;
    case 0x38: cpu_adrImp(cpu); cpu->c = true; break;
    case 0x58: cpu_adrImp(cpu); cpu->i = false; break;
    case 0x78: cpu_adrImp(cpu); cpu->i = true; break;
    case 0xb8: cpu_adrImp(cpu); cpu->v = false; break;
    case 0xd8: cpu_adrImp(cpu); cpu->d = false; break;
    case 0xf8: cpu_adrImp(cpu); cpu->d = true; break;
    case 0xea: cpu_adrImp(cpu); break;
    case 0x0a: {
      cpu_adrImp(cpu);
      uint16_t value = cpu_accValue(cpu);
      cpu->c = value & (cpu->mf ? 0x80 : 0x8000);
      cpu_setAcc(cpu, static_cast<uint32_t>(value) << 1);
      break;
    }
    case 0x2a: {
      cpu_adrImp(cpu);
      uint16_t value = cpu_accValue(cpu);
      uint32_t result = (static_cast<uint32_t>(value) << 1) | (cpu->c ? 1 : 0);
      cpu->c = value & (cpu->mf ? 0x80 : 0x8000);
      cpu_setAcc(cpu, result);
      break;
    }
    case 0x4a: {
      cpu_adrImp(cpu);
      uint16_t value = cpu_accValue(cpu);
      cpu->c = value & 1;
      cpu_setAcc(cpu, value >> 1);
      break;
    }
    case 0x6a: {
      cpu_adrImp(cpu);
      uint16_t value = cpu_accValue(cpu);
      uint32_t result = (value >> 1) | (cpu->c ? (cpu->mf ? 0x80u : 0x8000u) : 0u);
      cpu->c = value & 1;
      cpu_setAcc(cpu, result);
      break;
    }
    case 0x1a: cpu_adrImp(cpu); cpu_setAcc(cpu, cpu_accValue(cpu) + 1u); break;
    case 0x3a: cpu_adrImp(cpu); cpu_setAcc(cpu, cpu_accValue(cpu) - 1u); break;
    case 0xe8:
      cpu_adrImp(cpu);
      cpu->x = cpu_indexValue(cpu, cpu->x + 1u);
      cpu_setZN(cpu, cpu->x, cpu->xf);
      break;
    case 0xc8:
      cpu_adrImp(cpu);
      cpu->y = cpu_indexValue(cpu, cpu->y + 1u);
      cpu_setZN(cpu, cpu->y, cpu->xf);
      break;
    case 0xca:
      cpu_adrImp(cpu);
      cpu->x = cpu_indexValue(cpu, cpu->x - 1u);
      cpu_setZN(cpu, cpu->x, cpu->xf);
      break;
    case 0x88:
      cpu_adrImp(cpu);
      cpu->y = cpu_indexValue(cpu, cpu->y - 1u);
      cpu_setZN(cpu, cpu->y, cpu->xf);
      break;
    case 0xaa:
      cpu_adrImp(cpu);
      cpu->x = cpu_indexValue(cpu, cpu->a);
      cpu_setZN(cpu, cpu->x, cpu->xf);
      break;
    case 0xa8:
      cpu_adrImp(cpu);
      cpu->y = cpu_indexValue(cpu, cpu->a);
      cpu_setZN(cpu, cpu->y, cpu->xf);
      break;
    case 0xba:
      cpu_adrImp(cpu);
      cpu->x = cpu_indexValue(cpu, cpu->sp);
      cpu_setZN(cpu, cpu->x, cpu->xf);
      break;
    case 0x9b:
      cpu_adrImp(cpu);
      cpu->y = cpu_indexValue(cpu, cpu->x);
      cpu_setZN(cpu, cpu->y, cpu->xf);
      break;
    case 0xbb:
      cpu_adrImp(cpu);
      cpu->x = cpu_indexValue(cpu, cpu->y);
      cpu_setZN(cpu, cpu->x, cpu->xf);
      break;
    case 0x8a: cpu_adrImp(cpu); cpu_setAcc(cpu, cpu->x); break;
    case 0x98: cpu_adrImp(cpu); cpu_setAcc(cpu, cpu->y); break;
    // TXS and TCS load all 16 bits, also in emulation mode.
    case 0x9a: cpu_adrImp(cpu); cpu->sp = cpu->x; break;
    case 0x1b: cpu_adrImp(cpu); cpu->sp = cpu->a; break;
    case 0x3b: cpu_adrImp(cpu); cpu->a = cpu->sp; cpu_setZN(cpu, cpu->a, false); break;
    case 0x7b: cpu_adrImp(cpu); cpu->a = cpu->dp; cpu_setZN(cpu, cpu->a, false); break;
    case 0x5b: cpu_adrImp(cpu); cpu->dp = cpu->a; cpu_setZN(cpu, cpu->dp, false); break;
    case 0xfb: {
      cpu_adrImp(cpu);
      bool carry = cpu->c;
      cpu->c = cpu->e;
      cpu->e = carry;
      cpu_setFlags(cpu, cpu_getFlags(cpu));
      break;
    }

    case 0x08:                                           // PHP
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu_pushByte(cpu, cpu_getFlags(cpu));
      break;
    case 0x0b:  // PHD
      cpu_idle(cpu);
      cpu_pushWord(cpu, cpu->dp, true);
      break;
    case 0x28:  // PLP
      cpu_idle(cpu);
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu_setFlags(cpu, cpu_pullByte(cpu));
      break;
    case 0x2b:  // PLD
      cpu_idle(cpu);
      cpu_idle(cpu);
      cpu->dp = cpu_pullWord(cpu, true);
      cpu_setZN(cpu, cpu->dp, false);
      break;
    case 0x40:  // RTI, always pulling k
      cpu_idle(cpu);
      cpu_idle(cpu);
      cpu_setFlags(cpu, cpu_pullByte(cpu));
      cpu->pc = cpu_pullWord(cpu, false);
      cpu_checkInt(cpu);
      cpu->k = cpu_pullByte(cpu);
      break;
    case 0x48: cpu_pushRegister(cpu, cpu->a, cpu->mf); break;   // PHA
    case 0x5a: cpu_pushRegister(cpu, cpu->y, cpu->xf); break;   // PHY
    case 0xda: cpu_pushRegister(cpu, cpu->x, cpu->xf); break;   // PHX
    case 0x4b:  // PHK
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu_pushByte(cpu, cpu->k);
      break;
    case 0x8b:  // PHB
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu_pushByte(cpu, cpu->db);
      break;
    case 0x60:  // RTS
      cpu_idle(cpu);
      cpu_idle(cpu);
      cpu->pc = static_cast<uint16_t>(cpu_pullWord(cpu, false) + 1);
      cpu_checkInt(cpu);
      cpu_idle(cpu);
      break;
    case 0x6b:  // RTL
      cpu_idle(cpu);
      cpu_idle(cpu);
      cpu->pc = static_cast<uint16_t>(cpu_pullWord(cpu, false) + 1);
      cpu_checkInt(cpu);
      cpu->k = cpu_pullByte(cpu);
      break;
    case 0x68: {  // PLA
      uint16_t value = cpu_pullRegister(cpu, cpu->mf);
      if (cpu->mf) cpu_setA8(cpu, value);
      else cpu->a = value;
      cpu_setZN(cpu, cpu->a, cpu->mf);
      break;
    }
    case 0x7a:  // PLY
      cpu->y = cpu_pullRegister(cpu, cpu->xf);
      cpu_setZN(cpu, cpu->y, cpu->xf);
      break;
    case 0xfa:  // PLX
      cpu->x = cpu_pullRegister(cpu, cpu->xf);
      cpu_setZN(cpu, cpu->x, cpu->xf);
      break;
    case 0xab:  // PLB
      cpu_idle(cpu);
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu->db = cpu_pullByte(cpu);
      cpu_setZN(cpu, cpu->db, true);
      break;
    case 0xcb:  // WAI: no poll; the run loop idles until a request
      cpu->waiting = true;
      cpu_idle(cpu);
      cpu_idle(cpu);
      break;
    case 0xdb:  // STP: no poll; only a reset ends it
      cpu->stopped = true;
      cpu_idle(cpu);
      cpu_idle(cpu);
      break;
    case 0xeb:  // XBA
      cpu->a = static_cast<uint16_t>((cpu->a >> 8) | (cpu->a << 8));
      cpu_setZN(cpu, cpu->a, true);
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu_idle(cpu);
      break;
    default:
      break;
  }
}
