#include "dsp.h"

#include <cstdlib>

#include "statehandler.h"

Dsp* dsp_init(Apu* apu) {
  Dsp* dsp = static_cast<Dsp*>(calloc(1, sizeof(Dsp)));
  dsp->apu = apu;
  return dsp;
}
void dsp_free(Dsp* dsp) { free(dsp); }
void dsp_reset(Dsp* dsp) { (void)dsp; }
void dsp_cycle(Dsp* dsp) { (void)dsp; }
uint8_t dsp_read(Dsp* dsp, uint8_t adr) { return dsp->ram[adr & 0x7F]; }
void dsp_write(Dsp* dsp, uint8_t adr, uint8_t val) { dsp->ram[adr & 0x7F] = val; }
void dsp_getSamples(Dsp* dsp, int16_t* sampleData, int samplesPerFrame) {
  (void)dsp; (void)sampleData; (void)samplesPerFrame;
}
void dsp_handleState(Dsp* dsp, StateHandler* sh) { (void)dsp; (void)sh; }
