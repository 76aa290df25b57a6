/*
 * Sets up, resets and saves the processor, and packs its flags, while instructions run in
 * templates instantiated here with SpcCallbacks. A reset makes no bus access itself: it sets
 * resetWanted and leaves the sequence to the next step.
 */
#include "spc.h"

#include <cstdlib>

#include "spc_ops.h"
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
  if (hard) {
    spc->a = spc->x = spc->y = spc->sp = 0;
    spc->pc = 0;
    spc_setFlags(spc, 0);
  }
  spc->stopped = false;
  spc->resetWanted = true;
}

void spc_handleState(Spc* spc, StateHandler* sh) {
  sh_handleBools(sh, &spc->c, &spc->z, &spc->v, &spc->n, &spc->i, &spc->h, &spc->p, &spc->b,
                 &spc->stopped, &spc->resetWanted, nullptr);
  sh_handleBytes(sh, &spc->a, &spc->x, &spc->y, &spc->sp, nullptr);
  sh_handleWords(sh, &spc->pc, nullptr);
}

uint8_t spc_getFlags(const Spc* spc) {
  // Each flag is a bool, so it shifts as 0 or 1: n and c alone give 0x81.
  return (spc->n << 7) | (spc->v << 6) | (spc->p << 5) | (spc->b << 4) | (spc->h << 3) |
         (spc->i << 2) | (spc->z << 1) | spc->c;
}

void spc_setFlags(Spc* spc, uint8_t val) {
  // Conversion to bool stores any nonzero result as true, so 0x80 becomes the 1 that spc_getFlags
  // shifts back.
  spc->n = val & 0x80;
  spc->v = val & 0x40;
  spc->p = val & 0x20;
  spc->b = val & 0x10;
  spc->h = val & 0x08;
  spc->i = val & 0x04;
  spc->z = val & 0x02;
  spc->c = val & 0x01;
}

void spc_runOpcode(Spc* spc) { spc_runOpcodeOn<SpcCallbacks>(spc); }

void spc_doOpcode(Spc* spc, uint8_t opcode) { spc_doOpcodeOn<SpcCallbacks>(spc, opcode); }
