// Translated-code runtime: the execution hook that runs a translated chunk in place of the
// interpreter, the chunk tables it looks chunks up in, the counters of translated and
// interpreted execution, and the coverage bitmap of ROM instructions that ran on the
// interpreter.
//
// The tables (rc_banks, rc_insn_count, rc_rom_crc) are defined by the generated table file
// of whichever translation a program links: the game's, the test cartridge's, or the empty
// one (every pointer null), with which everything runs on the interpreter.
#pragma once

#include <cstdint>

struct Cpu;

// A chunk: runs translated instructions of one 1 KiB slot of one ROM bank, starting at the
// CPU's current pc and register-width mode. False: no case for that (mode, pc); nothing was
// done. True: one or more whole instructions ran and the CPU stands at the next boundary.
typedef bool (*RcChunkFn)(Cpu* cpu);

// Indexed by program bank k: null, or that bank's table of 64 chunks indexed by pc >> 10
// (null where a slot has no chunk).
extern const RcChunkFn* const rc_banks[256];
// Number of translated cases (instruction address x register-width mode) in the tables.
extern const int rc_insn_count;
// CRC-32 of the ROM image the tables were translated from (0 for the empty tables). The
// chunks compile in that image's bytes and are valid for no other image.
extern const uint32_t rc_rom_crc;

// Translated instructions executed; every block of every chunk adds 1.
extern uint64_t rc_icount;
// Instructions the interpreter executed under hookRecomp at a ROM address / elsewhere.
extern uint64_t g_missRom;
extern uint64_t g_missRam;
// Coverage bits newly set by covMark.
extern uint64_t g_covNew;

// Coverage bitmap, 16 MiB: byte (bank << 16) | pc, bit e * 4 + xf * 2 + mf set once an
// instruction at that ROM address ran on the interpreter with those flags. Defined by the
// host's main module, which allocates it zeroed at start; while it is null nothing is marked.
extern uint8_t* g_cov;
constexpr uint32_t rc_covSize = 1u << 24;

// The execution hooks (type CpuExecHook). hookRecomp runs the chunk for k:pc when one has a
// case for it; otherwise it counts the miss, marks coverage and lets the interpreter execute
// the instruction. hookTrace only marks coverage and always lets the interpreter run.
bool hookRecomp(Cpu* cpu);
bool hookTrace(Cpu* cpu);

// Marks the instruction at the CPU's k:pc in its mode digit, when that is a ROM address.
void covMark(Cpu* cpu);

// ROM addresses of the console's map: banks $7E-$7F never; banks $40-$7D and $C0-$FF at any
// address; banks $00-$3F and $80-$BF from $8000 up.
inline bool isRomAddress(uint8_t bank, uint16_t adr) {
  if (bank == 0x7E || bank == 0x7F) return false;
  if ((bank & 0x40) != 0) return true;
  return adr >= 0x8000;
}
