#include "spc.h"

#include <cstdlib>

#include "statehandler.h"

Spc* spc_init(void* mem, SpcReadHandler read, SpcWriteHandler write, SpcIdleHandler idle) {
  Spc* spc = static_cast<Spc*>(calloc(1, sizeof(Spc)));
  spc->mem = mem;
  spc->read = read;
  spc->write = write;
  spc->idle = idle;
  return spc;
}

void spc_free(Spc* spc) { free(spc); }

void spc_reset(Spc* spc, bool hard) {
  (void)hard;
  spc->stopped = false;
  spc->resetWanted = true;
}

void spc_runOpcode(Spc* spc) { spc->idle(spc->mem, true); }

void spc_doOpcode(Spc* spc, uint8_t opcode) {
  (void)spc;
  (void)opcode;
}

void spc_handleState(Spc* spc, StateHandler* sh) {
  (void)spc;
  (void)sh;
}

uint8_t spc_getFlags(const Spc* spc) { (void)spc; return 0; }
void spc_setFlags(Spc* spc, uint8_t val) { (void)spc; (void)val; }
