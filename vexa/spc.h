// The audio unit's processor, an SPC700: 8-bit A, X, Y, a stack in page 1, a 16-bit
// program counter and a selectable direct page. It owns no clock: every read, write and
// idle step is one call of a callback supplied by its owner, and each call is one audio
// cycle. (The audio unit, whose callbacks these are, steps it on its own bus through
// spc_ops.h instead: the same cycles without the calls.) The order and addresses of those
// cycles, dummy reads included, are part of the behaviour, since reading some I/O registers
// has side effects.
#pragma once

#include <cstdint>

struct StateHandler;

typedef uint8_t (*SpcReadHandler)(void* mem, uint16_t adr);
typedef void (*SpcWriteHandler)(void* mem, uint16_t adr, uint8_t val);
// waiting is true only for the idle step of a stopped processor.
typedef void (*SpcIdleHandler)(void* mem, bool waiting);

struct Spc {
  void* mem;  // context passed to every callback (the Apu)
  SpcReadHandler read;
  SpcWriteHandler write;
  SpcIdleHandler idle;
  uint8_t a;
  uint8_t x;
  uint8_t y;
  uint8_t sp;  // the stack lives at $0100-$01FF
  uint16_t pc;
  bool c;            // PSW bit 0, carry
  bool z;            // bit 1, zero
  bool v;            // bit 6, overflow
  bool n;            // bit 7, negative
  bool i;            // bit 2, interrupt enable
  bool h;            // bit 3, half carry
  bool p;            // bit 5, direct page at $01xx
  bool b;            // bit 4, break
  bool stopped;      // SLEEP or STOP executed: only idles until a reset
  bool resetWanted;  // the next step runs the reset sequence
};

// Allocates a zeroed record and stores the context and callbacks; run spc_reset before use.
Spc* spc_init(void* mem, SpcReadHandler read, SpcWriteHandler write, SpcIdleHandler idle);
void spc_free(Spc* spc);
// Hard: registers and flags cleared. Always: not stopped, reset sequence armed. No bus access.
void spc_reset(Spc* spc, bool hard);
// One step: the 8-cycle reset sequence, one waiting idle while stopped, or one instruction.
void spc_runOpcode(Spc* spc);
// Executes one instruction whose opcode byte has just been fetched (pc past it).
void spc_doOpcode(Spc* spc, uint8_t opcode);
// Registers and flags; the callbacks and context are not part of the state.
void spc_handleState(Spc* spc, StateHandler* sh);

// Processor status byte, bit 7 to 0: N V P B H I Z C.
uint8_t spc_getFlags(const Spc* spc);
void spc_setFlags(Spc* spc, uint8_t val);
