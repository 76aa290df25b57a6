// The 65C816 opcode table: for every opcode its mnemonic, addressing mode, successor kind and
// the register widths it uses, and for the memory instructions and the accumulator forms the
// data operation applied to the operand that the addressing mode resolves (or to the
// accumulator). The interpreter builds those instructions from it at compile time (cpu_ops.h),
// the translator decodes the ROM and picks each case's shared block with it.
// Header-only and self-contained, so the translator can use it without linking the console.
#pragma once

#include <array>
#include <cstdint>
#include <iterator>

// Addressing mode, by the operand bytes that follow the opcode.
enum class OpMode : uint8_t {
  Imp,      // implied, no operand
  Acc,      // accumulator (ASL A, ...), no operand
  ImmM,     // immediate, 1 byte with mf set, 2 with mf clear
  ImmX,     // immediate, 1 byte with xf set, 2 with xf clear
  Imm8,     // one constant byte: REP, SEP mask; BRK, COP, WDM signature
  ImmWord,  // one constant word: PEA
  Rel,      // 8-bit branch offset
  RelLong,  // 16-bit offset: BRL, PER
  Dp,       // dp (PEI is listed here: it resolves its operand as dp and reads the pointer)
  Dpx,      // dp,X
  Dpy,      // dp,Y
  Idp,      // (dp)
  Idx,      // (dp,X)
  Idy,      // (dp),Y
  Idl,      // [dp]
  Ily,      // [dp],Y
  Sr,       // sr,S
  Isy,      // (sr,S),Y
  Abs,      // abs (also the targets of JMP abs and JSR abs)
  Abx,      // abs,X
  Aby,      // abs,Y
  Abl,      // long (also the targets of JML and JSL)
  Alx,      // long,X
  Ind,      // (abs): JMP
  Iax,      // (abs,X): JMP, JSR
  Ial,      // [abs]: JML
  Blk,      // two bank bytes, destination first: MVN, MVP
};

// How control continues after the instruction.
enum class OpSucc : uint8_t {
  Next,       // falls through to the next instruction
  Branch,     // conditional branch: the target or the next instruction
  Jump,       // BRA, BRL, JMP abs: always the target
  Width,      // REP, SEP, PLP, XCE: the next instruction, in the register widths then in effect
  BlockMove,  // MVN, MVP: the same instruction again, or the next one
  Call,       // JSR, JSL: the target, and the instruction after it when the routine returns
  Leave,      // RTS, RTL, RTI, JMP (abs), JMP (abs,X), JML, BRK, COP, WAI, STP
};

// The data operation of a memory instruction (one that resolves the address of its operand
// and applies one operation to it) or of an accumulator form (ASL A, INC A, ...: the same
// operation on the accumulator). None: an instruction with a sequence of its own.
enum class OpOper : uint8_t {
  None,
  Ora,
  And,
  Eor,
  Adc,
  Sta,
  Lda,
  Cmp,
  Sbc,
  Asl,
  Rol,
  Lsr,
  Ror,
  Dec,
  Inc,
  Tsb,
  Trb,
  Bit,
  Stz,
  Sty,
  Stx,
  Ldy,
  Ldx,
  Cpy,
  Cpx,
};

// What an operation does with its operand: reads it, writes it, or reads and writes it back.
enum class OpAccess : uint8_t { Read, Write, Modify };

struct OpOperInfo {
  OpOper oper;
  const char* mnemonic;  // also its function's name: cpu_ and the mnemonic in lower case
  OpAccess access;
};

// The operations: mf gives the width of the accumulator ones (ORA to SBC), the
// read-modify-write ones, BIT and STZ; xf that of the index ones (STY to CPX).
// clang-format off
inline constexpr OpOperInfo opcodes_operTable[] = {
    {OpOper::None, "", OpAccess::Read},
    {OpOper::Ora, "ORA", OpAccess::Read},
    {OpOper::And, "AND", OpAccess::Read},
    {OpOper::Eor, "EOR", OpAccess::Read},
    {OpOper::Adc, "ADC", OpAccess::Read},
    {OpOper::Sta, "STA", OpAccess::Write},
    {OpOper::Lda, "LDA", OpAccess::Read},
    {OpOper::Cmp, "CMP", OpAccess::Read},
    {OpOper::Sbc, "SBC", OpAccess::Read},
    {OpOper::Asl, "ASL", OpAccess::Modify},
    {OpOper::Rol, "ROL", OpAccess::Modify},
    {OpOper::Lsr, "LSR", OpAccess::Modify},
    {OpOper::Ror, "ROR", OpAccess::Modify},
    {OpOper::Dec, "DEC", OpAccess::Modify},
    {OpOper::Inc, "INC", OpAccess::Modify},
    {OpOper::Tsb, "TSB", OpAccess::Modify},
    {OpOper::Trb, "TRB", OpAccess::Modify},
    {OpOper::Bit, "BIT", OpAccess::Read},
    {OpOper::Stz, "STZ", OpAccess::Write},
    {OpOper::Sty, "STY", OpAccess::Write},
    {OpOper::Stx, "STX", OpAccess::Write},
    {OpOper::Ldy, "LDY", OpAccess::Read},
    {OpOper::Ldx, "LDX", OpAccess::Read},
    {OpOper::Cpy, "CPY", OpAccess::Read},
    {OpOper::Cpx, "CPX", OpAccess::Read},
};
// clang-format on

constexpr const OpOperInfo& opcodes_oper(OpOper oper) {
  return opcodes_operTable[static_cast<int>(oper)];
}

constexpr bool opcodes_operTableInOrder() {
  for (int i = 0; i < static_cast<int>(std::size(opcodes_operTable)); i++)
    if (static_cast<int>(opcodes_operTable[i].oper) != i) return false;
  return true;
}
static_assert(opcodes_operTableInOrder() && std::size(opcodes_operTable) == 25);

// The resolvers of indexed modes take one idle cycle more for a store or a read-modify-write
// (their `write` argument).
constexpr bool opcodes_writes(OpOper oper) { return opcodes_oper(oper).access != OpAccess::Read; }

// The register widths that an instruction's bus cycles and results depend on: the
// accumulator's (mf) for the accumulator operations, BIT #, PHA, PLA, TXA and TYA; the index
// registers' (xf) for the index operations, the index pushes, pulls, transfers, increments and
// decrements, MVN and MVP (which clear the high bytes of X and Y), and the indexed modes whose
// extra cycle depends on it (abs,X, abs,Y and (dp),Y). The translator compiles in only these
// widths of an instruction's shared block and reads the others at run time, so that one block
// serves the modes that differ only in a width the instruction does not use. A width left out
// here is read at run time, and one listed needlessly only makes one more block: the table
// changes the amount of code, never what a block does. The widths of a memory instruction or
// an accumulator form follow from its operation and mode (opcodes_build); the other
// instructions list theirs.
struct OpWidths {
  bool m;
  bool x;
};

struct OpcodeInfo {
  const char* mnemonic;
  OpMode mode;
  OpSucc succ;
  OpOper oper;      // the operation of a memory instruction or an accumulator form, else None
  OpWidths widths;  // the register widths it uses
};

// A memory instruction: its operation on the operand whose address (or immediate) its mode
// resolves. The accumulator forms (ASL A, ...) apply their operation to the accumulator.
constexpr bool opcodes_isMemory(const OpcodeInfo& info) {
  return info.oper != OpOper::None && info.mode != OpMode::Acc;
}

// Where the operand puts a transfer's target: an offset from the next instruction (the
// relative modes: branches, BRA, BRL), an address in the program bank (abs: JMP, JSR) or a long
// address (JML, JSL). None: no transfer, or one whose target is read at run time (from a
// pointer, the stack or a vector).
enum class OpTarget : uint8_t { None, Relative, Bank, Long };

constexpr OpTarget opcodes_target(const OpcodeInfo& info) {
  if (info.succ != OpSucc::Branch && info.succ != OpSucc::Jump && info.succ != OpSucc::Call &&
      info.succ != OpSucc::Leave)
    return OpTarget::None;
  switch (info.mode) {
    case OpMode::Rel:
    case OpMode::RelLong: return OpTarget::Relative;
    case OpMode::Abs: return OpTarget::Bank;
    case OpMode::Abl: return OpTarget::Long;
    default: return OpTarget::None;
  }
}

constexpr int opcodes_operandBytes(OpMode mode, bool mf, bool xf) {
  switch (mode) {
    case OpMode::Imp:
    case OpMode::Acc: return 0;
    case OpMode::ImmM: return mf ? 1 : 2;
    case OpMode::ImmX: return xf ? 1 : 2;
    case OpMode::Imm8:
    case OpMode::Rel:
    case OpMode::Dp:
    case OpMode::Dpx:
    case OpMode::Dpy:
    case OpMode::Idp:
    case OpMode::Idx:
    case OpMode::Idy:
    case OpMode::Idl:
    case OpMode::Ily:
    case OpMode::Sr:
    case OpMode::Isy: return 1;
    case OpMode::ImmWord:
    case OpMode::RelLong:
    case OpMode::Abs:
    case OpMode::Abx:
    case OpMode::Aby:
    case OpMode::Ind:
    case OpMode::Iax:
    case OpMode::Ial:
    case OpMode::Blk: return 2;
    case OpMode::Abl:
    case OpMode::Alx: return 3;
  }
  return 0;
}

constexpr std::array<OpcodeInfo, 256> opcodes_build() {
  using enum OpMode;
  using enum OpSucc;
  using enum OpOper;
  std::array<OpcodeInfo, 256> t{};
  // A memory instruction or an accumulator form: its operation on the operand of its
  // addressing mode. The accumulator, read-modify-write, BIT and STZ operations use mf, the
  // index ones xf; the indexed modes whose extra cycle depends on it use xf as well.
  auto mem = [&t](int code, OpOper oper, OpMode mode) {
    const bool index = oper == Sty || oper == Stx || oper == Ldy || oper == Ldx || oper == Cpy ||
                       oper == Cpx;
    const bool indexedCycle = mode == Abx || mode == Aby || mode == Idy;
    const OpWidths widths = index ? OpWidths{false, true} : OpWidths{true, indexedCycle};
    t[code] = OpcodeInfo{opcodes_oper(oper).mnemonic, mode, Next, oper, widths};
  };
  // Any other instruction, with its own sequence and the widths it uses (M: the
  // accumulator's, X: the index registers').
  constexpr OpWidths M{true, false}, X{false, true};
  auto op = [&t](int code, const char* name, OpMode mode, OpSucc succ = Next,
                 OpWidths widths = {false, false}) {
    t[code] = OpcodeInfo{name, mode, succ, None, widths};
  };
  op(0x00, "BRK", Imm8, Leave);
  mem(0x01, Ora, Idx);
  op(0x02, "COP", Imm8, Leave);
  mem(0x03, Ora, Sr);
  mem(0x04, Tsb, Dp);
  mem(0x05, Ora, Dp);
  mem(0x06, Asl, Dp);
  mem(0x07, Ora, Idl);
  op(0x08, "PHP", Imp);
  mem(0x09, Ora, ImmM);
  mem(0x0a, Asl, Acc);
  op(0x0b, "PHD", Imp);
  mem(0x0c, Tsb, Abs);
  mem(0x0d, Ora, Abs);
  mem(0x0e, Asl, Abs);
  mem(0x0f, Ora, Abl);

  op(0x10, "BPL", Rel, Branch);
  mem(0x11, Ora, Idy);
  mem(0x12, Ora, Idp);
  mem(0x13, Ora, Isy);
  mem(0x14, Trb, Dp);
  mem(0x15, Ora, Dpx);
  mem(0x16, Asl, Dpx);
  mem(0x17, Ora, Ily);
  op(0x18, "CLC", Imp);
  mem(0x19, Ora, Aby);
  mem(0x1a, Inc, Acc);
  op(0x1b, "TCS", Imp);
  mem(0x1c, Trb, Abs);
  mem(0x1d, Ora, Abx);
  mem(0x1e, Asl, Abx);
  mem(0x1f, Ora, Alx);

  op(0x20, "JSR", Abs, Call);
  mem(0x21, And, Idx);
  op(0x22, "JSL", Abl, Call);
  mem(0x23, And, Sr);
  mem(0x24, Bit, Dp);
  mem(0x25, And, Dp);
  mem(0x26, Rol, Dp);
  mem(0x27, And, Idl);
  op(0x28, "PLP", Imp, Width);
  mem(0x29, And, ImmM);
  mem(0x2a, Rol, Acc);
  op(0x2b, "PLD", Imp);
  mem(0x2c, Bit, Abs);
  mem(0x2d, And, Abs);
  mem(0x2e, Rol, Abs);
  mem(0x2f, And, Abl);

  op(0x30, "BMI", Rel, Branch);
  mem(0x31, And, Idy);
  mem(0x32, And, Idp);
  mem(0x33, And, Isy);
  mem(0x34, Bit, Dpx);
  mem(0x35, And, Dpx);
  mem(0x36, Rol, Dpx);
  mem(0x37, And, Ily);
  op(0x38, "SEC", Imp);
  mem(0x39, And, Aby);
  mem(0x3a, Dec, Acc);
  op(0x3b, "TSC", Imp);
  mem(0x3c, Bit, Abx);
  mem(0x3d, And, Abx);
  mem(0x3e, Rol, Abx);
  mem(0x3f, And, Alx);

  op(0x40, "RTI", Imp, Leave);
  mem(0x41, Eor, Idx);
  op(0x42, "WDM", Imm8);
  mem(0x43, Eor, Sr);
  op(0x44, "MVP", Blk, BlockMove, X);
  mem(0x45, Eor, Dp);
  mem(0x46, Lsr, Dp);
  mem(0x47, Eor, Idl);
  op(0x48, "PHA", Imp, Next, M);
  mem(0x49, Eor, ImmM);
  mem(0x4a, Lsr, Acc);
  op(0x4b, "PHK", Imp);
  op(0x4c, "JMP", Abs, Jump);
  mem(0x4d, Eor, Abs);
  mem(0x4e, Lsr, Abs);
  mem(0x4f, Eor, Abl);

  op(0x50, "BVC", Rel, Branch);
  mem(0x51, Eor, Idy);
  mem(0x52, Eor, Idp);
  mem(0x53, Eor, Isy);
  op(0x54, "MVN", Blk, BlockMove, X);
  mem(0x55, Eor, Dpx);
  mem(0x56, Lsr, Dpx);
  mem(0x57, Eor, Ily);
  op(0x58, "CLI", Imp);
  mem(0x59, Eor, Aby);
  op(0x5a, "PHY", Imp, Next, X);
  op(0x5b, "TCD", Imp);
  op(0x5c, "JML", Abl, Leave);
  mem(0x5d, Eor, Abx);
  mem(0x5e, Lsr, Abx);
  mem(0x5f, Eor, Alx);

  op(0x60, "RTS", Imp, Leave);
  mem(0x61, Adc, Idx);
  op(0x62, "PER", RelLong);
  mem(0x63, Adc, Sr);
  mem(0x64, Stz, Dp);
  mem(0x65, Adc, Dp);
  mem(0x66, Ror, Dp);
  mem(0x67, Adc, Idl);
  op(0x68, "PLA", Imp, Next, M);
  mem(0x69, Adc, ImmM);
  mem(0x6a, Ror, Acc);
  op(0x6b, "RTL", Imp, Leave);
  op(0x6c, "JMP", Ind, Leave);
  mem(0x6d, Adc, Abs);
  mem(0x6e, Ror, Abs);
  mem(0x6f, Adc, Abl);

  op(0x70, "BVS", Rel, Branch);
  mem(0x71, Adc, Idy);
  mem(0x72, Adc, Idp);
  mem(0x73, Adc, Isy);
  mem(0x74, Stz, Dpx);
  mem(0x75, Adc, Dpx);
  mem(0x76, Ror, Dpx);
  mem(0x77, Adc, Ily);
  op(0x78, "SEI", Imp);
  mem(0x79, Adc, Aby);
  op(0x7a, "PLY", Imp, Next, X);
  op(0x7b, "TDC", Imp);
  op(0x7c, "JMP", Iax, Leave);
  mem(0x7d, Adc, Abx);
  mem(0x7e, Ror, Abx);
  mem(0x7f, Adc, Alx);

  op(0x80, "BRA", Rel, Jump);
  mem(0x81, Sta, Idx);
  op(0x82, "BRL", RelLong, Jump);
  mem(0x83, Sta, Sr);
  mem(0x84, Sty, Dp);
  mem(0x85, Sta, Dp);
  mem(0x86, Stx, Dp);
  mem(0x87, Sta, Idl);
  op(0x88, "DEY", Imp, Next, X);
  op(0x89, "BIT", ImmM, Next, M);
  op(0x8a, "TXA", Imp, Next, M);
  op(0x8b, "PHB", Imp);
  mem(0x8c, Sty, Abs);
  mem(0x8d, Sta, Abs);
  mem(0x8e, Stx, Abs);
  mem(0x8f, Sta, Abl);

  op(0x90, "BCC", Rel, Branch);
  mem(0x91, Sta, Idy);
  mem(0x92, Sta, Idp);
  mem(0x93, Sta, Isy);
  mem(0x94, Sty, Dpx);
  mem(0x95, Sta, Dpx);
  mem(0x96, Stx, Dpy);
  mem(0x97, Sta, Ily);
  op(0x98, "TYA", Imp, Next, M);
  mem(0x99, Sta, Aby);
  op(0x9a, "TXS", Imp);
  op(0x9b, "TXY", Imp, Next, X);
  mem(0x9c, Stz, Abs);
  mem(0x9d, Sta, Abx);
  mem(0x9e, Stz, Abx);
  mem(0x9f, Sta, Alx);

  mem(0xa0, Ldy, ImmX);
  mem(0xa1, Lda, Idx);
  mem(0xa2, Ldx, ImmX);
  mem(0xa3, Lda, Sr);
  mem(0xa4, Ldy, Dp);
  mem(0xa5, Lda, Dp);
  mem(0xa6, Ldx, Dp);
  mem(0xa7, Lda, Idl);
  op(0xa8, "TAY", Imp, Next, X);
  mem(0xa9, Lda, ImmM);
  op(0xaa, "TAX", Imp, Next, X);
  op(0xab, "PLB", Imp);
  mem(0xac, Ldy, Abs);
  mem(0xad, Lda, Abs);
  mem(0xae, Ldx, Abs);
  mem(0xaf, Lda, Abl);

  op(0xb0, "BCS", Rel, Branch);
  mem(0xb1, Lda, Idy);
  mem(0xb2, Lda, Idp);
  mem(0xb3, Lda, Isy);
  mem(0xb4, Ldy, Dpx);
  mem(0xb5, Lda, Dpx);
  mem(0xb6, Ldx, Dpy);
  mem(0xb7, Lda, Ily);
  op(0xb8, "CLV", Imp);
  mem(0xb9, Lda, Aby);
  op(0xba, "TSX", Imp, Next, X);
  op(0xbb, "TYX", Imp, Next, X);
  mem(0xbc, Ldy, Abx);
  mem(0xbd, Lda, Abx);
  mem(0xbe, Ldx, Aby);
  mem(0xbf, Lda, Alx);

  mem(0xc0, Cpy, ImmX);
  mem(0xc1, Cmp, Idx);
  op(0xc2, "REP", Imm8, Width);
  mem(0xc3, Cmp, Sr);
  mem(0xc4, Cpy, Dp);
  mem(0xc5, Cmp, Dp);
  mem(0xc6, Dec, Dp);
  mem(0xc7, Cmp, Idl);
  op(0xc8, "INY", Imp, Next, X);
  mem(0xc9, Cmp, ImmM);
  op(0xca, "DEX", Imp, Next, X);
  op(0xcb, "WAI", Imp, Leave);
  mem(0xcc, Cpy, Abs);
  mem(0xcd, Cmp, Abs);
  mem(0xce, Dec, Abs);
  mem(0xcf, Cmp, Abl);

  op(0xd0, "BNE", Rel, Branch);
  mem(0xd1, Cmp, Idy);
  mem(0xd2, Cmp, Idp);
  mem(0xd3, Cmp, Isy);
  op(0xd4, "PEI", Dp);
  mem(0xd5, Cmp, Dpx);
  mem(0xd6, Dec, Dpx);
  mem(0xd7, Cmp, Ily);
  op(0xd8, "CLD", Imp);
  mem(0xd9, Cmp, Aby);
  op(0xda, "PHX", Imp, Next, X);
  op(0xdb, "STP", Imp, Leave);
  op(0xdc, "JML", Ial, Leave);
  mem(0xdd, Cmp, Abx);
  mem(0xde, Dec, Abx);
  mem(0xdf, Cmp, Alx);

  mem(0xe0, Cpx, ImmX);
  mem(0xe1, Sbc, Idx);
  op(0xe2, "SEP", Imm8, Width);
  mem(0xe3, Sbc, Sr);
  mem(0xe4, Cpx, Dp);
  mem(0xe5, Sbc, Dp);
  mem(0xe6, Inc, Dp);
  mem(0xe7, Sbc, Idl);
  op(0xe8, "INX", Imp, Next, X);
  mem(0xe9, Sbc, ImmM);
  op(0xea, "NOP", Imp);
  op(0xeb, "XBA", Imp);
  mem(0xec, Cpx, Abs);
  mem(0xed, Sbc, Abs);
  mem(0xee, Inc, Abs);
  mem(0xef, Sbc, Abl);

  op(0xf0, "BEQ", Rel, Branch);
  mem(0xf1, Sbc, Idy);
  mem(0xf2, Sbc, Idp);
  mem(0xf3, Sbc, Isy);
  op(0xf4, "PEA", ImmWord);
  mem(0xf5, Sbc, Dpx);
  mem(0xf6, Inc, Dpx);
  mem(0xf7, Sbc, Ily);
  op(0xf8, "SED", Imp);
  mem(0xf9, Sbc, Aby);
  op(0xfa, "PLX", Imp, Next, X);
  op(0xfb, "XCE", Imp, Width);
  op(0xfc, "JSR", Iax, Call);
  mem(0xfd, Sbc, Abx);
  mem(0xfe, Inc, Abx);
  mem(0xff, Sbc, Alx);
  return t;
}

inline constexpr std::array<OpcodeInfo, 256> opcodes_table = opcodes_build();

constexpr const OpcodeInfo& opcodes_info(uint8_t opcode) { return opcodes_table[opcode]; }

// Bytes of the whole instruction, opcode included, in the given register widths (in
// emulation mode both flags are set).
constexpr int opcodes_length(uint8_t opcode, bool mf, bool xf) {
  return 1 + opcodes_operandBytes(opcodes_table[opcode].mode, mf, xf);
}

static_assert(opcodes_length(0xa9, true, false) == 2 && opcodes_length(0xa9, false, true) == 3);
static_assert(opcodes_length(0xa2, true, false) == 3 && opcodes_length(0xa2, false, true) == 2);
static_assert(opcodes_length(0x5c, false, false) == 4 && opcodes_length(0x00, true, true) == 2);

// The register widths the opcode's instruction uses (OpWidths).
constexpr OpWidths opcodes_widths(uint8_t opcode) { return opcodes_table[opcode].widths; }
