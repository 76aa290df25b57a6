// Translated-code runtime: the execution hook that runs a translated chunk in place of the
// interpreter, the counters of translated and interpreted execution, the coverage bitmap of
// ROM instructions that ran on the interpreter, and the coverage lists written from it.
// The chunk tables it looks chunks up in are those of the linked translation (rc_tables.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "rc_tables.h"

struct Cpu;

// Instructions the interpreter executed under hookRecomp at a ROM address / elsewhere.
extern uint64_t g_missRom;
extern uint64_t g_missRam;
// Coverage bits newly set by covMark.
extern uint64_t g_covNew;

// Coverage bitmap, rc_covSize bytes: byte (bank << 16) | pc, bit e * 4 + xf * 2 + mf set once
// an instruction at that ROM address ran on the interpreter with those flags. Allocated
// zeroed at start (rc_covAlloc); while it is null nothing is marked.
extern uint8_t* g_cov;
constexpr uint32_t rc_covSize = 1u << 24;

// Allocates the coverage bitmap zeroed unless it exists; false when there is no memory.
bool rc_covAlloc();

// The execution hooks (type CpuExecHook). hookRecomp runs the chunk for k:pc when one has a
// case for it; otherwise it counts the miss, marks coverage and lets the interpreter execute
// the instruction. hookTrace only marks coverage and always lets the interpreter run.
bool hookRecomp(Cpu* cpu);
bool hookTrace(Cpu* cpu);

// Marks the instruction at the CPU's k:pc in its mode digit, when that is a ROM address.
void covMark(Cpu* cpu);

// ---- Coverage lists ---------------------------------------------------------------------

// The kinds of list the program writes: at the end of play, of a trace run, of a bench run.
constexpr const char* covKindPlay = "play";
constexpr const char* covKindTrace = "trace_bot";
constexpr const char* covKindBench = "bench";

// Builds "<g_base>coverage/<kind>_<seconds since 1970>.txt" into out.
void covPath(char* out, size_t size, const char* kind);

// Removes the temporaries of coverage lists of every kind that a killed run left in the
// coverage folder (those that another copy is still writing stay).
void covRemoveStaleTemporaries();

// Writes the coverage list (one "%06x %d" line per set bit of the coverage bitmap, address
// then mode ascending). Writes nothing when no coverage bit is new in this run. The list is
// written to a temporary file and named only when it is whole; the folder is not created.
// A list that cannot be written prints "can't write <path>", leaves no file and returns
// false. An existing file is never replaced: the list then goes to the first free
// "<name>-2.txt", "<name>-3.txt", ... instead.
bool covWrite(const char* path);
