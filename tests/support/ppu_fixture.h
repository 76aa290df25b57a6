// A picture unit on a bare console record, for tests that drive the registers directly
// and render single lines. Only the console's openBus, hPos, vPos and palTiming are used.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "ppu.h"
#include "vexa.h"

struct Rgb8 {
  int r, g, b;
  bool operator==(const Rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
};

inline std::ostream& operator<<(std::ostream& os, const Rgb8& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << ")";
}

// 8-bit component of a 5-bit one at full brightness.
constexpr int c8(int c) { return (c << 3) | (c >> 2); }
constexpr Rgb8 rgb5(int r, int g, int b) { return {c8(r), c8(g), c8(b)}; }
constexpr uint16_t bgr15(int r, int g, int b) { return r | (g << 5) | (b << 10); }

class PpuTest : public ::testing::Test {
 protected:
  Vexa* vexa = nullptr;
  Ppu* ppu = nullptr;

  void SetUp() override {
    vexa = new Vexa{};
    ppu = ppu_init(vexa);
    vexa->ppu = ppu;
    ppu_reset(ppu);
    ppu->evenFrame = true;  // line y lands in buffer row y - 1
    // Park every sprite at X = -256, where none is ever in range.
    memset(ppu->highOam, 0x55, sizeof(ppu->highOam));
  }
  void TearDown() override {
    ppu_free(ppu);
    delete vexa;
  }

  void w(uint16_t reg, uint8_t val) { ppu_write(ppu, reg & 0xFF, val); }
  uint8_t r(uint16_t reg) { return ppu_read(ppu, reg & 0xFF); }

  // Display on at full brightness.
  void displayOn() { w(0x2100, 0x0F); }

  void setColor(int index, uint16_t color) {
    w(0x2121, index);
    w(0x2122, color & 0xFF);
    w(0x2122, color >> 8);
  }

  void vramWord(uint16_t adr, uint16_t val) { ppu->vram[adr & 0x7FFF] = val; }

  // One tile of a solid colour index at VRAM word address base (2, 4 or 8 bits per pixel).
  void solidTile(uint16_t base, int depth, int index) {
    for (int row = 0; row < 8; row++) {
      for (int plane = 0; plane < depth; plane += 2) {
        uint16_t lo = (index >> plane) & 1 ? 0xFF : 0;
        uint16_t hi = (index >> (plane + 1)) & 1 ? 0xFF00 : 0;
        vramWord(base + 4 * plane + row, lo | hi);
      }
    }
  }

  // A tile row with its own colour index per column (col 0 = leftmost), 2-8 bpp.
  void tileRow(uint16_t base, int depth, int row, const int idx[8]) {
    for (int plane = 0; plane < depth; plane += 2) {
      uint16_t word = 0;
      for (int col = 0; col < 8; col++) {
        int bit = 7 - col;
        if ((idx[col] >> plane) & 1) word |= 1 << bit;
        if ((idx[col] >> (plane + 1)) & 1) word |= 1 << (8 + bit);
      }
      vramWord(base + 4 * plane + row, word);
    }
  }

  // Fills a 32x32 tilemap at adr with one entry.
  void fillTilemap(uint16_t adr, uint16_t entry) {
    for (int i = 0; i < 1024; i++) vramWord(adr + i, entry);
  }

  // 4-byte pixel px (0-511) of rendered line y, decoded from the current pixel format.
  Rgb8 pixelAt(int y, int px) {
    int row = ppu->evenFrame ? y - 1 : y - 1 + 239;
    const uint8_t* p = ppu->pixelBuffer + row * 2048 + px * 4;
    int o = ppu->pixelOutputFormat == ppu_pixelOutputFormatXBGR ? 0 : 1;
    return {p[o + 2], p[o + 1], p[o + 0]};
  }
  // The main-screen (right) pixel of dot x.
  Rgb8 dot(int y, int x) { return pixelAt(y, 2 * x + 1); }
  // The left pixel of dot x (the sub screen in hires).
  Rgb8 dotLeft(int y, int x) { return pixelAt(y, 2 * x); }

  // Sprite n: 9-bit x, y, tile, attribute bits 8-15 (table, palette, priority, flips), large.
  void sprite(int n, int x, int y, int tile, int attrHigh, bool large = false) {
    ppu->oam[2 * n] = (x & 0xFF) | ((y & 0xFF) << 8);
    ppu->oam[2 * n + 1] = (tile & 0xFF) | (attrHigh << 8);
    uint8_t& h = ppu->highOam[n >> 2];
    int shift = 2 * (n & 3);
    h = (h & ~(3 << shift)) | ((((x >> 8) & 1) | (large << 1)) << shift);
  }
};
