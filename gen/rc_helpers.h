// Instruction helpers of the translated code; every generated bank file includes this header.
//
// Group 1 is the interpreter's own operations (cpu_read ... cpu_trb, cpu_ops.h): one text for
// both paths, so a translated instruction performs the interpreter's bus cycles, flag updates
// and interrupt polls exactly.
//
// Group 2 are the translation forms. They replace the interpreter's instruction-stream
// fetches and addressing functions: the same bus cycles at compiled-in addresses, with the
// operand's value taken from a compiled-in constant instead of the byte that was read.
// Operand bytes after the first are at rc_fa(fa, i), which stays inside fa's bank.
#pragma once

#include <cstdint>

#include "cpu.h"
#include "cpu_ops.h"
#include "rc_tables.h"
#include "vexa.h"

// ---- Group 2: instruction-stream fetches ----

// The address i bytes after fa, inside fa's bank.
static inline uint32_t rc_fa(uint32_t fa, int i) {
  return (fa & 0xff0000) | ((fa + (uint32_t)i) & 0xffff);
}

// One instruction-stream byte: the read happens, its value is the compiled-in v.
static inline uint8_t rc_f8(Cpu* cpu, uint32_t fa, uint8_t v) {
  cpu_read(cpu, fa);
  return v;
}

// Two instruction-stream bytes, with the poll between them when intCheck.
static inline uint16_t rc_f16(Cpu* cpu, uint32_t fa, uint16_t v, bool intCheck) {
  cpu_read(cpu, fa);
  if (intCheck) cpu_checkInt(cpu);
  cpu_read(cpu, rc_fa(fa, 1));
  return v;
}

// The interpreter's branch step with the offset compiled in; pc already holds the address of
// the next instruction.
static inline void rc_branch(Cpu* cpu, bool check, uint32_t fa, int8_t off) {
  if (check) {
    cpu_read(cpu, fa);
    cpu_checkInt(cpu);
    cpu_idle(cpu);
    cpu->pc = (uint16_t)(cpu->pc + off);
  } else {
    cpu_checkInt(cpu);
    cpu_read(cpu, fa);
  }
}

// ---- Group 2: addressing modes ----

// Immediate: no bus cycle; the operation reads the operand from the ROM at run time. v is the
// value the translator saw and is not used.
static inline uint32_t rc_adrImm(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low, bool xFlag) {
  (void)v;
  bool byte = xFlag ? cpu->xf : cpu->mf;
  *low = fa;
  return byte ? 0 : rc_fa(fa, 1);
}

static inline uint32_t rc_adrDp(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  *low = (cpu->dp + adr) & 0xffff;
  return (cpu->dp + adr + 1) & 0xffff;
}

static inline uint32_t rc_adrDpx(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  cpu_idle(cpu);
  *low = (cpu->dp + cpu->x + adr) & 0xffff;
  return (cpu->dp + cpu->x + adr + 1) & 0xffff;
}

static inline uint32_t rc_adrDpy(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  cpu_idle(cpu);
  *low = (cpu->dp + cpu->y + adr) & 0xffff;
  return (cpu->dp + cpu->y + adr + 1) & 0xffff;
}

static inline uint32_t rc_adrIdp(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->dp + adr);
  *low = ((uint32_t)cpu->db << 16) + ptr;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrIdx(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->dp + cpu->x + adr);
  *low = ((uint32_t)cpu->db << 16) + ptr;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrIdy(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low, bool write) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->dp + adr);
  if (cpu_indexCycle(cpu, ptr, cpu->y, write)) cpu_idle(cpu);
  *low = (((uint32_t)cpu->db << 16) + ptr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrIdl(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  *low = cpu_readLongPointer(cpu, cpu->dp + adr);
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrIly(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  if (cpu_dpLowSet(cpu)) cpu_idle(cpu);
  *low = (cpu_readLongPointer(cpu, cpu->dp + adr) + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrSr(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  cpu_idle(cpu);
  *low = (cpu->sp + adr) & 0xffff;
  return (cpu->sp + adr + 1) & 0xffff;
}

static inline uint32_t rc_adrIsy(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint8_t adr = rc_f8(cpu, fa, (uint8_t)v);
  cpu_idle(cpu);
  uint32_t ptr = cpu_readPointer(cpu, cpu->sp + adr);
  cpu_idle(cpu);
  *low = (((uint32_t)cpu->db << 16) + ptr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrAbs(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint16_t adr = rc_f16(cpu, fa, (uint16_t)v, false);
  *low = ((uint32_t)cpu->db << 16) + adr;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrAbx(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low, bool write) {
  uint16_t adr = rc_f16(cpu, fa, (uint16_t)v, false);
  if (cpu_indexCycle(cpu, adr, cpu->x, write)) cpu_idle(cpu);
  *low = (((uint32_t)cpu->db << 16) + adr + cpu->x) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrAby(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low, bool write) {
  uint16_t adr = rc_f16(cpu, fa, (uint16_t)v, false);
  if (cpu_indexCycle(cpu, adr, cpu->y, write)) cpu_idle(cpu);
  *low = (((uint32_t)cpu->db << 16) + adr + cpu->y) & 0xffffff;
  return (*low + 1) & 0xffffff;
}

// Three operand bytes, no poll.
static inline uint32_t rc_f24(Cpu* cpu, uint32_t fa, uint32_t v) {
  cpu_read(cpu, fa);
  cpu_read(cpu, rc_fa(fa, 1));
  cpu_read(cpu, rc_fa(fa, 2));
  return v & 0xffffff;
}

static inline uint32_t rc_adrAbl(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  *low = rc_f24(cpu, fa, v);
  return (*low + 1) & 0xffffff;
}

static inline uint32_t rc_adrAlx(Cpu* cpu, uint32_t fa, uint32_t v, uint32_t* low) {
  uint32_t adr = rc_f24(cpu, fa, v);
  *low = (adr + cpu->x) & 0xffffff;
  return (adr + cpu->x + 1) & 0xffffff;
}

// ---- Chunk support ----

// The exit test of a block that would continue within its chunk: an interrupt is wanted, the
// CPU waits or stops, or the console's vertical blank or frame counter changed since the
// chunk was entered.
static inline bool rc_leave(const Cpu* cpu, const Vexa* s, bool v0, uint32_t f0) {
  return cpu->intWanted || cpu->waiting || cpu->stopped || s->inVblank != v0 ||
         s->frames != f0;
}

// The register-width mode of the CPU: xf * 2 + mf.
static inline unsigned rc_mode(const Cpu* cpu) {
  return (cpu->xf ? 2u : 0u) | (cpu->mf ? 1u : 0u);
}
