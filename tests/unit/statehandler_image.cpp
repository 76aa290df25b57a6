// The save-state image: size and header, the fixed section offsets, round trips, and the
// images a console refuses (leaving itself exactly as it was).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "apu.h"
#include "cart.h"
#include "cpu.h"
#include "dma.h"
#include "dsp.h"
#include "input.h"
#include "ppu.h"
#include "spc.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

// Image size with no battery RAM. Battery RAM is the last section, so this is also the offset at
// which it starts.
constexpr int kImageWithoutRam = 264938;

// A null buffer makes vexa_saveState return the size without writing, so the vector can be sized
// before the second call fills it. That call must report the same size, or the buffer would not
// match what was written.
std::vector<uint8_t> save(Vexa* vexa) {
  int size = vexa_saveState(vexa, nullptr);
  std::vector<uint8_t> image(static_cast<size_t>(size));
  EXPECT_EQ(vexa_saveState(vexa, image.data()), size);
  return image;
}

// Reads byte by byte, low byte first, so the offset needs no alignment: 00 80 00 00 gives 0x8000.
// The top byte is cast before its shift because a value of 0x80 or more shifted by 24 does not fit
// a signed int.
uint32_t u32At(const std::vector<uint8_t>& image, size_t offset) {
  return image[offset] | image[offset + 1] << 8 | image[offset + 2] << 16 |
         static_cast<uint32_t>(image[offset + 3]) << 24;
}

// First offset at which two images differ, or -1.
long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Images of unequal length differ at the first offset only one of them has, even if the shared
  // part matches. A result of -1 therefore means same size and same bytes.
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

}  // namespace

TEST(StateHandlerImage, SizeAndHeader) {
  for (uint8_t ramByte : {0, 3}) {
    Vexa* vexa = tc_newConsole(tc_makeRom(0x8000, {}, 1, ramByte ? 2 : 0, ramByte));
    // The expected RAM size comes from the console's battery save, so the image is held to what
    // the cartridge really has, for a cartridge with RAM and one without.
    int ram = vexa_saveBattery(vexa, nullptr);
    EXPECT_EQ(vexa_saveState(vexa, nullptr), kImageWithoutRam + ram);
    std::vector<uint8_t> image = save(vexa);
    EXPECT_EQ(memcmp(image.data(), "KQZW", 4), 0);
    EXPECT_EQ(u32At(image, 4), 2u);
    EXPECT_EQ(u32At(image, 8), image.size());
    // Cartridge identity: type, ROM size, RAM size.
    EXPECT_EQ(image[12], 1);
    // The type takes one byte at 12, which puts the two sizes at the odd offsets 13 and 17 and the
    // first console field at 21.
    EXPECT_EQ(u32At(image, 13), 0x8000u);
    EXPECT_EQ(u32At(image, 17), static_cast<uint32_t>(ram));
    vexa_free(vexa);
  }
}

TEST(StateHandlerImage, FieldsLieAtTheirDocumentedOffsets) {
  Vexa* vexa = tc_newConsole(tc_makeRom(0x8000, {}, 1, 2, 1));  // 2 KiB battery RAM
  tc_runFrames(vexa, 2);
  const std::vector<uint8_t> base = save(vexa);
  struct Case {
    const char* field;
    size_t offset;
    void (*change)(Vexa*);
  };
  // Multi-byte values are stored low byte first, so the integer changes flip a bit in the lowest
  // byte, which is the offset listed. Negating a double flips its top bit alone, hence 61 + 7, and
  // this shows even when the value is zero. DMA channels take 21 bytes each: channel 5 bAdr is at
  // 131191 + 3 + 105 + 9 = 131308. Video memory holds 16-bit words, so vram[3] is 6 bytes in.
  const Case cases[] = {
      {"palTiming", 21 + 0, [](Vexa* v) { v->palTiming = !v->palTiming; }},
      {"fastMem", 21 + 10, [](Vexa* v) { v->fastMem = !v->fastMem; }},
      {"multiplyA", 21 + 11, [](Vexa* v) { v->multiplyA ^= 0x10; }},
      {"openBus", 21 + 12, [](Vexa* v) { v->openBus ^= 0x10; }},
      {"hPos", 21 + 13, [](Vexa* v) { v->hPos ^= 0x02; }},
      {"divideResult", 21 + 35, [](Vexa* v) { v->divideResult ^= 0x01; }},
      {"ramAdr", 21 + 37, [](Vexa* v) { v->ramAdr ^= 0x01; }},
      {"frames", 21 + 41, [](Vexa* v) { v->frames ^= 0x01; }},
      {"cycles", 21 + 45, [](Vexa* v) { v->cycles ^= 0x01; }},
      {"apuCatchupCycles sign", 21 + 61 + 7,
       [](Vexa* v) { v->apuCatchupCycles = -v->apuCatchupCycles; }},
      {"work RAM $1234", 90 + 0x1234, [](Vexa* v) { v->ram[0x1234] ^= 0xFF; }},
      {"CPU c", 131162, [](Vexa* v) { v->cpu->c = !v->cpu->c; }},
      {"CPU k", 131162 + 15, [](Vexa* v) { v->cpu->k ^= 0x01; }},
      {"CPU dp", 131162 + 27, [](Vexa* v) { v->cpu->dp ^= 0x01; }},
      {"DMA hdmaInitRequested", 131191,
       [](Vexa* v) { v->dma->hdmaInitRequested = !v->dma->hdmaInitRequested; }},
      {"DMA dmaState", 131191 + 2, [](Vexa* v) { v->dma->dmaState ^= 0x01; }},
      {"DMA channel 0 dmaActive", 131191 + 3,
       [](Vexa* v) { v->dma->channel[0].dmaActive ^= true; }},
      {"DMA channel 5 bAdr", 131191 + 3 + 21 * 5 + 9,
       [](Vexa* v) { v->dma->channel[5].bAdr ^= 0x01; }},
      {"DMA channel 7 tableAdr", 131191 + 3 + 21 * 7 + 19,
       [](Vexa* v) { v->dma->channel[7].tableAdr ^= 0x01; }},
      {"PPU first bool", 131362, [](Vexa* v) { v->ppu->vramIncrementOnHigh ^= true; }},
      {"PPU vram[3]", 131362 + 196 + 6, [](Vexa* v) { v->ppu->vram[3] ^= 0x01; }},
      {"PPU cgram[0]", 131362 + 65732, [](Vexa* v) { v->ppu->cgram[0] ^= 0x01; }},
      {"audio romReadable", 198662, [](Vexa* v) { v->apu->romReadable ^= true; }},
      {"audio RAM $0200", 198693 + 0x200, [](Vexa* v) { v->apu->ram[0x200] ^= 0xFF; }},
      {"audio CPU pc", 264229 + 14, [](Vexa* v) { v->apu->spc->pc ^= 0x01; }},
      {"sound generator register 0", 264245 + 553, [](Vexa* v) { v->apu->dsp->ram[0] ^= 0x01; }},
      {"port 1 currentState", 264926 + 2, [](Vexa* v) { v->input1->currentState ^= 0x01; }},
      {"port 2 latchedState", 264932 + 4, [](Vexa* v) { v->input2->latchedState ^= 0x01; }},
      {"cartridge RAM [0]", 264938, [](Vexa* v) { v->cart->ram[0] ^= 0xFF; }},
      {"cartridge RAM [2047]", 264938 + 2047, [](Vexa* v) { v->cart->ram[2047] ^= 0xFF; }},
  };
  for (const Case& c : cases) {
    c.change(vexa);
    std::vector<uint8_t> changed = save(vexa);
    EXPECT_EQ(firstDifference(base, changed), static_cast<long>(c.offset)) << c.field;
    c.change(vexa);  // each change is its own inverse
    // Proves the field is restored before the next case; a leftover change at a lower offset would
    // hide the later ones.
    EXPECT_EQ(firstDifference(base, save(vexa)), -1) << c.field;
  }
  vexa_free(vexa);
}

TEST(StateHandlerImage, RoundTripKeepsMachinesInStep) {
  std::vector<uint8_t> rom = tc_readFile(tc_cartPath("boot_frames"));
  ASSERT_FALSE(rom.empty());
  Vexa* a = tc_newConsole(rom);
  // Button 8 is held before the save and never touched on the second console, so bit 8 (0x0100)
  // can reach that one only through the image.
  vexa_setButtonState(a, 1, 8, true);
  tc_runFrames(a, 7);
  // Mid-frame as well as at a frame boundary.
  for (int i = 0; i < 1000; i++) cpu_runOpcode(a->cpu);
  std::vector<uint8_t> image = save(a);

  // This console has not run at all, so whatever it needs to continue must come from the image.
  Vexa* b = tc_newConsole(rom);
  ASSERT_TRUE(vexa_loadState(b, image.data(), static_cast<int>(image.size())));
  EXPECT_EQ(firstDifference(save(b), image), -1);
  EXPECT_EQ(b->input1->currentState, 0x0100);  // held buttons travel with the state
  for (int frame = 0; frame < 30; frame++) {
    // Input comes from outside the machine, so both consoles get the new press before the same
    // frame; otherwise they would rightly diverge.
    if (frame == 10) {
      vexa_setButtonState(a, 2, 3, true);
      vexa_setButtonState(b, 2, 3, true);
    }
    vexa_runFrame(a);
    vexa_runFrame(b);
    // Stops at the first differing frame, since later frames would only repeat the consequences.
    ASSERT_EQ(firstDifference(save(a), save(b)), -1) << "frame " << frame;
  }
  // Two consoles with a stalled program would also stay identical. Comparing a result of the
  // cartridge with the frame counter shows that the program kept running.
  EXPECT_EQ(tc_result32(a, 2), a->frames);
  vexa_free(a);
  vexa_free(b);
}

TEST(StateHandlerImage, LoadLeavesTheOutputBuffersAlone) {
  Vexa* vexa = tc_newConsole();
  tc_runFrames(vexa, 3);
  std::vector<uint8_t> image = save(vexa);
  tc_runFrames(vexa, 2);
  Dsp* dsp = vexa->apu->dsp;
  // Copied after the two extra frames, so the ring holds later sound than the moment of the save.
  // A load that rewound or cleared it would show.
  std::vector<int16_t> ring(dsp->sampleBuffer, dsp->sampleBuffer + 2048);
  uint16_t ringOffset = dsp->sampleOffset;
  // A marker written after the save, which no load could reproduce from the image.
  vexa->ppu->pixelBuffer[100] = 0x5A;
  ASSERT_TRUE(vexa_loadState(vexa, image.data(), static_cast<int>(image.size())));
  EXPECT_EQ(std::vector<int16_t>(dsp->sampleBuffer, dsp->sampleBuffer + 2048), ring);
  EXPECT_EQ(dsp->sampleOffset, ringOffset);
  EXPECT_EQ(vexa->ppu->pixelBuffer[100], 0x5A);
  // The counter is back at its value from the save, so the load did take effect and the buffers
  // were not kept merely because nothing happened.
  EXPECT_EQ(vexa->frames, 2u);
  vexa_free(vexa);
}

TEST(StateHandlerImage, RefusedImagesChangeNothing) {
  const std::vector<uint8_t> rom = tc_makeRom(0x8000, {}, 1, 2, 1);
  Vexa* source = tc_newConsole(rom);
  tc_runFrames(source, 4);
  const std::vector<uint8_t> good = save(source);
  vexa_free(source);

  struct Case {
    const char* name;
    std::vector<uint8_t> (*make)(const std::vector<uint8_t>&);
  };
  // Each case damages its own copy of the good image, which is 266986 bytes long (0x412EA), so one
  // fault at a time is tested.
  const Case cases[] = {
      {"wrong magic",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         i[0] = 'X';
         return i;
       }},
      {"version 1",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         i[4] = 1;
         return i;
       }},
      {"version 3",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         i[4] = 3;
         return i;
       }},
      {"stored length one more",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         // The low length byte goes from 0xEA to 0xEB without a carry, so the stored length is
         // exactly one too large.
         i[8]++;
         return i;
       }},
      {"last byte cut off",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         i.pop_back();
         return i;
       }},
      {"truncated, length patched",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         i.resize(1000);
         // 1000 is stored as E8 03 00 00. The stored length now agrees with the size passed in,
         // leaving the mismatch with the size this console expects.
         i[8] = 1000 & 0xFF, i[9] = 1000 >> 8, i[10] = 0, i[11] = 0;
         return i;
       }},
      {"padded, length patched",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         i.push_back(0);
         uint32_t n = static_cast<uint32_t>(i.size());
         i[8] = n & 0xFF, i[9] = (n >> 8) & 0xFF, i[10] = (n >> 16) & 0xFF, i[11] = n >> 24;
         return i;
       }},
      {"other mapping type",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         i[12] = 2;
         return i;
       }},
      {"other ROM size",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         // Turns the stored ROM size from 0x8000 into 0x0100 while the image keeps its length.
         i[14] = 0x01;
         return i;
       }},
      {"other RAM size",
       [](const std::vector<uint8_t>& g) {
         auto i = g;
         // Turns the stored RAM size from 0x0800 into 0x1000, although the RAM section still holds
         // 2048 bytes.
         i[18] = 0x10;
         return i;
       }},
      {"header only",
       [](const std::vector<uint8_t>& g) {
         return std::vector<uint8_t>(g.begin(), g.begin() + 12);
       }},
      {"one byte", [](const std::vector<uint8_t>&) { return std::vector<uint8_t>(1, 'K'); }},
  };
  // Runs nine frames against the image's four, so even a partly applied image would change what
  // this console saves.
  Vexa* vexa = tc_newConsole(rom);
  tc_runFrames(vexa, 9);
  const std::vector<uint8_t> before = save(vexa);
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = c.make(good);
    EXPECT_FALSE(vexa_loadState(vexa, bad.data(), static_cast<int>(bad.size()))) << c.name;
    EXPECT_EQ(firstDifference(save(vexa), before), -1) << c.name;
  }
  EXPECT_FALSE(vexa_loadState(vexa, nullptr, static_cast<int>(good.size())));
  EXPECT_FALSE(vexa_loadState(vexa, good.data(), 0));
  EXPECT_FALSE(vexa_loadState(vexa, good.data(), -1));
  EXPECT_EQ(firstDifference(save(vexa), before), -1);

  // The same image into a console whose cartridge has another ROM size: refused.
  Vexa* bigger = tc_newConsole(tc_makeRom(0x10000, {}, 1, 2, 1));
  // ROM contents are not part of an image and both cartridges have 2 KiB of RAM, so the lengths
  // agree and the stored ROM size is what tells them apart.
  const std::vector<uint8_t> biggerBefore = save(bigger);
  EXPECT_FALSE(vexa_loadState(bigger, good.data(), static_cast<int>(good.size())));
  EXPECT_EQ(firstDifference(save(bigger), biggerBefore), -1);
  vexa_free(bigger);

  // And the good image itself is accepted.
  EXPECT_TRUE(vexa_loadState(vexa, good.data(), static_cast<int>(good.size())));
  // Shows that the refusals came from the damage, and that a console which refused many images can
  // still load one completely.
  EXPECT_EQ(firstDifference(save(vexa), good), -1);
  vexa_free(vexa);
}
