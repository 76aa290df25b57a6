// DMA and HDMA: channel registers, general DMA transfer patterns and cycle counts as the
// bus runs them, HDMA set-up and line timing, and an HDMA per-line log recorded by a
// test cartridge (tests/carts/hdma_log.s) through the work-RAM port.
#include <gtest/gtest.h>

#include <vector>

#include "apu.h"
#include "dma.h"
#include "ppu.h"
#include "testcart.h"
#include "vexa.h"

namespace {

// Programs channel c for a general DMA.
void setChannel(Vexa* vexa, int c, uint8_t ctrl, uint8_t bAdr, uint32_t aAdr, uint16_t size) {
  uint16_t base = static_cast<uint16_t>(0x4300 + 0x10 * c);
  vexa_write(vexa, base + 0, ctrl);
  vexa_write(vexa, base + 1, bAdr);
  vexa_write(vexa, base + 2, aAdr & 0xFF);
  vexa_write(vexa, base + 3, (aAdr >> 8) & 0xFF);
  vexa_write(vexa, base + 4, (aAdr >> 16) & 0xFF);
  vexa_write(vexa, base + 5, size & 0xFF);
  vexa_write(vexa, base + 6, size >> 8);
}

void setWramPort(Vexa* vexa, uint32_t adr) {
  vexa_write(vexa, 0x002181, adr & 0xFF);
  vexa_write(vexa, 0x002182, (adr >> 8) & 0xFF);
  vexa_write(vexa, 0x002183, (adr >> 16) & 1);
}

// Starts a general DMA the way the CPU does: a write to $420B, then two bus cycles; the
// transfer runs at the start of the second. Returns that second cycle's master cycles.
uint64_t runDma(Vexa* vexa, uint8_t channels, uint32_t triggerAdr = 0x7E0000) {
  vexa_cpuWrite(vexa, 0x00420B, channels);
  EXPECT_EQ(vexa->dma->dmaState, channels ? 1 : 0);
  vexa_cpuRead(vexa, 0x7E0000);
  EXPECT_EQ(vexa->dma->dmaState, channels ? 2 : 0);
  uint64_t before = vexa->cycles;
  vexa_cpuRead(vexa, triggerAdr);
  EXPECT_EQ(vexa->dma->dmaState, 0);
  return vexa->cycles - before;
}

// Source bytes for transfers to the work-RAM port, which refuses work RAM as the
// source: ROM $00:8100 holds 00 01 02 ... FF, $00:8200 the bytes of `extra`.
Vexa* newConsoleWithData(const std::vector<uint8_t>& extra = {}) {
  std::vector<uint8_t> code = {0x78, 0x80, 0xFE};
  code.resize(0x100, 0);
  for (int i = 0; i < 256; i++) code.push_back(static_cast<uint8_t>(i));
  code.insert(code.end(), extra.begin(), extra.end());
  return tc_newConsole(tc_makeRom(0x8000, code));
}

// Puts the clock at line `line`, position h (both even), and drops the HDMA requests
// raised on the way (no bus cycle ran to serve them).
void clockTo(Vexa* vexa, uint16_t line, uint16_t h) {
  while (vexa->vPos != line || vexa->hPos != h) vexa_runCycle(vexa);
  vexa->dma->hdmaInitRequested = false;
  vexa->dma->hdmaRunRequested = false;
}

}  // namespace

TEST(DmaRegisters, ResetValuesAndReadBack) {
  Vexa* vexa = tc_newConsole();
  for (int c = 0; c < 8; c++) {
    uint16_t base = static_cast<uint16_t>(0x4300 + 0x10 * c);
    EXPECT_EQ(vexa_read(vexa, base + 0), 0xFF);  // mode 7 and every flag set
    for (int r = 1; r <= 0xB; r++) EXPECT_EQ(vexa_read(vexa, base + r), 0xFF) << c << " " << r;
    EXPECT_EQ(vexa_read(vexa, base + 0xF), 0xFF);
  }
  const uint8_t values[16] = {0xA5, 0x18, 0x34, 0x12, 0x7E, 0x78, 0x56, 0x9A,
                              0xCD, 0xAB, 0x83, 0x11, 0x00, 0x00, 0x00, 0x22};
  for (int r = 0; r < 16; r++) vexa_write(vexa, 0x4350 + r, values[r]);
  const DmaChannel& ch = vexa->dma->channel[5];
  EXPECT_EQ(ch.mode, 5);
  EXPECT_FALSE(ch.fixed);
  EXPECT_FALSE(ch.decrement);
  EXPECT_TRUE(ch.unusedBit);
  EXPECT_FALSE(ch.indirect);
  EXPECT_TRUE(ch.fromB);
  EXPECT_EQ(ch.aAdr, 0x1234);
  EXPECT_EQ(ch.size, 0x5678);
  EXPECT_EQ(ch.tableAdr, 0xABCD);
  EXPECT_EQ(ch.unusedByte, 0x22);  // $43xB and $43xF are one register
  for (int r = 0; r < 12; r++) {
    if (r == 0xB) continue;
    EXPECT_EQ(vexa_read(vexa, 0x4350 + r), values[r]) << r;
  }
  // $43xC-$43xE: open bus on reads, writes ignored.
  for (int r = 0xC; r <= 0xE; r++) {
    vexa->openBus = 0x5E;
    EXPECT_EQ(vexa_rread(vexa, 0x4350 + r), 0x5E);
  }
  // Only the low byte selects: $4370-$437F is channel 7.
  vexa_write(vexa, 0x4371, 0x44);
  EXPECT_EQ(vexa->dma->channel[7].bAdr, 0x44);
  vexa_free(vexa);
}

TEST(DmaRegisters, StartAndStopGeneralDma) {
  Vexa* vexa = tc_newConsole();
  vexa_write(vexa, 0x00420B, 0x09);
  EXPECT_EQ(vexa->dma->dmaState, 1);
  for (int c = 0; c < 8; c++) EXPECT_EQ(vexa->dma->channel[c].dmaActive, c == 0 || c == 3);
  vexa_write(vexa, 0x00420B, 0x00);  // a write of 0 cancels
  EXPECT_EQ(vexa->dma->dmaState, 0);
  for (int c = 0; c < 8; c++) EXPECT_FALSE(vexa->dma->channel[c].dmaActive);
  vexa_write(vexa, 0x00420C, 0x81);
  EXPECT_TRUE(vexa->dma->channel[0].hdmaActive);
  EXPECT_TRUE(vexa->dma->channel[7].hdmaActive);
  EXPECT_FALSE(vexa->dma->channel[1].hdmaActive);
  EXPECT_EQ(vexa->dma->dmaState, 0);
  vexa_free(vexa);
}

TEST(DmaGeneral, CycleCounts) {
  // Each byte 8 master cycles, each active channel 8, the transfer 8, the start aligned
  // to a multiple of 8 (a full 8 when aligned) and the end to the triggering CPU
  // cycle's length, counted from the start alignment; then the cycle itself.
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint16_t>> channels;  // channel, bytes
    uint32_t trigger;                                // address of the CPU cycle
    int misalign;                                    // cycles mod 8 when the DMA starts
    uint64_t cycles;
  };
  const Case cases[] = {
      {"one byte", {{0, 1}}, 0x7E0000, 0, 8 + 8 + 8 + 8 + 8 + 8},
      {"16 bytes", {{0, 16}}, 0x7E0000, 0, 8 + 8 + 8 + 128 + 8 + 8},
      {"two channels", {{0, 1}, {3, 2}}, 0x7E0000, 0, 8 + 8 + 16 + 24 + 8 + 8},
      {"6-cycle trigger", {{0, 1}}, 0x004300, 0, 8 + 24 + 4 + 6},  // 32 elapsed -> 36
      {"12-cycle trigger", {{0, 1}}, 0x004016, 0, 8 + 24 + 4 + 12},
      {"misaligned start", {{0, 1}}, 0x7E0000, 2, 6 + 24 + 2 + 8},  // 30 elapsed -> 32
      {"misaligned, 6-cycle", {{7, 3}}, 0x004300, 6, 2 + 8 + 8 + 24 + 0 + 6 + 6},  // 42 -> 48
  };
  for (const Case& c : cases) {
    Vexa* vexa = tc_newConsole();
    uint8_t mask = 0;
    for (const auto& [ch, bytes] : c.channels) {
      setChannel(vexa, ch, 0x00, 0x80, 0x008000, bytes);  // ROM to the work-RAM port
      mask |= static_cast<uint8_t>(1 << ch);
    }
    setWramPort(vexa, 0x10000);
    clockTo(vexa, 20, 600);
    // The write costs 6 and the next read 8: step until the DMA will start at the
    // wanted alignment.
    while ((vexa->cycles + 6 + 8) % 8 != static_cast<uint64_t>(c.misalign)) vexa_runCycle(vexa);
    EXPECT_EQ(runDma(vexa, mask, c.trigger), c.cycles) << c.name;
    uint32_t total = 0;
    for (const auto& [ch, bytes] : c.channels) total += bytes;
    EXPECT_EQ(vexa->ramAdr, 0x10000 + total) << c.name;
    vexa_free(vexa);
  }
}

TEST(DmaGeneral, RefreshPauseAndLongTransfers) {
  Vexa* vexa = tc_newConsole();
  // 8 bytes starting at H = 500 span the refresh point once: 40 more cycles.
  setChannel(vexa, 0, 0x00, 0x80, 0x008000, 8);
  clockTo(vexa, 20, 480);
  while ((vexa->cycles + 14) % 8 != 0) vexa_runCycle(vexa);
  EXPECT_EQ(runDma(vexa, 0x01), 8u + 8 + 8 + 64 + 8 + 8 + 40);

  // Size 0 moves 65536 bytes: here B to A, from the port into ROM (the writes are
  // dropped, the port reads advance its address); the A-bus address wraps in its bank.
  setChannel(vexa, 1, 0x80, 0x80, 0xC0FFFF, 0);
  setWramPort(vexa, 0x00000);
  runDma(vexa, 0x02);
  EXPECT_EQ(vexa->ramAdr, 0x10000u);
  EXPECT_EQ(vexa->dma->channel[1].aAdr, 0xFFFF);
  EXPECT_EQ(vexa->dma->channel[1].size, 0);
  EXPECT_FALSE(vexa->dma->channel[1].dmaActive);
  vexa_free(vexa);
}

TEST(DmaGeneral, TransferPatterns) {
  Vexa* vexa = newConsoleWithData();
  Ppu* ppu = vexa->ppu;
  const uint8_t src[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  for (int i = 0; i < 8; i++) vexa->ram[0x200 + i] = src[i];

  // Mode 1 to $2118: $2118, $2119, $2118, $2119 (increment after the high byte).
  vexa_write(vexa, 0x002115, 0x80);
  vexa_write(vexa, 0x002116, 0x00);
  vexa_write(vexa, 0x002117, 0x10);
  setChannel(vexa, 0, 0x01, 0x18, 0x7E0200, 4);
  runDma(vexa, 0x01);
  EXPECT_EQ(ppu->vram[0x1000], 0x2211);
  EXPECT_EQ(ppu->vram[0x1001], 0x4433);
  EXPECT_EQ(ppu->vramPointer, 0x1002);

  // Mode 0 to $2104 writes $2104 every time (the other modes: TransferPatternsOfEveryMode).
  vexa_write(vexa, 0x002102, 0x00);
  vexa_write(vexa, 0x002103, 0x00);
  setChannel(vexa, 0, 0x00, 0x04, 0x7E0200, 4);
  runDma(vexa, 0x01);
  EXPECT_EQ(ppu->oam[0], 0x2211);
  EXPECT_EQ(ppu->oam[1], 0x4433);

  // Fixed: every byte from the same address. Decrement: the address counts down.
  setChannel(vexa, 0, 0x08, 0x80, 0x008143, 3);
  setWramPort(vexa, 0x300);
  runDma(vexa, 0x01);
  EXPECT_EQ(vexa->ram[0x300], 0x43);
  EXPECT_EQ(vexa->ram[0x302], 0x43);
  EXPECT_EQ(vexa->dma->channel[0].aAdr, 0x8143);
  setChannel(vexa, 0, 0x10, 0x80, 0x008143, 3);
  setWramPort(vexa, 0x310);
  runDma(vexa, 0x01);
  EXPECT_EQ(vexa->ram[0x310], 0x43);
  EXPECT_EQ(vexa->ram[0x311], 0x42);
  EXPECT_EQ(vexa->ram[0x312], 0x41);
  EXPECT_EQ(vexa->dma->channel[0].aAdr, 0x8140);

  // B to A: mode 1 from $2139/$213A reads VRAM back into work RAM (through the
  // picture unit's read buffer, which the first word read refills from the same word).
  vexa_write(vexa, 0x002116, 0x00);
  vexa_write(vexa, 0x002117, 0x10);
  setChannel(vexa, 1, 0x81, 0x39, 0x7E0400, 6);
  runDma(vexa, 0x02);
  const uint8_t readBack[6] = {0x11, 0x22, 0x11, 0x22, 0x33, 0x44};
  for (int i = 0; i < 6; i++) EXPECT_EQ(vexa->ram[0x400 + i], readBack[i]) << i;

  // bAdr $FF in mode 1 alternates $21FF and $2100.
  vexa->ram[0x500] = 0x12;
  vexa->ram[0x501] = 0x0F;
  setChannel(vexa, 2, 0x01, 0xFF, 0x7E0500, 2);
  runDma(vexa, 0x04);
  EXPECT_EQ(ppu->brightness, 0x0F);
  EXPECT_FALSE(ppu->forcedBlank);
  vexa_free(vexa);
}

namespace {

// B-bus offsets of consecutive bytes by transfer mode (a general DMA repeats the row) and
// the bytes per HDMA unit.
struct ModePattern {
  int mode;
  int unit;
  int offsets[4];
};
const ModePattern kModePatterns[8] = {
    {0, 1, {0, 0, 0, 0}}, {1, 2, {0, 1, 0, 1}}, {2, 2, {0, 0, 0, 0}}, {3, 4, {0, 0, 1, 1}},
    {4, 4, {0, 1, 2, 3}}, {5, 4, {0, 1, 0, 1}}, {6, 2, {0, 0, 0, 0}}, {7, 4, {0, 0, 1, 1}},
};

// The four audio ports at $2140-$2143 show which B-bus address each byte used: the main
// CPU's side of a port keeps the last byte written to it, and the audio side's values are
// read back in B-to-A order. Returns a console whose audio program has started.
Vexa* newConsoleWithPorts() {
  Vexa* vexa = tc_newConsole();
  clockTo(vexa, 20, 600);
  vexa_catchupApu(vexa);  // the boot program has written its ports and now waits
  return vexa;
}

}  // namespace

TEST(DmaGeneral, TransferPatternsOfEveryMode) {
  for (const ModePattern& m : kModePatterns) {
    SCOPED_TRACE(testing::Message() << "mode " << m.mode);
    Vexa* vexa = newConsoleWithPorts();
    Apu* apu = vexa->apu;
    for (int k = 0; k < 8; k++) vexa->ram[0x200 + k] = static_cast<uint8_t>(0xA0 + k);
    // A to B: after n bytes the port holding byte n - 1 is the address that byte went to.
    for (int n = 1; n <= 8; n++) {
      for (int p = 0; p < 4; p++) apu->inPorts[p] = 0;
      setChannel(vexa, 0, static_cast<uint8_t>(m.mode), 0x40, 0x7E0200, static_cast<uint16_t>(n));
      runDma(vexa, 0x01);
      int want = m.offsets[(n - 1) & 3];
      EXPECT_EQ(apu->inPorts[want], 0xA0 + n - 1) << "byte " << n - 1;
      for (int p = 0; p < 4; p++) {
        bool used = false;
        for (int k = 0; k < n; k++) used |= m.offsets[k & 3] == p;
        if (!used) {
          EXPECT_EQ(apu->inPorts[p], 0) << "byte " << n - 1 << " port " << p;
        }
      }
    }
    // B to A: eight bytes, each read from its port in turn.
    for (int p = 0; p < 4; p++) apu->outPorts[p] = static_cast<uint8_t>(0xB0 + p);
    setChannel(vexa, 1, static_cast<uint8_t>(0x80 | m.mode), 0x40, 0x7E0300, 8);
    runDma(vexa, 0x02);
    for (int k = 0; k < 8; k++) {
      EXPECT_EQ(vexa->ram[0x300 + k], 0xB0 + m.offsets[k & 3]) << "byte " << k;
    }
    EXPECT_EQ(vexa->ram[0x308], 0);
    vexa_free(vexa);
  }
}

TEST(DmaGeneral, InvalidSides) {
  Vexa* vexa = tc_newConsole();
  // Work RAM to the work-RAM port: nothing reaches the port, the reads still happen.
  vexa->ram[0x100] = 0x77;
  setWramPort(vexa, 0x8000);
  vexa->ram[0x8000] = 0x00;
  setChannel(vexa, 0, 0x00, 0x80, 0x7E0100, 1);
  runDma(vexa, 0x01);
  EXPECT_EQ(vexa->ramAdr, 0x8000u);
  EXPECT_EQ(vexa->ram[0x8000], 0x00);
  // The low mirror counts as work RAM too.
  setChannel(vexa, 0, 0x00, 0x80, 0x800100, 1);
  runDma(vexa, 0x01);
  EXPECT_EQ(vexa->ramAdr, 0x8000u);
  // dma_transferByte itself: the open-bus value follows the work-RAM read.
  vexa->openBus = 0;
  dma_transferByte(vexa->dma, 0x0100, 0x7E, 0x80, false);
  EXPECT_EQ(vexa->openBus, 0x77);

  // The B-bus through the A-bus reads the open-bus value instead of the register.
  vexa_write(vexa, 0x002115, 0x00);
  vexa_write(vexa, 0x002116, 0x00);
  vexa_write(vexa, 0x002117, 0x20);
  vexa->openBus = 0x3C;
  dma_transferByte(vexa->dma, 0x2118, 0x00, 0x18, false);
  EXPECT_EQ(vexa->ppu->vram[0x2000] & 0xFF, 0x3C);
  // ... and a B-to-A transfer onto $420B or the DMA registers writes nothing there.
  vexa->ram[0x0600] = 0x01;
  setWramPort(vexa, 0x0600);
  dma_transferByte(vexa->dma, 0x420B, 0x00, 0x80, true);
  EXPECT_EQ(vexa->dma->dmaState, 0);
  EXPECT_EQ(vexa->ramAdr, 0x601u);  // the B side was still read
  dma_transferByte(vexa->dma, 0x4301, 0x00, 0x80, true);
  EXPECT_EQ(vexa->dma->channel[0].bAdr, 0x80);
  vexa_free(vexa);
}

TEST(DmaGeneral, ChannelsRunInOrder) {
  Vexa* vexa = newConsoleWithData({0xAA, 0xBB, 0xCC});
  setChannel(vexa, 3, 0x00, 0x80, 0x008202, 1);
  setChannel(vexa, 0, 0x00, 0x80, 0x008200, 2);
  setWramPort(vexa, 0x10000);
  runDma(vexa, 0x09);
  EXPECT_EQ(vexa->ram[0x10000], 0xAA);
  EXPECT_EQ(vexa->ram[0x10001], 0xBB);
  EXPECT_EQ(vexa->ram[0x10002], 0xCC);
  vexa_free(vexa);
}

TEST(DmaGeneral, HdmaInsideADmaTakesTheChannel) {
  Vexa* vexa = tc_newConsole();
  // Channel 0 set for a 1000-byte DMA and enabled for HDMA; a line HDMA falls due during
  // the transfer (at H = 1104), clears its dmaActive and ends the DMA early, after the
  // byte of the wait cycle in which it ran.
  clockTo(vexa, 20, 900);
  setChannel(vexa, 0, 0x00, 0x80, 0x008000, 1000);
  vexa->dma->channel[0].hdmaActive = true;
  vexa->dma->channel[0].terminated = true;  // no HDMA bytes of its own
  setWramPort(vexa, 0x10000);
  runDma(vexa, 0x01);
  EXPECT_FALSE(vexa->dma->channel[0].dmaActive);
  uint32_t moved = vexa->ramAdr - 0x10000;
  EXPECT_GT(moved, 10u);
  EXPECT_LT(moved, 30u);
  EXPECT_EQ(vexa->dma->channel[0].size, 1000 - moved);
  EXPECT_EQ(vexa->dma->channel[0].aAdr, 0x8000 + moved);
  EXPECT_FALSE(vexa->dma->hdmaRunRequested);
  vexa_free(vexa);
}

TEST(Hdma, SetUpAndLineTiming) {
  // Tables in ROM: channel 1 direct mode 1 at $8200, channel 4 indirect mode 0 at
  // $8208 with its data at $8210.
  Vexa* vexa = newConsoleWithData({0x02, 0x11, 0x12, 0x81, 0x21, 0x22, 0x00, 0x00,  //
                                   0x01, 0x10, 0x82, 0x00, 0x00, 0x00, 0x00, 0x00,  //
                                   0x99});
  Dma* dma = vexa->dma;
  clockTo(vexa, 20, 600);
  setChannel(vexa, 1, 0x01, 0x80, 0x008200, 0);
  setChannel(vexa, 4, 0x40, 0x80, 0x008208, 0);
  vexa_write(vexa, 0x4347, 0x00);  // indirect bank
  dma_startDma(dma, 0x12, true);

  uint64_t before = vexa->cycles;
  dma_initHdma(dma, false, 0);
  // 8, then per channel 8, and 16 more for the indirect address.
  EXPECT_EQ(vexa->cycles - before, 8u + 8 + 8 + 16);
  EXPECT_EQ(dma->channel[1].repCount, 0x02);
  EXPECT_EQ(dma->channel[1].tableAdr, 0x8201);
  EXPECT_EQ(dma->channel[4].size, 0x8210);
  EXPECT_EQ(dma->channel[4].tableAdr, 0x820B);
  EXPECT_TRUE(dma->channel[1].doTransfer && dma->channel[4].doTransfer);

  setWramPort(vexa, 0x10000);
  before = vexa->cycles;
  dma_doHdma(dma, false, 0);
  // 8; bytes: 2 (channel 1) + 1 (channel 4), 8 each; counters 8 per channel; channel 4
  // starts its next entry (0 = end, highest active channel: only the high byte, 8).
  EXPECT_EQ(vexa->cycles - before, 8u + 24 + 8 + 8 + 8);
  // Mode 1 writes $2180, then $2181 (the port's low address byte), then channel 4's byte
  // lands at the moved port address.
  EXPECT_EQ(vexa->ram[0x10000], 0x11);
  EXPECT_EQ(vexa->ram[0x10012], 0x99);
  EXPECT_EQ(vexa->ramAdr, 0x10013u);
  EXPECT_TRUE(dma->channel[4].terminated);
  EXPECT_EQ(dma->channel[4].tableAdr, 0x820D);  // entry byte and the high byte only
  EXPECT_EQ(dma->channel[4].size, 0x0000);
  EXPECT_FALSE(dma->channel[1].doTransfer);  // count 2 without repeat: once

  before = vexa->cycles;
  dma_doHdma(dma, false, 0);  // channel 1's second line: no transfer, new entry $81
  EXPECT_EQ(vexa->cycles - before, 8u + 8);
  EXPECT_EQ(dma->channel[1].repCount, 0x81);
  EXPECT_TRUE(dma->channel[1].doTransfer);
  vexa_free(vexa);
}

// One line of a direct-mode table: one unit of its mode's length, each byte to or from its
// B-bus address, and the table pointer past the unit and the next entry's count.
TEST(Hdma, TransferPatternsOfEveryMode) {
  for (const ModePattern& m : kModePatterns) {
    SCOPED_TRACE(testing::Message() << "mode " << m.mode);
    for (bool fromB : {false, true}) {
      SCOPED_TRACE(fromB ? "B to A" : "A to B");
      Vexa* vexa = newConsoleWithPorts();
      Apu* apu = vexa->apu;
      Dma* dma = vexa->dma;
      // Count 1, one unit of data bytes, then count 0 (the end of the table).
      vexa->ram[0x1000] = 0x01;
      for (int j = 0; j < m.unit; j++) vexa->ram[0x1001 + j] = static_cast<uint8_t>(0xA0 + j);
      vexa->ram[0x1001 + m.unit] = 0x00;
      for (int p = 0; p < 4; p++) {
        apu->inPorts[p] = 0;
        apu->outPorts[p] = static_cast<uint8_t>(0xB0 + p);
      }
      setChannel(vexa, 3, static_cast<uint8_t>((fromB ? 0x80 : 0x00) | m.mode), 0x40, 0x7E1000, 0);
      dma_startDma(dma, 0x08, true);
      dma_initHdma(dma, false, 0);
      uint64_t before = vexa->cycles;
      dma_doHdma(dma, false, 0);
      // 8 overhead, 8 per byte, 8 for the count.
      EXPECT_EQ(vexa->cycles - before, 8u + 8 * m.unit + 8);
      EXPECT_EQ(dma->channel[3].tableAdr, 0x1000 + 1 + m.unit + 1);
      EXPECT_TRUE(dma->channel[3].terminated) << "the count after the unit was read as 0";
      if (!fromB) {
        uint8_t want[4] = {0, 0, 0, 0};
        for (int j = 0; j < m.unit; j++) want[m.offsets[j]] = static_cast<uint8_t>(0xA0 + j);
        for (int p = 0; p < 4; p++) EXPECT_EQ(apu->inPorts[p], want[p]) << "port " << p;
      } else {
        for (int j = 0; j < m.unit; j++) {
          EXPECT_EQ(vexa->ram[0x1001 + j], 0xB0 + m.offsets[j]) << "byte " << j;
        }
        EXPECT_EQ(vexa->ram[0x1001 + m.unit], 0) << "the count after the unit";
        for (int p = 0; p < 4; p++) EXPECT_EQ(apu->inPorts[p], 0) << "port " << p;
      }
      vexa_free(vexa);
    }
  }
}

TEST(Hdma, EmptyTableTerminatesAtSetUp) {
  Vexa* vexa = tc_newConsole();
  clockTo(vexa, 20, 600);
  vexa->ram[0x1000] = 0x00;
  setChannel(vexa, 2, 0x00, 0x80, 0x7E1000, 0);
  dma_startDma(vexa->dma, 0x04, true);
  setWramPort(vexa, 0x10000);
  dma_initHdma(vexa->dma, false, 0);
  EXPECT_TRUE(vexa->dma->channel[2].terminated);
  uint64_t before = vexa->cycles;
  dma_doHdma(vexa->dma, false, 0);
  EXPECT_EQ(vexa->cycles - before, 8u);  // enabled but terminated still costs the overhead
  EXPECT_EQ(vexa->ramAdr, 0x10000u);
  // With no channel enabled, neither step takes time.
  dma_startDma(vexa->dma, 0x00, true);
  before = vexa->cycles;
  dma_initHdma(vexa->dma, false, 0);
  dma_doHdma(vexa->dma, false, 0);
  EXPECT_EQ(vexa->cycles, before);
  vexa_free(vexa);
}

TEST(Hdma, PerLineLogFromTheCartridge) {
  Vexa* vexa = tc_loadCart("hdma_log");
  ASSERT_NE(vexa, nullptr);
  // What the three tables of hdma_log.s transfer, line by line (channel order).
  std::vector<uint8_t> expected;
  for (int line = 0; line <= 224; line++) {
    if (line == 0) expected.push_back(0xA0);
    if (line == 3) expected.push_back(0xB0);
    if (line == 4) expected.push_back(0xB1);
    if (line == 5) expected.push_back(0xC0);
    expected.push_back(static_cast<uint8_t>(line));
    if (line == 0) expected.insert(expected.end(), {0xD0, 0xD1});
    if (line == 1) expected.insert(expected.end(), {0xD2, 0xD3});
    if (line == 2) expected.insert(expected.end(), {0xE0, 0xE1});
  }
  for (int frames : {2, 5}) {
    tc_runFrames(vexa, frames == 2 ? 2 : 3);
    ASSERT_TRUE(tc_done(vexa));
    std::vector<uint8_t> log(vexa->ram + kTcResultBase + 0x100,
                             vexa->ram + kTcResultBase + 0x100 + expected.size());
    EXPECT_EQ(log, expected) << "after " << frames << " frames";
    // Nothing more was written: the port stopped right after the log.
    EXPECT_EQ(vexa->ramAdr, kTcResultBase + 0x100 + expected.size());
  }
  vexa_free(vexa);
}
