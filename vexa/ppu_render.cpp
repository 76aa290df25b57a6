// Picture unit line renderer and output frame.
//
// A line is rendered whole at one moment. Each dot resolves its main screen (and where
// needed its sub screen) through the mode's fixed order of layer slots, front to back;
// the first slot with an opaque pixel decides. Instead of walking the slots dot by dot
// the renderer first fills one line array per layer, each opaque dot carrying the rank of
// its slot (frontmost highest), then takes per dot the highest rank over the layers:
// every (layer, priority) pair has its own slot, so that is the first slot with a pixel.
// Windows, colour math and brightness follow per dot.
// Every value is a pure function of the registers and memories at the time of the call,
// so the result equals the dot-by-dot evaluation.
// ppu_runLine runs the stages one after another on the line's work record (LineWork): the
// line's settings, windows and layers, the sprite line, the priority resolve of each screen,
// colour lookup, clip and the math condition, sub-screen colours, colour math and output.
#include <cstring>

#include "ppu.h"
#include "vexa.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Table rows: the mode, except mode 1 with bg3priority (8) and mode 7 with extBg (9).
static constexpr uint8_t layerCountPerMode[10] = {12, 10, 8, 8, 8, 8, 6, 5, 10, 7};

static constexpr uint8_t layersPerMode[10][12] = {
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

static constexpr uint8_t prioritysPerMode[10][12] = {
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

// A layer's dot word (LineWork): the pixel value in bits 0-10, the rank of its slot above.
constexpr uint16_t kPixMask = 0x07FF;
constexpr int kRankShift = 11;

// Rank of each slot by row, layer and priority, in place in a dot word: the frontmost slot
// of the row has the highest, a pair without a slot 0. Also the layers a row draws (bit l
// for layer l).
namespace {
struct RankTables {
  uint16_t rank[10][5][4];
  uint8_t layers[10];
};
}  // namespace

static constexpr RankTables ppu_makeRankTables() {
  RankTables t{};
  for (int row = 0; row < 10; row++) {
    const int count = layerCountPerMode[row];
    for (int s = 0; s < count; s++) {
      t.rank[row][layersPerMode[row][s]][prioritysPerMode[row][s]] =
          (uint16_t)((count - s) << kRankShift);
      t.layers[row] |= (uint8_t)(1 << layersPerMode[row][s]);
    }
  }
  return t;
}

static constexpr RankTables kRank = ppu_makeRankTables();

// Bits per pixel of BG1-BG4; 5 marks a layer the row never draws.
static const uint8_t bitDepthsPerMode[10][4] = {
    {2, 2, 2, 2}, {4, 4, 2, 5}, {4, 4, 5, 5}, {8, 4, 5, 5}, {8, 2, 5, 5},
    {4, 2, 5, 5}, {4, 5, 5, 5}, {8, 5, 5, 5}, {4, 4, 2, 5}, {8, 7, 5, 5},
};

// Small and large sprite edge by objSize.
static const uint8_t spriteSizes[8][2] = {{8, 16},  {8, 32},  {8, 64},  {16, 32},
                                          {16, 64}, {32, 64}, {16, 32}, {16, 32}};

// The work record of one line, on the stack of ppu_runLine: the line's settings and the
// arrays its stages hand on, each stage reading what the ones before it wrote.
// A layer's dot is one word: the pixel value (colour index plus palette offset, at most 11
// bits) in bits 0-10 and the rank of its slot (1-12) in bits 11-14; a transparent dot is 0.
// The word of the frontmost slot is then the largest, as a signed 16-bit number too.
// A layer's line has room for eight words before and after its 256 dots, so that the 33
// groups of a scrolled line can be decoded in place.
constexpr int kLinePad = 8;

namespace {
struct LineWork {
  // windows and layers
  uint16_t layerVal[2][5][kLinePad + 256 + kLinePad];  // [main/sub][BG1-BG4, sprites]
  uint16_t window[6][256];  // $FFFF inside the window layer's window, else 0
  // priority resolve
  uint16_t resLayer[2][256];  // [main/sub] layer that won the dot (5 = backdrop)
  uint16_t resPix[2][256];    // [main/sub] its pixel value
  // colours (15 bits) and where colour math applies
  uint16_t palette[256];   // CGRAM without bit 15, filled when no layer takes direct colour
  uint16_t cMain[256];     // the main screen's dot, then its colour after colour math
  uint16_t cSub[256];      // the sub screen's dot, as fetched
  uint16_t mathMask[256];  // $FFFF where colour math applies
  uint16_t subBack[256];   // $FFFF where the sub screen shows its backdrop
  bool present[2][5];      // [main/sub] the layer's line has an opaque dot
  // settings, fixed for the line
  int row;           // row of the slot tables
  bool bgHires;      // modes 5 and 6: the backgrounds have 512 dots, the sub screen its own
  bool hires;        // the left pixel of a dot shows the sub screen
  bool anyMath;      // colour math is enabled for some layer
  bool needSub;      // the sub screen is resolved
  bool direct[7];    // by layer number: the layer takes direct colour
  bool anyDirect;    // some layer of the row takes direct colour
  bool subPerGroup;  // the colour math looks the sub screen's colours up, group by group
};
}  // namespace

// The vectors and the packed eight-dot words below take their lanes in memory order, which
// is the order of the bytes of a number on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the line renderer needs a little-endian host");

// Eight dots at a time: the per-dot stages work on vectors of eight 16-bit words.
typedef uint16_t U16x8 __attribute__((vector_size(16)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));
typedef uint64_t U64x2 __attribute__((vector_size(16)));
typedef int16_t S16x8 __attribute__((vector_size(16)));

static inline U16x8 ppu_load8(const uint16_t* p) {
  U16x8 v;
  memcpy(&v, p, sizeof v);
  return v;
}

static inline void ppu_store8(uint16_t* p, U16x8 v) { memcpy(p, &v, sizeof v); }

// The eight bytes of b (byte p in lane p) as 16-bit words: one interleave with zero.
static inline U16x8 ppu_widen8(uint64_t b) {
  const U8x16 bytes = (U8x16)U64x2{b, 0};  // in a register, never through memory
  const U8x16 zero = {0};
  return (U16x8)__builtin_shufflevector(bytes, zero, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6,
                                        22, 7, 23);
}

// The two 64-bit halves of v ORed, in a register: lanes 0-3 in bits 0-63, lanes 4-7 over them.
static inline uint64_t ppu_foldHalves(U16x8 v) {
  const U64x2 h = (U64x2)v;
  return (h | __builtin_shufflevector(h, h, 1, 0))[0];
}

// Whether any lane of v is not 0.
static inline bool ppu_anyLane(U16x8 v) { return ppu_foldHalves(v) != 0; }

// Byte p of spread[b] is bit 7 - p of b (pixel p of a tile row, leftmost first);
// spreadFlipped[b] holds bit p (the row mirrored).
namespace {
struct SpreadTables {
  uint64_t spread[256];
  uint64_t spreadFlipped[256];
};
}  // namespace

static constexpr SpreadTables ppu_makeSpreadTables() {
  SpreadTables t{};
  for (int b = 0; b < 256; b++) {
    for (int p = 0; p < 8; p++) {
      t.spread[b] |= (uint64_t)((b >> (7 - p)) & 1) << (8 * p);
      t.spreadFlipped[b] |= (uint64_t)((b >> p) & 1) << (8 * p);
    }
  }
  return t;
}

static constexpr SpreadTables kSpread = ppu_makeSpreadTables();

// y - ((y - start) mod size), the mosaic block's first line; the modulo is taken
// non-negative so that a start line below y still gives a line of the current block.
static int ppu_mosaicLine(Ppu* ppu, int y) {
  int d = (y - ppu->mosaicStartLine) % ppu->mosaicSize;
  if (d < 0) d += ppu->mosaicSize;
  return y - d;
}

// ---- sprites ----

// The sprites whose row range holds `line` for the tallest sprite size: bit n of the map
// (word n / 64) for sprite n, sixteen sprites at a time. Each sprite's first OAM word holds
// its x and y; in the eight words of four sprites the weights put sprite k of the sixteen
// at bit k of the lanes' sum.
static void ppu_spriteCandidates(const Ppu* ppu, int line, int tallest, uint64_t map[2]) {
  const uint16_t l = (uint16_t)(line & 0xFF), t = (uint16_t)tallest;
  const U16x8 lineV = {l, l, l, l, l, l, l, l}, tallV = {t, t, t, t, t, t, t, t};
  const U16x8 weights = {1, 0, 2, 0, 4, 0, 8, 0};
  map[0] = map[1] = 0;
  for (int n = 0; n < 128; n += 16) {
    U16x8 acc = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 4; k++) {
      const U16x8 row = (lineV - (ppu_load8(ppu->oam + 2 * (n + 4 * k)) >> 8)) & 0xFF;
      acc |= (U16x8)(row < tallV) & (weights << (4 * k));
    }
    const uint64_t both = ppu_foldHalves(acc);  // lanes 0 and 4 in bits 0-15, 2 and 6 above
    const uint64_t bits = (both | both >> 32) & 0xFFFF;
    map[n >> 6] |= bits << (n & 63);
  }
}

static void ppu_evaluateSprites(Ppu* ppu, int line) {
  uint8_t index;
  uint8_t found[32];
  int foundCount = 0;
  // A sprite whose row lies beyond the large size (never smaller than the small one) is not
  // on the line whatever its size bit.
  const int tallest = ppu->objInterlace ? spriteSizes[ppu->objSize][1] / 2
                                        : spriteSizes[ppu->objSize][1];
  uint64_t map[2];
  ppu_spriteCandidates(ppu, line, tallest, map);
  // In OAM order from the start sprite on, wrapping round after sprite 127.
  const int start = ppu->objPriority ? (ppu->oamAdr & 0xFE) >> 1 : 0;
  for (int pass = 0; pass < 2; pass++) {
    const int from = pass == 0 ? start : 0, to = pass == 0 ? 128 : start;
    for (int w = from >> 6; w < 2 && 64 * w < to; w++) {
      uint64_t bits = map[w];
      if (64 * w < from) bits &= ~0ull << (from - 64 * w);
      if (to - 64 * w < 64) bits &= (1ull << (to - 64 * w)) - 1;
      for (; bits != 0; bits &= bits - 1) {
        index = (uint8_t)(2 * (64 * w + __builtin_ctzll(bits)));
        uint8_t row = (uint8_t)(line - (ppu->oam[index] >> 8));
        bool large = (ppu->highOam[index >> 3] >> (((index >> 1) & 3) * 2 + 1)) & 1;
        int size = spriteSizes[ppu->objSize][large];
        int height = ppu->objInterlace ? size / 2 : size;
        if (row >= height) continue;
        int x = (ppu->oam[index] & 0xFF) |
                (((ppu->highOam[index >> 3] >> (((index >> 1) & 3) * 2)) & 1) << 8);
        if (x > 255) x -= 512;
        if (x <= -size) continue;
        if (foundCount == 32) {
          ppu->rangeOver = true;
          goto evaluated;
        }
        found[foundCount++] = index;
      }
    }
  }
evaluated:
  int slivers = 0;
  for (int i = foundCount - 1; i >= 0; i--) {
    index = found[i];
    uint8_t y = ppu->oam[index] >> 8;
    int row = (uint8_t)(line - y);
    int high = ppu->highOam[index >> 3] >> (((index >> 1) & 3) * 2);
    int size = spriteSizes[ppu->objSize][(high >> 1) & 1];
    int x = (ppu->oam[index] & 0xFF) | ((high & 1) << 8);
    if (x > 255) x -= 512;
    if (x <= -size) continue;
    if (ppu->objInterlace) row = row * 2 + (ppu->evenFrame ? 0 : 1);
    uint16_t attr = ppu->oam[index + 1];
    int tile = attr & 0xFF;
    int palette = (attr >> 9) & 7;
    uint8_t priority = (attr >> 12) & 3;
    bool hFlip = attr & 0x4000;
    if (attr & 0x8000) row = size - 1 - row;
    uint16_t table = (attr & 0x100) ? ppu->objTileAdr2 : ppu->objTileAdr1;
    for (int col = 0; col < size; col += 8) {
      if (x + col <= -8 || x + col >= 256) continue;
      if (++slivers > 34) {
        ppu->timeOver = true;
        return;
      }
      int usedCol = hFlip ? size - 1 - col : col;
      int t = ((((tile >> 4) + (row >> 3)) & 0xF) << 4) | (((tile & 0xF) + (usedCol >> 3)) & 0xF);
      int adr = table + 16 * t + (row & 7);
      uint16_t p1 = ppu->vram[adr & 0x7FFF];
      uint16_t p2 = ppu->vram[(adr + 8) & 0x7FFF];
      // Byte px of c8 is the colour of pixel px of the sliver, mirrored when flipped.
      const uint64_t* sp = hFlip ? kSpread.spreadFlipped : kSpread.spread;
      uint64_t c8 = sp[p1 & 0xFF] | sp[p1 >> 8] << 1 | sp[p2 & 0xFF] << 2 | sp[p2 >> 8] << 3;
      if (c8 == 0) continue;
      const int x0 = x + col;
      if (x0 >= 0 && x0 <= 248) {
        // The whole sliver on the line: the eight dots at once, opaque ones replaced. Each
        // byte of c8 is at most 15, so adding $7F sets bit 7 exactly where it is not 0.
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        const uint64_t m = (((c8 + 0x7F * kOnes) >> 7) & kOnes) * 0xFF;
        uint64_t pix, pri;
        memcpy(&pix, ppu->objPixelBuffer + x0, 8);
        memcpy(&pri, ppu->objPriorityBuffer + x0, 8);
        pix = (pix & ~m) | ((c8 + (uint64_t)(0x80 + 16 * palette) * kOnes) & m);
        pri = (pri & ~m) | (priority * kOnes & m);
        memcpy(ppu->objPixelBuffer + x0, &pix, 8);
        memcpy(ppu->objPriorityBuffer + x0, &pri, 8);
        continue;
      }
      for (int px = 0; px < 8; px++) {
        int c = (c8 >> (8 * px)) & 0xFF;
        int dot = x + col + px;
        if (c != 0 && dot >= 0 && dot <= 255) {
          ppu->objPixelBuffer[dot] = (uint8_t)(0x80 + 16 * palette + c);
          ppu->objPriorityBuffer[dot] = priority;
        }
      }
    }
  }
}

// ---- backgrounds, modes 0-6 ----

// Tilemap word of the 10-bit position (x, y) of a layer.
static uint16_t ppu_tilemapEntry(Ppu* ppu, const BgLayer* bg, int x, int y, int colShift,
                                 int rowShift) {
  int colHigh = 1 << (colShift + 5), rowHigh = 1 << (rowShift + 5);
  uint16_t adr = bg->tilemapAdr + ((((y >> rowShift) & 31) << 5) | ((x >> colShift) & 31));
  if ((x & colHigh) && bg->tilemapWider) adr += 0x400;
  if ((y & rowHigh) && bg->tilemapHigher) adr += bg->tilemapWider ? 0x800 : 0x400;
  return ppu->vram[adr & 0x7FFF];
}

// BG3's tilemap word for offset-per-tile column col, row 0 (horizontal) or 1 (vertical).
static uint16_t ppu_getOffsetValue(Ppu* ppu, int col, int row) {
  const BgLayer* bg3 = &ppu->bgLayer[2];
  int x = 8 * col + bg3->hScroll;
  int y = 8 * row + bg3->vScroll;
  int shift = bg3->bigTiles ? 4 : 3;
  return ppu_tilemapEntry(ppu, bg3, x, y, shift, shift);
}

namespace {
struct OptCache {
  int column;  // column the offsets below belong to, -1 = none
  uint16_t h;
  uint16_t v;
};
}  // namespace

// Offset-per-tile (modes 2, 4, 6): BG3's tilemap gives each tile column but the leftmost
// a replacement horizontal and/or vertical scroll.
static void ppu_handleOPT(Ppu* ppu, int l, int* lx, int* ly, OptCache* cache) {
  const BgLayer* bg = &ppu->bgLayer[l];
  int column;
  if (ppu->mode == 6) {
    column = ((*lx & ~15) - ((2 * bg->hScroll) & 0xFFF0)) >> 4;
  } else {
    column = ((*lx & ~7) - (bg->hScroll & 0xFFF8)) >> 3;
  }
  if (column <= 0) return;
  if (column != cache->column) {
    cache->column = column;
    cache->h = ppu_getOffsetValue(ppu, column - 1, 0);
    cache->v = 0;
    if (ppu->mode == 4) {
      if (cache->h & 0x8000) {
        cache->v = cache->h;
        cache->h = 0;
      }
    } else {
      cache->v = ppu_getOffsetValue(ppu, column - 1, 1);
    }
  }
  uint16_t valid = l == 0 ? 0x2000 : 0x4000;
  if (cache->h & valid) {
    if (ppu->mode == 6) {
      *lx = (((cache->h & 0x3F8) + 8 * column) * 2) | (*lx & 15);
    } else {
      *lx = ((cache->h & 0x3F8) + 8 * column) | (*lx & 7);
    }
  }
  if (cache->v & valid) *ly = (cache->v & 0x3FF) + (*ly - bg->vScroll);
}

// Line-constant settings of one background layer.
namespace {
struct BgLine {
  const BgLayer* bg;
  int colShift, rowShift;
  int paletteAdd;
  int tileAdr;
  uint16_t rankBits[2];  // the slot rank of priority 0 and 1, in place
  bool wide;
};
}  // namespace

// Decodes the 8-dot group of tile row `row` (already flipped) of tile t into encoded dot
// words (0 where transparent). Returns whether the group has an opaque dot.
template <int Depth>
[[gnu::always_inline]] static inline bool ppu_decodeTileRow(Ppu* ppu, const BgLine* bl,
                                                            uint16_t entry, int t, int row,
                                                            uint16_t* group) {
  constexpr int paletteShift = Depth == 2 ? 2 : Depth == 4 ? 4 : 8;
  const bool hFlip = entry & 0x4000;
  const int base = bl->tileAdr + (t & 0x3FF) * 4 * Depth + row;
  const uint64_t* sp = hFlip ? kSpread.spreadFlipped : kSpread.spread;
  uint16_t w0 = ppu->vram[base & 0x7FFF];
  uint64_t index = sp[w0 & 0xFF] | sp[w0 >> 8] << 1;
  if constexpr (Depth >= 4) {
    uint16_t w1 = ppu->vram[(base + 8) & 0x7FFF];
    index |= sp[w1 & 0xFF] << 2 | sp[w1 >> 8] << 3;
  }
  if constexpr (Depth == 8) {
    uint16_t w2 = ppu->vram[(base + 16) & 0x7FFF];
    uint16_t w3 = ppu->vram[(base + 24) & 0x7FFF];
    index |= sp[w2 & 0xFF] << 4 | sp[w2 >> 8] << 5 | sp[w3 & 0xFF] << 6 | sp[w3 >> 8] << 7;
  }
  if (index == 0) {
    ppu_store8(group, U16x8{0, 0, 0, 0, 0, 0, 0, 0});
    return false;
  }
  const int palette = ((entry >> 10) & 7) + bl->paletteAdd;
  const uint16_t add = (uint16_t)((palette << paletteShift) | bl->rankBits[(entry >> 13) & 1]);
  // Byte p of index is the colour index of dot p; 0 stays 0 (transparent).
  const U16x8 v = ppu_widen8(index);
  ppu_store8(group, (v + add) & (U16x8)((S16x8)v > 0));
  return true;
}

// Tilemap word of the 10-bit position (x, y) of a layer, and the group of its tile row.
template <int Depth>
[[gnu::always_inline]] static inline bool ppu_decodeGroup(Ppu* ppu, const BgLine* bl, int x, int y,
                                                          uint16_t* group) {
  const BgLayer* bg = bl->bg;
  uint16_t entry = ppu_tilemapEntry(ppu, bg, x, y, bl->colShift, bl->rowShift);
  bool hFlip = entry & 0x4000, vFlip = entry & 0x8000;
  int row = vFlip ? 7 - (y & 7) : y & 7;
  int t = entry & 0x3FF;
  if (bl->wide && ((x >> 3) & 1) != (int)hFlip) t += 1;
  if (bg->bigTiles && ((y >> 3) & 1) != (int)vFlip) t += 16;
  return ppu_decodeTileRow<Depth>(ppu, bl, entry, t, row, group);
}

// Plain scrolling: 33 whole 8-dot groups from the one the fine scroll cuts into, decoded
// in place so that the 256 dots from the fine scroll on land on out (a layer line with its
// room on both sides). The tilemap row and the tile row are the line's; the tile width
// (Wide: 16 dots) and height (Big: 16 lines) are fixed per instance.
template <int Depth, bool Wide, bool Big>
static bool ppu_plainBgLine(Ppu* ppu, const BgLine* line, int px, int py, uint16_t* out) {
  // Local copies: the stores of dot words could otherwise alias the settings.
  const BgLine bl = *line;
  const bool wider = bl.bg->tilemapWider;
  constexpr int colShift = Wide ? 4 : 3, rowShift = Big ? 4 : 3;
  constexpr int colHigh = 1 << (colShift + 5), rowHigh = 1 << (rowShift + 5);
  int rowAdr = bl.bg->tilemapAdr + (((py >> rowShift) & 31) << 5);
  if ((py & rowHigh) && bl.bg->tilemapHigher) rowAdr += wider ? 0x800 : 0x400;
  const int fine = py & 7;
  const int tileRowBit = (py >> 3) & 1;
  const uint16_t* vram = ppu->vram;
  uint16_t* groups = out - (px & 7);
  bool present = false;  // from all 33 groups: a superset of the 256 dots'
  for (int g = 0; g < 33; g++) {
    const int x = ((px & ~7) + 8 * g) & 0x3FF;
    int adr = rowAdr + ((x >> colShift) & 31);
    if ((x & colHigh) && wider) adr += 0x400;
    const uint16_t entry = vram[adr & 0x7FFF];
    int t = entry & 0x3FF;
    if constexpr (Wide) t += ((x >> 3) & 1) ^ ((entry >> 14) & 1);
    if constexpr (Big) t += (tileRowBit ^ (entry >> 15)) << 4;
    present |= ppu_decodeTileRow<Depth>(ppu, &bl, entry, t, (entry & 0x8000) ? 7 - fine : fine,
                                        groups + 8 * g);
  }
  return present;
}

template <int Depth>
static bool ppu_plainBgLineOf(Ppu* ppu, const BgLine* bl, int px, int py, uint16_t* out) {
  if (bl->wide) {
    return bl->bg->bigTiles ? ppu_plainBgLine<Depth, true, true>(ppu, bl, px, py, out)
                            : ppu_plainBgLine<Depth, true, false>(ppu, bl, px, py, out);
  }
  return bl->bg->bigTiles ? ppu_plainBgLine<Depth, false, true>(ppu, bl, px, py, out)
                          : ppu_plainBgLine<Depth, false, false>(ppu, bl, px, py, out);
}

static bool ppu_anyOpaque(const uint16_t* val) {
  U16x8 acc = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int x = 0; x < 256; x += 8) acc |= ppu_load8(val + x);
  return ppu_anyLane(acc);
}

template <int Depth>
static bool ppu_bgLine(Ppu* ppu, int l, int y, bool sub, const BgLine* bl, uint16_t* out) {
  const BgLayer* bg = bl->bg;
  int mode = ppu->mode;
  bool hires = mode == 5 || mode == 6;
  bool opt = mode == 2 || mode == 4 || mode == 6;
  bool mosaic = bg->mosaicEnabled && ppu->mosaicSize > 1;
  int mosaicSize = ppu->mosaicSize;
  int hiresBit = (sub || bg->mosaicEnabled) ? 0 : 1;

  int ly = y;
  if (mosaic) ly = ppu_mosaicLine(ppu, ly);
  if (hires && ppu->interlace) ly = 2 * ly + ((ppu->evenFrame || bg->mosaicEnabled) ? 0 : 1);
  ly += bg->vScroll;

  if (!hires && !opt && !mosaic)
    return ppu_plainBgLineOf<Depth>(ppu, bl, bg->hScroll & 0x3FF, ly & 0x3FF, out);

  uint16_t group[8];
  OptCache optCache = {-1, 0, 0};
  int cachedKey = -1;  // position of the group in `group`
  for (int x = 0; x < 256; x++) {
    int lx = x;
    if (mosaic) lx -= lx % mosaicSize;
    lx += bg->hScroll;
    if (hires) lx = 2 * lx + hiresBit;
    int py = ly;
    if (opt) ppu_handleOPT(ppu, l, &lx, &py, &optCache);
    int px = lx & 0x3FF;
    py &= 0x3FF;
    int key = (py << 7) | (px >> 3);
    if (key != cachedKey) {
      cachedKey = key;
      ppu_decodeGroup<Depth>(ppu, bl, px & ~7, py, group);
    }
    out[x] = group[px & 7];
  }
  return ppu_anyOpaque(out);
}

// Fills one layer's line of encoded dot words, for the main or (hires modes) the sub
// screen; `row` is the line's row of the slot tables, out a layer line of LineWork (with
// its room on both sides). Returns whether it has an opaque dot.
static bool ppu_getPixelsForBgLayer(Ppu* ppu, int l, int row, int y, bool sub, uint16_t* out) {
  const BgLayer* bg = &ppu->bgLayer[l];
  int mode = ppu->mode;
  BgLine bl;
  bl.bg = bg;
  bl.wide = bg->bigTiles || mode == 5 || mode == 6;
  bl.colShift = bl.wide ? 4 : 3;
  bl.rowShift = bg->bigTiles ? 4 : 3;
  bl.paletteAdd = mode == 0 ? 8 * l : 0;
  bl.tileAdr = bg->tileAdr;
  bl.rankBits[0] = kRank.rank[row][l][0];
  bl.rankBits[1] = kRank.rank[row][l][1];
  switch (bitDepthsPerMode[mode][l]) {
    case 2: return ppu_bgLine<2>(ppu, l, y, sub, &bl, out);
    case 4: return ppu_bgLine<4>(ppu, l, y, sub, &bl, out);
    default: return ppu_bgLine<8>(ppu, l, y, sub, &bl, out);
  }
}

// ---- mode 7 ----

static int ppu_signExtend13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }

static void ppu_calculateMode7Starts(Ppu* ppu, int y) {
  int h = ppu_signExtend13(ppu->m7matrix[6]);
  int v = ppu_signExtend13(ppu->m7matrix[7]);
  int x0 = ppu_signExtend13(ppu->m7matrix[4]);
  int y0 = ppu_signExtend13(ppu->m7matrix[5]);
  int a = ppu->m7matrix[0], b = ppu->m7matrix[1], c = ppu->m7matrix[2], d = ppu->m7matrix[3];
  int cH = h - x0, cV = v - y0;
  cH = (cH & 0x2000) ? (cH | ~0x3FF) : (cH & 0x3FF);
  cV = (cV & 0x2000) ? (cV | ~0x3FF) : (cV & 0x3FF);
  if (ppu->bgLayer[0].mosaicEnabled && ppu->mosaicSize > 1) y = ppu_mosaicLine(ppu, y);
  int ry = (uint8_t)(ppu->m7yFlip ? 255 - y : y);
  ppu->m7startX = ((a * cH) & ~63) + ((b * ry) & ~63) + ((b * cV) & ~63) + (x0 * 256);
  ppu->m7startY = ((c * cH) & ~63) + ((d * ry) & ~63) + ((d * cV) & ~63) + (y0 * 256);
}

static uint8_t ppu_getPixelForMode7(Ppu* ppu, int x) {
  int rx = (uint8_t)(ppu->m7xFlip ? 255 - x : x);
  int xPos = (ppu->m7startX + ppu->m7matrix[0] * rx) >> 8;
  int yPos = (ppu->m7startY + ppu->m7matrix[2] * rx) >> 8;
  bool outside = (xPos & ~0x3FF) || (yPos & ~0x3FF);
  int tile;
  if (!outside || !ppu->m7largeField) {
    xPos &= 0x3FF;
    yPos &= 0x3FF;
    tile = ppu->vram[(yPos >> 3) * 128 + (xPos >> 3)] & 0xFF;
  } else if (ppu->m7charFill) {
    tile = 0;
  } else {
    return 0;
  }
  return ppu->vram[(tile * 64 + (yPos & 7) * 8 + (xPos & 7)) & 0x7FFF] >> 8;
}

// BG1 (the whole 8-bit pixel, no priority) or, with extBg, BG2 (7 bits, priority in bit 7).
static bool ppu_getPixelsForMode7(Ppu* ppu, int l, int row, uint16_t* out) {
  bool mosaic = ppu->bgLayer[l].mosaicEnabled && ppu->mosaicSize > 1;
  int mosaicSize = ppu->mosaicSize;
  const uint16_t rank0 = kRank.rank[row][l][0];
  const uint16_t rank1 = kRank.rank[row][l][1];
  uint16_t any = 0;
  for (int x = 0; x < 256; x++) {
    int lx = mosaic ? x - x % mosaicSize : x;
    uint8_t pixel = ppu_getPixelForMode7(ppu, lx);
    uint16_t v;
    if (l == 0) {
      v = pixel ? (uint16_t)(pixel | rank0) : 0;
    } else {
      v = (pixel & 0x7F) ? (uint16_t)((pixel & 0x7F) | ((pixel & 0x80) ? rank1 : rank0)) : 0;
    }
    out[x] = v;
    any |= v;
  }
  return any != 0;
}

// ---- windows ----

// Whether dot x lies in the window layer's window (at least one of its windows enabled).
static bool ppu_inWindow(const Ppu* ppu, const WindowLayer* wl, int x) {
  bool in1 = (x >= ppu->window1left && x <= ppu->window1right) != wl->window1inversed;
  bool in2 = (x >= ppu->window2left && x <= ppu->window2right) != wl->window2inversed;
  if (!wl->window2enabled) return in1;
  if (!wl->window1enabled) return in2;
  switch (wl->maskLogic) {
    case 0: return in1 || in2;
    case 1: return in1 && in2;
    case 2: return in1 != in2;
    default: return in1 == in2;
  }
}

// The window only changes at the window edges: the line is cut there into at most five
// runs, each filled with the state of its first dot.
static void ppu_getWindowState(Ppu* ppu, int l, uint16_t* out) {
  const WindowLayer* wl = &ppu->windowLayer[l];
  if (!wl->window1enabled && !wl->window2enabled) {
    memset(out, 0, 256 * sizeof(uint16_t));
    return;
  }
  int cuts[6] = {
      0, ppu->window1left, ppu->window1right + 1, ppu->window2left, ppu->window2right + 1, 256};
  for (int i = 1; i < 6; i++) {  // sort the cuts
    int v = cuts[i], j = i;
    for (; j > 0 && cuts[j - 1] > v; j--) cuts[j] = cuts[j - 1];
    cuts[j] = v;
  }
  for (int i = 0; i < 5; i++) {
    const int from = cuts[i], to = cuts[i + 1] < 256 ? cuts[i + 1] : 256;
    if (from >= to) continue;
    memset(out + from, ppu_inWindow(ppu, wl, from) ? 0xFF : 0, (size_t)(to - from) * 2);
  }
}

// ---- colours ----

// 15-bit colour of a resolved dot: direct colour for 8-bit layers when enabled, else
// CGRAM (bit 15 dropped).
static inline uint16_t ppu_dotColor(Ppu* ppu, bool direct, uint16_t pixel) {
  if (direct) {
    int r = ((pixel & 7) << 2) | ((pixel & 0x100) >> 7);
    int g = ((pixel & 0x38) >> 1) | ((pixel & 0x200) >> 8);
    int b = ((pixel & 0xC0) >> 3) | ((pixel & 0x400) >> 8);
    return (uint16_t)(r | (g << 5) | (b << 10));
  }
  return ppu->cgram[pixel & 0xFF] & 0x7FFF;
}

// Per-component tables of one line: the 4-byte pixel pattern (in host byte order) of a
// 5-bit component at the line's brightness, placed at its byte of the chosen layout, so
// that a pixel is the OR of three entries and the fourth byte is always 0.
namespace {
struct PixelTables {
  uint32_t r[32], g[32], b[32];
};
}  // namespace

static void ppu_makePixelTables(Ppu* ppu, PixelTables* t) {
  int o = ppu->pixelOutputFormat != ppu_pixelOutputFormatXBGR ? 1 : 0;
  for (int c = 0; c < 32; c++) {
    uint8_t v = (uint8_t)(((c << 3) | (c >> 2)) * ppu->brightness / 15);
    uint8_t bytes[3][4] = {{0}};
    bytes[0][o + 2] = v;  // red
    bytes[1][o + 1] = v;  // green
    bytes[2][o + 0] = v;  // blue
    memcpy(&t->r[c], bytes[0], 4);
    memcpy(&t->g[c], bytes[1], 4);
    memcpy(&t->b[c], bytes[2], 4);
  }
}

static inline uint32_t ppu_pixelOf(const PixelTables* t, uint16_t c) {
  return t->r[c & 31] | t->g[(c >> 5) & 31] | t->b[(c >> 10) & 31];
}

// ---- the line's stages, in the order ppu_runLine calls them ----

// The line's settings: the row of the slot tables, hires, whether the sub screen is needed
// and which layers take direct colour.
static void ppu_lineSettings(const Ppu* ppu, LineWork* lw) {
  int row = ppu->mode;
  if (ppu->mode == 1 && ppu->bg3priority) row = 8;
  if (ppu->mode == 7 && ppu->m7extBg) row = 9;
  lw->row = row;
  lw->bgHires = ppu->mode == 5 || ppu->mode == 6;
  lw->hires = ppu->pseudoHires || lw->bgHires;
  bool anyMath = false;
  for (int i = 0; i < 6; i++) anyMath |= ppu->mathEnabled[i];
  lw->anyMath = anyMath;
  lw->needSub = lw->hires || (ppu->addSubscreen && anyMath);
  // Layer numbers index direct; 6 is a sprite of palettes 0-3.
  for (int l = 0; l < 7; l++)
    lw->direct[l] = l < 4 && ppu->directColor && bitDepthsPerMode[row][l] == 8;
  lw->anyDirect = lw->direct[0] || lw->direct[1] || lw->direct[2] || lw->direct[3];
  lw->subPerGroup = lw->needSub && !lw->hires && !lw->anyDirect;
}

// Windows and layers: the window of each layer windowed on a screen and the colour window,
// then the line of each background layer the row draws, for the screens that show it.
static void ppu_layerLines(Ppu* ppu, LineWork* lw, int line) {
  const int row = lw->row;
  const bool bgHires = lw->bgHires, needSub = lw->needSub;
  memset(lw->present, 0, sizeof lw->present);
  // A layer's window is read only where the layer is windowed on a screen.
  for (int l = 0; l < 5; l++)
    if (ppu->layer[l].mainScreenWindowed || ppu->layer[l].subScreenWindowed)
      ppu_getWindowState(ppu, l, lw->window[l]);
  ppu_getWindowState(ppu, 5, lw->window[5]);
  for (int l = 0; l < 4; l++) {
    if (bitDepthsPerMode[row][l] == 5) continue;
    bool onMain = ppu->layer[l].mainScreenEnabled;
    bool onSub = needSub && ppu->layer[l].subScreenEnabled;
    if (ppu->mode == 7) {
      if (onMain || onSub)
        lw->present[0][l] = ppu_getPixelsForMode7(ppu, l, row, lw->layerVal[0][l] + kLinePad);
    } else {
      if (onMain || (onSub && !bgHires))
        lw->present[0][l] =
            ppu_getPixelsForBgLayer(ppu, l, row, line, false, lw->layerVal[0][l] + kLinePad);
      if (onSub && bgHires)
        lw->present[1][l] =
            ppu_getPixelsForBgLayer(ppu, l, row, line, true, lw->layerVal[1][l] + kLinePad);
    }
  }
}

// The sprite line: each pixel of objPixelBuffer with the rank of its priority's slot.
static void ppu_spriteLine(const Ppu* ppu, LineWork* lw) {
  auto splat = [](uint16_t h) { return U16x8{h, h, h, h, h, h, h, h}; };
  const uint16_t* rank = kRank.rank[lw->row][4];
  const U16x8 r0 = splat(rank[0]), r1 = splat(rank[1]), r2 = splat(rank[2]), r3 = splat(rank[3]);
  uint16_t* out = lw->layerVal[0][4] + kLinePad;
  U16x8 any = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int x = 0; x < 256; x += 8) {
    uint64_t pix8, pri8;
    memcpy(&pix8, ppu->objPixelBuffer + x, 8);
    memcpy(&pri8, ppu->objPriorityBuffer + x, 8);
    const U16x8 pix = ppu_widen8(pix8), pri = ppu_widen8(pri8) & 3;
    const U16x8 rk = ((U16x8)(pri == 0) & r0) | ((U16x8)(pri == 1) & r1) |
                     ((U16x8)(pri == 2) & r2) | ((U16x8)(pri == 3) & r3);
    const U16x8 v = (pix | rk) & (U16x8)(pix != 0);
    ppu_store8(out + x, v);
    any |= v;
  }
  lw->present[0][4] = ppu_anyLane(any);
}

// The priority resolve of one screen: per dot the largest word over the layers of the row
// that are on this screen, once the window has masked it, is the frontmost slot with an
// opaque pixel; dots where every layer is transparent are backdrop (layer 5, pixel 0).
// Eight dots at a time go through the layers; the backgrounds' lines are those of `set`.
static void ppu_resolveScreen(const Ppu* ppu, LineWork* lw, bool sub, int set) {
  struct Source {
    const uint16_t* val;
    const uint16_t* hide;  // null when the layer is not windowed on this screen
    uint16_t lnum;
  };
  Source src[5];
  int count = 0;
  for (int l = 0; l < 5; l++) {
    if (!((kRank.layers[lw->row] >> l) & 1)) continue;
    const Layer* layer = &ppu->layer[l];
    if (!(sub ? layer->subScreenEnabled : layer->mainScreenEnabled)) continue;
    const int s = l == 4 ? 0 : set;
    if (!lw->present[s][l]) continue;  // nothing to paint
    bool windowed = sub ? layer->subScreenWindowed : layer->mainScreenWindowed;
    src[count++] = {lw->layerVal[s][l] + kLinePad, windowed ? lw->window[l] : nullptr, (uint16_t)l};
  }
  uint16_t* outLayer = lw->resLayer[sub];
  uint16_t* outPix = lw->resPix[sub];
  for (int x = 0; x < 256; x += 8) {
    U16x8 layerNum = {5, 5, 5, 5, 5, 5, 5, 5};
    S16x8 best = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < count; k++) {
      const Source& sr = src[k];
      U16x8 v = ppu_load8(sr.val + x);
      if (sr.hide) v &= ~ppu_load8(sr.hide + x);
      const S16x8 sv = (S16x8)v;
      const U16x8 take = (U16x8)(sv > best);
      // Where take also picks the layer number GCC builds `take ? sv : best` as a mask blend
      // of several instructions; SSE2's signed maximum does it in one.
#if defined(__SSE2__)
      best = (S16x8)_mm_max_epi16((__m128i)sv, (__m128i)best);
#else
      best = take ? sv : best;
#endif
      layerNum = (layerNum & ~take) | (sr.lnum & take);
    }
    ppu_store8(outLayer + x, layerNum);
    ppu_store8(outPix + x, (U16x8)best & kPixMask);
  }
}

// Colour lookup: the 15-bit colour of each resolved main-screen dot, through a copy of
// CGRAM without bit 15 (which the sub screen's colours use too) when no layer takes direct
// colour.
static void ppu_mainColors(Ppu* ppu, LineWork* lw) {
  if (lw->anyDirect) {
    for (int x = 0; x < 256; x++)
      lw->cMain[x] = ppu_dotColor(ppu, lw->direct[lw->resLayer[0][x]], lw->resPix[0][x]);
  } else {
    for (int i = 0; i < 256; i += 8) {
      ppu_store8(lw->palette + i, ppu_load8(ppu->cgram + i) & 0x7FFF);
    }
    // A lookup by pixel value does not vectorise; unrolled, eight of them share a loop turn.
#pragma GCC unroll 8
    for (int x = 0; x < 256; x++) lw->cMain[x] = lw->palette[lw->resPix[0][x] & 0xFF];
  }
}

// Clip and the math condition, eight dots at a time: the main colour forced black where
// clipMode says so, and the dots colour math applies to (a sprite of palettes 0-3 never
// takes part) unless preventMathMode keeps it off.
static void ppu_mathMask(const Ppu* ppu, LineWork* lw) {
  // By colour-window state (index: 0 outside, 1 inside).
  bool clip[2] = {ppu->clipMode == 3 || ppu->clipMode == 1, ppu->clipMode >= 2};
  bool prevent[2] = {ppu->preventMathMode == 3 || ppu->preventMathMode == 1,
                     ppu->preventMathMode >= 2};
  bool mathOn[6];
  for (int l = 0; l < 6; l++) mathOn[l] = ppu->mathEnabled[l];
  const uint16_t* colorWindow = lw->window[5];
  const U16x8 none = {0, 0, 0, 0, 0, 0, 0, 0}, all = ~none;
  const U16x8 clipIn = clip[1] ? all : none, clipOut = clip[0] ? all : none;
  const U16x8 prevIn = prevent[1] ? all : none, prevOut = prevent[0] ? all : none;
  for (int x = 0; x < 256; x += 8) {
    const U16x8 w = ppu_load8(colorWindow + x);
    const U16x8 l = ppu_load8(lw->resLayer[0] + x);
    const U16x8 pixel = ppu_load8(lw->resPix[0] + x);
    const U16x8 clipped = (w & clipIn) | (~w & clipOut);
    ppu_store8(lw->cMain + x, ppu_load8(lw->cMain + x) & ~clipped);
    U16x8 m = none;
    for (int layer = 0; layer < 6; layer++) {
      if (!mathOn[layer]) continue;
      U16x8 is = (U16x8)(l == (uint16_t)layer);
      if (layer == 4) is &= (U16x8)(pixel >= (uint16_t)0xC0);
      m |= is;
    }
    const U16x8 prevented = (w & prevIn) | (~w & prevOut);
    ppu_store8(lw->mathMask + x, m & ~prevented);
  }
}

// Sub-screen colours: the sub screen's dot, as fetched (shown in the left pixel in hires,
// mixed in by the colour math), and where it is backdrop. Without hires and direct colour
// the colour math looks up only the groups of eight dots that take it (subPerGroup).
static void ppu_subColors(Ppu* ppu, LineWork* lw) {
  if (!lw->needSub) {
    memset(lw->cSub, 0, sizeof lw->cSub);
    memset(lw->subBack, 0xFF, sizeof lw->subBack);
    return;
  }
  if (!lw->subPerGroup) {
    if (lw->anyDirect) {
      for (int x = 0; x < 256; x++)
        lw->cSub[x] = ppu_dotColor(ppu, lw->direct[lw->resLayer[1][x]], lw->resPix[1][x]);
    } else {
#pragma GCC unroll 8
      for (int x = 0; x < 256; x++) lw->cSub[x] = lw->palette[lw->resPix[1][x] & 0xFF];
    }
  }
  for (int x = 0; x < 256; x += 8)
    ppu_store8(lw->subBack + x, (U16x8)(ppu_load8(lw->resLayer[1] + x) == (uint16_t)5));
}

// Colour math, eight dots at a time, on the groups with a dot that takes it: the sub
// screen's colour or the fixed colour added to or subtracted from the main colour, halved
// where asked, each component clamped to 0-31.
static void ppu_colorMath(const Ppu* ppu, LineWork* lw) {
  auto splat = [](int v) {
    const int16_t h = (int16_t)v;
    return S16x8{h, h, h, h, h, h, h, h};
  };
  const S16x8 fixedR = splat(ppu->fixedColorR), fixedG = splat(ppu->fixedColorG),
              fixedB = splat(ppu->fixedColorB);
  const S16x8 zero = splat(0), top = splat(31);
  const bool addSub = ppu->addSubscreen;
  const bool subtract = ppu->subtractColor;
  const bool half = ppu->halfColor;
  const bool subPerGroup = lw->subPerGroup;
  const uint16_t* palette = lw->palette;
  for (int x = 0; x < 256; x += 8) {
    const U16x8 m = ppu_load8(lw->mathMask + x);
    if (!ppu_anyLane(m)) continue;
    const U16x8 c = ppu_load8(lw->cMain + x);
    const uint16_t* sp = lw->resPix[1] + x;
    const U16x8 c2 = subPerGroup ? U16x8{palette[sp[0] & 0xFF], palette[sp[1] & 0xFF],
                                         palette[sp[2] & 0xFF], palette[sp[3] & 0xFF],
                                         palette[sp[4] & 0xFF], palette[sp[5] & 0xFF],
                                         palette[sp[6] & 0xFF], palette[sp[7] & 0xFF]}
                                 : ppu_load8(lw->cSub + x);
    // With the sub screen added: its colour where it has a dot (halved if asked), else the
    // fixed colour, never halved. Without: the fixed colour, halved if asked.
    const S16x8 useSub = addSub ? (S16x8)~ppu_load8(lw->subBack + x) : zero;
    const S16x8 halve = half ? (addSub ? useSub : ~zero) : zero;
    S16x8 r = (S16x8)(c & 31), g = (S16x8)((c >> 5) & 31), b = (S16x8)(c >> 10);
    const S16x8 r2 = (useSub & (S16x8)(c2 & 31)) | (~useSub & fixedR);
    const S16x8 g2 = (useSub & (S16x8)((c2 >> 5) & 31)) | (~useSub & fixedG);
    const S16x8 b2 = (useSub & (S16x8)(c2 >> 10)) | (~useSub & fixedB);
    if (subtract) {
      r -= r2, g -= g2, b -= b2;
    } else {
      r += r2, g += g2, b += b2;
    }
    r = (halve & (r >> 1)) | (~halve & r);
    g = (halve & (g >> 1)) | (~halve & g);
    b = (halve & (b >> 1)) | (~halve & b);
    r = r < zero ? zero : r > top ? top : r;
    g = g < zero ? zero : g > top ? top : g;
    b = b < zero ? zero : b > top ? top : b;
    const U16x8 mixed = (U16x8)(r | (g << 5) | (b << 10));
    ppu_store8(lw->cMain + x, (mixed & m) | (c & ~m));
  }
}

// Output at full brightness: each component c becomes (c << 3) | (c >> 2). Eight dots at a
// time, each pixel as its two 16-bit halves (host little-endian order): XBGR is B | G << 8
// then R, BGRX is B << 8 then G | R << 8.
static void ppu_outputFull(const Ppu* ppu, const LineWork* lw, uint8_t* dst) {
  const bool bgrx = ppu->pixelOutputFormat != ppu_pixelOutputFormatXBGR;
  const bool hires = lw->hires;
  auto halves = [bgrx](U16x8 c, U16x8* lo, U16x8* hi) {
    U16x8 r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    r = (r << 3) | (r >> 2);
    g = (g << 3) | (g >> 2);
    b = (b << 3) | (b >> 2);
    if (bgrx) {
      *lo = b << 8;
      *hi = g | (r << 8);
    } else {
      *lo = b | (g << 8);
      *hi = r;
    }
  };
  for (int x = 0; x < 256; x += 8) {
    U16x8 rl, rh, ll, lh;
    halves(ppu_load8(lw->cMain + x), &rl, &rh);
    if (hires) {
      halves(ppu_load8(lw->cSub + x), &ll, &lh);
    } else {
      ll = rl, lh = rh;
    }
    // dot d: left pixel (ll, lh)[d] then right pixel (rl, rh)[d]
    const U16x8 left0 = __builtin_shufflevector(ll, lh, 0, 8, 1, 9, 2, 10, 3, 11);
    const U16x8 left1 = __builtin_shufflevector(ll, lh, 4, 12, 5, 13, 6, 14, 7, 15);
    const U16x8 right0 = __builtin_shufflevector(rl, rh, 0, 8, 1, 9, 2, 10, 3, 11);
    const U16x8 right1 = __builtin_shufflevector(rl, rh, 4, 12, 5, 13, 6, 14, 7, 15);
    const U16x8 out[4] = {__builtin_shufflevector(left0, right0, 0, 1, 8, 9, 2, 3, 10, 11),
                          __builtin_shufflevector(left0, right0, 4, 5, 12, 13, 6, 7, 14, 15),
                          __builtin_shufflevector(left1, right1, 0, 1, 8, 9, 2, 3, 10, 11),
                          __builtin_shufflevector(left1, right1, 4, 5, 12, 13, 6, 7, 14, 15)};
    memcpy(dst + 8 * x, out, sizeof out);
  }
}

// Output below full brightness, through the line's per-component tables.
static void ppu_outputScaled(Ppu* ppu, const LineWork* lw, uint8_t* dst) {
  PixelTables pt;
  ppu_makePixelTables(ppu, &pt);
  const bool hires = lw->hires;
  for (int x = 0; x < 256; x++) {
    uint32_t right = ppu_pixelOf(&pt, lw->cMain[x]);
    uint32_t left = hires ? ppu_pixelOf(&pt, lw->cSub[x]) : right;
    memcpy(dst + 8 * x, &left, 4);
    memcpy(dst + 8 * x + 4, &right, 4);
  }
}

void ppu_runLine(Ppu* ppu, int line) {
  // only lines 1 to ppu_fieldHeight have a place in the buffer
  if (line < 1 || line > ppu_fieldHeight) return;
  memset(ppu->objPixelBuffer, 0, sizeof(ppu->objPixelBuffer));
  const int bufferRow = ppu->evenFrame ? line - 1 : line - 1 + ppu_fieldHeight;
  uint8_t* dst = ppu->pixelBuffer + bufferRow * vexa_framePitch;
  if (!ppu->forcedBlank) ppu_evaluateSprites(ppu, line - 1);
  // The mode-7 line start is kept up to date during forced blank too: it is part of the
  // saved state.
  if (ppu->mode == 7) ppu_calculateMode7Starts(ppu, line);
  if (ppu->forcedBlank) {
    // Both pixels of every dot black (the fourth bytes stay 0); no sprite evaluation.
    memset(dst, 0, vexa_framePitch);
    return;
  }

  LineWork lw;
  ppu_lineSettings(ppu, &lw);
  ppu_layerLines(ppu, &lw, line);
  ppu_spriteLine(ppu, &lw);
  ppu_resolveScreen(ppu, &lw, false, 0);
  if (lw.needSub) ppu_resolveScreen(ppu, &lw, true, lw.bgHires ? 1 : 0);
  ppu_mainColors(ppu, &lw);
  ppu_mathMask(ppu, &lw);
  ppu_subColors(ppu, &lw);
  if (lw.anyMath) ppu_colorMath(ppu, &lw);
  if (ppu->brightness == 15) {
    ppu_outputFull(ppu, &lw, dst);
  } else {
    ppu_outputScaled(ppu, &lw, dst);
  }
}

void ppu_putPixels(Ppu* ppu, uint8_t* dest) {
  int lines = ppu->frameOverscan ? ppu_fieldHeight : 224;
  int first = ppu->frameOverscan ? 2 : 16;
  for (int y = 0; y < lines; y++) {
    int d = 2 * y + first;
    int a, b;
    if (ppu->frameInterlace) {
      a = y;
      b = y + ppu_fieldHeight;
    } else {
      a = b = ppu->evenFrame ? y : y + ppu_fieldHeight;
    }
    memcpy(dest + d * vexa_framePitch, ppu->pixelBuffer + a * vexa_framePitch, vexa_framePitch);
    memcpy(dest + (d + 1) * vexa_framePitch, ppu->pixelBuffer + b * vexa_framePitch,
           vexa_framePitch);
  }
  memset(dest, 0, 2 * vexa_framePitch);
  if (!ppu->frameOverscan) {
    memset(dest + 2 * vexa_framePitch, 0, 14 * vexa_framePitch);
    memset(dest + (vexa_frameHeight - 16) * vexa_framePitch, 0, 16 * vexa_framePitch);
  }
}
