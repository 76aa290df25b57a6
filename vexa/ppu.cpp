// Picture unit: record lifecycle, registers and memories.
#include "ppu.h"

#include <cstdlib>
#include <cstring>

#include "statehandler.h"
#include "vexa.h"

Ppu* ppu_init(Vexa* vexa) {
  Ppu* ppu = (Ppu*) calloc(1, sizeof(Ppu));
  ppu->vexa = vexa;
  ppu_setPixelOutputFormat(ppu, ppu_pixelOutputFormatBGRX);
  return ppu;
}

void ppu_free(Ppu* ppu) { free(ppu); }
void ppu_reset(Ppu*) {}
void ppu_handleState(Ppu*, StateHandler*) {}
uint8_t ppu_read(Ppu* ppu, uint8_t) { return ppu->vexa->openBus; }
void ppu_write(Ppu*, uint8_t, uint8_t) {}
void ppu_setPixelOutputFormat(Ppu* ppu, uint8_t format) { ppu->pixelOutputFormat = format; }
void ppu_handleFrameStart(Ppu*) {}
bool ppu_checkOverscan(Ppu*) { return false; }
void ppu_handleVblank(Ppu*) {}
void ppu_runLine(Ppu*, int) {}
uint16_t ppu_getVramRemap(Ppu* ppu) { return ppu->vramPointer; }
void ppu_putPixels(Ppu*, uint8_t*) {}
