// An audio unit on its own console record: only the record's audio fields are used, so the
// tests drive the unit exactly as the console would (ports, catch-up accumulator) without a
// cartridge or the other chips.
#pragma once

#include <initializer_list>

#include "apu.h"
#include "dsp.h"
#include "spc.h"
#include "vexa.h"

struct ApuRig {
  Vexa* vexa;
  Apu* apu;
  ApuRig() {
    vexa = new Vexa{};
    apu = apu_init(vexa);
    vexa->apu = apu;
    apu_reset(apu);
  }
  ~ApuRig() {
    apu_free(apu);
    delete vexa;
  }
  ApuRig(const ApuRig&) = delete;
  ApuRig& operator=(const ApuRig&) = delete;

  // Places an SPC700 program in audio RAM and starts the processor there, past its reset.
  void program(uint16_t adr, std::initializer_list<uint8_t> bytes) {
    uint16_t a = adr;
    for (uint8_t v : bytes) apu->ram[a++] = v;
    apu->spc->resetWanted = false;
    apu->spc->pc = adr;
  }
  void cycles(int n) {
    for (int k = 0; k < n; k++) apu_cycle(apu);
  }
};
