// The emulated console: one record owning every chip, the 128 KiB work RAM and the
// master clock. Time advances in steps of 2 master cycles; every CPU bus cycle is one of the
// cycles of vexa_bus.h, made through the three bus callbacks below or, by translated code,
// directly: it runs the DMA that is due, advances the clock by the access time and then
// performs the access.
//
// The clock does not walk every step: between two positions where something happens (line
// start and end, the HDMA and render positions, the timer-interrupt position, the refresh
// pause, vertical blank, the end of the automatic joypad read) every step only counts, so a
// run of them is counted at once. The steps that do something run one by one exactly as the
// two-cycle walk does; the walk itself stays available (stepwiseClock) as the reference.
// The audio unit's catch-up accumulator is brought up to date when it is used.
#pragma once

#include <cstdint>

struct Cpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct Input;
struct StateHandler;

struct Vexa {
  Cpu* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  bool palTiming;  // 50 Hz timing (312-line frames) when set
  Input* input1;
  Input* input2;
  uint8_t ram[0x20000];     // work RAM, $7E:0000-$7F:FFFF
  uint32_t ramAdr;          // 17-bit work-RAM port address ($2180-$2183)
  uint16_t hPos;            // master cycles into the line, always even
  uint16_t vPos;            // line within the frame
  uint32_t frames;          // +1 each time vPos wraps to 0
  uint64_t cycles;          // master cycles since reset
  uint64_t syncCycle;       // cycles at the start of a DMA
  double apuCatchupCycles;  // audio cycles owed to the audio unit
  bool hIrqEnabled;         // $4200 bit 4
  bool vIrqEnabled;         // $4200 bit 5
  bool nmiEnabled;          // $4200 bit 7
  uint16_t hTimer;          // horizontal compare in dots (9 bits)
  uint16_t vTimer;          // vertical compare line (9 bits)
  bool inNmi;               // NMI flag ($4210)
  bool irqCondition;        // timer condition on the previous step (edge detection)
  bool inIrq;               // timer-interrupt flag ($4211); asserts the CPU's IRQ line
  bool inVblank;
  uint16_t portAutoRead[4];  // automatic joypad read results ($4218-$421F)
  bool autoJoyRead;          // $4200 bit 0
  uint16_t autoJoyTimer;     // master cycles left of the read's busy period
  bool ppuLatch;             // last $4201 bit 7
  uint8_t multiplyA;         // $4202
  uint16_t multiplyResult;   // product or remainder ($4216/$4217)
  uint16_t divideA;          // dividend ($4204/$4205)
  uint16_t divideResult;     // quotient ($4214/$4215)
  bool fastMem;              // fast ROM in banks $80-$FF ($420D bit 0)
  uint8_t openBus;           // last value on the data bus
  // Clock bookkeeping, derived from the fields above and not part of the state image.
  uint16_t fastEnd;        // the clock may count on while hPos + cycles stays at or below it
  bool batchIrqCondition;  // the timer condition on the steps between two events
  bool stepwiseClock;      // walk every 2-cycle step (the reference the tests compare with)
  uint64_t apuMark;        // the cycles up to which apuCatchupCycles is counted
  // Memory pages of 8 KiB that a plain array access serves (work RAM and ROM), by
  // address >> 13; null where the access needs the memory map (registers, battery RAM,
  // open bus). Derived from the cartridge, not part of the state image.
  const uint8_t* readPage[2048];
  uint8_t* writePage[2048];
};

// Audio-unit cycles per master cycle at 60 Hz and at 50 Hz.
constexpr double apuCyclesPerMaster = 0.047737904822524324;
constexpr double apuCyclesPerMasterPal = 0.04817734948454916;

// Lifecycle and clock.
Vexa* vexa_init();
void vexa_free(Vexa* vexa);
void vexa_reset(Vexa* vexa, bool hard);
void vexa_handleState(Vexa* vexa, StateHandler* sh);
void vexa_runFrame(Vexa* vexa);
void vexa_runCycle(Vexa* vexa);  // one 2-master-cycle step
void vexa_runCyclesSlow(Vexa* vexa, int cycles);
// Recomputes the clock bookkeeping after its inputs changed other than through the clock
// (the timer registers, a loaded state, a test that sets the fields).
void vexa_clockChanged(Vexa* vexa);
// Fills the page tables from the work RAM and the cartridge's ROM and mapping.
void vexa_mapPages(Vexa* vexa);
// Brings apuCatchupCycles up to the present.
void vexa_syncApuCounter(Vexa* vexa);
// The accumulator after `steps` additions of `perStep`, each rounded as the double sum is.
double vexa_addApuSteps(double acc, uint64_t steps, double perStep);

// The clock's quick step: when `end` (a position in the line) lies within the run that meets no
// event, the clock moves on to it and true is returned; false, with nothing done, otherwise.
// (While the automatic joypad read is busy, and while DMA or HDMA work is due outside the
// transfers themselves, fastEnd is 0 and every run takes the full path.)
[[gnu::always_inline]] inline bool vexa_advanceQuick(Vexa* vexa, unsigned end) {
  if (end > vexa->fastEnd) return false;
  vexa->cycles += end - vexa->hPos;
  vexa->hPos = static_cast<uint16_t>(end);
  vexa->irqCondition = vexa->batchIrqCondition;
  return true;
}
// n master cycles (n even) plus the refresh pause. The common case, a run that meets no
// position where something happens, only counts (the quick step); any other takes
// vexa_runCyclesSlow.
inline void vexa_runCycles(Vexa* vexa, int cycles) {
  if (vexa_advanceQuick(vexa, vexa->hPos + static_cast<unsigned>(cycles))) return;
  vexa_runCyclesSlow(vexa, cycles);
}
void vexa_syncCycles(Vexa* vexa, bool start, int syncCycles);
void vexa_runCpuCycle(Vexa* vexa);
void vexa_runSpcCycle(Vexa* vexa);
void vexa_catchupApu(Vexa* vexa);
void vexa_doAutoJoypad(Vexa* vexa);

// ---- Access times and open bus
// These are the bus's only definitions of both rules, kept in this header so that a bus
// cycle written inline elsewhere takes them from here and stays the same cycle.

// Master cycles of a CPU access to bank:offset. ROM and the upper banks cost 8, or 6 in
// banks $80-$FF while fast ROM is on ($420D); in the system banks below $8000 the work-RAM
// mirror and $6000-$7FFF cost 8, the B bus ($2000-$3FFF) and $4200-$5FFF 6, and the joypad
// ports ($4000-$41FF) 12. The rule changes only at multiples of 512 bytes.
constexpr int vexa_accessRule(uint8_t bank, uint16_t adr, bool fastMem) {
  if ((bank & 0x40) || adr >= 0x8000) return (fastMem && bank >= 0x80) ? 6 : 8;
  if (adr < 0x2000) return 8;
  if (adr < 0x4000) return 6;
  if (adr < 0x4200) return 12;
  if (adr < 0x6000) return 6;
  return 8;
}

// The rule by 8 KiB page (address >> 13), without and with fast ROM: what every CPU bus
// cycle looks up. 0 marks the one page of each system bank whose time depends on the offset
// ($4000-$5FFF: 12 below $4200, 6 from there); the memory map serves that page itself
// (registers only), so a plain array access never meets a 0. A page's two entries sit side by
// side, so that the lookup is one index of page and fast-ROM flag.
struct VexaAccessTimes {
  uint8_t t[2048][2];
};

constexpr VexaAccessTimes vexa_makeAccessTimes() {
  VexaAccessTimes at{};
  for (unsigned page = 0; page < 2048; page++) {
    const uint8_t bank = static_cast<uint8_t>(page >> 3);
    const unsigned first = (page & 7) << 13;
    for (int fast = 0; fast < 2; fast++) {
      const int t = vexa_accessRule(bank, static_cast<uint16_t>(first), fast != 0);
      bool uniform = true;
      for (unsigned a = first; a < first + 0x2000; a += 0x200)
        uniform = uniform && vexa_accessRule(bank, static_cast<uint16_t>(a), fast != 0) == t;
      at.t[page][fast] = static_cast<uint8_t>(uniform ? t : 0);
    }
  }
  return at;
}

inline constexpr VexaAccessTimes vexa_accessTimes = vexa_makeAccessTimes();

// The page's entry (0: the time depends on the offset, see above).
inline int vexa_pageAccessTime(const Vexa* vexa, uint32_t page) {
  return vexa_accessTimes.t[page & 2047][vexa->fastMem];
}

// Master cycles of a CPU access to `adr` as the console stands (fast ROM on or off).
inline int vexa_accessTime(const Vexa* vexa, uint32_t adr) {
  const int t = vexa_pageAccessTime(vexa, adr >> 13);
  return t != 0 ? t
                : vexa_accessRule(static_cast<uint8_t>(adr >> 16), static_cast<uint16_t>(adr),
                                  vexa->fastMem);
}

// Open bus: every byte that crosses the CPU's data bus, read or written, stays on it; reads
// that nothing drives return it. Idle cycles leave it.
inline void vexa_latchBus(Vexa* vexa, uint8_t val) { vexa->openBus = val; }

// Bus: the CPU's callbacks (mem is the Vexa record) and the DMA unit's accesses. A waiting
// or stopped CPU's idle cycle counts on at once the further idle cycles that would follow it
// on the clock's quick step, since none of them can end the wait.
uint8_t vexa_cpuRead(void* mem, uint32_t adr);
void vexa_cpuWrite(void* mem, uint32_t adr, uint8_t val);
void vexa_cpuIdle(void* mem, bool waiting);
int vexa_getAccessTime(Vexa* vexa, uint32_t adr);  // vexa_accessTime
uint8_t vexa_rread(Vexa* vexa, uint32_t adr);      // memory map read, openBus untouched
uint8_t vexa_read(Vexa* vexa, uint32_t adr);       // vexa_rread, then openBus = value
void vexa_write(Vexa* vexa, uint32_t adr, uint8_t val);
uint8_t vexa_readBBus(Vexa* vexa, uint8_t adr);
void vexa_writeBBus(Vexa* vexa, uint8_t adr, uint8_t val);
uint8_t vexa_readReg(Vexa* vexa, uint16_t adr);  // $4200-$421F
void vexa_writeReg(Vexa* vexa, uint16_t adr, uint8_t val);
