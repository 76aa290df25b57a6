#include "vexa.h"

#include <cstdlib>

#include "statehandler.h"

Vexa* vexa_init() {
  Vexa* vexa = static_cast<Vexa*>(calloc(1, sizeof(Vexa)));
  return vexa;
}
void vexa_free(Vexa* vexa) { free(vexa); }
void vexa_reset(Vexa*, bool) {}
void vexa_handleState(Vexa*, StateHandler*) {}
void vexa_runFrame(Vexa*) {}
void vexa_runCycle(Vexa*) {}
void vexa_runCycles(Vexa*, int) {}
void vexa_syncCycles(Vexa*, bool, int) {}
void vexa_runCpuCycle(Vexa*) {}
void vexa_runSpcCycle(Vexa*) {}
void vexa_catchupApu(Vexa*) {}
void vexa_doAutoJoypad(Vexa*) {}
uint8_t vexa_cpuRead(void*, uint32_t) { return 0; }
void vexa_cpuWrite(void*, uint32_t, uint8_t) {}
void vexa_cpuIdle(void*, bool) {}
int vexa_getAccessTime(Vexa*, uint32_t) { return 8; }
uint8_t vexa_rread(Vexa*, uint32_t) { return 0; }
uint8_t vexa_read(Vexa*, uint32_t) { return 0; }
void vexa_write(Vexa*, uint32_t, uint8_t) {}
uint8_t vexa_readBBus(Vexa*, uint8_t) { return 0; }
void vexa_writeBBus(Vexa*, uint8_t, uint8_t) {}
uint8_t vexa_readReg(Vexa*, uint16_t) { return 0; }
void vexa_writeReg(Vexa*, uint16_t, uint8_t) {}
