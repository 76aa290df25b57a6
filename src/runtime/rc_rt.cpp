// The execution hooks, coverage marking and the counters of translated execution.
#include "rc_rt.h"

#include <cstdlib>

#include "cpu.h"
#include "memmap.h"

uint64_t rc_icount = 0;
uint64_t g_missRom = 0;
uint64_t g_missRam = 0;
uint64_t g_covNew = 0;
uint8_t* g_cov;

bool rc_covAlloc() {
  if (!g_cov) g_cov = static_cast<uint8_t*>(calloc(rc_covSize, 1));
  return g_cov != nullptr;
}

void covMark(Cpu* cpu) {
  if (!memmap_isRomAddress(cpu->k, cpu->pc) || g_cov == nullptr) return;
  uint8_t bit = (uint8_t)(1u << ((cpu->e ? 4 : 0) + (cpu->xf ? 2 : 0) + (cpu->mf ? 1 : 0)));
  uint8_t& cell = g_cov[((uint32_t)cpu->k << 16) | cpu->pc];
  if ((cell & bit) == 0) {
    cell |= bit;
    g_covNew += 1;
  }
}

bool hookRecomp(Cpu* cpu) {
  const RcChunkFn* table = rc_banks[cpu->k];
  if (table != nullptr) {
    RcChunkFn chunk = table[cpu->pc >> 10];
    if (chunk != nullptr && chunk(cpu)) return true;
  }
  // No table, no chunk, or no case in the chunk: the interpreter executes this instruction.
  if (memmap_isRomAddress(cpu->k, cpu->pc)) {
    g_missRom += 1;
  } else {
    g_missRam += 1;
  }
  covMark(cpu);
  return false;
}

bool hookTrace(Cpu* cpu) {
  covMark(cpu);
  return false;
}
