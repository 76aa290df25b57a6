// Picture unit: record lifecycle, the register file of $2100-$213F, the VRAM, CGRAM and
// OAM ports, the clock hooks and the save-state section. The line renderer and the
// output frame live in ppu_render.cpp.
#include "ppu.h"

#include <cstdlib>
#include <cstring>

#include "statehandler.h"
#include "vexa.h"

Ppu* ppu_init(Vexa* vexa) {
  Ppu* ppu = (Ppu*)calloc(1, sizeof(Ppu));
  ppu->vexa = vexa;
  ppu_setPixelOutputFormat(ppu, ppu_pixelOutputFormatBGRX);
  return ppu;
}

void ppu_free(Ppu* ppu) { free(ppu); }

void ppu_reset(Ppu* ppu) {
  // Everything but the back-pointer and the pixel format starts at zero; the memories,
  // object buffers and the pixel buffer are part of the record.
  Vexa* vexa = ppu->vexa;
  uint8_t format = ppu->pixelOutputFormat;
  memset(ppu, 0, sizeof(Ppu));
  ppu->vexa = vexa;
  ppu->pixelOutputFormat = format;
  // The step and the mosaic size match what writing 0 to $2115 and $2106 gives; a step of 0 would
  // hold the VRAM ports on one word.
  ppu->vramIncrement = 1;
  ppu->mosaicSize = 1;
  ppu->mosaicStartLine = 1;
  ppu->forcedBlank = true;
}

void ppu_setPixelOutputFormat(Ppu* ppu, uint8_t format) { ppu->pixelOutputFormat = format; }

// Fields go to the handler grouped by type, with nullptr ending each variable-length list, so a
// new field belongs in the list of its own type, before the nullptr.
void ppu_handleState(Ppu* ppu, StateHandler* sh) {
  bool* me = ppu->mathEnabled;
  sh_handleBools(sh, &ppu->vramIncrementOnHigh, &ppu->cgramSecondWrite, &ppu->oamInHigh,
                 &ppu->oamInHighWritten, &ppu->oamSecondWrite, &ppu->objPriority, &ppu->timeOver,
                 &ppu->rangeOver, &ppu->objInterlace, &ppu->m7largeField, &ppu->m7charFill,
                 &ppu->m7xFlip, &ppu->m7yFlip, &ppu->m7extBg, &ppu->addSubscreen,
                 &ppu->subtractColor, &ppu->halfColor, &me[0], &me[1], &me[2], &me[3], &me[4],
                 &me[5], &ppu->forcedBlank, &ppu->bg3priority, &ppu->evenFrame, &ppu->pseudoHires,
                 &ppu->overscan, &ppu->frameOverscan, &ppu->interlace, &ppu->frameInterlace,
                 &ppu->directColor, &ppu->hCountSecond, &ppu->vCountSecond, &ppu->countersLatched,
                 nullptr);
  sh_handleBytes(sh, &ppu->vramRemapMode, &ppu->cgramPointer, &ppu->cgramBuffer, &ppu->oamAdr,
                 &ppu->oamAdrWritten, &ppu->oamBuffer, &ppu->objSize, &ppu->scrollPrev,
                 &ppu->scrollPrev2, &ppu->mosaicSize, &ppu->mosaicStartLine, &ppu->m7prev,
                 &ppu->window1left, &ppu->window1right, &ppu->window2left, &ppu->window2right,
                 &ppu->clipMode, &ppu->preventMathMode, &ppu->fixedColorR, &ppu->fixedColorG,
                 &ppu->fixedColorB, &ppu->brightness, &ppu->mode, &ppu->ppu1openBus,
                 &ppu->ppu2openBus, nullptr);
  sh_handleWords(sh, &ppu->vramPointer, &ppu->vramIncrement, &ppu->vramReadBuffer,
                 &ppu->objTileAdr1, &ppu->objTileAdr2, &ppu->hCount, &ppu->vCount, nullptr);
  int16_t* m = ppu->m7matrix;
  sh_handleWordsS(sh, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6], &m[7], nullptr);
  sh_handleIntsS(sh, &ppu->m7startX, &ppu->m7startY, nullptr);
  for (int i = 0; i < 4; i++) {
    BgLayer* bg = &ppu->bgLayer[i];
    sh_handleBools(sh, &bg->tilemapWider, &bg->tilemapHigher, &bg->bigTiles, &bg->mosaicEnabled,
                   nullptr);
    sh_handleWords(sh, &bg->hScroll, &bg->vScroll, &bg->tilemapAdr, &bg->tileAdr, nullptr);
  }
  for (int i = 0; i < 5; i++) {
    Layer* l = &ppu->layer[i];
    sh_handleBools(sh, &l->mainScreenEnabled, &l->subScreenEnabled, &l->mainScreenWindowed,
                   &l->subScreenWindowed, nullptr);
  }
  for (int i = 0; i < 6; i++) {
    WindowLayer* w = &ppu->windowLayer[i];
    // The state image keeps each window's enable next to its inversion.
    sh_handleBools(sh, &w->window1enabled, &w->window1inversed, &w->window2enabled,
                   &w->window2inversed, nullptr);
    sh_handleBytes(sh, &w->maskLogic, nullptr);
  }
  sh_handleWordArray(sh, ppu->vram, 0x8000);
  sh_handleWordArray(sh, ppu->cgram, 0x100);
  sh_handleWordArray(sh, ppu->oam, 0x100);
  sh_handleByteArray(sh, ppu->highOam, 0x20);
  sh_handleByteArray(sh, ppu->objPixelBuffer, 0x100);
  sh_handleByteArray(sh, ppu->objPriorityBuffer, 0x100);
}

// Modes 1, 2 and 3 rotate the low 8, 9 or 10 address bits left by three. In mode 1 pointer $1221
// becomes $1209. Bit 15 can survive, so the port code masks the result with 0x7FFF.
uint16_t ppu_getVramRemap(Ppu* ppu) {
  uint16_t p = ppu->vramPointer;
  switch (ppu->vramRemapMode) {
    case 1: return (p & 0xFF00) | ((p & 0xE0) >> 5) | ((p & 0x1F) << 3);
    case 2: return (p & 0xFE00) | ((p & 0x1C0) >> 6) | ((p & 0x3F) << 3);
    case 3: return (p & 0xFC00) | ((p & 0x380) >> 7) | ((p & 0x7F) << 3);
    default: return p;
  }
}

// hPos counts four units to a dot, so 1200 latches as 300. The byte selects of $213C and $213D are
// left alone here; reading $213F resets them.
static void ppu_latchCounters(Ppu* ppu) {
  ppu->hCount = ppu->vexa->hPos / 4;
  ppu->vCount = ppu->vexa->vPos;
  ppu->countersLatched = true;
}

// Next OAM port byte: the high table is addressed by the low 4 bits of oamAdr, so its 32
// bytes repeat 16 times across the 256 word addresses.
static void ppu_stepOamAfterSecondByte(Ppu* ppu) {
  // oamAdr is a byte: the step past word 255 wraps to 0 and switches between the low and high
  // tables.
  ppu->oamAdr++;
  if (ppu->oamAdr == 0) ppu->oamInHigh = !ppu->oamInHigh;
}

// The byte is fetched before the step, which may change both address and table. The byte select is
// shared with ppu_oamWrite.
static uint8_t ppu_oamRead(Ppu* ppu) {
  uint8_t ret;
  if (ppu->oamInHigh) {
    ret = ppu->highOam[((ppu->oamAdr & 0x0F) << 1) | ppu->oamSecondWrite];
    if (ppu->oamSecondWrite) ppu_stepOamAfterSecondByte(ppu);
  } else if (!ppu->oamSecondWrite) {
    ret = ppu->oam[ppu->oamAdr] & 0xFF;
  } else {
    ret = ppu->oam[ppu->oamAdr] >> 8;
    ppu_stepOamAfterSecondByte(ppu);
  }
  ppu->oamSecondWrite = !ppu->oamSecondWrite;
  ppu->ppu1openBus = ret;
  return ret;
}

// In the low table the first byte waits in oamBuffer and the second commits the word; a lone first
// byte leaves OAM unchanged. The high table stores each byte at once.
static void ppu_oamWrite(Ppu* ppu, uint8_t val) {
  if (ppu->oamInHigh) {
    ppu->highOam[((ppu->oamAdr & 0x0F) << 1) | ppu->oamSecondWrite] = val;
    if (ppu->oamSecondWrite) ppu_stepOamAfterSecondByte(ppu);
  } else if (!ppu->oamSecondWrite) {
    ppu->oamBuffer = val;
  } else {
    ppu->oam[ppu->oamAdr] = (val << 8) | ppu->oamBuffer;
    ppu_stepOamAfterSecondByte(ppu);
  }
  ppu->oamSecondWrite = !ppu->oamSecondWrite;
}

// Returns the word fetched earlier, then refills the buffer before moving the pointer. After
// setting address $1000, with step 1 and increment on high, low-then-high reads yield words $1000,
// $1000, $1001, which is why programs discard the first one.
static uint8_t ppu_vramRead(Ppu* ppu, bool high) {
  uint8_t ret = high ? ppu->vramReadBuffer >> 8 : ppu->vramReadBuffer & 0xFF;
  if (ppu->vramIncrementOnHigh == high) {
    ppu->vramReadBuffer = ppu->vram[ppu_getVramRemap(ppu) & 0x7FFF];
    ppu->vramPointer += ppu->vramIncrement;
  }
  ppu->ppu1openBus = ret;
  return ret;
}

uint8_t ppu_read(Ppu* ppu, uint8_t adr) {
  switch (adr) {
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x09:
    case 0x0A:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x18:
    case 0x19:
    case 0x1A:
    case 0x24:
    case 0x25:
    case 0x26:
    case 0x28:
    case 0x29:
    case 0x2A: return ppu->ppu1openBus;
    case 0x34:
    case 0x35:
    case 0x36: {
      // Signed 16-bit by signed 8-bit, the second factor being the high byte of matrix entry 1.
      // With 3 and $FF (-1) the product is -3, read as $FD, $FF, $FF.
      int32_t product = ppu->m7matrix[0] * (int8_t)(ppu->m7matrix[1] >> 8);
      uint8_t ret = (uint8_t)(product >> (8 * (adr - 0x34)));
      ppu->ppu1openBus = ret;
      return ret;
    }
    case 0x37: ppu_latchCounters(ppu); return ppu->vexa->openBus;
    case 0x38: return ppu_oamRead(ppu);
    case 0x39: return ppu_vramRead(ppu, false);
    case 0x3A: return ppu_vramRead(ppu, true);
    case 0x3B: {
      uint8_t ret;
      if (!ppu->cgramSecondWrite) {
        ret = ppu->cgram[ppu->cgramPointer] & 0xFF;
      } else {
        // Colours have 15 bits, so bit 7 comes from ppu2openBus. The pointer is a byte and wraps
        // from 255 to 0.
        ret = ((ppu->cgram[ppu->cgramPointer] >> 8) & 0x7F) | (ppu->ppu2openBus & 0x80);
        ppu->cgramPointer++;
      }
      ppu->cgramSecondWrite = !ppu->cgramSecondWrite;
      ppu->ppu2openBus = ret;
      return ret;
    }
    case 0x3C: {
      // Low byte first, then bit 8 under seven open-bus bits. A count of 300 ($12C) reads as $2C
      // and, directly after, as $2D.
      uint8_t ret = ppu->hCountSecond ? ((ppu->hCount >> 8) & 1) | (ppu->ppu2openBus & 0xFE)
                                      : ppu->hCount & 0xFF;
      ppu->hCountSecond = !ppu->hCountSecond;
      ppu->ppu2openBus = ret;
      return ret;
    }
    case 0x3D: {
      uint8_t ret = ppu->vCountSecond ? ((ppu->vCount >> 8) & 1) | (ppu->ppu2openBus & 0xFE)
                                      : ppu->vCount & 0xFF;
      ppu->vCountSecond = !ppu->vCountSecond;
      ppu->ppu2openBus = ret;
      return ret;
    }
    case 0x3E: {
      uint8_t ret = 1 | (ppu->ppu1openBus & 0x10) | (ppu->rangeOver << 6) | (ppu->timeOver << 7);
      ppu->ppu1openBus = ret;
      return ret;
    }
    case 0x3F: {
      uint8_t ret = 3 | (ppu->vexa->palTiming << 4) | (ppu->ppu2openBus & 0x20) |
                    (ppu->countersLatched << 6) | (ppu->evenFrame << 7);
      // Cleared after ret is built, so this read still reports the latch. The next reads of $213C
      // and $213D then start with the low byte.
      ppu->countersLatched = false;
      ppu->hCountSecond = false;
      ppu->vCountSecond = false;
      ppu->ppu2openBus = ret;
      return ret;
    }
    default: return ppu->vexa->openBus;
  }
}

// Horizontal scroll: the new byte is the high part; bits 3-7 of the low part come from the
// last byte written to any scroll register, bits 0-2 from the last horizontal one.
static void ppu_writeHScroll(Ppu* ppu, int bg, uint8_t val) {
  // Writing $34 then $01 gives $134: $100 from the new byte, $30 from scrollPrev, 4 from
  // scrollPrev2. The latches change afterwards because the formula needs the previous bytes.
  ppu->bgLayer[bg].hScroll = ((val << 8) | (ppu->scrollPrev & 0xF8) | (ppu->scrollPrev2 & 7)) &
                             0x3FF;
  ppu->scrollPrev = val;
  ppu->scrollPrev2 = val;
}

// All eight low bits come from scrollPrev. scrollPrev2 is left alone, so a vertical write between
// two horizontal ones cannot alter the horizontal bits 0-2.
static void ppu_writeVScroll(Ppu* ppu, int bg, uint8_t val) {
  ppu->bgLayer[bg].vScroll = ((val << 8) | ppu->scrollPrev) & 0x3FF;
  ppu->scrollPrev = val;
}

// The low nibble serves layer first, the high nibble the next one. Value $A2 enables window 1 for
// the first layer and both windows for the second.
static void ppu_writeWindowPair(Ppu* ppu, int first, uint8_t val) {
  for (int i = 0; i < 2; i++) {
    WindowLayer* w = &ppu->windowLayer[first + i];
    uint8_t bits = val >> (4 * i);
    w->window1inversed = bits & 1;
    w->window1enabled = bits & 2;
    w->window2inversed = bits & 4;
    w->window2enabled = bits & 8;
  }
}

static int16_t ppu_m7Word(Ppu* ppu, uint8_t val) {
  int16_t ret = (int16_t)((val << 8) | ppu->m7prev);
  ppu->m7prev = val;
  return ret;
}

void ppu_write(Ppu* ppu, uint8_t adr, uint8_t val) {
  switch (adr) {
    case 0x00:
      ppu->forcedBlank = val & 0x80;
      ppu->brightness = val & 0xF;
      break;
    case 0x01:
      ppu->objSize = val >> 5;
      ppu->objTileAdr1 = (val & 7) << 13;
      // The second table lies 1 to 4 steps of $1000 words past the first, wrapping at 16 bits:
      // value $0B puts the first at $6000 and the second at $8000.
      ppu->objTileAdr2 = (uint16_t)(ppu->objTileAdr1 + ((((val & 0x18) >> 3) + 1) << 12));
      break;
    case 0x02:
      ppu->oamAdr = val;
      ppu->oamAdrWritten = val;
      // Port accesses move oamAdr and oamInHigh, so writing either address register reloads both
      // from the written copies and restarts at a pair's first byte.
      ppu->oamInHigh = ppu->oamInHighWritten;
      ppu->oamSecondWrite = false;
      break;
    case 0x03:
      ppu->objPriority = val & 0x80;
      ppu->oamInHigh = val & 1;
      ppu->oamInHighWritten = val & 1;
      ppu->oamAdr = ppu->oamAdrWritten;
      ppu->oamSecondWrite = false;
      break;
    case 0x04: ppu_oamWrite(ppu, val); break;
    case 0x05:
      ppu->mode = val & 7;
      ppu->bg3priority = val & 8;
      for (int i = 0; i < 4; i++) ppu->bgLayer[i].bigTiles = val & (0x10 << i);
      break;
    case 0x06:
      for (int i = 0; i < 4; i++) ppu->bgLayer[i].mosaicEnabled = val & (1 << i);
      ppu->mosaicSize = (val >> 4) + 1;
      ppu->mosaicStartLine = (uint8_t)ppu->vexa->vPos;
      break;
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x0A: {
      BgLayer* bg = &ppu->bgLayer[adr - 0x07];
      bg->tilemapWider = val & 1;
      bg->tilemapHigher = val & 2;
      bg->tilemapAdr = (val & 0xFC) << 8;
      break;
    }
    case 0x0B:
      // One nibble per background, in steps of $1000 words: $21 puts layer 0 at $1000 and layer 1
      // at $2000.
      ppu->bgLayer[0].tileAdr = (val & 0xF) << 12;
      ppu->bgLayer[1].tileAdr = (val & 0xF0) << 8;
      break;
    case 0x0C:
      ppu->bgLayer[2].tileAdr = (val & 0xF) << 12;
      ppu->bgLayer[3].tileAdr = (val & 0xF0) << 8;
      break;
    case 0x0D:
      // One write feeds two registers: the mode 7 offset through m7prev and layer 0's scroll
      // through its own latches. The offset keeps 13 raw bits, not sign-extended.
      ppu->m7matrix[6] = ppu_m7Word(ppu, val) & 0x1FFF;
      ppu_writeHScroll(ppu, 0, val);
      break;
    case 0x0E:
      ppu->m7matrix[7] = ppu_m7Word(ppu, val) & 0x1FFF;
      ppu_writeVScroll(ppu, 0, val);
      break;
    case 0x0F:
    case 0x11:
    case 0x13: ppu_writeHScroll(ppu, (adr - 0x0D) / 2, val); break;
    case 0x10:
    case 0x12:
    case 0x14: ppu_writeVScroll(ppu, (adr - 0x0E) / 2, val); break;
    case 0x15: {
      static const uint16_t increments[4] = {1, 32, 128, 128};
      ppu->vramIncrement = increments[val & 3];
      ppu->vramRemapMode = (val >> 2) & 3;
      ppu->vramIncrementOnHigh = val & 0x80;
      break;
    }
    case 0x16:
      ppu->vramPointer = (ppu->vramPointer & 0xFF00) | val;
      // The prefetch follows a write to either half of the address and does not move the pointer;
      // a data write does not refresh the buffer.
      ppu->vramReadBuffer = ppu->vram[ppu_getVramRemap(ppu) & 0x7FFF];
      break;
    case 0x17:
      ppu->vramPointer = (ppu->vramPointer & 0x00FF) | (val << 8);
      ppu->vramReadBuffer = ppu->vram[ppu_getVramRemap(ppu) & 0x7FFF];
      break;
    case 0x18: {
      uint16_t* w = &ppu->vram[ppu_getVramRemap(ppu) & 0x7FFF];
      *w = (*w & 0xFF00) | val;
      // Programs that write low then high need the flag set; with it clear the pointer moves here
      // and the high byte lands in another word.
      if (!ppu->vramIncrementOnHigh) ppu->vramPointer += ppu->vramIncrement;
      break;
    }
    case 0x19: {
      uint16_t* w = &ppu->vram[ppu_getVramRemap(ppu) & 0x7FFF];
      *w = (*w & 0x00FF) | (val << 8);
      if (ppu->vramIncrementOnHigh) ppu->vramPointer += ppu->vramIncrement;
      break;
    }
    case 0x1A:
      ppu->m7largeField = val & 0x80;
      ppu->m7charFill = val & 0x40;
      ppu->m7yFlip = val & 2;
      ppu->m7xFlip = val & 1;
      break;
    case 0x1B:
    case 0x1C:
    case 0x1D:
    case 0x1E: ppu->m7matrix[adr - 0x1B] = ppu_m7Word(ppu, val); break;
    case 0x1F:
    case 0x20: ppu->m7matrix[adr - 0x1B] = ppu_m7Word(ppu, val) & 0x1FFF; break;
    case 0x21:
      ppu->cgramPointer = val;
      ppu->cgramSecondWrite = false;
      break;
    case 0x22:
      if (!ppu->cgramSecondWrite) {
        ppu->cgramBuffer = val;
      } else {
        // The word is stored when its high byte arrives, with bit 15 kept as written; ppu_read
        // hides that bit. The byte select is shared with $213B.
        ppu->cgram[ppu->cgramPointer] = (val << 8) | ppu->cgramBuffer;
        ppu->cgramPointer++;
      }
      ppu->cgramSecondWrite = !ppu->cgramSecondWrite;
      break;
    case 0x23: ppu_writeWindowPair(ppu, 0, val); break;
    case 0x24: ppu_writeWindowPair(ppu, 2, val); break;
    case 0x25: ppu_writeWindowPair(ppu, 4, val); break;
    case 0x26: ppu->window1left = val; break;
    case 0x27: ppu->window1right = val; break;
    case 0x28: ppu->window2left = val; break;
    case 0x29: ppu->window2right = val; break;
    case 0x2A:
      for (int i = 0; i < 4; i++) ppu->windowLayer[i].maskLogic = (val >> (2 * i)) & 3;
      break;
    case 0x2B:
      ppu->windowLayer[4].maskLogic = val & 3;
      ppu->windowLayer[5].maskLogic = (val >> 2) & 3;
      break;
    case 0x2C:
      for (int i = 0; i < 5; i++) ppu->layer[i].mainScreenEnabled = val & (1 << i);
      break;
    case 0x2D:
      for (int i = 0; i < 5; i++) ppu->layer[i].subScreenEnabled = val & (1 << i);
      break;
    case 0x2E:
      for (int i = 0; i < 5; i++) ppu->layer[i].mainScreenWindowed = val & (1 << i);
      break;
    case 0x2F:
      for (int i = 0; i < 5; i++) ppu->layer[i].subScreenWindowed = val & (1 << i);
      break;
    case 0x30:
      ppu->directColor = val & 1;
      ppu->addSubscreen = val & 2;
      ppu->preventMathMode = (val >> 4) & 3;
      ppu->clipMode = (val >> 6) & 3;
      break;
    case 0x31:
      for (int i = 0; i < 6; i++) ppu->mathEnabled[i] = val & (1 << i);
      ppu->halfColor = val & 0x40;
      ppu->subtractColor = val & 0x80;
      break;
    case 0x32:
      // Bits 5-7 choose which components take the 5-bit value: $E0 clears all three, $5F sets
      // green alone to 31.
      if (val & 0x80) ppu->fixedColorB = val & 0x1F;
      if (val & 0x40) ppu->fixedColorG = val & 0x1F;
      if (val & 0x20) ppu->fixedColorR = val & 0x1F;
      break;
    case 0x33:
      ppu->interlace = val & 1;
      ppu->objInterlace = val & 2;
      // Sets the live flag only: frameOverscan keeps its value until the next ppu_checkOverscan.
      // In the same way interlace reaches frameInterlace in ppu_handleVblank.
      ppu->overscan = val & 4;
      ppu->pseudoHires = val & 8;
      ppu->m7extBg = val & 0x40;
      break;
    default: break;
  }
}

// evenFrame flips from the false that ppu_reset leaves, so the first frame start after a reset
// makes it true; $213F reports it in bit 7.
void ppu_handleFrameStart(Ppu* ppu) {
  ppu->mosaicStartLine = 1;
  ppu->timeOver = false;
  ppu->rangeOver = false;
  ppu->evenFrame = !ppu->evenFrame;
}

bool ppu_checkOverscan(Ppu* ppu) {
  ppu->frameOverscan = ppu->overscan;
  return ppu->frameOverscan;
}

void ppu_handleVblank(Ppu* ppu) {
  // Under forced blank the OAM address and byte select stay where the port accesses left them, so
  // a transfer in progress is not disturbed.
  if (!ppu->forcedBlank) {
    ppu->oamAdr = ppu->oamAdrWritten;
    ppu->oamInHigh = ppu->oamInHighWritten;
    ppu->oamSecondWrite = false;
  }
  ppu->frameInterlace = ppu->interlace;
}
