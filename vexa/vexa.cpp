#include "vexa.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "apu.h"
#include "cart.h"
#include "cpu.h"
#include "dma.h"
#include "input.h"
#include "memmap.h"
#include "ppu.h"
#include "spc.h"
#include "statehandler.h"
#include "vexa_bus.h"

Vexa* vexa_init() {
  Vexa* vexa = static_cast<Vexa*>(calloc(1, sizeof(Vexa)));
  vexa->cpu = cpu_init(vexa, vexa_cpuRead, vexa_cpuWrite, vexa_cpuIdle);
  vexa->apu = apu_init(vexa);
  vexa->dma = dma_init(vexa);
  vexa->ppu = ppu_init(vexa);
  vexa->cart = cart_init(vexa);
  vexa->input1 = input_init(vexa);
  vexa->input2 = input_init(vexa);
  vexa->palTiming = false;
  return vexa;
}

void vexa_free(Vexa* vexa) {
  if (!vexa) return;
  cpu_free(vexa->cpu);
  apu_free(vexa->apu);
  dma_free(vexa->dma);
  ppu_free(vexa->ppu);
  cart_free(vexa->cart);
  input_free(vexa->input1);
  input_free(vexa->input2);
  free(vexa);
}

void vexa_reset(Vexa* vexa, bool hard) {
  cpu_reset(vexa->cpu, hard);
  apu_reset(vexa->apu);
  dma_reset(vexa->dma);
  ppu_reset(vexa->ppu);
  input_reset(vexa->input1);
  input_reset(vexa->input2);
  cart_reset(vexa->cart);
  if (hard) memset(vexa->ram, 0, sizeof(vexa->ram));
  vexa->ramAdr = 0;
  vexa->hPos = 0;
  vexa->vPos = 0;
  vexa->frames = 0;
  vexa->cycles = 0;
  vexa->syncCycle = 0;
  vexa->apuCatchupCycles = 0.0;
  vexa->hIrqEnabled = false;
  vexa->vIrqEnabled = false;
  vexa->nmiEnabled = false;
  vexa->hTimer = 0x1FF;
  vexa->vTimer = 0x1FF;
  vexa->inNmi = false;
  vexa->irqCondition = false;
  vexa->inIrq = false;
  vexa->inVblank = false;
  for (uint16_t& w : vexa->portAutoRead) w = 0;
  vexa->autoJoyRead = false;
  vexa->autoJoyTimer = 0;
  vexa->ppuLatch = false;
  vexa->multiplyA = 0xFF;
  vexa->multiplyResult = 0xFE01;
  vexa->divideA = 0xFFFF;
  vexa->divideResult = 0x0101;
  vexa->fastMem = false;
  vexa->openBus = 0;
  vexa->apuMark = 0;
  vexa_clockChanged(vexa);
  vexa_mapPages(vexa);
}

void vexa_handleState(Vexa* vexa, StateHandler* sh) {
  vexa_syncApuCounter(vexa);
  sh_handleBools(sh, &vexa->palTiming, &vexa->hIrqEnabled, &vexa->vIrqEnabled, &vexa->nmiEnabled,
                 &vexa->inNmi, &vexa->irqCondition, &vexa->inIrq, &vexa->inVblank,
                 &vexa->autoJoyRead, &vexa->ppuLatch, &vexa->fastMem, nullptr);
  sh_handleBytes(sh, &vexa->multiplyA, &vexa->openBus, nullptr);
  sh_handleWords(sh, &vexa->hPos, &vexa->vPos, &vexa->hTimer, &vexa->vTimer, &vexa->portAutoRead[0],
                 &vexa->portAutoRead[1], &vexa->portAutoRead[2], &vexa->portAutoRead[3],
                 &vexa->autoJoyTimer, &vexa->multiplyResult, &vexa->divideA, &vexa->divideResult,
                 nullptr);
  sh_handleInts(sh, &vexa->ramAdr, &vexa->frames, nullptr);
  sh_handleLongLongs(sh, &vexa->cycles, &vexa->syncCycle, nullptr);
  sh_handleDoubles(sh, &vexa->apuCatchupCycles, nullptr);
  sh_handleByteArray(sh, vexa->ram, static_cast<int>(sizeof(vexa->ram)));
  cpu_handleState(vexa->cpu, sh);
  dma_handleState(vexa->dma, sh);
  ppu_handleState(vexa->ppu, sh);
  apu_handleState(vexa->apu, sh);
  input_handleState(vexa->input1, sh);
  input_handleState(vexa->input2, sh);
  cart_handleState(vexa->cart, sh);
  vexa->apuMark = vexa->cycles;
  vexa_clockChanged(vexa);
  vexa_mapPages(vexa);
}

void vexa_runFrame(Vexa* vexa) {
  // Let a vertical blank in progress (and its NMI handler) run out first.
  while (vexa->inVblank) cpu_runOpcode(vexa->cpu);
  uint32_t frame = vexa->frames;
  do {
    cpu_runOpcode(vexa->cpu);
  } while (!vexa->inVblank && vexa->frames == frame);
  vexa_catchupApu(vexa);
}

void vexa_catchupApu(Vexa* vexa) {
  vexa_syncApuCounter(vexa);
  int ran = apu_runCycles(vexa->apu, static_cast<int>(vexa->apuCatchupCycles));
  vexa->apuCatchupCycles -= ran;
}

void vexa_runCpuCycle(Vexa* vexa) { cpu_runOpcode(vexa->cpu); }

void vexa_runSpcCycle(Vexa* vexa) { spc_runOpcode(vexa->apu->spc); }

void vexa_doAutoJoypad(Vexa* vexa) {
  vexa->autoJoyTimer = 4224;
  for (uint16_t& w : vexa->portAutoRead) w = 0;
  input_latch(vexa->input1, true);
  input_latch(vexa->input2, true);
  input_latch(vexa->input1, false);
  input_latch(vexa->input2, false);
  // The first bit shifted out of a port lands in bit 15.
  for (int b = 15; b >= 0; b--) {
    uint8_t r1 = input_read(vexa->input1);
    vexa->portAutoRead[0] |= static_cast<uint16_t>((r1 & 1) << b);
    vexa->portAutoRead[2] |= static_cast<uint16_t>(((r1 >> 1) & 1) << b);
    uint8_t r2 = input_read(vexa->input2);
    vexa->portAutoRead[1] |= static_cast<uint16_t>((r2 & 1) << b);
    vexa->portAutoRead[3] |= static_cast<uint16_t>(((r2 >> 1) & 1) << b);
  }
}

static void vexa_startVblank(Vexa* vexa) {
  ppu_handleVblank(vexa->ppu);
  vexa->inVblank = true;
  vexa->inNmi = true;
  if (vexa->autoJoyRead) vexa_doAutoJoypad(vexa);
  if (vexa->nmiEnabled) cpu_nmi(vexa->cpu);
}

static inline void vexa_endFrame(Vexa* vexa) {
  vexa->frames++;
  vexa->vPos = 0;
}

// One 2-cycle step with everything that happens in it.
static void vexa_step(Vexa* vexa) {
  if (vexa->stepwiseClock) {
    // The reference adds to the audio accumulator on every step itself.
    vexa_syncApuCounter(vexa);
    vexa->apuCatchupCycles += 2 * (vexa->palTiming ? apuCyclesPerMasterPal : apuCyclesPerMaster);
    vexa->apuMark = vexa->cycles + 2;
  }
  vexa->cycles += 2;
  const uint16_t h = vexa->hPos;

  // Timer interrupt, raised on the rising edge of its condition.
  if (vexa->hIrqEnabled || vexa->vIrqEnabled) {
    bool condition = (!vexa->vIrqEnabled || vexa->vPos == vexa->vTimer) &&
                     (!vexa->hIrqEnabled || h == 4 * vexa->hTimer);
    if (condition && !vexa->irqCondition) {
      vexa->inIrq = true;
      cpu_setIrq(vexa->cpu, true);
    }
    vexa->irqCondition = condition;
  } else {
    vexa->irqCondition = false;
  }

  // Position events.
  switch (h) {
    case 0:
      if (vexa->vPos == 0) {
        vexa->inVblank = false;
        vexa->inNmi = false;
        ppu_handleFrameStart(vexa->ppu);
      } else if (vexa->vPos == 225) {
        if (!ppu_checkOverscan(vexa->ppu)) vexa_startVblank(vexa);
      } else if (vexa->vPos == 240) {
        if (!vexa->inVblank) vexa_startVblank(vexa);
      }
      break;
    case 16:
      if (vexa->vPos == 0) vexa->dma->hdmaInitRequested = true;
      break;
    case 512:
      if (!vexa->inVblank && vexa->vPos != 0) ppu_runLine(vexa->ppu, vexa->vPos);
      break;
    case 1104:
      if (!vexa->inVblank) vexa->dma->hdmaRunRequested = true;
      break;
    default: break;
  }

  if (vexa->autoJoyTimer != 0) vexa->autoJoyTimer -= 2;

  // Advance the position: line and frame geometry.
  const uint16_t next = static_cast<uint16_t>(h + 2);
  const Ppu* ppu = vexa->ppu;
  const bool interlaceEven = ppu->frameInterlace && ppu->evenFrame;
  if (!vexa->palTiming) {
    if (next == 1360 && vexa->vPos == 240 && !ppu->evenFrame && !ppu->frameInterlace) {
      vexa->hPos = 0;  // the one short line
      vexa->vPos = 241;
    } else if (next == 1364) {
      vexa->hPos = 0;
      vexa->vPos++;
      if ((vexa->vPos == 262 && !interlaceEven) || vexa->vPos == 263) vexa_endFrame(vexa);
    } else {
      vexa->hPos = next;
    }
  } else {
    if (next == 1364 && vexa->vPos == 311) {
      if (ppu->evenFrame || !ppu->frameInterlace) {
        vexa->hPos = 0;
        vexa->vPos = 312;
        if (!interlaceEven) vexa_endFrame(vexa);
      } else {
        vexa->hPos = next;  // interlace, odd frame: the long line runs on
      }
    } else if (next == 1364) {
      vexa->hPos = 0;
      vexa->vPos++;
      if (vexa->vPos == 313) vexa_endFrame(vexa);
    } else if (next == 1368) {
      vexa->hPos = 0;
      vexa->vPos++;
      if ((vexa->vPos == 312 && !interlaceEven) || vexa->vPos == 313) vexa_endFrame(vexa);
    } else {
      vexa->hPos = next;
    }
  }
}

void vexa_runCycle(Vexa* vexa) {
  vexa_step(vexa);
  vexa_clockChanged(vexa);
}

// The step that ends the line (vexa_step's geometry): at 1358 the one short line of an NTSC
// frame, at 1366 the long last line of an odd interlaced PAL frame, at 1362 every other line.
static unsigned vexa_lineEndStep(const Vexa* vexa) {
  const Ppu* ppu = vexa->ppu;
  if (!vexa->palTiming)
    return vexa->vPos == 240 && !ppu->evenFrame && !ppu->frameInterlace ? 1358u : 1362u;
  return vexa->vPos == 311 && !ppu->evenFrame && ppu->frameInterlace ? 1366u : 1362u;
}

// The first H from hPos on, in this line, whose step does something: a position event, a
// rising timer condition, or the step that ends the line (every step from there on). The steps
// before it only count.
static uint16_t vexa_nextEvent(const Vexa* vexa) {
  const unsigned h = vexa->hPos;
  const unsigned lineEnd = vexa_lineEndStep(vexa);
  if (h >= lineEnd || (vexa->autoJoyTimer & 1)) return static_cast<uint16_t>(h);
  // A vertical-only condition holds on the whole line: it rises on its first step.
  if (vexa->vIrqEnabled && !vexa->hIrqEnabled && vexa->vPos == vexa->vTimer && !vexa->irqCondition)
    return static_cast<uint16_t>(h);
  unsigned next = lineEnd;
  auto consider = [&](unsigned at) {
    if (at >= h && at < next) next = at;
  };
  const uint16_t v = vexa->vPos;
  if (v == 0 || v == 225 || v == 240) consider(0);
  if (v == 0) consider(16);
  if (!vexa->inVblank) {
    if (v != 0) consider(512);
    consider(1104);
  }
  if (vexa->hIrqEnabled && (!vexa->vIrqEnabled || v == vexa->vTimer)) consider(4u * vexa->hTimer);
  return static_cast<uint16_t>(next);
}

// The timer condition on a step that is not an event: a horizontal compare holds only at its
// own position, which is always an event.
static bool vexa_quietIrqCondition(const Vexa* vexa) {
  return vexa->vIrqEnabled && !vexa->hIrqEnabled && vexa->vPos == vexa->vTimer;
}

void vexa_clockChanged(Vexa* vexa) {
  vexa->batchIrqCondition = vexa_quietIrqCondition(vexa);
  // Every run takes the full path while the joypad-read timer counts (the full path counts
  // it) and while DMA or HDMA work is due (the full path starts it at the next CPU cycle).
  if (vexa->stepwiseClock || vexa->autoJoyTimer != 0 ||
      (dma_pending(vexa->dma) && !vexa->dma->transferring)) {
    vexa->fastEnd = 0;
    return;
  }
  unsigned limit = vexa_nextEvent(vexa);
  if (vexa->hPos <= 535 && limit > 534) limit = 534;  // an access past 535 takes the refresh pause
  vexa->fastEnd = static_cast<uint16_t>(limit);
}

void vexa_runCyclesSlow(Vexa* vexa, int cycles) {
  // The memory-refresh pause, taken by whichever access spans H = 536.
  if (vexa->hPos <= 535 && vexa->hPos + cycles > 535) cycles += 40;
  if (vexa->stepwiseClock) {
    for (int i = 0; i < cycles; i += 2) vexa_step(vexa);
    return;
  }
  cycles = (cycles + 1) & ~1;  // an odd count runs one step more, as the walk does
  while (cycles > 0) {
    const uint16_t event = vexa_nextEvent(vexa);
    if (event == vexa->hPos) {
      vexa_step(vexa);
      cycles -= 2;
      continue;
    }
    const int run = std::min(cycles, event - vexa->hPos);
    vexa->hPos = static_cast<uint16_t>(vexa->hPos + run);
    vexa->cycles += static_cast<unsigned>(run);
    vexa->irqCondition = vexa_quietIrqCondition(vexa);
    if (vexa->autoJoyTimer != 0)
      vexa->autoJoyTimer =
          vexa->autoJoyTimer > run ? static_cast<uint16_t>(vexa->autoJoyTimer - run) : 0;
    cycles -= run;
  }
  vexa_clockChanged(vexa);
}

double vexa_addApuSteps(double acc, uint64_t steps, double perStep) {
  if (!std::isfinite(acc) || !std::isfinite(perStep) || perStep <= 0) {
    for (; steps > 0; steps--) acc += perStep;
    return acc;
  }
  while (steps > 0) {
    // Below 1 (and for negative values) the binades are narrow: one addition at a time.
    if (acc < 1.0) {
      acc += perStep;
      steps--;
      continue;
    }
    // Within the binade [2^(e-1), 2^e) every sum lies on the grid of one unit u; as long as
    // acc + perStep stays below 2^e, each addition adds perStep rounded to that grid.
    int e;
    std::frexp(acc, &e);
    const double unit = std::ldexp(1.0, e - 53);
    const double q = perStep / unit;  // exact: a power-of-two scaling
    const double whole = std::floor(q);
    const double frac = q - whole;
    if (frac == 0.5 || q >= 9007199254740992.0) {  // a tie rounds by parity: one at a time
      acc += perStep;
      steps--;
      continue;
    }
    const uint64_t add = static_cast<uint64_t>(whole) + (frac > 0.5 ? 1 : 0);
    if (add == 0) return acc;                              // the additions no longer change the sum
    const uint64_t x = static_cast<uint64_t>(acc / unit);  // exact, below 2^53
    const uint64_t top = uint64_t{1} << 53;
    const uint64_t w = static_cast<uint64_t>(whole);
    // Step j (from 0) stays in the binade while x + j * add + q < 2^53, that is
    // x + j * add <= 2^53 - 1 - whole.
    if (x + w > top - 1) {
      acc += perStep;
      steps--;
      continue;
    }
    const uint64_t k = std::min<uint64_t>(steps, 1 + (top - 1 - w - x) / add);
    acc = static_cast<double>(x + k * add) * unit;
    steps -= k;
  }
  return acc;
}

void vexa_syncApuCounter(Vexa* vexa) {
  // Every step adds 2 to cycles; a counter set back from outside counts nothing.
  const uint64_t steps = vexa->cycles > vexa->apuMark ? (vexa->cycles - vexa->apuMark) / 2 : 0;
  if (steps != 0) {
    const double perStep = 2 * (vexa->palTiming ? apuCyclesPerMasterPal : apuCyclesPerMaster);
    vexa->apuCatchupCycles = vexa_addApuSteps(vexa->apuCatchupCycles, steps, perStep);
  }
  vexa->apuMark = vexa->cycles;
}

void vexa_syncCycles(Vexa* vexa, bool start, int syncCycles) {
  if (syncCycles <= 0) return;
  uint64_t n = static_cast<uint64_t>(syncCycles);
  uint64_t count;
  if (start) {
    vexa->syncCycle = vexa->cycles;
    count = n - (vexa->cycles % n);
  } else {
    count = n - ((vexa->cycles - vexa->syncCycle) % n);
  }
  // An odd count (only from an odd cycle counter in a loaded state) takes the full path.
  if (count & 1) vexa_runCyclesSlow(vexa, static_cast<int>(count));
  else vexa_runCycles(vexa, static_cast<int>(count));
}

// ---------------------------------------------------------------------------- bus

int vexa_getAccessTime(Vexa* vexa, uint32_t adr) { return vexa_accessTime(vexa, adr); }

void vexa_mapPages(Vexa* vexa) {
  const Cart* cart = vexa->cart;
  for (int page = 0; page < 2048; page++) {
    const uint32_t bank = static_cast<uint32_t>(page) >> 3, a = static_cast<uint32_t>(page & 7)
                                                                << 13;
    const uint8_t b = static_cast<uint8_t>(bank);
    const uint16_t adr = static_cast<uint16_t>(a);
    const uint8_t* rd = nullptr;
    uint8_t* wr = nullptr;
    if (bank == 0x7E || bank == 0x7F) {
      wr = vexa->ram + ((bank & 1) << 16) + a;
    } else if (!(bank & 0x40) && a < 0x2000) {
      wr = vexa->ram;  // the first 8 KiB of work RAM in every system bank
    } else if (cart && cart->romSize != 0 && memmap_cartRom(b, adr)) {
      // ROM as the cartridge maps it; its battery RAM and open bus stay with the memory map.
      const uint32_t mask = cart->romSize - 1;
      if (cart->type == 1) {
        const bool sram = memmap_loromBatteryWindow(b, adr) && cart->ramSize > 0;
        if (!sram) rd = cart->rom + (memmap_loromOffset(b, adr) & mask);
      } else if (cart->type == 2 || cart->type == 3) {
        const uint32_t offset = cart->type == 3 ? memmap_exhiromOffset(b, adr)
                                                : memmap_hiromOffset(b, adr);
        rd = cart->rom + (offset & mask);
      }
    }
    // Writes to work RAM reach the cartridge too, which maps nothing there.
    vexa->readPage[page] = wr ? wr : rd;
    vexa->writePage[page] = wr;
  }
}

// The full bus cycles: pending DMA, the clock with its events, the memory map.
[[gnu::noinline]] uint8_t vexa_cpuReadFull(Vexa* vexa, uint32_t adr) {
  int t = vexa_accessTime(vexa, adr);
  dma_check(vexa->dma, t);
  vexa_runCycles(vexa, t);
  const uint8_t* page = vexa->readPage[(adr >> 13) & 2047];
  uint8_t val = page ? page[adr & 0x1FFF] : vexa_rread(vexa, adr);
  vexa_latchBus(vexa, val);
  return val;
}

[[gnu::noinline]] void vexa_cpuWriteFull(Vexa* vexa, uint32_t adr, uint8_t val) {
  int t = vexa_accessTime(vexa, adr);
  dma_check(vexa->dma, t);
  vexa_runCycles(vexa, t);
  uint8_t* page = vexa->writePage[(adr >> 13) & 2047];
  if (page) {
    vexa_latchBus(vexa, val);
    page[adr & 0x1FFF] = val;
    return;
  }
  vexa_write(vexa, adr, val);
}

[[gnu::noinline]] void vexa_cpuIdleFull(Vexa* vexa) {
  dma_check(vexa->dma, vexa_idleCycles);
  vexa_runCycles(vexa, vexa_idleCycles);
}

uint8_t vexa_cpuRead(void* mem, uint32_t adr) { return vexa_busRead(static_cast<Vexa*>(mem), adr); }

void vexa_cpuWrite(void* mem, uint32_t adr, uint8_t val) {
  vexa_busWrite(static_cast<Vexa*>(mem), adr, val);
}

void vexa_cpuIdle(void* mem, bool waiting) {
  Vexa* vexa = static_cast<Vexa*>(mem);
  if (waiting) {
    // A waiting or stopped CPU idles cycle after cycle until a request comes, and no quick
    // step raises one: the idles that take the quick step one after the other are counted at
    // once, as many as end by the clock's fast limit.
    const unsigned step = vexa_idleCycles;
    const unsigned idles = vexa->fastEnd > vexa->hPos ? (vexa->fastEnd - vexa->hPos) / step : 0u;
    if (idles > 1 && vexa_advanceQuick(vexa, vexa->hPos + step * idles)) return;
  }
  vexa_busIdle(vexa);
}

uint8_t vexa_rread(Vexa* vexa, uint32_t adr) {
  uint8_t bank = static_cast<uint8_t>(adr >> 16);
  uint16_t a = static_cast<uint16_t>(adr);
  if (bank == 0x7E || bank == 0x7F) return vexa->ram[adr & 0x1FFFF];
  if (!(bank & 0x40)) {
    if (a < 0x2000) return vexa->ram[a];
    if (a >= 0x2100 && a < 0x2200) return vexa_readBBus(vexa, a & 0xFF);
    if (a == 0x4016) return input_read(vexa->input1) | (vexa->openBus & 0xFC);
    if (a == 0x4017) return input_read(vexa->input2) | (vexa->openBus & 0xE0) | 0x1C;
    if (a >= 0x4200 && a < 0x4220) return vexa_readReg(vexa, a);
    if (a >= 0x4300 && a < 0x4380) return dma_read(vexa->dma, a);
  }
  return cart_read(vexa->cart, bank, a);
}

uint8_t vexa_read(Vexa* vexa, uint32_t adr) {
  const uint8_t* page = vexa->readPage[(adr >> 13) & 2047];
  uint8_t val = page ? page[adr & 0x1FFF] : vexa_rread(vexa, adr);
  vexa_latchBus(vexa, val);
  return val;
}

void vexa_write(Vexa* vexa, uint32_t adr, uint8_t val) {
  vexa_latchBus(vexa, val);
  uint8_t bank = static_cast<uint8_t>(adr >> 16);
  uint16_t a = static_cast<uint16_t>(adr);
  if (bank == 0x7E || bank == 0x7F) {
    vexa->ram[adr & 0x1FFFF] = val;
  } else if (!(bank & 0x40)) {
    if (a < 0x2000) {
      vexa->ram[a] = val;
    } else if (a >= 0x2100 && a < 0x2200) {
      vexa_writeBBus(vexa, a & 0xFF, val);
    } else if (a == 0x4016) {
      input_latch(vexa->input1, val & 1);
      input_latch(vexa->input2, val & 1);
    } else if (a >= 0x4200 && a < 0x4220) {
      vexa_writeReg(vexa, a, val);
    } else if (a >= 0x4300 && a < 0x4380) {
      dma_write(vexa->dma, a, val);
    }
  }
  // The cartridge sees every write and acts only on the addresses it maps.
  cart_write(vexa->cart, bank, a, val);
}

uint8_t vexa_readBBus(Vexa* vexa, uint8_t adr) {
  if (adr < 0x40) return ppu_read(vexa->ppu, adr);
  if (adr < 0x80) {
    vexa_catchupApu(vexa);
    return vexa->apu->outPorts[adr & 3];
  }
  if (adr == 0x80) {
    uint8_t val = vexa->ram[vexa->ramAdr & 0x1FFFF];
    vexa->ramAdr = (vexa->ramAdr + 1) & 0x1FFFF;
    return val;
  }
  return vexa->openBus;
}

void vexa_writeBBus(Vexa* vexa, uint8_t adr, uint8_t val) {
  if (adr < 0x40) {
    ppu_write(vexa->ppu, adr, val);
    return;
  }
  if (adr < 0x80) {
    vexa_catchupApu(vexa);
    vexa->apu->inPorts[adr & 3] = val;
    return;
  }
  switch (adr) {
    case 0x80:
      vexa->ram[vexa->ramAdr & 0x1FFFF] = val;
      vexa->ramAdr = (vexa->ramAdr + 1) & 0x1FFFF;
      break;
    case 0x81: vexa->ramAdr = (vexa->ramAdr & 0x1FF00) | val; break;
    case 0x82: vexa->ramAdr = (vexa->ramAdr & 0x100FF) | static_cast<uint32_t>(val) << 8; break;
    case 0x83:
      vexa->ramAdr = (vexa->ramAdr & 0x0FFFF) | static_cast<uint32_t>(val & 1) << 16;
      break;
    default: break;
  }
}

uint8_t vexa_readReg(Vexa* vexa, uint16_t adr) {
  switch (adr) {
    case 0x4210: {
      uint8_t val = static_cast<uint8_t>(vexa->inNmi << 7 | (vexa->openBus & 0x70) | 2);
      vexa->inNmi = false;
      return val;
    }
    case 0x4211: {
      uint8_t val = static_cast<uint8_t>(vexa->inIrq << 7 | (vexa->openBus & 0x7F));
      vexa->inIrq = false;
      cpu_setIrq(vexa->cpu, false);
      return val;
    }
    case 0x4212: {
      bool hblank = vexa->hPos < 4 || vexa->hPos >= 1096;
      return static_cast<uint8_t>(vexa->inVblank << 7 | hblank << 6 | (vexa->openBus & 0x3E) |
                                  (vexa->autoJoyTimer != 0));
    }
    case 0x4213: return static_cast<uint8_t>(vexa->ppuLatch << 7);
    case 0x4214: return vexa->divideResult & 0xFF;
    case 0x4215: return vexa->divideResult >> 8;
    case 0x4216: return vexa->multiplyResult & 0xFF;
    case 0x4217: return vexa->multiplyResult >> 8;
    case 0x4218:
    case 0x421A:
    case 0x421C:
    case 0x421E: return vexa->portAutoRead[(adr - 0x4218) / 2] & 0xFF;
    case 0x4219:
    case 0x421B:
    case 0x421D:
    case 0x421F: return vexa->portAutoRead[(adr - 0x4219) / 2] >> 8;
    default: return vexa->openBus;  // the write-only registers
  }
}

void vexa_writeReg(Vexa* vexa, uint16_t adr, uint8_t val) {
  switch (adr) {
    case 0x4200:
      vexa->autoJoyRead = val & 1;
      if (!vexa->autoJoyRead) vexa->autoJoyTimer = 0;
      vexa->hIrqEnabled = val & 0x10;
      vexa->vIrqEnabled = val & 0x20;
      if (!vexa->hIrqEnabled && !vexa->vIrqEnabled) {
        vexa->inIrq = false;
        cpu_setIrq(vexa->cpu, false);
      }
      // Enabling NMI while the NMI flag is still set raises it at once.
      if ((val & 0x80) && !vexa->nmiEnabled && vexa->inNmi) cpu_nmi(vexa->cpu);
      vexa->nmiEnabled = val & 0x80;
      vexa_clockChanged(vexa);
      break;
    case 0x4201:
      if (!(val & 0x80) && vexa->ppuLatch) ppu_read(vexa->ppu, 0x37);
      vexa->ppuLatch = val & 0x80;
      break;
    case 0x4202: vexa->multiplyA = val; break;
    case 0x4203: vexa->multiplyResult = static_cast<uint16_t>(vexa->multiplyA * val); break;
    case 0x4204: vexa->divideA = (vexa->divideA & 0xFF00) | val; break;
    case 0x4205: vexa->divideA = static_cast<uint16_t>((vexa->divideA & 0x00FF) | val << 8); break;
    case 0x4206:
      if (val == 0) {
        vexa->divideResult = 0xFFFF;
        vexa->multiplyResult = vexa->divideA;
      } else {
        vexa->divideResult = vexa->divideA / val;
        vexa->multiplyResult = vexa->divideA % val;
      }
      break;
    case 0x4207:
      vexa->hTimer = (vexa->hTimer & 0x100) | val;
      vexa_clockChanged(vexa);
      break;
    case 0x4208:
      vexa->hTimer = static_cast<uint16_t>((vexa->hTimer & 0xFF) | (val & 1) << 8);
      vexa_clockChanged(vexa);
      break;
    case 0x4209:
      vexa->vTimer = (vexa->vTimer & 0x100) | val;
      vexa_clockChanged(vexa);
      break;
    case 0x420A:
      vexa->vTimer = static_cast<uint16_t>((vexa->vTimer & 0xFF) | (val & 1) << 8);
      vexa_clockChanged(vexa);
      break;
    case 0x420B: dma_startDma(vexa->dma, val, false); break;
    case 0x420C: dma_startDma(vexa->dma, val, true); break;
    case 0x420D: vexa->fastMem = val & 1; break;
    default: break;
  }
}
