// The picture unit: VRAM, CGRAM and OAM with their access ports, every register of
// $2100-$213F, and the per-line renderer that turns them into pixels. Each line is
// computed whole at one moment (H = 512 of the line), from the register values of that
// moment.
#pragma once

#include <cstdint>

#include "vexa_other.h"

struct Vexa;
struct StateHandler;

// Pixel byte layouts of the output (the fourth byte of a pixel is always 0).
constexpr uint8_t ppu_pixelOutputFormatXBGR = 0;  // bytes B, G, R, 0
constexpr uint8_t ppu_pixelOutputFormatBGRX = 1;  // bytes 0, B, G, R

// Rendered lines of a field (lines 1-239), one row of the pixel buffer each.
constexpr int ppu_fieldHeight = 239;

// Two fields, each row a row of the output frame (vexa_framePitch bytes: 512 pixels of 4).
constexpr int ppu_pixelBufferSize = 2 * ppu_fieldHeight * vexa_framePitch;

struct BgLayer {
  uint16_t hScroll;     // 10 bits
  uint16_t vScroll;     // 10 bits
  bool tilemapWider;    // the tilemap is 64 tiles wide
  bool tilemapHigher;   // the tilemap is 64 tiles high
  uint16_t tilemapAdr;  // VRAM word address of the tilemap
  uint16_t tileAdr;     // VRAM word address of the tile data
  bool bigTiles;        // 16 x 16 tiles
  bool mosaicEnabled;
};

// Screen enables of BG1-BG4 (0-3) and the sprites (4).
struct Layer {
  bool mainScreenEnabled;
  bool subScreenEnabled;
  bool mainScreenWindowed;
  bool subScreenWindowed;
};

// Window settings of BG1-BG4 (0-3), the sprites (4) and the colour window (5).
struct WindowLayer {
  bool window1enabled;
  bool window2enabled;
  bool window1inversed;
  bool window2inversed;
  uint8_t maskLogic;  // 0 OR, 1 AND, 2 XOR, 3 XNOR
};

struct Ppu {
  Vexa* vexa;
  // VRAM and its data ports
  uint16_t vram[0x8000];
  uint16_t vramPointer;
  bool vramIncrementOnHigh;
  uint16_t vramIncrement;  // 1, 32 or 128
  uint8_t vramRemapMode;   // 0-3
  uint16_t vramReadBuffer;
  // CGRAM
  uint16_t cgram[0x100];
  uint8_t cgramPointer;
  bool cgramSecondWrite;
  uint8_t cgramBuffer;
  // OAM: two words per sprite, then 2 bits per sprite in the high table
  uint16_t oam[0x100];
  uint8_t highOam[0x20];
  uint8_t oamAdr;
  uint8_t oamAdrWritten;
  bool oamInHigh;
  bool oamInHighWritten;
  bool oamSecondWrite;
  uint8_t oamBuffer;
  // sprites
  bool objPriority;  // evaluation starts at the sprite addressed by oamAdr
  uint16_t objTileAdr1;
  uint16_t objTileAdr2;
  uint8_t objSize;                 // 0-7
  uint8_t objPixelBuffer[256];     // 0 = none, else $80 + 16 x palette + colour
  uint8_t objPriorityBuffer[256];  // 0-3 where a sprite pixel landed
  bool timeOver;                   // more than 34 slivers on a line this frame
  bool rangeOver;                  // more than 32 sprites on a line this frame
  bool objInterlace;
  // backgrounds
  BgLayer bgLayer[4];
  uint8_t scrollPrev;
  uint8_t scrollPrev2;
  uint8_t mosaicSize;  // 1-16
  uint8_t mosaicStartLine;
  Layer layer[5];
  // mode 7
  int16_t m7matrix[8];  // A, B, C, D, centre X, centre Y, scroll H, scroll V
  uint8_t m7prev;
  bool m7largeField;
  bool m7charFill;
  bool m7xFlip;
  bool m7yFlip;
  bool m7extBg;
  int32_t m7startX;  // map position of the line's first dot, 1/256 pixel
  int32_t m7startY;
  // windows
  WindowLayer windowLayer[6];
  uint8_t window1left;
  uint8_t window1right;
  uint8_t window2left;
  uint8_t window2right;
  // colour math
  uint8_t clipMode;         // main colour forced black: 0 never, 1 outside, 2 inside, 3 always
  uint8_t preventMathMode;  // math prevented: 0 never, 1 outside, 2 inside, 3 always
  bool addSubscreen;
  bool subtractColor;
  bool halfColor;
  bool mathEnabled[6];  // BG1-BG4, sprites (palettes 4-7), backdrop
  uint8_t fixedColorR;
  uint8_t fixedColorG;
  uint8_t fixedColorB;
  // settings
  bool forcedBlank;
  uint8_t brightness;  // 0-15
  uint8_t mode;        // 0-7
  bool bg3priority;
  bool evenFrame;
  bool pseudoHires;
  bool overscan;
  bool frameOverscan;  // overscan as latched at line 225
  bool interlace;
  bool frameInterlace;  // interlace as latched at the start of vertical blank
  bool directColor;
  // latches and counters
  uint16_t hCount;
  uint16_t vCount;
  bool hCountSecond;
  bool vCountSecond;
  bool countersLatched;
  uint8_t ppu1openBus;
  uint8_t ppu2openBus;
  // output
  uint8_t pixelBuffer[ppu_pixelBufferSize];  // rows 0-238 even field, 239-477 odd field
  uint8_t pixelOutputFormat;
};

Ppu* ppu_init(Vexa* vexa);
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_handleState(Ppu* ppu, StateHandler* sh);

// Registers $2100 + adr.
uint8_t ppu_read(Ppu* ppu, uint8_t adr);
void ppu_write(Ppu* ppu, uint8_t adr, uint8_t val);

void ppu_setPixelOutputFormat(Ppu* ppu, uint8_t format);

// Clock hooks: frame start (line 0), line 225 (returns whether the frame has overscan),
// the start of vertical blank, and the render of one visible line (1-239).
void ppu_handleFrameStart(Ppu* ppu);
bool ppu_checkOverscan(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);
void ppu_runLine(Ppu* ppu, int line);

// Translation of the VRAM data-port address by vramRemapMode.
uint16_t ppu_getVramRemap(Ppu* ppu);

// Writes the whole 512 x 480 output frame (vexa_frameSize bytes, vexa_other.h) into dest.
void ppu_putPixels(Ppu* ppu, uint8_t* dest);
