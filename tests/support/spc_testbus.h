// A plain 64 KiB memory for driving the SPC700 alone: every callback call is logged, so a
// test sees the exact cycle count and the order and addresses of all accesses.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "spc.h"

struct SpcAccess {
  char kind;  // 'r' read, 'w' write, 'i' idle, 'W' waiting idle
  uint16_t adr;
  bool operator==(const SpcAccess& o) const {
    return kind == o.kind && (kind == 'i' || kind == 'W' || adr == o.adr);
  }
};

struct SpcTestBus {
  uint8_t mem[0x10000];
  std::vector<SpcAccess> log;
  Spc* spc;
};

inline uint8_t spcTestRead(void* m, uint16_t adr) {
  SpcTestBus* b = static_cast<SpcTestBus*>(m);
  b->log.push_back({'r', adr});
  return b->mem[adr];
}
inline void spcTestWrite(void* m, uint16_t adr, uint8_t val) {
  SpcTestBus* b = static_cast<SpcTestBus*>(m);
  b->log.push_back({'w', adr});
  b->mem[adr] = val;
}
inline void spcTestIdle(void* m, bool waiting) {
  static_cast<SpcTestBus*>(m)->log.push_back({waiting ? 'W' : 'i', 0});
}

// A bus with zeroed memory and a processor that has been hard-reset but not yet stepped:
// registers and flags 0, pc = 0.
inline SpcTestBus* spcTestNew() {
  SpcTestBus* b = new SpcTestBus{};
  b->spc = spc_init(b, spcTestRead, spcTestWrite, spcTestIdle);
  spc_reset(b->spc, true);
  b->spc->resetWanted = false;
  return b;
}
inline void spcTestFree(SpcTestBus* b) {
  spc_free(b->spc);
  delete b;
}

// Places program bytes at adr and points pc there.
inline void spcTestLoad(SpcTestBus* b, uint16_t adr, std::initializer_list<uint8_t> bytes) {
  uint16_t a = adr;
  for (uint8_t v : bytes) b->mem[a++] = v;
  b->spc->pc = adr;
}

// Runs one step and returns the number of cycles (callback calls) it took.
inline int spcTestStep(SpcTestBus* b) {
  b->log.clear();
  spc_runOpcode(b->spc);
  return static_cast<int>(b->log.size());
}
