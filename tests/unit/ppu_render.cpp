// Picture unit line renderer: small scenes built from register writes and a few tiles,
// rendered with ppu_runLine, checked at the dots whose colour the rules fix.
#include <cstring>
#include <vector>

#include "ppu_fixture.h"

namespace {

// Scene layout: BGn tilemap at $0400 * (n - 1) words, BGn tiles at $1000 * n words, sprite
// tiles at $6000. Each layer draws in its own colour.
constexpr uint16_t kMapAdr[4] = {0x0000, 0x0400, 0x0800, 0x0C00};
constexpr uint16_t kTileAdr[4] = {0x1000, 0x2000, 0x3000, 0x4000};
constexpr uint16_t kObjTiles = 0x6000;
constexpr uint16_t kLayerColor[5] = {bgr15(31, 0, 0), bgr15(0, 31, 0), bgr15(0, 0, 31),
                                     bgr15(31, 31, 0), bgr15(0, 31, 31)};
const Rgb8 kLayerRgb[5] = {rgb5(31, 0, 0), rgb5(0, 31, 0), rgb5(0, 0, 31), rgb5(31, 31, 0),
                           rgb5(0, 31, 31)};
constexpr Rgb8 kBlack = {0, 0, 0};

}  // namespace

class PpuRender : public PpuTest {
 protected:
  void SetUp() override {
    PpuTest::SetUp();
    for (int l = 0; l < 4; l++) w(0x2107 + l, kMapAdr[l] >> 8);
    w(0x210B, (kTileAdr[1] >> 8) | (kTileAdr[0] >> 12));
    w(0x210C, (kTileAdr[3] >> 8) | (kTileAdr[2] >> 12));
    w(0x2101, kObjTiles >> 13);
    displayOn();
  }

  void mode(int m, bool bg3priority = false) { w(0x2105, m | (bg3priority ? 8 : 0)); }
  void mainScreen(uint8_t mask) { w(0x212C, mask); }
  void subScreen(uint8_t mask) { w(0x212D, mask); }

  static int depthOf(int m, int l) {
    static const int depths[8][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0},
                                     {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 0, 0, 0}};
    return depths[m][l];
  }

  // BG layer l of mode m: every tile solid colour index 1 with the given priority bit and
  // palette (by default l + 1, so that no two layers share a colour); the layer's own colour stored where that pixel reads CGRAM. Tiles 1, 2, 17
  // and 18 are filled so that 16-pixel tiles and hires tiles are solid too.
  void solidBg(int m, int l, int prio, int palette = -1) {
    if (palette < 0) palette = l + 1;
    int depth = depthOf(m, l);
    for (int t : {1, 2, 17, 18}) solidTile(kTileAdr[l] + t * 4 * depth, depth, 1);
    fillTilemap(kMapAdr[l], 1 | (palette << 10) | (prio << 13));
    int entries = depth == 2 ? 4 : depth == 4 ? 16 : 256;
    int index = (1 + (palette + (m == 0 ? 8 * l : 0)) * entries) & 0xFF;
    setColor(index, kLayerColor[l]);
  }

  // An 8x8 sprite n of solid colour index 1 with palette 4 + n % 4 (colour math takes
  // part), priority prio, covering dots x..x+7 from line y + 1.
  void solidSprite(int n, int x, int y, int prio, int palette = 4,
                   uint16_t color = kLayerColor[4]) {
    solidTile(kObjTiles + 16 * 1, 4, 1);
    sprite(n, x, y, 1, (palette << 1) | (prio << 4));
    setColor(0x80 + 16 * palette + 1, color);
  }

  void render(int line) { ppu_runLine(ppu, line); }

  // A new unit with the scene layout, for tests that run several scenes.
  void fresh() {
    TearDown();
    SetUp();
  }
};

// ---------------------------------------------------------------- priorities

TEST_F(PpuRender, LayerPriorityPerMode) {
  struct Present {
    int layer, prio;  // layer 4 = sprite
  };
  struct Case {
    int mode;
    bool bg3priority;
    std::vector<Present> present;
    int winner;
  } cases[] = {
      {0, false, {{0, 0}, {1, 1}}, 1},
      {0, false, {{2, 1}, {3, 1}}, 2},
      {0, false, {{3, 1}, {0, 0}}, 0},
      {0, false, {{4, 1}, {2, 1}}, 4},
      {0, false, {{4, 0}, {2, 1}}, 2},
      {0, false, {{4, 0}, {3, 0}}, 4},
      {0, false, {{4, 0}, {3, 1}}, 3},
      {0, false, {{2, 0}, {3, 1}}, 3},
      {1, false, {{4, 2}, {0, 1}}, 0},
      {1, false, {{4, 3}, {0, 1}}, 4},
      {1, false, {{4, 1}, {2, 1}}, 4},
      {1, false, {{4, 0}, {2, 1}}, 2},
      {1, false, {{2, 1}, {1, 0}}, 1},
      {1, true, {{4, 3}, {2, 1}}, 2},  // BG3 priority-1 tiles in front of everything
      {1, true, {{0, 1}, {2, 1}}, 2},
      {1, true, {{4, 0}, {2, 0}}, 4},
      {1, true, {{1, 0}, {2, 0}}, 1},
      {2, false, {{4, 2}, {1, 1}}, 4},
      {2, false, {{0, 0}, {1, 1}}, 1},
      {3, false, {{4, 1}, {0, 0}}, 4},
      {4, false, {{4, 0}, {1, 1}}, 1},
      {5, false, {{4, 1}, {0, 0}}, 4},
      {6, false, {{4, 2}, {0, 1}}, 0},
      {6, false, {{4, 1}, {0, 0}}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.bg3priority ? " bg3prio" : "")
                                    << " winner " << c.winner);
    fresh();
    mode(c.mode, c.bg3priority);
    uint8_t mask = 0;
    for (const Present& p : c.present) {
      if (p.layer == 4) {
        solidSprite(0, 16, 0, p.prio);
      } else {
        solidBg(c.mode, p.layer, p.prio);
      }
      mask |= 1 << p.layer;
    }
    mainScreen(mask);
    render(1);
    EXPECT_EQ(dot(1, 20), kLayerRgb[c.winner]);
  }
}

TEST_F(PpuRender, TransparentPixelsShowTheLayerBehindAndThenTheBackdrop) {
  mode(1);
  setColor(0, bgr15(3, 4, 5));
  solidBg(1, 1, 0);
  // BG1: tile 1 solid, but the map's first column holds tile 0 (empty).
  solidBg(1, 0, 1);
  vramWord(kMapAdr[0] + 0, 0);
  mainScreen(0x03);
  render(1);
  EXPECT_EQ(dot(1, 3), kLayerRgb[1]);
  EXPECT_EQ(dot(1, 8), kLayerRgb[0]);
  mainScreen(0x01);
  render(1);
  EXPECT_EQ(dot(1, 3), rgb5(3, 4, 5));
}

// ---------------------------------------------------------------- sprites

TEST_F(PpuRender, ThirtyThirdSpriteOnALineIsDropped) {
  mainScreen(0x10);
  for (int n = 0; n < 32; n++) solidSprite(n, 0, 0, 0);
  solidSprite(32, 100, 0, 0);
  render(1);
  EXPECT_TRUE(ppu->rangeOver);
  EXPECT_FALSE(ppu->timeOver);
  EXPECT_EQ(dot(1, 0), kLayerRgb[4]);
  EXPECT_EQ(dot(1, 100), kBlack);
  // With 32 in range the last one is drawn.
  ppu->rangeOver = false;
  sprite(31, 256, 0, 0, 0);
  render(1);
  EXPECT_FALSE(ppu->rangeOver);
  EXPECT_EQ(dot(1, 100), kLayerRgb[4]);
}

TEST_F(PpuRender, SliverLimitDropsTheEarliestSprites) {
  w(0x2101, (kObjTiles >> 13) | 0x00);  // sizes 8 and 16
  mainScreen(0x10);
  // Sprite 0 alone at dot 200; sprites 1-17 (16 x 16, two slivers each) at dot 0.
  for (int n = 0; n < 18; n++) {
    solidSprite(n, n == 0 ? 200 : 0, 0, 0);
    sprite(n, n == 0 ? 200 : 0, 0, 1, 0x08, /*large=*/true);
  }
  for (int t : {2, 17, 18}) solidTile(kObjTiles + 16 * t, 4, 1);
  render(1);
  EXPECT_TRUE(ppu->timeOver);
  EXPECT_FALSE(ppu->rangeOver);
  EXPECT_EQ(dot(1, 0), kLayerRgb[4]);
  EXPECT_EQ(dot(1, 200), kBlack);
  // A sliver beyond either edge is not counted: sprites 5 (at dot 248) and 6 (at -8) need
  // one each, which leaves room for sprite 0.
  ppu->timeOver = false;
  sprite(5, 248, 0, 1, 0x08, true);
  sprite(6, 504, 0, 1, 0x08, true);
  render(1);
  EXPECT_FALSE(ppu->timeOver);
  EXPECT_EQ(dot(1, 200), kLayerRgb[4]);
  EXPECT_EQ(dot(1, 255), kLayerRgb[4]);
}

TEST_F(PpuRender, SpritesCutAtTheScreenEdges) {
  w(0x2101, kObjTiles >> 13);  // sizes 8 and 16
  mainScreen(0x10);
  // A 16 x 16 sprite of tile 1: left half tile 1 (colour 1), right half tile 2 (colour 2).
  // Its lower half is tiles 17 and 18.
  for (int t : {1, 17}) solidTile(kObjTiles + 16 * t, 4, 1);
  for (int t : {2, 18}) solidTile(kObjTiles + 16 * t, 4, 2);
  setColor(0xC1, bgr15(31, 0, 0));
  setColor(0xC2, bgr15(0, 31, 0));
  sprite(0, 504, 0, 1, 0x08, true);  // X = -8
  sprite(1, 248, 0, 1, 0x08, true);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(0, 31, 0));  // right half at dots 0-7
  EXPECT_EQ(dot(1, 7), rgb5(0, 31, 0));
  EXPECT_EQ(dot(1, 8), kBlack);
  EXPECT_EQ(dot(1, 247), kBlack);
  EXPECT_EQ(dot(1, 248), rgb5(31, 0, 0));  // left half at dots 248-255
  EXPECT_EQ(dot(1, 255), rgb5(31, 0, 0));
  // Flipped horizontally, the visible half is tile 1.
  sprite(0, 504, 0, 1, 0x48, true);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(31, 0, 0));
  // OAM Y = 0 puts the first row on line 1; a 16-pixel sprite ends on line 16.
  render(16);
  EXPECT_EQ(dot(16, 0), rgb5(31, 0, 0));
  render(17);
  EXPECT_EQ(dot(17, 0), kBlack);
}

// The sprite line buffers are part of the saved state: a sliver changes them only at its
// opaque dots, wholly on the line or cut at an edge, and the priority of a dot no sprite
// covers stays what it was.
TEST_F(PpuRender, SpriteLineBuffersChangeOnlyUnderOpaqueDots) {
  const int pattern[8] = {0, 1, 0, 2, 3, 0, 0, 15};
  struct Case {
    int x;  // 9-bit position
    bool hFlip;
  };
  const Case cases[] = {{40, false}, {40, true}, {252, false}, {252, true}, {508, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << (c.hFlip ? " flipped" : ""));
    fresh();
    mainScreen(0x10);
    tileRow(kObjTiles + 16 * 3, 4, 0, pattern);
    sprite(0, c.x, 0, 3, (5 << 1) | (2 << 4) | (c.hFlip ? 0x40 : 0));
    memset(ppu->objPixelBuffer, 0x9F, sizeof ppu->objPixelBuffer);
    memset(ppu->objPriorityBuffer, 1, sizeof ppu->objPriorityBuffer);
    render(1);
    const int x0 = c.x > 255 ? c.x - 512 : c.x;
    for (int d = 0; d < 256; d++) {
      int col = d - x0;
      int color = col >= 0 && col < 8 ? pattern[c.hFlip ? 7 - col : col] : 0;
      EXPECT_EQ(ppu->objPixelBuffer[d], color ? 0x80 + 16 * 5 + color : 0) << "dot " << d;
      EXPECT_EQ(ppu->objPriorityBuffer[d], color ? 2 : 1) << "dot " << d;
    }
  }
}

// Every sprite row, plain and flipped vertically, for each edge length and with interlaced
// sprites: sprite row r (0 at the top, across its tiles) is drawn in colour 1 + r % 15.
TEST_F(PpuRender, SpriteRowsAndVerticalFlip) {
  struct Case {
    int objSize;
    bool large;
    int size;
    bool interlace;
    bool even;
  };
  const Case cases[] = {
      {0, false, 8, false, true}, {0, true, 16, false, true},  {1, true, 32, false, true},
      {2, true, 64, false, true}, {3, false, 16, false, true}, {0, true, 16, true, true},
      {0, true, 16, true, false},
  };
  for (const Case& c : cases) {
    for (bool flip : {false, true}) {
      SCOPED_TRACE(testing::Message() << "size " << c.size << (c.interlace ? " interlaced" : "")
                                      << (c.even ? "" : " odd field") << (flip ? " flipped" : ""));
      fresh();
      mainScreen(0x10);
      w(0x2101, (kObjTiles >> 13) | (c.objSize << 5));
      w(0x2133, c.interlace ? 0x02 : 0x00);
      ppu->evenFrame = c.even;
      for (int r = 0; r < c.size; r++) {
        int idx[8];
        for (int& i : idx) i = 1 + r % 15;
        for (int tc = 0; tc < c.size / 8; tc++) {
          tileRow(kObjTiles + 16 * (16 * (r >> 3) + tc), 4, r & 7, idx);
        }
      }
      for (int i = 1; i < 16; i++) setColor(0xC0 + i, bgr15(2 * i, 0, 31 - 2 * i));
      sprite(0, 40, 0, 0, 0x08 | (flip ? 0x80 : 0), c.large);
      int height = c.interlace ? c.size / 2 : c.size;
      for (int line = 1; line <= height + 1; line++) {
        render(line);
        int r = line - 1;
        if (c.interlace) r = 2 * r + (c.even ? 0 : 1);
        if (flip) r = c.size - 1 - r;
        int i = 1 + r % 15;
        Rgb8 want = line <= height ? rgb5(2 * i, 0, 31 - 2 * i) : kBlack;
        EXPECT_EQ(dot(line, 40), want) << "line " << line;
        EXPECT_EQ(dot(line, 40 + c.size - 1), want) << "line " << line;
      }
    }
  }
}

TEST_F(PpuRender, StartSpriteWinsOverlaps) {
  mainScreen(0x10);
  solidSprite(4, 40, 0, 0, 4, bgr15(31, 0, 0));
  solidSprite(5, 40, 0, 0, 5, bgr15(0, 31, 0));
  solidSprite(6, 40, 0, 3, 6, bgr15(0, 0, 31));
  render(1);
  EXPECT_EQ(dot(1, 40), rgb5(31, 0, 0));  // sprite 4 wins whatever the priorities
  w(0x2102, 10);
  w(0x2103, 0x80);
  render(1);
  EXPECT_EQ(dot(1, 40), rgb5(0, 31, 0));  // sprite 5 starts the evaluation
}

TEST_F(PpuRender, ForcedBlankIsBlackWithoutSpriteEvaluation) {
  mainScreen(0x10);
  setColor(0, bgr15(31, 31, 31));
  for (int n = 0; n < 33; n++) solidSprite(n, 0, 0, 0);
  w(0x2100, 0x8F);
  render(1);
  EXPECT_FALSE(ppu->rangeOver);
  for (int px : {0, 1, 200, 511}) EXPECT_EQ(pixelAt(1, px), kBlack);
}

// ---------------------------------------------------------------- windows

TEST_F(PpuRender, WindowMaskLogic) {
  // Window 1 covers dots 10-20, window 2 dots 15-30; sampled at 5, 12, 17, 25 and 40.
  const int sample[5] = {5, 12, 17, 25, 40};
  struct Case {
    uint8_t sel;    // $2123 low nibble for BG1: inv1, en1, inv2, en2
    uint8_t logic;  // $212A bits 0-1
    const char* hidden;
  } cases[] = {
      {0x2, 0, "01100"}, {0x3, 0, "10011"}, {0x8, 0, "00110"}, {0xA, 0, "01110"}, {0xA, 1, "00100"},
      {0xA, 2, "01010"}, {0xA, 3, "10101"}, {0xB, 1, "00010"}, {0x0, 0, "00000"},
  };
  mode(1);
  solidBg(1, 0, 0);
  mainScreen(0x01);
  w(0x212E, 0x01);
  w(0x2126, 10);
  w(0x2127, 20);
  w(0x2128, 15);
  w(0x2129, 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "sel " << int(c.sel) << " logic " << int(c.logic));
    w(0x2123, c.sel);
    w(0x212A, c.logic);
    render(1);
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(dot(1, sample[i]), c.hidden[i] == '1' ? kBlack : kLayerRgb[0]) << sample[i];
    }
  }
  // A left edge beyond the right edge makes an empty window.
  w(0x2123, 0x2);
  w(0x2126, 21);
  render(1);
  for (int x : sample) EXPECT_EQ(dot(1, x), kLayerRgb[0]) << x;
  // Windowing on the main screen only masks the main screen.
  w(0x2126, 10);
  w(0x212E, 0x00);
  w(0x212F, 0x01);
  render(1);
  EXPECT_EQ(dot(1, 12), kLayerRgb[0]);
}

// ---------------------------------------------------------------- colour math

TEST_F(PpuRender, ColourMath) {
  const uint16_t mainColor = bgr15(10, 12, 14), subColor = bgr15(4, 6, 8);
  struct Case {
    const char* name;
    uint8_t cgwsel, cgadsub;  // $2130 and $2131
    bool subLayer;            // BG2 on the sub screen
    Rgb8 expected;
  } cases[] = {
      {"add sub", 0x02, 0x01, true, rgb5(14, 18, 22)},
      {"add sub half", 0x02, 0x41, true, rgb5(7, 9, 11)},
      {"subtract sub", 0x02, 0x81, true, rgb5(6, 6, 6)},
      {"subtract sub half", 0x02, 0xC1, true, rgb5(3, 3, 3)},
      {"sub backdrop is fixed, never halved", 0x02, 0x41, false, rgb5(11, 14, 17)},
      {"fixed halved", 0x00, 0x41, true, rgb5(5, 7, 8)},
      {"fixed subtract", 0x00, 0x81, true, rgb5(9, 10, 11)},
      {"math off for BG1", 0x02, 0x02, true, rgb5(10, 12, 14)},
      {"math prevented", 0x32, 0x41, true, rgb5(10, 12, 14)},
      {"clip always, no math", 0xC0, 0x00, true, kBlack},
      {"clip always, add sub", 0xC2, 0x01, true, rgb5(4, 6, 8)},
      {"clip always, add sub half", 0xC2, 0x41, true, rgb5(2, 3, 4)},
      {"clip always, fixed half", 0xC0, 0x41, true, rgb5(0, 1, 1)},
      {"clip always, sub backdrop", 0xC2, 0x41, false, rgb5(1, 2, 3)},
  };
  mode(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    mode(1);
    solidBg(1, 0, 0);
    solidBg(1, 1, 0);
    setColor(16 + 1, mainColor);
    setColor(32 + 1, subColor);
    setColor(0, bgr15(20, 20, 20));  // the backdrop, seen only through the math
    mainScreen(0x01);
    subScreen(c.subLayer ? 0x02 : 0x00);
    w(0x2132, 0x20 | 1);
    w(0x2132, 0x40 | 2);
    w(0x2132, 0x80 | 3);
    w(0x2130, c.cgwsel);
    w(0x2131, c.cgadsub);
    render(1);
    EXPECT_EQ(dot(1, 50), c.expected);
  }
}

TEST_F(PpuRender, ColourMathClampsAndSkipsLowSpritePalettes) {
  mode(1);
  mainScreen(0x11);
  solidBg(1, 0, 0);
  setColor(17, bgr15(30, 1, 16));
  solidSprite(0, 0, 0, 3, 3, bgr15(8, 8, 8));   // palette 3: never takes part
  solidSprite(1, 16, 0, 3, 4, bgr15(8, 8, 8));  // palette 4
  w(0x2132, 0xE0 | 4);
  w(0x2131, 0x11);  // add the fixed colour to BG1 and sprites
  render(1);
  EXPECT_EQ(dot(1, 50), rgb5(31, 5, 20));
  EXPECT_EQ(dot(1, 0), rgb5(8, 8, 8));
  EXPECT_EQ(dot(1, 16), rgb5(12, 12, 12));
  w(0x2131, 0x91);  // subtract
  render(1);
  EXPECT_EQ(dot(1, 50), rgb5(26, 0, 12));
  // The backdrop takes part through bit 5.
  mainScreen(0x00);
  setColor(0, bgr15(1, 2, 3));
  w(0x2131, 0x20);
  render(1);
  EXPECT_EQ(dot(1, 50), rgb5(5, 6, 7));
}

TEST_F(PpuRender, ColourWindowClipsAndPreventsMath) {
  mode(1);
  solidBg(1, 0, 0);
  mainScreen(0x01);
  w(0x2126, 10);
  w(0x2127, 20);
  w(0x2125, 0x20);  // colour window = window 1
  w(0x2130, 0x40);  // clip outside the window
  render(1);
  EXPECT_EQ(dot(1, 5), kBlack);
  EXPECT_EQ(dot(1, 15), kLayerRgb[0]);
  w(0x2130, 0x80);  // clip inside
  render(1);
  EXPECT_EQ(dot(1, 5), kLayerRgb[0]);
  EXPECT_EQ(dot(1, 15), kBlack);
  // Prevent math inside the window: subtracting the fixed white blacks out only outside.
  w(0x2130, 0x20);
  w(0x2131, 0x81);
  w(0x2132, 0xFF);
  render(1);
  EXPECT_EQ(dot(1, 5), kBlack);
  EXPECT_EQ(dot(1, 15), kLayerRgb[0]);
}

// ---------------------------------------------------------------- brightness and output

TEST_F(PpuRender, BrightnessScalesEveryComponent) {
  struct Case {
    int brightness, component, expected;
  } cases[] = {{15, 31, 255}, {15, 16, 132}, {15, 0, 0}, {0, 31, 0}, {7, 31, 119}, {1, 16, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.brightness << " " << c.component);
    setColor(0, bgr15(c.component, c.component, c.component));
    w(0x2100, c.brightness);
    render(1);
    EXPECT_EQ(dot(1, 9), (Rgb8{c.expected, c.expected, c.expected}));
    EXPECT_EQ(dotLeft(1, 9), (Rgb8{c.expected, c.expected, c.expected}));
  }
}

TEST_F(PpuRender, PixelFormatsAndBufferRows) {
  setColor(0, bgr15(1, 2, 3));  // bytes 8, 16, 24
  const uint8_t xbgr[8] = {24, 16, 8, 0, 24, 16, 8, 0};
  const uint8_t bgrx[8] = {0, 24, 16, 8, 0, 24, 16, 8};
  ppu_setPixelOutputFormat(ppu, ppu_pixelOutputFormatXBGR);
  render(1);
  EXPECT_EQ(memcmp(ppu->pixelBuffer + 2040, xbgr, 8), 0);
  ppu_setPixelOutputFormat(ppu, ppu_pixelOutputFormatBGRX);
  render(1);
  EXPECT_EQ(memcmp(ppu->pixelBuffer, bgrx, 8), 0);
  EXPECT_EQ(memcmp(ppu->pixelBuffer + 2040, bgrx, 8), 0);
  // Line 239 of the even field is buffer row 238; the odd field starts at row 239.
  render(239);
  EXPECT_EQ(memcmp(ppu->pixelBuffer + 238 * 2048, bgrx, 8), 0);
  EXPECT_EQ(ppu->pixelBuffer[239 * 2048 + 1], 0);
  ppu->evenFrame = false;
  render(1);
  EXPECT_EQ(memcmp(ppu->pixelBuffer + 239 * 2048, bgrx, 8), 0);
  // Lines without a buffer row are ignored.
  std::vector<uint8_t> before(ppu->pixelBuffer, ppu->pixelBuffer + ppu_pixelBufferSize);
  render(0);
  render(240);
  EXPECT_EQ(memcmp(before.data(), ppu->pixelBuffer, before.size()), 0);
}

TEST_F(PpuRender, OutputFrameRows) {
  // Mark every buffer row with its number.
  for (int row = 0; row < 478; row++) {
    memset(ppu->pixelBuffer + row * 2048, 0, 2048);
    ppu->pixelBuffer[row * 2048] = row & 0xFF;
    ppu->pixelBuffer[row * 2048 + 1] = (row >> 8) + 1;
  }
  std::vector<uint8_t> frame(512 * 480 * 4, 0xEE);
  auto sourceRow = [&](int destRow) {
    const uint8_t* p = frame.data() + destRow * 2048;
    if (p[1] == 0) return -1;  // black
    return p[0] | ((p[1] - 1) << 8);
  };
  struct Case {
    bool overscan, interlace, even;
    std::vector<std::pair<int, int>> rows;  // destination row -> buffer row (-1 black)
  } cases[] = {
      {false, false, true, {{0, -1}, {15, -1}, {16, 0}, {17, 0}, {463, 223}, {464, -1}, {479, -1}}},
      {false, false, false, {{16, 239}, {17, 239}, {463, 462}}},
      {false, true, true, {{16, 0}, {17, 239}, {462, 223}, {463, 462}, {464, -1}}},
      {false, true, false, {{16, 0}, {17, 239}}},
      {true, false, true, {{0, -1}, {1, -1}, {2, 0}, {3, 0}, {478, 238}, {479, 238}}},
      {true, true, false, {{2, 0}, {3, 239}, {478, 238}, {479, 477}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.overscan << c.interlace << c.even);
    ppu->frameOverscan = c.overscan;
    ppu->frameInterlace = c.interlace;
    ppu->evenFrame = c.even;
    std::fill(frame.begin(), frame.end(), 0xEE);
    ppu_putPixels(ppu, frame.data());
    for (auto [dest, src] : c.rows) EXPECT_EQ(sourceRow(dest), src) << "row " << dest;
    if (!c.overscan) {
      for (int row : {0, 15, 464, 479}) {
        const uint8_t* p = frame.data() + row * 2048;
        EXPECT_TRUE(std::all_of(p, p + 2048, [](uint8_t b) { return b == 0; })) << row;
      }
    }
  }
}

// ---------------------------------------------------------------- mode 7

class PpuMode7 : public PpuRender {
 protected:
  void SetUp() override {
    PpuRender::SetUp();
    mode(7);
    // Tile 0: every pixel colour 3; tile 1: colour 7; the map holds tile 1 at (0, 0) only.
    for (int i = 0; i < 64; i++) {
      ppu->vram[i] = (ppu->vram[i] & 0x00FF) | (3 << 8);
      ppu->vram[64 + i] = (ppu->vram[64 + i] & 0x00FF) | (7 << 8);
    }
    ppu->vram[0] = (ppu->vram[0] & 0xFF00) | 1;
    setColor(3, bgr15(0, 0, 20));
    setColor(7, bgr15(20, 0, 0));
    matrixWord(0x211B, 0x0100);
    matrixWord(0x211E, 0x0100);
    mainScreen(0x01);
  }
  void matrixWord(uint16_t reg, uint16_t val) {
    w(reg, val & 0xFF);
    w(reg, val >> 8);
  }
};

TEST_F(PpuMode7, IdentityMapAndWrap) {
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 7), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 8), rgb5(0, 0, 20));
  render(8);
  EXPECT_EQ(dot(8, 0), rgb5(0, 0, 20));
  // Scrolled by 1020: dots 4-11 reach map X 1024-1031, which repeats X 0-7.
  matrixWord(0x210D, 1020);
  render(1);
  EXPECT_EQ(dot(1, 3), rgb5(0, 0, 20));
  EXPECT_EQ(dot(1, 4), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 11), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 12), rgb5(0, 0, 20));
  // Scrolled by -4 (13-bit): dots 4-11 show tile 1, dots 0-3 lie left of the map.
  matrixWord(0x210D, 0x1FFC);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(0, 0, 20));
  EXPECT_EQ(dot(1, 4), rgb5(20, 0, 0));
  // Outside the map without wrap: transparent, the sprites behind show.
  w(0x211A, 0x80);
  mainScreen(0x11);
  solidSprite(0, 0, 0, 0);
  render(1);
  EXPECT_EQ(dot(1, 0), kLayerRgb[4]);
  EXPECT_EQ(dot(1, 4), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 12), rgb5(0, 0, 20));
  // With the fill, tile 0 outside.
  w(0x211A, 0xC0);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(0, 0, 20));
}

TEST_F(PpuMode7, FlipAndDirectColour) {
  w(0x211A, 0x01);  // X flip: dot x shows map X 255 - x
  render(1);
  EXPECT_EQ(dot(1, 255), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 248), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 247), rgb5(0, 0, 20));
  w(0x211A, 0x00);
  // Direct colour: pixel $B5 = bbgggrrr 10 110 101.
  for (int i = 0; i < 64; i++) ppu->vram[64 + i] = (ppu->vram[64 + i] & 0xFF) | (0xB5 << 8);
  w(0x2130, 0x01);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(20, 24, 16));
}

// ---------------------------------------------------------------- direct colour, mosaic,
// offset-per-tile, hires

TEST_F(PpuRender, DirectColourOnlyForEightBitLayers) {
  mode(3);
  // BG1 8 bpp, pixel $B5 with palette 5 from the tilemap (bits 8-10 of the colour).
  solidTile(kTileAdr[0] + 32, 8, 0xB5);
  fillTilemap(kMapAdr[0], 1 | (5 << 10));
  mainScreen(0x01);
  w(0x2130, 0x01);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(22, 24, 20));
  w(0x2130, 0x00);
  setColor(0xB5, bgr15(1, 1, 1));
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(1, 1, 1));
  // Mode 4 BG2 (2 bpp) still reads CGRAM.
  mode(4);
  solidBg(4, 1, 0);
  mainScreen(0x02);
  w(0x2130, 0x01);
  render(1);
  EXPECT_EQ(dot(1, 0), kLayerRgb[1]);
}

TEST_F(PpuRender, MosaicRepeatsTheBlocksFirstPixel) {
  mode(1);
  const int idx[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int row = 0; row < 8; row++) tileRow(kTileAdr[0] + 16, 4, row, idx);
  fillTilemap(kMapAdr[0], 1);
  for (int i = 1; i <= 8; i++) setColor(i, bgr15(i, 0, 0));
  mainScreen(0x01);
  w(0x2106, 0x31);  // BG1, 4 x 4 blocks
  render(1);
  EXPECT_EQ(dot(1, 3), rgb5(1, 0, 0));
  EXPECT_EQ(dot(1, 4), rgb5(5, 0, 0));
  EXPECT_EQ(dot(1, 7), rgb5(5, 0, 0));
  w(0x210D, 1);  // the scroll applies after the block is chosen
  w(0x210D, 0);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(2, 0, 0));
  EXPECT_EQ(dot(1, 4), rgb5(6, 0, 0));
}

TEST_F(PpuRender, OffsetPerTile) {
  // BG1 map: rows 0-7 tile 1 (A) left of map column 16 and tile 2 (B) from it; rows 8 and
  // below tile 3 (C) and tile 4 (D) the same way.
  auto build = [&](int m) {
    int depth = depthOf(m, 0);
    for (int t = 1; t <= 4; t++) solidTile(kTileAdr[0] + t * 4 * depth, depth, t);
    for (int y = 0; y < 32; y++) {
      for (int x = 0; x < 32; x++) {
        vramWord(kMapAdr[0] + 32 * y + x, (y < 8 ? 1 : 3) + (x < 16 ? 0 : 1));
      }
    }
    for (int t = 1; t <= 4; t++) setColor(t, bgr15(8 * t - 1, 0, 0));
    mainScreen(0x01);
  };
  const Rgb8 A = rgb5(7, 0, 0), B = rgb5(15, 0, 0), C = rgb5(23, 0, 0), D = rgb5(31, 0, 0);
  // Mode 2: BG3 row 0 holds horizontal offsets, row 1 vertical ones, for tile columns 1-.
  mode(2);
  build(2);
  vramWord(kMapAdr[2] + 0, 0x2000 | 128);      // column 1: map X + 128
  vramWord(kMapAdr[2] + 0 + 32, 0x2000);       // column 1: vertical offset 0 (no change)
  vramWord(kMapAdr[2] + 1 + 32, 0x2000 | 64);  // column 2: vertical offset 64
  vramWord(kMapAdr[2] + 2, 0x4000 | 128);      // column 3: for BG2 only
  vramWord(kMapAdr[2] + 31, 0x2000 | 128);     // what a column 0 would read: never used
  render(1);
  EXPECT_EQ(dot(1, 0), A);  // column 0 never takes an offset
  EXPECT_EQ(dot(1, 8), B);
  EXPECT_EQ(dot(1, 16), C);
  EXPECT_EQ(dot(1, 24), A);
  // The leftmost column stays unshifted even when an entry exists for it under a scroll.
  w(0x210D, 4);
  w(0x210D, 0);
  render(1);
  EXPECT_EQ(dot(1, 0), A);
  EXPECT_EQ(dot(1, 4), B);  // dots 4-11 are tile column 1
  w(0x210D, 0);
  w(0x210D, 0);

  // Mode 4: one entry per column, bit 15 selects vertical.
  fresh();
  mode(4);
  build(4);
  vramWord(kMapAdr[2] + 0, 0x2000 | 128);           // column 1 horizontal
  vramWord(kMapAdr[2] + 2, 0x8000 | 0x2000 | 128);  // column 3 vertical only
  render(1);
  EXPECT_EQ(dot(1, 8), B);
  EXPECT_EQ(dot(1, 24), C);  // not D: the value does not move the column sideways
  (void)D;
}

TEST_F(PpuRender, HiresShowsTheSubScreenInTheLeftPixel) {
  mode(5);
  solidBg(5, 0, 0);
  solidBg(5, 1, 0);
  mainScreen(0x01);
  subScreen(0x02);
  render(1);
  EXPECT_EQ(dot(1, 30), kLayerRgb[0]);
  EXPECT_EQ(dotLeft(1, 30), kLayerRgb[1]);
  // Pseudo-hires in mode 1 does the same; the sub screen is neither clipped nor mixed.
  fresh();
  mode(1);
  solidBg(1, 0, 0);
  solidBg(1, 1, 0);
  mainScreen(0x01);
  subScreen(0x02);
  w(0x2133, 0x08);
  w(0x2130, 0xC0);
  render(1);
  EXPECT_EQ(dot(1, 30), kBlack);
  EXPECT_EQ(dotLeft(1, 30), kLayerRgb[1]);
  w(0x2133, 0x00);
  render(1);
  EXPECT_EQ(dotLeft(1, 30), kBlack);
}

TEST_F(PpuRender, HiresTilesAreSixteenDotsWideInHalfSteps) {
  // Mode 5: each dot covers two tilemap pixels; the main screen takes the odd one.
  mode(5);
  const int idx[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int row = 0; row < 8; row++) tileRow(kTileAdr[0] + 16, 4, row, idx);
  fillTilemap(kMapAdr[0], 1);
  for (int i = 1; i <= 8; i++) setColor(i, bgr15(i, 0, 0));
  mainScreen(0x01);
  subScreen(0x01);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(2, 0, 0));
  EXPECT_EQ(dotLeft(1, 0), rgb5(1, 0, 0));
  EXPECT_EQ(dot(1, 3), rgb5(8, 0, 0));
  EXPECT_EQ(dotLeft(1, 3), rgb5(7, 0, 0));
  EXPECT_EQ(dot(1, 4), kBlack);  // tile 2 is empty
}

// In modes 5 and 6 the two screens fetch different tilemap pixels of one layer (the sub
// screen the even ones, the main screen the odd ones), so a layer line can be empty on one
// screen and drawn on the other: each screen shows what its own pixels hold.
TEST_F(PpuRender, HiresScreensEachDrawTheirOwnPixelsOfALayer) {
  const Rgb8 backdrop = rgb5(3, 4, 5);
  for (int m : {5, 6}) {
    for (bool evenOpaque : {true, false}) {
      for (int prio : {0, 1}) {
        fresh();
        mode(m);
        const int idx[8] = {evenOpaque, !evenOpaque, evenOpaque, !evenOpaque,
                            evenOpaque, !evenOpaque, evenOpaque, !evenOpaque};
        for (int t : {1, 2})
          for (int row = 0; row < 8; row++) tileRow(kTileAdr[0] + t * 16, 4, row, idx);
        fillTilemap(kMapAdr[0], 1 | (prio << 13));
        setColor(0, bgr15(3, 4, 5));
        setColor(1, kLayerColor[0]);
        mainScreen(0x01);
        subScreen(0x01);
        render(1);
        for (int x : {0, 7, 100, 255}) {
          EXPECT_EQ(dotLeft(1, x), evenOpaque ? kLayerRgb[0] : backdrop)
              << "mode " << m << " priority " << prio << ", sub screen at dot " << x;
          EXPECT_EQ(dot(1, x), evenOpaque ? backdrop : kLayerRgb[0])
              << "mode " << m << " priority " << prio << ", main screen at dot " << x;
        }
      }
    }
  }
}

TEST_F(PpuRender, ScrollWrapsAndPicksTheTilemapScreen) {
  mode(1);
  w(0x2107, (kMapAdr[0] >> 8) | 0x03);  // 64 x 64 tiles: four 32 x 32 screens
  for (int t = 1; t <= 4; t++) {
    solidTile(kTileAdr[0] + 16 * t, 4, t);
    setColor(t, bgr15(8 * t - 1, 0, 0));
    fillTilemap(kMapAdr[0] + 0x400 * (t - 1), t);
  }
  mainScreen(0x01);
  const Rgb8 s1 = rgb5(7, 0, 0), s2 = rgb5(15, 0, 0), s3 = rgb5(23, 0, 0), s4 = rgb5(31, 0, 0);
  w(0x210D, 1020 & 0xFF);
  w(0x210D, 1020 >> 8);
  render(1);
  EXPECT_EQ(dot(1, 0), s2);  // map X 1020: the right-hand screen
  EXPECT_EQ(dot(1, 3), s2);
  EXPECT_EQ(dot(1, 4), s1);  // map X 1024 wraps to 0
  EXPECT_EQ(dot(1, 255), s1);
  w(0x210E, 255);
  w(0x210E, 0);
  render(1);  // map Y 256: the lower screens (8-pixel tiles, 64 rows)
  EXPECT_EQ(dot(1, 0), s4);
  EXPECT_EQ(dot(1, 4), s3);
  // Only 32 tiles wide: the right-hand screen is the left one again, the lower screens
  // follow at $400.
  w(0x2107, (kMapAdr[0] >> 8) | 0x02);
  render(1);
  EXPECT_EQ(dot(1, 0), s2);
  EXPECT_EQ(dot(1, 4), s2);
}

TEST_F(PpuRender, BigTilesPickTheirQuartersWithTheFlips) {
  w(0x2105, 0x01 | 0x10);  // mode 1, BG1 16 x 16 tiles
  // Colour indices: tile 1 -> 1, 2 -> 2, 17 -> 3, 18 -> 4.
  solidTile(kTileAdr[0] + 16 * 1, 4, 1);
  solidTile(kTileAdr[0] + 16 * 2, 4, 2);
  solidTile(kTileAdr[0] + 16 * 17, 4, 3);
  solidTile(kTileAdr[0] + 16 * 18, 4, 4);
  for (int i = 1; i <= 4; i++) setColor(i, bgr15(8 * i - 1, 0, 0));
  mainScreen(0x01);
  const Rgb8 q[5] = {kBlack, rgb5(7, 0, 0), rgb5(15, 0, 0), rgb5(23, 0, 0), rgb5(31, 0, 0)};
  struct Case {
    uint16_t flips;
    int topLeft, topRight, bottomLeft, bottomRight;
  } cases[] = {{0x0000, 1, 2, 3, 4},
               {0x4000, 2, 1, 4, 3},
               {0x8000, 3, 4, 1, 2},
               {0xC000, 4, 3, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flips);
    fillTilemap(kMapAdr[0], 1 | c.flips);
    render(1);
    render(9);
    EXPECT_EQ(dot(1, 0), q[c.topLeft]);
    EXPECT_EQ(dot(1, 8), q[c.topRight]);
    EXPECT_EQ(dot(9, 0), q[c.bottomLeft]);
    EXPECT_EQ(dot(9, 15), q[c.bottomRight]);
  }
}

TEST_F(PpuRender, TilePlanesAndFlipsPerDepth) {
  // Colour indices per column of tile row 1, read back through CGRAM where the index is
  // stored as the red component (the index's low 5 bits) and blue (its high 3 bits).
  const int idx8[8] = {0x01, 0x80, 0xFF, 0x7E, 0x00, 0x42, 0x18, 0xC3};
  auto expectRow = [&](const int* idx, int mask, bool flipped, int add) {
    for (int x = 0; x < 8; x++) {
      int i = idx[flipped ? 7 - x : x] & mask;
      Rgb8 want = i ? rgb5((i + add) & 31, 0, ((i + add) & 0xFF) >> 5) : kBlack;
      EXPECT_EQ(dot(1, x), want) << "dot " << x;
    }
  };
  struct Case {
    int mode, depth, mask;
  } cases[] = {{3, 8, 0xFF}, {1, 4, 0x0F}, {4, 2, 0x03}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    int l = c.mode == 4 ? 1 : 0;
    fresh();
    for (int i = 1; i < 256; i++) setColor(i, bgr15(i & 31, 0, i >> 5));
    mode(c.mode);
    int idx[8];
    for (int x = 0; x < 8; x++) idx[x] = idx8[x] & c.mask;
    tileRow(kTileAdr[l] + 4 * c.depth, c.depth, 1, idx);
    mainScreen(1 << l);
    int palette = c.depth == 8 ? 0 : 3;
    int add = palette * (c.depth == 2 ? 4 : 16);
    fillTilemap(kMapAdr[l], 1 | (palette << 10));
    render(1);
    expectRow(idx, c.mask, false, add);
    fillTilemap(kMapAdr[l], 1 | (palette << 10) | 0x4000);
    render(1);
    expectRow(idx, c.mask, true, add);
    // Vertical flip: line 1 shows tile row 6 (empty).
    fillTilemap(kMapAdr[l], 1 | (palette << 10) | 0x8000);
    render(1);
    EXPECT_EQ(dot(1, 0), kBlack);
    render(6);
    EXPECT_EQ(dot(6, 0), idx[0] ? rgb5((idx[0] + add) & 31, 0, (idx[0] + add) >> 5) : kBlack);
  }
}

TEST_F(PpuMode7, LineStartIsComputedDuringForcedBlank) {
  matrixWord(0x211C, 0x0040);
  matrixWord(0x210D, 0x0123);
  matrixWord(0x210E, 0x0045);
  render(37);
  const int32_t startX = ppu->m7startX, startY = ppu->m7startY;
  ASSERT_NE(startX, 0);
  ASSERT_NE(startY, 0);
  ppu->m7startX = ppu->m7startY = 0;
  w(0x2100, 0x8F);
  render(37);
  EXPECT_EQ(ppu->m7startX, startX);
  EXPECT_EQ(ppu->m7startY, startY);
  EXPECT_EQ(dot(37, 0), kBlack);
}

TEST_F(PpuMode7, MatrixTransposeUsesBAndC) {
  matrixWord(0x211B, 0);
  matrixWord(0x211C, 0x0100);
  matrixWord(0x211D, 0x0100);
  matrixWord(0x211E, 0);
  // Map X = line, map Y = dot.
  render(1);
  render(9);
  EXPECT_EQ(dot(1, 7), rgb5(20, 0, 0));
  EXPECT_EQ(dot(1, 8), rgb5(0, 0, 20));
  EXPECT_EQ(dot(9, 0), rgb5(0, 0, 20));
}

TEST_F(PpuMode7, ExtBgLayerTakesBit7AsPriority) {
  w(0x2133, 0x40);
  mainScreen(0x12);  // BG2 and sprites
  setColor(0x87, bgr15(31, 31, 31));
  auto fillTile1 = [&](uint8_t pixel) {
    for (int i = 0; i < 64; i++) ppu->vram[64 + i] = (ppu->vram[64 + i] & 0xFF) | (pixel << 8);
  };
  // Priority 1 (bit 7 set): in front of a priority-1 sprite; colour index 7.
  fillTile1(0x87);
  solidSprite(0, 0, 0, 1);
  render(1);
  EXPECT_EQ(dot(1, 0), rgb5(20, 0, 0));
  // Priority 0: behind even a priority-0 sprite, in front of the backdrop.
  fillTile1(0x07);
  solidSprite(0, 0, 0, 0);
  render(1);
  EXPECT_EQ(dot(1, 0), kLayerRgb[4]);
  EXPECT_EQ(dot(1, 8), rgb5(0, 0, 20));  // tile 0, colour 3
}

TEST_F(PpuRender, InterlacedSpritesAreHalfHeight) {
  mainScreen(0x10);
  // An 8 x 8 sprite whose tile row r is solid colour r + 1.
  for (int r = 0; r < 8; r++) {
    int idx[8];
    for (int& i : idx) i = r + 1;
    tileRow(kObjTiles + 16 * 1, 4, r, idx);
    setColor(0xC0 + r + 1, bgr15(r + 1, 0, 0));
  }
  sprite(0, 0, 0, 1, 0x08);
  w(0x2133, 0x02);
  for (bool even : {true, false}) {
    ppu->evenFrame = even;
    render(2);  // sprite row 1: tile rows 2 (even field) or 3 (odd field)
    render(4);
    render(5);
    EXPECT_EQ(dot(2, 0), rgb5(even ? 3 : 4, 0, 0));
    EXPECT_EQ(dot(4, 0), rgb5(even ? 7 : 8, 0, 0));
    EXPECT_EQ(dot(5, 0), kBlack);
  }
}
