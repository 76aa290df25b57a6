#include "apu.h"

#include <cstdlib>
#include <cstring>

#include "dsp.h"
#include "spc.h"
#include "spc_ops.h"
#include "statehandler.h"

// The boot program, mapped at $FFC0-$FFFF after reset. It clears the direct page, signals
// $AA/$BB on ports 0/1 and then receives blocks from the main CPU:
//   the main CPU puts the destination in ports 2-3, a non-zero value in port 1 and a kick
//   value in port 0; the program acknowledges by echoing port 0. Port 1 = 0 means "jump to
//   the destination". Otherwise bytes follow: data in port 1, index 0, 1, 2, ... in port 0,
//   each echoed on port 0 once stored. An index 1-128 ahead of the expected one ends the
//   block and counts as the kick of the next one.
// Timing: 8 cycles of reset sequence, 6 of set-up, 2388 of clearing ($EF down to $01 at
// 10 cycles a byte, 8 for the last), and $AA reaches port 0 in the 5th cycle of its store,
// the 2407th audio cycle after reset.
static const uint8_t bootRom[64] = {
    0xCD, 0xEF,        // FFC0  mov x,#$ef
    0xBD,              // FFC2  mov sp,x
    0xE8, 0x00,        // FFC3  mov a,#$00
    0xC6,              // FFC5 clear: mov (x),a
    0x1D,              // FFC6  dec x
    0xD0, 0xFC,        // FFC7  bne clear
    0x8F, 0xAA, 0xF4,  // FFC9  mov $f4,#$aa
    0x8F, 0xBB, 0xF5,  // FFCC  mov $f5,#$bb
    0x78, 0xCC, 0xF4,  // FFCF wait: cmp $f4,#$cc
    0xD0, 0xFB,        // FFD2  bne wait
    0xBA, 0xF6,        // FFD4 block: movw ya,$f6     ; destination
    0xDA, 0x00,        // FFD6  movw $00,ya
    0xBA, 0xF4,        // FFD8  movw ya,$f4           ; a = port 0, y = port 1
    0xC4, 0xF4,        // FFDA  mov $f4,a             ; acknowledge
    0xDD,              // FFDC  mov a,y
    0xD0, 0x04,        // FFDD  bne xfer
    0x5D,              // FFDF  mov x,a               ; x = 0
    0x1F, 0x00, 0x00,  // FFE0  jmp [$0000+x]
    0x8D, 0x00,        // FFE3 xfer: mov y,#$00        ; index
    0x7E, 0xF4,        // FFE5 first: cmp y,$f4
    0xD0, 0xFC,        // FFE7  bne first             ; wait for index 0
    0x7E, 0xF4,        // FFE9 next: cmp y,$f4
    0x30, 0xE7,        // FFEB  bmi block             ; port 0 is 1-128 ahead: new block
    0xD0, 0xFA,        // FFED  bne next
    0xE4, 0xF5,        // FFEF  mov a,$f5             ; data byte
    0xCB, 0xF4,        // FFF1  mov $f4,y             ; acknowledge the index
    0xD7, 0x00,        // FFF3  mov [$00]+y,a
    0xFC,              // FFF5  inc y
    0xD0, 0xF1,        // FFF6  bne next
    0xAB, 0x01,        // FFF8  inc $01               ; next page
    0x2F, 0xED,        // FFFA  bra next
    0x00, 0x00,        // FFFC  unused
    0xC0, 0xFF,        // FFFE  reset vector: $FFC0
};

Apu* apu_init(Vexa* vexa) {
  Apu* apu = static_cast<Apu*>(calloc(1, sizeof(Apu)));
  apu->vexa = vexa;
  apu->spc = spc_init(apu, apu_spcRead, apu_spcWrite, apu_spcIdle);
  apu->dsp = dsp_init(apu);
  return apu;
}

void apu_free(Apu* apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}

void apu_reset(Apu* apu) {
  spc_reset(apu->spc, true);
  dsp_reset(apu->dsp);
  memset(apu->ram, 0, sizeof(apu->ram));
  apu->cycles = 0;
  apu->romReadable = true;
  apu->dspAdr = 0;
  memset(apu->inPorts, 0, sizeof(apu->inPorts));
  memset(apu->outPorts, 0, sizeof(apu->outPorts));
  for (Timer& t : apu->timer) t = Timer{};
  apu->timerMark = 0;
}

void apu_handleState(Apu* apu, StateHandler* sh) {
  apu_syncTimers(apu);
  sh_handleBools(sh, &apu->romReadable, nullptr);
  sh_handleBytes(sh, &apu->dspAdr, nullptr);
  sh_handleByteArray(sh, apu->inPorts, 6);
  sh_handleByteArray(sh, apu->outPorts, 4);
  sh_handleInts(sh, &apu->cycles, nullptr);
  for (Timer& t : apu->timer) {
    sh_handleBools(sh, &t.enabled, nullptr);
    sh_handleBytes(sh, &t.cycles, &t.divider, &t.target, &t.counter, nullptr);
  }
  sh_handleByteArray(sh, apu->ram, 0x10000);
  spc_handleState(apu->spc, sh);
  dsp_handleState(apu->dsp, sh);
  apu->timerMark = apu->cycles;
}

void apu_cycle(Apu* apu) {
  apu_syncTimers(apu);
  if ((apu->cycles & 31) == 0) dsp_cycle(apu->dsp);
  for (int i = 0; i < 3; i++) {
    Timer* t = &apu->timer[i];
    if (t->cycles == 0) {
      t->cycles = static_cast<uint8_t>(apu_timerPeriod(i));
      if (t->enabled) {
        t->divider++;
        if (t->divider == t->target) {
          t->divider = 0;
          t->counter = (t->counter + 1) & 15;
        }
      }
    }
    t->cycles--;
  }
  apu->cycles++;
  apu->timerMark = apu->cycles;
}

// The cycle of the SPC700's bus callbacks: the sample and the count; the timers are counted
// when they are used.
[[gnu::always_inline]] static inline void apu_tick(Apu* apu) {
  if ((apu->cycles & 31) == 0) dsp_cycle(apu->dsp);
  apu->cycles++;
}

void apu_advanceTimer(Timer* t, uint32_t cycles, unsigned period) {
  if (cycles == 0) return;
  // The stage ticks in the cycle that starts with its countdown at 0, then every period.
  const uint32_t c = t->cycles;
  if (cycles <= c) {
    t->cycles = static_cast<uint8_t>(c - cycles);
    return;
  }
  const uint32_t ticks = 1 + (cycles - 1 - c) / period;
  const uint32_t last = c + (ticks - 1) * period;
  t->cycles = static_cast<uint8_t>(period - 1 - (cycles - 1 - last));
  if (!t->enabled) return;
  // Each tick steps the divider; reaching the target clears it and steps the counter.
  uint32_t first = static_cast<uint8_t>(t->target - t->divider);
  if (first == 0) first = 256;
  if (ticks < first) {
    t->divider = static_cast<uint8_t>(t->divider + ticks);
    return;
  }
  const uint32_t every = t->target == 0 ? 256 : t->target;
  const uint32_t rest = ticks - first;
  t->counter = static_cast<uint8_t>((t->counter + 1 + rest / every) & 15);
  t->divider = static_cast<uint8_t>(rest % every);
}

void apu_syncTimers(Apu* apu) {
  const uint32_t elapsed = apu->cycles - apu->timerMark;
  if (elapsed != 0) {
    for (int i = 0; i < 3; i++) apu_advanceTimer(&apu->timer[i], elapsed, apu_timerPeriod(i));
  }
  apu->timerMark = apu->cycles;
}

// The I/O registers $F0-$FF.
static uint8_t apu_readIo(Apu* apu, uint16_t adr) {
  switch (adr) {
    case 0xF0:
    case 0xF1:
    case 0xFA:
    case 0xFB:
    case 0xFC: return 0;
    case 0xF2: return apu->dspAdr;
    case 0xF3: return dsp_read(apu->dsp, apu->dspAdr & (dsp_regCount - 1));
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7:
    case 0xF8:
    case 0xF9: return apu->inPorts[adr - 0xF4];
    default: {  // $FD-$FF
      apu_syncTimers(apu);
      Timer* t = &apu->timer[adr - 0xFD];
      uint8_t val = t->counter;
      t->counter = 0;
      return val;
    }
  }
}

[[gnu::always_inline]] static inline uint8_t apu_readMap(Apu* apu, uint16_t adr) {
  if ((adr & 0xFFF0) == 0x00F0) return apu_readIo(apu, adr);
  if (adr >= 0xFFC0 && apu->romReadable) return bootRom[adr - 0xFFC0];
  return apu->ram[adr];
}

uint8_t apu_read(Apu* apu, uint16_t adr) { return apu_readMap(apu, adr); }

// The I/O registers $F0-$FF; audio RAM is written under them too.
static void apu_writeIo(Apu* apu, uint16_t adr, uint8_t val) {
  switch (adr) {
    case 0xF1:
      apu_syncTimers(apu);
      for (int i = 0; i < 3; i++) {
        Timer* t = &apu->timer[i];
        bool on = (val >> i) & 1;
        if (!t->enabled && on) {
          t->divider = 0;
          t->counter = 0;
        }
        t->enabled = on;
      }
      if (val & 0x10) apu->inPorts[0] = apu->inPorts[1] = 0;
      if (val & 0x20) apu->inPorts[2] = apu->inPorts[3] = 0;
      apu->romReadable = (val & 0x80) != 0;
      break;
    case 0xF2: apu->dspAdr = val; break;
    case 0xF3:
      if (apu->dspAdr < dsp_regCount) dsp_write(apu->dsp, apu->dspAdr, val);
      break;
    case 0xF4:
    case 0xF5:
    case 0xF6:
    case 0xF7: apu->outPorts[adr - 0xF4] = val; break;
    case 0xF8:
    case 0xF9: apu->inPorts[adr - 0xF4] = val; break;
    case 0xFA:
    case 0xFB:
    case 0xFC:
      apu_syncTimers(apu);
      apu->timer[adr - 0xFA].target = val;
      break;
    default:  // $F0 and the counters $FD-$FF
      break;
  }
  apu->ram[adr] = val;
}

[[gnu::always_inline]] static inline void apu_writeMap(Apu* apu, uint16_t adr, uint8_t val) {
  if ((adr & 0xFFF0) == 0x00F0) apu_writeIo(apu, adr, val);
  else apu->ram[adr] = val;
}

void apu_write(Apu* apu, uint16_t adr, uint8_t val) { apu_writeMap(apu, adr, val); }

// The SPC700's bus: one audio cycle, then the access.
[[gnu::always_inline]] static inline uint8_t apu_busRead(Apu* apu, uint16_t adr) {
  apu_tick(apu);
  return apu_readMap(apu, adr);
}

[[gnu::always_inline]] static inline void apu_busWrite(Apu* apu, uint16_t adr, uint8_t val) {
  apu_tick(apu);
  apu_writeMap(apu, adr, val);
}

// The processor's callbacks are these cycles, and the unit's own steps make them without the
// calls through the processor's record.
struct ApuBus {
  [[gnu::always_inline]] static uint8_t read(Spc* spc, uint16_t adr) {
    return apu_busRead(static_cast<Apu*>(spc->mem), adr);
  }
  [[gnu::always_inline]] static void write(Spc* spc, uint16_t adr, uint8_t val) {
    apu_busWrite(static_cast<Apu*>(spc->mem), adr, val);
  }
  [[gnu::always_inline]] static void idle(Spc* spc, bool) { apu_tick(static_cast<Apu*>(spc->mem)); }
};

uint8_t apu_spcRead(void* mem, uint16_t adr) { return apu_busRead(static_cast<Apu*>(mem), adr); }

void apu_spcWrite(void* mem, uint16_t adr, uint8_t val) {
  apu_busWrite(static_cast<Apu*>(mem), adr, val);
}

void apu_spcIdle(void* mem, bool waiting) {
  (void)waiting;
  apu_tick(static_cast<Apu*>(mem));
}

int apu_runCycles(Apu* apu, int wantedCycles) {
  if (wantedCycles <= 0) return 0;
  int total = 0;
  Spc* spc = apu->spc;
  // The processor's callbacks are the unit's own unless others were put in its record: then
  // its steps take them, else they make the same cycles on the unit's bus directly.
  const bool ownBus = spc->read == apu_spcRead && spc->write == apu_spcWrite &&
                      spc->idle == apu_spcIdle;
  while (total < wantedCycles) {
    uint32_t before = apu->cycles;
    if (ownBus) [[likely]]
      spc_runOpcodeOn<ApuBus>(spc);
    else spc_runOpcode(spc);
    total += static_cast<int>(apu->cycles - before);
  }
  apu_syncTimers(apu);
  return total;
}
