// Save-state images from outside: the section layout, the field checks made before a load
// (every refused image leaves the console exactly as it was), and the other side of the
// checks: every state the console reaches itself passes them and loads back byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "apu.h"
#include "cart.h"
#include "cpu.h"
#include "dma.h"
#include "dsp.h"
#include "input.h"
#include "ppu.h"
#include "spc.h"
#include "state_check.h"
#include "testcart.h"
#include "vexa.h"
#include "vexa_other.h"

namespace {

using Image = std::vector<uint8_t>;

Image save(Vexa* vexa) {
  Image image(static_cast<size_t>(vexa_saveState(vexa, nullptr)));
  vexa_saveState(vexa, image.data());
  return image;
}

bool load(Vexa* vexa, const Image& image) {
  return vexa_loadState(vexa, image.data(), static_cast<int>(image.size()));
}

// First and last offsets at which two images of equal size differ, or -1.
long firstDifference(const Image& a, const Image& b) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}
long lastDifference(const Image& a, const Image& b) {
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

void put(Image& image, int offset, int width, uint64_t value) {
  for (int i = 0; i < width; i++)
    image[static_cast<size_t>(offset + i)] = static_cast<uint8_t>(value >> (8 * i));
}
uint64_t get(const Image& image, int offset, int width) {
  uint64_t v = 0;
  for (int i = 0; i < width; i++)
    v |= static_cast<uint64_t>(image[static_cast<size_t>(offset + i)]) << (8 * i);
  return v;
}

uint64_t bitsOf(double d) {
  uint64_t bits;
  memcpy(&bits, &d, sizeof bits);
  return bits;
}

int faultOf(const Image& image) {
  return statecheck_findFault(image.data(), static_cast<int>(image.size()), nullptr);
}

// A console running a test cartridge, a few frames in.
Vexa* cartConsole(const char* cart, int frames) {
  Vexa* vexa = tc_loadCart(cart);
  EXPECT_NE(vexa, nullptr) << cart;
  if (vexa) tc_runFrames(vexa, frames);
  return vexa;
}

}  // namespace

TEST(StateCheckLayout, SectionsLieAtTheirDocumentedOffsets) {
  // 2 KiB of battery RAM, so the trailing section has a size.
  Vexa* vexa = tc_newConsole(tc_makeRom(0x8000, {}, 1, 2, 1));
  tc_runFrames(vexa, 2);
  const Image base = save(vexa);
  ASSERT_EQ(base.size(), 264938u + 2048u);
  EXPECT_EQ(memcmp(base.data(), "KQZW", 4), 0);
  EXPECT_EQ(get(base, 4, 4), 2u);
  EXPECT_EQ(get(base, 8, 4), base.size());
  EXPECT_EQ(get(base, 12, 1), 1u);       // identity: LoROM,
  EXPECT_EQ(get(base, 13, 4), 0x8000u);  // ROM size,
  EXPECT_EQ(get(base, 17, 4), 2048u);    // battery RAM size

  // Changing the first field of a section shows at its first byte, the last field's top
  // byte at its last byte. Each change is its own inverse.
  struct Section {
    const char* name;
    long start;
    long size;
    void (*first)(Vexa*);
    void (*last)(Vexa*);
  };
  // clang-format off
  const Section sections[] = {
      {"console", 21, 131141, [](Vexa* v) { v->palTiming = !v->palTiming; }, [](Vexa* v) { v->ram[0x1FFFF] ^= 0x80; }},
      {"CPU", 131162, 29, [](Vexa* v) { v->cpu->c = !v->cpu->c; }, [](Vexa* v) { v->cpu->dp ^= 0x8000; }},
      {"DMA", 131191, 171, [](Vexa* v) { v->dma->hdmaInitRequested = !v->dma->hdmaInitRequested; },
       [](Vexa* v) { v->dma->channel[7].tableAdr ^= 0x8000; }},
      {"picture unit", 131362, 67300, [](Vexa* v) { v->ppu->vramIncrementOnHigh = !v->ppu->vramIncrementOnHigh; },
       [](Vexa* v) { v->ppu->objPriorityBuffer[255] ^= 0x80; }},
      {"audio unit", 198662, 65567, [](Vexa* v) { v->apu->romReadable = !v->apu->romReadable; },
       [](Vexa* v) { v->apu->ram[0xFFFF] ^= 0x80; }},
      {"audio CPU", 264229, 16, [](Vexa* v) { v->apu->spc->c = !v->apu->spc->c; },
       [](Vexa* v) { v->apu->spc->pc ^= 0x8000; }},
      {"sound generator", 264245, 681, [](Vexa* v) { v->apu->dsp->evenCycle = !v->apu->dsp->evenCycle; },
       [](Vexa* v) { v->apu->dsp->ram[127] ^= 0x80; }},
      {"controller port 1", 264926, 6, [](Vexa* v) { v->input1->type ^= 0x80; },
       [](Vexa* v) { v->input1->latchedState ^= 0x8000; }},
      {"controller port 2", 264932, 6, [](Vexa* v) { v->input2->type ^= 0x80; },
       [](Vexa* v) { v->input2->latchedState ^= 0x8000; }},
      {"cartridge RAM", 264938, 2048, [](Vexa* v) { v->cart->ram[0] ^= 0x80; },
       [](Vexa* v) { v->cart->ram[2047] ^= 0x80; }},
  };
  // clang-format on
  long expectedStart = 21;
  for (const Section& s : sections) {
    EXPECT_EQ(s.start, expectedStart) << s.name << ": sections follow each other without gaps";
    expectedStart = s.start + s.size;
    s.first(vexa);
    Image changed = save(vexa);
    EXPECT_EQ(firstDifference(base, changed), s.start) << s.name;
    EXPECT_EQ(lastDifference(base, changed), s.start) << s.name;
    s.first(vexa);
    s.last(vexa);
    changed = save(vexa);
    EXPECT_EQ(firstDifference(base, changed), s.start + s.size - 1) << s.name;
    EXPECT_EQ(lastDifference(base, changed), s.start + s.size - 1) << s.name;
    s.last(vexa);
  }
  EXPECT_EQ(expectedStart, static_cast<long>(base.size()));
  EXPECT_EQ(firstDifference(save(vexa), base), -1);
  vexa_free(vexa);
}

// Every checked field: its documented offset (proved through the record field it holds),
// values at the edges of its range that load byte for byte, and values just outside that
// are refused with the fault reported at that offset and the console unchanged.
// The checks take their offsets from the serialiser, not from a copy of its layout: every
// checked field was found in the image, and all-ones in exactly its bytes is refused at its
// offset under its name (palTiming, only a condition of the line checks, excepted).
TEST(StateCheckLayout, EveryCheckedFieldIsWhereTheSerialiserPutsIt) {
  Vexa* vexa = cartConsole("boot_frames", 3);
  ASSERT_NE(vexa, nullptr);
  const Image base = save(vexa);
  ASSERT_EQ(faultOf(base), -1);
  int previous = -1;
  for (int i = 0; i < statecheck_fieldCount(); i++) {
    StateCheckField f;
    ASSERT_TRUE(statecheck_field(i, &f));
    SCOPED_TRACE(f.name);
    ASSERT_GE(f.width, 1);
    ASSERT_LE(f.width, 8);
    EXPECT_GT(f.offset, previous) << "fields are checked in image order";
    ASSERT_LE(f.offset + f.width, 264938);
    previous = f.offset;
    if (strcmp(f.name, "palTiming") == 0) continue;
    Image bad = base;
    put(bad, f.offset, f.width, ~0ull);
    const char* name = nullptr;
    EXPECT_EQ(statecheck_findFault(bad.data(), static_cast<int>(bad.size()), &name), f.offset);
    EXPECT_STREQ(name, f.name);
  }
  EXPECT_FALSE(statecheck_field(statecheck_fieldCount(), nullptr));
  vexa_free(vexa);
}

TEST(StateCheckFields, OutOfRangeFieldsAreRefusedWholeAndChangeNothing) {
  Vexa* vexa = cartConsole("boot_frames", 5);
  ASSERT_NE(vexa, nullptr);
  const Image base = save(vexa);
  ASSERT_EQ(faultOf(base), -1);

  struct Patch {
    int offset;
    int width;
    uint64_t value;
  };
  struct Case {
    const char* name;
    int offset;
    int width;
    void* (*field)(Vexa*);
    std::vector<Patch> context;  // other fields the range depends on
    std::vector<uint64_t> good;
    std::vector<uint64_t> bad;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Patch pal = {21, 1, 1};
  // clang-format off
  const std::vector<Case> cases = {
      {"hPos", 34, 2, [](Vexa* v) -> void* { return &v->hPos; }, {}, {0, 2, 1362}, {1, 1363, 1364, 1366, 0xFFFE}},
      {"hPos, PAL long line 311", 34, 2, [](Vexa* v) -> void* { return &v->hPos; }, {pal, {36, 2, 311}},
       {1364, 1366}, {1367, 1368}},
      {"hPos, PAL line 310", 34, 2, [](Vexa* v) -> void* { return &v->hPos; }, {pal, {36, 2, 310}}, {1362}, {1364}},
      {"vPos", 36, 2, [](Vexa* v) -> void* { return &v->vPos; }, {}, {0, 262}, {263, 312, 0xFFFF}},
      {"vPos, PAL", 36, 2, [](Vexa* v) -> void* { return &v->vPos; }, {pal}, {312}, {313}},
      {"autoJoyTimer", 50, 2, [](Vexa* v) -> void* { return &v->autoJoyTimer; }, {}, {0, 2, 4224},
       {1, 4223, 4226, 0xFFFF}},
      {"ramAdr", 58, 4, [](Vexa* v) -> void* { return &v->ramAdr; }, {}, {0, 0x1FFFF}, {0x20000, 0xFFFFFFFF}},
      {"apuCatchupCycles", 82, 8, [](Vexa* v) -> void* { return &v->apuCatchupCycles; }, {},
       {bitsOf(0.25), bitsOf(-12.5), bitsOf(1025280.0), bitsOf(-1025280.0)},
       {bitsOf(nan), bitsOf(inf), bitsOf(-inf), bitsOf(1025280.5), bitsOf(-3e9), bitsOf(1e300)}},
      {"dmaState", 131193, 1, [](Vexa* v) -> void* { return &v->dma->dmaState; }, {}, {0, 1, 2}, {3, 255}},
      {"DMA channel 0 mode", 131208, 1, [](Vexa* v) -> void* { return &v->dma->channel[0].mode; }, {}, {0, 7},
       {8, 255}},
      {"DMA channel 7 mode", 131355, 1, [](Vexa* v) -> void* { return &v->dma->channel[7].mode; }, {}, {7}, {8}},
      {"objSize", 131403, 1, [](Vexa* v) -> void* { return &v->ppu->objSize; }, {}, {0, 7}, {8, 255}},
      {"mosaicSize", 131406, 1, [](Vexa* v) -> void* { return &v->ppu->mosaicSize; }, {}, {1, 16}, {0, 17}},
      {"picture mode", 131419, 1, [](Vexa* v) -> void* { return &v->ppu->mode; }, {}, {0, 7}, {8, 255}},
      {"noiseRate", 264249, 1, [](Vexa* v) -> void* { return &v->apu->dsp->noiseRate; }, {}, {0, 31}, {32, 255}},
      {"firBufferIndex", 264250, 1, [](Vexa* v) -> void* { return &v->apu->dsp->firBufferIndex; }, {}, {0, 7},
       {8, 255}},
      {"echoDelay", 264270, 2, [](Vexa* v) -> void* { return &v->apu->dsp->echoDelay; }, {}, {0, 512, 7680},
       {1, 256, 8192, 0xFFFF}},
      {"echoLength", 264272, 2, [](Vexa* v) -> void* { return &v->apu->dsp->echoLength; }, {}, {0, 2048, 30720},
       {1024, 32768, 0xF800}},
      {"echoBufferIndex, 2 KiB ring", 264274, 2, [](Vexa* v) -> void* { return &v->apu->dsp->echoBufferIndex; },
       {{264272, 2, 2048}}, {0, 4, 2044}, {2, 2048, 0xFFFC}},
      {"echoBufferIndex, empty ring", 264274, 2, [](Vexa* v) -> void* { return &v->apu->dsp->echoBufferIndex; },
       {{264272, 2, 0}}, {0}, {4}},
      {"voice 0 bufferOffset", 264325, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[0].bufferOffset; }, {},
       {0, 4, 8}, {1, 2, 11, 12, 255}},
      {"voice 7 bufferOffset", 264745, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[7].bufferOffset; }, {},
       {8}, {12}},
      {"voice 0 attack rate", 264330, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[0].adsrRates[0]; }, {},
       {31}, {32}},
      {"voice 0 decay rate", 264331, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[0].adsrRates[1]; }, {},
       {31}, {32}},
      {"voice 0 sustain rate", 264332, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[0].adsrRates[2]; }, {},
       {31}, {32}},
      {"voice 0 GAIN rate", 264333, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[0].adsrRates[3]; }, {},
       {31}, {255}},
      {"voice 3 GAIN rate", 264513, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[3].adsrRates[3]; }, {},
       {31}, {32}},
      {"voice 0 adsrState", 264334, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[0].adsrState; }, {},
       {0, 3}, {4, 255}},
      {"voice 7 adsrState", 264754, 1, [](Vexa* v) -> void* { return &v->apu->dsp->channel[7].adsrState; }, {},
       {3}, {4}},
  };
  // clang-format on

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The offset holds the named field: a value stored in the record shows there.
    const uint64_t marker = c.good.back();
    memcpy(c.field(vexa), &marker, static_cast<size_t>(c.width));
    EXPECT_EQ(get(save(vexa), c.offset, c.width), marker);
    ASSERT_TRUE(load(vexa, base));

    Image withContext = base;
    for (const Patch& p : c.context) put(withContext, p.offset, p.width, p.value);
    for (uint64_t value : c.good) {
      Image image = withContext;
      put(image, c.offset, c.width, value);
      EXPECT_EQ(faultOf(image), -1) << "value " << value;
      EXPECT_TRUE(load(vexa, image)) << "value " << value;
      EXPECT_EQ(firstDifference(save(vexa), image), -1) << "value " << value;
      ASSERT_TRUE(load(vexa, base));
    }
    const Image before = save(vexa);
    for (uint64_t value : c.bad) {
      Image image = withContext;
      put(image, c.offset, c.width, value);
      const char* field = nullptr;
      EXPECT_EQ(statecheck_findFault(image.data(), static_cast<int>(image.size()), &field),
                c.offset)
          << "value " << value;
      EXPECT_NE(field, nullptr);
      EXPECT_STRNE(field, "");
      EXPECT_FALSE(load(vexa, image)) << "value " << value;
      EXPECT_EQ(firstDifference(save(vexa), before), -1) << "value " << value;
    }
  }
  vexa_free(vexa);
}

TEST(StateCheckFields, BadHeadersAndSizesAreRefusedAndChangeNothing) {
  Vexa* vexa = cartConsole("dev_modes", 4);
  ASSERT_NE(vexa, nullptr);
  const Image good = save(vexa);
  tc_runFrames(vexa, 3);
  const Image before = save(vexa);
  struct Case {
    const char* name;
    Image (*make)(const Image&);
  };
  // clang-format off
  const Case cases[] = {
      {"magic", [](const Image& g) { Image i = g; i[3] ^= 1; return i; }},
      {"version 1", [](const Image& g) { Image i = g; put(i, 4, 4, 1); return i; }},
      {"version 3", [](const Image& g) { Image i = g; put(i, 4, 4, 3); return i; }},
      {"stored length one less", [](const Image& g) { Image i = g; put(i, 8, 4, g.size() - 1); return i; }},
      {"stored length negative", [](const Image& g) { Image i = g; put(i, 8, 4, 0xFFFFFFFF); return i; }},
      {"short, length to match", [](const Image& g) { Image i(g.begin(), g.end() - 1); put(i, 8, 4, i.size()); return i; }},
      {"padded, length to match", [](const Image& g) { Image i = g; i.push_back(0); put(i, 8, 4, i.size()); return i; }},
      {"mapping type", [](const Image& g) { Image i = g; i[12] = 2; return i; }},
      {"ROM size", [](const Image& g) { Image i = g; put(i, 13, 4, 0x200000); return i; }},
      {"battery RAM size", [](const Image& g) { Image i = g; put(i, 17, 4, 0x2000); return i; }},
      {"header only", [](const Image& g) { Image i(g.begin(), g.begin() + 12); put(i, 8, 4, 12); return i; }},
  };
  // clang-format on
  for (const Case& c : cases) {
    Image bad = c.make(good);
    EXPECT_FALSE(load(vexa, bad)) << c.name;
    EXPECT_EQ(firstDifference(save(vexa), before), -1) << c.name;
  }
  // The field checks themselves never read beyond a short buffer.
  EXPECT_EQ(statecheck_findFault(good.data(), 100, nullptr), 8);
  EXPECT_EQ(statecheck_findFault(nullptr, 0, nullptr), 8);
  EXPECT_TRUE(load(vexa, good));
  EXPECT_EQ(firstDifference(save(vexa), good), -1);
  vexa_free(vexa);
}

// Values at the ends of every range, checked or of full width, load and run without
// reading or writing outside a record (the sanitizer build watches), and the states they
// lead to pass the checks again.
TEST(StateCheckFields, ExtremeInRangeValuesRunSafely) {
  Vexa* vexa = cartConsole("ppu_pattern", 3);
  ASSERT_NE(vexa, nullptr);
  Image image = save(vexa);
  // clang-format off
  const struct {
    int offset;
    int width;
    uint64_t value;
  } patches[] = {
      {34, 2, 1362}, {36, 2, 224},                    // hPos, vPos: the line before vertical blank
      {58, 4, 0x1FFFF},                               // ramAdr
      {82, 8, bitsOf(4000.0)},                        // apuCatchupCycles
      {131191 + 3 + 9, 1, 0xFF},                      // DMA channel 0 bAdr
      {131191 + 3 + 15, 2, 0xFFFF},                   // aAdr
      {131191 + 3 + 17, 2, 0},                        // size 0 = 65536 bytes
      {131191 + 3 + 19, 2, 0xFFFF},                   // tableAdr
      {131191 + 3 + 14, 1, 7}, {131191 + 3, 1, 1},    // mode 7, dmaActive
      {131193, 1, 1},                                 // dmaState: started
      {131362 + 35, 1, 3}, {131362 + 36, 1, 0xFF},    // vramRemapMode, cgramPointer
      {131362 + 38, 1, 0xFF}, {131362 + 41, 1, 7},    // oamAdr, objSize
      {131362 + 44, 1, 16}, {131362 + 57, 1, 7},      // mosaicSize, mode 7
      {131362 + 60, 2, 0xFFFF},                       // vramPointer
      {131362 + 62, 2, 0xFFFF},                       // vramIncrement (odd value)
      {131362 + 98 + 4, 2, 0xFFFF},                   // BG1 hScroll
      {198662 + 1, 1, 0xFF},                          // dspAdr
      {264245 + 4, 1, 31}, {264245 + 5, 1, 7},        // noiseRate, firBufferIndex
      {264245 + 21, 2, 0xFF00}, {264245 + 23, 2, 0xFF00},  // dirPage, echoBufferAdr at the top
      {264245 + 25, 2, 7680}, {264245 + 27, 2, 30720}, {264245 + 29, 2, 30716},
      {264245 + 73 + 7, 1, 8}, {264245 + 73 + 8, 1, 0xFF},  // voice 0: bufferOffset, srcn
      {264245 + 73 + 12, 4, 0x1F1F1F1F}, {264245 + 73 + 16, 1, 3},
      {264245 + 73 + 22, 2, 0xFFFF}, {264245 + 73 + 24, 2, 0xFFFF},  // pitch, pitchCounter
      {264245 + 73 + 26, 2, 0xFFFF},                  // decodeOffset at the end of audio RAM
      {264245 + 73 + 32, 2, 0xFFFF},                  // gain
  };
  // clang-format on
  for (const auto& p : patches) put(image, p.offset, p.width, p.value);
  ASSERT_EQ(faultOf(image), -1);
  ASSERT_TRUE(load(vexa, image));
  for (int frame = 0; frame < 8; frame++) {
    vexa_runFrame(vexa);
    ASSERT_EQ(faultOf(save(vexa)), -1) << "frame " << frame;
  }
  vexa_free(vexa);
}

// Every position of the clock passes, in both timings, interlaced or not (even and odd
// frames): the long PAL line and the 263rd NTSC line included.
TEST(StateCheckReachable, EveryClockPositionPasses) {
  for (uint8_t region : {1, 2}) {
    for (bool interlace : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "region " << int(region) << (interlace ? ", interlaced" : ""));
      Vexa* vexa = tc_newConsole(tc_makeRom(0x8000, {}, region));
      ppu_write(vexa->ppu, 0x33, interlace ? 1 : 0);
      Image image = save(vexa);
      int maxH = 0, maxV = 0, failures = 0;
      for (int step = 0; step < 3 * 1368 * 313 / 2; step++) {
        vexa_runCycle(vexa);
        put(image, 34, 2, vexa->hPos);
        put(image, 36, 2, vexa->vPos);
        if (faultOf(image) != -1 && failures++ < 3)
          ADD_FAILURE() << "h " << vexa->hPos << " v " << vexa->vPos;
        maxH = std::max<int>(maxH, vexa->hPos);
        maxV = std::max<int>(maxV, vexa->vPos);
      }
      EXPECT_EQ(maxH, region == 2 && interlace ? 1366 : 1362);
      EXPECT_EQ(maxV, region == 2 ? (interlace ? 312 : 311) : (interlace ? 262 : 261));
      vexa_free(vexa);
    }
  }
}

// Random register traffic to every chip between runs of a test cartridge: every image the
// console saves passes the checks and loads into a second console byte for byte.
TEST(StateCheckReachable, StatesAfterRandomRegisterWritesPass) {
  Vexa* vexa = cartConsole("boot_frames", 2);
  Vexa* other = tc_loadCart("boot_frames");
  ASSERT_NE(vexa, nullptr);
  ASSERT_NE(other, nullptr);
  std::mt19937 rng(0xB2A7);
  auto byte = [&rng]() { return static_cast<uint8_t>(rng() & 0xFF); };
  Apu* apu = vexa->apu;
  for (int round = 0; round < 150; round++) {
    for (int w = 0; w < 24; w++) {
      switch (rng() % 6) {
        case 0: vexa_write(vexa, 0x2100 + rng() % 0x34, byte()); break;  // picture unit
        case 1: vexa_write(vexa, 0x4300 + rng() % 0x80, byte()); break;  // DMA channels
        case 2: vexa_write(vexa, 0x4200 + rng() % 0x0E, byte()); break;  // CPU I/O
        case 3:
          apu_write(apu, 0xF2, byte() & 0x7F), apu_write(apu, 0xF3, byte());
          break;                                                        // sound generator
        case 4: apu_write(apu, 0xF1 + 9 * (rng() % 2), byte()); break;  // timers: $F1 and $FA
        default: {
          // Sound generator registers that start voices, noise and the echo.
          static const uint8_t regs[] = {0x4C, 0x5C, 0x6C, 0x7D, 0x6D, 0x5D,
                                         0x3D, 0x4D, 0x05, 0x07, 0x15, 0x27};
          apu_write(apu, 0xF2, regs[rng() % sizeof regs]);
          apu_write(apu, 0xF3, byte());
          break;
        }
      }
    }
    // Run to a random point, then sometimes on to the end of the frame.
    for (int n = static_cast<int>(rng() % 4000); n > 0; n--) cpu_runOpcode(vexa->cpu);
    vexa_catchupApu(vexa);
    if (rng() % 2) vexa_runFrame(vexa);
    const Image image = save(vexa);
    const char* field = "";
    ASSERT_EQ(statecheck_findFault(image.data(), static_cast<int>(image.size()), &field), -1)
        << "round " << round << ": " << field;
    ASSERT_TRUE(load(other, image)) << "round " << round;
    ASSERT_EQ(firstDifference(save(other), image), -1) << "round " << round;
  }
  vexa_free(vexa);
  vexa_free(other);
}

// Save, load into a fresh console, run both: the images stay identical frame after frame,
// on every test cartridge that runs from reset, from a point inside a frame.
TEST(StateCheckReachable, RoundTripStaysInStepOnTestCartridges) {
  for (const char* cart : {"boot_frames", "dev_modes", "hdma_log", "ppu_pattern"}) {
    SCOPED_TRACE(cart);
    Vexa* a = cartConsole(cart, 6);
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 777; i++) cpu_runOpcode(a->cpu);
    Vexa* b = tc_loadCart(cart);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(load(b, save(a)));
    for (int frame = 0; frame < 90; frame++) {
      const bool pressed = frame % 20 < 10;
      vexa_setButtonState(a, 1, frame % 12, pressed);
      vexa_setButtonState(b, 1, frame % 12, pressed);
      vexa_runFrame(a);
      vexa_runFrame(b);
      const Image image = save(a);
      ASSERT_EQ(firstDifference(save(b), image), -1) << "frame " << frame;
      ASSERT_EQ(faultOf(image), -1) << "frame " << frame;
    }
    vexa_free(a);
    vexa_free(b);
  }
}
