// The 65C816 opcode table: mnemonic, addressing mode, instruction length, successor kind
// and whether an immediate operand is read from the bus at run time. Header-only and
// self-contained, so the translator can decode the ROM without linking the console.
#pragma once

#include <array>
#include <cstdint>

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
  Leave,      // JSR, JSL, RTS, RTL, RTI, JMP (abs), JMP (abs,X), JML, BRK, COP, WAI, STP
};

struct OpcodeInfo {
  const char* mnemonic;
  OpMode mode;
  OpSucc succ;
  bool runtimeImm;  // immediate read at run time: LDA LDX LDY ADC SBC AND ORA EOR CMP CPX CPY
};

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
  std::array<OpcodeInfo, 256> t{};
  auto op = [&t](int code, const char* name, OpMode mode, OpSucc succ = Next) {
    t[code] = OpcodeInfo{name, mode, succ, false};
  };
  auto imm = [&t](int code, const char* name, OpMode mode) {
    t[code] = OpcodeInfo{name, mode, OpSucc::Next, true};
  };
  op(0x00, "BRK", Imm8, Leave);
  op(0x01, "ORA", Idx);
  op(0x02, "COP", Imm8, Leave);
  op(0x03, "ORA", Sr);
  op(0x04, "TSB", Dp);
  op(0x05, "ORA", Dp);
  op(0x06, "ASL", Dp);
  op(0x07, "ORA", Idl);
  op(0x08, "PHP", Imp);
  imm(0x09, "ORA", ImmM);
  op(0x0a, "ASL", Acc);
  op(0x0b, "PHD", Imp);
  op(0x0c, "TSB", Abs);
  op(0x0d, "ORA", Abs);
  op(0x0e, "ASL", Abs);
  op(0x0f, "ORA", Abl);

  op(0x10, "BPL", Rel, Branch);
  op(0x11, "ORA", Idy);
  op(0x12, "ORA", Idp);
  op(0x13, "ORA", Isy);
  op(0x14, "TRB", Dp);
  op(0x15, "ORA", Dpx);
  op(0x16, "ASL", Dpx);
  op(0x17, "ORA", Ily);
  op(0x18, "CLC", Imp);
  op(0x19, "ORA", Aby);
  op(0x1a, "INC", Acc);
  op(0x1b, "TCS", Imp);
  op(0x1c, "TRB", Abs);
  op(0x1d, "ORA", Abx);
  op(0x1e, "ASL", Abx);
  op(0x1f, "ORA", Alx);

  op(0x20, "JSR", Abs, Leave);
  op(0x21, "AND", Idx);
  op(0x22, "JSL", Abl, Leave);
  op(0x23, "AND", Sr);
  op(0x24, "BIT", Dp);
  op(0x25, "AND", Dp);
  op(0x26, "ROL", Dp);
  op(0x27, "AND", Idl);
  op(0x28, "PLP", Imp, Width);
  imm(0x29, "AND", ImmM);
  op(0x2a, "ROL", Acc);
  op(0x2b, "PLD", Imp);
  op(0x2c, "BIT", Abs);
  op(0x2d, "AND", Abs);
  op(0x2e, "ROL", Abs);
  op(0x2f, "AND", Abl);

  op(0x30, "BMI", Rel, Branch);
  op(0x31, "AND", Idy);
  op(0x32, "AND", Idp);
  op(0x33, "AND", Isy);
  op(0x34, "BIT", Dpx);
  op(0x35, "AND", Dpx);
  op(0x36, "ROL", Dpx);
  op(0x37, "AND", Ily);
  op(0x38, "SEC", Imp);
  op(0x39, "AND", Aby);
  op(0x3a, "DEC", Acc);
  op(0x3b, "TSC", Imp);
  op(0x3c, "BIT", Abx);
  op(0x3d, "AND", Abx);
  op(0x3e, "ROL", Abx);
  op(0x3f, "AND", Alx);

  op(0x40, "RTI", Imp, Leave);
  op(0x41, "EOR", Idx);
  op(0x42, "WDM", Imm8);
  op(0x43, "EOR", Sr);
  op(0x44, "MVP", Blk, BlockMove);
  op(0x45, "EOR", Dp);
  op(0x46, "LSR", Dp);
  op(0x47, "EOR", Idl);
  op(0x48, "PHA", Imp);
  imm(0x49, "EOR", ImmM);
  op(0x4a, "LSR", Acc);
  op(0x4b, "PHK", Imp);
  op(0x4c, "JMP", Abs, Jump);
  op(0x4d, "EOR", Abs);
  op(0x4e, "LSR", Abs);
  op(0x4f, "EOR", Abl);

  op(0x50, "BVC", Rel, Branch);
  op(0x51, "EOR", Idy);
  op(0x52, "EOR", Idp);
  op(0x53, "EOR", Isy);
  op(0x54, "MVN", Blk, BlockMove);
  op(0x55, "EOR", Dpx);
  op(0x56, "LSR", Dpx);
  op(0x57, "EOR", Ily);
  op(0x58, "CLI", Imp);
  op(0x59, "EOR", Aby);
  op(0x5a, "PHY", Imp);
  op(0x5b, "TCD", Imp);
  op(0x5c, "JML", Abl, Leave);
  op(0x5d, "EOR", Abx);
  op(0x5e, "LSR", Abx);
  op(0x5f, "EOR", Alx);

  op(0x60, "RTS", Imp, Leave);
  op(0x61, "ADC", Idx);
  op(0x62, "PER", RelLong);
  op(0x63, "ADC", Sr);
  op(0x64, "STZ", Dp);
  op(0x65, "ADC", Dp);
  op(0x66, "ROR", Dp);
  op(0x67, "ADC", Idl);
  op(0x68, "PLA", Imp);
  imm(0x69, "ADC", ImmM);
  op(0x6a, "ROR", Acc);
  op(0x6b, "RTL", Imp, Leave);
  op(0x6c, "JMP", Ind, Leave);
  op(0x6d, "ADC", Abs);
  op(0x6e, "ROR", Abs);
  op(0x6f, "ADC", Abl);

  op(0x70, "BVS", Rel, Branch);
  op(0x71, "ADC", Idy);
  op(0x72, "ADC", Idp);
  op(0x73, "ADC", Isy);
  op(0x74, "STZ", Dpx);
  op(0x75, "ADC", Dpx);
  op(0x76, "ROR", Dpx);
  op(0x77, "ADC", Ily);
  op(0x78, "SEI", Imp);
  op(0x79, "ADC", Aby);
  op(0x7a, "PLY", Imp);
  op(0x7b, "TDC", Imp);
  op(0x7c, "JMP", Iax, Leave);
  op(0x7d, "ADC", Abx);
  op(0x7e, "ROR", Abx);
  op(0x7f, "ADC", Alx);

  op(0x80, "BRA", Rel, Jump);
  op(0x81, "STA", Idx);
  op(0x82, "BRL", RelLong, Jump);
  op(0x83, "STA", Sr);
  op(0x84, "STY", Dp);
  op(0x85, "STA", Dp);
  op(0x86, "STX", Dp);
  op(0x87, "STA", Idl);
  op(0x88, "DEY", Imp);
  op(0x89, "BIT", ImmM);
  op(0x8a, "TXA", Imp);
  op(0x8b, "PHB", Imp);
  op(0x8c, "STY", Abs);
  op(0x8d, "STA", Abs);
  op(0x8e, "STX", Abs);
  op(0x8f, "STA", Abl);

  op(0x90, "BCC", Rel, Branch);
  op(0x91, "STA", Idy);
  op(0x92, "STA", Idp);
  op(0x93, "STA", Isy);
  op(0x94, "STY", Dpx);
  op(0x95, "STA", Dpx);
  op(0x96, "STX", Dpy);
  op(0x97, "STA", Ily);
  op(0x98, "TYA", Imp);
  op(0x99, "STA", Aby);
  op(0x9a, "TXS", Imp);
  op(0x9b, "TXY", Imp);
  op(0x9c, "STZ", Abs);
  op(0x9d, "STA", Abx);
  op(0x9e, "STZ", Abx);
  op(0x9f, "STA", Alx);

  imm(0xa0, "LDY", ImmX);
  op(0xa1, "LDA", Idx);
  imm(0xa2, "LDX", ImmX);
  op(0xa3, "LDA", Sr);
  op(0xa4, "LDY", Dp);
  op(0xa5, "LDA", Dp);
  op(0xa6, "LDX", Dp);
  op(0xa7, "LDA", Idl);
  op(0xa8, "TAY", Imp);
  imm(0xa9, "LDA", ImmM);
  op(0xaa, "TAX", Imp);
  op(0xab, "PLB", Imp);
  op(0xac, "LDY", Abs);
  op(0xad, "LDA", Abs);
  op(0xae, "LDX", Abs);
  op(0xaf, "LDA", Abl);

  op(0xb0, "BCS", Rel, Branch);
  op(0xb1, "LDA", Idy);
  op(0xb2, "LDA", Idp);
  op(0xb3, "LDA", Isy);
  op(0xb4, "LDY", Dpx);
  op(0xb5, "LDA", Dpx);
  op(0xb6, "LDX", Dpy);
  op(0xb7, "LDA", Ily);
  op(0xb8, "CLV", Imp);
  op(0xb9, "LDA", Aby);
  op(0xba, "TSX", Imp);
  op(0xbb, "TYX", Imp);
  op(0xbc, "LDY", Abx);
  op(0xbd, "LDA", Abx);
  op(0xbe, "LDX", Aby);
  op(0xbf, "LDA", Alx);

  imm(0xc0, "CPY", ImmX);
  op(0xc1, "CMP", Idx);
  op(0xc2, "REP", Imm8, Width);
  op(0xc3, "CMP", Sr);
  op(0xc4, "CPY", Dp);
  op(0xc5, "CMP", Dp);
  op(0xc6, "DEC", Dp);
  op(0xc7, "CMP", Idl);
  op(0xc8, "INY", Imp);
  imm(0xc9, "CMP", ImmM);
  op(0xca, "DEX", Imp);
  op(0xcb, "WAI", Imp, Leave);
  op(0xcc, "CPY", Abs);
  op(0xcd, "CMP", Abs);
  op(0xce, "DEC", Abs);
  op(0xcf, "CMP", Abl);

  op(0xd0, "BNE", Rel, Branch);
  op(0xd1, "CMP", Idy);
  op(0xd2, "CMP", Idp);
  op(0xd3, "CMP", Isy);
  op(0xd4, "PEI", Dp);
  op(0xd5, "CMP", Dpx);
  op(0xd6, "DEC", Dpx);
  op(0xd7, "CMP", Ily);
  op(0xd8, "CLD", Imp);
  op(0xd9, "CMP", Aby);
  op(0xda, "PHX", Imp);
  op(0xdb, "STP", Imp, Leave);
  op(0xdc, "JML", Ial, Leave);
  op(0xdd, "CMP", Abx);
  op(0xde, "DEC", Abx);
  op(0xdf, "CMP", Alx);

  imm(0xe0, "CPX", ImmX);
  op(0xe1, "SBC", Idx);
  op(0xe2, "SEP", Imm8, Width);
  op(0xe3, "SBC", Sr);
  op(0xe4, "CPX", Dp);
  op(0xe5, "SBC", Dp);
  op(0xe6, "INC", Dp);
  op(0xe7, "SBC", Idl);
  op(0xe8, "INX", Imp);
  imm(0xe9, "SBC", ImmM);
  op(0xea, "NOP", Imp);
  op(0xeb, "XBA", Imp);
  op(0xec, "CPX", Abs);
  op(0xed, "SBC", Abs);
  op(0xee, "INC", Abs);
  op(0xef, "SBC", Abl);

  op(0xf0, "BEQ", Rel, Branch);
  op(0xf1, "SBC", Idy);
  op(0xf2, "SBC", Idp);
  op(0xf3, "SBC", Isy);
  op(0xf4, "PEA", ImmWord);
  op(0xf5, "SBC", Dpx);
  op(0xf6, "INC", Dpx);
  op(0xf7, "SBC", Ily);
  op(0xf8, "SED", Imp);
  op(0xf9, "SBC", Aby);
  op(0xfa, "PLX", Imp);
  op(0xfb, "XCE", Imp, Width);
  op(0xfc, "JSR", Iax, Leave);
  op(0xfd, "SBC", Abx);
  op(0xfe, "INC", Abx);
  op(0xff, "SBC", Alx);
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
