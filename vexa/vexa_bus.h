// The CPU's bus cycles on this console. The common cycle (work RAM or ROM, no DMA pending, no
// clock event within the access) only counts the clock on and reads or writes one byte, inline;
// every other cycle takes the full path: pending DMA, the clock with its events, the memory map.
// The CPU's callbacks vexa_cpuRead, vexa_cpuWrite and vexa_cpuIdle are these cycles; translated
// code makes the same cycles without the callback when the CPU's callbacks are the console's.
#pragma once

#include <cstdint>

#include "dma.h"
#include "vexa.h"

// Access time by 8 KiB page (address >> 13), slow and fast ROM; 0 for the one page that holds
// two times ($4000-$41FF 12, $4200-$5FFF 6), which the memory map serves.
struct VexaAccessTimes {
  uint8_t t[2][2048];
};

constexpr VexaAccessTimes vexa_makeAccessTimes() {
  VexaAccessTimes at{};
  for (int page = 0; page < 2048; page++) {
    const int bank = page >> 3, a = (page & 7) << 13;
    for (int fast = 0; fast < 2; fast++) {
      uint8_t t;
      if ((bank & 0x40) || a >= 0x8000) t = (fast && bank >= 0x80) ? 6 : 8;
      else if (a < 0x2000) t = 8;
      else if (a < 0x4000) t = 6;
      else if (a < 0x6000) t = 0;
      else t = 8;
      at.t[fast][page] = t;
    }
  }
  return at;
}

inline constexpr VexaAccessTimes vexa_accessTimes = vexa_makeAccessTimes();

inline int vexa_pageAccessTime(const Vexa* vexa, uint32_t page) {
  return vexa_accessTimes.t[vexa->fastMem][page & 2047];
}

inline void vexa_latchBus(Vexa* vexa, uint8_t val) { vexa->openBus = val; }

// The full cycles.
uint8_t vexa_cpuReadFull(Vexa* vexa, uint32_t adr);
void vexa_cpuWriteFull(Vexa* vexa, uint32_t adr, uint8_t val);
void vexa_cpuIdleFull(Vexa* vexa);

inline bool vexa_dmaPending(const Dma* dma) {
  return dma->dmaState != 0 || dma->hdmaInitRequested || dma->hdmaRunRequested;
}

[[gnu::always_inline]] inline uint8_t vexa_busRead(Vexa* vexa, uint32_t adr) {
  const uint32_t page = (adr >> 13) & 2047;
  const uint8_t* bytes = vexa->readPage[page];
  const unsigned end = vexa->hPos + vexa_pageAccessTime(vexa, page);
  if (bytes && end <= vexa->fastEnd && !vexa_dmaPending(vexa->dma)) [[likely]] {
    vexa->cycles += end - vexa->hPos;
    vexa->hPos = static_cast<uint16_t>(end);
    vexa->irqCondition = vexa->batchIrqCondition;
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
  if (bytes && end <= vexa->fastEnd && !vexa_dmaPending(vexa->dma)) [[likely]] {
    vexa->cycles += end - vexa->hPos;
    vexa->hPos = static_cast<uint16_t>(end);
    vexa->irqCondition = vexa->batchIrqCondition;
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
  if (!bytes || last > 0x1FFF || end > vexa->fastEnd || vexa_dmaPending(vexa->dma)) return false;
  vexa->cycles += end - vexa->hPos;
  vexa->hPos = static_cast<uint16_t>(end);
  vexa->irqCondition = vexa->batchIrqCondition;
  vexa_latchBus(vexa, bytes[last]);
  return true;
}

[[gnu::always_inline]] inline void vexa_busIdle(Vexa* vexa) {
  const unsigned end = vexa->hPos + 6u;
  if (end <= vexa->fastEnd && !vexa_dmaPending(vexa->dma)) [[likely]] {
    vexa->cycles += 6;
    vexa->hPos = static_cast<uint16_t>(end);
    vexa->irqCondition = vexa->batchIrqCondition;
    return;
  }
  vexa_cpuIdleFull(vexa);
}
