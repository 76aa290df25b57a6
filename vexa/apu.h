// The audio unit: the SPC700 with its 64 KiB of RAM, the 64-byte boot program, the I/O
// registers at $00F0-$00FF, three timers and the sound generator. It runs on its own
// clock of 1,025,280 audio cycles per second; one audio cycle is one bus access or idle
// step of the SPC700, and every 32nd cycle the sound generator makes one stereo sample.
// The console never steps it in lock with the main CPU: it catches the unit up, in whole
// SPC700 instructions, before every main-CPU access to the ports and at every frame end.
#pragma once

#include <cstdint>

struct Vexa;
struct Spc;
struct Dsp;
struct StateHandler;

// Audio cycles between two ticks of timer i: 128 for timers 0 and 1 (8,010 Hz), 16 for timer
// 2 (64,080 Hz).
constexpr unsigned apu_timerPeriod(int i) { return i == 2 ? 16 : 128; }

struct Timer {
  uint8_t cycles;   // audio cycles left until the timer's next tick
  uint8_t divider;  // ticks since the counter last stepped
  uint8_t target;   // ticks per counter step ($FA-$FC); 0 means 256
  uint8_t counter;  // 4-bit output counter, read and cleared at $FD-$FF
  bool enabled;     // bit i of the control register $F1
};

struct Apu {
  Vexa* vexa;            // the console (the sound generator reads its PAL flag)
  Spc* spc;              // owned
  Dsp* dsp;              // owned
  uint8_t ram[0x10000];  // audio RAM
  bool romReadable;      // $FFC0-$FFFF read the boot program instead of RAM
  uint8_t dspAdr;        // sound generator register address latch ($F2)
  uint32_t cycles;       // audio cycles since reset, wrapping
  uint8_t inPorts[6];    // [0]-[3] written by the main CPU, read at $F4-$F7; [4]-[5] $F8, $F9
  uint8_t outPorts[4];   // written at $F4-$F7, read by the main CPU
  Timer timer[3];
  uint32_t timerMark;  // the cycles up to which the timers are counted (not in the state
                       // image: the timers are brought up to date before they are used)
};

// Allocates the unit, its SPC700 (with the three callbacks below) and its sound generator.
// Does not reset.
Apu* apu_init(Vexa* vexa);
void apu_free(Apu* apu);
// Full reset: SPC700 (its next step is the reset sequence), sound generator, RAM, ports,
// timers; the boot program mapped.
void apu_reset(Apu* apu);
// The unit's section of the state image, then the SPC700's and the sound generator's.
void apu_handleState(Apu* apu, StateHandler* sh);
// Catch-up: runs whole SPC700 steps until at least wantedCycles audio cycles have run
// (nothing when wantedCycles <= 0) and returns the number actually run.
int apu_runCycles(Apu* apu, int wantedCycles);
// One audio cycle: a sample every 32nd cycle, the timers, the cycle count.
void apu_cycle(Apu* apu);
// The timers count lazily: between two uses they are brought up to date at once.
void apu_syncTimers(Apu* apu);
// Advances one timer by `cycles` audio cycles of its stage (`period`: apu_timerPeriod),
// exactly as as many single cycles would.
void apu_advanceTimer(Timer* t, uint32_t cycles, unsigned period);
// The SPC700's memory map, without any cycle.
uint8_t apu_read(Apu* apu, uint16_t adr);
void apu_write(Apu* apu, uint16_t adr, uint8_t val);
// The SPC700's callbacks (mem is the Apu): one audio cycle, then the access.
uint8_t apu_spcRead(void* mem, uint16_t adr);
void apu_spcWrite(void* mem, uint16_t adr, uint8_t val);
void apu_spcIdle(void* mem, bool waiting);
