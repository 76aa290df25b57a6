// The CPU's bus cycles on this console. The common cycle (work RAM or ROM, no DMA or HDMA work
// due, no clock event within the access) only counts the clock on and reads or writes one byte,
// inline, with the access times and the open-bus latch of vexa.h; every other cycle takes the
// full path: pending DMA, the clock with its events, the memory map.
// The CPU's callbacks vexa_cpuRead, vexa_cpuWrite and vexa_cpuIdle are these cycles; translated
// code makes the same cycles without the callback when the CPU's callbacks are the console's.
#pragma once

#include <cstdint>

#include "vexa.h"

// The full cycles.
uint8_t vexa_cpuReadFull(Vexa* vexa, uint32_t adr);
void vexa_cpuWriteFull(Vexa* vexa, uint32_t adr, uint8_t val);
void vexa_cpuIdleFull(Vexa* vexa);

// The master cycles of the CPU's internal (idle) cycle.
constexpr int vexa_idleCycles = 6;

// The clock's part of every common cycle is its quick step (vexa_advanceQuick in vexa.h), which
// is closed while DMA or HDMA work waits for the next cycle (vexa_clockChanged).

[[gnu::always_inline]] inline uint8_t vexa_busRead(Vexa* vexa, uint32_t adr) {
  const uint32_t page = (adr >> 13) & 2047;
  const uint8_t* bytes = vexa->readPage[page];
  const unsigned end = vexa->hPos + vexa_pageAccessTime(vexa, page);
  if (bytes && vexa_advanceQuick(vexa, end)) [[likely]] {
    const uint8_t val = bytes[adr & 0x1FFF];
    vexa_latchBus(vexa, val);
    return val;
  }
  return vexa_cpuReadFull(vexa, adr);
}

[[gnu::always_inline]] inline void vexa_busWrite(Vexa* vexa, uint32_t adr, uint8_t val) {
  const uint32_t page = (adr >> 13) & 2047;
  uint8_t* bytes = vexa->writePage[page];
  const unsigned end = vexa->hPos + vexa_pageAccessTime(vexa, page);
  if (bytes && vexa_advanceQuick(vexa, end)) [[likely]] {
    vexa_latchBus(vexa, val);
    bytes[adr & 0x1FFF] = val;
    return;
  }
  vexa_cpuWriteFull(vexa, adr, val);
}

// `count` reads at adr and the bytes after it in the same 8 KiB page, as vexa_busRead makes them
// one after the other, when every one of them would take the common path: counted at once,
// the last byte left on the bus; false, with nothing done, when that cannot be told at once.
[[gnu::always_inline]] inline bool vexa_busFetchRun(Vexa* vexa, uint32_t adr, unsigned count) {
  const uint32_t page = (adr >> 13) & 2047;
  const uint8_t* bytes = vexa->readPage[page];
  const unsigned last = (adr & 0x1FFF) + count - 1;
  const unsigned end = vexa->hPos + count * static_cast<unsigned>(vexa_pageAccessTime(vexa, page));
  if (!bytes || last > 0x1FFF || !vexa_advanceQuick(vexa, end)) return false;
  vexa_latchBus(vexa, bytes[last]);
  return true;
}

// Two reads (a word's), or two writes, as vexa_busRead and vexa_busWrite make them one after the
// other, when both would take the common path: made at once, the second byte left on the bus;
// false, with nothing done, otherwise.
[[gnu::always_inline]] inline bool vexa_busReadPair(Vexa* vexa, uint32_t first, uint32_t second,
                                                    uint16_t* value) {
  const uint32_t p1 = (first >> 13) & 2047, p2 = (second >> 13) & 2047;
  const uint8_t* b1 = vexa->readPage[p1];
  const uint8_t* b2 = vexa->readPage[p2];
  const unsigned end = vexa->hPos + static_cast<unsigned>(vexa_pageAccessTime(vexa, p1) +
                                                          vexa_pageAccessTime(vexa, p2));
  if (!b1 || !b2 || !vexa_advanceQuick(vexa, end)) return false;
  const uint8_t low = b1[first & 0x1FFF], high = b2[second & 0x1FFF];
  vexa_latchBus(vexa, high);
  *value = static_cast<uint16_t>(low | (high << 8));
  return true;
}

[[gnu::always_inline]] inline bool vexa_busWritePair(Vexa* vexa, uint32_t first, uint8_t v1,
                                                     uint32_t second, uint8_t v2) {
  const uint32_t p1 = (first >> 13) & 2047, p2 = (second >> 13) & 2047;
  uint8_t* b1 = vexa->writePage[p1];
  uint8_t* b2 = vexa->writePage[p2];
  const unsigned end = vexa->hPos + static_cast<unsigned>(vexa_pageAccessTime(vexa, p1) +
                                                          vexa_pageAccessTime(vexa, p2));
  if (!b1 || !b2 || !vexa_advanceQuick(vexa, end)) return false;
  b1[first & 0x1FFF] = v1;
  b2[second & 0x1FFF] = v2;
  vexa_latchBus(vexa, v2);
  return true;
}

[[gnu::always_inline]] inline void vexa_busIdle(Vexa* vexa) {
  if (vexa_advanceQuick(vexa, vexa->hPos + unsigned{vexa_idleCycles})) [[likely]]
    return;
  vexa_cpuIdleFull(vexa);
}
