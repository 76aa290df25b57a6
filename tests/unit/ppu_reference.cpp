// The line renderer against a plain dot-by-dot evaluation of the same rules: for each dot
// the main screen (and the sub screen where needed) walks the mode's priority slots front
// to back with their window tests, then clip, colour math and brightness. Sprite pixels
// come from OAM and VRAM by the sprite rules here too (range and sliver limits, sizes,
// flips), not from the renderer's sprite line. The renderer computes whole layer lines
// first; on random scenes both must give the same bytes.
#include <algorithm>
#include <random>
#include <vector>

#include "ppu_fixture.h"

namespace {

// Computes the expected bytes of one picture line from the registers and memories in Ppu, then
// holds the line renderer to them. For each line, referenceLine prepares the mode 7 start position
// and the sprite pixels once, then asks getPixel for each dot of the main screen and, where colour
// math or a high-resolution mode needs it, of the sub screen. getPixel walks the slot tables below
// and takes the first opaque pixel. The test calls ppu_runLine first and the reference second on
// the same Ppu, which the reference functions only read.
const int kSlotCount[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};
// Each row lists layers front to back: 0 to 3 are backgrounds, 4 is sprites. Rows 0 to 7 are the
// modes, row 8 is mode 1 with bg3priority and row 9 is mode 7 with m7extBg. Short rows are padded
// with zeros, which would read as background 0, so kSlotCount must match each row's length.
const int kSlotLayer[10][12] = {
    {4, 0, 1, 4, 0, 1, 4, 2, 3, 4, 2, 3},
    {4, 0, 1, 4, 0, 1, 4, 2, 4, 2},
    {4, 0, 4, 1, 4, 0, 4, 1},
    {4, 0, 4, 1, 4, 0, 4, 1},
    {4, 0, 4, 1, 4, 0, 4, 1},
    {4, 0, 4, 1, 4, 0, 4, 1},
    {4, 0, 4, 4, 0, 4},
    {4, 4, 4, 0, 4},
    {2, 4, 0, 1, 4, 0, 1, 4, 4, 2},
    {4, 4, 1, 4, 0, 4, 1},
};
// Parallel to kSlotLayer: the priority a pixel must have to count in that slot. Change both tables
// together.
const int kSlotPrio[10][12] = {
    {3, 1, 1, 2, 0, 0, 1, 1, 1, 0, 0, 0},
    {3, 1, 1, 2, 0, 0, 1, 1, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 1, 0, 0, 0},
    {3, 1, 2, 1, 0, 0},
    {3, 2, 1, 0, 0},
    {1, 3, 1, 1, 2, 0, 0, 1, 0, 0},
    {3, 2, 1, 1, 0, 0, 0},
};
// Bits per pixel of each background. 5 marks a background that the row's slots never name; the 7
// in the last row keeps direct colour, which asks for exactly 8, away from mode 7's second layer.
const int kDepth[10][4] = {{2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
                           {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5}};

int mosaicLine(const Ppu* p, int y) {
  int d = (y - p->mosaicStartLine) % p->mosaicSize;
  if (d < 0) d += p->mosaicSize;
  return y - d;
}

// Tells whether dot x lies in the combined window of layer l; index 5 is the colour window. Both
// edges are inclusive, so left > right makes an empty window, which inversion turns into the whole
// line. With neither window enabled the answer is false whatever the inversion bits say.
bool windowState(const Ppu* p, int l, int x) {
  const WindowLayer& wl = p->windowLayer[l];
  bool in1 = p->window1left <= x && x <= p->window1right;
  bool in2 = p->window2left <= x && x <= p->window2right;
  if (!wl.window1enabled && !wl.window2enabled) return false;
  if (!wl.window2enabled) return in1 != wl.window1inversed;
  if (!wl.window1enabled) return in2 != wl.window2inversed;
  in1 = in1 != wl.window1inversed;
  in2 = in2 != wl.window2inversed;
  switch (wl.maskLogic) {
    case 0: return in1 || in2;
    case 1: return in1 && in2;
    case 2: return in1 != in2;
    default: return in1 == in2;
  }
}

// A map screen has 32 x 32 entries, and the next bit of x or y picks the neighbouring screen. With
// both shifts 3 and a map both wider and higher, (300, 260) is column 5, row 0 of the fourth
// screen: tilemapAdr + 0x400 + 0x800 + 5.
uint16_t mapWord(const Ppu* p, const BgLayer& bg, int x, int y, int colShift, int rowShift) {
  uint16_t adr = bg.tilemapAdr + ((((y >> rowShift) & 31) << 5) | ((x >> colShift) & 31));
  if ((x & (0x100 << (colShift - 3))) && bg.tilemapWider) adr += 0x400;
  if ((y & (0x100 << (rowShift - 3))) && bg.tilemapHigher) adr += bg.tilemapWider ? 0x800 : 0x400;
  return p->vram[adr & 0x7FFF];
}

// Returns 0 both for a transparent pixel and for a tile of the other priority, so getPixel simply
// moves on to its next slot.
int bgPixel(const Ppu* p, int x, int y, int l, int prio) {
  const BgLayer& bg = p->bgLayer[l];
  bool wide = bg.bigTiles || p->mode == 5 || p->mode == 6;
  uint16_t entry = mapWord(p, bg, x, y, wide ? 4 : 3, bg.bigTiles ? 4 : 3);
  if (((entry >> 13) & 1) != prio) return 0;
  int palette = (entry >> 10) & 7;
  int row = (entry & 0x8000) ? 7 - (y & 7) : y & 7;
  int col = (entry & 0x4000) ? x & 7 : 7 - (x & 7);
  int t = entry & 0x3FF;
  // The right half of a wide tile is the next tile number, and a horizontal flip swaps the halves;
  // the row below does the same vertically with 16.
  if (wide && ((x >> 3) & 1) != ((entry >> 14) & 1)) t += 1;
  if (bg.bigTiles && ((y >> 3) & 1) != ((entry >> 15) & 1)) t += 16;
  int depth = kDepth[p->mode][l];
  // In mode 0 each background has 32 colours of its own: palette 3 of layer 2 becomes 19, so
  // colour index 1 gives 19 * 4 + 1 = 77.
  if (p->mode == 0) palette += 8 * l;
  int base = bg.tileAdr + (t & 0x3FF) * 4 * depth + row;
  int index = 0;
  for (int plane = 0; plane < depth; plane += 2) {
    uint16_t wd = p->vram[(base + 4 * plane) & 0x7FFF];
    index |= ((wd >> col) & 1) << plane;
    index |= ((wd >> (8 + col)) & 1) << (plane + 1);
  }
  if (index == 0) return 0;
  return index + palette * (depth == 2 ? 4 : depth == 4 ? 16 : 256);
}

uint16_t offsetValue(const Ppu* p, int col, int row) {
  const BgLayer& bg3 = p->bgLayer[2];
  int shift = bg3.bigTiles ? 4 : 3;
  return mapWord(p, bg3, 8 * col + bg3.hScroll, 8 * row + bg3.vScroll, shift, shift);
}

// Replaces the scroll of one tile column with values from background 3's map, keeping the fine
// horizontal scroll. It expects lx and ly with the scroll already added. For example, in mode 2
// with hScroll 5, dot 10 has lx 15, which is column 1; an entry of 0x2010 for layer 0 makes lx (16
// + 8) | 7 = 31.
void opt(const Ppu* p, int l, int* lx, int* ly) {
  const BgLayer& bg = p->bgLayer[l];
  int column = p->mode == 6 ? ((*lx & ~15) - ((2 * bg.hScroll) & 0xFFF0)) >> 4
                            : ((*lx & ~7) - (bg.hScroll & 0xFFF8)) >> 3;
  // The leftmost column has no entry and keeps the normal scroll; column 1 uses entry 0.
  if (column <= 0) return;
  int valid = l == 0 ? 0x2000 : 0x4000;
  int h = offsetValue(p, column - 1, 0), v = 0;
  // Mode 4 has one entry per column, whose top bit says whether it is vertical; the other modes
  // read the vertical one from the next map row.
  if (p->mode == 4) {
    if (h & 0x8000) {
      v = h;
      h = 0;
    }
  } else {
    v = offsetValue(p, column - 1, 1);
  }
  if (h & valid) {
    *lx = p->mode == 6 ? (((h & 0x3F8) + 8 * column) * 2) | (*lx & 15)
                       : ((h & 0x3F8) + 8 * column) | (*lx & 7);
  }
  if (v & valid) *ly = (v & 0x3FF) + (*ly - bg.vScroll);
}

int sext13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }

void mode7Starts(const Ppu* p, int y, int32_t* sx, int32_t* sy) {
  int h = sext13(p->m7matrix[6]), v = sext13(p->m7matrix[7]);
  int x0 = sext13(p->m7matrix[4]), y0 = sext13(p->m7matrix[5]);
  int a = p->m7matrix[0], b = p->m7matrix[1], c = p->m7matrix[2], d = p->m7matrix[3];
  int cH = h - x0, cV = v - y0;
  // The difference is cut to ten bits plus sign: 1500 becomes 476 and -1500 becomes -476.
  cH = (cH & 0x2000) ? (cH | ~0x3FF) : (cH & 0x3FF);
  cV = (cV & 0x2000) ? (cV | ~0x3FF) : (cV & 0x3FF);
  if (p->bgLayer[0].mosaicEnabled && p->mosaicSize > 1) y = mosaicLine(p, y);
  // Each product below loses its low six bits before the sum, so the terms cannot be merged
  // without changing the result. Positions are in 1/256 pixel.
  int ry = (p->m7yFlip ? 255 - y : y) & 0xFF;
  *sx = ((a * cH) & ~63) + ((b * ry) & ~63) + ((b * cV) & ~63) + x0 * 256;
  *sy = ((c * cH) & ~63) + ((d * ry) & ~63) + ((d * cV) & ~63) + y0 * 256;
}

int mode7Pixel(const Ppu* p, int32_t sx, int32_t sy, int x, int l, int prio) {
  int rx = (p->m7xFlip ? 255 - x : x) & 0xFF;
  int xPos = (sx + p->m7matrix[0] * rx) >> 8;
  int yPos = (sy + p->m7matrix[2] * rx) >> 8;
  bool inside = xPos >= 0 && xPos < 1024 && yPos >= 0 && yPos < 1024;
  int pixel;
  // Outside the 1024 x 1024 field the picture repeats, shows tile 0 or is transparent, depending
  // on the two flags. In VRAM the low bytes hold the tile map and the high bytes the tile pixels.
  if (inside || !p->m7largeField) {
    xPos &= 0x3FF;
    yPos &= 0x3FF;
    int tile = p->vram[(yPos >> 3) * 128 + (xPos >> 3)] & 0xFF;
    pixel = p->vram[tile * 64 + (yPos & 7) * 8 + (xPos & 7)] >> 8;
  } else if (p->m7charFill) {
    pixel = p->vram[(yPos & 7) * 8 + (xPos & 7)] >> 8;
  } else {
    pixel = 0;
  }
  // The second layer uses the top bit as priority and the other seven as colour; layer 0 ignores
  // prio.
  if (l == 1) return ((pixel >> 7) != prio) ? 0 : pixel & 0x7F;
  return pixel;
}

const int kSpriteSizes[8][2] = {{8, 16},  {8, 32},  {8, 64},  {16, 32},
                                {16, 64}, {32, 64}, {16, 32}, {16, 32}};

// The sprite pixel of every dot of line y, from OAM and VRAM alone: colour index and priority
// of the frontmost sprite with an opaque pixel there (index 0: none).
struct ObjLine {
  int pixel[256];
  int prio[256];
};

void referenceSprites(const Ppu* p, int y, ObjLine* out) {
  memset(out, 0, sizeof(ObjLine));
  int line = y - 1;  // sprites are gathered one line early
  struct Found {
    int n, x, size, row;
  };
  std::vector<Found> found;
  // The first 32 sprites in range, in OAM order from the start sprite.
  int start = p->objPriority ? (p->oamAdr & 0xFE) >> 1 : 0;
  for (int k = 0; k < 128 && found.size() < 32; k++) {
    int n = (start + k) & 127;
    int high = (p->highOam[n >> 2] >> (2 * (n & 3))) & 3;
    int size = kSpriteSizes[p->objSize][high >> 1];
    int row = (line - (p->oam[2 * n] >> 8)) & 0xFF;
    int x = (p->oam[2 * n] & 0xFF) | ((high & 1) << 8);
    if (x > 255) x -= 512;
    if (row < (p->objInterlace ? size / 2 : size) && x > -size) found.push_back({n, x, size, row});
  }
  // Slivers (8-dot columns at least partly on screen) are counted from the last sprite found
  // back to the first, left to right within a sprite; only the first 34 are drawn.
  auto onScreen = [](int x, int col) { return x + 8 * col > -8 && x + 8 * col < 256; };
  std::vector<int> drawn(found.size());
  int budget = 34;
  for (int j = static_cast<int>(found.size()) - 1; j >= 0; j--) {
    int cols = 0;
    for (int col = 0; col < found[j].size / 8; col++) cols += onScreen(found[j].x, col);
    // Counting from the last sprite means the front ones lose out: with 32-dot sprites fully on
    // screen, the last eight take 32 slivers, the one before them gets its two leftmost and
    // earlier ones get none.
    drawn[j] = std::min(cols, budget);
    budget -= drawn[j];
  }
  for (int d = 0; d < 256; d++) {
    for (size_t j = 0; j < found.size(); j++) {
      const Found& f = found[j];
      int cx = d - f.x;
      if (cx < 0 || cx >= f.size) continue;
      int before = 0;
      for (int col = 0; col < cx / 8; col++) before += onScreen(f.x, col);
      if (before >= drawn[j]) continue;
      uint16_t attr = p->oam[2 * f.n + 1];
      int r = p->objInterlace ? 2 * f.row + (p->evenFrame ? 0 : 1) : f.row;
      if (attr & 0x8000) r = f.size - 1 - r;
      int sxp = (attr & 0x4000) ? f.size - 1 - cx : cx;
      int tile = attr & 0xFF;
      // Row and column wrap separately within the 16 x 16 tile grid: the tile right of 0x1F is
      // 0x10, not 0x20.
      int t = ((((tile >> 4) + (r >> 3)) & 15) << 4) | (((tile & 15) + (sxp >> 3)) & 15);
      int base = ((attr & 0x100) ? p->objTileAdr2 : p->objTileAdr1) + 16 * t + (r & 7);
      uint16_t w0 = p->vram[base & 0x7FFF], w1 = p->vram[(base + 8) & 0x7FFF];
      int bit = 7 - (sxp & 7);
      int c = ((w0 >> bit) & 1) | (((w0 >> (8 + bit)) & 1) << 1) | (((w1 >> bit) & 1) << 2) |
              (((w1 >> (8 + bit)) & 1) << 3);
      if (c == 0) continue;
      // Sprite palettes use the upper half of CGRAM, so palettes 4 to 7 start at 0xC0, the limit
      // getPixel tests for colour math.
      out->pixel[d] = 0x80 + 16 * ((attr >> 9) & 7) + c;
      out->prio[d] = (attr >> 12) & 3;
      break;
    }
  }
}

// Layer number of the dot and its 15-bit colour.
int getPixel(const Ppu* p, const ObjLine& obj, int32_t sx, int32_t sy, int x, int y, bool sub,
             int* color) {
  int row = p->mode;
  if (p->mode == 1 && p->bg3priority) row = 8;
  if (p->mode == 7 && p->m7extBg) row = 9;
  int pixel = 0, layer = 5;
  for (int s = 0; s < kSlotCount[row]; s++) {
    int l = kSlotLayer[row][s], prio = kSlotPrio[row][s];
    const Layer& ly_ = p->layer[l];
    if (!(sub ? ly_.subScreenEnabled : ly_.mainScreenEnabled)) continue;
    if ((sub ? ly_.subScreenWindowed : ly_.mainScreenWindowed) && windowState(p, l, x)) continue;
    if (l < 4) {
      const BgLayer& bg = p->bgLayer[l];
      int lx = x, ly = y;
      if (bg.mosaicEnabled && p->mosaicSize > 1) {
        // Mosaic picks the dot before the scroll is added, so blocks stay fixed to the screen: at
        // size 4, dots 4 to 7 all sample dot 4.
        lx -= lx % p->mosaicSize;
        ly = mosaicLine(p, ly);
      }
      if (p->mode == 7) {
        pixel = mode7Pixel(p, sx, sy, lx, l, prio);
      } else {
        lx += bg.hScroll;
        if (p->mode == 5 || p->mode == 6) {
          // These modes are 512 pixels wide: the sub screen takes the even ones and the main
          // screen the odd ones. Mosaic makes both take the even one.
          lx = 2 * lx + ((sub || bg.mosaicEnabled) ? 0 : 1);
          if (p->interlace) ly = 2 * ly + ((p->evenFrame || bg.mosaicEnabled) ? 0 : 1);
        }
        ly += bg.vScroll;
        if (p->mode == 2 || p->mode == 4 || p->mode == 6) opt(p, l, &lx, &ly);
        pixel = bgPixel(p, lx & 0x3FF, ly & 0x3FF, l, prio);
      }
    } else {
      // Only the frontmost sprite's pixel is kept per dot, so a low-priority sprite hides a
      // higher-priority one behind it even where a background then covers the first.
      pixel = obj.prio[x] == prio ? obj.pixel[x] : 0;
    }
    if (pixel > 0) {
      layer = l;
      break;
    }
  }
  if (layer == 5) pixel = 0;
  if (p->directColor && layer < 4 && kDepth[row][layer] == 8) {
    // The pixel's bits are split 3-3-2 and the palette number adds one lower bit to each: 0x1C7
    // gives red 30, green 0, blue 24.
    int r = ((pixel & 7) << 2) | ((pixel & 0x100) >> 7);
    int g = ((pixel & 0x38) >> 1) | ((pixel & 0x200) >> 8);
    int b = ((pixel & 0xC0) >> 3) | ((pixel & 0x400) >> 8);
    *color = r | (g << 5) | (b << 10);
  } else {
    *color = p->cgram[pixel & 0xFF] & 0x7FFF;
    // Layer 6 stands for sprite pixels of palettes 0 to 3, which referenceLine leaves out of
    // colour math.
    if (layer == 4 && pixel < 0xC0) layer = 6;
  }
  return layer;
}

// The 2048 bytes of one rendered line.
void referenceLine(const Ppu* p, int y, uint8_t* out) {
  int32_t sx = 0, sy = 0;
  if (p->mode == 7) mode7Starts(p, y, &sx, &sy);
  ObjLine obj;
  referenceSprites(p, y, &obj);
  memset(out, 0, 2048);
  for (int x = 0; x < 256; x++) {
    int r = 0, g = 0, b = 0, r2 = 0, g2 = 0, b2 = 0;
    bool hires = p->pseudoHires || p->mode == 5 || p->mode == 6;
    if (!p->forcedBlank) {
      int c;
      int main = getPixel(p, obj, sx, sy, x, y, false, &c);
      r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
      bool w = windowState(p, 5, x);
      // Clipping blackens the main colour before the math, so the sub screen or fixed colour can
      // still be added to black.
      if (p->clipMode == 3 || (p->clipMode == 2 && w) || (p->clipMode == 1 && !w)) r = g = b = 0;
      bool math = main < 6 && p->mathEnabled[main] &&
                  !(p->preventMathMode == 3 || (p->preventMathMode == 2 && w) ||
                    (p->preventMathMode == 1 && !w));
      int sign = p->subtractColor ? -1 : 1;
      int c2;
      if (math && p->addSubscreen) {
        int sub = getPixel(p, obj, sx, sy, x, y, true, &c2);
        r2 = c2 & 31, g2 = (c2 >> 5) & 31, b2 = (c2 >> 10) & 31;
        // An empty sub screen gives way to the fixed colour, and the result is then not halved.
        if (sub == 5) {
          r += sign * p->fixedColorR, g += sign * p->fixedColorG, b += sign * p->fixedColorB;
        } else {
          r += sign * r2, g += sign * g2, b += sign * b2;
          // Halving comes before the clamp below: 20 + 16 gives 18, whereas clamping to 31 first
          // would give 15.
          if (p->halfColor) r >>= 1, g >>= 1, b >>= 1;
        }
      } else if (math) {
        if (hires) {
          // Not part of the sum here, but shown as the left half of the dot.
          getPixel(p, obj, sx, sy, x, y, true, &c2);
          r2 = c2 & 31, g2 = (c2 >> 5) & 31, b2 = (c2 >> 10) & 31;
        }
        r += sign * p->fixedColorR, g += sign * p->fixedColorG, b += sign * p->fixedColorB;
        if (p->halfColor) r >>= 1, g >>= 1, b >>= 1;
      } else if (hires) {
        getPixel(p, obj, sx, sy, x, y, true, &c2);
        r2 = c2 & 31, g2 = (c2 >> 5) & 31, b2 = (c2 >> 10) & 31;
      }
      if (math) {
        r = std::clamp(r, 0, 31), g = std::clamp(g, 0, 31), b = std::clamp(b, 0, 31);
      }
    }
    if (!hires || p->forcedBlank) r2 = r, g2 = g, b2 = b;
    const int comps[2][3] = {{b2, g2, r2}, {b, g, r}};
    for (int half = 0; half < 2; half++) {
      for (int k = 0; k < 3; k++) {
        int cc = comps[half][k];
        // Five bits are widened to eight, then scaled and truncated: 31 at brightness 15 gives
        // 255, 16 at brightness 8 gives 132 * 8 / 15 = 70. The format value, 0 or 1, shifts the
        // three colour bytes within the four.
        out[x * 8 + half * 4 + p->pixelOutputFormat + k] =
            (uint8_t)(((cc << 3) | (cc >> 2)) * p->brightness / 15);
      }
    }
  }
}

}  // namespace

using PpuReference = PpuTest;

TEST_F(PpuReference, LineRendererMatchesTheDotByDotRules) {
  // The fixed seed makes the scene number in a failure message enough to reproduce it.
  std::mt19937 rng(20261221);
  auto rnd = [&](int n) { return (int)(rng() % n); };
  uint8_t want[2048];
  int mismatches = 0;
  for (int iter = 0; iter < 4000 && mismatches < 5; iter++) {
    for (auto& v : ppu->vram) v = rng();
    for (auto& v : ppu->cgram) v = rng();
    int line = 1 + rnd(224);
    // Sprites: most of them near the line, with random sizes, flips and positions.
    for (int n = 0; n < 128; n++) {
      // Places the line on sprite row 0 to 69, so that many sprites, 64 dots high at most, cross
      // it.
      ppu->oam[2 * n] = (rng() & 0xFF) | (((line - 1 - rnd(70)) & 0xFF) << 8);
      ppu->oam[2 * n + 1] = rng();
    }
    for (auto& v : ppu->highOam) v = rng();
    vexa->vPos = rnd(line + 1);
    for (int reg = 0x01; reg <= 0x33; reg++) {
      // The data ports of OAM, VRAM and CGRAM are left out, since those memories are filled
      // directly above.
      if (reg == 0x04 || reg == 0x18 || reg == 0x19 || reg == 0x22) continue;
      w(0x2100 + reg, rng());
      if (reg >= 0x0D && reg <= 0x20) w(0x2100 + reg, rng());  // both bytes of a latched pair
    }
    // Sparser window and colour-math settings now and then, so that plain scenes occur too.
    if (rnd(3) == 0) w(0x2123, 0), w(0x2124, 0), w(0x2125, 0);
    if (rnd(3) == 0) w(0x2106, rng() & 0xF0);
    if (rnd(4) == 0) w(0x2130, rng() & 0x0F);
    // Written after the random registers so that the mode cycles evenly, 500 scenes each in a full
    // run.
    w(0x2105, (rng() & 0xF8) | (iter % 8));
    // About one scene in eight is blanked; the others get a brightness of at least 1, since at 0
    // every colour would come out black and hide differences.
    w(0x2100, rnd(8) == 0 ? 0x80 | rnd(16) : 1 + rnd(15));
    ppu->evenFrame = rnd(2);
    ppu->pixelOutputFormat = rnd(2);
    ppu_runLine(ppu, line);
    referenceLine(ppu, line, want);
    // Even frames are written from row 0 of the buffer, odd ones 239 rows further down.
    const uint8_t* got = ppu->pixelBuffer + (ppu->evenFrame ? line - 1 : line - 1 + 239) * 2048;
    for (int i = 0; i < 2048; i++) {
      if ((i & 3) == (ppu->pixelOutputFormat ? 0 : 3)) continue;  // the unused fourth byte
      if (got[i] != want[i]) {
        ADD_FAILURE() << "scene " << iter << " mode " << int(ppu->mode) << " line " << line
                      << ": byte " << i << " (dot " << i / 8 << ") is " << int(got[i])
                      << ", the rules give " << int(want[i]);
        mismatches++;
        break;
      }
    }
  }
}
