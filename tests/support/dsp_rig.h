// A sound generator inside its audio unit, for driving voices and echo sample by sample.
#pragma once

#include "apu_rig.h"

// A sound generator out of reset with the reset and mute flags cleared (FLG = $20: echo
// writes stay off), sample directory at $0200.
struct DspRig {
  ApuRig r;
  Dsp* dsp;
  uint8_t* ram;
  DspRig() {
    dsp = r.apu->dsp;
    ram = r.apu->ram;
    dsp_write(dsp, 0x6C, 0x20);
    dsp_write(dsp, 0x5D, 0x02);
  }
  void reg(uint8_t adr, uint8_t val) { dsp_write(dsp, adr, val); }
  // Directory entry srcn: start and loop address.
  void source(int srcn, uint16_t start, uint16_t loop) {
    uint16_t e = 0x200 + 4 * srcn;
    ram[e] = start & 0xFF;
    ram[e + 1] = start >> 8;
    ram[e + 2] = loop & 0xFF;
    ram[e + 3] = loop >> 8;
  }
  void block(uint16_t adr, uint8_t header, uint8_t fill) {
    ram[adr] = header;
    for (int k = 1; k < 9; k++) ram[adr + k] = fill;
  }
  void run(int samples) {
    for (int k = 0; k < samples; k++) dsp_cycle(dsp);
  }
  // Runs samples until the next one is an even sample (key on and key off are taken then).
  void alignEven() {
    if (!dsp->evenCycle) run(1);
  }
  DspChannel& ch(int k) { return dsp->channel[k]; }
};
