#include "cpu.h"

#include <cstdlib>

#include "cpu_ops.h"
#include "statehandler.h"

CpuExecHook cpu_execHook = nullptr;

Cpu* cpu_init(void* mem, CpuReadHandler read, CpuWriteHandler write, CpuIdleHandler idle) {
  Cpu* cpu = static_cast<Cpu*>(calloc(1, sizeof(Cpu)));
  cpu->mem = mem;
  cpu->read = read;
  cpu->write = write;
  cpu->idle = idle;
  return cpu;
}

void cpu_free(Cpu* cpu) { free(cpu); }

void cpu_reset(Cpu* cpu, bool hard) {
  if (hard) {
    cpu->a = 0;
    cpu->x = 0;
    cpu->y = 0;
    cpu->sp = 0;
    cpu->pc = 0;
    cpu->dp = 0;
    cpu->k = 0;
    cpu->db = 0;
    cpu->c = false;
    cpu->z = false;
    cpu->v = false;
    cpu->n = false;
    cpu->i = false;
    cpu->d = false;
    cpu->xf = false;
    cpu->mf = false;
    cpu->e = false;
    cpu->irqWanted = false;
  }
  cpu->waiting = false;
  cpu->stopped = false;
  cpu->nmiWanted = false;
  cpu->intWanted = false;
  cpu->resetWanted = true;
}

void cpu_nmi(Cpu* cpu) { cpu->nmiWanted = true; }

void cpu_setIrq(Cpu* cpu, bool state) { cpu->irqWanted = state; }

// The reset sequence: 7 bus cycles, ending in emulation mode at the reset vector. The
// three stack cycles are reads, as on a reset nothing may be written.
static void cpu_doReset(Cpu* cpu) {
  cpu->resetWanted = false;
  cpu_read(cpu, cpu_pcAdr(cpu));
  cpu_idle(cpu);
  for (int n = 0; n < 3; n++) {
    cpu_read(cpu, 0x100 | (cpu->sp & 0xff));
    cpu->sp--;
  }
  cpu->sp = static_cast<uint16_t>((cpu->sp & 0xff) | 0x100);
  cpu->e = true;
  cpu->i = true;
  cpu->d = false;
  cpu_setFlags(cpu, cpu_getFlags(cpu));
  cpu->k = 0;
  uint8_t low = cpu_read(cpu, 0xfffc);
  cpu->pc = static_cast<uint16_t>(low | (cpu_read(cpu, 0xfffd) << 8));
}

// Interrupt entry, the native frame (with k) and the native vectors in both modes; NMI wins.
static void cpu_doInterrupt(Cpu* cpu) {
  cpu_pushByte(cpu, cpu->k);
  cpu_pushWord(cpu, cpu->pc, false);
  cpu_pushByte(cpu, cpu_getFlags(cpu));
  cpu->i = true;
  cpu->d = false;
  cpu->k = 0;
  cpu->intWanted = false;
  uint32_t vector = 0xffee;
  if (cpu->nmiWanted) {
    cpu->nmiWanted = false;
    vector = 0xffea;
  }
  uint8_t low = cpu_read(cpu, vector);
  cpu->pc = static_cast<uint16_t>(low | (cpu_read(cpu, vector + 1) << 8));
}

void cpu_runOpcode(Cpu* cpu) {
  if (cpu->resetWanted) {
    cpu_doReset(cpu);
    return;
  }
  if (cpu->stopped) {
    cpu_idleWait(cpu);
    return;
  }
  if (cpu->waiting) {
    // Any request ends the wait, whatever the i flag; the poll decides whether an
    // interrupt is entered or execution simply continues after WAI.
    if (cpu->irqWanted || cpu->nmiWanted) {
      cpu->waiting = false;
      cpu_idle(cpu);
      cpu_checkInt(cpu);
      cpu_idle(cpu);
    } else {
      cpu_idleWait(cpu);
    }
    return;
  }
  if (cpu->intWanted) {
    cpu_read(cpu, cpu_pcAdr(cpu));
    cpu_idle(cpu);
    cpu_doInterrupt(cpu);
    return;
  }
  if (cpu_execHook && cpu_execHook(cpu)) return;
  cpu_doOpcode(cpu, cpu_readOpcode(cpu));
}

// BRK and COP: the signature byte is read and dropped; the frame and vectors are native.
static void cpu_doSoftInterrupt(Cpu* cpu, uint32_t vector) {
  cpu_readOpcode(cpu);
  cpu_pushByte(cpu, cpu->k);
  cpu_pushWord(cpu, cpu->pc, false);
  cpu_pushByte(cpu, cpu_getFlags(cpu));
  cpu->i = true;
  cpu->d = false;
  cpu->k = 0;
  cpu->pc = cpu_readWord(cpu, vector, vector + 1, true);
}

// MVN (step +1) and MVP (step -1): one byte per execution; the instruction repeats by
// moving pc back over its three bytes until the count in a wraps to $FFFF.
static void cpu_doBlockMove(Cpu* cpu, int step) {
  uint8_t dest = cpu_readOpcode(cpu);
  uint8_t src = cpu_readOpcode(cpu);
  cpu->db = dest;
  uint8_t val = cpu_read(cpu, (static_cast<uint32_t>(src) << 16) | cpu->x);
  cpu_write(cpu, (static_cast<uint32_t>(dest) << 16) | cpu->y, val);
  cpu->a--;
  cpu->x = static_cast<uint16_t>(cpu->x + step);
  cpu->y = static_cast<uint16_t>(cpu->y + step);
  if (cpu->xf) {
    cpu->x &= 0xff;
    cpu->y &= 0xff;
  }
  if (cpu->a != 0xffff) cpu->pc = static_cast<uint16_t>(cpu->pc - 3);
  cpu_idle(cpu);
  cpu_checkInt(cpu);
  cpu_idle(cpu);
}

// Group A and B memory instructions: resolve the operand, then run the operation on it.
#define MEM_OP(resolve, operation)      \
  {                                     \
    uint32_t low = 0;                   \
    uint32_t high = resolve;            \
    operation(cpu, low, high);          \
    break;                              \
  }

void cpu_doOpcode(Cpu* cpu, uint8_t opcode) {
  switch (opcode) {
    // ORA
    case 0x01: MEM_OP(cpu_adrIdx(cpu, &low), cpu_ora)
    case 0x03: MEM_OP(cpu_adrSr(cpu, &low), cpu_ora)
    case 0x05: MEM_OP(cpu_adrDp(cpu, &low), cpu_ora)
    case 0x07: MEM_OP(cpu_adrIdl(cpu, &low), cpu_ora)
    case 0x09: MEM_OP(cpu_adrImm(cpu, &low, false), cpu_ora)
    case 0x0d: MEM_OP(cpu_adrAbs(cpu, &low), cpu_ora)
    case 0x0f: MEM_OP(cpu_adrAbl(cpu, &low), cpu_ora)
    case 0x11: MEM_OP(cpu_adrIdy(cpu, &low, false), cpu_ora)
    case 0x12: MEM_OP(cpu_adrIdp(cpu, &low), cpu_ora)
    case 0x13: MEM_OP(cpu_adrIsy(cpu, &low), cpu_ora)
    case 0x15: MEM_OP(cpu_adrDpx(cpu, &low), cpu_ora)
    case 0x17: MEM_OP(cpu_adrIly(cpu, &low), cpu_ora)
    case 0x19: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_ora)
    case 0x1d: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_ora)
    case 0x1f: MEM_OP(cpu_adrAlx(cpu, &low), cpu_ora)
    // AND
    case 0x21: MEM_OP(cpu_adrIdx(cpu, &low), cpu_and)
    case 0x23: MEM_OP(cpu_adrSr(cpu, &low), cpu_and)
    case 0x25: MEM_OP(cpu_adrDp(cpu, &low), cpu_and)
    case 0x27: MEM_OP(cpu_adrIdl(cpu, &low), cpu_and)
    case 0x29: MEM_OP(cpu_adrImm(cpu, &low, false), cpu_and)
    case 0x2d: MEM_OP(cpu_adrAbs(cpu, &low), cpu_and)
    case 0x2f: MEM_OP(cpu_adrAbl(cpu, &low), cpu_and)
    case 0x31: MEM_OP(cpu_adrIdy(cpu, &low, false), cpu_and)
    case 0x32: MEM_OP(cpu_adrIdp(cpu, &low), cpu_and)
    case 0x33: MEM_OP(cpu_adrIsy(cpu, &low), cpu_and)
    case 0x35: MEM_OP(cpu_adrDpx(cpu, &low), cpu_and)
    case 0x37: MEM_OP(cpu_adrIly(cpu, &low), cpu_and)
    case 0x39: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_and)
    case 0x3d: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_and)
    case 0x3f: MEM_OP(cpu_adrAlx(cpu, &low), cpu_and)
    // EOR
    case 0x41: MEM_OP(cpu_adrIdx(cpu, &low), cpu_eor)
    case 0x43: MEM_OP(cpu_adrSr(cpu, &low), cpu_eor)
    case 0x45: MEM_OP(cpu_adrDp(cpu, &low), cpu_eor)
    case 0x47: MEM_OP(cpu_adrIdl(cpu, &low), cpu_eor)
    case 0x49: MEM_OP(cpu_adrImm(cpu, &low, false), cpu_eor)
    case 0x4d: MEM_OP(cpu_adrAbs(cpu, &low), cpu_eor)
    case 0x4f: MEM_OP(cpu_adrAbl(cpu, &low), cpu_eor)
    case 0x51: MEM_OP(cpu_adrIdy(cpu, &low, false), cpu_eor)
    case 0x52: MEM_OP(cpu_adrIdp(cpu, &low), cpu_eor)
    case 0x53: MEM_OP(cpu_adrIsy(cpu, &low), cpu_eor)
    case 0x55: MEM_OP(cpu_adrDpx(cpu, &low), cpu_eor)
    case 0x57: MEM_OP(cpu_adrIly(cpu, &low), cpu_eor)
    case 0x59: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_eor)
    case 0x5d: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_eor)
    case 0x5f: MEM_OP(cpu_adrAlx(cpu, &low), cpu_eor)
    // ADC
    case 0x61: MEM_OP(cpu_adrIdx(cpu, &low), cpu_adc)
    case 0x63: MEM_OP(cpu_adrSr(cpu, &low), cpu_adc)
    case 0x65: MEM_OP(cpu_adrDp(cpu, &low), cpu_adc)
    case 0x67: MEM_OP(cpu_adrIdl(cpu, &low), cpu_adc)
    case 0x69: MEM_OP(cpu_adrImm(cpu, &low, false), cpu_adc)
    case 0x6d: MEM_OP(cpu_adrAbs(cpu, &low), cpu_adc)
    case 0x6f: MEM_OP(cpu_adrAbl(cpu, &low), cpu_adc)
    case 0x71: MEM_OP(cpu_adrIdy(cpu, &low, false), cpu_adc)
    case 0x72: MEM_OP(cpu_adrIdp(cpu, &low), cpu_adc)
    case 0x73: MEM_OP(cpu_adrIsy(cpu, &low), cpu_adc)
    case 0x75: MEM_OP(cpu_adrDpx(cpu, &low), cpu_adc)
    case 0x77: MEM_OP(cpu_adrIly(cpu, &low), cpu_adc)
    case 0x79: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_adc)
    case 0x7d: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_adc)
    case 0x7f: MEM_OP(cpu_adrAlx(cpu, &low), cpu_adc)
    // STA (indexed forms always take the index cycle)
    case 0x81: MEM_OP(cpu_adrIdx(cpu, &low), cpu_sta)
    case 0x83: MEM_OP(cpu_adrSr(cpu, &low), cpu_sta)
    case 0x85: MEM_OP(cpu_adrDp(cpu, &low), cpu_sta)
    case 0x87: MEM_OP(cpu_adrIdl(cpu, &low), cpu_sta)
    case 0x8d: MEM_OP(cpu_adrAbs(cpu, &low), cpu_sta)
    case 0x8f: MEM_OP(cpu_adrAbl(cpu, &low), cpu_sta)
    case 0x91: MEM_OP(cpu_adrIdy(cpu, &low, true), cpu_sta)
    case 0x92: MEM_OP(cpu_adrIdp(cpu, &low), cpu_sta)
    case 0x93: MEM_OP(cpu_adrIsy(cpu, &low), cpu_sta)
    case 0x95: MEM_OP(cpu_adrDpx(cpu, &low), cpu_sta)
    case 0x97: MEM_OP(cpu_adrIly(cpu, &low), cpu_sta)
    case 0x99: MEM_OP(cpu_adrAby(cpu, &low, true), cpu_sta)
    case 0x9d: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_sta)
    case 0x9f: MEM_OP(cpu_adrAlx(cpu, &low), cpu_sta)
    // LDA
    case 0xa1: MEM_OP(cpu_adrIdx(cpu, &low), cpu_lda)
    case 0xa3: MEM_OP(cpu_adrSr(cpu, &low), cpu_lda)
    case 0xa5: MEM_OP(cpu_adrDp(cpu, &low), cpu_lda)
    case 0xa7: MEM_OP(cpu_adrIdl(cpu, &low), cpu_lda)
    case 0xa9: MEM_OP(cpu_adrImm(cpu, &low, false), cpu_lda)
    case 0xad: MEM_OP(cpu_adrAbs(cpu, &low), cpu_lda)
    case 0xaf: MEM_OP(cpu_adrAbl(cpu, &low), cpu_lda)
    case 0xb1: MEM_OP(cpu_adrIdy(cpu, &low, false), cpu_lda)
    case 0xb2: MEM_OP(cpu_adrIdp(cpu, &low), cpu_lda)
    case 0xb3: MEM_OP(cpu_adrIsy(cpu, &low), cpu_lda)
    case 0xb5: MEM_OP(cpu_adrDpx(cpu, &low), cpu_lda)
    case 0xb7: MEM_OP(cpu_adrIly(cpu, &low), cpu_lda)
    case 0xb9: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_lda)
    case 0xbd: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_lda)
    case 0xbf: MEM_OP(cpu_adrAlx(cpu, &low), cpu_lda)
    // CMP
    case 0xc1: MEM_OP(cpu_adrIdx(cpu, &low), cpu_cmp)
    case 0xc3: MEM_OP(cpu_adrSr(cpu, &low), cpu_cmp)
    case 0xc5: MEM_OP(cpu_adrDp(cpu, &low), cpu_cmp)
    case 0xc7: MEM_OP(cpu_adrIdl(cpu, &low), cpu_cmp)
    case 0xc9: MEM_OP(cpu_adrImm(cpu, &low, false), cpu_cmp)
    case 0xcd: MEM_OP(cpu_adrAbs(cpu, &low), cpu_cmp)
    case 0xcf: MEM_OP(cpu_adrAbl(cpu, &low), cpu_cmp)
    case 0xd1: MEM_OP(cpu_adrIdy(cpu, &low, false), cpu_cmp)
    case 0xd2: MEM_OP(cpu_adrIdp(cpu, &low), cpu_cmp)
    case 0xd3: MEM_OP(cpu_adrIsy(cpu, &low), cpu_cmp)
    case 0xd5: MEM_OP(cpu_adrDpx(cpu, &low), cpu_cmp)
    case 0xd7: MEM_OP(cpu_adrIly(cpu, &low), cpu_cmp)
    case 0xd9: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_cmp)
    case 0xdd: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_cmp)
    case 0xdf: MEM_OP(cpu_adrAlx(cpu, &low), cpu_cmp)
    // SBC
    case 0xe1: MEM_OP(cpu_adrIdx(cpu, &low), cpu_sbc)
    case 0xe3: MEM_OP(cpu_adrSr(cpu, &low), cpu_sbc)
    case 0xe5: MEM_OP(cpu_adrDp(cpu, &low), cpu_sbc)
    case 0xe7: MEM_OP(cpu_adrIdl(cpu, &low), cpu_sbc)
    case 0xe9: MEM_OP(cpu_adrImm(cpu, &low, false), cpu_sbc)
    case 0xed: MEM_OP(cpu_adrAbs(cpu, &low), cpu_sbc)
    case 0xef: MEM_OP(cpu_adrAbl(cpu, &low), cpu_sbc)
    case 0xf1: MEM_OP(cpu_adrIdy(cpu, &low, false), cpu_sbc)
    case 0xf2: MEM_OP(cpu_adrIdp(cpu, &low), cpu_sbc)
    case 0xf3: MEM_OP(cpu_adrIsy(cpu, &low), cpu_sbc)
    case 0xf5: MEM_OP(cpu_adrDpx(cpu, &low), cpu_sbc)
    case 0xf7: MEM_OP(cpu_adrIly(cpu, &low), cpu_sbc)
    case 0xf9: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_sbc)
    case 0xfd: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_sbc)
    case 0xff: MEM_OP(cpu_adrAlx(cpu, &low), cpu_sbc)

    // Shifts, rotates, increments and decrements in memory
    case 0x06: MEM_OP(cpu_adrDp(cpu, &low), cpu_asl)
    case 0x0e: MEM_OP(cpu_adrAbs(cpu, &low), cpu_asl)
    case 0x16: MEM_OP(cpu_adrDpx(cpu, &low), cpu_asl)
    case 0x1e: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_asl)
    case 0x26: MEM_OP(cpu_adrDp(cpu, &low), cpu_rol)
    case 0x2e: MEM_OP(cpu_adrAbs(cpu, &low), cpu_rol)
    case 0x36: MEM_OP(cpu_adrDpx(cpu, &low), cpu_rol)
    case 0x3e: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_rol)
    case 0x46: MEM_OP(cpu_adrDp(cpu, &low), cpu_lsr)
    case 0x4e: MEM_OP(cpu_adrAbs(cpu, &low), cpu_lsr)
    case 0x56: MEM_OP(cpu_adrDpx(cpu, &low), cpu_lsr)
    case 0x5e: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_lsr)
    case 0x66: MEM_OP(cpu_adrDp(cpu, &low), cpu_ror)
    case 0x6e: MEM_OP(cpu_adrAbs(cpu, &low), cpu_ror)
    case 0x76: MEM_OP(cpu_adrDpx(cpu, &low), cpu_ror)
    case 0x7e: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_ror)
    case 0xc6: MEM_OP(cpu_adrDp(cpu, &low), cpu_dec)
    case 0xce: MEM_OP(cpu_adrAbs(cpu, &low), cpu_dec)
    case 0xd6: MEM_OP(cpu_adrDpx(cpu, &low), cpu_dec)
    case 0xde: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_dec)
    case 0xe6: MEM_OP(cpu_adrDp(cpu, &low), cpu_inc)
    case 0xee: MEM_OP(cpu_adrAbs(cpu, &low), cpu_inc)
    case 0xf6: MEM_OP(cpu_adrDpx(cpu, &low), cpu_inc)
    case 0xfe: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_inc)
    case 0x04: MEM_OP(cpu_adrDp(cpu, &low), cpu_tsb)
    case 0x0c: MEM_OP(cpu_adrAbs(cpu, &low), cpu_tsb)
    case 0x14: MEM_OP(cpu_adrDp(cpu, &low), cpu_trb)
    case 0x1c: MEM_OP(cpu_adrAbs(cpu, &low), cpu_trb)
    // BIT
    case 0x24: MEM_OP(cpu_adrDp(cpu, &low), cpu_bit)
    case 0x2c: MEM_OP(cpu_adrAbs(cpu, &low), cpu_bit)
    case 0x34: MEM_OP(cpu_adrDpx(cpu, &low), cpu_bit)
    case 0x3c: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_bit)
    // STZ, STY, STX
    case 0x64: MEM_OP(cpu_adrDp(cpu, &low), cpu_stz)
    case 0x9c: MEM_OP(cpu_adrAbs(cpu, &low), cpu_stz)
    case 0x74: MEM_OP(cpu_adrDpx(cpu, &low), cpu_stz)
    case 0x9e: MEM_OP(cpu_adrAbx(cpu, &low, true), cpu_stz)
    case 0x84: MEM_OP(cpu_adrDp(cpu, &low), cpu_sty)
    case 0x8c: MEM_OP(cpu_adrAbs(cpu, &low), cpu_sty)
    case 0x94: MEM_OP(cpu_adrDpx(cpu, &low), cpu_sty)
    case 0x86: MEM_OP(cpu_adrDp(cpu, &low), cpu_stx)
    case 0x8e: MEM_OP(cpu_adrAbs(cpu, &low), cpu_stx)
    case 0x96: MEM_OP(cpu_adrDpy(cpu, &low), cpu_stx)
    // LDY, LDX
    case 0xa0: MEM_OP(cpu_adrImm(cpu, &low, true), cpu_ldy)
    case 0xa4: MEM_OP(cpu_adrDp(cpu, &low), cpu_ldy)
    case 0xac: MEM_OP(cpu_adrAbs(cpu, &low), cpu_ldy)
    case 0xb4: MEM_OP(cpu_adrDpx(cpu, &low), cpu_ldy)
    case 0xbc: MEM_OP(cpu_adrAbx(cpu, &low, false), cpu_ldy)
    case 0xa2: MEM_OP(cpu_adrImm(cpu, &low, true), cpu_ldx)
    case 0xa6: MEM_OP(cpu_adrDp(cpu, &low), cpu_ldx)
    case 0xae: MEM_OP(cpu_adrAbs(cpu, &low), cpu_ldx)
    case 0xb6: MEM_OP(cpu_adrDpy(cpu, &low), cpu_ldx)
    case 0xbe: MEM_OP(cpu_adrAby(cpu, &low, false), cpu_ldx)
    // CPY, CPX
    case 0xc0: MEM_OP(cpu_adrImm(cpu, &low, true), cpu_cpy)
    case 0xc4: MEM_OP(cpu_adrDp(cpu, &low), cpu_cpy)
    case 0xcc: MEM_OP(cpu_adrAbs(cpu, &low), cpu_cpy)
    case 0xe0: MEM_OP(cpu_adrImm(cpu, &low, true), cpu_cpx)
    case 0xe4: MEM_OP(cpu_adrDp(cpu, &low), cpu_cpx)
    case 0xec: MEM_OP(cpu_adrAbs(cpu, &low), cpu_cpx)

    // Branches
    case 0x10: cpu_doBranch(cpu, !cpu->n); break;
    case 0x30: cpu_doBranch(cpu, cpu->n); break;
    case 0x50: cpu_doBranch(cpu, !cpu->v); break;
    case 0x70: cpu_doBranch(cpu, cpu->v); break;
    case 0x80: cpu_doBranch(cpu, true); break;
    case 0x90: cpu_doBranch(cpu, !cpu->c); break;
    case 0xb0: cpu_doBranch(cpu, cpu->c); break;
    case 0xd0: cpu_doBranch(cpu, !cpu->z); break;
    case 0xf0: cpu_doBranch(cpu, cpu->z); break;

    // One-byte instructions: the two-cycle implied ones and the stack, return, wait and
    // exchange ones, shared with the translated code.
#define X(op) case op: cpu_doImplied(cpu, op); break;
    X(0x18) X(0x38) X(0x58) X(0x78) X(0xb8) X(0xd8) X(0xf8) X(0xea)
    X(0x0a) X(0x2a) X(0x4a) X(0x6a) X(0x1a) X(0x3a) X(0xe8) X(0xc8)
    X(0xca) X(0x88) X(0xaa) X(0xa8) X(0xba) X(0x9b) X(0xbb) X(0x8a)
    X(0x98) X(0x9a) X(0x1b) X(0x3b) X(0x7b) X(0x5b) X(0xfb) X(0x08)
    X(0x0b) X(0x28) X(0x2b) X(0x40) X(0x48) X(0x5a) X(0xda) X(0x4b)
    X(0x8b) X(0x60) X(0x6b) X(0x68) X(0x7a) X(0xfa) X(0xab) X(0xcb)
    X(0xdb) X(0xeb)
#undef X

    // The remaining instructions, each with its own sequence.
    case 0x00: cpu_doSoftInterrupt(cpu, 0xffe6); break;  // BRK
    case 0x02: cpu_doSoftInterrupt(cpu, 0xffe4); break;  // COP
    case 0x20: {  // JSR abs
      uint16_t target = cpu_readOpcodeWord(cpu, false);
      cpu_idle(cpu);
      cpu_pushWord(cpu, static_cast<uint16_t>(cpu->pc - 1), true);
      cpu->pc = target;
      break;
    }
    case 0x22: {  // JSL long
      uint16_t target = cpu_readOpcodeWord(cpu, false);
      cpu_pushByte(cpu, cpu->k);
      cpu_idle(cpu);
      uint8_t bank = cpu_readOpcode(cpu);
      cpu_pushWord(cpu, static_cast<uint16_t>(cpu->pc - 1), true);
      cpu->pc = target;
      cpu->k = bank;
      break;
    }
    case 0x42:  // WDM: a two-byte no-op
      cpu_checkInt(cpu);
      cpu_readOpcode(cpu);
      break;
    case 0x44: cpu_doBlockMove(cpu, -1); break;  // MVP
    case 0x54: cpu_doBlockMove(cpu, 1); break;   // MVN
    case 0x4c: cpu->pc = cpu_readOpcodeWord(cpu, true); break;  // JMP abs
    case 0x5c: {  // JML long
      uint16_t target = cpu_readOpcodeWord(cpu, false);
      cpu_checkInt(cpu);
      cpu->k = cpu_readOpcode(cpu);
      cpu->pc = target;
      break;
    }
    case 0x62: {  // PER
      uint16_t offset = cpu_readOpcodeWord(cpu, false);
      cpu_idle(cpu);
      cpu_pushWord(cpu, static_cast<uint16_t>(cpu->pc + offset), true);
      break;
    }
    case 0x6c: {  // JMP (abs), pointer in bank 0
      uint16_t adr = cpu_readOpcodeWord(cpu, false);
      cpu->pc = cpu_readWord(cpu, adr, (adr + 1u) & 0xffff, true);
      break;
    }
    case 0x7c: {  // JMP (abs,X), pointer in the program bank
      uint16_t adr = cpu_readOpcodeWord(cpu, false);
      cpu_idle(cpu);
      uint32_t bank = static_cast<uint32_t>(cpu->k) << 16;
      cpu->pc = cpu_readWord(cpu, bank | ((adr + cpu->x) & 0xffff),
                             bank | ((adr + cpu->x + 1u) & 0xffff), true);
      break;
    }
    case 0x82: {  // BRL
      uint16_t offset = cpu_readOpcodeWord(cpu, false);
      cpu->pc = static_cast<uint16_t>(cpu->pc + offset);
      cpu_checkInt(cpu);
      cpu_idle(cpu);
      break;
    }
    case 0x89: {  // BIT #imm: only z changes
      uint32_t low = 0;
      uint32_t high = cpu_adrImm(cpu, &low, false);
      uint16_t value = cpu_readOperand(cpu, low, high, cpu->mf);
      cpu->z = (value & cpu_accValue(cpu)) == 0;
      break;
    }
    case 0xc2: {  // REP
      uint8_t mask = cpu_readOpcode(cpu);
      cpu_checkInt(cpu);
      cpu_setFlags(cpu, cpu_getFlags(cpu) & ~mask);
      cpu_idle(cpu);
      break;
    }
    case 0xe2: {  // SEP
      uint8_t mask = cpu_readOpcode(cpu);
      cpu_checkInt(cpu);
      cpu_setFlags(cpu, cpu_getFlags(cpu) | mask);
      cpu_idle(cpu);
      break;
    }
    case 0xd4: {  // PEI
      uint32_t low = 0;
      uint32_t high = cpu_adrDp(cpu, &low);
      uint16_t ptr = cpu_readWord(cpu, low, high, false);
      cpu_pushWord(cpu, ptr, true);
      break;
    }
    case 0xdc: {  // JML [abs], pointer in bank 0
      uint16_t adr = cpu_readOpcodeWord(cpu, false);
      uint16_t target = cpu_readWord(cpu, adr, (adr + 1u) & 0xffff, false);
      cpu_checkInt(cpu);
      cpu->k = cpu_read(cpu, (adr + 2u) & 0xffff);
      cpu->pc = target;
      break;
    }
    case 0xf4:  // PEA
      cpu_pushWord(cpu, cpu_readOpcodeWord(cpu, false), true);
      break;
    case 0xfc: {  // JSR (abs,X): the return address is pushed between the operand bytes
      uint8_t adrLow = cpu_readOpcode(cpu);
      cpu_pushWord(cpu, cpu->pc, false);
      uint16_t adr = static_cast<uint16_t>(adrLow | (cpu_readOpcode(cpu) << 8));
      cpu_idle(cpu);
      uint32_t bank = static_cast<uint32_t>(cpu->k) << 16;
      cpu->pc = cpu_readWord(cpu, bank | ((adr + cpu->x) & 0xffff),
                             bank | ((adr + cpu->x + 1u) & 0xffff), true);
      break;
    }
  }
}

#undef MEM_OP

void cpu_handleState(Cpu* cpu, StateHandler* sh) {
  sh_handleBools(sh, &cpu->c, &cpu->z, &cpu->v, &cpu->n, &cpu->i, &cpu->d, &cpu->xf, &cpu->mf,
                 &cpu->e, &cpu->waiting, &cpu->stopped, &cpu->irqWanted, &cpu->nmiWanted,
                 &cpu->intWanted, &cpu->resetWanted, nullptr);
  sh_handleBytes(sh, &cpu->k, &cpu->db, nullptr);
  sh_handleWords(sh, &cpu->a, &cpu->x, &cpu->y, &cpu->sp, &cpu->pc, &cpu->dp, nullptr);
}
