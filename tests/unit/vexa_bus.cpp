// The system bus: access times, the memory map, the work-RAM port, the CPU I/O
// registers with multiply and divide, and open bus.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "apu.h"
#include "cart.h"
#include "cpu.h"
#include "cpu_ops.h"
#include "dma.h"
#include "input.h"
#include "ppu.h"
#include "rc_helpers.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_bus.h"
#include "vexa_other.h"

namespace {

// Puts the clock at `h` of line 100, where nothing happens before H = 1104 except the
// refresh pause at 536: there an access from 600 takes the bus callbacks' quick path, one
// from 1100 meets the HDMA event of 1104 and takes the full path. (No HDMA channel is on: the
// request of the event is taken here, at no cost.)
void placeClock(Vexa* vexa, uint16_t h) {
  dma_handleDma(vexa->dma, 8);
  vexa->vPos = 100;
  vexa->hPos = h;
  vexa_clockChanged(vexa);
}

// The cycles one CPU bus callback advances the clock by.
template <typename Access>
uint64_t cyclesOf(Vexa* vexa, uint16_t h, Access access) {
  placeClock(vexa, h);
  const uint64_t before = vexa->cycles;
  access();
  return vexa->cycles - before;
}

}  // namespace

// The times the CPU's reads and writes take, as the CPU gets them: through the callbacks,
// on their quick path and on their full path alike.
TEST(VexaBus, AccessTimes) {
  Vexa* vexa = tc_newConsole(tc_makeRom(0x400000));
  struct Case {
    uint32_t adr;
    bool fast;
    int cycles;
  };
  const Case cases[] = {
      {0x008000, false, 8},  {0x008000, true, 8},   {0x808000, false, 8}, {0x808000, true, 6},
      {0x80FFFF, true, 6},   {0xBFFFFF, true, 6},   {0xC08000, true, 6},  {0xFFFFFF, true, 6},
      {0xC00000, true, 6},   {0xC00000, false, 8},  {0x400000, true, 8},  {0x7E0000, true, 8},
      {0x7F8000, false, 8},  {0x000000, false, 8},  {0x001FFF, false, 8}, {0x801FFF, true, 8},
      {0x002000, false, 6},  {0x002100, false, 6},  {0x003FFF, false, 6}, {0x004000, false, 12},
      {0x004016, false, 12}, {0x0041FF, false, 12}, {0x004200, false, 6}, {0x005FFF, false, 6},
      {0x006000, false, 8},  {0x807FFF, true, 8},   {0x800000, true, 8},  {0xBF4200, true, 6},
      {0x8041FF, true, 12},
  };
  for (const Case& c : cases) {
    vexa->fastMem = c.fast;
    for (uint16_t h : {600, 1100}) {
      EXPECT_EQ(cyclesOf(vexa, h, [&] { vexa_cpuRead(vexa, c.adr); }), (uint64_t)c.cycles)
          << "read " << std::hex << c.adr << " fast " << c.fast << std::dec << " from H " << h;
      EXPECT_EQ(cyclesOf(vexa, h, [&] { vexa_cpuWrite(vexa, c.adr, 0); }), (uint64_t)c.cycles)
          << "write " << std::hex << c.adr << " fast " << c.fast << std::dec << " from H " << h;
    }
    EXPECT_EQ(vexa_getAccessTime(vexa, c.adr), c.cycles) << std::hex << c.adr << " fast " << c.fast;
  }
  vexa->fastMem = false;
  // An internal cycle costs 6; an access that spans H = 536 takes the 40-cycle refresh pause.
  EXPECT_EQ(cyclesOf(vexa, 600, [&] { vexa_cpuIdle(vexa, false); }), 6u);
  EXPECT_EQ(cyclesOf(vexa, 530, [&] { vexa_cpuRead(vexa, 0x008000); }), 48u);
  EXPECT_EQ(cyclesOf(vexa, 530, [&] { vexa_cpuIdle(vexa, false); }), 46u);
  EXPECT_EQ(cyclesOf(vexa, 536, [&] { vexa_cpuRead(vexa, 0x7E0000); }), 8u);
  vexa_free(vexa);
}

// Every byte a CPU read returns or a CPU write passes is the next open-bus value, on the quick
// path as on the full one; a read of an undriven register then returns it.
TEST(VexaBus, OpenBusFollowsEveryCpuAccess) {
  std::vector<uint8_t> rom = tc_makeRom(0x400000);
  for (uint32_t i = 0x8000; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 7 + (i >> 15));
  Vexa* vexa = tc_newConsole(rom);
  vexa->ram[0x0010] = 0x5A;
  vexa->ram[0x1F234] = 0xC3;
  const uint32_t reads[] = {0x7E0010, 0x000010, 0x800010, 0x7F1234, 0x008123,
                            0x80C456, 0xC01234, 0x7D9999, 0xFFFFFF};
  for (uint32_t adr : reads) {
    for (uint16_t h : {600, 1100}) {
      placeClock(vexa, h);
      vexa->openBus = 0;
      const uint8_t val = vexa_cpuRead(vexa, adr);
      EXPECT_EQ(vexa->openBus, val) << std::hex << adr << std::dec << " from H " << h;
      EXPECT_EQ(vexa_cpuRead(vexa, 0x004200), val)
          << std::hex << adr << std::dec << " from H " << h;
    }
  }
  for (uint32_t adr : {0x7E0020u, 0x000030u, 0x7F4000u}) {
    for (uint16_t h : {600, 1100}) {
      placeClock(vexa, h);
      vexa->openBus = 0;
      vexa_cpuWrite(vexa, adr, static_cast<uint8_t>(h));
      EXPECT_EQ(vexa->openBus, static_cast<uint8_t>(h)) << std::hex << adr;
      EXPECT_EQ(vexa_cpuRead(vexa, 0x00420F), static_cast<uint8_t>(h)) << std::hex << adr;
    }
  }
  vexa_free(vexa);
}

// A 4 MiB LoROM image, the game's size: the banks from $C0 (and $40) show its upper 2 MiB,
// through every way the console reads ROM.
TEST(VexaBus, UpperHalfOfAFourMiBLoRom) {
  std::vector<uint8_t> rom = tc_makeRom(0x400000);
  std::mt19937 rng(4);
  for (uint32_t i = 0x8000; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(rng());
  Vexa* vexa = tc_newConsole(rom);
  ASSERT_EQ(vexa->cart->type, 1);
  ASSERT_EQ(vexa->cart->romSize, 0x400000u);
  struct Case {
    uint32_t adr;
    uint32_t offset;
  };
  const Case cases[] = {
      {0xC08000, 0x200000}, {0xC00000, 0x200000}, {0xC0FFFF, 0x207FFF}, {0xE19234, 0x309234},
      {0xFFFFFF, 0x3FFFFF}, {0xFF0000, 0x3F8000}, {0x408000, 0x200000}, {0x7D8001, 0x3E8001},
      {0x80FFFF, 0x007FFF}, {0x818000, 0x008000}, {0xBFFFFF, 0x1FFFFF}, {0x3F8000, 0x1F8000},
  };
  for (const Case& c : cases) {
    const uint8_t want = rom[c.offset];
    for (bool fast : {false, true}) {
      vexa->fastMem = fast;
      for (uint16_t h : {600, 1100}) {
        placeClock(vexa, h);
        EXPECT_EQ(vexa_cpuRead(vexa, c.adr), want) << std::hex << c.adr << " from H " << h;
      }
    }
    EXPECT_EQ(vexa_read(vexa, c.adr), want) << std::hex << c.adr;
    EXPECT_EQ(cart_read(vexa->cart, c.adr >> 16, c.adr & 0xFFFF), want) << std::hex << c.adr;
  }
  vexa_free(vexa);
}

TEST(VexaBus, WorkRamMirrorsAndPort) {
  Vexa* vexa = tc_newConsole();
  vexa_write(vexa, 0x7E1234, 0x11);
  EXPECT_EQ(vexa_read(vexa, 0x001234), 0x11);  // low 8 KiB mirrored in system banks
  EXPECT_EQ(vexa_read(vexa, 0xBF1234), 0x11);
  vexa_write(vexa, 0x801FFF, 0x22);
  EXPECT_EQ(vexa->ram[0x1FFF], 0x22);
  vexa_write(vexa, 0x7F0000, 0x33);
  EXPECT_EQ(vexa->ram[0x10000], 0x33);

  // The port: three address bytes, then auto-incrementing data.
  vexa_write(vexa, 0x002181, 0xFE);
  vexa_write(vexa, 0x002182, 0xFF);
  vexa_write(vexa, 0x002183, 0xFF);  // only bit 0 counts
  EXPECT_EQ(vexa->ramAdr, 0x1FFFEu);
  vexa_write(vexa, 0x002180, 0xA1);
  vexa_write(vexa, 0x002180, 0xA2);
  vexa_write(vexa, 0x002180, 0xA3);  // wraps to $00000
  EXPECT_EQ(vexa->ram[0x1FFFE], 0xA1);
  EXPECT_EQ(vexa->ram[0x1FFFF], 0xA2);
  EXPECT_EQ(vexa->ram[0x00000], 0xA3);
  EXPECT_EQ(vexa->ramAdr, 1u);
  vexa_write(vexa, 0x002183, 0x00);
  vexa_write(vexa, 0x002181, 0xFE);
  vexa_write(vexa, 0x002182, 0xFF);
  EXPECT_EQ(vexa_read(vexa, 0x002180), vexa->ram[0xFFFE]);
  EXPECT_EQ(vexa->ramAdr, 0xFFFFu);
  vexa_free(vexa);
}

TEST(VexaBus, MultiplyAndDivide) {
  Vexa* vexa = tc_newConsole();
  struct Case {
    uint16_t dividend;
    uint8_t divisor;
    uint16_t quotient;
    uint16_t remainder;
  };
  const Case cases[] = {
      {0x1234, 0, 0xFFFF, 0x1234},
      {1000, 7, 142, 6},
      {0xFFFF, 1, 0xFFFF, 0},
      {5, 255, 0, 5},
      {0, 3, 0, 0},
  };
  for (const Case& c : cases) {
    vexa_write(vexa, 0x004204, c.dividend & 0xFF);
    vexa_write(vexa, 0x004205, c.dividend >> 8);
    vexa_write(vexa, 0x004206, c.divisor);
    uint16_t q = static_cast<uint16_t>(vexa_read(vexa, 0x004214) | vexa_read(vexa, 0x004215) << 8);
    uint16_t r = static_cast<uint16_t>(vexa_read(vexa, 0x004216) | vexa_read(vexa, 0x004217) << 8);
    EXPECT_EQ(q, c.quotient) << c.dividend << " / " << int(c.divisor);
    EXPECT_EQ(r, c.remainder) << c.dividend << " % " << int(c.divisor);
  }
  vexa_write(vexa, 0x004202, 0xFF);
  vexa_write(vexa, 0x004203, 0xFE);
  EXPECT_EQ(vexa_read(vexa, 0x004216), 0x02);  // $FD02, complete at once
  EXPECT_EQ(vexa_read(vexa, 0x004217), 0xFD);
  // The multiplicand stays for the next multiplication.
  vexa_write(vexa, 0x004203, 2);
  EXPECT_EQ(vexa->multiplyResult, 0x1FE);
  vexa_free(vexa);
}

TEST(VexaBus, InterruptFlagsAndEnable) {
  Vexa* vexa = tc_newConsole();
  // $4211 acknowledges the timer interrupt and releases the IRQ line.
  vexa->inIrq = true;
  cpu_setIrq(vexa->cpu, true);
  vexa->openBus = 0x42;
  EXPECT_EQ(vexa_read(vexa, 0x004211), 0xC2);
  EXPECT_FALSE(vexa->cpu->irqWanted);
  EXPECT_EQ(vexa_read(vexa, 0x004211) & 0x80, 0);

  // $4210: bit 7 the NMI flag (cleared by the read), bits 4-6 open bus, low nibble 2.
  vexa->inNmi = true;
  vexa->openBus = 0xFF;
  EXPECT_EQ(vexa_rread(vexa, 0x004210), 0xF2);
  EXPECT_FALSE(vexa->inNmi);
  vexa->openBus = 0x00;
  EXPECT_EQ(vexa_rread(vexa, 0x004210), 0x02);

  // Enabling NMI while the flag is set raises it at once; not when already enabled or
  // once the flag was read.
  vexa->inNmi = true;
  vexa_write(vexa, 0x004200, 0x80);
  EXPECT_TRUE(vexa->cpu->nmiWanted);
  vexa->cpu->nmiWanted = false;
  vexa_write(vexa, 0x004200, 0x80);
  EXPECT_FALSE(vexa->cpu->nmiWanted);
  vexa_write(vexa, 0x004200, 0x00);
  vexa_read(vexa, 0x004210);
  vexa_write(vexa, 0x004200, 0x80);
  EXPECT_FALSE(vexa->cpu->nmiWanted);

  // Clearing both timer enables acknowledges a pending timer interrupt.
  vexa_write(vexa, 0x004200, 0x30);
  vexa->inIrq = true;
  cpu_setIrq(vexa->cpu, true);
  vexa_write(vexa, 0x004200, 0x10);
  EXPECT_TRUE(vexa->inIrq);
  vexa_write(vexa, 0x004200, 0x01);
  EXPECT_FALSE(vexa->inIrq);
  EXPECT_FALSE(vexa->cpu->irqWanted);
  EXPECT_TRUE(vexa->autoJoyRead);
  vexa->autoJoyTimer = 100;
  vexa_write(vexa, 0x004200, 0x00);
  EXPECT_EQ(vexa->autoJoyTimer, 0);

  // Compare registers keep their other byte.
  vexa_write(vexa, 0x004208, 0x00);
  EXPECT_EQ(vexa->hTimer, 0x0FF);
  vexa_write(vexa, 0x004207, 0x12);
  vexa_write(vexa, 0x004208, 0x03);
  EXPECT_EQ(vexa->hTimer, 0x112);
  vexa_write(vexa, 0x00420A, 0x00);
  vexa_write(vexa, 0x004209, 0x34);
  EXPECT_EQ(vexa->vTimer, 0x034);
  vexa_free(vexa);
}

TEST(VexaBus, StatusRegister4212) {
  Vexa* vexa = tc_newConsole();
  struct Case {
    uint16_t h;
    bool vblank;
    uint16_t joyTimer;
    uint8_t expected;  // openBus 0
  };
  const Case cases[] = {
      {0, false, 0, 0x40},    {2, false, 0, 0x40},  {4, false, 0, 0x00},  {1094, false, 0, 0x00},
      {1096, false, 0, 0x40}, {600, true, 0, 0x80}, {600, true, 2, 0x81},
  };
  for (const Case& c : cases) {
    vexa->hPos = c.h;
    vexa->inVblank = c.vblank;
    vexa->autoJoyTimer = c.joyTimer;
    vexa->openBus = 0;
    EXPECT_EQ(vexa_rread(vexa, 0x004212), c.expected) << "H " << c.h;
  }
  vexa->openBus = 0xFF;
  vexa->hPos = 600;
  vexa->inVblank = false;
  vexa->autoJoyTimer = 0;
  EXPECT_EQ(vexa_rread(vexa, 0x004212), 0x3E);
  vexa_free(vexa);
}

TEST(VexaBus, OpenBusReads) {
  Vexa* vexa = tc_newConsole();
  // Every write puts its byte on the bus, also to read-only places.
  vexa_write(vexa, 0x00420F, 0x5A);
  EXPECT_EQ(vexa->openBus, 0x5A);
  // (the LoROM image leaves $0000-$7FFF of the system banks unmapped)
  const uint32_t undriven[] = {0x002181, 0x002183, 0x0021FF, 0x004200,
                               0x00420B, 0x00420F, 0x005000, 0x807FFF};
  for (uint32_t adr : undriven) {
    vexa->openBus = 0xA5;
    EXPECT_EQ(vexa_read(vexa, adr), 0xA5) << std::hex << adr;
  }
  // $4016: bits 2-7 open bus; $4017: bits 2-4 set, bits 5-7 open bus.
  input_latch(vexa->input1, true);
  input_latch(vexa->input1, false);
  input_latch(vexa->input2, true);
  input_latch(vexa->input2, false);
  vexa->openBus = 0xFF;
  EXPECT_EQ(vexa_rread(vexa, 0x004016), 0xFC);
  vexa->openBus = 0x00;
  EXPECT_EQ(vexa_rread(vexa, 0x004017), 0x1C);
  vexa->openBus = 0xFF;
  EXPECT_EQ(vexa_rread(vexa, 0x004017), 0xFC);
  // $4213: bit 7 the I/O latch, the rest 0.
  vexa->openBus = 0xFF;
  vexa_writeReg(vexa, 0x4201, 0x80);
  EXPECT_EQ(vexa_rread(vexa, 0x004213), 0x80);
  // A read result is the next open-bus value; rread leaves it.
  vexa->ram[0x10] = 0x77;
  vexa->openBus = 0;
  vexa_rread(vexa, 0x000010);
  EXPECT_EQ(vexa->openBus, 0);
  vexa_read(vexa, 0x000010);
  EXPECT_EQ(vexa->openBus, 0x77);
  EXPECT_EQ(vexa_cpuRead(vexa, 0x7E0010), 0x77);
  // An idle cycle leaves it.
  vexa->openBus = 0x12;
  vexa_cpuIdle(vexa, true);
  EXPECT_EQ(vexa->openBus, 0x12);
  vexa_free(vexa);
}

TEST(VexaBus, JoypadLatchThroughBothPorts) {
  Vexa* vexa = tc_newConsole();
  vexa->input1->currentState = 0x0001;
  vexa->input2->currentState = 0x0000;
  vexa_write(vexa, 0x004016, 1);
  EXPECT_TRUE(vexa->input1->latchLine);
  EXPECT_TRUE(vexa->input2->latchLine);
  vexa_write(vexa, 0x004016, 0);
  EXPECT_FALSE(vexa->input2->latchLine);
  EXPECT_EQ(vexa_rread(vexa, 0x004016) & 3, 1);
  EXPECT_EQ(vexa_rread(vexa, 0x004016) & 3, 0);
  EXPECT_EQ(vexa_rread(vexa, 0x004017) & 3, 0);
  vexa_free(vexa);
}

TEST(VexaBus, IoLatchLatchesThePictureCounters) {
  Vexa* vexa = tc_newConsole();
  while (vexa->vPos != 30 || vexa->hPos != 400) vexa_runCycle(vexa);
  vexa_writeReg(vexa, 0x4201, 0x00);  // bit 7 was clear: no latch
  EXPECT_FALSE(vexa->ppu->countersLatched);
  vexa_writeReg(vexa, 0x4201, 0x80);
  vexa_writeReg(vexa, 0x4201, 0x00);  // falling edge latches as a $2137 read
  EXPECT_TRUE(vexa->ppu->countersLatched);
  EXPECT_EQ(vexa->ppu->hCount, 100);
  EXPECT_EQ(vexa->ppu->vCount, 30);
  vexa_free(vexa);
}

TEST(VexaBus, AudioPortsCatchUpAndMirror) {
  Vexa* vexa = tc_newConsole();
  vexa->apu->outPorts[0] = 0x5C;
  vexa->apu->outPorts[1] = 0x6D;
  EXPECT_EQ(vexa_read(vexa, 0x002144), 0x5C);  // mirrored every 4 bytes
  EXPECT_EQ(vexa_read(vexa, 0x00217D), 0x6D);
  vexa_write(vexa, 0x002172, 0x99);
  EXPECT_EQ(vexa->apu->inPorts[2], 0x99);
  // Owed audio cycles are run before a port access.
  vexa->apuCatchupCycles = 100.5;
  vexa_read(vexa, 0x002140);
  EXPECT_LT(vexa->apuCatchupCycles, 1.0);
  EXPECT_GT(vexa->apuCatchupCycles, -12.0);
  vexa_free(vexa);
}

TEST(VexaBus, CartridgeRamThroughTheBus) {
  // A HiROM cartridge with RAM at $6000-$7FFF of the system banks; bank $7E stays work
  // RAM although the write also reaches the cartridge.
  std::vector<uint8_t> rom(0x10000, 0);
  Vexa* vexa = vexa_init();
  ASSERT_TRUE(vexa_loadRom(vexa, rom.data(), static_cast<int>(rom.size())));
  cart_load(vexa->cart, 2, rom.data(), 0x10000, 0x2000);
  vexa_write(vexa, 0x006000, 0x42);
  EXPECT_EQ(vexa->cart->ram[0], 0x42);
  EXPECT_EQ(vexa_read(vexa, 0x806000), 0x42);
  vexa_write(vexa, 0x7E6000, 0x24);  // work RAM; the cartridge ignores bank $7E
  EXPECT_EQ(vexa->cart->ram[0], 0x42);
  vexa_free(vexa);
}

// The run of instruction-stream reads that translated code counts at once (vexa_busFetchRun)
// against the same reads one after the other through the callback: where it says it took
// them, the console ends exactly as after the single reads; where it declines, nothing
// changed. From positions all along a line (the refresh pause, the HDMA position, the line's
// end), over ROM, work RAM and the register page, across the end of a page and with DMA due.
TEST(VexaBus, StreamFetchRunIsTheReadsOneByOne) {
  std::vector<uint8_t> rom = tc_makeRom(0x400000);
  for (uint32_t i = 0x8000; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 13 + (i >> 13));
  Vexa* one = tc_newConsole(rom);
  Vexa* run = tc_newConsole(rom);
  auto image = [](Vexa* v) {
    std::vector<uint8_t> s(vexa_saveState(v, nullptr));
    vexa_saveState(v, s.data());
    return s;
  };
  const uint32_t starts[] = {0x008000, 0x80C456, 0x809FFE, 0x00FFFD, 0x7E1FFE, 0x001F00, 0x004210};
  int taken = 0, declined = 0;
  for (uint32_t adr : starts) {
    for (unsigned count = 1; count <= 4; count++) {
      for (uint16_t h = 0; h < 1364; h += 62) {
        for (bool dma : {false, true}) {
          for (Vexa* v : {one, run}) {
            placeClock(v, h);
            v->fastMem = (h / 62) % 3 == 0;
            v->dma->hdmaRunRequested = dma;
            vexa_clockChanged(
                v);  // what is due closes the quick step, as the clock's own step does
          }
          const uint64_t cycles = run->cycles;
          const uint8_t bus = run->openBus;
          if (!vexa_busFetchRun(run, adr, count)) {
            declined++;
            EXPECT_TRUE(run->cycles == cycles && run->openBus == bus && run->hPos == h)
                << std::hex << adr << std::dec << " x" << count;
            continue;
          }
          taken++;
          for (unsigned i = 0; i < count; i++)
            vexa_cpuRead(one, (adr & 0xff0000) | ((adr + i) & 0xffff));
          EXPECT_EQ(image(run), image(one))
              << std::hex << adr << std::dec << " x" << count << " from H " << h;
        }
      }
    }
  }
  EXPECT_GT(taken, 100);
  EXPECT_GT(declined, 100);
  vexa_free(one);
  vexa_free(run);
}

// The word reads and writes that translated code makes at once (vexa_busReadPair,
// vexa_busWritePair) against the two cycles through the callbacks: the same end where they
// take them (the same value read), nothing changed where they decline. Pairs within a page, across
// pages and banks (of different speed too), into the register page and ROM, from positions all
// along a line.
TEST(VexaBus, WordPairIsTheTwoCyclesOneByOne) {
  std::vector<uint8_t> rom = tc_makeRom(0x400000);
  for (uint32_t i = 0x8000; i < rom.size(); i++) rom[i] = static_cast<uint8_t>(i * 29 + (i >> 11));
  Vexa* one = tc_newConsole(rom);
  Vexa* pair = tc_newConsole(rom);
  auto image = [](Vexa* v) {
    std::vector<uint8_t> s(vexa_saveState(v, nullptr));
    vexa_saveState(v, s.data());
    return s;
  };
  const std::pair<uint32_t, uint32_t> pairs[] = {{0x7E0040, 0x7E0041}, {0x001FFF, 0x000000},
                                                 {0x7EFFFF, 0x7F0000}, {0x809FFF, 0x80A000},
                                                 {0x0021FF, 0x002200}, {0x00FFFF, 0x000000},
                                                 {0x7E1234, 0x001234}, {0x004218, 0x004219},
                                                 {0x80FFFF, 0x810000}, {0xFFFFFF, 0x000000},
                                                 {0x810000, 0x80FFFF}};
  int taken = 0, declined = 0;
  for (const auto& [first, second] : pairs) {
    for (uint16_t h = 0; h < 1364; h += 62) {
      for (bool write : {false, true}) {
        for (Vexa* v : {one, pair}) {
          placeClock(v, h);
          v->fastMem = (h / 62) % 2 == 0;
        }
        const uint64_t cycles = pair->cycles;
        const uint8_t bus = pair->openBus;
        uint16_t value = 0;
        const uint8_t v1 = static_cast<uint8_t>(h), v2 = static_cast<uint8_t>(h >> 3);
        const bool took = write ? vexa_busWritePair(pair, first, v1, second, v2)
                                : vexa_busReadPair(pair, first, second, &value);
        if (!took) {
          declined++;
          EXPECT_TRUE(pair->cycles == cycles && pair->openBus == bus) << std::hex << first;
          continue;
        }
        taken++;
        if (write) {
          vexa_cpuWrite(one, first, v1);
          vexa_cpuWrite(one, second, v2);
        } else {
          const uint8_t low = vexa_cpuRead(one, first);
          EXPECT_EQ(value, low | (vexa_cpuRead(one, second) << 8)) << std::hex << first;
        }
        EXPECT_EQ(image(pair), image(one)) << std::hex << first << std::dec << " from H " << h;
      }
    }
  }
  EXPECT_GT(taken, 50);
  EXPECT_GT(declined, 50);
  vexa_free(one);
  vexa_free(pair);
}

// A word whose two bytes lie in pages of different speed: fast ROM at $80:FFFF and work RAM at
// $81:0000, or $FF:FFFF and $00:0000 across the wrap of the address space, and the other way
// round (the high byte written first). Each byte takes its own page's time, on the
// interpreter's word cycles and on the translated code's, on the clock's quick path (from H
// 600) and on its full path (from 1100, before the HDMA event at 1104).
TEST(VexaBus, WordAcrossPagesOfDifferentSpeed) {
  std::vector<uint8_t> rom = tc_makeRom(0x400000);
  Vexa* vexa = tc_newConsole(rom);
  Cpu* cpu = vexa->cpu;
  using Translated = RcWidth<CpuWidth>;
  struct Case {
    uint32_t first, second;
    bool fast;
    uint64_t cycles;
  };
  const Case cases[] = {{0x80FFFF, 0x810000, true, 6 + 8}, {0x80FFFF, 0x810000, false, 8 + 8},
                        {0xFFFFFF, 0x000000, true, 6 + 8}, {0xFFFFFF, 0x000000, false, 8 + 8},
                        {0x810000, 0x80FFFF, true, 8 + 6}, {0x000000, 0xFFFFFF, true, 8 + 6},
                        {0xBFFFFF, 0xC00000, true, 6 + 6}, {0x7FFFFF, 0x800000, true, 8 + 8}};
  for (const Case& c : cases) {
    vexa->fastMem = c.fast;
    for (uint16_t h : {600, 1100}) {
      SCOPED_TRACE(testing::Message() << std::hex << c.first << " then " << c.second << " fast "
                                      << c.fast << std::dec << " from H " << h);
      EXPECT_EQ(cyclesOf(vexa, h, [&] { cpu_readWord<CpuWidth>(cpu, c.first, c.second, false); }),
                c.cycles);
      EXPECT_EQ(cyclesOf(vexa, h, [&] { Translated::readWord(cpu, c.first, c.second, false); }),
                c.cycles);
      // A write takes the address of its low byte first; reversed, that of its high byte. (ROM
      // is not written, so these writes take their cycles one by one on either path.)
      EXPECT_EQ(cyclesOf(vexa, h,
                         [&] { cpu_writeWord<CpuWidth>(cpu, c.first, c.second, 0, false, false); }),
                c.cycles);
      EXPECT_EQ(cyclesOf(vexa, h,
                         [&] { Translated::writeWord(cpu, c.second, c.first, 0, true, false); }),
                c.cycles);
    }
  }
  vexa_free(vexa);
}
