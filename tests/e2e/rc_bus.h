// A recording bus for the tests of the translated code: every read, write and idle cycle of
// the CPU is logged; reads see the writes made so far, then the test cartridge's ROM (LoROM
// mapping) at ROM addresses, then a fixed pseudo-random byte per address. The CPU's context
// is a zeroed console record, because chunks read its inVblank and frames; the bus can set
// those, and the interrupt requests, at a given cycle.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu.h"
#include "rc_rt.h"
#include "vexa.h"

struct RcBusEvent {
  char kind;     // 'R', 'W', 'I' (idle), 'w' (idle of a waiting or stopped CPU)
  uint32_t adr;  // 0 for idles
  uint8_t val;
  bool operator==(const RcBusEvent&) const = default;
};

struct RcBus {
  Vexa* vexa;                                  // the CPU's context
  Cpu* cpu;
  const std::vector<uint8_t>* rom;             // 4 MiB LoROM image, or null
  std::unordered_map<uint32_t, uint8_t> mem;   // bytes written
  std::vector<RcBusEvent> log;
  int vblankAt;   // after this many cycles inVblank flips (-1: never)
  int framesAt;   // after this many cycles frames += 1
  int nmiAt;      // after this many cycles nmiWanted = true
  int irqAt;      // after this many cycles irqWanted = true
};

// One bus at a time: the callbacks find it here.
inline RcBus* g_rcBus = nullptr;

static inline uint8_t rcbus_base(const RcBus* b, uint32_t adr) {
  uint8_t bank = (uint8_t)(adr >> 16);
  uint16_t a = (uint16_t)adr;
  if (b->rom != nullptr && isRomAddress(bank, a)) {
    uint32_t i = ((uint32_t)(bank & 0x7f) << 15) | (a & 0x7fff);
    if (i < b->rom->size()) return (*b->rom)[i];
  }
  uint32_t h = adr * 2654435761u;
  return (uint8_t)((h >> 24) ^ (h >> 13));
}

static inline uint8_t rcbus_peek(const RcBus* b, uint32_t adr) {
  auto it = b->mem.find(adr);
  return it == b->mem.end() ? rcbus_base(b, adr) : it->second;
}

static inline void rcbus_tick(RcBus* b) {
  int n = (int)b->log.size();
  if (n == b->vblankAt) b->vexa->inVblank = !b->vexa->inVblank;
  if (n == b->framesAt) b->vexa->frames += 1;
  if (n == b->nmiAt) b->cpu->nmiWanted = true;
  if (n == b->irqAt) b->cpu->irqWanted = true;
}

static inline uint8_t rcbus_read(void*, uint32_t adr) {
  RcBus* b = g_rcBus;
  uint8_t v = rcbus_peek(b, adr);
  b->log.push_back({'R', adr, v});
  rcbus_tick(b);
  return v;
}

static inline void rcbus_write(void*, uint32_t adr, uint8_t val) {
  RcBus* b = g_rcBus;
  b->mem[adr] = val;
  b->log.push_back({'W', adr, val});
  rcbus_tick(b);
}

static inline void rcbus_idle(void*, bool waiting) {
  RcBus* b = g_rcBus;
  b->log.push_back({waiting ? 'w' : 'I', 0, 0});
  rcbus_tick(b);
}

// A bus with a zeroed console record and a CPU wired to it; becomes g_rcBus.
static inline RcBus* rcbus_new(const std::vector<uint8_t>* rom) {
  RcBus* b = new RcBus{};
  b->vexa = static_cast<Vexa*>(calloc(1, sizeof(Vexa)));
  b->cpu = cpu_init(b->vexa, rcbus_read, rcbus_write, rcbus_idle);
  b->rom = rom;
  b->vblankAt = b->framesAt = b->nmiAt = b->irqAt = -1;
  g_rcBus = b;
  return b;
}

static inline void rcbus_free(RcBus* b) {
  if (g_rcBus == b) g_rcBus = nullptr;
  cpu_free(b->cpu);
  free(b->vexa);
  delete b;
}

// Forget the log and the writes; the console's flags back to zero; no events armed.
static inline void rcbus_clear(RcBus* b) {
  b->log.clear();
  b->mem.clear();
  b->vexa->inVblank = false;
  b->vexa->frames = 0;
  b->vblankAt = b->framesAt = b->nmiAt = b->irqAt = -1;
}

static inline std::string rcbus_format(const std::vector<RcBusEvent>& events) {
  std::string out;
  char buf[32];
  for (const RcBusEvent& ev : events) {
    if (ev.kind == 'I' || ev.kind == 'w') snprintf(buf, sizeof buf, "%c ", ev.kind);
    else snprintf(buf, sizeof buf, "%c%06X=%02X ", ev.kind, ev.adr, ev.val);
    out += buf;
  }
  return out;
}

// The CPU's registers, flags and run state (not the context and callbacks), as text.
static inline std::string rcbus_state(const Cpu* c) {
  char buf[256];
  snprintf(buf, sizeof buf,
           "a=%04x x=%04x y=%04x sp=%04x pc=%04x dp=%04x k=%02x db=%02x "
           "c%d z%d v%d n%d i%d d%d xf%d mf%d e%d wait%d stop%d irq%d nmi%d int%d reset%d",
           c->a, c->x, c->y, c->sp, c->pc, c->dp, c->k, c->db, c->c, c->z, c->v, c->n, c->i,
           c->d, c->xf, c->mf, c->e, c->waiting, c->stopped, c->irqWanted, c->nmiWanted,
           c->intWanted, c->resetWanted);
  return buf;
}
