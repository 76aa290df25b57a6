#include "dma.h"

#include <cstdlib>

#include "statehandler.h"
#include "vexa.h"

Dma* dma_init(Vexa* vexa) {
  Dma* dma = static_cast<Dma*>(calloc(1, sizeof(Dma)));
  dma->vexa = vexa;
  return dma;
}

void dma_free(Dma* dma) { free(dma); }
void dma_reset(Dma*) {}
void dma_handleState(Dma*, StateHandler*) {}
uint8_t dma_read(Dma* dma, uint16_t) { return dma->vexa->openBus; }
void dma_write(Dma*, uint16_t, uint8_t) {}
void dma_handleDma(Dma*, int) {}
void dma_startDma(Dma*, uint8_t, bool) {}
void dma_transferByte(Dma*, uint16_t, uint8_t, uint8_t, bool) {}
void dma_waitCycle(Dma*) {}
void dma_doDma(Dma*, int) {}
void dma_initHdma(Dma*, bool, int) {}
void dma_doHdma(Dma*, bool, int) {}
