// Picture unit registers and memories: the data ports of VRAM, CGRAM and OAM, the scroll
// and mode-7 latches, the multiplier, the counters, the clock hooks and the state section.
#include <vector>

#include "ppu_fixture.h"
#include "statehandler.h"

using PpuRegs = PpuTest;

TEST_F(PpuRegs, ResetBlanksDisplayAndKeepsPixelFormat) {
  ppu_setPixelOutputFormat(ppu, ppu_pixelOutputFormatXBGR);
  ppu->mode = 3;
  ppu->vram[5] = 1;
  ppu->pixelBuffer[100] = 9;
  ppu_reset(ppu);
  EXPECT_TRUE(ppu->forcedBlank);
  EXPECT_EQ(ppu->brightness, 0);
  EXPECT_EQ(ppu->vramIncrement, 1);
  EXPECT_EQ(ppu->mosaicSize, 1);
  EXPECT_EQ(ppu->mosaicStartLine, 1);
  EXPECT_EQ(ppu->mode, 0);
  EXPECT_EQ(ppu->vram[5], 0);
  EXPECT_EQ(ppu->pixelBuffer[100], 0);
  EXPECT_EQ(ppu->pixelOutputFormat, ppu_pixelOutputFormatXBGR);
  EXPECT_EQ(ppu->vexa, vexa);
}

TEST_F(PpuRegs, InitSelectsTheHostPixelFormat) {
  Ppu* fresh = ppu_init(vexa);
  EXPECT_EQ(fresh->pixelOutputFormat, ppu_pixelOutputFormatBGRX);
  ppu_free(fresh);
}

TEST_F(PpuRegs, VramRemapModes) {
  struct Case {
    uint8_t vmain;  // $2115 value
    uint16_t pointer;
    uint16_t word;  // the word the data port reaches
  } cases[] = {
      {0x00, 0x0123, 0x0123}, {0x04, 0x0123, 0x0119},  // mode 1: 8-bit rotation of the low 8 bits
      {0x04, 0x00FF, 0x00FF}, {0x08, 0x0123, 0x011C},  // mode 2: 9-bit rotation
      {0x08, 0x01FF, 0x01FF}, {0x08, 0x0041, 0x0009},
      {0x0C, 0x0381, 0x000F},  // mode 3: 10-bit rotation
      {0x0C, 0x8001, 0x8008},  // the pointer's bit 15 survives, the access masks it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vmain " << int(c.vmain) << " pointer " << c.pointer);
    memset(ppu->vram, 0, sizeof(ppu->vram));
    w(0x2115, c.vmain | 0x80);
    w(0x2116, c.pointer & 0xFF);
    w(0x2117, c.pointer >> 8);
    w(0x2118, 0x34);
    w(0x2119, 0x12);
    EXPECT_EQ(ppu->vram[c.word & 0x7FFF], 0x1234);
    EXPECT_EQ(ppu->vramPointer, (uint16_t)(c.pointer + 1));
  }
}

TEST_F(PpuRegs, VramIncrementStepsAndWhichByteSteps) {
  struct Case {
    uint8_t vmain;
    uint16_t afterLow, afterHigh;  // pointer after a $2118 write, then after $2119
  } cases[] = {
      {0x00, 0x101, 0x101}, {0x01, 0x120, 0x120}, {0x02, 0x180, 0x180},
      {0x03, 0x180, 0x180}, {0x80, 0x100, 0x101}, {0x81, 0x100, 0x120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.vmain));
    w(0x2115, c.vmain);
    w(0x2116, 0x00);
    w(0x2117, 0x01);
    w(0x2118, 0xAA);
    EXPECT_EQ(ppu->vramPointer, c.afterLow);
    w(0x2119, 0xBB);
    EXPECT_EQ(ppu->vramPointer, c.afterHigh);
  }
}

TEST_F(PpuRegs, VramReadPortPrefetch) {
  ppu->vram[0x200] = 0x1111;
  ppu->vram[0x201] = 0x2222;
  ppu->vram[0x202] = 0x3333;
  // Low byte steps: the first two reads return the word prefetched by the address write.
  w(0x2115, 0x00);
  w(0x2116, 0x00);
  w(0x2117, 0x02);
  EXPECT_EQ(ppu->vramReadBuffer, 0x1111);
  EXPECT_EQ(r(0x2139), 0x11);
  EXPECT_EQ(r(0x2139), 0x11);
  EXPECT_EQ(r(0x2139), 0x22);
  EXPECT_EQ(ppu->vramPointer, 0x203);
  EXPECT_EQ(ppu->ppu1openBus, 0x22);
  // High byte steps: the low byte does not refetch.
  w(0x2115, 0x80);
  w(0x2116, 0x01);
  EXPECT_EQ(r(0x2139), 0x22);
  EXPECT_EQ(r(0x213A), 0x22);
  EXPECT_EQ(r(0x213A), 0x22);
  EXPECT_EQ(r(0x213A), 0x33);
  EXPECT_EQ(ppu->vramPointer, 0x204);
}

TEST_F(PpuRegs, CgramWriteAndReadSequence) {
  ppu->cgram[4] = 0x1234;
  w(0x2121, 4);
  w(0x2122, 0xCD);
  EXPECT_EQ(ppu->cgram[4], 0x1234);  // one write stores nothing
  w(0x2122, 0x7B);
  EXPECT_EQ(ppu->cgram[4], 0x7BCD);
  EXPECT_EQ(ppu->cgramPointer, 5);
  // A pointer write in between discards the pending low byte.
  w(0x2122, 0x11);
  w(0x2121, 6);
  w(0x2122, 0x22);
  w(0x2122, 0x33);
  EXPECT_EQ(ppu->cgram[5], 0);
  EXPECT_EQ(ppu->cgram[6], 0x3322);
  // The pointer wraps after colour 255; bit 15 keeps whatever was written.
  w(0x2121, 255);
  w(0x2122, 0x01);
  w(0x2122, 0x80);
  EXPECT_EQ(ppu->cgram[255], 0x8001);
  EXPECT_EQ(ppu->cgramPointer, 0);
  // Reads: low byte, then 7 bits of the high byte with bit 7 from the second open bus.
  ppu->ppu2openBus = 0x80;
  w(0x2121, 4);
  EXPECT_EQ(r(0x213B), 0xCD);
  EXPECT_EQ(r(0x213B), 0x7B | 0x80);
  EXPECT_EQ(ppu->cgramPointer, 5);
  ppu->cgram[255] = 0xFFFF;
  ppu->ppu2openBus = 0;
  w(0x2121, 255);
  EXPECT_EQ(r(0x213B), 0xFF);
  EXPECT_EQ(r(0x213B), 0xFF);  // bit 7 comes from the low byte just read, not from CGRAM
  ppu->cgram[0] = 0x80FF;
  ppu->ppu2openBus = 0;
  w(0x2121, 0);
  ppu->cgramSecondWrite = true;
  EXPECT_EQ(r(0x213B), 0x00);  // CGRAM bit 15 never shows
}

TEST_F(PpuRegs, OamWriteSequenceFillsLowThenHighTable) {
  w(0x2102, 0);
  w(0x2103, 0);
  for (int i = 0; i < 544; i++) w(0x2104, (uint8_t)i);
  for (int n = 0; n < 256; n++) {
    ASSERT_EQ(ppu->oam[n], (((2 * n + 1) & 0xFF) << 8) | ((2 * n) & 0xFF)) << n;
  }
  for (int i = 0; i < 32; i++) ASSERT_EQ(ppu->highOam[i], (uint8_t)(512 + i)) << i;
  EXPECT_TRUE(ppu->oamInHigh);
  EXPECT_EQ(ppu->oamAdr, 16);
  // Further writes go on into the high table, modulo 16 words, until the address wraps.
  w(0x2104, 0xA1);
  w(0x2104, 0xA2);
  EXPECT_EQ(ppu->highOam[0], 0xA1);
  EXPECT_EQ(ppu->highOam[1], 0xA2);
  for (int i = 0; i < 2 * (256 - 17); i++) w(0x2104, 0x00);
  EXPECT_EQ(ppu->oamAdr, 0);
  EXPECT_FALSE(ppu->oamInHigh);
  w(0x2104, 0x55);
  w(0x2104, 0x66);
  EXPECT_EQ(ppu->oam[0], 0x6655);
}

TEST_F(PpuRegs, OamAddressReloadAndRead) {
  ppu->oam[3] = 0xBEEF;
  ppu->highOam[6] = 0x42;
  ppu->highOam[7] = 0x43;
  w(0x2102, 3);
  w(0x2103, 0x80);
  EXPECT_TRUE(ppu->objPriority);
  EXPECT_EQ(r(0x2138), 0xEF);
  EXPECT_EQ(r(0x2138), 0xBE);
  EXPECT_EQ(ppu->oamAdr, 4);
  EXPECT_EQ(ppu->ppu1openBus, 0xBE);
  // The high table through $2103 bit 0, addressed by the low 4 bits of the word address.
  w(0x2102, 0x13);
  w(0x2103, 0x01);
  EXPECT_EQ(r(0x2138), 0x42);
  EXPECT_EQ(r(0x2138), 0x43);
  // A half-finished word is forgotten on an address write; vblank reloads the address
  // unless the display is blanked.
  w(0x2102, 0x20);
  w(0x2103, 0x00);
  w(0x2104, 0x99);
  ppu->forcedBlank = true;
  ppu_handleVblank(ppu);
  EXPECT_TRUE(ppu->oamSecondWrite);
  ppu->forcedBlank = false;
  ppu->oamAdr = 0x30;
  ppu_handleVblank(ppu);
  EXPECT_EQ(ppu->oamAdr, 0x20);
  EXPECT_FALSE(ppu->oamSecondWrite);
  EXPECT_FALSE(ppu->oamInHigh);
}

TEST_F(PpuRegs, ScrollLatches) {
  w(0x210F, 0x12);
  w(0x210F, 0x01);
  EXPECT_EQ(ppu->bgLayer[1].hScroll, 0x112);
  // A vertical write in between supplies bits 3-7 of the next horizontal low byte, the
  // last horizontal write bits 0-2.
  w(0x2111, 0x07);
  w(0x2112, 0xF8);
  w(0x2111, 0x02);
  EXPECT_EQ(ppu->bgLayer[2].hScroll, 0x2FF);
  w(0x2114, 0x34);
  w(0x2114, 0x03);
  EXPECT_EQ(ppu->bgLayer[3].vScroll, 0x334);
  // BG1's scroll registers also carry the mode-7 scroll (13 bits through m7prev).
  w(0x210D, 0xFF);
  w(0x210D, 0x1F);
  EXPECT_EQ(ppu->m7matrix[6], 0x1FFF);
  EXPECT_EQ(ppu->bgLayer[0].hScroll, 0x3FF);
  w(0x210E, 0x00);
  w(0x210E, 0x21);
  EXPECT_EQ(ppu->m7matrix[7], 0x0100);
  EXPECT_EQ(ppu->bgLayer[0].vScroll, 0x100);
}

TEST_F(PpuRegs, Mode7Product) {
  struct Case {
    uint8_t a0, a1, b0, b1;
    uint32_t product;  // 24 bits
  } cases[] = {
      {0x00, 0x10, 0x02, 0xFF, 0xFFF000},  // $1000 x -1
      {0x03, 0x00, 0x00, 0x05, 15},
      {0x00, 0x80, 0x00, 0x80, 0x400000},  // -32768 x -128
      {0xFF, 0x7F, 0x00, 0x7F, 0x3F7F81},  // 32767 x 127
  };
  for (const Case& c : cases) {
    w(0x211B, c.a0);
    w(0x211B, c.a1);
    w(0x211C, c.b0);
    w(0x211C, c.b1);
    uint32_t got = r(0x2134) | (r(0x2135) << 8) | (r(0x2136) << 16);
    EXPECT_EQ(got, c.product);
    EXPECT_EQ(ppu->ppu1openBus, c.product >> 16);
  }
}

TEST_F(PpuRegs, CounterLatchAndStatusReads) {
  vexa->hPos = 4 * 0x123;
  vexa->vPos = 0x105;
  vexa->openBus = 0x5A;
  EXPECT_EQ(r(0x2137), 0x5A);
  ppu->ppu2openBus = 0xFE;
  EXPECT_EQ(r(0x213C), 0x23);
  EXPECT_EQ(r(0x213C), 0x01 | (0x23 & 0xFE));
  EXPECT_EQ(r(0x213D), 0x05);
  EXPECT_EQ(r(0x213D), 0x01 | 0x04);
  EXPECT_EQ(r(0x213C), 0x23);  // toggled back to the low byte
  // $213F: bit 6 once after a latch; the read resets the byte toggles.
  vexa->palTiming = true;
  ppu->evenFrame = false;
  ppu->ppu2openBus = 0xFF;
  EXPECT_EQ(r(0x213F), 0x03 | 0x10 | 0x20 | 0x40);
  EXPECT_FALSE(ppu->hCountSecond);
  EXPECT_EQ(r(0x213F) & 0x40, 0);
  ppu->rangeOver = true;
  ppu->ppu1openBus = 0xFF;
  EXPECT_EQ(r(0x213E), 0x01 | 0x10 | 0x40);
}

TEST_F(PpuRegs, OpenBusGroups) {
  vexa->openBus = 0x77;
  ppu->ppu1openBus = 0x33;
  for (uint16_t reg : {0x2100, 0x2103, 0x2107, 0x2110, 0x2117, 0x2121, 0x2133}) {
    EXPECT_EQ(r(reg), 0x77) << reg;
  }
  for (uint16_t reg : {0x2104, 0x2106, 0x2108, 0x2115, 0x2118, 0x2126, 0x212A}) {
    EXPECT_EQ(r(reg), 0x33) << reg;
  }
}

TEST_F(PpuRegs, RegisterFieldDecoding) {
  w(0x2101, 0xA3 | 0x18);  // size 5, table 3 << 13, second table gap 4 << 12
  EXPECT_EQ(ppu->objSize, 5);
  EXPECT_EQ(ppu->objTileAdr1, 0x6000);
  EXPECT_EQ(ppu->objTileAdr2, 0xA000);
  w(0x2101, 0x1F);  // the second table wraps in 16 bits: $E000 + $4000
  EXPECT_EQ(ppu->objTileAdr2, 0x2000);
  vexa->vPos = 0x123;
  w(0x2106, 0x35);
  EXPECT_EQ(ppu->mosaicSize, 4);
  EXPECT_EQ(ppu->mosaicStartLine, 0x23);
  EXPECT_TRUE(ppu->bgLayer[0].mosaicEnabled);
  EXPECT_FALSE(ppu->bgLayer[1].mosaicEnabled);
  EXPECT_TRUE(ppu->bgLayer[2].mosaicEnabled);
  w(0x2109, 0x7E);
  EXPECT_EQ(ppu->bgLayer[2].tilemapAdr, 0x7C00);
  EXPECT_FALSE(ppu->bgLayer[2].tilemapWider);
  EXPECT_TRUE(ppu->bgLayer[2].tilemapHigher);
  w(0x210C, 0x5A);
  EXPECT_EQ(ppu->bgLayer[2].tileAdr, 0xA000);
  EXPECT_EQ(ppu->bgLayer[3].tileAdr, 0x5000);
  w(0x2123, 0x9C);
  EXPECT_FALSE(ppu->windowLayer[0].window1inversed);
  EXPECT_FALSE(ppu->windowLayer[0].window1enabled);
  EXPECT_TRUE(ppu->windowLayer[0].window2inversed);
  EXPECT_TRUE(ppu->windowLayer[0].window2enabled);
  EXPECT_TRUE(ppu->windowLayer[1].window1inversed);
  EXPECT_TRUE(ppu->windowLayer[1].window2enabled);
  w(0x212B, 0x0E);
  EXPECT_EQ(ppu->windowLayer[4].maskLogic, 2);
  EXPECT_EQ(ppu->windowLayer[5].maskLogic, 3);
  w(0x2132, 0x20 | 0x11);
  w(0x2132, 0xC0 | 0x05);
  EXPECT_EQ(ppu->fixedColorR, 0x11);
  EXPECT_EQ(ppu->fixedColorG, 0x05);
  EXPECT_EQ(ppu->fixedColorB, 0x05);
  w(0x2130, 0xD3);
  EXPECT_EQ(ppu->clipMode, 3);
  EXPECT_EQ(ppu->preventMathMode, 1);
  EXPECT_TRUE(ppu->addSubscreen);
  EXPECT_TRUE(ppu->directColor);
  // Mode-7 centre keeps 13 bits; the matrix words keep 16.
  w(0x211F, 0xFF);
  w(0x211F, 0xFF);
  EXPECT_EQ(ppu->m7matrix[4], 0x1FFF);
  w(0x211E, 0x00);
  w(0x211E, 0x80);
  EXPECT_EQ(ppu->m7matrix[3], -32768);
}

TEST_F(PpuRegs, ClockHooks) {
  ppu->timeOver = ppu->rangeOver = true;
  ppu->mosaicStartLine = 9;
  bool even = ppu->evenFrame;
  ppu_handleFrameStart(ppu);
  EXPECT_FALSE(ppu->timeOver);
  EXPECT_FALSE(ppu->rangeOver);
  EXPECT_EQ(ppu->mosaicStartLine, 1);
  EXPECT_NE(ppu->evenFrame, even);
  w(0x2133, 0x05);
  EXPECT_TRUE(ppu_checkOverscan(ppu));
  EXPECT_TRUE(ppu->frameOverscan);
  EXPECT_FALSE(ppu->frameInterlace);
  ppu_handleVblank(ppu);
  EXPECT_TRUE(ppu->frameInterlace);
  w(0x2133, 0x00);
  EXPECT_FALSE(ppu_checkOverscan(ppu));
}

// Offsets of the picture-unit section of the save-state image.
TEST_F(PpuRegs, StateSectionLayout) {
  memset(reinterpret_cast<uint8_t*>(ppu) + sizeof(Vexa*), 0, sizeof(Ppu) - sizeof(Vexa*));
  ppu->vramIncrementOnHigh = true;             // byte 0
  ppu->countersLatched = true;                 // byte 34
  ppu->vramRemapMode = 2;                      // byte 35
  ppu->ppu2openBus = 0xAB;                     // byte 59
  ppu->vramPointer = 0x1234;                   // 60
  ppu->vCount = 0x0107;                        // 72
  ppu->m7matrix[0] = -2;                       // 74
  ppu->m7startY = -3;                          // 94
  ppu->bgLayer[1].mosaicEnabled = true;        // 98 + 12 + 3
  ppu->bgLayer[3].tileAdr = 0x7000;            // 98 + 36 + 10
  ppu->layer[4].subScreenWindowed = true;      // 146 + 16 + 3
  ppu->windowLayer[2].window1inversed = true;  // 166 + 10 + 1
  ppu->windowLayer[5].maskLogic = 3;           // 166 + 25 + 4
  ppu->vram[0x7FFF] = 0xCAFE;                  // 196 + 65534
  ppu->cgram[1] = 0x7FFF;                      // 65732 + 2
  ppu->oam[255] = 0x0102;                      // 66244 + 510
  ppu->highOam[31] = 0x99;                     // 66756 + 31
  ppu->objPixelBuffer[0] = 0x85;               // 66788
  ppu->objPriorityBuffer[255] = 3;             // 67044 + 255
  StateHandler* sh = sh_init(true, nullptr, 0);
  ppu_handleState(ppu, sh);
  ASSERT_EQ(sh->offset, 67300);
  const uint8_t* d = sh->data;
  EXPECT_EQ(d[0], 1);
  EXPECT_EQ(d[34], 1);
  EXPECT_EQ(d[35], 2);
  EXPECT_EQ(d[59], 0xAB);
  EXPECT_EQ(d[60] | d[61] << 8, 0x1234);
  EXPECT_EQ(d[72] | d[73] << 8, 0x0107);
  EXPECT_EQ(d[74] | d[75] << 8, 0xFFFE);
  EXPECT_EQ(d[94], 0xFD);
  EXPECT_EQ(d[97], 0xFF);
  EXPECT_EQ(d[98 + 12 + 3], 1);
  EXPECT_EQ(d[98 + 36 + 10] | d[98 + 36 + 11] << 8, 0x7000);
  EXPECT_EQ(d[146 + 16 + 3], 1);
  EXPECT_EQ(d[166 + 10 + 1], 1);
  EXPECT_EQ(d[166 + 25 + 4], 3);
  EXPECT_EQ(d[196 + 65534] | d[196 + 65535] << 8, 0xCAFE);
  EXPECT_EQ(d[65732 + 2] | d[65732 + 3] << 8, 0x7FFF);
  EXPECT_EQ(d[66244 + 510] | d[66244 + 511] << 8, 0x0102);
  EXPECT_EQ(d[66756 + 31], 0x99);
  EXPECT_EQ(d[66788], 0x85);
  EXPECT_EQ(d[67044 + 255], 3);
  int count = 0;
  for (int i = 0; i < sh->offset; i++) count += d[i] != 0;
  EXPECT_EQ(count, 28);  // nothing else was set: every field is where it belongs

  // Loading the image back restores the same state into a different one.
  std::vector<uint8_t> image(d, d + sh->offset);
  sh_free(sh);
  ppu_reset(ppu);
  StateHandler* ld = sh_init(false, image.data(), (int)image.size());
  ppu_handleState(ppu, ld);
  sh_free(ld);
  EXPECT_EQ(ppu->windowLayer[2].window1inversed, true);
  EXPECT_EQ(ppu->windowLayer[2].window1enabled, false);
  EXPECT_EQ(ppu->m7startY, -3);
  EXPECT_EQ(ppu->vram[0x7FFF], 0xCAFE);
  EXPECT_EQ(ppu->forcedBlank, false);  // saved as false before the reset
  StateHandler* again = sh_init(true, nullptr, 0);
  ppu_handleState(ppu, again);
  ASSERT_EQ(again->offset, (int)image.size());
  EXPECT_EQ(memcmp(again->data, image.data(), image.size()), 0);
  sh_free(again);
}
