// The console's main CPU, a 65C816 modelled bus cycle by bus cycle. Every read, write and
// internal cycle is one call of a callback supplied by the console, which advances its
// clock inside the callback. Translated game code shares this record: it reads and writes
// the registers directly and makes the same bus cycles with the operations of cpu_ops.h,
// through the same callbacks or, when they are the console's, on the console's bus directly
// (vexa_bus.h).
#pragma once

#include <cstdint>

struct Cpu;
struct StateHandler;

// One bus read cycle at the 24-bit address adr.
typedef uint8_t (*CpuReadHandler)(void* mem, uint32_t adr);
// One bus write cycle.
typedef void (*CpuWriteHandler)(void* mem, uint32_t adr, uint8_t val);
// One internal cycle; waiting is true for the cycles of a waiting or stopped CPU.
typedef void (*CpuIdleHandler)(void* mem, bool waiting);
// Execution hook, called at an instruction boundary with nothing pending. True: it has
// executed one or more whole instructions with the interpreter's exact bus cycles and
// polls. False: it has executed nothing and changed nothing.
typedef bool (*CpuExecHook)(Cpu* cpu);

struct Cpu {
  void* mem;  // context passed to the callbacks (the console record)
  CpuReadHandler read;
  CpuWriteHandler write;
  CpuIdleHandler idle;
  uint16_t a;   // with mf set only the low byte takes part
  uint16_t x;   // high byte 0 whenever xf is set
  uint16_t y;   // same rule
  uint16_t sp;  // high byte $01 through the pushes and pulls of emulation mode
  uint16_t pc;  // wraps within bank k
  uint16_t dp;
  uint8_t k;         // program bank
  uint8_t db;        // data bank
  bool c;            // P bit 0
  bool z;            // P bit 1
  bool v;            // P bit 6
  bool n;            // P bit 7
  bool i;            // P bit 2, IRQ disable
  bool d;            // P bit 3, decimal
  bool xf;           // P bit 4, 8-bit index registers
  bool mf;           // P bit 5, 8-bit accumulator and memory
  bool e;            // emulation mode
  bool waiting;      // WAI executed: idle until an interrupt request
  bool stopped;      // STP executed: idle until a reset
  bool irqWanted;    // level of the IRQ line
  bool nmiWanted;    // NMI requested and not yet entered
  bool intWanted;    // latest poll: enter an interrupt before the next instruction
  bool resetWanted;  // run the reset sequence at the next step
};

// Null at program start; the host installs its hook around each emulated frame.
extern CpuExecHook cpu_execHook;

// Allocates a zeroed record and stores the context and callbacks; unusable until cpu_reset.
Cpu* cpu_init(void* mem, CpuReadHandler read, CpuWriteHandler write, CpuIdleHandler idle);
void cpu_free(Cpu* cpu);
// Hard: registers, banks, flags and the IRQ line level cleared. Always: run states cleared
// and the reset sequence armed for the next step.
void cpu_reset(Cpu* cpu, bool hard);
// One step: the reset sequence, one idle cycle of a stopped or waiting CPU, an interrupt
// entry, a run of hooked instructions, or one interpreted instruction.
void cpu_runOpcode(Cpu* cpu);
// Executes one instruction whose opcode byte has just been fetched (pc past it).
void cpu_doOpcode(Cpu* cpu, uint8_t opcode);
void cpu_nmi(Cpu* cpu);
void cpu_setIrq(Cpu* cpu, bool state);
void cpu_handleState(Cpu* cpu, StateHandler* sh);
