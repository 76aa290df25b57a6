// The eight DMA channels: general DMA started by $420B and HDMA enabled by $420C. Transfers run
// only in dma_handleDma, which the bus's full cycle calls at its start (dma_check) whenever
// something is due; the common cycle has no such test, since the clock closes its quick path
// while DMA or HDMA work is due (vexa_clockChanged). A started general DMA runs at the second
// CPU bus cycle after the write to $420B; HDMA that falls due during it runs between two bytes.
#pragma once

#include <cstdint>

struct Vexa;
struct StateHandler;

struct DmaChannel {
  uint8_t bAdr;   // B-bus register $2100 + bAdr
  uint16_t aAdr;  // general DMA address; HDMA table start
  uint8_t aBank;
  uint16_t size;       // general DMA bytes left (0 = 65536); HDMA indirect data address
  uint8_t indBank;     // HDMA indirect data bank
  uint16_t tableAdr;   // HDMA current table address (bank aBank)
  uint8_t repCount;    // HDMA line counter: bit 7 repeat, bits 0-6 lines
  uint8_t unusedByte;  // $43xB/$43xF
  bool dmaActive;
  bool hdmaActive;
  uint8_t mode;  // transfer pattern 0-7
  bool fixed;
  bool decrement;
  bool indirect;
  bool fromB;       // B-bus to A-bus
  bool unusedBit;   // $43x0 bit 5
  bool doTransfer;  // HDMA: transfer on the next run
  bool terminated;  // HDMA: table ended for this frame
};

struct Dma {
  Vexa* vexa;
  DmaChannel channel[8];
  uint8_t dmaState;        // 0 idle, 1 started, 2 runs at the next CPU bus cycle
  bool hdmaInitRequested;  // HDMA frame set-up due (line 0, H = 16)
  bool hdmaRunRequested;   // line HDMA due (H = 1104 outside vertical blank)
  bool transferring;       // inside dma_handleDma (not part of the state: set and cleared there)
};

Dma* dma_init(Vexa* vexa);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
void dma_handleState(Dma* dma, StateHandler* sh);
uint8_t dma_read(Dma* dma, uint16_t adr);
void dma_write(Dma* dma, uint16_t adr, uint8_t val);
void dma_handleDma(Dma* dma, int cpuCycles);
// The full bus cycle's test at its start (the common cycle makes none: the clock closes its
// quick path while this is true): something is due, a started DMA or HDMA work.
inline bool dma_pending(const Dma* dma) {
  return dma->dmaState != 0 || dma->hdmaInitRequested || dma->hdmaRunRequested;
}

inline void dma_check(Dma* dma, int cpuCycles) {
  if (dma_pending(dma)) dma_handleDma(dma, cpuCycles);
}
void dma_startDma(Dma* dma, uint8_t val, bool hdma);

// The transfer steps, exposed for tests.
void dma_transferByte(Dma* dma, uint16_t aAdr, uint8_t aBank, uint8_t bAdr, bool fromB);
void dma_waitCycle(Dma* dma);
void dma_doDma(Dma* dma, int cpuCycles);
void dma_initHdma(Dma* dma, bool doSync, int cpuCycles);
void dma_doHdma(Dma* dma, bool doSync, int cpuCycles);
