// Audio-unit cycles per second of host time with all eight voices busy: an SPC700 program
// sets up eight looping BRR voices at different pitches (half of them pitch-modulated),
// echo with an 8 KiB ring and a FIR filter, keys them all on, and then re-keys them on
// every step of timer 0 while the audio CPU polls the timer counter.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "apu.h"
#include "dsp.h"
#include "spc.h"
#include "vexa.h"

static void put(Apu* apu, uint16_t adr, std::initializer_list<uint8_t> bytes) {
  for (uint8_t v : bytes) apu->ram[adr++] = v;
}

static void setUp(Apu* apu) {
  // $0200: write the (register, value) pairs at $0400 to the sound generator, up to $FF.
  put(apu, 0x0200, {0xCD, 0x00,        // mov x,#0
                    0xF5, 0x00, 0x04,  // next: mov a,$0400+x
                    0x30, 0x0B,        // bmi done
                    0xC4, 0xF2,        // mov $f2,a
                    0x3D,              // inc x
                    0xF5, 0x00, 0x04,  // mov a,$0400+x
                    0xC4, 0xF3,        // mov $f3,a
                    0x3D,              // inc x
                    0x2F, 0xF0,        // bra next
                    0x8F, 0x00, 0xFA,  // done: mov $fa,#0  (timer 0: 256 ticks a step)
                    0x8F, 0x01, 0xF1,  // mov $f1,#1
                    0xE4, 0xFD,        // wait: mov a,$fd
                    0xF0, 0xFC,        // beq wait
                    0x8F, 0x4C, 0xF2,  // mov $f2,#$4c
                    0x8F, 0xFF, 0xF3,  // mov $f3,#$ff  (key on all eight)
                    0x2F, 0xF4});      // bra wait
  uint16_t t = 0x0400;
  auto reg = [&](uint8_t r, uint8_t v) {
    apu->ram[t++] = r;
    apu->ram[t++] = v;
  };
  for (int k = 0; k < 8; k++) {
    uint8_t base = k << 4;
    reg(base | 0x0, 0x40);
    reg(base | 0x1, 0x30);
    reg(base | 0x2, 0x00);
    reg(base | 0x3, 0x08 + 2 * k);    // pitch $0800-$1600
    reg(base | 0x4, k & 1);           // two sources
    reg(base | 0x5, 0x80 | (k + 8));  // ADSR with assorted attack rates
    reg(base | 0x6, 0xF4);
    reg(base | 0xF, k == 0 ? 0x50 : 0x08);
  }
  reg(0x0C, 0x7F);
  reg(0x1C, 0x7F);
  reg(0x2C, 0x30);
  reg(0x3C, 0x30);
  reg(0x0D, 0x40);
  reg(0x2D, 0xAA);  // pitch modulation on voices 1, 3, 5, 7
  reg(0x4D, 0xFF);
  reg(0x5D, 0x03);  // directory at $0300
  reg(0x6D, 0x60);  // echo ring at $6000
  reg(0x7D, 0x04);
  reg(0x6C, 0x00);
  reg(0x4C, 0xFF);
  apu->ram[t] = 0xFF;
  // Two sources of eight blocks each, the last block with end and loop flags.
  for (int s = 0; s < 2; s++) {
    uint16_t start = 0x0500 + s * 0x100;
    put(apu, 0x0300 + 4 * s,
        {uint8_t(start & 0xFF), uint8_t(start >> 8), uint8_t(start & 0xFF), uint8_t(start >> 8)});
    for (int b = 0; b < 8; b++) {
      uint16_t adr = start + 9 * b;
      apu->ram[adr] = uint8_t((9 << 4) | ((b & 3) << 2) | (b == 7 ? 3 : 0));
      for (int i = 1; i < 9; i++) apu->ram[adr + i] = uint8_t(rand());
    }
  }
  apu->spc->resetWanted = false;
  apu->spc->pc = 0x0200;
}

int main() {
  srand(7);
  Vexa* vexa = new Vexa{};
  Apu* apu = apu_init(vexa);
  vexa->apu = apu;
  apu_reset(apu);
  setUp(apu);
  const int perSecond = 1025280;
  apu_runCycles(apu, perSecond);  // warm-up: one emulated second
  const int seconds = 30;
  auto t0 = std::chrono::steady_clock::now();
  long long ran = 0;
  for (int s = 0; s < seconds * 60; s++) ran += apu_runCycles(apu, perSecond / 60);
  double host = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int busy = 0;
  for (int k = 0; k < 8; k++) busy += apu->dsp->channel[k].gain > 0;
  int loud = 0;
  for (int i = 0; i < 2048; i++) loud += apu->dsp->sampleBuffer[i] != 0;
  printf("audio unit, 8 voices busy (%d with a non-zero envelope, %d/2048 ring values non-zero)\n",
         busy, loud);
  printf("%lld audio cycles in %.3f s of host time: %.0f cycles/s, %.1fx real time\n", ran, host,
         ran / host, ran / host / perSecond);
  apu_free(apu);
  delete vexa;
  return 0;
}
