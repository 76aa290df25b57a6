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

// Operations on A with a memory operand; op: 0 OR, 1 AND, 2 EOR, 3 CMP, 4 ADC, 5 SBC
// (the order of the opcode rows, opcode >> 5).
template <class B>
[[gnu::always_inline]] static inline void spc_aluA(Spc* spc, int op, uint16_t adr) {
  uint8_t val = spc_read<B>(spc, adr);
  switch (op) {
    case 0:
      spc->a |= val;
      spc_setZN(spc, spc->a);
      break;  // spc_or
    case 1:
      spc->a &= val;
      spc_setZN(spc, spc->a);
      break;  // spc_and
    case 2:
      spc->a ^= val;
      spc_setZN(spc, spc->a);
      break;                                                         // spc_eor
    case 3: spc_compare(spc, spc->a, val); break;                    // spc_cmp
    case 4: spc->a = spc_addBytes(spc, spc->a, val); break;          // spc_adc
    default: spc->a = spc_addBytes(spc, spc->a, val ^ 0xFF); break;  // spc_sbc
  }
}

// Memory-destination forms: read the destination, then write the result back (for CMP
// one idle cycle instead of the write).
template <class B>
[[gnu::always_inline]] static inline void spc_aluM(Spc* spc, int op, uint16_t dst, uint8_t src) {
  uint8_t t = spc_read<B>(spc, dst);
  uint8_t r;
  switch (op) {
    case 0:
      r = t | src;
      spc_setZN(spc, r);
      break;
    case 1:
      r = t & src;
      spc_setZN(spc, r);
      break;
    case 2:
      r = t ^ src;
      spc_setZN(spc, r);
      break;
    case 3:
      spc_compare(spc, t, src);
      spc_idle<B>(spc);
      return;
    case 4: r = spc_addBytes(spc, t, src); break;
    default: r = spc_addBytes(spc, t, src ^ 0xFF); break;
  }
  spc_write<B>(spc, dst, r);
}

template <class B>
[[gnu::always_inline]] static inline void spc_cmpReg(Spc* spc, uint8_t reg, uint16_t adr) {
  spc_compare(spc, reg, spc_read<B>(spc, adr));
}

// Shifts, rotates, increments, decrements; op: 0 ASL, 1 ROL, 2 LSR, 3 ROR, 4 DEC, 5 INC.
static inline uint8_t spc_shift(Spc* spc, int op, uint8_t val) {
  uint8_t r;
  switch (op) {
    case 0:
      spc->c = val & 0x80;
      r = val << 1;
      break;  // spc_asl
    case 1: {
      bool c = spc->c;
      spc->c = val & 0x80;
      r = (val << 1) | c;
      break;
    }  // spc_rol
    case 2:
      spc->c = val & 1;
      r = val >> 1;
      break;  // spc_lsr
    case 3: {
      bool c = spc->c;
      spc->c = val & 1;
      r = (c << 7) | (val >> 1);
      break;
    }                             // spc_ror
    case 4: r = val - 1; break;   // spc_dec
    default: r = val + 1; break;  // spc_inc
  }
  spc_setZN(spc, r);
  return r;
}

template <class B>
[[gnu::always_inline]] static inline void spc_shiftM(Spc* spc, int op, uint16_t adr) {
  uint8_t val = spc_read<B>(spc, adr);
  spc_write<B>(spc, adr, spc_shift(spc, op, val));
}

template <class B>
[[gnu::always_inline]] static inline void spc_shiftA(Spc* spc, int op) {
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

template <class B>
inline void spc_doOpcodeOn(Spc* spc, uint8_t opcode) {
  uint8_t src, bit;
  uint16_t adr, high;
  switch (opcode) {
    // Arithmetic and logic. The ALU operation is opcode >> 5, the form opcode & $1F.
    case 0x04:
    case 0x24:
    case 0x44:
    case 0x64:
    case 0x84:
    case 0xA4: spc_aluA<B>(spc, opcode >> 5, spc_adrDp<B>(spc)); break;
    case 0x05:
    case 0x25:
    case 0x45:
    case 0x65:
    case 0x85:
    case 0xA5: spc_aluA<B>(spc, opcode >> 5, spc_adrAbs<B>(spc)); break;
    case 0x06:
    case 0x26:
    case 0x46:
    case 0x66:
    case 0x86:
    case 0xA6: spc_aluA<B>(spc, opcode >> 5, spc_adrInd<B>(spc)); break;
    case 0x07:
    case 0x27:
    case 0x47:
    case 0x67:
    case 0x87:
    case 0xA7: spc_aluA<B>(spc, opcode >> 5, spc_adrIdx<B>(spc)); break;
    case 0x08:
    case 0x28:
    case 0x48:
    case 0x68:
    case 0x88:
    case 0xA8: spc_aluA<B>(spc, opcode >> 5, spc_adrImm(spc)); break;
    case 0x09:
    case 0x29:
    case 0x49:
    case 0x69:
    case 0x89:
    case 0xA9:
      adr = spc_adrDpDp<B>(spc, &src);
      spc_aluM<B>(spc, opcode >> 5, adr, src);
      break;
    case 0x14:
    case 0x34:
    case 0x54:
    case 0x74:
    case 0x94:
    case 0xB4: spc_aluA<B>(spc, opcode >> 5, spc_adrDpx<B>(spc)); break;
    case 0x15:
    case 0x35:
    case 0x55:
    case 0x75:
    case 0x95:
    case 0xB5: spc_aluA<B>(spc, opcode >> 5, spc_adrAbx<B>(spc)); break;
    case 0x16:
    case 0x36:
    case 0x56:
    case 0x76:
    case 0x96:
    case 0xB6: spc_aluA<B>(spc, opcode >> 5, spc_adrAby<B>(spc)); break;
    case 0x17:
    case 0x37:
    case 0x57:
    case 0x77:
    case 0x97:
    case 0xB7: spc_aluA<B>(spc, opcode >> 5, spc_adrIdy<B>(spc)); break;
    case 0x18:
    case 0x38:
    case 0x58:
    case 0x78:
    case 0x98:
    case 0xB8:
      adr = spc_adrDpImm<B>(spc, &src);
      spc_aluM<B>(spc, opcode >> 5, adr, src);
      break;
    case 0x19:
    case 0x39:
    case 0x59:
    case 0x79:
    case 0x99:
    case 0xB9:
      adr = spc_adrIndInd<B>(spc, &src);
      spc_aluM<B>(spc, opcode >> 5, adr, src);
      break;

    // Compares of X and Y.
    case 0xC8: spc_cmpReg<B>(spc, spc->x, spc_adrImm(spc)); break;
    case 0x3E: spc_cmpReg<B>(spc, spc->x, spc_adrDp<B>(spc)); break;
    case 0x1E: spc_cmpReg<B>(spc, spc->x, spc_adrAbs<B>(spc)); break;
    case 0xAD: spc_cmpReg<B>(spc, spc->y, spc_adrImm(spc)); break;
    case 0x7E: spc_cmpReg<B>(spc, spc->y, spc_adrDp<B>(spc)); break;
    case 0x5E: spc_cmpReg<B>(spc, spc->y, spc_adrAbs<B>(spc)); break;

    // Shifts, rotates, increments and decrements: the operation is opcode >> 5.
    case 0x0B:
    case 0x2B:
    case 0x4B:
    case 0x6B:
    case 0x8B:
    case 0xAB: spc_shiftM<B>(spc, opcode >> 5, spc_adrDp<B>(spc)); break;
    case 0x0C:
    case 0x2C:
    case 0x4C:
    case 0x6C:
    case 0x8C:
    case 0xAC: spc_shiftM<B>(spc, opcode >> 5, spc_adrAbs<B>(spc)); break;
    case 0x1B:
    case 0x3B:
    case 0x5B:
    case 0x7B:
    case 0x9B:
    case 0xBB: spc_shiftM<B>(spc, opcode >> 5, spc_adrDpx<B>(spc)); break;
    case 0x1C:
    case 0x3C:
    case 0x5C:
    case 0x7C:
    case 0x9C:
    case 0xBC: spc_shiftA<B>(spc, opcode >> 5); break;
    case 0x1D: spc_movReg<B>(spc, &spc->x, spc->x - 1); break;  // DEC X
    case 0x3D: spc_movReg<B>(spc, &spc->x, spc->x + 1); break;  // INC X
    case 0xDC: spc_movReg<B>(spc, &spc->y, spc->y - 1); break;  // DEC Y
    case 0xFC:
      spc_movReg<B>(spc, &spc->y, spc->y + 1);
      break;  // INC Y

    // Loads.
    case 0xE8: spc->a = spc_load<B>(spc, spc_adrImm(spc)); break;
    case 0xCD: spc->x = spc_load<B>(spc, spc_adrImm(spc)); break;
    case 0x8D: spc->y = spc_load<B>(spc, spc_adrImm(spc)); break;
    case 0xE4: spc->a = spc_load<B>(spc, spc_adrDp<B>(spc)); break;
    case 0xF8: spc->x = spc_load<B>(spc, spc_adrDp<B>(spc)); break;
    case 0xEB: spc->y = spc_load<B>(spc, spc_adrDp<B>(spc)); break;
    case 0xE5: spc->a = spc_load<B>(spc, spc_adrAbs<B>(spc)); break;
    case 0xE9: spc->x = spc_load<B>(spc, spc_adrAbs<B>(spc)); break;
    case 0xEC: spc->y = spc_load<B>(spc, spc_adrAbs<B>(spc)); break;
    case 0xE6: spc->a = spc_load<B>(spc, spc_adrInd<B>(spc)); break;
    case 0xBF:  // MOV A,(X)+
      spc->a = spc_load<B>(spc, spc_adrIndP<B>(spc));
      spc_idle<B>(spc);
      break;
    case 0xE7: spc->a = spc_load<B>(spc, spc_adrIdx<B>(spc)); break;
    case 0xF4: spc->a = spc_load<B>(spc, spc_adrDpx<B>(spc)); break;
    case 0xFB: spc->y = spc_load<B>(spc, spc_adrDpx<B>(spc)); break;
    case 0xF9: spc->x = spc_load<B>(spc, spc_adrDpy<B>(spc)); break;
    case 0xF5: spc->a = spc_load<B>(spc, spc_adrAbx<B>(spc)); break;
    case 0xF6: spc->a = spc_load<B>(spc, spc_adrAby<B>(spc)); break;
    case 0xF7: spc->a = spc_load<B>(spc, spc_adrIdy<B>(spc)); break;

    // Stores.
    case 0xC4: spc_store<B>(spc, spc_adrDp<B>(spc), spc->a); break;
    case 0xD8: spc_store<B>(spc, spc_adrDp<B>(spc), spc->x); break;
    case 0xCB: spc_store<B>(spc, spc_adrDp<B>(spc), spc->y); break;
    case 0xC5: spc_store<B>(spc, spc_adrAbs<B>(spc), spc->a); break;
    case 0xC9: spc_store<B>(spc, spc_adrAbs<B>(spc), spc->x); break;
    case 0xCC: spc_store<B>(spc, spc_adrAbs<B>(spc), spc->y); break;
    case 0xC6: spc_store<B>(spc, spc_adrInd<B>(spc), spc->a); break;
    case 0xAF:  // MOV (X)+,A: no read of the target
      spc_dummyRead<B>(spc);
      spc_idle<B>(spc);
      spc_write<B>(spc, spc_dp(spc, spc->x++), spc->a);
      break;
    case 0xC7: spc_store<B>(spc, spc_adrIdx<B>(spc), spc->a); break;
    case 0xD4: spc_store<B>(spc, spc_adrDpx<B>(spc), spc->a); break;
    case 0xDB: spc_store<B>(spc, spc_adrDpx<B>(spc), spc->y); break;
    case 0xD9: spc_store<B>(spc, spc_adrDpy<B>(spc), spc->x); break;
    case 0xD5: spc_store<B>(spc, spc_adrAbx<B>(spc), spc->a); break;
    case 0xD6: spc_store<B>(spc, spc_adrAby<B>(spc), spc->a); break;
    case 0xD7: spc_store<B>(spc, spc_adrIdy<B>(spc), spc->a); break;
    case 0xFA:  // MOV dd,ds: no dummy read, no flags
      adr = spc_adrDpDp<B>(spc, &src);
      spc_write<B>(spc, adr, src);
      break;
    case 0x8F:  // MOV d,#i
      adr = spc_adrDpImm<B>(spc, &src);
      spc_store<B>(spc, adr, src);
      break;

    // Register to register.
    case 0x7D: spc_movReg<B>(spc, &spc->a, spc->x); break;
    case 0xDD: spc_movReg<B>(spc, &spc->a, spc->y); break;
    case 0x5D: spc_movReg<B>(spc, &spc->x, spc->a); break;
    case 0xFD: spc_movReg<B>(spc, &spc->y, spc->a); break;
    case 0x9D: spc_movReg<B>(spc, &spc->x, spc->sp); break;
    case 0xBD:  // MOV SP,X: no flags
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
    case 0x7A:
    case 0x9A: {  // ADDW YA,d / SUBW YA,d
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

    // Bit operations.
    case 0x02:
    case 0x22:
    case 0x42:
    case 0x62:
    case 0x82:
    case 0xA2:
    case 0xC2:
    case 0xE2: spc_setBit<B>(spc, opcode >> 5, true); break;
    case 0x12:
    case 0x32:
    case 0x52:
    case 0x72:
    case 0x92:
    case 0xB2:
    case 0xD2:
    case 0xF2: spc_setBit<B>(spc, opcode >> 5, false); break;
    case 0x03:
    case 0x23:
    case 0x43:
    case 0x63:
    case 0x83:
    case 0xA3:
    case 0xC3:
    case 0xE3: spc_bbx<B>(spc, opcode >> 5, true); break;
    case 0x13:
    case 0x33:
    case 0x53:
    case 0x73:
    case 0x93:
    case 0xB3:
    case 0xD3:
    case 0xF3: spc_bbx<B>(spc, opcode >> 5, false); break;
    case 0x0E:
    case 0x4E: {  // TSET1 !a / TCLR1 !a
      adr = spc_adrAbs<B>(spc);
      uint8_t t = spc_read<B>(spc, adr);
      spc_read<B>(spc, adr);
      spc->z = spc->a == t;
      spc->n = ((spc->a - t) & 0x80) != 0;
      spc_write<B>(spc, adr, opcode == 0x0E ? (t | spc->a) : (t & ~spc->a));
      break;
    }
    case 0x0A:
    case 0x2A:
    case 0x8A: {  // OR1 C,m.b / OR1 C,/m.b / EOR1 C,m.b
      adr = spc_adrAbsBit<B>(spc, &bit);
      bool b = (spc_read<B>(spc, adr) >> bit) & 1;
      spc_idle<B>(spc);
      if (opcode == 0x0A) spc->c = spc->c || b;
      else if (opcode == 0x2A) spc->c = spc->c || !b;
      else spc->c = spc->c != b;
      break;
    }
    case 0x4A:
    case 0x6A: {  // AND1 C,m.b / AND1 C,/m.b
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
    case 0x2F: spc_doBranch<B>(spc, true); break;
    case 0x10: spc_doBranch<B>(spc, !spc->n); break;
    case 0x30: spc_doBranch<B>(spc, spc->n); break;
    case 0x50: spc_doBranch<B>(spc, !spc->v); break;
    case 0x70: spc_doBranch<B>(spc, spc->v); break;
    case 0x90: spc_doBranch<B>(spc, !spc->c); break;
    case 0xB0: spc_doBranch<B>(spc, spc->c); break;
    case 0xD0: spc_doBranch<B>(spc, !spc->z); break;
    case 0xF0: spc_doBranch<B>(spc, spc->z); break;
    case 0x2E: {  // CBNE d,r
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
    case 0x5F: spc->pc = spc_adrAbs<B>(spc); break;
    case 0x1F: {  // JMP [!a+X]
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
    case 0x01:
    case 0x11:
    case 0x21:
    case 0x31:
    case 0x41:
    case 0x51:
    case 0x61:
    case 0x71:
    case 0x81:
    case 0x91:
    case 0xA1:
    case 0xB1:
    case 0xC1:
    case 0xD1:
    case 0xE1:
    case 0xF1: spc_tcall<B>(spc, opcode >> 4); break;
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
    case 0x2D: spc_pushReg<B>(spc, spc->a); break;
    case 0x4D: spc_pushReg<B>(spc, spc->x); break;
    case 0x6D: spc_pushReg<B>(spc, spc->y); break;
    case 0x0D: spc_pushReg<B>(spc, spc_getFlags(spc)); break;
    case 0xAE: spc->a = spc_pullReg<B>(spc); break;
    case 0xCE: spc->x = spc_pullReg<B>(spc); break;
    case 0xEE: spc->y = spc_pullReg<B>(spc); break;
    case 0x8E: spc_setFlags(spc, spc_pullReg<B>(spc)); break;

    // Flags and special operations.
    case 0x00: spc_implied<B>(spc, 0); break;
    case 0x20:
      spc_implied<B>(spc, 0);
      spc->p = false;
      break;
    case 0x40:
      spc_implied<B>(spc, 0);
      spc->p = true;
      break;
    case 0x60:
      spc_implied<B>(spc, 0);
      spc->c = false;
      break;
    case 0x80:
      spc_implied<B>(spc, 0);
      spc->c = true;
      break;
    case 0xE0:
      spc_implied<B>(spc, 0);
      spc->v = spc->h = false;
      break;
    case 0xED:
      spc_implied<B>(spc, 1);
      spc->c = !spc->c;
      break;
    case 0xA0:
      spc_implied<B>(spc, 1);
      spc->i = true;
      break;
    case 0xC0:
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
    case 0xEF:
    case 0xFF:  // SLEEP, STOP
      spc_implied<B>(spc, 1);
      spc->stopped = true;
      break;
  }
}
