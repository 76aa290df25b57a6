/*
 * Loads the one ROM image into new consoles, steps them by whole frames and hashes their RAM for
 * comparison.
 */
#include "console.h"

#include <cstdio>
#include <cstdlib>

#include "cpu.h"
#include "fnv1a.h"
#include "rom.h"
#include "vexa.h"
#include "vexa_other.h"

Vexa* newVexa() {
  Vexa* v = vexa_init();
  if (!v || !vexa_loadRom(v, g_rom, (int)romImageSize)) {
    printf("the console refused the ROM image\n");
    exit(1);
  }
  vexa_setPixelFormat(v, 1);
  return v;
}

void runFrame(Vexa* vexa, bool (*hook)(Cpu*)) {
  cpu_execHook = hook;
  vexa_runFrame(vexa);
  // The hook is global, not per console; left set, it would carry over to the next console run.
  cpu_execHook = nullptr;
}

uint32_t ramHash(Vexa* vexa) { return fnv1a32(vexa->ram, sizeof vexa->ram); }
