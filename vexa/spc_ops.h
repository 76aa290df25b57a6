// The SPC700's instructions as sequences of bus cycles, on a bus given as a policy B with
//   static uint8_t read(Spc*, uint16_t adr);
//   static void write(Spc*, uint16_t adr, uint8_t val);
//   static void idle(Spc*, bool waiting);
// each call one audio cycle. spc.cpp runs them on the record's callbacks (SpcCallbacks); the
// audio unit runs them on its own bus without the calls through the record (apu.cpp), the same
// cycles in the same order. The instructions are written once, here.
#pragma once

#include <cstdint>

#include "spc.h"

// The record's callbacks.
struct SpcCallbacks {
  static uint8_t read(Spc* spc, uint16_t adr) { return spc->read(spc->mem, adr); }
  static void write(Spc* spc, uint16_t adr, uint8_t val) { spc->write(spc->mem, adr, val); }
  static void idle(Spc* spc, bool waiting) { spc->idle(spc->mem, waiting); }
};

// ---- bus primitives: each is exactly one cycle of the bus B, i.e. one audio cycle ----

template <class B>
[[gnu::always_inline]] static inline uint8_t spc_read(Spc* spc, uint16_t adr) {
  return B::read(spc, adr);
}
template <class B>
[[gnu::always_inline]] static inline void spc_write(Spc* spc, uint16_t adr, uint8_t val) {
  B::write(spc, adr, val);
}
template <class B>
[[gnu::always_inline]] static inline void spc_idle(Spc* spc) {
  B::idle(spc, false);
}
template <class B>
[[gnu::always_inline]] static inline void spc_idleWait(Spc* spc) {
  B::idle(spc, true);
}
// Implied-mode instructions read the byte after the opcode without using it.
template <class B>
[[gnu::always_inline]] static inline void spc_dummyRead(Spc* spc) {
  spc_read<B>(spc, spc->pc);
}

template <class B>
[[gnu::always_inline]] static inline uint8_t spc_readOpcode(Spc* spc) {
  return spc_read<B>(spc, spc->pc++);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_readOpcodeWord(Spc* spc) {
  uint8_t lo = spc_readOpcode<B>(spc);
  return lo | (spc_readOpcode<B>(spc) << 8);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_readWord(Spc* spc, uint16_t adrl, uint16_t adrh) {
  uint8_t lo = spc_read<B>(spc, adrl);
  return lo | (spc_read<B>(spc, adrh) << 8);
}

template <class B>
[[gnu::always_inline]] static inline void spc_pushByte(Spc* spc, uint8_t val) {
  spc_write<B>(spc, 0x100 | spc->sp, val);
  spc->sp--;
}

template <class B>
[[gnu::always_inline]] static inline uint8_t spc_pullByte(Spc* spc) {
  spc->sp++;
  return spc_read<B>(spc, 0x100 | spc->sp);
}

template <class B>
[[gnu::always_inline]] static inline void spc_pushWord(Spc* spc, uint16_t val) {
  spc_pushByte<B>(spc, val >> 8);
  spc_pushByte<B>(spc, val & 0xFF);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_pullWord(Spc* spc) {
  uint8_t lo = spc_pullByte<B>(spc);
  return lo | (spc_pullByte<B>(spc) << 8);
}

static inline void spc_setZN(Spc* spc, uint8_t val) {
  spc->z = val == 0;
  spc->n = val & 0x80;
}

template <class B>
[[gnu::always_inline]] static inline void spc_doBranch(Spc* spc, bool condition) {
  int8_t offset = static_cast<int8_t>(spc_readOpcode<B>(spc));
  if (condition) {
    spc_idle<B>(spc);
    spc_idle<B>(spc);
    spc->pc = static_cast<uint16_t>(spc->pc + offset);
  }
}

static inline uint16_t spc_dp(const Spc* spc, uint8_t d) { return (spc->p ? 0x100 : 0) | d; }

// ---- addressing modes: the accesses after the opcode fetch; result: effective address ----

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrDp(Spc* spc) {
  return spc_dp(spc, spc_readOpcode<B>(spc));
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrAbs(Spc* spc) {
  return spc_readOpcodeWord<B>(spc);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrInd(Spc* spc) {
  spc_dummyRead<B>(spc);
  return spc_dp(spc, spc->x);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrIndP(Spc* spc) {
  spc_dummyRead<B>(spc);
  return spc_dp(spc, spc->x++);
}

static inline uint16_t spc_adrImm(Spc* spc) { return spc->pc++; }

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrDpx(Spc* spc) {
  uint8_t d = spc_readOpcode<B>(spc);
  spc_idle<B>(spc);
  return spc_dp(spc, d + spc->x);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrDpy(Spc* spc) {
  uint8_t d = spc_readOpcode<B>(spc);
  spc_idle<B>(spc);
  return spc_dp(spc, d + spc->y);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrAbx(Spc* spc) {
  uint16_t w = spc_readOpcodeWord<B>(spc);
  spc_idle<B>(spc);
  return w + spc->x;
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrAby(Spc* spc) {
  uint16_t w = spc_readOpcodeWord<B>(spc);
  spc_idle<B>(spc);
  return w + spc->y;
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrIdx(Spc* spc) {
  uint8_t d = spc_readOpcode<B>(spc) + spc->x;
  spc_idle<B>(spc);
  return spc_readWord<B>(spc, spc_dp(spc, d), spc_dp(spc, d + 1));
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrIdy(Spc* spc) {
  uint8_t d = spc_readOpcode<B>(spc);
  uint16_t w = spc_readWord<B>(spc, spc_dp(spc, d), spc_dp(spc, d + 1));
  spc_idle<B>(spc);
  return w + spc->y;
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrDpDp(Spc* spc, uint8_t* src) {
  uint8_t s = spc_readOpcode<B>(spc);
  *src = spc_read<B>(spc, spc_dp(spc, s));
  return spc_dp(spc, spc_readOpcode<B>(spc));
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrDpImm(Spc* spc, uint8_t* src) {
  *src = spc_readOpcode<B>(spc);
  return spc_dp(spc, spc_readOpcode<B>(spc));
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrIndInd(Spc* spc, uint8_t* src) {
  spc_dummyRead<B>(spc);
  *src = spc_read<B>(spc, spc_dp(spc, spc->y));
  return spc_dp(spc, spc->x);
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrAbsBit(Spc* spc, uint8_t* bit) {
  uint16_t w = spc_readOpcodeWord<B>(spc);
  *bit = w >> 13;
  return w & 0x1FFF;
}

template <class B>
[[gnu::always_inline]] static inline uint16_t spc_adrDpWord(Spc* spc, uint16_t* high) {
  uint8_t d = spc_readOpcode<B>(spc);
  *high = spc_dp(spc, d + 1);
  return spc_dp(spc, d);
}

// ---- arithmetic and logic ----

// The operation of an arithmetic and logic instruction: the opcode's bits 5-7 (opcodes $04-$19
// OR, $24-$39 AND, ..., $A4-$B9 SBC).
enum class SpcAluOp : uint8_t {
  Or,   // spc_or, spc_orm
  And,  // spc_and, spc_andm
  Eor,  // spc_eor, spc_eorm
  Cmp,  // spc_cmp, spc_cmpm
  Adc,  // spc_adc, spc_adcm
  Sbc,  // spc_sbc, spc_sbcm
};

// The operation of a shift, rotate, increment or decrement: the opcode's bits 5-7 (opcodes
// $0B-$1C ASL, $2B-$3C ROL, ..., $AB-$BC INC).
enum class SpcShiftOp : uint8_t {
  Asl,  // spc_asl
  Rol,  // spc_rol
  Lsr,  // spc_lsr
  Ror,  // spc_ror
  Dec,  // spc_dec
  Inc,  // spc_inc
};

[[gnu::always_inline]] static constexpr SpcAluOp spc_aluOpOf(uint8_t opcode) {
  return static_cast<SpcAluOp>(opcode >> 5);
}
[[gnu::always_inline]] static constexpr SpcShiftOp spc_shiftOpOf(uint8_t opcode) {
  return static_cast<SpcShiftOp>(opcode >> 5);
}

static inline uint8_t spc_addBytes(Spc* spc, uint8_t t, uint8_t s) {
  int r = t + s + spc->c;
  spc->v = (~(t ^ s) & (s ^ r) & 0x80) != 0;
  spc->h = ((t & 0xF) + (s & 0xF) + spc->c) > 15;
  spc->c = r > 0xFF;
  spc_setZN(spc, r);
  return r;
}

static inline void spc_compare(Spc* spc, uint8_t reg, uint8_t val) {
  spc->c = reg >= val;
  spc->z = reg == val;
  spc->n = ((reg - val) & 0x80) != 0;
}

// Operations on A with a memory operand.
template <class B>
[[gnu::always_inline]] static inline void spc_aluA(Spc* spc, SpcAluOp op, uint16_t adr) {
  uint8_t val = spc_read<B>(spc, adr);
  switch (op) {
    case SpcAluOp::Or:
      spc->a |= val;
      spc_setZN(spc, spc->a);
      break;
    case SpcAluOp::And:
      spc->a &= val;
      spc_setZN(spc, spc->a);
      break;
    case SpcAluOp::Eor:
      spc->a ^= val;
      spc_setZN(spc, spc->a);
      break;
    case SpcAluOp::Cmp: spc_compare(spc, spc->a, val); break;
    case SpcAluOp::Adc: spc->a = spc_addBytes(spc, spc->a, val); break;
    case SpcAluOp::Sbc:
    default: spc->a = spc_addBytes(spc, spc->a, val ^ 0xFF); break;
  }
}

// Memory-destination forms: read the destination, then write the result back (for CMP
// one idle cycle instead of the write).
template <class B>
[[gnu::always_inline]] static inline void spc_aluM(Spc* spc, SpcAluOp op, uint16_t dst,
                                                   uint8_t src) {
  uint8_t t = spc_read<B>(spc, dst);
  uint8_t r;
  switch (op) {
    case SpcAluOp::Or:
      r = t | src;
      spc_setZN(spc, r);
      break;
    case SpcAluOp::And:
      r = t & src;
      spc_setZN(spc, r);
      break;
    case SpcAluOp::Eor:
      r = t ^ src;
      spc_setZN(spc, r);
      break;
    case SpcAluOp::Cmp:
      spc_compare(spc, t, src);
      spc_idle<B>(spc);
      return;
    case SpcAluOp::Adc: r = spc_addBytes(spc, t, src); break;
    case SpcAluOp::Sbc:
    default: r = spc_addBytes(spc, t, src ^ 0xFF); break;
  }
  spc_write<B>(spc, dst, r);
}

// CMP X and CMP Y (spc_cmpx, spc_cmpy).
template <class B>
[[gnu::always_inline]] static inline void spc_cmpReg(Spc* spc, uint8_t reg, uint16_t adr) {
  spc_compare(spc, reg, spc_read<B>(spc, adr));
}

// Shifts, rotates, increments, decrements.
static inline uint8_t spc_shift(Spc* spc, SpcShiftOp op, uint8_t val) {
  uint8_t r;
  switch (op) {
    case SpcShiftOp::Asl:
      spc->c = val & 0x80;
      r = val << 1;
      break;
    case SpcShiftOp::Rol: {
      bool c = spc->c;
      spc->c = val & 0x80;
      r = (val << 1) | c;
      break;
    }
    case SpcShiftOp::Lsr:
      spc->c = val & 1;
      r = val >> 1;
      break;
    case SpcShiftOp::Ror: {
      bool c = spc->c;
      spc->c = val & 1;
      r = (c << 7) | (val >> 1);
      break;
    }
    case SpcShiftOp::Dec: r = val - 1; break;
    case SpcShiftOp::Inc:
    default: r = val + 1; break;
  }
  spc_setZN(spc, r);
  return r;
}

template <class B>
[[gnu::always_inline]] static inline void spc_shiftM(Spc* spc, SpcShiftOp op, uint16_t adr) {
  uint8_t val = spc_read<B>(spc, adr);
  spc_write<B>(spc, adr, spc_shift(spc, op, val));
}

template <class B>
[[gnu::always_inline]] static inline void spc_shiftA(Spc* spc, SpcShiftOp op) {
  spc_dummyRead<B>(spc);
  spc->a = spc_shift(spc, op, spc->a);
}

template <class B>
[[gnu::always_inline]] static inline uint8_t spc_load(Spc* spc, uint16_t adr) {
  uint8_t val = spc_read<B>(spc, adr);
  spc_setZN(spc, val);
  return val;
}

// Stores (spc_movs, spc_movsx, spc_movsy): a dummy read of the target, then the write.
template <class B>
[[gnu::always_inline]] static inline void spc_store(Spc* spc, uint16_t adr, uint8_t val) {
  spc_read<B>(spc, adr);
  spc_write<B>(spc, adr, val);
}

template <class B>
[[gnu::always_inline]] static inline void spc_movReg(Spc* spc, uint8_t* dst, uint8_t val) {
  spc_dummyRead<B>(spc);
  *dst = val;
  spc_setZN(spc, val);
}

static inline void spc_setZN16(Spc* spc, uint16_t val) {
  spc->z = val == 0;
  spc->n = val & 0x8000;
}

// 16-bit YA + word + carry-in, setting C, V, H, Z, N (ADDW; SUBW passes the complement).
static inline void spc_addWord(Spc* spc, uint16_t word, int carry) {
  uint16_t ya = (spc->y << 8) | spc->a;
  int r = ya + word + carry;
  spc->v = (~(ya ^ word) & (word ^ r) & 0x8000) != 0;
  spc->h = ((ya & 0xFFF) + (word & 0xFFF) + carry) > 0xFFF;
  spc->c = r > 0xFFFF;
  spc->a = r & 0xFF;
  spc->y = (r >> 8) & 0xFF;
  spc_setZN16(spc, r & 0xFFFF);
}

template <class B>
[[gnu::always_inline]] static inline void spc_pushReg(Spc* spc, uint8_t val) {
  spc_dummyRead<B>(spc);
  spc_pushByte<B>(spc, val);
  spc_idle<B>(spc);
}

template <class B>
[[gnu::always_inline]] static inline uint8_t spc_pullReg(Spc* spc) {
  spc_dummyRead<B>(spc);
  spc_idle<B>(spc);
  return spc_pullByte<B>(spc);
}

template <class B>
[[gnu::always_inline]] static inline void spc_tcall(Spc* spc, int n) {
  spc_dummyRead<B>(spc);
  spc_idle<B>(spc);
  spc_pushWord<B>(spc, spc->pc);
  spc_idle<B>(spc);
  spc->pc = spc_readWord<B>(spc, 0xFFDE - 2 * n, 0xFFDF - 2 * n);
}

template <class B>
[[gnu::always_inline]] static inline void spc_bbx(Spc* spc, int bit, bool set) {
  uint8_t val = spc_read<B>(spc, spc_adrDp<B>(spc));
  spc_idle<B>(spc);
  spc_doBranch<B>(spc, (((val >> bit) & 1) != 0) == set);
}

template <class B>
[[gnu::always_inline]] static inline void spc_setBit(Spc* spc, int bit, bool set) {
  uint16_t adr = spc_adrDp<B>(spc);
  uint8_t val = spc_read<B>(spc, adr);
  spc_write<B>(spc, adr, set ? (val | (1 << bit)) : (val & ~(1 << bit)));
}

template <class B>
[[gnu::always_inline]] static inline void spc_implied(Spc* spc, int idles) {
  spc_dummyRead<B>(spc);
  for (int k = 0; k < idles; k++) spc_idle<B>(spc);
}

static inline void spc_div(Spc* spc) {
  spc->h = (spc->y & 0xF) >= (spc->x & 0xF);
  uint32_t w = (spc->y << 8) | spc->a;
  uint32_t d = spc->x << 9;
  for (int k = 0; k < 9; k++) {
    w <<= 1;
    w = (w | (w >> 17)) & 0x1FFFF;
    if (w >= d) w ^= 1;
    if (w & 1) w = (w - d) & 0x1FFFF;
  }
  spc->a = w & 0xFF;
  spc->v = (w >> 8) & 1;
  spc->y = (w >> 9) & 0xFF;
  spc_setZN(spc, spc->a);
}

// ---- run step ----

// spc_runOpcode and spc_doOpcode (spc.h) on the bus B.
template <class B>
inline void spc_doOpcodeOn(Spc* spc, uint8_t opcode);

template <class B>
inline void spc_runOpcodeOn(Spc* spc) {
  if (spc->resetWanted) {
    spc->resetWanted = false;
    spc_read<B>(spc, spc->pc);
    spc_read<B>(spc, spc->pc);
    for (int k = 0; k < 3; k++) {
      spc_read<B>(spc, 0x100 | spc->sp);
      spc->sp--;
    }
    spc_idle<B>(spc);
    spc->i = false;
    spc->pc = spc_readWord<B>(spc, 0xFFFE, 0xFFFF);
    return;
  }
  if (spc->stopped) {
    spc_idleWait<B>(spc);
    return;
  }
  spc_doOpcodeOn<B>(spc, spc_readOpcode<B>(spc));
}

// Every case names its instruction in the usual SPC700 assembler notation, the operand
// giving the addressing mode: d a direct-page address, !a an absolute one, #i an immediate,
// r a branch offset, (X) and (Y) the direct-page address in X or Y, (X)+ the one in X with X
// stepped after, d+X, d+Y, !a+X and !a+Y indexed, [d+X] and [d]+Y through a pointer in the
// direct page, dd,ds two direct-page addresses (destination, source), d.b and m.b one bit of a
// direct-page or of a 13-bit address, u the low byte of an address in page $FF.
template <class B>
inline void spc_doOpcodeOn(Spc* spc, uint8_t opcode) {
  uint8_t src, bit;
  uint16_t adr, high;
  switch (opcode) {
    // Arithmetic and logic: each group of six cases is one form, one case per SpcAluOp.
    case 0x04:  // OR A,d
    case 0x24:  // AND A,d
    case 0x44:  // EOR A,d
    case 0x64:  // CMP A,d
    case 0x84:  // ADC A,d
    case 0xA4:  // SBC A,d
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrDp<B>(spc));
      break;
    case 0x05:  // OR A,!a
    case 0x25:  // AND A,!a
    case 0x45:  // EOR A,!a
    case 0x65:  // CMP A,!a
    case 0x85:  // ADC A,!a
    case 0xA5:  // SBC A,!a
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrAbs<B>(spc));
      break;
    case 0x06:  // OR A,(X)
    case 0x26:  // AND A,(X)
    case 0x46:  // EOR A,(X)
    case 0x66:  // CMP A,(X)
    case 0x86:  // ADC A,(X)
    case 0xA6:  // SBC A,(X)
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrInd<B>(spc));
      break;
    case 0x07:  // OR A,[d+X]
    case 0x27:  // AND A,[d+X]
    case 0x47:  // EOR A,[d+X]
    case 0x67:  // CMP A,[d+X]
    case 0x87:  // ADC A,[d+X]
    case 0xA7:  // SBC A,[d+X]
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrIdx<B>(spc));
      break;
    case 0x08:  // OR A,#i
    case 0x28:  // AND A,#i
    case 0x48:  // EOR A,#i
    case 0x68:  // CMP A,#i
    case 0x88:  // ADC A,#i
    case 0xA8:  // SBC A,#i
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrImm(spc));
      break;
    case 0x09:  // OR dd,ds
    case 0x29:  // AND dd,ds
    case 0x49:  // EOR dd,ds
    case 0x69:  // CMP dd,ds
    case 0x89:  // ADC dd,ds
    case 0xA9:  // SBC dd,ds
      adr = spc_adrDpDp<B>(spc, &src);
      spc_aluM<B>(spc, spc_aluOpOf(opcode), adr, src);
      break;
    case 0x14:  // OR A,d+X
    case 0x34:  // AND A,d+X
    case 0x54:  // EOR A,d+X
    case 0x74:  // CMP A,d+X
    case 0x94:  // ADC A,d+X
    case 0xB4:  // SBC A,d+X
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrDpx<B>(spc));
      break;
    case 0x15:  // OR A,!a+X
    case 0x35:  // AND A,!a+X
    case 0x55:  // EOR A,!a+X
    case 0x75:  // CMP A,!a+X
    case 0x95:  // ADC A,!a+X
    case 0xB5:  // SBC A,!a+X
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrAbx<B>(spc));
      break;
    case 0x16:  // OR A,!a+Y
    case 0x36:  // AND A,!a+Y
    case 0x56:  // EOR A,!a+Y
    case 0x76:  // CMP A,!a+Y
    case 0x96:  // ADC A,!a+Y
    case 0xB6:  // SBC A,!a+Y
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrAby<B>(spc));
      break;
    case 0x17:  // OR A,[d]+Y
    case 0x37:  // AND A,[d]+Y
    case 0x57:  // EOR A,[d]+Y
    case 0x77:  // CMP A,[d]+Y
    case 0x97:  // ADC A,[d]+Y
    case 0xB7:  // SBC A,[d]+Y
      spc_aluA<B>(spc, spc_aluOpOf(opcode), spc_adrIdy<B>(spc));
      break;
    case 0x18:  // OR d,#i
    case 0x38:  // AND d,#i
    case 0x58:  // EOR d,#i
    case 0x78:  // CMP d,#i
    case 0x98:  // ADC d,#i
    case 0xB8:  // SBC d,#i
      adr = spc_adrDpImm<B>(spc, &src);
      spc_aluM<B>(spc, spc_aluOpOf(opcode), adr, src);
      break;
    case 0x19:  // OR (X),(Y)
    case 0x39:  // AND (X),(Y)
    case 0x59:  // EOR (X),(Y)
    case 0x79:  // CMP (X),(Y)
    case 0x99:  // ADC (X),(Y)
    case 0xB9:  // SBC (X),(Y)
      adr = spc_adrIndInd<B>(spc, &src);
      spc_aluM<B>(spc, spc_aluOpOf(opcode), adr, src);
      break;

    // Compares of X and Y.
    case 0xC8: spc_cmpReg<B>(spc, spc->x, spc_adrImm(spc)); break;     // CMP X,#i
    case 0x3E: spc_cmpReg<B>(spc, spc->x, spc_adrDp<B>(spc)); break;   // CMP X,d
    case 0x1E: spc_cmpReg<B>(spc, spc->x, spc_adrAbs<B>(spc)); break;  // CMP X,!a
    case 0xAD: spc_cmpReg<B>(spc, spc->y, spc_adrImm(spc)); break;     // CMP Y,#i
    case 0x7E: spc_cmpReg<B>(spc, spc->y, spc_adrDp<B>(spc)); break;   // CMP Y,d
    case 0x5E:                                                         // CMP Y,!a
      spc_cmpReg<B>(spc, spc->y, spc_adrAbs<B>(spc));
      break;

    // Shifts, rotates, increments and decrements: each group of six cases is one form, one case
    // per SpcShiftOp.
    case 0x0B:  // ASL d
    case 0x2B:  // ROL d
    case 0x4B:  // LSR d
    case 0x6B:  // ROR d
    case 0x8B:  // DEC d
    case 0xAB:  // INC d
      spc_shiftM<B>(spc, spc_shiftOpOf(opcode), spc_adrDp<B>(spc));
      break;
    case 0x0C:  // ASL !a
    case 0x2C:  // ROL !a
    case 0x4C:  // LSR !a
    case 0x6C:  // ROR !a
    case 0x8C:  // DEC !a
    case 0xAC:  // INC !a
      spc_shiftM<B>(spc, spc_shiftOpOf(opcode), spc_adrAbs<B>(spc));
      break;
    case 0x1B:  // ASL d+X
    case 0x3B:  // ROL d+X
    case 0x5B:  // LSR d+X
    case 0x7B:  // ROR d+X
    case 0x9B:  // DEC d+X
    case 0xBB:  // INC d+X
      spc_shiftM<B>(spc, spc_shiftOpOf(opcode), spc_adrDpx<B>(spc));
      break;
    case 0x1C:  // ASL A
    case 0x3C:  // ROL A
    case 0x5C:  // LSR A
    case 0x7C:  // ROR A
    case 0x9C:  // DEC A
    case 0xBC:  // INC A
      spc_shiftA<B>(spc, spc_shiftOpOf(opcode));
      break;
    case 0x1D: spc_movReg<B>(spc, &spc->x, spc->x - 1); break;  // DEC X
    case 0x3D: spc_movReg<B>(spc, &spc->x, spc->x + 1); break;  // INC X
    case 0xDC: spc_movReg<B>(spc, &spc->y, spc->y - 1); break;  // DEC Y
    case 0xFC:                                                  // INC Y
      spc_movReg<B>(spc, &spc->y, spc->y + 1);
      break;

    // Loads.
    case 0xE8: spc->a = spc_load<B>(spc, spc_adrImm(spc)); break;     // MOV A,#i
    case 0xCD: spc->x = spc_load<B>(spc, spc_adrImm(spc)); break;     // MOV X,#i
    case 0x8D: spc->y = spc_load<B>(spc, spc_adrImm(spc)); break;     // MOV Y,#i
    case 0xE4: spc->a = spc_load<B>(spc, spc_adrDp<B>(spc)); break;   // MOV A,d
    case 0xF8: spc->x = spc_load<B>(spc, spc_adrDp<B>(spc)); break;   // MOV X,d
    case 0xEB: spc->y = spc_load<B>(spc, spc_adrDp<B>(spc)); break;   // MOV Y,d
    case 0xE5: spc->a = spc_load<B>(spc, spc_adrAbs<B>(spc)); break;  // MOV A,!a
    case 0xE9: spc->x = spc_load<B>(spc, spc_adrAbs<B>(spc)); break;  // MOV X,!a
    case 0xEC: spc->y = spc_load<B>(spc, spc_adrAbs<B>(spc)); break;  // MOV Y,!a
    case 0xE6: spc->a = spc_load<B>(spc, spc_adrInd<B>(spc)); break;  // MOV A,(X)
    case 0xBF:                                                        // MOV A,(X)+
      spc->a = spc_load<B>(spc, spc_adrIndP<B>(spc));
      spc_idle<B>(spc);
      break;
    case 0xE7: spc->a = spc_load<B>(spc, spc_adrIdx<B>(spc)); break;  // MOV A,[d+X]
    case 0xF4: spc->a = spc_load<B>(spc, spc_adrDpx<B>(spc)); break;  // MOV A,d+X
    case 0xFB: spc->y = spc_load<B>(spc, spc_adrDpx<B>(spc)); break;  // MOV Y,d+X
    case 0xF9: spc->x = spc_load<B>(spc, spc_adrDpy<B>(spc)); break;  // MOV X,d+Y
    case 0xF5: spc->a = spc_load<B>(spc, spc_adrAbx<B>(spc)); break;  // MOV A,!a+X
    case 0xF6: spc->a = spc_load<B>(spc, spc_adrAby<B>(spc)); break;  // MOV A,!a+Y
    case 0xF7:                                                        // MOV A,[d]+Y
      spc->a = spc_load<B>(spc, spc_adrIdy<B>(spc));
      break;

    // Stores.
    case 0xC4: spc_store<B>(spc, spc_adrDp<B>(spc), spc->a); break;   // MOV d,A
    case 0xD8: spc_store<B>(spc, spc_adrDp<B>(spc), spc->x); break;   // MOV d,X
    case 0xCB: spc_store<B>(spc, spc_adrDp<B>(spc), spc->y); break;   // MOV d,Y
    case 0xC5: spc_store<B>(spc, spc_adrAbs<B>(spc), spc->a); break;  // MOV !a,A
    case 0xC9: spc_store<B>(spc, spc_adrAbs<B>(spc), spc->x); break;  // MOV !a,X
    case 0xCC: spc_store<B>(spc, spc_adrAbs<B>(spc), spc->y); break;  // MOV !a,Y
    case 0xC6: spc_store<B>(spc, spc_adrInd<B>(spc), spc->a); break;  // MOV (X),A
    case 0xAF:  // MOV (X)+,A: no read of the target
      spc_dummyRead<B>(spc);
      spc_idle<B>(spc);
      spc_write<B>(spc, spc_dp(spc, spc->x++), spc->a);
      break;
    case 0xC7: spc_store<B>(spc, spc_adrIdx<B>(spc), spc->a); break;  // MOV [d+X],A
    case 0xD4: spc_store<B>(spc, spc_adrDpx<B>(spc), spc->a); break;  // MOV d+X,A
    case 0xDB: spc_store<B>(spc, spc_adrDpx<B>(spc), spc->y); break;  // MOV d+X,Y
    case 0xD9: spc_store<B>(spc, spc_adrDpy<B>(spc), spc->x); break;  // MOV d+Y,X
    case 0xD5: spc_store<B>(spc, spc_adrAbx<B>(spc), spc->a); break;  // MOV !a+X,A
    case 0xD6: spc_store<B>(spc, spc_adrAby<B>(spc), spc->a); break;  // MOV !a+Y,A
    case 0xD7: spc_store<B>(spc, spc_adrIdy<B>(spc), spc->a); break;  // MOV [d]+Y,A
    case 0xFA:  // MOV dd,ds: no dummy read, no flags
      adr = spc_adrDpDp<B>(spc, &src);
      spc_write<B>(spc, adr, src);
      break;
    case 0x8F:  // MOV d,#i
      adr = spc_adrDpImm<B>(spc, &src);
      spc_store<B>(spc, adr, src);
      break;

    // Register to register.
    case 0x7D: spc_movReg<B>(spc, &spc->a, spc->x); break;   // MOV A,X
    case 0xDD: spc_movReg<B>(spc, &spc->a, spc->y); break;   // MOV A,Y
    case 0x5D: spc_movReg<B>(spc, &spc->x, spc->a); break;   // MOV X,A
    case 0xFD: spc_movReg<B>(spc, &spc->y, spc->a); break;   // MOV Y,A
    case 0x9D: spc_movReg<B>(spc, &spc->x, spc->sp); break;  // MOV X,SP
    case 0xBD:                                               // MOV SP,X: no flags
      spc_dummyRead<B>(spc);
      spc->sp = spc->x;
      break;

    // 16-bit operations.
    case 0xBA: {  // MOVW YA,d
      adr = spc_adrDpWord<B>(spc, &high);
      uint8_t lo = spc_read<B>(spc, adr);
      spc_idle<B>(spc);
      uint8_t hi = spc_read<B>(spc, high);
      spc->a = lo;
      spc->y = hi;
      spc_setZN16(spc, (hi << 8) | lo);
      break;
    }
    case 0xDA:  // MOVW d,YA
      adr = spc_adrDpWord<B>(spc, &high);
      spc_read<B>(spc, adr);
      spc_write<B>(spc, adr, spc->a);
      spc_write<B>(spc, high, spc->y);
      break;
    case 0x3A: {  // INCW d
      adr = spc_adrDpWord<B>(spc, &high);
      uint8_t lo = spc_read<B>(spc, adr) + 1;
      spc_write<B>(spc, adr, lo);
      uint8_t hi = spc_read<B>(spc, high) + (lo == 0);
      spc_write<B>(spc, high, hi);
      spc_setZN16(spc, (hi << 8) | lo);
      break;
    }
    case 0x1A: {  // DECW d
      adr = spc_adrDpWord<B>(spc, &high);
      uint8_t old = spc_read<B>(spc, adr);
      uint8_t lo = old - 1;
      spc_write<B>(spc, adr, lo);
      uint8_t hi = spc_read<B>(spc, high) - (old == 0);
      spc_write<B>(spc, high, hi);
      spc_setZN16(spc, (hi << 8) | lo);
      break;
    }
    case 0x7A:    // ADDW YA,d
    case 0x9A: {  // SUBW YA,d
      adr = spc_adrDpWord<B>(spc, &high);
      uint8_t lo = spc_read<B>(spc, adr);
      spc_idle<B>(spc);
      uint16_t word = lo | (spc_read<B>(spc, high) << 8);
      if (opcode == 0x7A) spc_addWord(spc, word, 0);
      else spc_addWord(spc, word ^ 0xFFFF, 1);
      break;
    }
    case 0x5A: {  // CMPW YA,d
      adr = spc_adrDpWord<B>(spc, &high);
      uint8_t lo = spc_read<B>(spc, adr);
      uint16_t word = lo | (spc_read<B>(spc, high) << 8);
      int r = ((spc->y << 8) | spc->a) + (word ^ 0xFFFF) + 1;
      spc->c = r > 0xFFFF;
      spc_setZN16(spc, r & 0xFFFF);
      break;
    }

    // Bit operations; the bit number of SET1, CLR1, BBS and BBC is opcode >> 5.
    case 0x02:  // SET1 d.0
    case 0x22:  // SET1 d.1
    case 0x42:  // SET1 d.2
    case 0x62:  // SET1 d.3
    case 0x82:  // SET1 d.4
    case 0xA2:  // SET1 d.5
    case 0xC2:  // SET1 d.6
    case 0xE2:  // SET1 d.7
      spc_setBit<B>(spc, opcode >> 5, true);
      break;
    case 0x12:  // CLR1 d.0
    case 0x32:  // CLR1 d.1
    case 0x52:  // CLR1 d.2
    case 0x72:  // CLR1 d.3
    case 0x92:  // CLR1 d.4
    case 0xB2:  // CLR1 d.5
    case 0xD2:  // CLR1 d.6
    case 0xF2:  // CLR1 d.7
      spc_setBit<B>(spc, opcode >> 5, false);
      break;
    case 0x03:  // BBS d.0,r
    case 0x23:  // BBS d.1,r
    case 0x43:  // BBS d.2,r
    case 0x63:  // BBS d.3,r
    case 0x83:  // BBS d.4,r
    case 0xA3:  // BBS d.5,r
    case 0xC3:  // BBS d.6,r
    case 0xE3:  // BBS d.7,r
      spc_bbx<B>(spc, opcode >> 5, true);
      break;
    case 0x13:  // BBC d.0,r
    case 0x33:  // BBC d.1,r
    case 0x53:  // BBC d.2,r
    case 0x73:  // BBC d.3,r
    case 0x93:  // BBC d.4,r
    case 0xB3:  // BBC d.5,r
    case 0xD3:  // BBC d.6,r
    case 0xF3:  // BBC d.7,r
      spc_bbx<B>(spc, opcode >> 5, false);
      break;
    case 0x0E:    // TSET1 !a
    case 0x4E: {  // TCLR1 !a
      adr = spc_adrAbs<B>(spc);
      uint8_t t = spc_read<B>(spc, adr);
      spc_read<B>(spc, adr);
      spc->z = spc->a == t;
      spc->n = ((spc->a - t) & 0x80) != 0;
      spc_write<B>(spc, adr, opcode == 0x0E ? (t | spc->a) : (t & ~spc->a));
      break;
    }
    case 0x0A:    // OR1 C,m.b
    case 0x2A:    // OR1 C,/m.b
    case 0x8A: {  // EOR1 C,m.b
      adr = spc_adrAbsBit<B>(spc, &bit);
      bool b = (spc_read<B>(spc, adr) >> bit) & 1;
      spc_idle<B>(spc);
      if (opcode == 0x0A) spc->c = spc->c || b;
      else if (opcode == 0x2A) spc->c = spc->c || !b;
      else spc->c = spc->c != b;
      break;
    }
    case 0x4A:    // AND1 C,m.b
    case 0x6A: {  // AND1 C,/m.b
      adr = spc_adrAbsBit<B>(spc, &bit);
      bool b = (spc_read<B>(spc, adr) >> bit) & 1;
      spc->c = spc->c && (opcode == 0x4A ? b : !b);
      break;
    }
    case 0xAA:  // MOV1 C,m.b
      adr = spc_adrAbsBit<B>(spc, &bit);
      spc->c = (spc_read<B>(spc, adr) >> bit) & 1;
      break;
    case 0xCA: {  // MOV1 m.b,C
      adr = spc_adrAbsBit<B>(spc, &bit);
      uint8_t val = spc_read<B>(spc, adr);
      spc_idle<B>(spc);
      val = (val & ~(1 << bit)) | (spc->c << bit);
      spc_write<B>(spc, adr, val);
      break;
    }
    case 0xEA: {  // NOT1 m.b
      adr = spc_adrAbsBit<B>(spc, &bit);
      uint8_t val = spc_read<B>(spc, adr);
      spc_write<B>(spc, adr, val ^ (1 << bit));
      break;
    }

    // Branches.
    case 0x2F: spc_doBranch<B>(spc, true); break;     // BRA r
    case 0x10: spc_doBranch<B>(spc, !spc->n); break;  // BPL r
    case 0x30: spc_doBranch<B>(spc, spc->n); break;   // BMI r
    case 0x50: spc_doBranch<B>(spc, !spc->v); break;  // BVC r
    case 0x70: spc_doBranch<B>(spc, spc->v); break;   // BVS r
    case 0x90: spc_doBranch<B>(spc, !spc->c); break;  // BCC r
    case 0xB0: spc_doBranch<B>(spc, spc->c); break;   // BCS r
    case 0xD0: spc_doBranch<B>(spc, !spc->z); break;  // BNE r
    case 0xF0: spc_doBranch<B>(spc, spc->z); break;   // BEQ r
    case 0x2E: {                                      // CBNE d,r
      uint8_t val = spc_read<B>(spc, spc_adrDp<B>(spc));
      spc_idle<B>(spc);
      spc_doBranch<B>(spc, val != spc->a);
      break;
    }
    case 0xDE: {  // CBNE d+X,r
      uint8_t val = spc_read<B>(spc, spc_adrDpx<B>(spc));
      spc_idle<B>(spc);
      spc_doBranch<B>(spc, val != spc->a);
      break;
    }
    case 0x6E: {  // DBNZ d,r
      adr = spc_adrDp<B>(spc);
      uint8_t val = spc_read<B>(spc, adr) - 1;
      spc_write<B>(spc, adr, val);
      spc_doBranch<B>(spc, val != 0);
      break;
    }
    case 0xFE:  // DBNZ Y,r
      spc_implied<B>(spc, 1);
      spc->y--;
      spc_doBranch<B>(spc, spc->y != 0);
      break;

    // Jumps, calls, returns and the stack.
    case 0x5F: spc->pc = spc_adrAbs<B>(spc); break;  // JMP !a
    case 0x1F: {                                     // JMP [!a+X]
      uint16_t ptr = spc_adrAbx<B>(spc);
      spc->pc = spc_readWord<B>(spc, ptr, ptr + 1);
      break;
    }
    case 0x3F: {  // CALL !a
      uint16_t target = spc_readOpcodeWord<B>(spc);
      spc_idle<B>(spc);
      spc_pushWord<B>(spc, spc->pc);
      spc_idle<B>(spc);
      spc_idle<B>(spc);
      spc->pc = target;
      break;
    }
    case 0x4F: {  // PCALL u
      uint8_t u = spc_readOpcode<B>(spc);
      spc_idle<B>(spc);
      spc_pushWord<B>(spc, spc->pc);
      spc_idle<B>(spc);
      spc->pc = 0xFF00 | u;
      break;
    }
    case 0x01:  // TCALL 0
    case 0x11:  // TCALL 1
    case 0x21:  // TCALL 2
    case 0x31:  // TCALL 3
    case 0x41:  // TCALL 4
    case 0x51:  // TCALL 5
    case 0x61:  // TCALL 6
    case 0x71:  // TCALL 7
    case 0x81:  // TCALL 8
    case 0x91:  // TCALL 9
    case 0xA1:  // TCALL 10
    case 0xB1:  // TCALL 11
    case 0xC1:  // TCALL 12
    case 0xD1:  // TCALL 13
    case 0xE1:  // TCALL 14
    case 0xF1:  // TCALL 15
      spc_tcall<B>(spc, opcode >> 4);
      break;
    case 0x0F:  // BRK
      spc_dummyRead<B>(spc);
      spc_pushWord<B>(spc, spc->pc);
      spc_pushByte<B>(spc, spc_getFlags(spc));
      spc_idle<B>(spc);
      spc->i = false;
      spc->b = true;
      spc->pc = spc_readWord<B>(spc, 0xFFDE, 0xFFDF);
      break;
    case 0x6F:  // RET
      spc_implied<B>(spc, 1);
      spc->pc = spc_pullWord<B>(spc);
      break;
    case 0x7F:  // RETI
      spc_implied<B>(spc, 1);
      spc_setFlags(spc, spc_pullByte<B>(spc));
      spc->pc = spc_pullWord<B>(spc);
      break;
    case 0x2D: spc_pushReg<B>(spc, spc->a); break;             // PUSH A
    case 0x4D: spc_pushReg<B>(spc, spc->x); break;             // PUSH X
    case 0x6D: spc_pushReg<B>(spc, spc->y); break;             // PUSH Y
    case 0x0D: spc_pushReg<B>(spc, spc_getFlags(spc)); break;  // PUSH PSW
    case 0xAE: spc->a = spc_pullReg<B>(spc); break;            // POP A
    case 0xCE: spc->x = spc_pullReg<B>(spc); break;            // POP X
    case 0xEE: spc->y = spc_pullReg<B>(spc); break;            // POP Y
    case 0x8E:                                                 // POP PSW
      spc_setFlags(spc, spc_pullReg<B>(spc));
      break;

    // Flags and special operations.
    case 0x00: spc_implied<B>(spc, 0); break;  // NOP
    case 0x20:                                 // CLRP
      spc_implied<B>(spc, 0);
      spc->p = false;
      break;
    case 0x40:  // SETP
      spc_implied<B>(spc, 0);
      spc->p = true;
      break;
    case 0x60:  // CLRC
      spc_implied<B>(spc, 0);
      spc->c = false;
      break;
    case 0x80:  // SETC
      spc_implied<B>(spc, 0);
      spc->c = true;
      break;
    case 0xE0:  // CLRV: V and H
      spc_implied<B>(spc, 0);
      spc->v = spc->h = false;
      break;
    case 0xED:  // NOTC
      spc_implied<B>(spc, 1);
      spc->c = !spc->c;
      break;
    case 0xA0:  // EI
      spc_implied<B>(spc, 1);
      spc->i = true;
      break;
    case 0xC0:  // DI
      spc_implied<B>(spc, 1);
      spc->i = false;
      break;
    case 0x9F:  // XCN A
      spc_implied<B>(spc, 3);
      spc->a = (spc->a << 4) | (spc->a >> 4);
      spc_setZN(spc, spc->a);
      break;
    case 0xDF:  // DAA A
      spc_implied<B>(spc, 1);
      if (spc->c || spc->a > 0x99) {
        spc->a += 0x60;
        spc->c = true;
      }
      if (spc->h || (spc->a & 0xF) > 9) spc->a += 6;
      spc_setZN(spc, spc->a);
      break;
    case 0xBE:  // DAS A
      spc_implied<B>(spc, 1);
      if (!spc->c || spc->a > 0x99) {
        spc->a -= 0x60;
        spc->c = false;
      }
      if (!spc->h || (spc->a & 0xF) > 9) spc->a -= 6;
      spc_setZN(spc, spc->a);
      break;
    case 0xCF: {  // MUL YA
      spc_implied<B>(spc, 7);
      uint16_t r = spc->y * spc->a;
      spc->a = r & 0xFF;
      spc->y = r >> 8;
      spc_setZN(spc, spc->y);
      break;
    }
    case 0x9E:  // DIV YA,X
      spc_implied<B>(spc, 10);
      spc_div(spc);
      break;
    case 0xEF:  // SLEEP
    case 0xFF:  // STOP: the same
      spc_implied<B>(spc, 1);
      spc->stopped = true;
      break;
  }
}
