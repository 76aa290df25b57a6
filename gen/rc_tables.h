// What a translation provides and what its chunks count: the interface between the generated
// code and the execution hook of the host's runtime.
//
// The tables (rc_banks, rc_insn_count, rc_rom_crc) are defined by the generated table file
// of whichever translation a program links: the game's, a test cartridge's, or the empty
// one (every pointer null), with which everything runs on the interpreter. rc_icount is
// defined by the runtime, which runs the chunks; it is declared here, with the tables, because
// the generated code sees nothing of the host but this header.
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
