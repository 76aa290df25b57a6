// Rendered lines per second of the picture unit for a busy mode-1 scene: three scrolled
// background layers with mixed priorities and flips, 64 sprites of which up to 32 share a
// line, a window on BG2 and half-additive colour math with the sub screen.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ppu.h"
#include "vexa.h"

static void w(Ppu* ppu, int reg, int val) { ppu_write(ppu, reg & 0xFF, (uint8_t)val); }

static void buildScene(Ppu* ppu) {
  srand(1);
  for (int i = 0; i < 0x8000; i++) ppu->vram[i] = (uint16_t)(rand() & 0xFFFF);
  // Tilemaps with random tiles in the first 256, palettes, priorities and flips.
  for (int map = 0; map < 3; map++) {
    for (int i = 0; i < 2048; i++) ppu->vram[map * 0x800 + i] = (uint16_t)(rand() & 0xFCFF);
  }
  for (int i = 0; i < 256; i++) ppu->cgram[i] = (uint16_t)(rand() & 0x7FFF);
  for (int n = 0; n < 128; n++) {
    int x = n < 64 ? (n * 37) % 256 : 256;  // sprites 64-127 parked out of range
    ppu->oam[2 * n] = (uint16_t)((x & 0xFF) | (((n * 13) % 200) << 8));
    ppu->oam[2 * n + 1] = (uint16_t)((rand() & 0xFF) | (rand() & 0xFE00));
  }
  for (int i = 0; i < 32; i++) ppu->highOam[i] = i < 16 ? 0xAA : 0x55;
  w(ppu, 0x2100, 0x0F);
  w(ppu, 0x2101, 0x02);         // 8 and 32 pixel sprites, tiles at $4000
  w(ppu, 0x2105, 0x01 | 0x20);  // mode 1, BG2 with 16 x 16 tiles
  w(ppu, 0x2107, 0x03);         // BG1 64 x 64 at $0000
  w(ppu, 0x2108, 0x08 | 0x01);  // BG2 64 x 32 at $0800
  w(ppu, 0x2109, 0x10);         // BG3 at $1000
  w(ppu, 0x210B, 0x32);
  w(ppu, 0x210C, 0x05);
  for (int reg = 0x210D; reg <= 0x2112; reg++) {
    w(ppu, reg, rand() & 0xFF);
    w(ppu, reg, rand() & 0x03);
  }
  w(ppu, 0x2123, 0x20);  // BG2: window 1
  w(ppu, 0x2126, 40);
  w(ppu, 0x2127, 200);
  w(ppu, 0x212C, 0x13);  // main: BG1, BG2, sprites
  w(ppu, 0x212D, 0x04);  // sub: BG3
  w(ppu, 0x212E, 0x02);
  w(ppu, 0x2130, 0x02);  // math with the sub screen
  w(ppu, 0x2131, 0x53);  // BG1, BG2, sprites; halved
}

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 600;
  if (frames <= 0) frames = 600;
  Vexa* vexa = new Vexa{};
  Ppu* ppu = ppu_init(vexa);
  ppu_reset(ppu);
  buildScene(ppu);
  auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    ppu_handleFrameStart(ppu);
    for (int line = 1; line <= 224; line++) ppu_runLine(ppu, line);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long lines = (long)frames * 224;
  printf("picture unit, busy mode-1 scene: %ld lines in %.3f s = %.0f lines/s (%.1f frames/s)\n",
         lines, seconds, lines / seconds, frames / seconds);
  printf("sprite flags of the last frame: rangeOver %d, timeOver %d\n", ppu->rangeOver,
         ppu->timeOver);
  ppu_free(ppu);
  delete vexa;
  return 0;
}
