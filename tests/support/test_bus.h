// The recording bus of the CPU tests, interpreted and translated: every read, write and idle
// cycle of the CPU is logged. Reads see the writes made so far; an address never written
// reads the ROM image given (LoROM mapping) at ROM addresses, then, with `noise`, a fixed
// pseudo-random byte per address, else 0. The CPU's context is the bus itself, which starts
// with a zeroed console record, because translated chunks read the record's inVblank and
// frames; the bus can flip those, and raise the interrupt requests, at a given cycle, or
// call onCycle after every cycle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cpu.h"
#include "memmap.h"
#include "vexa.h"

struct BusEvent {
  char kind;     // 'R' read, 'W' write, 'I' idle, 'w' idle of a waiting or stopped CPU
  uint32_t adr;  // 0 for idle cycles
  uint8_t val;
  bool operator==(const BusEvent&) const = default;
};

// The console record is the first part of the bus, so the context points at both.
struct TestBus : Vexa {
  std::unordered_map<uint32_t, uint8_t> mem;  // bytes written
  std::vector<BusEvent> log;
  // The CPU is the console record's cpu.
  Vexa* vexa = this;                          // the console record, zeroed
  const std::vector<uint8_t>* rom = nullptr;  // 4 MiB LoROM image, or null
  bool noise = false;                         // unwritten non-ROM bytes: pseudo-random, not 0
  int vblankAt = -1;                          // after this many cycles inVblank flips (-1: never)
  int framesAt = -1;                          // after this many cycles frames += 1
  int nmiAt = -1;                             // after this many cycles nmiWanted = true
  int irqAt = -1;                             // after this many cycles irqWanted = true
  std::function<void(int cycle)> onCycle;     // after each cycle, with its index in the log

  TestBus() : Vexa{} {}
  TestBus(const TestBus&) = delete;
  TestBus& operator=(const TestBus&) = delete;
};

static inline TestBus* testbus_of(void* mem) { return static_cast<TestBus*>(mem); }

static inline uint8_t testbus_base(const TestBus* b, uint32_t adr) {
  uint8_t bank = (uint8_t)(adr >> 16);
  uint16_t a = (uint16_t)adr;
  if (b->rom != nullptr && memmap_isRomAddress(bank, a)) {
    uint32_t i = memmap_loromOffset(bank, a);
    if (i < b->rom->size()) return (*b->rom)[i];
  }
  if (!b->noise) return 0;
  uint32_t h = adr * 2654435761u;
  return (uint8_t)((h >> 24) ^ (h >> 13));
}

// What a read of adr would see, without a bus cycle.
static inline uint8_t testbus_peek(const TestBus& b, uint32_t adr) {
  auto it = b.mem.find(adr);
  return it == b.mem.end() ? testbus_base(&b, adr) : it->second;
}

static inline void testbus_after(TestBus* b) {
  int n = (int)b->log.size();
  if (n == b->vblankAt) b->vexa->inVblank = !b->vexa->inVblank;
  if (n == b->framesAt) b->vexa->frames += 1;
  if (n == b->nmiAt) b->cpu->nmiWanted = true;
  if (n == b->irqAt) b->cpu->irqWanted = true;
  if (b->onCycle) b->onCycle(n - 1);
}

static inline uint8_t testbus_read(void* mem, uint32_t adr) {
  TestBus* b = testbus_of(mem);
  EXPECT_LE(adr, 0xffffffu) << "address beyond 24 bits";
  uint8_t v = testbus_peek(*b, adr);
  b->log.push_back({'R', adr, v});
  testbus_after(b);
  return v;
}

static inline void testbus_write(void* mem, uint32_t adr, uint8_t val) {
  TestBus* b = testbus_of(mem);
  EXPECT_LE(adr, 0xffffffu) << "address beyond 24 bits";
  b->mem[adr] = val;
  b->log.push_back({'W', adr, val});
  testbus_after(b);
}

static inline void testbus_idle(void* mem, bool waiting) {
  TestBus* b = testbus_of(mem);
  b->log.push_back({waiting ? 'w' : 'I', 0, 0});
  testbus_after(b);
}

// A CPU wired to the bus (the caller frees it with cpu_free).
static inline Cpu* testbus_cpu(TestBus* b) {
  b->cpu = cpu_init(b, testbus_read, testbus_write, testbus_idle);
  return b->cpu;
}

// A bus of its own with a CPU, reading the image (or noise) where nothing was written; free
// it with testbus_free.
static inline TestBus* testbus_new(const std::vector<uint8_t>* rom) {
  TestBus* b = new TestBus;
  b->rom = rom;
  b->noise = true;
  testbus_cpu(b);
  return b;
}

static inline void testbus_free(TestBus* b) {
  cpu_free(b->cpu);
  delete b;
}

// Forget the log and the writes; the console's flags back to zero; no events armed.
static inline void testbus_clear(TestBus* b) {
  b->log.clear();
  b->mem.clear();
  b->vexa->inVblank = false;
  b->vexa->frames = 0;
  b->vblankAt = b->framesAt = b->nmiAt = b->irqAt = -1;
}

static inline std::string testbus_format(const std::vector<BusEvent>& events) {
  std::string out;
  char buf[32];
  for (const BusEvent& ev : events) {
    if (ev.kind == 'I' || ev.kind == 'w') snprintf(buf, sizeof buf, "%c ", ev.kind);
    else snprintf(buf, sizeof buf, "%c%06X=%02X ", ev.kind, ev.adr, ev.val);
    out += buf;
  }
  return out;
}

// The CPU's registers, flags and run state (not the context and callbacks), as text.
static inline std::string testbus_state(const Cpu* c) {
  char buf[256];
  snprintf(buf, sizeof buf,
           "a=%04x x=%04x y=%04x sp=%04x pc=%04x dp=%04x k=%02x db=%02x "
           "c%d z%d v%d n%d i%d d%d xf%d mf%d e%d wait%d stop%d irq%d nmi%d int%d reset%d",
           c->a, c->x, c->y, c->sp, c->pc, c->dp, c->k, c->db, c->c, c->z, c->v, c->n, c->i, c->d,
           c->xf, c->mf, c->e, c->waiting, c->stopped, c->irqWanted, c->nmiWanted, c->intWanted,
           c->resetWanted);
  return buf;
}
